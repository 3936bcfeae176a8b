// Draws the page's pictures, off the page's main thread, which runs the PC. The page
// sends a new picture (colour indices, then the palette, in a buffer that goes back
// once it is drawn) and the size of the 4:3 area it is shown in; this worker draws
// the newest at each of the display's refreshes: the
// picture at its own size, enlarged by whole pixels into the visible canvas, which
// the browser then scales, filtered, to the area, so only the seams are softened.
'use strict';

// Whole-pixel enlargement is at most this many times per axis.
const maxWholeScale = 8;
// How often the page hears how many pictures were drawn.
const reportEvery = 30;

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
  // The buffer goes back for the next picture; the page hears of the first picture
  // at once, and then now and then how many were drawn.
  const reply = {};
  if (++drawn === 1 || drawn % reportEvery === 0) reply.drawn = drawn;
  if (buffer) {
    reply.buffer = buffer;
    latest.buffer = null;
  }
  if (reply.buffer || reply.drawn) postMessage(reply, reply.buffer ? [reply.buffer] : []);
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
    latest = message;
    changed = true;
  }
  // The first picture is drawn at once; later ones at the display's refreshes.
  schedule(picture && drawn === 0);
};
