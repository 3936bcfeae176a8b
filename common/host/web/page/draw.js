// Draws the page's pictures, off the page's main thread, which runs the PC. The page
// sends each new picture (colour indices, then the palette, in a buffer it gets back
// later) and the size of the 4:3 area it is shown in; this worker draws the newest
// at each of the display's refreshes: the
// picture at its own size, enlarged by whole pixels into the visible canvas, which
// the browser then scales, filtered, to the area, so only the seams are softened.
'use strict';

// Whole-pixel enlargement is at most this many times per axis.
const maxWholeScale = 8;
// The page's buffers go back to it this many at a time.
const returnEvery = 8;

let screen = null;
let context = null;
const native = new OffscreenCanvas(1, 1);
const nativeContext = native.getContext('2d');
let image = null;
const colours = new Uint32Array(256);
let area = { width: 1, height: 1, ratio: 1 };
let latest = null;
let changed = false;
let scheduled = false;
let drawn = 0;
// Buffers of pictures drawn or passed over, for the page to use again.
let used = [];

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
  if (!latest || !screen) return;
  const { width, height, buffer } = latest;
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
  // The buffers go back a few at a time; the page hears of the first picture at once.
  if (++drawn === 1 || used.length >= returnEvery) {
    postMessage({ drawn, buffers: used }, used);
    used = [];
  }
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

onmessage = (event) => {
  const message = event.data;
  if (message.screen) {
    screen = message.screen;
    context = screen.getContext('2d', { alpha: false });
  }
  if (message.area) area = message.area;
  const picture = message.buffer !== undefined;
  if (picture) {
    if (latest) used.push(latest.buffer);
    latest = message;
    changed = true;
  }
  // The first picture is drawn at once; later ones at the display's refreshes.
  schedule(picture && drawn === 0);
};
