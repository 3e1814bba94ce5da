// The web page in headless Chromium (Debian's, driven by puppeteer-core),
// served by a local static server: the defaults' results and curve, the
// error box, Clear, the exact view, the address and the separator. Leaves a
// screenshot after Execute in ORVANE_SCREENSHOT.
import assert from 'node:assert/strict';
import {createReadStream, existsSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {extname, join, normalize} from 'node:path';
import {after, before, test} from 'node:test';

import {launch} from './browser.mjs';

const require = createRequire(import.meta.url);
const webDir = process.env.ORVANE_WEB_DIR;
const orvane = await require(join(webDir, 'orvane.js'))();

let server, browser, origin, profile;

before(async () => {
  server = await serve(webDir);
  origin = `http://127.0.0.1:${server.address().port}`;
  profile = mkdtempSync(join(tmpdir(), 'orvane-chromium-'));
  browser = await launch(profile);
});

after(async () => {
  await browser?.close();
  server?.close();
  if (profile) rmSync(profile, {recursive: true, force: true});
});

// A static server of `dir` on a free local port.
function serve(dir) {
  const types = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css'};
  const s = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const file = join(dir, path.endsWith('/') ? `${path}index.html` : path);
    if (!file.startsWith(dir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {'Content-Type': types[extname(file)] || 'application/octet-stream'});
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => s.listen(0, '127.0.0.1', () => resolve(s)));
}

async function open(query = '', language = null) {
  const page = await browser.newPage();
  await page.setViewport({width: 600, height: 1200});
  const failures = [];
  page.on('pageerror', (e) => failures.push(e.message));
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  page.requests = requests;
  if (language) {
    await page.evaluateOnNewDocument((lang) => {
      Object.defineProperty(navigator, 'language', {get: () => lang});
    }, language);
  }
  await page.goto(`${origin}/index.html${query}`);
  await page.waitForSelector('body[data-ready="1"]');
  page.failures = failures;
  return page;
}

const results = (page) =>
  page.$$eval('#Voc, #Isc, #Pmax, #FF, #u, #Roc, #Rsc', (fields) => fields.map((f) => f.value));
const finished = (page) =>
  page.waitForFunction(() => !document.body.classList.contains('running') &&
                             document.getElementById('progress').value === 990);

// Pixels of a chart near a curve colour: red (the I-V curve, the exact
// current) or green (the exact power).
const colourPixels = (page, selector, colour) => page.$eval(selector, (canvas, c) => {
  const {data} = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const strong = c === 'red' ? 0 : 1;  // the channel that stands out
  let n = 0;
  for (let i = 0; i < data.length; i += 4) {
    const others = [0, 1, 2].filter((k) => k !== strong).map((k) => data[i + k]);
    if (data[i + strong] > 100 && others.every((v) => v < 90)) ++n;
  }
  return n;
}, colour);
const redPixels = (page) => colourPixels(page, '#chart', 'red');
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));

test('Execute with the defaults: the seven results, the red curve, the exact view', async () => {
  const page = await open('', 'en-US');
  assert.deepEqual(await page.$$eval('#inputs input', (f) => f.map((x) => x.value)),
                   ['0.5', '1e-13', '0.01', '10', '50000', '1', '300']);
  assert.deepEqual(await page.$$eval('#inputs label', (l) => l.map((x) => x.textContent)),
                   ['S =', 'Jo =', 'Jph =', 'Rs =', 'Rsh =', 'n =', 'T =']);
  assert.deepEqual(await page.$$eval('#inputs .unit', (u) => u.map((x) => x.textContent)),
                   ['[cm^2]', '[A/cm^2]', '[A/cm^2]', '[Ω]', '[Ω]', '', '[K]']);
  assert.deepEqual(await page.$$eval('#results label', (l) => l.map((x) => x.textContent)),
                   ['Voc =', 'Isc =', 'Pmax =', 'FF =', 'u =', 'Roc =', 'Rsc =']);
  assert.deepEqual(await page.$$eval('#results .unit', (u) => u.map((x) => x.textContent)),
                   ['[V]', '[A]', '[W]', '', '[㌫]', '[Ω]', '[Ω]']);
  // The charts each Execute draws, by canvas.
  await page.evaluate(() => {
    const draw = window.drawChart;
    window.drawnCharts = {};
    window.drawChart = (orvane, canvas, chart, ...rest) => {
      const layout = draw(orvane, canvas, chart, ...rest);
      window.drawnCharts[canvas.id] = {chart, layout};
      return layout;
    };
  });
  assert.deepEqual(await results(page), Array(7).fill(' '));
  assert.equal(await page.$eval('#sep', (s) => s.value), '.');
  await settle(page);
  assert.equal(await redPixels(page), 0);

  await page.click('#execute');
  await finished(page);
  await page.waitForFunction(() => document.getElementById('FF').value !== ' ');
  assert.deepEqual(await results(page),
                   ['0.66', '0.005', '0.002512', '0.761413', '5.024824', '15.186029', '50000']);
  await settle(page);
  assert.ok(await redPixels(page) > 200, 'the curve is drawn in red');

  const want = orvane.exactKeyPoints([0.5, 1e-13, 0.01, 10, 50000, 1, 300]).points;
  assert.equal(await page.$eval('#exact', (e) => e.hidden), false);
  for (const name of ['Voc', 'Isc', 'Pmax', 'FF', 'Roc', 'Rsc']) {
    assert.equal(Number(await page.$eval(`#exact-${name}`, (e) => e.textContent)), want[name], name);
  }
  assert.ok(await colourPixels(page, '#exactCurrentChart', 'red') > 100, 'exact current');
  assert.ok(await colourPixels(page, '#exactPowerChart', 'green') > 100, 'exact power');
  assert.equal(await page.$eval('#exactCurrentChart', (c) => c.parentElement.hidden), false);
  assert.deepEqual(await page.$$eval('#exactFigures tr', (rows) => rows.map(
                       (r) => [...r.cells].map((c, i) => (i === 1 ? '' : c.textContent)))),
                   [['Voc =', '', '[V]'], ['Isc =', '', '[A]'], ['Pmax =', '', '[W]'],
                    ['Vmp =', '', '[V]'], ['Imp =', '', '[A]'], ['FF =', '', ''],
                    ['u =', '', '[%]'], ['Roc =', '', '[Ω]'], ['Rsc =', '', '[Ω]']]);
  // The exact charts over the window's design, current and power labelled
  // in milli-units for this cell, as in the window: −6 .. 4 mA, −1 .. 3 mW.
  const {design} = orvane.exactView([0.5, 1e-13, 0.01, 10, 50000, 1, 300]);
  const drawn = await page.evaluate(() => window.drawnCharts);
  const range = (axis) => [axis.minimum, axis.maximum, axis.increment];
  for (const [id, axis, title, labels] of [
    ['exactCurrentChart', design.current, '電流 [mA]', ['4', '2', '0', '-2', '-4', '-6']],
    ['exactPowerChart', design.power, '電力 [mW]',
     ['3.0', '2.5', '2.0', '1.5', '1.0', '0.5', '0.0', '-0.5', '-1.0']]]) {
    const {chart: {bottom, left}, layout} = drawn[id];
    assert.deepEqual(range(bottom), range(design.voltage));
    assert.deepEqual(range(left), range(axis));
    assert.equal(layout.leftTitle, title);
    assert.equal(layout.bottomTitle, '電圧 [V]');
    assert.deepEqual(layout.left.texts, labels, id);
    assert.deepEqual(layout.bottom.texts, ['0.8', '0.6', '0.4', '0.2', '0.0', '-0.2'], id);
  }
  if (process.env.ORVANE_SCREENSHOT) await page.screenshot({path: process.env.ORVANE_SCREENSHOT});

  // The CSV: the sweep's points (the reference trace's doubles), the exact
  // figures and the exact curve.
  const csv = (await page.evaluate(async () => {
    let href = null;
    const click = HTMLAnchorElement.prototype.click;
    const revoke = URL.revokeObjectURL;
    HTMLAnchorElement.prototype.click = function() { href = this.href; };
    URL.revokeObjectURL = () => {};
    document.getElementById('csv').click();
    HTMLAnchorElement.prototype.click = click;
    URL.revokeObjectURL = revoke;
    return (await fetch(href)).text();
  })).split('\n');
  const tracePoints = orvane.sweepTrace(['0.5', '1e-13', '0.01', '10', '50000', '1', '300'], '.')
                          .split('\n').filter((l) => l.startsWith('point '))
                          .map((l) => l.split(' ').slice(1).map(Number));
  assert.equal(csv[0], 'V,I');
  assert.deepEqual(csv.slice(1, 1 + tracePoints.length).map((l) => l.split(',').map(Number)),
                   tracePoints);
  assert.equal(csv[2 + tracePoints.length], `Voc,${want.Voc}`);
  // The exact curve: the design's 1000 points, I as in the model.
  const exactRows = csv.slice(csv.indexOf('V,I_exact') + 1).filter((l) => l !== '')
                        .map((l) => l.split(',').map(Number));
  const view = orvane.exactView([0.5, 1e-13, 0.01, 10, 50000, 1, 300]);
  assert.deepEqual(exactRows, view.V.map((V, i) => [V, view.I[i]]));
  assert.deepEqual([exactRows.length, exactRows[0][0], exactRows[999][0]], [1000, -0.2, design.to]);

  // Clear blanks the results and the curve; the inputs stay.
  await page.click('#clear');
  await settle(page);
  assert.deepEqual(await results(page), Array(7).fill(' '));
  assert.equal(await redPixels(page), 0);
  assert.equal(await page.$eval('#exact', (e) => e.hidden), true);
  assert.equal(await page.$eval('#S', (f) => f.value), '0.5');
  assert.deepEqual(page.failures, []);
  // Nothing from the network but the page's own files from the local server
  // (the module's embedded binary and the CSV come as data: and blob:).
  const remote = (u) => !/^(data|blob):/.test(u) && !u.startsWith(`${origin}/`);
  assert.deepEqual(page.requests.filter(remote), []);
  await page.close();
});

// The properties of one widget of a Qt form: name → text, number or
// rgb(r, g, b) colour.
function formProperties(ui, widget) {
  const start = ui.indexOf(`name="${widget}"`);
  assert.ok(start > 0, widget);
  const block = ui.slice(start, ui.indexOf('</widget>', start));
  const properties = {};
  const pattern = /<property name="(\w+)">\s*(?:<(string|double|number)>([^<]*)<|<color>\s*<red>(\d+)<\/red>\s*<green>(\d+)<\/green>\s*<blue>(\d+)<\/blue>)/g;
  for (const m of block.matchAll(pattern)) {
    properties[m[1]] = m[2] === 'string' ? m[3] : m[2] ? Number(m[3]) : `rgb(${m[4]}, ${m[5]}, ${m[6]})`;
  }
  return properties;
}

test('the I-V chart has the settings of the window\'s form', async () => {
  const form = formProperties(
      readFileSync(join(process.env.ORVANE_SOURCE_DIR, 'src/app/main_window.ui'), 'utf8'), 'Chart1');
  const page = await open();
  const chart = await page.evaluate(() => kIVChart);
  const axis = (side) => Object.fromEntries(
      ['Minimum', 'Maximum', 'Increment', 'PositionPercent', 'TickLength', 'Title'].map(
          (key) => [key[0].toLowerCase() + key.slice(1), form[`${side}${key}`]]));
  assert.deepEqual(chart, {
    title: form.title, titleColor: form.titleColor, seriesColor: form.seriesColor,
    bottom: axis('bottom'), left: axis('left'),
  });
  await page.close();
});

test('a text that is no number: the error box with the full stop, the curve emptied', async () => {
  const page = await open('?sep=.&run=1');
  await finished(page);
  await page.waitForFunction(() => document.getElementById('FF').value !== ' ');
  await page.$eval('#Jph', (f) => (f.value = ''));
  await page.type('#Jph', 'abc');
  await page.click('#execute');
  await page.waitForSelector('#errorBox[open]');
  assert.equal(await page.$eval('#errorText', (e) => e.textContent),
               "'abc' は浮動小数点数ではありません.");
  await settle(page);
  assert.equal(await redPixels(page), 0, 'Execute empties the curve first');
  assert.equal(await page.$eval('#Voc', (f) => f.value), '0.66', 'results stay');
  await page.click('#errorBox button');
  await page.waitForFunction(() => !document.getElementById('errorBox').open);

  // After the error the next Execute runs normally.
  await page.$eval('#Jph', (f) => (f.value = '0.01'));
  await page.click('#execute');
  await finished(page);
  await settle(page);
  assert.ok(await redPixels(page) > 200);
  await page.close();
});

test('the address carries the inputs and the separator; run=1 executes', async () => {
  const texts = ['0,5', '1e-13', '0,012', '100', '50000', '1,1', '310'];
  const names = ['S', 'Jo', 'Jph', 'Rs', 'Rsh', 'n', 'T'];
  const query = names.map((n, i) => `${n}=${encodeURIComponent(texts[i])}`).join('&');
  const page = await open(`?${query}&sep=,&run=1`);
  await finished(page);
  await page.waitForFunction(() => document.getElementById('FF').value !== ' ');
  // The module's own trace of these texts gives the last text of each field.
  const last = {};
  for (const line of orvane.sweepTrace(texts, ',').trimEnd().split('\n')) {
    const [kind, id, text] = line.split(' ');
    if (kind === 'result') last[id] = text;
  }
  assert.deepEqual(await results(page), ['Voc', 'Isc', 'Pmax', 'FF', 'u', 'Roc', 'Rsc'].map((id) => last[id]));
  assert.match(last.Voc, /,/);
  assert.equal(await page.$eval('#sep', (s) => s.value), ',');
  await page.close();
});

test('the separator follows the browser language', async () => {
  const page = await open('', 'de-DE');
  assert.equal(await page.$eval('#sep', (s) => s.value), ',');
  await page.close();
});

test('from file:// the page computes without a worker', async () => {
  const page = await browser.newPage();
  await page.goto(`file://${join(webDir, 'index.html')}?sep=.&run=1`);
  await page.waitForSelector('body[data-ready="1"]');
  await page.waitForFunction(() => document.getElementById('FF').value !== ' ');
  assert.deepEqual(await results(page),
                   ['0.66', '0.005', '0.002512', '0.761413', '5.024824', '15.186029', '50000']);
  await page.close();
});

test('Esc stops a long sweep in the worker and keeps what it found', async () => {
  const page = await open('?sep=.&solver=scan');
  await page.click('#execute');
  await page.waitForFunction(() => document.getElementById('progress').value >= 100);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.body.classList.contains('running'));
  const stoppedAt = await page.$eval('#progress', (p) => p.value);
  assert.ok(stoppedAt < 990, `stopped at ${stoppedAt}`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await page.$eval('#progress', (p) => p.value), stoppedAt, 'the sweep has stopped');
  await settle(page);
  assert.ok(await redPixels(page) > 20, 'the points found so far stay');
  assert.equal(await page.$eval('#Voc', (f) => f.value), ' ');

  // The next Execute runs in a fresh worker, with the fast solver.
  await page.evaluate(() => history.replaceState(null, '', '?sep=.'));
  await page.click('#execute');
  await finished(page);
  await page.waitForFunction(() => document.getElementById('FF').value !== ' ');
  await page.close();
});
