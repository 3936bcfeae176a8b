// The mode13 page: the first screen, and one program's run on the host core compiled
// to WebAssembly (PROGRAM.js and PROGRAM.wasm beside this file), its pictures drawn
// by a worker (draw.js).
//
// The address names the program and takes the programs' own options by name, turned
// into their command line and checked by the same parser:
//   ?program=noughts&time=10:00:00&disk-speed=instant&input=FILE
// A value-less name is a flag (?program=spin&fullscreen). input=FILE is fetched from
// the site (or is a replay dropped on the page) and written to the program's memory
// file system under that name. Two settings belong to the page alone:
//   virtual=1       the PC runs on virtual time, as fast as it computes, exactly as
//                   with --headless: no input but the script, every refresh seen;
//   keep=LIST       refreshes (numbers and ranges, "1,70,100-105") whose pictures the
//                   page keeps for tests, in window.mode13.kept.
//
// window.mode13, for tests and for the curious:
//   program         the program's name
//   status          its exit status once the run ended (undefined before)
//   kept            Map refresh -> {width, height, pixels, palette}: colour indices
//                   row by row, and red, green, blue per colour (0-255)
//   firstPictureMs  performance.now() when the first picture was drawn
//   pictures        how many pictures the page has drawn (told now and then)
//   saved           [{name, bytes}]: the runs saved so far
//   stdout, stderr  the program's lines
//   latest()        the newest picture, {width, height, rgba}
'use strict';

(function () {
  const programs = ['noughts', 'spin', 'spinauto', 'plasma', 'fire'];
  const pageSettings = new Set(['program', 'virtual', 'keep']);
  const droppedPrefix = 'mode13-dropped:';
  // Kept pictures take 64 KB each (text mode's 288 KB).
  const mostKept = 10000;

  const state = (window.mode13 = {
    program: undefined,
    status: undefined,
    kept: new Map(),
    firstPictureMs: undefined,
    pictures: 0,
    saved: [],
    stdout: [],
    stderr: [],
    latest: () => undefined,
  });

  const $ = (id) => document.getElementById(id);

  // ---- the first screen ----

  function startReplay(name, text) {
    const match = /^program\s+(\S+)\s*$/m.exec(text);
    if (!match || !programs.includes(match[1])) {
      alert(name + ' is not a replay of a mode13 program');
      return;
    }
    sessionStorage.setItem(droppedPrefix + name, text);
    location.href = '?program=' + match[1] + '&input=' + encodeURIComponent(name);
  }

  function readDropped(file) {
    file.text().then((text) => startReplay(file.name, text));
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
    if (file) readDropped(file);
  });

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

  function commandLine(params) {
    const args = [];
    let input;
    for (const [name, value] of params) {
      if (pageSettings.has(name)) continue;
      if (name === 'headless') throw new Error('the page runs no headless run: virtual=1 runs on virtual time');
      args.push('--' + name);
      if (value !== '') args.push(value);
      if (name === 'input') input = value;
    }
    return { args, input };
  }

  async function inputFile(name) {
    const dropped = sessionStorage.getItem(droppedPrefix + name);
    if (dropped !== null) return new TextEncoder().encode(dropped);
    try {
      const response = await fetch(name);
      if (response.ok) return new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      // The parser says the file does not exist.
    }
    return undefined;
  }

  // ---- the picture ----

  // The pictures are drawn by a worker (draw.js) into the visible canvas, so that the
  // canvas's work is not the main thread's, which runs the PC.
  const stage = $('stage');
  const screen = $('screen');
  let drawer = null;
  // The newest picture: where it is in the module's memory while the program runs,
  // {pixels, width, height, palette, paletteBytes}, and a copy of it once it has
  // ended, {width, height, indices, colours}.
  let latest = null;

  function latestPicture() {
    if (latest.indices) return latest;
    const { pixels, width, height, palette, paletteBytes } = latest;
    const heap = Module.HEAPU8;
    return { width, height, indices: heap.subarray(pixels, pixels + width * height), colours: heap.subarray(palette, palette + paletteBytes) };
  }

  // The newest picture as RGBA.
  function latestImage() {
    const { width, height, indices, colours: palette } = latestPicture();
    const colours = new Uint32Array(256).fill(0xff000000);
    for (let i = 0, c = 0; i < 256 && c + 2 < palette.length; ++i, c += 3)
      colours[i] = 0xff000000 | (palette[c + 2] << 16) | (palette[c + 1] << 8) | palette[c];
    const image = new ImageData(width, height);
    const rgba = new Uint32Array(image.data.buffer);
    for (let i = 0; i < width * height; ++i) rgba[i] = colours[indices[i]];
    return image;
  }
  state.latest = () => {
    if (!latest) return undefined;
    const image = latestImage();
    return { width: image.width, height: image.height, rgba: image.data };
  };

  // The largest 4:3 rectangle that fits the stage, in CSS pixels.
  function layout() {
    const cssWidth = Math.max(1, Math.floor(Math.min(stage.clientWidth, (stage.clientHeight * 4) / 3)));
    const cssHeight = Math.max(1, Math.floor((cssWidth * 3) / 4));
    screen.style.width = cssWidth + 'px';
    screen.style.height = cssHeight + 'px';
    if (drawer)
      drawer.postMessage({ area: { width: cssWidth, height: cssHeight, ratio: window.devicePixelRatio || 1 } });
  }

  function startDrawing() {
    drawer = new Worker('draw.js');
    const offscreen = screen.transferControlToOffscreen();
    drawer.postMessage({ screen: offscreen }, [offscreen]);
    drawer.onmessage = (event) => {
      spare.push(...event.data.buffers);
      if (waiting) send();
      state.pictures = event.data.drawn;
      if (state.firstPictureMs === undefined) {
        state.firstPictureMs = performance.now();
        performance.mark('mode13-first-picture');
      }
    };
    layout();
    new ResizeObserver(layout).observe(stage);
  }

  // A picture goes to the worker in a buffer of its own (the colour indices, then the
  // palette); the worker hands the buffers back a few at a time. Should it fall
  // behind, the newest picture waits for a buffer to come back.
  const mostBuffers = 16;
  const spare = [];
  let buffers = 0;
  let waiting = false;

  function send(always = false) {
    const { pixels, width, height, palette, paletteBytes } = latest;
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

  function present(pixels, width, height, palette, paletteBytes) {
    latest = { pixels, width, height, palette, paletteBytes };
    send();
  }

  // ---- the page's buttons and files ----

  let program = '';
  let screenshots = 0;

  function offer(name, blob) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.textContent = name;
    $('files').appendChild(link);
    link.click();
  }

  // The exact picture at its own size, by the browser's encoder: the number of the
  // screenshot, or 0 when there is no picture yet.
  function screenshot() {
    if (!latest) return 0;
    const image = latestImage();
    const native = document.createElement('canvas');
    native.width = image.width;
    native.height = image.height;
    native.getContext('2d').putImageData(image, 0, 0);
    const number = ++screenshots;
    const name = program + '-' + String(number).padStart(3, '0') + '.png';
    native.toBlob((blob) => offer(name, blob), 'image/png');
    return number;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      stage.requestFullscreen().catch(() => {});
    }
  }

  function button(id, action) {
    $(id).addEventListener('click', (e) => {
      e.currentTarget.blur();
      action();
    });
  }

  // ---- the module's side (web_host.cpp calls these) ----

  function makeChannel() {
    const channel = new MessageChannel();
    const waiting = [];
    channel.port1.onmessage = () => waiting.shift()();
    return (resolve) => {
      waiting.push(resolve);
      channel.port2.postMessage(0);
    };
  }

  function pageSide(virtualTime, keep) {
    return {
      virtualTime,
      keep,
      wake: null,
      yieldTask: makeChannel(),
      present,
      keepPicture(refresh, pixels, width, height, palette, paletteBytes) {
        if (!keep.has(refresh) || state.kept.has(refresh)) return;
        state.kept.set(refresh, {
          width,
          height,
          pixels: Module.HEAPU8.slice(pixels, pixels + width * height),
          palette: Module.HEAPU8.slice(palette, palette + paletteBytes),
        });
      },
      view(message, title, paused) {
        const box = $('message');
        box.textContent = message;
        box.hidden = message === '';
        $('title').textContent = title;
        document.title = title + ' - mode13';
        $('pause').textContent = paused ? 'Go on' : 'Pause';
      },
      // The cursor over the picture, hidden where the program's pointer follows it.
      showCursor(shown) {
        screen.classList.toggle('program-mouse', !shown);
      },
      screenshot,
      saved(path) {
        const bytes = Module.FS.readFile(path);
        const name = path.split('/').pop();
        state.saved.push({ name, bytes });
        offer(name, new Blob([bytes], { type: 'text/plain' }));
      },
      toggleFullscreen,
      captureChanged(captured) {
        $('capture').textContent = captured ? 'Release mouse' : 'Capture mouse';
      },
      // The backend that holds the picture is going: the page keeps its own copy.
      closing() {
        if (!latest || latest.indices) return;
        // The last picture is drawn, whether or not a buffer has come back for it.
        if (waiting) send(true);
        const picture = latestPicture();
        latest = { width: picture.width, height: picture.height, indices: picture.indices.slice(), colours: picture.colours.slice() };
      },
      ended(status) {
        state.status = status;
        $('title').textContent = program + ' ended' + (status === 0 ? '' : ' with exit status ' + status);
        document.title = program + ' - mode13';
        $('message').hidden = true;
        for (const id of ['pause', 'step', 'capture', 'save-run']) $(id).disabled = true;
        if (status !== 0 && state.stderr.length > 0) showError(state.stderr.join('\n'));
      },
    };
  }

  function showError(text) {
    const box = $('error');
    box.textContent = text;
    box.hidden = false;
  }

  function output(text, list) {
    // DOS ends its lines with CR LF; the module splits them at the LF.
    const line = text.replace(/\r/g, '');
    list.push(line);
    const box = $('output');
    box.textContent += line + '\n';
    box.hidden = false;
    box.scrollTop = box.scrollHeight;
  }

  // ---- a run ----

  async function run(params) {
    program = params.get('program');
    state.program = program;
    $('run').hidden = false;
    // The drawing worker starts while the module loads.
    startDrawing();
    $('title').textContent = program;
    document.title = program + ' - mode13';
    if (!programs.includes(program)) {
      showError('there is no program "' + program + '" here; the programs are ' + programs.join(', '));
      return;
    }
    let line;
    let keep = new Set();
    try {
      line = commandLine(params);
      if (params.has('keep')) keep = parseRefreshes(params.get('keep'));
    } catch (e) {
      showError(program + ': ' + e.message);
      return;
    }
    const virtualTime = params.has('virtual') && params.get('virtual') !== '0';
    // The module's code is fetched and compiled while its script loads.
    const compiled = WebAssembly.compileStreaming(fetch(program + '.wasm'));
    const input = line.input ? await inputFile(line.input) : undefined;

    button('pause', () => Module._mode13_pause());
    button('step', () => Module._mode13_step());
    button('save-run', () => Module._mode13_save_run());
    button('fullscreen', toggleFullscreen);
    button('screenshot', screenshot);
    // Whether the mouse is captured is the core's to decide, as on Ctrl+F10.
    button('capture', () => Module._mode13_mouse_mode());
    // The right button is the program's, not a menu's.
    screen.addEventListener('contextmenu', (e) => e.preventDefault());

    window.Module = {
      arguments: line.args,
      mode13Page: pageSide(virtualTime, keep),
      print: (text) => output(text, state.stdout),
      printErr: (text) => output(text, state.stderr),
      preRun: [
        () => {
          if (input === undefined) return;
          const path = line.input;
          const folder = path.substring(0, path.lastIndexOf('/'));
          if (folder) Module.FS.mkdirTree(folder);
          Module.FS.writeFile(path, input);
        },
      ],
      onAbort: (what) => showError(program + ' stopped: ' + what),
      instantiateWasm: (imports, receive) => {
        compiled
          .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
          .catch((e) => showError('cannot load ' + program + '.wasm: ' + e));
        return {};
      },
    };
    const script = document.createElement('script');
    script.src = program + '.js';
    script.onerror = () => showError('cannot load ' + script.src);
    document.body.appendChild(script);
  }

  const params = new URLSearchParams(location.search);
  if (params.has('program')) {
    run(params);
  } else {
    $('chooser').hidden = false;
    $('replay-file').addEventListener('change', (e) => {
      const file = e.target.files[0];
      if (file) readDropped(file);
    });
  }
})();
