// The mode13 page's main thread: the first screen, and the runs of programs. A run is
// a program's module (PROGRAM.js and PROGRAM.wasm beside this file: the host core and
// the program) started as a dedicated worker of its own; its pictures go from there
// straight to the drawing worker (draw.js). This thread only passes on what the user does and
// shows what the run tells it: its state in the bar, its messages, its text, its
// files. Several runs may exist at once, each in its worker; one is shown, and takes
// the input.
//
// The address names the program and takes the programs' own options by name, turned
// into their command line and checked by the same parser:
//   ?program=noughts&time=10:00:00&disk-speed=instant&input=FILE
// A value-less name is a flag (?program=spin&fullscreen). input=FILE is a file of this
// site, a path relative to the page (no scheme, no leading /, no ..), fetched and
// written to the program's memory file system under that name. Two settings belong
// to the page alone:
//   virtual=1       the PC runs on virtual time, as fast as it computes, exactly as
//                   with --headless: no input but the script, every refresh seen;
//   keep=LIST       refreshes (numbers and ranges, "1,70,100-105") whose pictures the
//                   page keeps for tests, in window.mode13.kept.
// A run link, #run=VERSION.PROGRAM.DATA after the address (links.js), plays the run it
// holds from power-on, in place of the program the address names; the address's other
// options and settings apply to it as they do to a replay.
//
// window.mode13, for tests and for the curious, tells of the run shown:
//   program         the program's name
//   status          its exit status once the run ended (undefined before)
//   kept            Map refresh -> {width, height, pixels, palette}: colour indices
//                   row by row, and red, green, blue per colour (0-255)
//   firstPictureMs  performance.now() when the page's first picture was drawn
//   pictures        how many of the run's pictures the page has drawn (told now and
//                   then)
//   saved           [{name, bytes}]: the runs saved so far
//   stdout, stderr  the program's lines
//   view            what the core shows around the picture: {refresh, message,
//                   program, paused, speed (in quarters), recording, replaying,
//                   replayLength, ended, newestRefresh, travelled, rewinding,
//                   takenOver, title}
//   latest()        a promise of the newest picture, {width, height, rgba}
//   playReplay(name, data)   plays a replay (its text, or its bytes) in this page
//   packRun(data)   a promise of a recorded run (its text or bytes) packed for its link
//                   by the module of the run shown, or of an Error
'use strict';

(function () {
  const programs = ['noughts', 'spin', 'spinauto', 'plasma', 'fire'];
  const pageSettings = new Set(['program', 'virtual', 'keep']);
  // Kept pictures take 64 KB each (text mode's 288 KB).
  const mostKept = 10000;
  // The programs read no longer script; a larger file is refused before it is read.
  const largestReplayBytes = 64 * 1024 * 1024;
  // A pad key held repeats as a PC keyboard does by default: after half a second,
  // 10.9 times a second.
  const padRepeatDelayMs = 500;
  const padRepeatEveryMs = 92;

  const $ = (id) => document.getElementById(id);
  const stage = $('stage');
  const screen = $('screen');

  // ---- the runs ----

  let nextRun = 1;
  const runs = new Map();
  let shown = null;
  let firstPictureMs;
  let drawer = null;
  // Each program's code, compiled once for all its runs.
  const compiled = new Map();

  // A host that serves .wasm under another type than application/wasm still works:
  // the code is then compiled from its bytes.
  async function compileProgram(program) {
    const url = program + '.wasm';
    try {
      return await WebAssembly.compileStreaming(fetch(url));
    } catch (e) {
      const response = await fetch(url);
      if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
      return WebAssembly.compile(await response.arrayBuffer());
    }
  }

  function code(program) {
    if (!compiled.has(program)) compiled.set(program, compileProgram(program));
    return compiled.get(program);
  }

  // A program's worker made before its run is known, so that its script loads
  // meanwhile.
  let ready = null;

  function prepareRun(program) {
    code(program);
    if (!ready) ready = { program, worker: new Worker(program + '.js') };
  }

  // setup: {program, args, files: [{path, bytes}], virtualTime, keep: Set}. The run
  // starts in its worker at once; showRun shows it.
  function startRun(setup) {
    const id = nextRun++;
    const worker = ready && ready.program === setup.program ? ready.worker : new Worker(setup.program + '.js');
    ready = null;
    const channel = new MessageChannel();
    drawer.postMessage({ attach: id, port: channel.port1 }, [channel.port1]);
    const run = {
      id,
      setup,
      worker,
      program: setup.program,
      status: undefined,
      failed: false,
      view: undefined,
      kept: new Map(),
      saved: [],
      stdout: [],
      stderr: [],
      drawn: 0,
      requests: new Map(),
      captured: false,
      cursorShown: true,
    };
    runs.set(id, run);
    worker.onmessage = (event) => fromRun(run, event.data);
    worker.onerror = (event) => failed(run, setup.program + ' stopped: ' + event.message);
    worker.postMessage(
      {
        type: 'start',
        run: id,
        args: setup.args,
        files: setup.files,
        virtualTime: setup.virtualTime,
        keep: [...setup.keep],
        pictures: channel.port2,
      },
      [channel.port2],
    );
    code(setup.program).then(
      (module) => worker.postMessage({ type: 'wasm', module }),
      (e) => failed(run, 'cannot load ' + setup.program + '.wasm: ' + e.message),
    );
    return run;
  }

  function endRun(run) {
    run.worker.terminate();
    drawer.postMessage({ detach: run.id });
    runs.delete(run.id);
    for (const resolve of run.requests.values()) resolve(undefined);
    if (shown === run) shown = null;
  }

  function live(run) {
    return run !== null && run.status === undefined && !run.failed;
  }

  // What the user does goes to the run shown, while it runs.
  function toShown(message) {
    if (!live(shown)) return;
    shown.worker.postMessage(message);
    pageTravel.passed(message, shown.view);
  }

  function showRun(run) {
    const before = shown;
    shown = run;
    drawer.postMessage({ show: run.id });
    if (before && before.captured) releasePointer();
    screen.classList.toggle('program-mouse', !run.cursorShown);
    $('output').textContent = run.stdout.join('\n');
    $('error').hidden = true;
    runLinks.withdraw();
    showText();
    showState();
    buildPad();
  }

  function fromRun(run, m) {
    const isShown = run === shown;
    switch (m.type) {
      case 'view':
        run.view = m.view;
        if (isShown) showState();
        // A run that goes on from another's refresh: taken over once it is there.
        if (run.setup.takeOverAt === m.view.refresh && m.view.paused && !run.tookOver) {
          run.tookOver = true;
          run.worker.postMessage({ type: 'action', action: 'take-over' });
          for (const message of run.setup.afterTakeOver) run.worker.postMessage(message);
        }
        break;
      case 'take-over':
        if (isShown) play(pageTravel.takeOverSetup(run, m.refresh, m.bytes));
        break;
      case 'stdout':
      case 'stderr': {
        // DOS ends its lines with CR LF; the module splits them at the LF.
        const line = m.text.replace(/\r/g, '');
        run[m.type].push(line);
        if (isShown && m.type === 'stdout') addText(line);
        break;
      }
      case 'kept':
        run.kept.set(m.refresh, { width: m.width, height: m.height, pixels: m.pixels, palette: m.palette });
        break;
      case 'saved':
        run.saved.push({ name: m.name, bytes: m.bytes });
        offer(m.name, new Blob([m.bytes], { type: 'text/plain' }));
        break;
      case 'file':
        offer(m.name, m.blob);
        break;
      case 'fullscreen':
        if (isShown) toggleFullscreen();
        break;
      case 'cursor':
        run.cursorShown = m.shown;
        if (isShown) screen.classList.toggle('program-mouse', !m.shown);
        break;
      case 'capture':
        run.captured = m.captured;
        if (isShown) capturePointer(m.captured);
        break;
      case 'latest':
      case 'packed': {
        const resolve = run.requests.get(m.request);
        run.requests.delete(m.request);
        if (resolve) resolve(m.type === 'latest' ? m.picture : m);
        break;
      }
      case 'ended':
        run.status = m.status;
        if (isShown) {
          if (run.captured) releasePointer();
          showState();
          if (m.status !== 0 && run.stderr.length > 0) showError(run.stderr.join('\n'));
        }
        break;
      case 'failed':
        failed(run, m.what);
        break;
    }
  }

  function failed(run, what) {
    run.failed = true;
    if (run === shown) {
      showError(what);
      showState();
    }
  }

  // The drawer tells how many pictures of the run shown it has drawn.
  function fromDrawer(m) {
    if (m.firstAt !== undefined && firstPictureMs === undefined) {
      firstPictureMs = m.firstAt - performance.timeOrigin;
      performance.mark('mode13-first-picture');
    }
    const run = runs.get(m.run);
    if (run) run.drawn = Math.max(run.drawn, m.drawn);
  }

  let requests = 0;

  // A question to the worker of the run shown; a promise of its answer.
  function ask(message) {
    if (!shown) return Promise.resolve(undefined);
    const run = shown;
    const request = ++requests;
    return new Promise((resolve) => {
      run.requests.set(request, resolve);
      run.worker.postMessage({ ...message, request });
    });
  }

  // A recorded run (its text or bytes) packed by the module of the run shown, for its
  // link: a promise of the packed bytes, or of an Error that says why not.
  async function packRun(data) {
    const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : new Uint8Array(data);
    const answer = await ask({ type: 'pack', bytes });
    if (!answer) return new Error('no run is shown');
    return answer.error ? new Error(answer.error) : answer.packed;
  }

  const state = (window.mode13 = {
    get program() {
      return shown ? shown.program : undefined;
    },
    get status() {
      return shown ? shown.status : undefined;
    },
    get kept() {
      return shown ? shown.kept : new Map();
    },
    get firstPictureMs() {
      return firstPictureMs;
    },
    get pictures() {
      return shown ? shown.drawn : 0;
    },
    get saved() {
      return shown ? shown.saved : [];
    },
    get stdout() {
      return shown ? shown.stdout : [];
    },
    get stderr() {
      return shown ? shown.stderr : [];
    },
    get view() {
      return shown ? shown.view : undefined;
    },
    latest() {
      return ask({ type: 'latest' });
    },
    packRun: (data) => packRun(data),
    playReplay: (name, data) => playReplay(name, data),
  });

  // ---- the picture ----

  // The largest 4:3 rectangle that fits the stage, in CSS pixels.
  function layout() {
    // The stage's own size, not rounded up: a bar of fractional height leaves it so.
    const room = stage.getBoundingClientRect();
    const cssWidth = Math.max(1, Math.floor(Math.min(room.width, (room.height * 4) / 3)));
    const cssHeight = Math.max(1, Math.floor((cssWidth * 3) / 4));
    screen.style.width = cssWidth + 'px';
    screen.style.height = cssHeight + 'px';
    if (drawer)
      drawer.postMessage({ area: { width: cssWidth, height: cssHeight, ratio: window.devicePixelRatio || 1 } });
  }

  function startDrawing() {
    if (drawer) return;
    drawer = new Worker('draw.js');
    const offscreen = screen.transferControlToOffscreen();
    drawer.postMessage({ screen: offscreen }, [offscreen]);
    drawer.onmessage = (event) => fromDrawer(event.data);
    layout();
    new ResizeObserver(layout).observe(stage);
  }

  // ---- what the user does ----

  function cssPoint(e) {
    const box = screen.getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top, width: box.width, height: box.height };
  }

  const locked = () => document.pointerLockElement === screen;

  // While a program runs its keys are its own: no scrolling, no focus moves, no
  // browser shortcuts that a page may keep from the browser. The core decides which
  // are the host's.
  // The link's field keeps its own keys, to copy with.
  const programsKey = (e) => live(shown) && e.target !== $('link');
  window.addEventListener('keydown', (e) => {
    if (!programsKey(e)) return;
    e.preventDefault();
    toShown({ type: 'key', code: e.code, action: e.repeat ? 2 : 0 });
  });
  window.addEventListener('keyup', (e) => {
    if (!programsKey(e)) return;
    e.preventDefault();
    toShown({ type: 'key', code: e.code, action: 1 });
  });
  window.addEventListener('blur', () => toShown({ type: 'focus', focused: false }));
  window.addEventListener('focus', () => toShown({ type: 'focus', focused: true }));
  // A hidden page pauses every run on a real clock.
  document.addEventListener('visibilitychange', () => {
    for (const run of runs.values()) if (live(run)) run.worker.postMessage({ type: 'hidden', hidden: document.hidden });
  });

  screen.addEventListener('mousedown', (e) => {
    // A press on the picture is the program's (no selection, no focus change).
    e.preventDefault();
    if (!locked()) toShown({ type: 'pointer', ...cssPoint(e) });
    toShown({ type: 'button', button: e.button, down: true });
  });
  document.addEventListener('mousemove', (e) => {
    if (locked()) {
      if (e.movementX !== 0 || e.movementY !== 0) toShown({ type: 'motion', dx: e.movementX, dy: e.movementY });
    } else if (e.target === screen) {
      toShown({ type: 'pointer', ...cssPoint(e) });
    }
  });
  screen.addEventListener('mouseleave', () => {
    if (!locked()) toShown({ type: 'pointer-left' });
  });
  // A button let go anywhere is let go.
  window.addEventListener('mouseup', (e) => toShown({ type: 'button', button: e.button, down: false }));
  // The right button is the program's, not a menu's.
  screen.addEventListener('contextmenu', (e) => e.preventDefault());

  // A touch on the picture: the worker's backend makes a tap a click and a long press
  // the right button. No scrolling, zooming or mouse events made up from it.
  const touchPhases = { touchstart: 0, touchmove: 1, touchend: 2, touchcancel: 3 };
  for (const [type, phase] of Object.entries(touchPhases)) {
    screen.addEventListener(
      type,
      (e) => {
        e.preventDefault();
        const box = screen.getBoundingClientRect();
        for (const t of e.changedTouches)
          toShown({
            type: 'touch',
            phase,
            id: t.identifier,
            x: t.clientX - box.left,
            y: t.clientY - box.top,
            width: box.width,
            height: box.height,
          });
      },
      { passive: false },
    );
  }

  document.addEventListener('pointerlockchange', () => {
    toShown({ type: 'pointer-lock', active: locked() });
    showCapture();
  });
  document.addEventListener('pointerlockerror', () => {
    toShown({ type: 'pointer-lock', active: false });
    showCapture();
  });

  // The core asks for the mouse to be held, within the gesture that wanted it.
  function capturePointer(captured) {
    if (captured && !locked()) {
      const asked = screen.requestPointerLock();
      if (asked && asked.catch) asked.catch(() => toShown({ type: 'pointer-lock', active: false }));
    } else if (!captured) {
      releasePointer();
    }
    showCapture();
  }

  function releasePointer() {
    if (locked()) document.exitPointerLock();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      stage.requestFullscreen().catch(() => {});
    }
  }

  // ---- touch devices and the pad ----

  // A device with a touch screen and no fine pointer is a touch device; so is one where
  // a touch is seen.
  let touch = matchMedia('(any-pointer: coarse)').matches && !matchMedia('(any-pointer: fine)').matches;

  function touchSeen() {
    if (touch) return;
    touch = true;
    showMode();
  }
  window.addEventListener('touchstart', touchSeen, { capture: true, passive: true });
  window.addEventListener(
    'pointerdown',
    (e) => {
      if (e.pointerType === 'touch') touchSeen();
    },
    { capture: true, passive: true },
  );

  // The keys of each program, in groups that say what they do: [code, key, what].
  const axis = (name, start, stop, first) => ({
    name: name + ': start or reverse, stop, speed 1-4',
    className: 'axis',
    keys: [
      [start[0], start[1], 'go/rev'],
      [stop[0], stop[1], 'stop'],
      ...[0, 1, 2, 3].map((i) => ['F' + (first + i), 'F' + (first + i), '\u00d7' + (i + 1)]),
    ],
  });
  const spinKeys = [
    axis('X axis', ['Insert', 'Ins'], ['Delete', 'Del'], 1),
    axis('Y axis', ['Home', 'Home'], ['End', 'End'], 5),
    axis('Z axis', ['PageUp', 'PgUp'], ['PageDown', 'PgDn'], 9),
    {
      name: 'Move',
      className: 'arrows',
      keys: [
        ['ArrowUp', '\u2191', 'up'],
        ['ArrowLeft', '\u2190', 'left'],
        ['ArrowDown', '\u2193', 'down'],
        ['ArrowRight', '\u2192', 'right'],
      ],
    },
    {
      name: 'Distance',
      className: 'distance',
      keys: [
        ['NumpadSubtract', '\u2212', 'near'],
        ['NumpadAdd', '+', 'far'],
      ],
    },
  ];
  const endKey = (what) => ({ name: '', className: 'ends', keys: [['Escape', 'Esc', what]] });
  const pads = {
    spin: [
      ...spinKeys,
      {
        name: '',
        className: 'ends',
        keys: [
          ['Enter', 'Enter', 'start'],
          ['Escape', 'Esc', 'end'],
        ],
      },
    ],
    spinauto: [...spinKeys, endKey('end')],
    plasma: [endKey('end')],
    fire: [endKey('end')],
    noughts: [endKey('quit')],
  };

  // A pad key is down while a finger is on it, and repeats while held.
  function padKey(code, label, what) {
    const key = document.createElement('button');
    key.type = 'button';
    key.className = 'key';
    key.dataset.code = code;
    key.append(Object.assign(document.createElement('b'), { textContent: label }));
    key.append(Object.assign(document.createElement('small'), { textContent: what }));
    let pointer = null;
    let repeat = null;
    const release = () => {
      if (pointer === null) return;
      pointer = null;
      clearTimeout(repeat);
      clearInterval(repeat);
      key.classList.remove('down');
      toShown({ type: 'key', code, action: 1 });
    };
    key.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      if (pointer !== null) return;
      pointer = e.pointerId;
      key.setPointerCapture(e.pointerId);
      key.classList.add('down');
      toShown({ type: 'key', code, action: 0 });
      repeat = setTimeout(() => {
        repeat = setInterval(() => toShown({ type: 'key', code, action: 2 }), padRepeatEveryMs);
      }, padRepeatDelayMs);
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture'])
      key.addEventListener(type, (e) => {
        if (e.pointerId === pointer) release();
      });
    key.addEventListener('contextmenu', (e) => e.preventDefault());
    return key;
  }

  function buildPad() {
    const pad = $('pad');
    pad.replaceChildren();
    pad.hidden = !touch || !shown;
    if (pad.hidden) return;
    for (const group of pads[shown.program] || []) {
      const section = document.createElement('section');
      section.className = 'group ' + group.className;
      if (group.name) section.append(Object.assign(document.createElement('h2'), { textContent: group.name }));
      const keys = document.createElement('div');
      keys.className = 'keys';
      for (const [code, label, what] of group.keys) keys.append(padKey(code, label, what));
      section.append(keys);
      pad.append(section);
    }
  }

  function showMode() {
    document.body.classList.toggle('touch', touch);
    // Only what a touch device can use is shown.
    $('capture').hidden = touch;
    $('fullscreen').hidden = !document.fullscreenEnabled;
    // The program's text opens over the pad on a touch device, beside the picture.
    (touch ? $('side') : stage).append($('text-panel'));
    if (touch) $('title').after($('travel'));
    else $('side').prepend($('travel'));
    buildPad();
    layout();
  }

  // ---- the bar ----

  const speeds = { 1: '\u00bc\u00d7', 2: '\u00bd\u00d7', 4: '1\u00d7', 8: '2\u00d7', 16: '4\u00d7', 0: 'max' };

  function showState() {
    const run = shown;
    const view = run.view;
    const running = live(run);
    // Virtual time takes no input but its script.
    const steered = running && !run.setup.virtualTime;
    let title = view ? view.title : run.program;
    if (run.status !== undefined) title = run.program + ' ended' + (run.status === 0 ? '' : ' with exit status ' + run.status);
    else if (run.failed) title = run.program + ' stopped';
    $('title').textContent = title;
    document.title = title + ' - mode13';
    const message = $('message');
    message.textContent = running && view ? view.message : '';
    message.hidden = message.textContent === '';
    const paused = view ? view.paused : false;
    // Going on from a refresh gone back to takes the run over from there.
    $('pause').textContent = paused ? (view && view.travelled ? 'Take over' : 'Go on') : 'Pause';
    $('pause').disabled = !steered;
    $('step').disabled = !steered || !paused;
    const speed = view ? view.speed : 4;
    $('speed').textContent = speeds[speed] || '';
    $('slower').disabled = !steered || speed === 1;
    $('faster').disabled = !steered || speed === 0;
    $('capture').disabled = !steered;
    $('save-run').disabled = !steered;
    $('share').disabled = !steered;
    $('screenshot').disabled = run.failed;
    $('again').hidden = running;
    pageTravel.show(view, steered);
    showCapture();
  }

  function showCapture() {
    $('capture').textContent = locked() ? 'Release mouse' : 'Capture mouse';
  }

  function showError(text) {
    const box = $('error');
    box.textContent = text;
    box.hidden = false;
  }

  // ---- the program's text ----

  function addText(line) {
    const box = $('output');
    box.textContent += (box.textContent ? '\n' : '') + line;
    box.scrollTop = box.scrollHeight;
    showText();
  }

  function showText() {
    const lines = shown ? shown.stdout.length : 0;
    $('text').textContent = lines ? 'Text (' + lines + ')' : 'Text';
    $('text').disabled = lines === 0;
    if (lines === 0) $('text-panel').hidden = true;
  }

  function toggleText(open = $('text-panel').hidden) {
    $('text-panel').hidden = !open;
    $('text').setAttribute('aria-expanded', String(open));
  }

  // ---- files ----

  function offer(name, blob) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.textContent = name;
    $('files').appendChild(link);
    link.click();
  }

  // ---- the address as a command line ----

  function parseRefreshes(text) {
    const keep = new Set();
    for (const part of text.split(',')) {
      const range = /^\s*(\d+)\s*(?:-\s*(\d+))?\s*$/.exec(part);
      if (!range) throw new Error('keep: "' + part + '" is not a refresh or a range of them');
      const first = Number(range[1]);
      const last = range[2] === undefined ? first : Number(range[2]);
      if (last - first > mostKept) throw new Error('keep: more than ' + mostKept + ' refreshes in "' + part + '"');
      for (let r = first; r <= last; ++r) keep.add(r);
    }
    return keep;
  }

  // input= names a file of this site: a path relative to the page, inside its folder.
  function siteFile(value) {
    const refused = () =>
      new Error(
        'input: ' + JSON.stringify(value) + ' is not a file of this site; give a path relative to the page, such as ' +
          'runs/game.replay (no scheme, no leading /, no ..)',
      );
    if (value === '' || value.startsWith('/') || /[\u0000-\u001f\u007f\\:?#%]/.test(value)) throw refused();
    for (const part of value.split('/')) if (part === '' || part === '.' || part === '..') throw refused();
    return value;
  }

  function commandLine(params) {
    const args = [];
    let input;
    for (const [name, value] of params) {
      if (pageSettings.has(name)) continue;
      if (name === 'headless') throw new Error('the page runs no headless run: virtual=1 runs on virtual time');
      if (name === 'input') {
        if (input !== undefined) throw new Error('input: one file at most');
        input = siteFile(value);
      }
      args.push('--' + name);
      if (value !== '') args.push(value);
    }
    return { args, input };
  }

  async function siteInput(name) {
    let response;
    try {
      response = await fetch(name);
    } catch (e) {
      throw new Error('input: cannot fetch ' + name + ': ' + e.message);
    }
    if (!response.ok) throw new Error('input: cannot fetch ' + name + ' (' + response.status + ' ' + response.statusText + ')');
    return new Uint8Array(await response.arrayBuffer());
  }

  // ---- a run ----

  function showRunPage(program) {
    $('chooser').hidden = true;
    $('run').hidden = false;
    $('title').textContent = program;
    document.title = program + ' - mode13';
    startDrawing();
    showMode();
  }

  function play(setup) {
    const before = shown;
    const run = startRun(setup);
    showRun(run);
    if (before) endRun(before);
    return run;
  }

  async function runFromAddress(params) {
    const program = params.get('program');
    // The code is fetched and compiled, and the worker loads, while the rest gets ready.
    if (programs.includes(program)) prepareRun(program);
    showRunPage(program);
    if (!programs.includes(program)) {
      showError('there is no program "' + program + '" here; the programs are ' + programs.join(', '));
      return;
    }
    let line;
    let keep = new Set();
    let files = [];
    try {
      line = commandLine(params);
      if (params.has('keep')) keep = parseRefreshes(params.get('keep'));
      if (line.input !== undefined) files = [{ path: line.input, bytes: await siteInput(line.input) }];
    } catch (e) {
      showError(program + ': ' + e.message);
      return;
    }
    const virtualTime = params.has('virtual') && params.get('virtual') !== '0';
    play({ program, args: line.args, files, virtualTime, keep });
  }

  // The run a link holds, from power-on; a link that is damaged or of another version
  // runs nothing and says why.
  async function runFromLink(params) {
    const known = params.get('program');
    if (programs.includes(known)) prepareRun(known);
    showRunPage(programs.includes(known) ? known : 'mode13');
    fromLink = true;
    const opened = await runLinks.open(location.href);
    if (opened.error) {
      showError('the run link ' + opened.error);
      return false;
    }
    const program = opened.program;
    if (!programs.includes(program)) {
      showError('the run link is of "' + program + '", which is not here; the programs are ' + programs.join(', '));
      return false;
    }
    let line;
    let keep = new Set();
    try {
      line = commandLine(params);
      if (line.input !== undefined) throw new Error('input: the run link is the input of its run');
      if (known !== null && known !== program) throw new Error('program: the run link is of ' + program + ', not ' + known);
      if (params.has('keep')) keep = parseRefreshes(params.get('keep'));
    } catch (e) {
      showError(program + ': ' + e.message);
      return false;
    }
    const virtualTime = params.has('virtual') && params.get('virtual') !== '0';
    const path = 'link.packed';
    play({ program, args: [...line.args, '--input', path], files: [{ path, bytes: opened.packed }], virtualTime, keep });
    return true;
  }

  // The page shows what its address says: another link opens in place of the run; an
  // address that no longer holds the link shown, or a link refused, loads afresh.
  let fromLink = false;
  window.addEventListener('hashchange', async () => {
    if (location.hash.startsWith(runLinks.marker)) {
      if (!(await runFromLink(new URLSearchParams(location.search)))) location.reload();
    } else if (fromLink) {
      location.reload();
    }
  });

  // A replay's name as the program's file: its last part, in characters any file
  // system takes.
  function replayName(name) {
    const base = String(name).split(/[\\/]/).pop().replace(/[^A-Za-z0-9._-]/g, '_');
    return base === '' || base.startsWith('.') ? 'dropped.replay' : base;
  }

  // Plays a replay in this page from its text or its bytes, in place of the run shown.
  // The run, or an Error that says plainly why not.
  function playReplay(name, data) {
    const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : new Uint8Array(data);
    if (bytes.length > largestReplayBytes)
      throw new Error(name + ' is ' + (bytes.length / 1048576).toFixed(0) + ' MiB; a replay may be at most 64 MiB');
    const match = /^program\s+(\S+)\s*$/m.exec(new TextDecoder().decode(bytes));
    if (!match || !programs.includes(match[1])) throw new Error(name + ' is not a replay of a mode13 program');
    const program = match[1];
    const path = replayName(name);
    if (!$('chooser').hidden) {
      showRunPage(program);
      history.pushState(null, '', '?program=' + program);
      addressQuery = location.search;
    } else if (fromLink) {
      // The address no longer names the run shown.
      fromLink = false;
      history.replaceState(null, '', location.pathname + location.search);
    }
    return play({ program, args: ['--input', path], files: [{ path, bytes }], virtualTime: false, keep: new Set() });
  }

  // A replay dropped or chosen: kept in memory, never in the page's storage.
  async function playFile(file) {
    try {
      if (file.size > largestReplayBytes)
        throw new Error(file.name + ' is ' + (file.size / 1048576).toFixed(0) + ' MiB; a replay may be at most 64 MiB');
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        throw new Error('cannot read ' + file.name + ': ' + e.message);
      }
      playReplay(file.name, bytes);
    } catch (e) {
      if ($('chooser').hidden) {
        showError(e.message);
      } else {
        const box = $('chooser-error');
        box.textContent = e.message;
        box.hidden = false;
      }
    }
  }

  // A replay dropped anywhere on the page plays, on the first screen or in a run.
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    const file = e.dataTransfer.files[0];
    if (file) playFile(file);
  });
  // Back from a replay played in place. A change of the fragment alone is a link's.
  let addressQuery = location.search;
  window.addEventListener('popstate', () => {
    if (location.search !== addressQuery) location.reload();
  });

  function button(id, action) {
    $(id).addEventListener('click', (e) => {
      e.currentTarget.blur();
      action();
    });
  }
  const act = (action) => () => toShown({ type: 'action', action });
  button('pause', act('pause'));
  button('step', act('step'));
  button('slower', act('slower'));
  button('faster', act('faster'));
  button('fullscreen', toggleFullscreen);
  // Whether the mouse is captured is the core's to decide, as on Ctrl+F10.
  button('capture', act('mouse-mode'));
  button('save-run', act('save-run'));
  // The core takes it while the run goes on, and says so; after it, the run's worker.
  button('screenshot', () => {
    if (shown) shown.worker.postMessage({ type: 'action', action: 'screenshot' });
  });
  button('text', () => toggleText());
  button('text-close', () => toggleText(false));
  pageTravel.attach(toShown);
  // The run so far as a link, made by the run's module as a saved run is.
  button('share', async () => {
    const run = shown;
    if (!live(run)) return;
    const answer = await ask({ type: 'share' });
    if (!answer || shown !== run) return;
    if (answer.error) {
      showError('the run cannot be shared: ' + answer.error);
      return;
    }
    runLinks.offer(await runLinks.make(runLinks.site(), run.program, answer.packed));
  });
  button('again', () => {
    if (shown) play(shown.setup);
  });

  const params = new URLSearchParams(location.search);
  if (location.hash.startsWith(runLinks.marker)) {
    runFromLink(params);
  } else if (params.has('program')) {
    runFromAddress(params);
  } else {
    $('chooser').hidden = false;
    $('replay-file').addEventListener('change', (e) => {
      const file = e.target.files[0];
      if (file) playFile(file);
    });
  }
})();
