// Draws the page's pictures, off its main thread. Each run worker (run.js) sends its
// new pictures here over a port of its own (colour indices, then the palette, in a
// buffer it gets back later); the page says which run is shown and the size of the
// 4:3 area it is shown in. This draws the shown run's newest picture at each of the
// display's refreshes: at its own size, enlarged by whole pixels into the visible
// canvas, which the browser then scales, filtered, to the area, so only the seams are
// softened.
//
// From the page: {screen: OffscreenCanvas}, {area: {width, height, ratio}},
// {attach: run, port}, {detach: run}, {show: run}. To the page, now and then:
// {run, drawn, firstAt} with the number of pictures drawn of the run shown, and the
// moment (performance.timeOrigin + now) the first one was.
'use strict';

// Whole-pixel enlargement is at most this many times per axis.
const maxWholeScale = 8;
// Buffers go back to their run this many at a time.
const returnEvery = 8;
// The page hears how many pictures were drawn at most this often.
const reportEveryMs = 250;

let screen = null;
let context = null;
const native = new OffscreenCanvas(1, 1);
const nativeContext = native.getContext('2d');
let image = null;
const colours = new Uint32Array(256);
let area = { width: 1, height: 1, ratio: 1 };
let scheduled = false;
let firstAt;

// Each run: its port, its newest picture, the buffers to hand back, and how many of
// its pictures were drawn.
const runs = new Map();
let shown = null;
// The shown run's newest picture is not in the native canvas yet.
let changed = false;

let lastReport = -Infinity;
let reportTimer = null;

function report() {
  reportTimer = null;
  lastReport = performance.now();
  const run = runs.get(shown);
  postMessage({ run: shown, drawn: run ? run.drawn : 0, firstAt });
}

function reportSoon() {
  if (reportTimer !== null) return;
  const wait = lastReport + reportEveryMs - performance.now();
  if (wait <= 0) {
    report();
  } else {
    reportTimer = setTimeout(report, wait);
  }
}

function giveBack(run, always) {
  if (run.used.length === 0 || (!always && run.used.length < returnEvery)) return;
  run.port.postMessage({ buffers: run.used }, run.used);
  run.used = [];
}

// The enlarged canvas covers at least the device pixels of the area.
function fit(width, height) {
  const kx = Math.min(maxWholeScale, Math.max(1, Math.ceil((area.width * area.ratio) / width)));
  const ky = Math.min(maxWholeScale, Math.max(1, Math.ceil((area.height * area.ratio) / height)));
  if (screen.width !== width * kx || screen.height !== height * ky) {
    screen.width = width * kx;
    screen.height = height * ky;
  }
}

function draw() {
  scheduled = false;
  const run = runs.get(shown);
  if (!run || !run.latest || !screen) return;
  const { width, height, buffer } = run.latest;
  if (changed) {
    const pixels = new Uint8Array(buffer, 0, width * height);
    const palette = new Uint8Array(buffer, width * height);
    if (!image || image.width !== width || image.height !== height) {
      image = new ImageData(width, height);
      native.width = width;
      native.height = height;
    }
    colours.fill(0xff000000);
    for (let i = 0, c = 0; c + 2 < palette.length && i < 256; ++i, c += 3)
      colours[i] = 0xff000000 | (palette[c + 2] << 16) | (palette[c + 1] << 8) | palette[c];
    const rgba = new Uint32Array(image.data.buffer);
    for (let i = 0; i < pixels.length; ++i) rgba[i] = colours[pixels[i]];
    nativeContext.putImageData(image, 0, 0);
    changed = false;
  }
  fit(width, height);
  context.imageSmoothingEnabled = false;
  context.drawImage(native, 0, 0, screen.width, screen.height);
  ++run.drawn;
  // The page hears of the very first picture at once.
  if (firstAt === undefined) {
    firstAt = performance.timeOrigin + performance.now();
    report();
  } else {
    reportSoon();
  }
  giveBack(run, false);
}

function schedule(now) {
  if (now) {
    draw();
    return;
  }
  if (scheduled) return;
  scheduled = true;
  requestAnimationFrame(draw);
}

function picture(id, message) {
  const run = runs.get(id);
  if (!run) return;
  if (run.latest) run.used.push(run.latest.buffer);
  run.latest = message;
  if (id !== shown) {
    giveBack(run, false);
    return;
  }
  changed = true;
  // A run's first picture is drawn at once; later ones at the display's refreshes.
  schedule(run.drawn === 0);
}

onmessage = (event) => {
  const message = event.data;
  if (message.screen) {
    screen = message.screen;
    context = screen.getContext('2d', { alpha: false });
  }
  if (message.area) {
    area = message.area;
    schedule(false);
  }
  if (message.attach !== undefined) {
    const run = { port: message.port, latest: null, used: [], drawn: 0 };
    runs.set(message.attach, run);
    run.port.onmessage = (e) => picture(message.attach, e.data);
  }
  if (message.detach !== undefined) {
    const run = runs.get(message.detach);
    if (run) {
      run.port.close();
      runs.delete(message.detach);
    }
  }
  if (message.show !== undefined && message.show !== shown) {
    shown = message.show;
    // The newest picture of the run shown now, where it has one yet; until then the
    // canvas keeps the last one drawn.
    const run = runs.get(shown);
    if (run && run.latest) {
      changed = true;
      schedule(false);
    }
    report();
  }
};
