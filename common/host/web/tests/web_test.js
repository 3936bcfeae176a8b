// The web page in headless Chromium against the built site: each program starts from
// the first screen; in virtual time its pictures are the native headless program's
// at the same refreshes, for the same script; a key ends plasma; clicks on the game's
// chooser and board place a mark, and the run saved on the page replays natively with
// every check passing; the page logs no error.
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
const { readIndexedPng } = require('./png');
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

  it('a key ends plasma', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'plasma' }));
    await waitFor(page, () => window.mode13.pictures > 2, 'pictures');
    await page.keyboard.down('KeyQ');
    // Held for about a refresh, as a person's press is.
    await new Promise((resolve) => setTimeout(resolve, 30));
    await page.keyboard.up('KeyQ');
    await waitFor(page, () => window.mode13.status !== undefined, 'the end', 5000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0);
    await page.close();
    assertNoErrors();
  });

  it('noughts: clicks at the chooser and in a cell place a mark there, and the saved run replays natively', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'noughts', time: '09:30:00' }));
    // The chooser, once its picture has loaded at the period's disk speed.
    const stable = async (ms) => {
      let last = JSON.stringify(await latestPicture(page));
      for (;;) {
        await new Promise((resolve) => setTimeout(resolve, ms));
        const now = JSON.stringify(await latestPicture(page));
        if (now === last) return JSON.parse(now);
        last = now;
      }
    };
    await waitFor(page, () => window.mode13.pictures > 0, 'the first picture');
    const chooser = await stable(600);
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
    const board = await stable(600);
    assert.notDeepStrictEqual(board.rgba, chooser.rgba, 'the board follows the chooser');

    await click(108, 70); // cell 1: (86, 51), 46 by 38
    await page.mouse.move(away.x, away.y);
    const marked = await stable(300);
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

    await page.click('#save-run');
    await waitFor(page, () => window.mode13.saved.length > 0, 'the saved run', 5000);
    const saved = await page.evaluate(() => {
      const s = window.mode13.saved[0];
      return { name: s.name, text: new TextDecoder().decode(s.bytes) };
    });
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
