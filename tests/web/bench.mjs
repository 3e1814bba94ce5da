// Browser benchmark: the page's sweep of the full-size cell and its exact
// view in headless Chromium, timed by the page itself (performance
// measures 'orvane-sweep', from Execute to the sweep's last event, and
// 'orvane-exact-view'). Prints the median and the range of each; no limit
// is checked.
//
//   node tests/web/bench.mjs [build/wasm/web] [runs]
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';

import {launch} from './browser.mjs';

const webDir = resolve(process.argv[2] || 'build/wasm/web');
const runs = Number(process.argv[3] || 20);
const fullCell = 'S=100&Jo=1e-12&Jph=0.035&Rs=0.005&Rsh=1000&n=1.2&T=298&sep=.';

const profile = mkdtempSync(join(tmpdir(), 'orvane-chromium-'));
const browser = await launch(profile);
try {
  const page = await browser.newPage();
  const url = pathToFileURL(join(webDir, 'index.html'));
  // From file:// the sweep runs in the page; over http it runs in the worker.
  // Serve the folder and pass its address to time the worker instead.
  await page.goto(process.env.ORVANE_PAGE_URL ? `${process.env.ORVANE_PAGE_URL}?${fullCell}`
                                              : `${url}?${fullCell}`);
  await page.waitForSelector('body[data-ready="1"]');
  for (let i = 0; i <= runs; ++i) {  // the first run warms up and is dropped
    await page.click('#execute');
    await page.waitForFunction((n) => performance.getEntriesByName('orvane-sweep').length === n,
                               {}, i + 1);
  }
  const durations = await page.evaluate(() => ({
    sweep: performance.getEntriesByName('orvane-sweep').slice(1).map((e) => e.duration),
    exact: performance.getEntriesByName('orvane-exact-view').slice(1).map((e) => e.duration),
  }));
  const fields = await page.$$eval('#Voc, #Isc, #Pmax, #FF', (f) => f.map((x) => x.value));
  console.log(`full-size cell (${fullCell}), ${runs} runs; Voc, Isc, Pmax, FF: ${fields.join(', ')}`);
  for (const [name, list] of Object.entries(durations)) {
    list.sort((a, b) => a - b);
    const median = list[Math.floor(list.length / 2)];
    console.log(`${name.padEnd(6)} median ${median.toFixed(2)} ms  (${list[0].toFixed(2)} .. ${
        list[list.length - 1].toFixed(2)} ms)`);
  }
} finally {
  await browser.close();
  rmSync(profile, {recursive: true, force: true});
}
