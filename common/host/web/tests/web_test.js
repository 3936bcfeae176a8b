// The web page in headless Chromium against the built site: each program starts from
// the first screen; in virtual time its pictures are the native headless program's
// at the same refreshes, for the same script, its end screen included; a key ends
// plasma; the bar's text, speeds, pause and step, and run again; every key is the
// program's while it runs; clicks on the game's chooser and board place a mark, and
// the run saved on the page replays natively with every check passing; taps and long
// presses are the mouse's buttons; on a phone the pad's keys drive the programs beside
// a picture nothing covers, and record and replay; keys held at a blur are released; a
// hidden page pauses; dropped replays play, large ones too, and what is not one says
// so; input= takes only the site's files; the site written by web --out works from a
// subfolder of a plain file server; a refused option shows; the page logs no error.
// Run links made natively open in the browser and on the page, links made in the
// browser replay natively, and damaged ones are refused alike; through the address,
// a run shared by the page's button replays natively to the picture the page showed,
// native links play on the page to the native end, and a refused link says so as text.
//
//   node web_test.js --site DIR --bin DIR --source DIR
// DIR of --bin is a native build holding the programs (plasma/plasma, spin/spinauto,
// ...); --source is the source tree (for the game's pictures).
'use strict';

const assert = require('assert');
const { after, before, describe, it } = require('node:test');
const { spawn, spawnSync } = require('child_process');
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
  ['/tests/noughts-esc.txt', '# The chooser, then Esc: the fade and the farewell banner.\n@40 key tap Esc\n'],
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

// The picture the page kept of `refresh` is the native program's of that refresh.
async function assertKeptAsNative(page, refresh, expected) {
  const kept = await page.evaluate((r) => {
    const p = window.mode13.kept.get(r);
    return p && { width: p.width, height: p.height, pixels: Array.from(p.pixels), palette: Array.from(p.palette) };
  }, refresh);
  assert.ok(kept, 'the page kept refresh ' + refresh);
  assert.deepStrictEqual([kept.width, kept.height], [expected.width, expected.height], 'size at ' + refresh);
  assert.deepStrictEqual(kept.palette, Array.from(expected.palette), 'palette at refresh ' + refresh);
  let differ = 0;
  for (let i = 0; i < kept.pixels.length; ++i) if (kept.pixels[i] !== expected.pixels[i]) ++differ;
  assert.strictEqual(differ, 0, differ + ' pixels differ at refresh ' + refresh);
}

// The newest picture the page drew, as RGBA.
async function latestPicture(page) {
  return page.evaluate(async () => {
    const picture = await window.mode13.latest();
    return { width: picture.width, height: picture.height, rgba: Array.from(picture.rgba) };
  });
}

// Where picture pixel (x, y) is on the page.
async function pagePoint(page, x, y) {
  return page.evaluate(
    async (px, py) => {
      const screen = document.getElementById('screen');
      const box = screen.getBoundingClientRect();
      const picture = await window.mode13.latest();
      return {
        x: box.left + ((px + 0.5) * box.width) / picture.width,
        y: box.top + ((py + 0.5) * box.height) / picture.height,
      };
    },
    x,
    y,
  );
}

// Where the picture is, and what of the page is over it.
async function pictureAndOverlaps(page) {
  return page.evaluate(() => {
    const screen = document.getElementById('screen').getBoundingClientRect();
    const overlaps = [];
    for (const e of document.querySelectorAll('#run button, #run a, #pad, #bar, #side')) {
      const r = e.getBoundingClientRect();
      if (e.closest('[hidden]') || r.width === 0 || r.height === 0) continue;
      if (r.left < screen.right && r.right > screen.left && r.top < screen.bottom && r.bottom > screen.top)
        overlaps.push(e.id || e.textContent.trim());
    }
    for (let i = 1; i < 10; ++i)
      for (let j = 1; j < 10; ++j) {
        const hit = document.elementFromPoint(screen.left + (screen.width * i) / 10, screen.top + (screen.height * j) / 10);
        if (hit && hit.id !== 'screen') overlaps.push('over the picture: ' + (hit.id || hit.tagName));
      }
    return { left: screen.left, top: screen.top, width: screen.width, height: screen.height, overlaps };
  });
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
      for (const refresh of c.keep) await assertKeptAsNative(page, refresh, native(refresh));
      await page.close();
      assertNoErrors();
    });
  }

  it('noughts in virtual time keeps its farewell screen as its last picture, as the native dump does', async () => {
    const options = { time: '12:00:00', 'disk-speed': 'instant' };
    const scriptFile = path.join(work, 'noughts-esc.txt');
    fs.writeFileSync(scriptFile, scripts.get('/tests/noughts-esc.txt'));
    const args = Object.entries(options).flatMap(([k, v]) => ['--' + k, v]);
    const native = nativeRun('noughts', [...args, '--input', scriptFile], 'noughts-esc-frames');
    const dumped = fs.readdirSync(path.join(work, 'noughts-esc-frames')).sort();
    const last = Number(dumped[dumped.length - 1].replace('.png', ''));
    const banner = native(last);
    assert.deepStrictEqual([banner.width, banner.height], [720, 400], 'the native run ends on its text screen');

    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'noughts', virtual: '1', keep: last - 1 + ',' + last, ...options, input: 'tests/noughts-esc.txt' }));
    await waitFor(page, () => window.mode13.status !== undefined, 'the end of the run', 60000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0);
    for (const refresh of [last - 1, last]) await assertKeptAsNative(page, refresh, native(refresh));
    // The last picture, the one a screenshot takes, is the banner.
    const shown = await latestPicture(page);
    assert.deepStrictEqual([shown.width, shown.height], [720, 400]);
    let differ = 0;
    for (let i = 0; i < 720 * 400; ++i) {
      const c = banner.pixels[i] * 3;
      const rgb = [banner.palette[c], banner.palette[c + 1], banner.palette[c + 2]];
      for (let k = 0; k < 3; ++k) if (shown.rgba[i * 4 + k] !== rgb[k]) ++differ;
    }
    assert.strictEqual(differ, 0, 'the last picture is the native banner');
    assert.ok((await page.evaluate(() => window.mode13.stdout)).length > 0, 'the banner on standard output too');
    await page.close();
    assertNoErrors();
  });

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

  it("the bar: the program's text in a panel that leaves the picture its size, the speed, pause and step", async () => {
    const page = await openPage(browser, errors);
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(address({ program: 'spin' }));
    await waitFor(page, () => window.mode13.stdout.length >= 17, 'the help text');
    const picture = await pictureAndOverlaps(page);
    const bar = await page.$eval('#side', (e) => e.getBoundingClientRect().height);
    // The largest 4:3 above the bar: the text takes none of its room.
    assert.ok(Math.abs(picture.height - (800 - bar)) < 2, picture.height + ' high above a bar of ' + bar);
    assert.ok(Math.abs(picture.width - ((800 - bar) * 4) / 3) < 2, picture.width + ' wide');
    assert.deepStrictEqual(picture.overlaps, []);
    assert.ok(await page.$eval('#text-panel', (e) => e.hidden), 'the text is closed at first');
    assert.strictEqual(await page.$eval('#text', (e) => e.textContent), 'Text (17)');
    await page.click('#text');
    assert.ok(await page.$eval('#text-panel', (e) => !e.hidden), 'opened');
    assert.match(await page.$eval('#output', (e) => e.textContent), /\[Enter\] \. \. \./);
    const open = await page.$eval('#screen', (e) => e.getBoundingClientRect().toJSON());
    assert.deepStrictEqual([open.width, open.height], [picture.width, picture.height], 'the same size with the text open');
    await page.click('#text-close');
    assert.ok(await page.$eval('#text-panel', (e) => e.hidden), 'closed again');

    // The speeds of Ctrl+F11 and Ctrl+F12, in the bar.
    const speed = () => page.evaluate(() => [document.getElementById('speed').textContent, window.mode13.view.speed]);
    assert.deepStrictEqual(await speed(), ['1\u00d7', 4]);
    for (const [button, shown, quarters] of [['#faster', '2\u00d7', 8], ['#faster', '4\u00d7', 16], ['#faster', 'max', 0], ['#slower', '4\u00d7', 16]]) {
      await page.click(button);
      await waitFor(page, (q) => window.mode13.view.speed === q, 'speed ' + shown, 5000, quarters);
      assert.deepStrictEqual(await speed(), [shown, quarters]);
    }
    await page.click('#faster');
    await waitFor(page, () => window.mode13.view.speed === 0, 'as fast as it computes', 5000);
    assert.ok(await page.$eval('#faster', (e) => e.disabled), 'nothing faster');
    for (let i = 0; i < 5; ++i) await page.click('#slower');
    await waitFor(page, () => window.mode13.view.speed === 1, 'a quarter', 5000);
    assert.ok(await page.$eval('#slower', (e) => e.disabled), 'nothing slower');
    assert.match(await page.$eval('#title', (e) => e.textContent), /1\/4/);

    // Step only while paused; a disabled button looks it.
    assert.ok(await page.$eval('#step', (e) => e.disabled));
    const look = (id) => page.$eval(id, (e) => getComputedStyle(e).color + ' ' + getComputedStyle(e).backgroundColor);
    assert.notStrictEqual(await look('#step'), await look('#pause'), 'disabled looks disabled');
    await page.click('#pause');
    await waitFor(page, () => window.mode13.view.paused, 'the pause', 5000);
    assert.strictEqual(await page.$eval('#pause', (e) => e.textContent), 'Go on');
    assert.ok(!(await page.$eval('#step', (e) => e.disabled)), 'step while paused');
    await page.close();
    assertNoErrors();
  });

  it('while a program runs every key is its own; after its end, run again', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'spinauto' }));
    await waitFor(page, () => window.mode13.pictures > 2, 'pictures');
    await page.evaluate(() => {
      window.prevented = [];
      window.addEventListener('keydown', (e) => window.prevented.push(e.code + ' ' + e.defaultPrevented));
    });
    for (const key of ['Tab', 'F5', 'ArrowDown', 'Space', 'Backspace', 'F11']) await page.keyboard.press(key);
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyS');
    await page.keyboard.up('Control');
    assert.deepStrictEqual(await page.evaluate(() => window.prevented), [
      'Tab true', 'F5 true', 'ArrowDown true', 'Space true', 'Backspace true', 'F11 true', 'ControlLeft true', 'KeyS true',
    ]);
    await page.keyboard.press('Escape');
    await waitFor(page, () => window.mode13.status !== undefined, 'the end by Esc', 5000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0);
    // Ended, the keys are the browser's again, and the run's buttons rest.
    await page.evaluate(() => (window.prevented = []));
    await page.keyboard.press('Tab');
    assert.deepStrictEqual(await page.evaluate(() => window.prevented), ['Tab false']);
    for (const id of ['#pause', '#step', '#slower', '#faster', '#save-run', '#share'])
      assert.ok(await page.$eval(id, (e) => e.disabled), id + ' disabled after the end');
    assert.ok(await page.$eval('#again', (e) => !e.hidden), 'run again');
    await page.click('#again');
    await waitFor(page, () => window.mode13.status === undefined && window.mode13.pictures > 2, 'the run again', 10000);
    assert.ok(await page.$eval('#again', (e) => e.hidden));
    assert.ok(!(await page.$eval('#pause', (e) => e.disabled)));
    await page.keyboard.press('Escape');
    await waitFor(page, () => window.mode13.status !== undefined, 'its end', 5000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0);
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

  // ---- touch devices: the pad ----

  const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
  const phoneOnItsSide = { ...phone, width: 844, height: 390 };

  // A finger on a pad key for `ms`, then lifted.
  async function holdPadKey(page, code, ms) {
    const box = await page.$eval('#pad [data-code="' + code + '"]', (key) => {
      const r = key.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    const cdp = await page.createCDPSession();
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [box] });
    await new Promise((resolve) => setTimeout(resolve, ms));
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await cdp.detach();
  }

  // The picture's place, and every control that overlaps it or hides any of it.
  it('on a phone, upright and on its side, the picture is the largest 4:3 and nothing covers it', async () => {
    for (const [viewport, program] of [[phone, 'spin'], [phoneOnItsSide, 'spin'], [phone, 'noughts'], [phoneOnItsSide, 'fire']]) {
      const page = await openPage(browser, errors);
      await page.setViewport(viewport);
      await page.goto(address({ program }));
      await waitFor(page, () => window.mode13.pictures > 0, 'the first picture');
      const shown = await pictureAndOverlaps(page);
      const what = program + ' at ' + viewport.width + 'x' + viewport.height;
      assert.deepStrictEqual(shown.overlaps, [], what + ': nothing over the picture');
      // Upright the picture takes the width; on its side, the height.
      const largest = Math.min(viewport.width, (viewport.height * 4) / 3);
      assert.ok(Math.abs(shown.width - largest) <= 1, what + ': ' + shown.width + ' wide');
      assert.ok(Math.abs(shown.height - (largest * 3) / 4) <= 1, what + ': ' + shown.height + ' high');
      assert.ok(await page.$eval('#pad', (e) => !e.hidden && e.querySelectorAll('.key').length > 0), what + ': the pad');
      assert.ok(await page.$eval('#capture', (e) => e.hidden), what + ': no mouse to capture');
      const keys = await page.$$eval('#pad .key', (list) => list.map((k) => k.dataset.code));
      const expected =
        program === 'spin'
          ? ['Insert', 'Delete', 'F1', 'F2', 'F3', 'F4', 'Home', 'End', 'F5', 'F6', 'F7', 'F8', 'PageUp', 'PageDown', 'F9', 'F10', 'F11', 'F12',
             'ArrowUp', 'ArrowLeft', 'ArrowDown', 'ArrowRight', 'NumpadSubtract', 'NumpadAdd', 'Enter', 'Escape']
          : ['Escape'];
      assert.deepStrictEqual(keys, expected, what + ': the keys');
      // Every key is within the page, none cut off by its edges.
      const outside = await page.$$eval('#pad .key', (list) =>
        list.filter((k) => {
          const r = k.getBoundingClientRect();
          return r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5;
        }).length,
      );
      assert.strictEqual(outside, 0, what + ': keys off the screen');
      await page.close();
    }
    assertNoErrors();
  });

  it("on a phone spin leaves its help by the pad's Enter, turns by its Insert, and the run replays natively", async () => {
    const page = await openPage(browser, errors);
    await page.setViewport(phone);
    await page.goto(address({ program: 'spin', time: '13:00:00' }));
    await waitFor(page, () => window.mode13.pictures > 0, 'the first picture');
    assert.strictEqual((await latestPicture(page)).width, 720, 'the help screen');
    await holdPadKey(page, 'Enter', 60);
    await waitFor(page, async () => (await window.mode13.latest()).width === 320, 'the graphics', 5000);
    const rest = await stablePicture(page, 400);
    // Held past the keyboard's delay, it repeats.
    await holdPadKey(page, 'Insert', 900);
    const turning = await latestPicture(page);
    assert.notDeepStrictEqual(turning.rgba, rest.rgba, 'the cloud turns');
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.notDeepStrictEqual((await latestPicture(page)).rgba, turning.rgba, 'and goes on turning');
    const replay = await savedRun(page);
    const events = eventsOf(replay);
    assert.deepStrictEqual(events.slice(0, 2), ['key down Enter', 'key up Enter']);
    const insert = events.slice(2);
    assert.ok(insert.length >= 4, insert.join(', '));
    assert.ok(insert.slice(0, -1).every((e) => e === 'key down GreyInsert'), 'the press and its repeats: ' + insert.join(', '));
    assert.strictEqual(insert[insert.length - 1], 'key up GreyInsert');
    const file = path.join(work, 'pad.replay');
    fs.writeFileSync(file, replay);
    const result = spawnSync(executable('spin'), ['--headless', '--input', file], { cwd: work, encoding: 'utf8' });
    assert.strictEqual(result.status, 0, 'the replay natively: ' + result.stderr);
    await page.close();
    assertNoErrors();
  });

  it("on a phone fire ends by the pad's Esc", async () => {
    const page = await openPage(browser, errors);
    await page.setViewport(phone);
    await page.goto(address({ program: 'fire' }));
    await waitFor(page, () => window.mode13.pictures > 5, 'pictures');
    await holdPadKey(page, 'Escape', 60);
    await waitFor(page, () => window.mode13.status !== undefined, 'the end', 5000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0);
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

  // A dropped replay is played from memory, in place: no address or storage holds it.
  async function drop(page, name, text) {
    await page.evaluate(
      (n, t) => {
        const data = new DataTransfer();
        data.items.add(new File([t], n, { type: 'text/plain' }));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      },
      name,
      text,
    );
  }

  it('a replay dropped on the first screen plays there, every check passing', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'plasma', time: '08:00:00' }));
    await waitFor(page, () => window.mode13.pictures > 30, 'pictures');
    const replay = await savedRun(page);
    await page.goto(origin + '/');
    await drop(page, 'plasma-001.replay', replay);
    // The bar says what the window's title says.
    await waitFor(page, () => /^plasma - replaying refresh \d+ of \d+$/.test(document.getElementById('title').textContent), 'the replay in the bar', 5000);
    await waitFor(page, () => window.mode13.status !== undefined, 'the end of the replay', 20000);
    assert.strictEqual(await page.$eval('#title', (e) => e.textContent), 'plasma ended');
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0, (await page.evaluate(() => window.mode13.stderr)).join('\n'));
    assert.strictEqual(await page.evaluate(() => window.mode13.program), 'plasma');
    assert.match(page.url(), /\/\?program=plasma$/);
    assert.deepStrictEqual(await page.evaluate(() => [sessionStorage.length, localStorage.length]), [0, 0], 'nothing stored');
    await page.close();
    assertNoErrors();
  });

  it('a dropped replay of several megabytes plays, and what cannot be played says why', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'plasma', time: '08:30:00' }));
    await waitFor(page, () => window.mode13.pictures > 30, 'pictures');
    const replay = await savedRun(page);
    // Comments make it larger than the page's old store could hold (about 5 MB).
    const padding = ('# ' + 'x'.repeat(98) + '\n').repeat(60000);
    const large = replay.replace(/\n/, '\n' + padding);
    assert.ok(large.length > 6e6);
    await drop(page, 'large.replay', large);
    await waitFor(page, () => window.mode13.status !== undefined, 'the end of the large replay', 30000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0, (await page.evaluate(() => window.mode13.stderr)).join('\n'));

    await page.goto(origin + '/');
    const said = async () => page.$eval('#chooser-error', (e) => (e.hidden ? '' : e.textContent));
    await drop(page, 'notes.txt', 'just some notes\n');
    await waitFor(page, () => !document.getElementById('chooser-error').hidden, 'the message');
    assert.strictEqual(await said(), 'notes.txt is not a replay of a mode13 program');
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(65 * 1048576)], 'huge.replay'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    });
    await waitFor(page, () => document.getElementById('chooser-error').textContent.includes('huge'), 'the message');
    assert.strictEqual(await said(), 'huge.replay is 65 MiB; a replay may be at most 64 MiB');
    assert.ok(await page.$eval('#chooser', (e) => !e.hidden), 'still the first screen');
    await page.close();
    assertNoErrors();
  });

  it('input= takes only a file of the site', async () => {
    const page = await openPage(browser, errors);
    const asked = [];
    page.on('dialog', async (dialog) => {
      asked.push(dialog.message());
      await dialog.dismiss();
    });
    const fetched = [];
    page.on('request', (request) => fetched.push(request.url()));
    for (const input of ['/dev/stdin', 'data:text/plain,@1 quit', '../secret.replay', 'tests/../../x', 'https://example.com/run.replay', '//example.com/run.replay', '%2e%2e/x.replay', 'a\\b.replay', 'tests/']) {
      fetched.length = 0;
      await page.goto(address({ program: 'plasma', input }));
      await waitFor(page, () => !document.getElementById('error').hidden, 'the refusal of ' + input, 5000);
      const shown = await page.$eval('#error', (e) => e.textContent);
      assert.ok(shown.startsWith('plasma: input: ' + JSON.stringify(input) + ' is not a file of this site'), shown);
      assert.strictEqual(await page.evaluate(() => window.mode13.status), undefined, 'nothing ran for ' + input);
      const files = fetched.filter((url) => !url.includes('?program='));
      for (const url of files) assert.ok(url.startsWith(origin + '/'), input + ' fetched ' + url);
      assert.ok(!files.some((url) => /secret|run\.replay|x\.replay|tests\//.test(url)), input + ': ' + files.join(' '));
    }
    // A file the site does not have is said so.
    await page.goto(address({ program: 'plasma', input: 'tests/missing.replay' }));
    await waitFor(page, () => !document.getElementById('error').hidden, 'the missing file', 5000);
    assert.match(await page.$eval('#error', (e) => e.textContent), /^plasma: input: cannot fetch tests\/missing\.replay \(404/);
    assert.deepStrictEqual(asked, [], 'no dialog');
    await page.close();
    // The browser's own line for the missing file.
    errors = errors.filter((e) => !/status of 404/.test(e));
    assertNoErrors();
  });

  // Python's own file server on the loopback, serving `folder`; .wasm as another type
  // where `wasmType` says so, as some hosts do.
  async function plainServer(folder, wasmType) {
    const code = [
      'import functools, http.server, sys',
      'handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])',
      wasmType ? 'http.server.SimpleHTTPRequestHandler.extensions_map[".wasm"] = sys.argv[2]' : '',
      'server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)',
      'print(server.server_address[1], flush=True)',
      'server.serve_forever()',
    ].join('\n');
    const child = spawn('python3', ['-c', code, folder, wasmType || ''], { stdio: ['ignore', 'pipe', 'ignore'] });
    const port = await new Promise((resolve, reject) => {
      child.stdout.once('data', (data) => resolve(Number(String(data).trim())));
      child.once('exit', (status) => reject(new Error('the file server ended: ' + status)));
    });
    return { child, origin: 'http://127.0.0.1:' + port };
  }

  it('the site written by mode13 web --out works from a subfolder of a plain file server', async () => {
    const root = path.join(work, 'public');
    const folder = path.join(root, 'games', 'mode13');
    const written = spawnSync(path.join(source, 'mode13'), ['web', '--out', folder], { encoding: 'utf8' });
    assert.strictEqual(written.status, 0, written.stderr);
    fs.mkdirSync(path.join(folder, 'runs'));
    fs.writeFileSync(path.join(folder, 'runs', 'noughts.txt'), scripts.get('/tests/noughts.txt'));
    for (const wasmType of [undefined, 'application/octet-stream']) {
      const server = await plainServer(root, wasmType);
      try {
        const page = await openPage(browser, errors);
        const base = server.origin + '/games/mode13/';
        await page.goto(base);
        await Promise.all([page.waitForNavigation(), page.click('a[href="?program=noughts"]')]);
        await waitFor(page, () => window.mode13.pictures > 0, 'the first picture, .wasm as ' + wasmType);
        assert.strictEqual(page.url(), base + '?program=noughts');
        if (!wasmType) {
          // The game's pictures and a run of the site's, from the subfolder.
          const keep = [1, 100, 155, 240];
          const options = { time: '12:00:00', 'disk-speed': 'period', frames: '240' };
          await page.goto(base + '?' + new URLSearchParams({ program: 'noughts', virtual: '1', keep: keep.join(','), ...options, input: 'runs/noughts.txt' }));
          await waitFor(page, () => window.mode13.status !== undefined, 'the end of the run', 60000);
          assert.strictEqual(await page.evaluate(() => window.mode13.status), 0);
          const native = nativeRun('noughts', [...Object.entries(options).flatMap(([k, v]) => ['--' + k, v]), '--input', path.join(folder, 'runs', 'noughts.txt')], 'noughts-site-frames');
          for (const refresh of keep) await assertKeptAsNative(page, refresh, native(refresh));
        }
        await page.close();
      } finally {
        server.child.kill();
      }
    }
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
// natively; and a damaged link gets the same line in both. Through the page's own
// address: a run shared on the page replays natively to its end, native links open
// on the page from power-on to the native end, and a link refused says so as text.
describe('run links', () => {
  const linkScript = path.join(work, 'link-script.txt');
  const oneMinuteGame = path.join(source, 'common/host/bench/one_minute_game.replay');
  const tool = path.join(bin, 'common', 'mode13-link');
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

  // The page's first screen, which holds links.js.
  async function linkPage() {
    const page = await openPage(browser, errors);
    await page.goto(origin + '/');
    return page;
  }

  function replayNatively(input, more = []) {
    return spawnSync(executable('noughts'), ['--headless', '--input', input, '--dir', pictures, ...more], { encoding: 'utf8' });
  }

  // The link's part from #run= on, for this test's own site.
  const fragment = (link) => link.slice(link.indexOf('#run='));

  // The page's last picture is the native screenshot's, pixel for pixel.
  async function assertLastAsNative(page, screenshot, what) {
    const native = readIndexedPng(screenshot);
    const shown = await latestPicture(page);
    assert.deepStrictEqual([shown.width, shown.height], [native.width, native.height], what);
    let differ = 0;
    for (let i = 0; i < native.width * native.height; ++i) {
      const c = native.pixels[i] * 3;
      for (let k = 0; k < 3; ++k) if (shown.rgba[i * 4 + k] !== native.palette[c + k]) ++differ;
    }
    assert.strictEqual(differ, 0, what + ': the last picture is the native one');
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
    const made = await page.evaluate(async (text) => {
      // Packed by the run's module in its worker, while the program sleeps.
      const packed = await window.mode13.packRun(text);
      if (packed instanceof Error) return packed.message;
      return runLinks.make('https://example.org/', 'spinauto', packed);
    }, replay);
    await page.close();
    assert.match(made, /^https:\/\/example\.org\/#run=1\.spinauto\./);
    const native = spawnSync(executable('spinauto'), ['--headless', '--input', made], { encoding: 'utf8' });
    assert.strictEqual(native.status, 0, native.stderr);
    assert.doesNotMatch(native.stderr, /diverged/);
    // The same run as the recording the page saved.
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

  it('Share makes the link of the run so far, which replays natively to the picture the page shows', async () => {
    const page = await openPage(browser, errors);
    await browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    await page.goto(address({ program: 'noughts', time: '09:30:00', 'disk-speed': 'instant' }));
    await waitFor(page, () => window.mode13.pictures > 0, 'the first picture');
    assert.ok(await page.$eval('#share', (e) => !e.hidden && !e.disabled), 'Share is there while the game runs');
    // Two players, a cross in cell 5, and the pointer moved on; then a pause, so that
    // the run so far ends at the picture shown.
    const click = async (x, y) => {
      const point = await pagePoint(page, x, y);
      await page.mouse.move(point.x, point.y);
      await page.mouse.down();
      await new Promise((resolve) => setTimeout(resolve, 30));
      await page.mouse.up();
    };
    await click(160, 100);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await click(157, 110);
    await new Promise((resolve) => setTimeout(resolve, 500));
    const away = await pagePoint(page, 250, 180);
    await page.mouse.move(away.x, away.y);
    await page.keyboard.press('KeyA');
    await new Promise((resolve) => setTimeout(resolve, 300));
    await page.click('#pause');
    await waitFor(page, () => window.mode13.view.paused, 'the pause', 5000);
    await new Promise((resolve) => setTimeout(resolve, 300));

    await page.click('#share');
    await waitFor(page, () => /copied|select/.test(document.getElementById('link-said').textContent), 'the link', 10000);
    const link = await page.$eval('#link', (e) => e.value);
    assert.match(link, new RegExp('^' + origin + '/#run=1\\.noughts\\.[A-Za-z0-9_-]+$'), 'the page without its query, then the run');
    assert.strictEqual(await page.$eval('#link-said', (e) => e.textContent), 'a link of ' + link.length + ' characters (' + (link.length / 1024).toFixed(1) + ' KB), copied');
    assert.strictEqual(await page.evaluate(() => navigator.clipboard.readText()), link);
    assert.deepStrictEqual((await pictureAndOverlaps(page)).overlaps, [], 'the link is not over the picture');
    assert.strictEqual(await page.evaluate(() => window.mode13.saved.length), 0, 'nothing saved to a file');
    const screenshot = path.join(work, 'shared.png');
    const native = replayNatively(link, ['--screenshot', screenshot]);
    assert.strictEqual(native.status, 0, native.stderr);
    // It ends as a quit where the run stood, silently.
    assert.strictEqual(native.stderr, '');
    const replay = spawnSync(tool, ['--replay', link], { encoding: 'utf8' }).stdout;
    assert.match(replay, /mouse down left/);
    assert.match(replay, /key down A/);
    await assertLastAsNative(page, screenshot, 'the shared run');

    // The field's keys are its own, to copy with; a touch of the picture gives the
    // keyboard back to the program.
    await page.focus('#link');
    await page.evaluate(() => {
      window.prevented = [];
      window.addEventListener('keydown', (e) => window.prevented.push(e.code + ' ' + e.defaultPrevented));
    });
    await page.keyboard.press('ArrowLeft');
    await page.mouse.click(away.x, away.y);
    await page.keyboard.press('ArrowLeft');
    assert.deepStrictEqual(await page.evaluate(() => window.prevented), ['ArrowLeft false', 'ArrowLeft true']);
    await page.close();
    assertNoErrors();
  });

  it('a replay shared at the text the program left is the whole run, which replays natively to its end', async () => {
    const page = await openPage(browser, errors);
    await page.goto(address({ program: 'noughts', time: '12:00:00', 'disk-speed': 'instant', input: 'tests/noughts-esc.txt' }));
    await waitFor(page, () => window.mode13.view && window.mode13.view.ended, 'the farewell banner', 30000);
    await page.click('#share');
    await waitFor(page, () => document.getElementById('link').value !== '', 'the link', 10000);
    const link = await page.$eval('#link', (e) => e.value);
    await page.close();
    const replay = spawnSync(tool, ['--replay', link], { encoding: 'utf8' }).stdout;
    assert.match(replay, /key down Esc/);
    assert.match(replay, /^@\d+us end refresh \d+ status 0 /m, 'the program ended it');
    const native = replayNatively(link);
    assert.strictEqual(native.status, 0, native.stderr);
    assert.strictEqual(native.stderr, '');
    assert.match(native.stdout, /\S/, 'the banner, natively too');
    assertNoErrors();
  });

  // The one-minute game (as `mode13 link` makes its link) and a short run recorded
  // natively to a .link file, each natively first.
  function nativeEnd(link, name) {
    const screenshot = path.join(work, name + '.png');
    const result = replayNatively(link, ['--screenshot', screenshot]);
    assert.strictEqual(result.status, 0, result.stderr);
    return { screenshot, stderr: result.stderr };
  }

  async function assertPlayedToNativeEnd(page, end, what) {
    await waitFor(page, () => window.mode13.status !== undefined, 'the end of ' + what, 120000);
    assert.strictEqual(await page.evaluate(() => window.mode13.status), 0, what);
    assert.strictEqual(await page.evaluate(() => window.mode13.program), 'noughts');
    const stderr = await page.evaluate(() => window.mode13.stderr.map((line) => line + '\n').join(''));
    assert.strictEqual(stderr, end.stderr, what + ': what it said on standard error');
    await assertLastAsNative(page, end.screenshot, what);
  }

  it('native links open on the page from power-on to the native end, from the first screen and by the fragment alone', async () => {
    const made = spawnSync(tool, [oneMinuteGame], { encoding: 'utf8' });
    assert.strictEqual(made.status, 0, made.stderr);
    const gameLink = made.stdout.trim();
    assert.ok(gameLink.length <= 8192, 'the one-minute game in ' + gameLink.length + ' characters');
    const game = nativeEnd(gameLink, 'game-link');
    const short = nativeEnd(nativeLink, 'short-link');
    assert.strictEqual(short.stderr, 'stopped after refresh 240\n');

    // In real time, as a person opens it: from the first screen, by its fragment.
    const page = await linkPage();
    await page.evaluate((f) => (location.hash = f), fragment(nativeLink));
    await assertPlayedToNativeEnd(page, short, 'the short link in real time');
    assert.strictEqual(await page.evaluate(() => window.mode13.view.replaying), true);
    // In virtual time the whole minute, then the short run by a change of the fragment.
    await page.goto(origin + '/?virtual=1' + fragment(gameLink));
    await assertPlayedToNativeEnd(page, game, 'the one-minute game');
    await page.evaluate((f) => (location.hash = f), fragment(nativeLink));
    await waitFor(page, () => window.mode13.status === undefined, 'the run of the new link', 20000);
    await assertPlayedToNativeEnd(page, short, 'the short link after the game');
    await page.close();
    assertNoErrors();
  });

  it('a link refused says why in one line of text on the page, and runs nothing', async () => {
    const data = nativeLink.lastIndexOf('.') + 1;
    const truncated = nativeLink.slice(0, data + 25);
    const cases = [
      [truncated, 'the run link ' + replayNatively(truncated).stderr.replace('noughts: the run link ', '').trim()],
      [nativeLink.replace('#run=1.', '#run=2.'), 'the run link is of format 2, made by another version of mode13: this one reads format 1'],
      [nativeLink.slice(0, data) + '<img src=x onerror="window.injected=1">', /^the run link is damaged: it holds characters that no link holds$/],
      [origin + '/#run=1.<b>noughts</b>.AAAA', /^the run link is damaged: it does not go on #run=VERSION\.PROGRAM\.DATA$/],
    ];
    for (const [link, message] of cases) {
      const page = await openPage(browser, errors);
      await page.goto(origin + '/' + fragment(link));
      await waitFor(page, () => !document.getElementById('error').hidden, 'the message');
      const shown = await page.$eval('#error', (e) => ({ text: e.textContent, elements: e.childElementCount }));
      if (typeof message === 'string') assert.strictEqual(shown.text, message);
      else assert.match(shown.text, message);
      assert.strictEqual(shown.elements, 0, 'text, no markup');
      assert.strictEqual(await page.$$eval('img', (e) => e.length), 0, 'nothing of the link became an element');
      await new Promise((resolve) => setTimeout(resolve, 300));
      const ran = await page.evaluate(() => ({ program: window.mode13.program ?? 'none', pictures: window.mode13.pictures, injected: window.injected ?? 'no' }));
      assert.deepStrictEqual(ran, { program: 'none', pictures: 0, injected: 'no' });
      await page.close();
    }
    assertNoErrors();
  });
});
