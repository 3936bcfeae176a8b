// The web page in headless Chromium against the built site: each program starts from
// the first screen; in virtual time its pictures are the native headless program's
// at the same refreshes, for the same script; a key ends plasma; clicks on the game's
// chooser and board place a mark, and the run saved on the page replays natively with
// every check passing; taps and long presses are the mouse's buttons; keys held at a
// blur are released; a hidden page pauses; a dropped replay plays; a refused option
// shows; the page logs no error. Run links made natively open in the browser and on
// the page, links made in the browser replay natively, and damaged ones are refused
// alike.
//
//   node web_test.js --site DIR --bin DIR --source DIR
// DIR of --bin is a native build holding the programs (plasma/plasma, spin/spinauto,
// ...); --source is the source tree (for the game's pictures).
'use strict';

const assert = require('assert');
const { after, before, describe, it } = require('node:test');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { readPng, readIndexedPng } = require('./png');
const { serve, launch, openPage } = require('./browser');

function argument(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error('web_test.js needs ' + name + ' DIR');
  return path.resolve(process.argv[at + 1]);
}

const site = argument('--site');
const bin = argument('--bin');
const source = argument('--source');
const pictures = path.join(source, 'noughts', 'pictures');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mode13-web-test-'));

function executable(program) {
  return path.join(bin, program === 'spinauto' ? 'spin' : program, program);
}

// The scripts of the runs compared, served to the page at /tests/NAME.
const scripts = new Map([
  ['/tests/spin.txt', '# The help screen, then Enter, a turn about y and a move.\n@40 key tap Enter\n@90 key tap GreyHome\n@120 key down GreyLeft\n@150 key up GreyLeft\n'],
  ['/tests/spinauto.txt', '@60 key tap F4\n@100 key down KpPlus\n@140 key up KpPlus\n'],
  ['/tests/plasma.txt', '# No key: plasma runs until --frames.\n'],
  ['/tests/fire.txt', '# No key: fire runs until --frames.\n'],
  [
    '/tests/noughts.txt',
    [
      '# Two players: the left button at the chooser, then marks in cells 1, 5 and 9.',
      '@60   mouse down left',
      '@62   mouse up left',
      '@150  mouse to 100 70',
      '@151  mouse down left',
      '@153  mouse up left',
      '@170  mouse to 157 110',
      '@171  mouse down left',
      '@173  mouse up left',
      '@190  mouse to 205 150',
      '@191  mouse down left',
      '@193  mouse up left',
      '@210  mouse to 300 190',
      '',
    ].join('\n'),
  ],
]);

// Each run in virtual time on the page against the native headless program.
const comparisons = [
  { program: 'plasma', frames: 300, keep: [1, 2, 3, 70, 141, 299, 300] },
  { program: 'fire', frames: 300, keep: [1, 2, 50, 150, 300] },
  { program: 'spinauto', frames: 260, keep: [1, 2, 61, 62, 120, 141, 260] },
  { program: 'spin', frames: 260, keep: [1, 30, 40, 41, 42, 43, 91, 135, 260] },
  {
    program: 'noughts',
    frames: 240,
    options: { 'disk-speed': 'period' },
    keep: [1, 40, 58, 100, 152, 155, 172, 175, 192, 195, 212, 240],
  },
];

let browser;
let origin;
let server;
let errors = [];

before(async () => {
  ({ server, origin } = await serve(site, scripts));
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

async function waitFor(page, condition, what, timeout = 20000, ...args) {
  try {
    await page.waitForFunction(condition, { timeout, polling: 20 }, ...args);
  } catch (e) {
    const state = await page.evaluate(() => ({
      status: window.mode13.status,
      pictures: window.mode13.pictures,
      stderr: window.mode13.stderr,
    }));
    throw new Error('waiting for ' + what + ': ' + JSON.stringify(state));
  }
}

function address(query) {
  return origin + '/?' + new URLSearchParams(query).toString();
}

// The native program's pictures of the same run, by refresh.
function nativeRun(program, args, name) {
  const dump = path.join(work, name);
  const result = spawnSync(executable(program), [...args, '--headless', '--dump-frames', dump], {
    cwd: program === 'noughts' ? pictures : work,
    encoding: 'utf8',
  });
  assert.strictEqual(result.status, 0, program + ' natively: ' + result.stderr);
  return (refresh) => readIndexedPng(path.join(dump, String(refresh).padStart(6, '0') + '.png'));
}

// The newest picture the page drew, as RGBA.
async function latestPicture(page) {
  return page.evaluate(() => {
    const picture = window.mode13.latest();
    return { width: picture.width, height: picture.height, rgba: Array.from(picture.rgba) };
  });
}

// Where picture pixel (x, y) is on the page.
async function pagePoint(page, x, y) {
  return page.evaluate(
    (px, py) => {
      const screen = document.getElementById('screen');
      const box = screen.getBoundingClientRect();
      const picture = window.mode13.latest();
      return {
        x: box.left + ((px + 0.5) * box.width) / picture.width,
        y: box.top + ((py + 0.5) * box.height) / picture.height,
      };
    },
    x,
    y,
  );
}

describe('the web page', () => {
  for (const program of ['noughts', 'spin', 'spinauto', 'plasma', 'fire']) {
    it(program + ' starts from the first screen and shows its first picture', async () => {
      const page = await openPage(browser, errors);
      await page.goto(origin + '/');
      assert.ok(await page.$eval('#chooser', (e) => !e.hidden), 'the first screen is shown');
      const listed = await page.$$eval('#programs a', (links) => links.map((a) => a.querySelector('b').textContent));
      assert.deepStrictEqual(listed, ['noughts', 'spin', 'spinauto', 'plasma', 'fire']);
      await Promise.all([page.waitForNavigation(), page.click('a[href="?program=' + program + '"]')]);
      await waitFor(page, () => window.mode13.pictures > 0, 'the first picture');
      const picture = await latestPicture(page);
      // spin starts on its help text, the others in mode 0x13.
      const size = program === 'spin' ? [720, 400] : [320, 200];
      assert.deepStrictEqual([picture.width, picture.height], size);
      assert.strictEqual(await page.evaluate(() => window.mode13.status), undefined, 'still running');
      await page.close();
      assertNoErrors();
    });
  }

  for (const c of comparisons) {
    it(c.program + ' in virtual time shows the native pictures at refreshes ' + c.keep.join(', '), async () => {
      const options = { time: '12:00:00', 'disk-speed': 'instant', ...c.options, frames: String(c.frames) };
      const query = { program: c.program, virtual: '1', keep: c.keep.join(','), ...options, input: 'tests/' + c.program + '.txt' };
      const page = await openPage(browser, errors);
      await page.goto(address(query));
      await waitFor(page, () => window.mode13.status !== undefined, 'the end of the run', 60000);
      assert.strictEqual(await page.evaluate(() => window.mode13.status), 0);

      const scriptFile = path.join(work, c.program + '.txt');
      fs.writeFileSync(scriptFile, scripts.get('/tests/' + c.program + '.txt'));
      const args = Object.entries(options).flatMap(([k, v]) => ['--' + k, v]);
      const native = nativeRun(c.program, [...args, '--input', scriptFile], c.program + '-frames');
      for (const refresh of c.keep) {
        const kept = await page.evaluate((r) => {
          const p = window.mode13.kept.get(r);
          return p && { width: p.width, height: p.height, pixels: Array.from(p.pixels), palette: Array.from(p.palette) };
        }, refresh);
        assert.ok(kept, 'the page kept refresh ' + refresh);
        const expected = native(refresh);
        assert.deepStrictEqual([kept.width, kept.height], [expected.width, expected.height], 'size at ' + refresh);
        assert.deepStrictEqual(kept.palette, Array.from(expected.palette), 'palette at refresh ' + refresh);
        let differ = 0;
        for (let i = 0; i < kept.pixels.length; ++i) if (kept.pixels[i] !== expected.pixels[i]) ++differ;
        assert.strictEqual(differ, 0, differ + ' pixels differ at refresh ' + refresh);
      }
      await page.close();
      assertNoErrors();
    });
  }

  it('Ctrl+F5 saves a screenshot, a key ends plasma, and a screenshot saves its last picture', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'plasma' }));
    await waitFor(page, () => window.mode13.pictures > 2, 'pictures');
    // The core's hotkey: the Ctrl is plasma's key, which gives the BIOS no keystroke.
    await page.keyboard.down('Control');
    await page.keyboard.press('F5');
    await page.keyboard.up('Control');
    await page.waitForSelector('#files a[download="plasma-001.png"]');
    assert.strictEqual(await page.evaluate(() => window.mode13.status), undefined, 'still running');
    await page.keyboard.down('KeyQ');
    // Held for about a refresh, as a person's press is.
    await new Promise((resolve) => setTimeout(resolve, 30));
    await page.keyboard.up('KeyQ');
    await waitFor(page, () => window.mode13.status !== undefined, 'the end', 5000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0);

    // The screenshot is the exact last picture, at its own size.
    await page.click('#screenshot');
    await page.waitForSelector('#files a[download="plasma-002.png"]');
    const png = await page.$eval('#files a[download="plasma-002.png"]', async (link) => {
      const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
      return Array.from(bytes);
    });
    const shot = readPng(Buffer.from(png), 'plasma-002.png');
    const last = await latestPicture(page);
    assert.deepStrictEqual([shot.width, shot.height, shot.channels], [320, 200, 4]);
    assert.deepStrictEqual(Array.from(shot.pixels), last.rgba, 'the screenshot is the picture');
    await page.close();
    assertNoErrors();
  });

  it('noughts: clicks at the chooser and in a cell place a mark there, and the saved run replays natively', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'noughts', time: '09:30:00' }));
    // The chooser, once its picture has loaded at the period's disk speed.
    await waitFor(page, () => window.mode13.pictures > 0, 'the first picture');
    const chooser = await stablePicture(page, 600);
    const click = async (x, y) => {
      const point = await pagePoint(page, x, y);
      await page.mouse.move(point.x, point.y);
      await page.mouse.down();
      await new Promise((resolve) => setTimeout(resolve, 30));
      await page.mouse.up();
    };
    // The left button: two players, so that no computer's mark comes in between.
    await click(160, 100);
    const away = await pagePoint(page, 300, 190);
    await page.mouse.move(away.x, away.y);
    const board = await stablePicture(page, 600);
    assert.notDeepStrictEqual(board.rgba, chooser.rgba, 'the board follows the chooser');

    await click(108, 70); // cell 1: (86, 51), 46 by 38
    await page.mouse.move(away.x, away.y);
    const marked = await stablePicture(page, 300);
    const changedIn = (x0, y0) => {
      let changed = 0;
      for (let y = y0; y < y0 + 38; ++y)
        for (let x = x0; x < x0 + 46; ++x)
          for (let c = 0; c < 4; ++c) if (marked.rgba[(y * 320 + x) * 4 + c] !== board.rgba[(y * 320 + x) * 4 + c]) ++changed;
      return changed;
    };
    assert.ok(changedIn(86, 51) > 200, 'a mark in cell 1');
    for (const [x, y] of [[134, 51], [182, 51], [86, 91], [134, 91], [182, 91], [86, 131], [134, 131], [182, 131]])
      assert.strictEqual(changedIn(x, y), 0, 'nothing in the cell at ' + x + ', ' + y);

    const saved = { text: await savedRun(page), name: await page.evaluate(() => window.mode13.saved[0].name) };
    assert.match(saved.name, /^noughts-\d{3}\.replay$/);
    assert.match(saved.text, /^program noughts$/m);
    assert.match(saved.text, /mouse down left/);
    const replay = path.join(work, saved.name);
    fs.writeFileSync(replay, saved.text);
    const result = spawnSync(executable('noughts'), ['--headless', '--input', replay, '--dir', pictures], {
      cwd: work,
      encoding: 'utf8',
    });
    assert.strictEqual(result.status, 0, 'the replay natively: ' + result.stderr);
    await page.close();
    assertNoErrors();
  });

  // The run so far, saved on the page, as the text of its replay.
  async function savedRun(page) {
    const before = await page.evaluate(() => window.mode13.saved.length);
    await page.click('#save-run');
    await waitFor(page, (n) => window.mode13.saved.length > n, 'the saved run', 5000, before);
    return page.evaluate((n) => new TextDecoder().decode(window.mode13.saved[n].bytes), before);
  }

  function eventsOf(replay) {
    return replay
      .split('\n')
      .filter((line) => /^@\d+us (mouse|key) /.test(line))
      .map((line) => line.replace(/^@\d+us /, ''));
  }

  async function stablePicture(page, ms) {
    let last = JSON.stringify(await latestPicture(page));
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, ms));
      const now = JSON.stringify(await latestPicture(page));
      if (now === last) return JSON.parse(now);
      last = now;
    }
  }

  // The marks a picture shows in the cells, against the clean board.
  function marked(picture, board) {
    const cells = [];
    for (const [x0, y0] of [[86, 51], [134, 51], [182, 51], [86, 91], [134, 91], [182, 91], [86, 131], [134, 131], [182, 131]]) {
      let changed = 0;
      for (let y = y0; y < y0 + 38; ++y)
        for (let x = x0; x < x0 + 22; ++x) if (picture.rgba[(y * 320 + x) * 4] !== board.rgba[(y * 320 + x) * 4]) ++changed;
      cells.push(changed > 50);
    }
    return cells;
  }

  it('noughts: a click of no length chooses, and an Esc of a tenth of a second while a button is held is missed', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'noughts', time: '11:00:00', 'disk-speed': 'instant' }));
    await waitFor(page, () => window.mode13.pictures > 0, 'the first picture');
    const chooser = await stablePicture(page, 500);
    const at = async (x, y) => {
      const point = await pagePoint(page, x, y);
      await page.mouse.move(point.x, point.y);
    };
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    // Down and up at once, as automation clicks: the left button, two players.
    await at(160, 100);
    await page.mouse.down();
    await page.mouse.up();
    await at(300, 190);
    const board = await stablePicture(page, 500);
    assert.notDeepStrictEqual(board.rgba, chooser.rgba, 'the board follows the chooser');
    await at(108, 70);
    await pause(200);
    await page.mouse.down();
    await pause(300);
    await page.keyboard.down('Escape');
    await pause(100);
    await page.keyboard.up('Escape');
    await pause(300);
    await page.mouse.up();
    await at(156, 70);
    await pause(200);
    await page.mouse.down();
    await pause(50);
    await page.mouse.up();
    await at(300, 190);
    const after = await stablePicture(page, 500);
    assert.deepStrictEqual(marked(after, board), [true, true, false, false, false, false, false, false, false], 'marks in cells 1 and 2 only');
    assert.strictEqual(await page.evaluate(() => window.mode13.status), undefined, 'still running');
    assert.deepStrictEqual(await page.evaluate(() => window.mode13.stdout), [], 'no farewell banner');
    await page.close();
    assertNoErrors();
  });

  it('the same gestures record the same script as the window', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'noughts', time: '11:00:00', 'disk-speed': 'instant' }));
    await waitFor(page, () => window.mode13.pictures > 0, 'the first picture');
    const expected = [];
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    for (const line of fs.readFileSync(path.join(source, 'common', 'tests', 'same_gestures.txt'), 'utf8').split('\n')) {
      const [what, ...args] = line.trim().split(/\s+/);
      if (what === '' || what.startsWith('#')) continue;
      if (what === '=') {
        expected.push(line.trim().slice(2));
      } else if (what === 'wait') {
        await pause(Number(args[0]));
      } else if (what === 'move') {
        const point = await pagePoint(page, Number(args[0]), Number(args[1]));
        await page.mouse.move(point.x, point.y);
      } else if (what === 'down' || what === 'up') {
        await page.mouse[what]({ button: args[0] });
      } else if (what === 'key') {
        const keys = args[0].split('+').map((k) => ({ ctrl: 'Control', alt: 'Alt' })[k] || k);
        for (const k of keys) await page.keyboard.down(k);
        for (const k of [...keys].reverse()) await page.keyboard.up(k);
      } else if (what === 'save') {
        await page.keyboard.down('Control');
        await page.keyboard.press('F8');
        await page.keyboard.up('Control');
      } else {
        throw new Error('not a gesture: ' + line);
      }
    }
    await waitFor(page, () => window.mode13.saved.length > 0, 'the saved run', 5000);
    const saved = await page.evaluate(() => new TextDecoder().decode(window.mode13.saved[0].bytes));
    assert.deepStrictEqual(eventsOf(saved), expected, saved);
    await page.close();
    assertNoErrors();
  });

  it('on a touch screen a long press is the right button and a tap a left click where it touched', async () => {
    const page = await openPage(browser, errors);
    await page.setViewport({ width: 412, height: 800, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    await page.goto(address({ program: 'noughts', time: '15:00:00' }));
    await waitFor(page, () => window.mode13.pictures > 0, 'the first picture');
    await stablePicture(page, 600);
    const cdp = await page.createCDPSession();
    const chooser = await pagePoint(page, 160, 100);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [chooser] });
    await new Promise((resolve) => setTimeout(resolve, 800));
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    const board = await stablePicture(page, 600);
    const cell = await pagePoint(page, 108, 70);
    await page.touchscreen.tap(cell.x, cell.y);
    const after = await stablePicture(page, 400);
    let changed = 0;
    for (let y = 51; y < 51 + 38; ++y) for (let x = 86; x < 86 + 46; ++x) if (after.rgba[(y * 320 + x) * 4] !== board.rgba[(y * 320 + x) * 4]) ++changed;
    assert.ok(changed > 200, 'a mark in cell 1');

    const replay = await savedRun(page);
    const events = eventsOf(replay);
    assert.deepStrictEqual(
      events.filter((e) => e.startsWith('mouse down') || e.startsWith('mouse up')),
      ['mouse down right', 'mouse up right', 'mouse down left', 'mouse up left'],
    );
    const tapped = events.slice(0, events.indexOf('mouse down left')).filter((e) => e.startsWith('mouse to')).pop();
    assert.match(tapped, /^mouse to (10[789]) (69|70|71)$/, 'the tap where it touched');
    const file = path.join(work, 'touch.replay');
    fs.writeFileSync(file, replay);
    const result = spawnSync(executable('noughts'), ['--headless', '--input', file, '--dir', pictures], { encoding: 'utf8' });
    assert.strictEqual(result.status, 0, 'the replay natively: ' + result.stderr);
    await page.close();
    assertNoErrors();
  });

  it('keys held when the page loses the keyboard are released, once', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'spinauto' }));
    await waitFor(page, () => window.mode13.pictures > 2, 'pictures');
    await page.keyboard.down('ArrowUp');
    await page.keyboard.down('ShiftLeft');
    await new Promise((resolve) => setTimeout(resolve, 100));
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await new Promise((resolve) => setTimeout(resolve, 100));
    // Released at the blur, the keys still down on the keyboard.
    const events = eventsOf(await savedRun(page));
    assert.deepStrictEqual([...events].sort(), ['key down GreyUp', 'key down LShift', 'key up GreyUp', 'key up LShift']);
    for (const key of ['GreyUp', 'LShift'])
      assert.ok(events.indexOf('key down ' + key) < events.indexOf('key up ' + key), key + ' goes down, then up');
    // Their own releases later are not the PC's.
    await page.keyboard.up('ArrowUp');
    await page.keyboard.up('ShiftLeft');
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.deepStrictEqual(eventsOf(await savedRun(page)), events);
    await page.close();
    assertNoErrors();
  });

  it('a hidden page pauses the PC, and it goes on when the page is shown again', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'spinauto' }));
    await waitFor(page, () => window.mode13.pictures > 2, 'pictures');
    const setHidden = (hidden) =>
      page.evaluate((h) => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
    await setHidden(true);
    await waitFor(page, () => document.getElementById('title').textContent.includes('paused'), 'the pause', 5000);
    const still = await stablePicture(page, 300);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepStrictEqual((await latestPicture(page)).rgba, still.rgba, 'no refresh while hidden');
    await setHidden(false);
    await waitFor(page, () => !document.getElementById('title').textContent.includes('paused'), 'going on', 5000);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.notDeepStrictEqual((await latestPicture(page)).rgba, still.rgba, 'refreshes again');
    await page.close();
    assertNoErrors();
  });

  it('a replay dropped on the first screen plays there, every check passing', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'plasma', time: '08:00:00' }));
    await waitFor(page, () => window.mode13.pictures > 30, 'pictures');
    const replay = await savedRun(page);
    await page.goto(origin + '/');
    await Promise.all([
      page.waitForNavigation(),
      page.evaluate((text) => {
        const data = new DataTransfer();
        data.items.add(new File([text], 'plasma-001.replay', { type: 'text/plain' }));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      }, replay),
    ]);
    assert.match(page.url(), /program=plasma&input=plasma-001\.replay$/);
    await waitFor(page, () => window.mode13.status !== undefined, 'the end of the replay', 20000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0, (await page.evaluate(() => window.mode13.stderr)).join('\n'));
    await page.close();
    assertNoErrors();
  });

  it('an option the parser refuses is shown on the page', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'fire', frames: 'many' }));
    await waitFor(page, () => window.mode13.status !== undefined, 'the end', 10000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 2);
    const shown = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
    assert.match(shown, /^fire: .*frames/);
    await page.close();
    assertNoErrors();
  });
});

// Run links, between the browser's own deflate streams and the desktop programs'
// zlib: the page's side of a link (links.js) opens the native link to the packed run
// that the programs read, natively and on the page alike; a link it makes replays
// natively; and a damaged link gets the same line in both.
describe('run links', () => {
  const linkScript = path.join(work, 'link-script.txt');
  let nativeLink;

  before(() => {
    fs.writeFileSync(linkScript, scripts.get('/tests/noughts.txt'));
    const recording = path.join(work, 'native.link');
    const result = spawnSync(
      executable('noughts'),
      ['--headless', '--time', '12:00:00', '--disk-speed', 'instant', '--frames', '240', '--input', linkScript, '--dir', pictures, '--record-input', recording],
      { encoding: 'utf8' },
    );
    assert.strictEqual(result.status, 0, result.stderr);
    nativeLink = fs.readFileSync(recording, 'utf8').trim();
  });

  // A page of the site with links.js, as the page will load it.
  async function linkPage() {
    const page = await openPage(browser, errors);
    await page.goto(origin + '/');
    await page.addScriptTag({ path: path.join(source, 'common/host/web/page/links.js') });
    return page;
  }

  function replayNatively(input) {
    return spawnSync(executable('noughts'), ['--headless', '--input', input, '--dir', pictures], { encoding: 'utf8' });
  }

  it('a native link opens in the browser to the run that replays natively and on the page', async () => {
    const page = await linkPage();
    const opened = await page.evaluate(async (link) => {
      const run = await runLinks.open(link);
      return run.error ? run : { program: run.program, packed: Array.from(run.packed) };
    }, nativeLink);
    assert.strictEqual(opened.error, undefined, opened.error);
    assert.strictEqual(opened.program, 'noughts');
    const packed = Buffer.from(opened.packed);
    const file = path.join(work, 'run.packed');
    fs.writeFileSync(file, packed);
    const native = replayNatively(file);
    assert.strictEqual(native.status, 0, native.stderr);
    assert.strictEqual(native.stderr, 'stopped after refresh 240\n');

    scripts.set('/tests/run.packed', packed);
    await page.goto(address({ program: 'noughts', virtual: '1', input: 'tests/run.packed' }));
    await waitFor(page, () => window.mode13.status !== undefined, 'the end of the replay', 60000);
    const stderr = await page.evaluate(() => window.mode13.stderr.join('\n'));
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0, stderr);
    assert.doesNotMatch(stderr, /diverged/);
    await page.close();
    assertNoErrors();
  });

  it('a link made in the browser replays natively, as the same run as the native link', async () => {
    const page = await linkPage();
    const made = await page.evaluate(async (link) => {
      const run = await runLinks.open(link);
      return runLinks.make('https://example.org/mode13/', run.program, run.packed);
    }, nativeLink);
    await page.close();
    assert.match(made, /^https:\/\/example\.org\/mode13\/#run=1\.noughts\.[A-Za-z0-9_-]+$/);
    const native = replayNatively(made);
    assert.strictEqual(native.status, 0, native.stderr);
    const tool = path.join(bin, 'common', 'mode13-link');
    const back = (link) => spawnSync(tool, ['--replay', link], { encoding: 'utf8' });
    assert.strictEqual(back(made).status, 0);
    assert.strictEqual(back(made).stdout, back(nativeLink).stdout);
    assertNoErrors();
  });

  it('a run saved on the page, packed by its module, is a link that replays natively', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'spinauto', time: '07:00:00' }));
    await waitFor(page, () => window.mode13.pictures > 30, 'pictures');
    await page.keyboard.down('ArrowUp');
    await new Promise((resolve) => setTimeout(resolve, 200));
    await page.keyboard.up('ArrowUp');
    await page.click('#save-run');
    await waitFor(page, () => window.mode13.saved.length > 0, 'the saved run', 5000);
    const replay = await page.evaluate(() => new TextDecoder().decode(window.mode13.saved[0].bytes));
    await page.addScriptTag({ path: path.join(source, 'common/host/web/page/links.js') });
    const made = await page.evaluate(async (text) => {
      Module.FS.writeFile('/shared.replay', text);
      // Called as the page's buttons call the module, while the program sleeps.
      const [input, packed] = ['/shared.replay', '/shared.packed'].map((name) => Module.allocateUTF8(name));
      const status = Module._mode13_pack_run(input, packed);
      Module._free(input);
      Module._free(packed);
      if (status !== 0) return 'status ' + status;
      return runLinks.make('https://example.org/', 'spinauto', Module.FS.readFile('/shared.packed'));
    }, replay);
    await page.close();
    assert.match(made, /^https:\/\/example\.org\/#run=1\.spinauto\./);
    const native = spawnSync(executable('spinauto'), ['--headless', '--input', made], { encoding: 'utf8' });
    assert.strictEqual(native.status, 0, native.stderr);
    assert.doesNotMatch(native.stderr, /diverged/);
    // The same run as the recording the page saved.
    const tool = path.join(bin, 'common', 'mode13-link');
    const back = spawnSync(tool, ['--replay', made], { encoding: 'utf8' });
    assert.strictEqual(back.stdout, replay.split('\n').filter((line) => !line.startsWith('#')).join('\n'));
    assertNoErrors();
  });

  it('a damaged link gets the line the desktop programs write for it, on the page too', async () => {
    const page = await linkPage();
    const data = nativeLink.lastIndexOf('.') + 1;
    const cut = nativeLink.slice(0, data + Math.floor((nativeLink.length - data - 10) / 4) * 4);
    const bomb = await page.evaluate(() => runLinks.make('https://example.org/', 'noughts', new Uint8Array(runLinks.largestPacked + 1)));
    const damaged = [
      cut,
      nativeLink.slice(0, data + 5),
      nativeLink.slice(0, data + 3) + '!' + nativeLink.slice(data + 4),
      nativeLink.replace('#run=1.', '#run=7.'),
      nativeLink.replace('#run=1.noughts.', '#run=1.noughts'),
      nativeLink + 'AAAA',
      bomb,
    ];
    for (const link of damaged) {
      const opened = await page.evaluate((l) => runLinks.open(l).then((run) => run.error), link);
      const native = replayNatively(link);
      assert.strictEqual(native.status, 2);
      assert.strictEqual('noughts: the run link ' + opened + '\n', native.stderr, link.slice(0, 60));
    }
    // What unpacks but is not the run, the module refuses on the page.
    const opened = await page.evaluate((l) => runLinks.open(l).then((run) => Array.from(run.packed)), nativeLink);
    const changed = Buffer.from(opened);
    changed[changed.length >> 1] ^= 0x01;
    scripts.set('/tests/changed.packed', changed);
    await page.goto(address({ program: 'noughts', virtual: '1', input: 'tests/changed.packed' }));
    await waitFor(page, () => window.mode13.status !== undefined, 'the refusal', 20000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 2);
    assert.deepStrictEqual(await page.evaluate(() => window.mode13.stderr), [
      'noughts: tests/changed.packed: the packed run is damaged: its checksum does not match',
    ]);
    await page.close();
    assertNoErrors();
  });
});
