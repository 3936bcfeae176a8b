// Travel in a run's time on the page, in headless Chromium against the built site: a
// replay paused, stepped back ten refreshes and forward ten by the strip's buttons
// shows the native program's pictures of those refreshes; a drag of the timeline far
// back in plasma (past the pictures the core keeps, so that a travel worker makes it
// again from power-on) shows the exact refresh it was let go at, as a straight native
// run shows it; and a game of noughts rewound by
// the held button, taken over by a click in a cell and saved replays natively with
// every check passing, without the move taken back; on a phone the strip's buttons work
// by touch beside a picture they do not cover.
//
//   node travel_test.js --site DIR --bin DIR --source DIR   (as web_test.js)
'use strict';

const assert = require('assert');
const { after, before, describe, it } = require('node:test');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { readIndexedPng } = require('./png');
const { serve, launch, openPage } = require('./browser');

function argument(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error('travel_test.js needs ' + name + ' DIR');
  return path.resolve(process.argv[at + 1]);
}

const site = argument('--site');
const bin = argument('--bin');
const source = argument('--source');
const pictures = path.join(source, 'noughts', 'pictures');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mode13-travel-test-'));

function executable(program) {
  return path.join(bin, program === 'spinauto' ? 'spin' : program, program);
}

function native(program, args, cwd = work) {
  const result = spawnSync(executable(program), ['--headless', ...args], { cwd, encoding: 'utf8' });
  assert.strictEqual(result.status, 0, program + ' ' + args.join(' ') + ': ' + result.stderr);
  return result;
}

// A recorded run of spinauto with held keys: its replay is served to the page.
const recordedFrames = 2400;
const spinScript = path.join(work, 'spinauto.txt');
fs.writeFileSync(spinScript, '@100 key down KpPlus\n@260 key up KpPlus\n@400 key tap F4\n@700 key down GreyLeft\n@760 key up GreyLeft\n');
// The straight run's pictures are dumped as it is recorded.
const spinReplay = path.join(work, 'spinauto.replay');
const spinDump = path.join(work, 'spinauto-frames');
native('spinauto', [
  '--time',
  '12:00:00',
  '--frames',
  String(recordedFrames),
  '--input',
  spinScript,
  '--record-input',
  spinReplay,
  '--dump-frames',
  spinDump,
]);

// A recorded run of plasma, whose pictures differ everywhere: the core keeps only its
// last few seconds (its ring of 24 MiB holds some 390 of its 64000-byte pictures), and
// travel workers make the earlier ones again.
const plasmaReplay = path.join(work, 'plasma.replay');
native('plasma', ['--time', '12:00:00', '--frames', String(recordedFrames), '--record-input', plasmaReplay]);
const ringHolds = Math.ceil((24 << 20) / 64000);

// Refresh `refresh` of a straight native run of plasma.
function plasmaPicture(refresh) {
  const file = path.join(work, 'plasma-' + refresh + '.png');
  native('plasma', ['--time', '12:00:00', '--frames', String(refresh), '--screenshot', file]);
  return readIndexedPng(file);
}

const served = new Map([
  ['/tests/spinauto.replay', fs.readFileSync(spinReplay, 'utf8')],
  ['/tests/plasma.replay', fs.readFileSync(plasmaReplay, 'utf8')],
]);

let browser;
let origin;
let server;
let errors = [];

before(async () => {
  ({ server, origin } = await serve(site, served));
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

function assertNoErrors() {
  const seen = errors;
  errors = [];
  assert.deepStrictEqual(seen, [], 'the page logged errors');
}

async function waitFor(page, condition, what, timeout = 30000, ...args) {
  try {
    await page.waitForFunction(condition, { timeout, polling: 20 }, ...args);
  } catch (e) {
    const state = await page.evaluate(() => ({ view: window.mode13.view, stderr: window.mode13.stderr }));
    throw new Error('waiting for ' + what + ': ' + JSON.stringify(state));
  }
}

const view = (page) => page.evaluate(() => window.mode13.view);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const spinPicture = (refresh) => readIndexedPng(path.join(spinDump, String(refresh).padStart(6, '0') + '.png'));

// The picture shown is the native run's of `refresh`, pixel for pixel.
async function assertShowsNative(page, refresh, nativePicture = spinPicture) {
  const shown = await page.evaluate(async () => {
    const p = await window.mode13.latest();
    return { width: p.width, height: p.height, rgba: Array.from(p.rgba) };
  });
  const expected = nativePicture(refresh);
  assert.deepStrictEqual([shown.width, shown.height], [expected.width, expected.height], 'size at ' + refresh);
  let differ = 0;
  for (let i = 0; i < expected.width * expected.height; ++i) {
    const c = expected.pixels[i] * 3;
    for (let k = 0; k < 3; ++k) if (shown.rgba[i * 4 + k] !== expected.palette[c + k]) ++differ;
  }
  assert.strictEqual(differ, 0, differ + ' colour components differ from the native refresh ' + refresh);
}

// The run paused at `refresh`, with its picture shown.
async function waitShown(page, refresh, what) {
  await waitFor(
    page,
    (r) => window.mode13.view && window.mode13.view.paused && window.mode13.view.refresh === r,
    what,
    30000,
    refresh,
  );
}

describe('travel in the run on the page', () => {
  it('a paused replay steps back ten refreshes and on ten by the buttons, as the native run shows them', async () => {
    const page = await openPage(browser, errors);
    await page.goto(origin + '/?program=spinauto&speed=4&input=tests/spinauto.replay');
    await waitFor(page, () => window.mode13.view && window.mode13.view.refresh >= 600, 'refresh 600');
    assert.ok(await page.$eval('#step-back', (e) => e.disabled), 'no step back while the run goes');
    await page.click('#pause');
    await waitFor(page, () => window.mode13.view.paused, 'the pause');
    const at = (await view(page)).refresh;
    assert.ok(at < recordedFrames - 20, 'paused before the replay ends');
    assert.strictEqual(await page.$eval('#travel-state', (e) => e.textContent), 'replay');
    for (let k = 1; k <= 10; ++k) {
      await page.click('#step-back');
      await waitShown(page, at - k, 'a step back to ' + (at - k));
    }
    await assertShowsNative(page, at - 10);
    const back = await view(page);
    assert.ok(back.travelled && back.newestRefresh === at, JSON.stringify(back));
    assert.match(await page.$eval('#place', (e) => e.textContent), new RegExp('^' + (at - 10) + ' / ' + at + '$'));
    for (let k = 9; k >= 0; --k) {
      await page.click('#step-on');
      await waitShown(page, at - k, 'a step on to ' + (at - k));
    }
    await assertShowsNative(page, at);
    await page.close();
    assertNoErrors();
  });

  it('a drag of the timeline shows previews, and its release the exact refresh, made again from power-on', async () => {
    const page = await openPage(browser, errors);
    await page.goto(origin + '/?program=plasma&speed=4&input=tests/plasma.replay');
    await waitFor(page, () => window.mode13.view && window.mode13.view.refresh >= 1500, 'refresh 1500');
    await page.click('#pause');
    await waitFor(page, () => window.mode13.view.paused, 'the pause');
    const newest = (await view(page)).refresh;
    const box = await page.$eval('#timeline', (e) => {
      const b = e.getBoundingClientRect();
      return { x: b.left, y: b.top + b.height / 2, width: b.width };
    });
    // From the thumb at the right end to a fifth of the way, in steps.
    await page.mouse.move(box.x + box.width - 4, box.y);
    await page.mouse.down();
    for (let f = 0.9; f >= 0.2; f -= 0.1) {
      await page.mouse.move(box.x + box.width * f, box.y, { steps: 3 });
      await pause(40);
    }
    await page.mouse.up();
    const target = Number(await page.$eval('#timeline', (e) => e.value));
    assert.ok(target > 1 && newest - target > ringHolds, 'let go far back: ' + target + ' of ' + newest);
    await waitShown(page, target, 'the seek to ' + target);
    await assertShowsNative(page, target, plasmaPicture);
    const seen = await view(page);
    assert.strictEqual(seen.newestRefresh, newest);
    assert.ok(seen.travelled);
    // The end of the run again, and its picture.
    await page.click('#to-newest');
    await waitShown(page, newest, 'the newest refresh');
    await assertShowsNative(page, newest, plasmaPicture);
    // And power-on's first refresh, before every copy of the run parked further on.
    await page.click('#to-start');
    await waitShown(page, 1, 'power-on');
    await assertShowsNative(page, 1, plasmaPicture);
    await page.close();
    assertNoErrors();
  });

  it('on a phone the strip is under the picture, not over it, and steps back by a tap', async () => {
    const page = await openPage(browser, errors);
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await page.goto(origin + '/?program=spinauto&speed=4&input=tests/spinauto.replay');
    await waitFor(page, () => window.mode13.view && window.mode13.view.refresh >= 300, 'refresh 300');
    const boxes = await page.evaluate(() =>
      ['screen', 'travel'].map((id) => {
        const b = document.getElementById(id).getBoundingClientRect();
        return { top: b.top, bottom: b.bottom };
      }),
    );
    assert.ok(boxes[1].top >= boxes[0].bottom, 'the strip under the picture: ' + JSON.stringify(boxes));
    await page.tap('#pause');
    await waitFor(page, () => window.mode13.view.paused, 'the pause');
    const at = (await view(page)).refresh;
    await page.tap('#step-back');
    await waitShown(page, at - 1, 'a tap back to ' + (at - 1));
    await assertShowsNative(page, at - 1);
    await page.close();
    assertNoErrors();
  });

  it('noughts rewound by the held button and taken over by a click replays natively without the move taken back', async () => {
    const page = await openPage(browser, errors);
    await page.goto(origin + '/?program=noughts&time=09:30:00');
    await waitFor(page, () => window.mode13.pictures > 0, 'the first picture');
    await pause(1500);
    const pagePoint = (x, y) =>
      page.evaluate(
        (px, py) => {
          const box = document.getElementById('screen').getBoundingClientRect();
          return { x: box.left + ((px + 0.5) * box.width) / 320, y: box.top + ((py + 0.5) * box.height) / 200 };
        },
        x,
        y,
      );
    const click = async (x, y) => {
      const point = await pagePoint(x, y);
      await page.mouse.move(point.x, point.y);
      await page.mouse.down();
      await pause(40);
      await page.mouse.up();
      const away = await pagePoint(300, 190);
      await page.mouse.move(away.x, away.y);
    };
    await click(160, 100); // two players
    await pause(1500);
    await click(108, 70); // cell 1
    await pause(2500);
    await click(157, 110); // cell 5: the move taken back
    await pause(3000);
    // Rewound from the newest refresh to half a second before cell 5's click, two
    // seconds after cell 1's.
    const rewind = await page.$eval('#rewind', (e) => {
      const b = e.getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
    });
    await page.mouse.move(rewind.x, rewind.y);
    await page.mouse.down();
    await waitFor(
      page,
      () => window.mode13.view.newestRefresh - window.mode13.view.refresh >= 3.5 * 70,
      'the rewind past cell 5',
    );
    await page.mouse.up();
    await waitFor(page, () => window.mode13.view.paused && !window.mode13.view.rewinding, 'the rewind let go');
    const back = await view(page);
    assert.ok(back.travelled && back.newestRefresh - back.refresh >= 3.5 * 70, JSON.stringify(back));
    assert.strictEqual(await page.$eval('#travel-state', (e) => e.textContent), 'rewound');

    await click(205, 150); // cell 9 takes the run over
    await waitFor(page, () => window.mode13.view && !window.mode13.view.paused && window.mode13.view.takenOver, 'the take-over');
    await pause(1500);
    assert.strictEqual(await page.$eval('#travel-state', (e) => e.textContent), 'taken over');
    await page.click('#save-run');
    await waitFor(page, () => window.mode13.saved.length > 0, 'the saved run', 5000);
    const saved = await page.evaluate(() => new TextDecoder().decode(window.mode13.saved[0].bytes));
    const clicks = saved.split('\n').filter((line) => / mouse down left$/.test(line));
    assert.strictEqual(clicks.length, 3, 'the chooser, cell 1 and cell 9:\n' + clicks.join('\n'));
    const replay = path.join(work, 'taken-over.replay');
    fs.writeFileSync(replay, saved);
    native('noughts', ['--input', replay, '--dir', pictures]);
    await page.close();
    assertNoErrors();
  });
});
