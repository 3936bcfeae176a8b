// Travel in the run's time on the page: the strip under the picture with the run's
// timeline and the buttons that go back and forth in it. What they do is the core's,
// as on the window's keys (Ctrl+Left and Ctrl+Right held, Left and Right while
// paused, Ctrl+Home and Ctrl+End): this only passes them on to the run shown and
// shows where the run is, from the view the core sends (refresh, newestRefresh,
// travelled, rewinding, takenOver, replaying). The pictures come the usual way.
//
//   pageTravel.attach(toShown)  toShown(message) passes a message to the run shown
//   pageTravel.show(view, steered)  the run's view, and whether it takes input
//   pageTravel.passed(message, view)  what was passed on to the run shown, with its view
//   pageTravel.takeOverSetup(run, refresh, bytes)  the setup of the run that goes on
//                               from `run` taken over at `refresh` (bytes: its replay)
'use strict';

const pageTravel = (() => {
  const $ = (id) => document.getElementById(id);
  // A drag of the timeline asks for a picture at most this often; its release asks
  // for the exact refresh.
  const previewEveryMs = 60;

  let send = () => {};
  let steered = false;
  let dragging = false;
  let lastPreview = -Infinity;
  let previewTimer = null;

  function seek(refresh) {
    send({ type: 'seek', refresh });
  }

  function preview() {
    clearTimeout(previewTimer);
    previewTimer = null;
    const wait = lastPreview + previewEveryMs - performance.now();
    if (wait > 0) {
      previewTimer = setTimeout(preview, wait);
      return;
    }
    lastPreview = performance.now();
    seek(Number($('timeline').value));
  }

  // A button that acts while it is held (a finger or the mouse on it), as a held key.
  function held(id, action) {
    const button = $(id);
    let pointer = null;
    const release = () => {
      if (pointer === null) return;
      pointer = null;
      button.classList.remove('down');
      send({ type: 'action', action: 'travel-stop' });
    };
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      if (pointer !== null || button.disabled) return;
      pointer = e.pointerId;
      button.setPointerCapture(e.pointerId);
      button.classList.add('down');
      send({ type: 'action', action });
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture'])
      button.addEventListener(type, (e) => {
        if (e.pointerId === pointer) release();
      });
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  function pressed(id, action) {
    $(id).addEventListener('click', (e) => {
      e.currentTarget.blur();
      send({ type: 'action', action });
    });
  }

  function attach(toShown) {
    send = toShown;
    held('rewind', 'rewind');
    held('forward', 'fast-forward');
    pressed('to-start', 'to-start');
    pressed('step-back', 'step-back');
    pressed('step-on', 'step');
    pressed('to-newest', 'to-newest');
    const timeline = $('timeline');
    timeline.addEventListener('input', () => {
      dragging = true;
      showPlace(Number(timeline.value), Number(timeline.max));
      preview();
    });
    timeline.addEventListener('change', () => {
      dragging = false;
      clearTimeout(previewTimer);
      previewTimer = null;
      seek(Number(timeline.value));
      timeline.blur();
    });
  }

  function showPlace(refresh, newest) {
    $('place').textContent = refresh === newest ? String(newest) : refresh + ' / ' + newest;
  }

  // What the run is, in a word: a replay, gone back in it, going back or on, taken over.
  function stateOf(view) {
    if (view.rewinding) return view.refresh < view.newestRefresh ? 'rewinding' : '';
    if (view.travelled) return view.replaying ? 'replay, rewound' : 'rewound';
    if (view.takenOver) return 'taken over';
    if (view.replaying) return 'replay';
    return '';
  }

  function show(view, steering) {
    steered = steering;
    // The strip is there from the start, so that the picture's room does not change.
    $('travel').hidden = false;
    if (!view) {
      for (const id of ['to-start', 'rewind', 'step-back', 'timeline', 'step-on', 'forward', 'to-newest']) $(id).disabled = true;
      return;
    }
    const newest = Math.max(1, view.newestRefresh || view.refresh);
    const refresh = Math.min(Math.max(1, view.refresh), newest);
    const timeline = $('timeline');
    // A run that goes on is not told its refreshes (that would keep this thread busy):
    // its timeline stands at the end, and says where once it stands.
    if (!dragging) {
      if (Number(timeline.max) !== newest) timeline.max = String(newest);
      if (Number(timeline.value) !== refresh) timeline.value = String(refresh);
      if (view.paused || view.travelled) showPlace(refresh, newest);
      else $('place').textContent = '';
    }
    timeline.disabled = !steered || view.ended;
    // A run that goes on has gone on from where its view last said.
    const going = !view.paused && !view.travelled;
    for (const id of ['rewind', 'to-start']) $(id).disabled = !steered || view.ended || (refresh <= 1 && !going);
    $('step-back').disabled = !steered || !view.paused || refresh <= 1;
    $('step-on').disabled = !steered || !view.paused;
    for (const id of ['forward', 'to-newest']) $(id).disabled = !steered || refresh >= newest;
    const state = stateOf(view);
    $('travel-state').textContent = state;
    $('travel-state').hidden = state === '';
  }

  // What the user did since the run shown came to the refresh it stands at, gone back
  // to: the key or click among it that takes the run over is the program's, and goes
  // to the run that goes on from there.
  const input = new Set(['key', 'button', 'pointer', 'pointer-left', 'motion', 'touch']);
  let since = [];
  let sinceAt;

  function passed(message, view) {
    if (!view || !view.travelled || !view.paused) {
      since = [];
      return;
    }
    if (view.refresh !== sinceAt) {
      since = [];
      sinceAt = view.refresh;
    }
    if (input.has(message.type)) since.push(message);
  }

  // A run taken over at a refresh it went back to goes on in a worker of its own:
  // the run so far replayed to that refresh as fast as it computes, and taken over,
  // with what the user did since it stood there.
  function takeOverSetup(run, refresh, bytes) {
    const path = run.program + '-taken-over.replay';
    const setup = {
      program: run.program,
      args: ['--input', path, '--seek', String(refresh)],
      files: [{ path, bytes }],
      virtualTime: false,
      keep: new Set(),
      takeOverAt: refresh,
      afterTakeOver: since,
    };
    since = [];
    return setup;
  }

  return { attach, show, passed, takeOverSetup };
})();
