// The page side of a program's module, in the worker that runs it, off the page's main
// thread: this script is linked at the front of PROGRAM.js (emscripten's --pre-js),
// which the page starts as a dedicated worker of its own, and it is the
// Module.mode13Page that web_host.cpp calls. It sends the program's pictures straight
// to the drawing worker (draw.js), tells the page what it shows around them, and hands
// what the user did, as the page passes it on, to the module's mode13_* functions
// while the program sleeps. The program begins once the page has said how to run it
// and the code the page compiled has come.
//
// From the page: {type: 'start', run, args, files: [{path, bytes}], virtualTime,
// keep: [refresh...], pictures: MessagePort to the drawer} and {type: 'wasm', module},
// in either order; then what the user did:
//   {type: 'key', code, action: 0 down | 1 up | 2 repeat}   code: KeyboardEvent.code
//   {type: 'button', button, down}                           button: MouseEvent.button
//   {type: 'pointer', x, y, width, height}   a point over the picture's element, in CSS
//                                            pixels, and the element's size
//   {type: 'pointer-left'}, {type: 'motion', dx, dy}
//   {type: 'touch', phase: 0 start | 1 move | 2 end | 3 cancel, id, x, y, width, height}
//   {type: 'focus', focused}, {type: 'hidden', hidden}, {type: 'pointer-lock', active}
//   {type: 'action', action: 'pause' | 'step' | 'save-run' | 'slower' | 'faster' |
//                            'mouse-mode' | 'screenshot' | 'step-back' | 'rewind' |
//                            'fast-forward' | 'travel-stop' | 'to-start' | 'to-newest' |
//                            'take-over'}
//   {type: 'seek', refresh}                   to that refresh, paused
//   {type: 'latest', request}                 the newest picture, answered with the same
//                                             request number
//   {type: 'pack', request, bytes}            a recorded run packed by the module for
//                                             its link, answered likewise
//   {type: 'share', request}                  the run so far, packed for its link once
//                                             the core has written it, answered likewise
// To the page, each message naming its run:
//   {type: 'view', view: {refresh, message, program, paused, speed (in quarters),
//                         recording, replaying, replayLength, ended, newestRefresh,
//                         travelled, rewinding, takenOver, title}}
//   {type: 'stdout' | 'stderr', text}, {type: 'kept', refresh, width, height, pixels,
//   palette}, {type: 'saved', name, bytes}, {type: 'file', name, blob},
//   {type: 'fullscreen'}, {type: 'cursor', shown}, {type: 'capture', captured},
//   {type: 'take-over', refresh, bytes}   the run so far as a replay, to go on from
//                                         refresh in a run of its own,
//   {type: 'latest', request, picture}, {type: 'packed', request, packed | error},
//   {type: 'ended', status}, {type: 'failed', what}
//
// Travel in the run's time: when the core first goes back, the live run's travel
// source (web_travel_source.cpp) has this worker start travel workers, each the same
// module started here with {type: 'start', travelCopy: true} and the compiled code;
// between the two go {type: 'travel', bytes} (a travel message of wire.h) and, to a
// copy, {type: 'travel-cancel', request}. The page's main thread sees none of it.
'use strict';

// emscripten's own tools rewrite this script with the module's and know no
// destructuring: none is used here.

// The module's script shares the worker's global scope: nothing of this one is in it.
(function () {
  // The program's name, from the module's own file name.
  const program = self.location.pathname.split('/').pop().replace(/\.js$/, '');
  let run = 0;
  let drawer = null;
  let virtualTime = false;
  let keep = new Set();
  // Whether the module's backend is open: what the user does reaches it only then.
  let live = false;
  let screenshots = 0;
  // The module's code, compiled by the page, and what takes it once the module asks.
  let compiledCode = null;
  let receiveCode = null;

  function tell(message, transfer = []) {
    message.run = run;
    postMessage(message, transfer);
  }

  // ---- pictures ----

  // The newest picture: where it is in the module's memory while the program runs,
  // {pixels, width, height, palette, paletteBytes}, and a copy of it once the backend
  // has closed, {width, height, indices, colours}.
  let latest = null;

  function latestPicture() {
    if (latest.indices) return latest;
    const heap = Module.HEAPU8;
    const size = latest.width * latest.height;
    return {
      width: latest.width,
      height: latest.height,
      indices: heap.subarray(latest.pixels, latest.pixels + size),
      colours: heap.subarray(latest.palette, latest.palette + latest.paletteBytes),
    };
  }

  // The newest picture as RGBA.
  function latestImage() {
    const picture = latestPicture();
    const width = picture.width;
    const height = picture.height;
    const indices = picture.indices;
    const palette = picture.colours;
    const colours = new Uint32Array(256).fill(0xff000000);
    for (let i = 0, c = 0; i < 256 && c + 2 < palette.length; ++i, c += 3)
      colours[i] = 0xff000000 | (palette[c + 2] << 16) | (palette[c + 1] << 8) | palette[c];
    const image = new ImageData(width, height);
    const rgba = new Uint32Array(image.data.buffer);
    for (let i = 0; i < width * height; ++i) rgba[i] = colours[indices[i]];
    return image;
  }

  // A picture goes to the drawer in a buffer of its own (the colour indices, then the
  // palette); the drawer hands the buffers back a few at a time. Should it fall behind,
  // the newest picture waits for a buffer to come back.
  const mostBuffers = 16;
  const spare = [];
  let buffers = 0;
  let waiting = false;

  function send(always = false) {
    const pixels = latest.pixels;
    const width = latest.width;
    const height = latest.height;
    const palette = latest.palette;
    const paletteBytes = latest.paletteBytes;
    const size = width * height + paletteBytes;
    let buffer = spare.pop();
    while (buffer && buffer.byteLength !== size) {
      --buffers;
      buffer = spare.pop();
    }
    if (!buffer) {
      if (buffers >= mostBuffers && !always) {
        waiting = true;
        return;
      }
      buffer = new ArrayBuffer(size);
      ++buffers;
    }
    const bytes = new Uint8Array(buffer);
    bytes.set(Module.HEAPU8.subarray(pixels, pixels + width * height));
    bytes.set(Module.HEAPU8.subarray(palette, palette + paletteBytes), width * height);
    drawer.postMessage({ width, height, buffer }, [buffer]);
    waiting = false;
  }

  // The exact picture at its own size, by the browser's encoder: the number of the
  // screenshot, or 0 when there is no picture yet.
  function screenshot() {
    if (!latest) return 0;
    const image = latestImage();
    const canvas = new OffscreenCanvas(image.width, image.height);
    canvas.getContext('2d').putImageData(image, 0, 0);
    const number = ++screenshots;
    const name = program + '-' + String(number).padStart(3, '0') + '.png';
    canvas.convertToBlob({ type: 'image/png' }).then((blob) => tell({ type: 'file', name, blob }));
    return number;
  }

  // ---- the module's side (web_host.cpp calls these) ----

  // Lets the worker take its messages and comes back at once, sooner than a timer would.
  function makeChannel() {
    const channel = new MessageChannel();
    const resolves = [];
    channel.port1.onmessage = () => resolves.shift()();
    return (resolve) => {
      resolves.push(resolve);
      channel.port2.postMessage(0);
    };
  }

  // ---- travel: the live run's copies (travelSpawn...), or this worker as one (copy...) ----

  const copies = new Map();
  let nextCopy = 1;
  // What the copies sent, for the live run's travel source: [copy, bytes].
  const fromCopies = [];

  function travelSpawn() {
    const number = nextCopy++;
    const worker = new Worker(program + '.js');
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'travel') {
        fromCopies.push([number, m.bytes]);
        // A paused run waits for nothing else: it hears of the picture at once.
        if (page.wake) page.wake();
      } else if (m.type === 'failed') {
        tell({ type: 'stderr', text: 'travel worker: ' + m.what });
      }
    };
    worker.postMessage({ type: 'start', run, travelCopy: true, args: [], files: [], virtualTime: true, keep: [] });
    worker.postMessage({ type: 'wasm', module: compiledCode });
    copies.set(number, worker);
    return number;
  }

  // In a copy: what the live run sent, the requests it dropped, and the copy's wait.
  const toCopy = [];
  const cancelled = new Set();
  let copyWake = null;

  const page = {
    virtualTime: false,
    travelCopy: false,
    travelSpawn,
    travelKill(number) {
      const worker = copies.get(number);
      if (worker) worker.terminate();
      copies.delete(number);
    },
    travelSend(number, bytes, size) {
      const worker = copies.get(number);
      const copy = Module.HEAPU8.slice(bytes, bytes + size);
      if (worker) worker.postMessage({ type: 'travel', bytes: copy }, [copy.buffer]);
    },
    travelCancel(number, request) {
      const worker = copies.get(number);
      if (worker) worker.postMessage({ type: 'travel-cancel', request });
    },
    travelNextSize: () => (fromCopies.length ? fromCopies[0][1].length : -1),
    travelNextCopy: () => fromCopies[0][0],
    travelTake(into) {
      Module.HEAPU8.set(fromCopies.shift()[1], into);
    },
    copyNextSize: () => (toCopy.length ? toCopy[0].length : -1),
    copyTake(into) {
      Module.HEAPU8.set(toCopy.shift(), into);
    },
    copyCancelled(request) {
      return cancelled.delete(request) ? 1 : 0;
    },
    copySend(bytes, size) {
      const copy = Module.HEAPU8.slice(bytes, bytes + size);
      postMessage({ type: 'travel', bytes: copy }, [copy.buffer]);
    },
    copyWait(wakeUp) {
      if (toCopy.length) page.yieldTask(wakeUp);
      else copyWake = wakeUp;
    },
    keep,
    wake: null,
    yieldTask: makeChannel(),
    opened() {
      live = true;
    },
    present(pixels, width, height, palette, paletteBytes) {
      latest = { pixels, width, height, palette, paletteBytes };
      send();
    },
    keepPicture(refresh, pixels, width, height, palette, paletteBytes) {
      if (!keep.has(refresh)) return;
      keep.delete(refresh);
      const indices = Module.HEAPU8.slice(pixels, pixels + width * height);
      const colours = Module.HEAPU8.slice(palette, palette + paletteBytes);
      tell({ type: 'kept', refresh, width, height, pixels: indices, palette: colours }, [indices.buffer, colours.buffer]);
    },
    view(view) {
      tell({ type: 'view', view });
    },
    showCursor(shown) {
      tell({ type: 'cursor', shown });
    },
    screenshot,
    saved(path) {
      const bytes = Module.FS.readFile(path);
      tell({ type: 'saved', name: path.split('/').pop(), bytes }, [bytes.buffer]);
    },
    // The run so far for its link: packed once the program sleeps, as a pack asked by
    // the page is, and the file gone.
    shared(path) {
      const bytes = Module.FS.readFile(path);
      Module.FS.unlink(path);
      queueMicrotask(() => answerShares(pack(bytes)));
    },
    toggleFullscreen() {
      tell({ type: 'fullscreen' });
    },
    takeOver(refresh, text, size) {
      const bytes = Module.HEAPU8.slice(text, text + size);
      tell({ type: 'take-over', refresh, bytes }, [bytes.buffer]);
    },
    capture(captured) {
      tell({ type: 'capture', captured });
    },
    // The backend that holds the picture is going: this keeps its own copy.
    closing() {
      live = false;
      answerShares({ error: 'the run has ended' });
      if (!latest || latest.indices) return;
      // The last picture is drawn, whether or not a buffer has come back for it.
      if (waiting) send(true);
      const picture = latestPicture();
      latest = { width: picture.width, height: picture.height, indices: picture.indices.slice(), colours: picture.colours.slice() };
    },
    ended(status) {
      tell({ type: 'ended', status });
    },
  };

  // ---- what the page passes on ----

  const actions = {
    pause: '_mode13_pause',
    step: '_mode13_step',
    'save-run': '_mode13_save_run',
    slower: '_mode13_slower',
    faster: '_mode13_faster',
    'mouse-mode': '_mode13_mouse_mode',
    screenshot: '_mode13_screenshot',
  };

  // As mode13_travel numbers them.
  const travelActions = {
    'step-back': 0,
    rewind: 1,
    'fast-forward': 2,
    'travel-stop': 3,
    'to-start': 4,
    'to-newest': 5,
    'take-over': 6,
  };

  function pass(m) {
    switch (m.type) {
      case 'key':
        Module.stringToUTF8(String(m.code), Module._mode13_key_code(), 64);
        Module._mode13_key(m.action);
        break;
      case 'button':
        Module._mode13_button(m.button, m.down ? 1 : 0);
        break;
      case 'pointer':
        Module._mode13_pointer(m.x, m.y, m.width, m.height);
        break;
      case 'pointer-left':
        Module._mode13_pointer_left();
        break;
      case 'motion':
        Module._mode13_motion(m.dx, m.dy);
        break;
      case 'touch':
        Module._mode13_touch(m.phase, m.id, m.x, m.y, m.width, m.height);
        break;
      case 'focus':
        Module._mode13_focus(m.focused ? 1 : 0);
        break;
      case 'hidden':
        Module._mode13_hidden(m.hidden ? 1 : 0);
        break;
      case 'pointer-lock':
        Module._mode13_pointer_lock(m.active ? 1 : 0);
        break;
      case 'seek':
        Module._mode13_seek(Number(m.refresh));
        break;
      case 'action':
        if (Object.hasOwn(actions, m.action)) Module[actions[m.action]]();
        else if (Object.hasOwn(travelActions, m.action)) Module._mode13_travel(travelActions[m.action]);
        break;
    }
  }

  // The program's command line: filled in when the page says it, before the program
  // begins.
  const args = [];
  let started = false;
  let startNow = null;

  function start(m) {
    started = true;
    run = m.run;
    virtualTime = m.virtualTime;
    keep = new Set(m.keep);
    page.virtualTime = virtualTime;
    page.keep = keep;
    page.travelCopy = m.travelCopy === true;
    args.push(...m.args);
    drawer = m.pictures;
    if (drawer)
      drawer.onmessage = (event) => {
        spare.push(...event.data.buffers);
        if (waiting) send();
      };
    files = m.files;
    if (startNow) startNow();
  }

  // The files the page gives the program, written once the module's memory is there.
  let files = [];
  function writeFiles() {
    for (const file of files) {
      const folder = file.path.substring(0, file.path.lastIndexOf('/'));
      if (folder) Module.FS.mkdirTree(folder);
      Module.FS.writeFile(file.path, file.bytes);
    }
  }

  Module.arguments = args;
  Module.mode13Page = page;
  Module.print = (text) => tell({ type: 'stdout', text });
  Module.printErr = (text) => tell({ type: 'stderr', text });
  // Nothing of the page is the program's standard input.
  Module.stdin = () => null;
  // The module is ready before the page has said how to run it: it waits. The game's
  // pictures have their own step here, before this.
  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    if (started) {
      writeFiles();
      return;
    }
    addRunDependency('mode13-start');
    startNow = () => {
      writeFiles();
      removeRunDependency('mode13-start');
    };
  });
  Module.onAbort = (what) => tell({ type: 'failed', what: program + ' stopped: ' + what });
  Module.instantiateWasm = (imports, receive) => {
    receiveCode = (module) =>
      WebAssembly.instantiate(module, imports)
        .then((instance) => receive(instance, module))
        .catch((e) => tell({ type: 'failed', what: 'cannot start ' + program + '.wasm: ' + e }));
    if (compiledCode) receiveCode(compiledCode);
    return {};
  };

  // The module packs a recorded run into its link's binary form: {packed}, or {error}
  // with what it said.
  let packs = 0;
  function pack(bytes) {
    const number = ++packs;
    const input = '/mode13-pack-' + number + '.replay';
    const output = '/mode13-pack-' + number + '.packed';
    Module.FS.writeFile(input, bytes);
    const names = [input, output].map((name) => Module.allocateUTF8(name));
    let status;
    try {
      status = Module._mode13_pack_run(names[0], names[1]);
    } finally {
      names.forEach((name) => Module._free(name));
    }
    Module.FS.unlink(input);
    // The module said why on standard error, which is the run's.
    if (status !== 0) return { error: 'the run cannot be packed (status ' + status + ')' };
    const packed = Module.FS.readFile(output);
    Module.FS.unlink(output);
    return { packed };
  }

  // Shares asked for and not yet answered: the core writes the run at its next pump.
  const shares = [];
  function answerShares(answer) {
    for (const request of shares.splice(0)) tell(Object.assign({ type: 'packed', request }, answer));
  }

  self.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'start') {
      start(m);
    } else if (m.type === 'wasm') {
      compiledCode = m.module;
      if (receiveCode) receiveCode(m.module);
    } else if (m.type === 'travel' && page.travelCopy) {
      toCopy.push(m.bytes);
      if (copyWake) {
        const wakeUp = copyWake;
        copyWake = null;
        wakeUp();
      }
    } else if (m.type === 'travel-cancel' && page.travelCopy) {
      cancelled.add(m.request);
    } else if (m.type === 'latest') {
      let picture;
      if (latest) {
        const image = latestImage();
        picture = { width: image.width, height: image.height, rgba: image.data };
      }
      tell({ type: 'latest', request: m.request, picture }, picture ? [picture.rgba.buffer] : []);
    } else if (m.type === 'pack') {
      tell(Object.assign({ type: 'packed', request: m.request }, pack(m.bytes)));
    } else if (m.type === 'share') {
      if (!live || virtualTime) {
        const error = live ? 'a run on virtual time takes no actions' : 'the run has ended';
        tell({ type: 'packed', request: m.request, error });
      } else {
        shares.push(m.request);
        Module._mode13_share_run();
      }
    } else if (m.type === 'action' && m.action === 'screenshot' && (!live || virtualTime)) {
      // The page's own screenshot, once the core no longer says what it took.
      screenshot();
    } else if (live) {
      pass(m);
    }
  };
})();
