// The page's figures for travel in a run's time (a benchmark, not a test), in headless
// Chromium on this machine: the time a seek of the timeline takes to show its refresh
// in a 10-minute run of spinauto with held keys and of plasma (20 random targets, the
// pictures the core's ring no longer holds made again in the page's travel workers), and the pictures a second shown while the
// rewind button is held over the last 60 s of those 10 minutes of plasma.
//
//   node travel_benchmark.js --site DIR --bin DIR [--targets N] [--minutes M]
// --bin is a native build that records the runs replayed (as web_test.js).
'use strict';

const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launch, openPage } = require('./browser');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0) {
    if (fallback === undefined) throw new Error('travel_benchmark.js needs ' + name);
    return fallback;
  }
  return process.argv[at + 1];
}

const site = path.resolve(option('--site'));
const bin = path.resolve(option('--bin'));
const targets = Number(option('--targets', '20'));
const minutes = Number(option('--minutes', '10'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mode13-travel-bench-'));
const perMinute = 4205;

function record(program, frames, script) {
  const input = path.join(work, program + '.txt');
  fs.writeFileSync(input, script);
  const replay = path.join(work, program + '-' + frames + '.replay');
  const folder = program === 'spinauto' ? 'spin' : program;
  const result = spawnSync(
    path.join(bin, folder, program),
    ['--headless', '--time', '12:00:00', '--frames', String(frames), '--input', input, '--record-input', replay],
    { encoding: 'utf8' },
  );
  if (result.status !== 0) throw new Error(program + ': ' + result.stderr);
  return fs.readFileSync(replay, 'utf8');
}

// Keys held and let go all through the run, as a user turning the cloud would.
function heldKeys(frames) {
  const keys = ['KpPlus', 'GreyLeft', 'F2', 'GreyUp', 'KpMinus', 'F7', 'GreyRight', 'F11'];
  const lines = [];
  for (let t = 200, k = 0; t + 100 < frames; t += 900, ++k) {
    lines.push('@' + t + ' key down ' + keys[k % keys.length]);
    lines.push('@' + (t + 90) + ' key up ' + keys[k % keys.length]);
  }
  return lines.join('\n') + '\n';
}

// The memory of Chromium and every process under it (PSS, MB), on Linux.
function browserMemoryMb(browser) {
  const pids = [browser.process().pid];
  for (let i = 0; i < pids.length; ++i) {
    for (const task of fs.readdirSync('/proc/' + pids[i] + '/task')) {
      try {
        const children = fs.readFileSync('/proc/' + pids[i] + '/task/' + task + '/children', 'utf8').trim();
        if (children) pids.push(...children.split(/\s+/).map(Number));
      } catch (e) {
        // gone meanwhile
      }
    }
  }
  let kb = 0;
  for (const pid of pids) {
    try {
      kb += Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync('/proc/' + pid + '/smaps_rollup', 'utf8'))[1]);
    } catch (e) {
      // gone meanwhile
    }
  }
  return kb / 1024;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function pausedAt(page, refresh) {
  await page.waitForFunction((r) => window.mode13.view && window.mode13.view.refresh >= r, { timeout: 600000, polling: 50 }, refresh);
  await page.click('#pause');
  await page.waitForFunction(() => window.mode13.view.paused, { timeout: 10000 });
  return page.evaluate(() => window.mode13.view.refresh);
}

async function seeks(browser, origin, program) {
  const page = await openPage(browser, []);
  await page.goto(origin + '/?program=' + program + '&speed=max&input=runs/' + program + '-long.replay');
  const newest = await pausedAt(page, minutes * perMinute);
  const before = browserMemoryMb(browser);
  let seed = 13;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const times = [];
  for (let i = 0; i < targets; ++i) {
    const target = 1 + Math.floor(random() * (newest - 1));
    const ms = await page.evaluate(async (r) => {
      const started = performance.now();
      const timeline = document.getElementById('timeline');
      timeline.value = String(r);
      timeline.dispatchEvent(new Event('change'));
      while (!(window.mode13.view.refresh === r && window.mode13.view.paused))
        await new Promise((resolve) => setTimeout(resolve, 1));
      return performance.now() - started;
    }, target);
    times.push(ms);
  }
  const grown = browserMemoryMb(browser) - before;
  await page.close();
  return { newest, median: median(times), slowest: Math.max(...times), grown };
}

async function rewind(browser, origin) {
  const page = await openPage(browser, []);
  await page.goto(origin + '/?program=plasma&speed=max&input=runs/plasma-long.replay');
  const newest = await pausedAt(page, minutes * perMinute);
  const button = await page.$eval('#rewind', (e) => {
    const b = e.getBoundingClientRect();
    return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
  });
  await page.mouse.move(button.x, button.y);
  const before = await page.evaluate(() => window.mode13.pictures);
  const started = Date.now();
  await page.mouse.down();
  await page.waitForFunction((r) => window.mode13.view.refresh <= r, { timeout: 600000, polling: 20 }, newest - perMinute);
  const seconds = (Date.now() - started) / 1000;
  await page.mouse.up();
  // The drawer tells its count a few times a second.
  await new Promise((resolve) => setTimeout(resolve, 400));
  const drawn = (await page.evaluate(() => window.mode13.pictures)) - before;
  await page.close();
  return { seconds, drawn, perSecond: drawn / seconds, refreshesPerSecond: perMinute / seconds };
}

(async () => {
  const replays = new Map([
    ['/runs/spinauto-long.replay', record('spinauto', Math.round(2 * minutes * perMinute), heldKeys(2 * minutes * perMinute))],
    ['/runs/plasma-long.replay', record('plasma', Math.round(2 * minutes * perMinute), '# no key\n')],
  ]);
  const { server, origin } = await serve(site, replays);
  const browser = await launch();
  try {
    // spinauto's pictures differ little from one to the next, and the core's ring of
    // those shown may hold them all; plasma's differ everywhere, and only its last
    // seconds are in the ring: its seeks are the travel workers'.
    for (const program of ['spinauto', 'plasma']) {
      const s = await seeks(browser, origin, program);
      console.log(
        'seek in ' + minutes + ' minutes of ' + program + ' (' + s.newest + ' refreshes), ' + targets +
          ' targets: median ' + s.median.toFixed(0) + ' ms, slowest ' + s.slowest.toFixed(0) + ' ms; the browser\'s memory +' +
          s.grown.toFixed(0) + ' MB (PSS) after them',
      );
    }
    const r = await rewind(browser, origin);
    console.log(
      'rewinding the last 60 s of ' + minutes + ' minutes of plasma: ' + r.drawn + ' pictures drawn in ' + r.seconds.toFixed(1) + ' s, ' +
        r.perSecond.toFixed(1) + ' a second; the run went back ' + r.refreshesPerSecond.toFixed(1) + ' refreshes a second',
    );
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
})();
