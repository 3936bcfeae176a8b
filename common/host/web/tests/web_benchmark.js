// The web page's figures (a benchmark, not a test): the size of each program's module
// gzipped, the time from loading the page to plasma's first picture on this machine's
// loopback, and how busy the page's main thread is while plasma runs at 70 refreshes
// a second, from Chromium's own trace of its tasks.
//
//   node web_benchmark.js --site DIR [--against DIR] [--loads N] [--seconds S] [--runs R]
// The busy share is measured R times, S seconds each, each time in a fresh page. With
// --against, another build of the site (an earlier one, say) is measured side by side,
// its loads and runs taken in turn with this one's so that both see the same machine.
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { serve, launch, openPage } = require('./browser');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0) {
    if (fallback === undefined) throw new Error('web_benchmark.js needs ' + name);
    return fallback;
  }
  return process.argv[at + 1];
}

const site = path.resolve(option('--site'));
const against = process.argv.includes('--against') ? path.resolve(option('--against')) : undefined;
const loads = Number(option('--loads', '15'));
const seconds = Number(option('--seconds', '5'));
const runs = Number(option('--runs', '3'));

function gzipped(folder, file) {
  return zlib.gzipSync(fs.readFileSync(path.join(folder, file)), { level: 9 }).length;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function firstPictureTime(browser, origin) {
  const context = await browser.createBrowserContext();
  const errors = [];
  const page = await openPage(context, errors);
  await page.goto(origin + '/?program=plasma');
  await page.waitForFunction(() => window.mode13.firstPictureMs !== undefined, { polling: 5 });
  const time = await page.evaluate(() => window.mode13.firstPictureMs);
  await context.close();
  if (errors.length) throw new Error(errors.join('\n'));
  return time;
}

// The share of wall time the renderer's main thread spent in tasks, from the trace's
// top-level task events alone (the timeline's finer events cost time themselves).
async function mainThreadBusy(browser, origin) {
  const page = await browser.newPage();
  await page.goto(origin + '/?program=plasma');
  await page.waitForFunction(() => window.mode13.pictures > 0);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const drawnBefore = await page.evaluate(() => window.mode13.pictures);
  await page.tracing.start({ categories: ['toplevel', '__metadata'] });
  const started = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const trace = JSON.parse(Buffer.from(await page.tracing.stop()).toString('utf8'));
  const wall = (Date.now() - started) * 1000;
  const drawn = (await page.evaluate(() => window.mode13.pictures)) - drawnBefore;
  await page.close();
  const events = trace.traceEvents;
  const mains = new Set(
    events
      .filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain')
      .map((e) => e.pid + ':' + e.tid),
  );
  // The page's own renderer is the busiest; other renderers (an extension host, a
  // spare one) hardly run. Wall time in tasks, and the thread's own CPU time in them,
  // which a machine busy with other work does not stretch.
  const wallBy = new Map();
  const cpuBy = new Map();
  for (const e of events) {
    const thread = e.pid + ':' + e.tid;
    if (e.ph !== 'X' || e.name !== 'ThreadControllerImpl::RunTask' || !mains.has(thread)) continue;
    wallBy.set(thread, (wallBy.get(thread) || 0) + (e.dur || 0));
    cpuBy.set(thread, (cpuBy.get(thread) || 0) + (e.tdur || 0));
  }
  const busiest = [...wallBy.keys()].sort((a, b) => wallBy.get(b) - wallBy.get(a))[0];
  return { share: wallBy.get(busiest) / wall, cpu: cpuBy.get(busiest) / wall, drawnPerSecond: drawn / (wall / 1e6) };
}

(async () => {
  const sites = [site, ...(against ? [against] : [])];
  for (const folder of sites) {
    console.log('module sizes of ' + folder + ', .wasm + .js gzipped (-9):');
    for (const program of ['noughts', 'spin', 'spinauto', 'plasma', 'fire']) {
      const wasm = gzipped(folder, program + '.wasm');
      const js = gzipped(folder, program + '.js');
      console.log(
        '  ' + program.padEnd(9) + ((wasm + js) / 1024).toFixed(1) + ' KB  (wasm ' + (wasm / 1024).toFixed(1) +
          ', js ' + (js / 1024).toFixed(1) + ')',
      );
    }
    console.log('  noughts.data (the game pictures, already compressed): ' + (fs.statSync(path.join(folder, 'noughts.data')).size / 1024).toFixed(1) + ' KB');
  }

  const served = [];
  for (const folder of sites) served.push(await serve(folder));
  const browser = await launch();
  try {
    const measured = sites.map(() => ({ times: [], shares: [], cpus: [], drawn: 0 }));
    for (let i = 0; i < loads; ++i)
      for (let s = 0; s < sites.length; ++s) measured[s].times.push(await firstPictureTime(browser, served[s].origin));
    for (let i = 0; i < runs; ++i)
      for (let s = 0; s < sites.length; ++s) {
        const { share, cpu, drawnPerSecond } = await mainThreadBusy(browser, served[s].origin);
        measured[s].shares.push(share * 100);
        measured[s].cpus.push(cpu * 100);
        measured[s].drawn += drawnPerSecond / runs;
      }
    const list = (values) => values.map((v) => v.toFixed(2)).join(', ');
    for (let s = 0; s < sites.length; ++s) {
      const { times, shares, cpus, drawn } = measured[s];
      console.log(sites[s] + ':');
      console.log(
        '  plasma, page load to first picture over ' + loads + ' loads: median ' + median(times).toFixed(0) +
          ' ms, ' + Math.min(...times).toFixed(0) + '-' + Math.max(...times).toFixed(0) + ' ms',
      );
      console.log(
        '  plasma at 70 refreshes a second, median of ' + runs + ' runs of ' + seconds + ' s (' + drawn.toFixed(0) +
          ' pictures drawn a second):\n    main thread busy ' + median(shares).toFixed(2) + ' % of wall time (' + list(shares) +
          ')\n    its CPU time in those tasks ' + median(cpus).toFixed(2) + ' % (' + list(cpus) + ')',
      );
    }
  } finally {
    await browser.close();
    for (const { server } of served) server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
