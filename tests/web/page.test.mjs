// The web page in headless Chromium (Debian's, driven by puppeteer-core),
// served by a local static server: the defaults' results and curve, the
// error box, Clear, the exact view, the address and the separator. Leaves a
// screenshot after Execute in ORVANE_SCREENSHOT.
import assert from 'node:assert/strict';
import {createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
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

// The fit of a measured curve and the page on a phone and on a desktop.
const kViewports = [{width: 1280, height: 800}, {width: 390, height: 844}];
const screenshotDir = process.env.ORVANE_SCREENSHOT_DIR;
const shot = (page, name, {width, height}) =>
  screenshotDir && page.screenshot({path: join(screenshotDir, `web_${name}_${width}x${height}.png`),
                                    fullPage: true});

// A measured curve as a laboratory writes it: the cell's exact current at
// `count` voltages from −0.1 V to past Voc, with a seeded noise of about
// `noise` A, in mA and with the current of the other sign (generated
// positive). Returns the file's path and bytes.
const scratch = mkdtempSync(join(tmpdir(), 'orvane-fit-'));
after(() => rmSync(scratch, {recursive: true, force: true}));
function curveFile(name, cell, count, noise) {
  const {Voc} = orvane.exactKeyPoints(cell).points;
  const {V, I} = orvane.exactCurve(cell, -0.1, 1.05 * Voc, count);
  let seed = 1;
  const uniform = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648 - 0.5;
  const rows = V.map((v, i) => `${v},${-1000 * (I[i] + 2 * noise * (uniform() + uniform() + uniform()))}`);
  const path = join(scratch, name);
  writeFileSync(path, `Voltage [V],Current [mA]\n${rows.join('\n')}\n`);
  return {path, bytes: readFileSync(path)};
}

async function openAt(viewport, query = '?sep=.') {
  const page = await open(query);
  await page.setViewport(viewport);
  await settle(page);
  return page;
}

// The page fits no wider than the viewport.
const overflow = (page) => page.evaluate(() => document.documentElement.scrollWidth - innerWidth);

async function fitThrough(page, path) {
  const input = await page.$('#fitFile');
  await input.uploadFile(path);
  await page.waitForFunction(() => !document.getElementById('fitReport').hidden &&
                                    !document.body.classList.contains('fitting'));
}

const kGood = [1, 1e-10, 0.03, 0.5, 2000, 1.2, 300];
const kNoShunt = [1, 1e-10, 0.03, 0.5, 1e7, 1.2, 300];  // Rsh beyond what the noise shows

for (const viewport of kViewports) {
  test(`a fit from a file at ${viewport.width}×${viewport.height}: the report, the fields, the charts`,
       async () => {
    for (const [name, cell, undetermined] of [['good', kGood, []], ['no-shunt', kNoShunt, ['Rsh']]]) {
      const file = curveFile(`${name}.csv`, cell, 150, 3e-5);
      const want = orvane.fitMeasuredCurve(file.bytes, {S: '1', T: '300', sign: 'auto'}, '.');
      assert.equal(want.error, undefined);
      const page = await openAt(viewport);
      await page.$eval('#S', (f) => (f.value = '1'));
      await fitThrough(page, file.path);
      await page.waitForFunction(() => document.getElementById('FF').value !== ' ');

      // Every parameter: the module's value and errors at full precision,
      // the rounded texts, 未定 where the curve does not determine it.
      const rows = await page.$$eval('#fitTable tbody tr', (trs) => trs.map((tr) => ({
        cells: [...tr.cells].map((c) => c.textContent), value: Number(tr.dataset.value),
        error: tr.dataset.error, correlated: tr.dataset.correlatedError})));
      assert.deepEqual(rows.map((r) => r.cells[0]), ['Jo =', 'Jph =', 'Rs =', 'Rsh =', 'n =']);
      want.parameters.forEach((p, k) => {
        const row = rows[k];
        assert.equal(row.value, p.value, p.name);
        assert.equal(row.error, String(p.error), p.name);
        assert.equal(row.correlated, String(p.correlatedError), p.name);
        assert.equal(row.cells[1], p.text + (undetermined.includes(p.name) ? '未定' : ''), p.name);
        assert.equal(row.cells[2], `± ${p.errorText}`);
        assert.equal(row.cells[3], `± ${p.correlatedErrorText}`);
        assert.equal(Number(row.cells[5]), p.value);
        assert.equal(row.cells[4], p.unit ? `[${p.unit}]` : '');
      });
      // The known cell within three standard errors of every determined
      // parameter; the undetermined with an infinite error.
      want.parameters.forEach((p, k) => {
        const truth = cell[[1, 2, 3, 4, 5][k]];
        if (undetermined.includes(p.name)) {
          assert.equal(p.error, null, p.name);
        } else {
          assert.ok(Math.abs(p.value - truth) <= 3 * p.error, `${p.name} ${p.value} ± ${p.error}`);
        }
      });
      // The fields hold the rounded values, each wholly visible; S and T
      // stay.
      assert.deepEqual(await page.$$eval('#inputs input', (f) => f.map((x) => x.value)),
                       ['1', ...want.parameters.map((p) => p.text), '300']);
      assert.deepEqual(await page.$$eval('#inputs input', (f) => f.filter(
                           (x) => x.scrollWidth > x.clientWidth).map((x) => x.id)), []);
      const summary = await page.$$eval('#fitSummary li', (l) => l.map((x) => x.textContent));
      // RMS and largest residual to three digits in A, two in % of Isc.
      for (const [line, label, inA, inPercent] of [
        [summary[0], '残差の RMS', want.rms, want.rmsOfIsc],
        [summary[1], '最大の残差', want.max, want.maxOfIsc]]) {
        const m = line.match(/^(.+) = (\S+) A \(Isc の (\S+) %\)$/);
        assert.ok(m, line);
        assert.equal(m[1], label);
        assert.equal(Number(m[2]), Number(inA.toPrecision(3)), line);
        assert.equal(Number(m[3]), Number(inPercent.toPrecision(2)), line);
      }
      assert.ok(want.rms > 2e-5 && want.rms < 4e-5, `the noise's RMS: ${want.rms}`);
      assert.equal(summary[2], 'フィットした点: 150 / 150');
      assert.deepEqual(await page.$$eval('#fitWarnings li', (l) => l.map((x) => x.textContent)),
                       want.warnings.map((w) => w.text));
      assert.match(want.warnings[0].text, /符号を反転して読みました/);
      assert.deepEqual(await page.$$eval('#fitReader li', (l) => l.map((x) => x.textContent)),
                       want.reader);
      assert.deepEqual(await page.$$eval('#fitLegend li', (l) => l.map((x) => x.textContent)),
                       ['厳密解 (入力値)', '従来法の点', '測定点', 'フィット (全桁)']);
      await settle(page);
      assert.ok(await colourPixels(page, '#fitChart', 'green') > 150, 'measured points');
      assert.ok(await colourPixels(page, '#residualChart', 'green') > 150, 'residuals');
      assert.ok(await colourPixels(page, '#fitChart', 'red') > 100, 'exact curve');
      assert.ok(await overflow(page) <= 0, 'no horizontal scrolling');
      await shot(page, `fit_${name}`, viewport);
      assert.deepEqual(page.failures, []);
      await page.close();
    }
  });

  test(`the report of a file equals orvane-cli's record at ${viewport.width}×${viewport.height}`,
       async () => {
    // tests/data/fit_page_curve.json is `orvane-cli fit --format=json --S 1
    // --T 300` of the curve (kept current by the CTest fit_page_record).
    const data = join(process.env.ORVANE_SOURCE_DIR, 'tests/data');
    const cli = JSON.parse(readFileSync(join(data, 'fit_page_curve.json'), 'utf8'));
    const page = await openAt(viewport);
    await page.$eval('#S', (f) => (f.value = '1'));
    await fitThrough(page, join(data, 'fit_page_curve.csv'));
    const rows = await page.$$eval('#fitTable tbody tr', (trs) => trs.map((tr) => ({
      value: Number(tr.dataset.value), error: Number(tr.dataset.error),
      correlated: Number(tr.dataset.correlatedError)})));
    // The same fit in the module's arithmetic (double-double where the
    // native tool has x87; the minimiser stops within its tolerance of the
    // optimum): values equal to far below their standard errors, so their
    // rounded texts are the same; errors to 1e-6.
    const near = (a, b, within, what) => assert.ok(Math.abs(a - b) <= within, `${what}: ${a} ${b}`);
    ['Jo', 'Jph', 'Rs', 'Rsh', 'n'].forEach((name, k) => {
      const se = cli.standard_errors[name];
      near(rows[k].value, cli.parameters[name], 1e-4 * se, name);
      near(rows[k].error, se, 1e-6 * se, `${name} error`);
      const correlated = cli.standard_errors_correlated[name];
      near(rows[k].correlated, correlated, 1e-6 * correlated, `${name} correlated error`);
    });
    const summary = await page.$$eval('#fitSummary li', (l) => l.map((x) => x.textContent));
    assert.equal(Number(summary[0].match(/= (\S+) A/)[1]), Number(cli.rms_residual.toPrecision(3)));
    assert.equal(Number(summary[1].match(/= (\S+) A/)[1]), Number(cli.max_residual.toPrecision(3)));
    assert.equal(summary[2], `フィットした点: ${cli.points} / ${cli.points}`);
    assert.ok(await overflow(page) <= 0, 'no horizontal scrolling');
    assert.deepEqual(page.failures, []);
    await page.close();
  });

  test(`the 条件 panel and データシートから… at ${viewport.width}×${viewport.height}`, async () => {
    const page = await openAt(viewport);
    await page.click('#execute');
    await finished(page);
    const reference = orvane.parseInputs(orvane.cellInputs().map((i) => i.defaultText), '.').values;
    // The module's materials, in its order.
    assert.deepEqual(await page.$$eval('#condMaterial option', (o) => o.map((e) => e.value)),
                     orvane.materials().map((m) => m.name));
    const setCondition = (values) => page.evaluate((v) => {
      for (const [id, value] of Object.entries(v)) {
        const e = document.getElementById(id);
        if (e.type === 'checkbox') e.checked = value; else e.value = value;
        e.dispatchEvent(new Event('change'));
      }
    }, values);
    await setCondition({conditionsOn: true, condG: '800', condT: '318.15', condMaterial: 'CdTe',
                        condAlpha: '1e-5'});
    const want = orvane.conditionsView(reference, 800, 318.15, 'CdTe', 1e-5);
    for (const name of ['Voc', 'Isc', 'Pmax', 'u']) {
      assert.equal(await page.$eval(`#exact-${name}`, (e) => e.textContent), String(want.points[name]));
    }
    assert.ok(await colourPixels(page, '#exactCurrentChart', 'red') > 50);
    assert.equal(await page.$eval('#conditionsNote', (e) => e.textContent),
                 '条件: G = 800 W/m², T = 318.15 K, CdTe');
    // The CSV names the conditions before the translated cell's figures.
    const csv = await page.evaluate(async () => {
      let href = null;
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function() { href = this.href; };
      const revoke = URL.revokeObjectURL;
      URL.revokeObjectURL = () => {};
      document.getElementById('csv').click();
      HTMLAnchorElement.prototype.click = click;
      URL.revokeObjectURL = revoke;
      return (await fetch(href)).text();
    });
    assert.ok(csv.includes('\nG [W/m^2],800\nT [K],318.15\nmaterial,CdTe\nalpha_Jsc [A/cm^2/K],0.00001\n' +
                           `Voc,${want.points.Voc}\n`), csv.slice(-3000, -2000));
    await setCondition({condG: '-5'});
    assert.equal(await page.$eval('#conditionsError', (e) => e.textContent),
                 'G は 0 以上の数 [W/m²] です: -5');
    assert.equal(await page.$eval('#exactCharts', (e) => e.hidden), true);
    await setCondition({condG: '1000', condT: '100', condAlpha: '0.001'});
    assert.match(await page.$eval('#conditionsError', (e) => e.textContent), /^この条件には換算できません: /);
    await setCondition({condT: '298.15', condAlpha: '0'});
    assert.equal(await page.$eval('#conditionsError', (e) => e.hidden), true);

    // The datasheet of a Kyocera KC200GT, first with Imp above Isc.
    await page.click('#fromDatasheet');
    const figures = {Isc: '8.21', Voc: '32.9', Imp: '9', Vmp: '26.3', alpha_Isc: '4.926e-3',
                     beta_Voc: '-0.1168', Ns: '54'};
    for (const [name, text] of Object.entries(figures)) await page.type(`#datasheet-${name}`, text);
    await page.select('#datasheetMaterial', 'c-Si');
    await page.click('#datasheetOk');
    assert.match(await page.$eval('#datasheetError', (e) => e.textContent), /^データシートの Imp では解けません: /);
    const box = await page.$eval('#datasheetBox', (d) => d.getBoundingClientRect().toJSON());
    assert.ok(box.left >= 0 && box.right <= viewport.width, JSON.stringify(box));
    assert.ok(await overflow(page) <= 0, 'no horizontal scrolling');
    await shot(page, 'datasheet', viewport);
    await page.$eval('#datasheet-Imp', (e) => (e.value = '7.61'));
    await page.click('#datasheetOk');
    await finished(page);
    assert.equal(await page.$eval('#datasheetBox', (d) => d.open), false);
    const solved = orvane.solveDatasheet({Isc: 8.21, Voc: 32.9, Imp: 7.61, Vmp: 26.3,
                                          alpha_Isc: 4.926e-3, beta_Voc: -0.1168, Ns: 54}, 'c-Si',
                                         reference[0]);
    const written = await page.$$eval('#inputs input', (f) => f.map((e) => Number(e.value)));
    assert.deepEqual(written, solved.parameters);
    assert.equal(Number(await page.$eval('#condAlpha', (e) => e.value)), solved.alphaJsc);
    assert.ok(await overflow(page) <= 0, 'no horizontal scrolling');
    await shot(page, 'conditions', viewport);
    assert.deepEqual(page.failures, []);
    await page.close();
  });

  test(`the error box at ${viewport.width}×${viewport.height}: in Japanese, wholly visible`,
       async () => {
    const path = join(scratch, 'bad.csv');
    writeFileSync(path, 'V,I\n0,1\n0.1,0.9\n0.2,abc\n0.3,0.5\n');
    const page = await openAt(viewport);
    const input = await page.$('#fitFile');
    await input.uploadFile(path);
    await page.waitForSelector('#errorBox[open]');
    assert.equal(await page.$eval('#errorText', (e) => e.textContent),
                 "測定データを読み込めません: 4 行目: I が数値ではありません: 'abc'");
    const box = await page.$eval('#errorBox', (d) => d.getBoundingClientRect().toJSON());
    assert.ok(box.left >= 0 && box.top >= 0 && box.right <= viewport.width &&
              box.bottom <= viewport.height, JSON.stringify(box));
    assert.ok(await overflow(page) <= 0, 'no horizontal scrolling');
    await shot(page, 'error', viewport);
    // The fields stay as they were.
    assert.equal(await page.$eval('#Jo', (f) => f.value), '1e-13');
    await page.close();
  });

  test(`tab order and text size at ${viewport.width}×${viewport.height}`, async () => {
    const page = await openAt(viewport);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'S', 'the first field focused');
    const order = [];
    for (let i = 0; i < 16; ++i) {
      order.push(await page.evaluate(() => document.activeElement.id));
      await page.keyboard.press('Tab');
    }
    assert.deepEqual(order, ['S', 'Jo', 'Jph', 'Rs', 'Rsh', 'n', 'T', 'execute',
                             'Voc', 'Isc', 'Pmax', 'FF', 'u', 'Roc', 'Rsc', 'clear']);
    // Every control inside the viewport's width; on a phone no text below
    // 14 px.
    const controls = await page.$$eval('input, button, select, a', (all) => all
        .filter((e) => e.offsetParent !== null)
        .map((e) => ({id: e.id || e.textContent, right: e.getBoundingClientRect().right})));
    for (const c of controls) assert.ok(c.right <= viewport.width, `${c.id} at ${c.right}`);
    if (viewport.width < 576) {
      const small = await page.evaluate(() => [...document.querySelectorAll('label, span, li, p, h2, h3, a, button, input, select, td, th')]
          .filter((e) => e.offsetParent !== null && e.textContent.trim() !== '' &&
                         parseFloat(getComputedStyle(e).fontSize) < 14)
          .map((e) => e.id || e.textContent));
      assert.deepEqual(small, []);
    }
    assert.ok(await overflow(page) <= 0, 'no horizontal scrolling');
    await page.click('#execute');
    await finished(page);
    await settle(page);
    await shot(page, 'execute', viewport);
    await page.close();
  });
}

test('Esc and the cancel button stop a fit; the fields stay', async () => {
  // Enough points that the fit takes seconds.
  const file = curveFile('long.csv', kGood, 100000, 3e-5);
  const page = await openAt(kViewports[0]);
  for (const stop of ['Escape', 'button']) {
    await (await page.$('#fitFile')).uploadFile(file.path);
    await page.waitForSelector('body.fitting');
    assert.equal(await page.$eval('#fitStatus', (s) => s.textContent), 'フィット中… Esc で中止');
    assert.equal(await page.$eval('#progress', (p) => p.hasAttribute('value')), false, 'busy');
    if (stop === 'Escape') await page.keyboard.press('Escape');
    else await page.click('#fitCancel');
    await page.waitForFunction(() => !document.body.classList.contains('fitting'));
    assert.equal(await page.$eval('#fitStatus', (s) => s.textContent), 'フィットを中止しました');
    assert.equal(await page.$eval('#fitCancel', (b) => b.hidden), true);
    assert.equal(await page.$eval('#Jo', (f) => f.value), '1e-13');
    assert.equal(await page.$eval('#fitReport', (r) => r.hidden), true);
  }
  // The next fit runs in a fresh worker.
  await page.$eval('#S', (f) => (f.value = '1'));
  await fitThrough(page, curveFile('again.csv', kGood, 150, 3e-5).path);
  assert.notEqual(await page.$eval('#Jo', (f) => f.value), '1e-13');
  await page.close();
});

test('a file dropped on the page is fitted; the fields in the page\'s separator', async () => {
  const {bytes} = curveFile('dropped.csv', kGood, 150, 3e-5);
  const page = await openAt(kViewports[0], '?sep=,');
  await page.$eval('#S', (f) => (f.value = '1'));
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.items.add(new File([text], 'dropped.csv', {type: 'text/csv'}));
    const target = document.getElementById('chart');
    target.dispatchEvent(new DragEvent('dragover', {dataTransfer: data, bubbles: true, cancelable: true}));
    target.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
  }, bytes.toString('utf8'));
  await page.waitForFunction(() => !document.getElementById('fitReport').hidden);
  assert.equal(await page.$eval('#fitFileName', (e) => e.textContent), 'dropped.csv');
  assert.equal(await page.evaluate(() => document.body.classList.contains('dragging')), false);
  const want = orvane.fitMeasuredCurve(bytes, {S: '1', T: '300'}, '.');
  assert.deepEqual(await page.$$eval('#Jo, #Jph, #Rs, #Rsh, #n', (f) => f.map((x) => x.value)),
                   want.parameters.map((p) => p.text.replace('.', ',')));
  assert.match(await page.$eval('#Rs', (f) => f.value), /^0,\d+$/);
  // Execute takes them as they are.
  await page.waitForFunction(() => document.getElementById('FF').value !== ' ');
  assert.equal(await page.$eval('#errorBox', (d) => d.open), false);
  await page.close();
});

// The exact view's downloads, caught at URL.createObjectURL with the link's
// click held back: {name: {type, bytes | text}}.
async function exactDownloads(page) {
  await page.evaluate(() => {
    window.downloads = {};
    const make = URL.createObjectURL;
    let blob = null;
    URL.createObjectURL = (b) => ((blob = b), make(b));
    HTMLAnchorElement.prototype.click = function() {
      window.downloads[this.download] = blob;
    };
  });
  for (const id of ['#exactCsv', '#exactPng', '#exactSvg']) await page.click(id);
  await page.waitForFunction(() => Object.keys(window.downloads).length === 3);
  return page.evaluate(async () => {
    const out = {};
    for (const [name, blob] of Object.entries(window.downloads)) {
      out[name] = {type: blob.type, bytes: [...new Uint8Array(await blob.arrayBuffer())],
                   text: await blob.text()};
    }
    return out;
  });
}

test('the exact view downloads as PNG, SVG and the window\'s tidy CSV', async () => {
  // The defaults in the page's "," separator; the files keep ".".
  const page = await open('?S=0%2C5&Jph=0%2C01&sep=%2C&run=1', 'de-DE');
  await finished(page);
  await page.waitForFunction(() => !document.getElementById('exact').hidden);
  const files = await exactDownloads(page);
  assert.deepEqual(Object.keys(files).sort(),
                   ['orvane-exact.csv', 'orvane-exact.png', 'orvane-exact.svg']);

  // PNG: the signature, and three pixels per CSS pixel of the two charts
  // stacked.
  const png = files['orvane-exact.png'];
  assert.deepEqual(png.bytes.slice(0, 8), [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const u32 = (k) => new DataView(Uint8Array.from(png.bytes).buffer).getUint32(k);
  const sizes = await page.$$eval('#exactCurrentChart, #exactPowerChart',
                                  (c) => c.map((x) => [x.clientWidth, x.clientHeight]));
  assert.deepEqual([u32(16), u32(20)], [3 * Math.max(sizes[0][0], sizes[1][0]),
                                        3 * (sizes[0][1] + sizes[1][1])]);

  // SVG: parses, carries the titles and labels as <text>, and every point
  // of every curve lies inside the rectangle of its clip path.
  const svg = await page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    if (doc.querySelector('parsererror')) return {error: doc.querySelector('parsererror').textContent};
    const clips = {};
    for (const c of doc.querySelectorAll('clipPath')) {
      const r = c.querySelector('rect');
      const [x, y, w, h] = ['x', 'y', 'width', 'height'].map((a) => Number(r.getAttribute(a)));
      clips[c.id] = {x0: x, y0: y, x1: x + w, y1: y + h};
    }
    const outside = [];
    let points = 0;
    for (const p of doc.querySelectorAll('path')) {
      const id = /url\(#(.*)\)/.exec(p.getAttribute('clip-path') || '')?.[1];
      const r = clips[id];
      if (!r) {
        outside.push(`unclipped ${p.getAttribute('d').slice(0, 40)}`);
        continue;
      }
      const xy = p.getAttribute('d').match(/-?[\d.]+(e-?\d+)?/g).map(Number);
      for (let k = 0; k + 1 < xy.length; k += 2, ++points) {
        const inside = xy[k] >= r.x0 - 1e-3 && xy[k] <= r.x1 + 1e-3 &&
                       xy[k + 1] >= r.y0 - 1e-3 && xy[k + 1] <= r.y1 + 1e-3;
        if (!inside) outside.push(`${xy[k]},${xy[k + 1]} outside ${JSON.stringify(r)}`);
      }
    }
    return {texts: [...doc.querySelectorAll('text')].map((t) => t.textContent),
            paths: doc.querySelectorAll('path').length, points, outside};
  }, files['orvane-exact.svg'].text);
  assert.equal(svg.error, undefined);
  assert.equal(files['orvane-exact.svg'].type, 'image/svg+xml');
  for (const title of ['I-V 特性（厳密解）', '出力', '電圧 [V]']) assert.ok(svg.texts.includes(title), title);
  assert.equal(svg.paths, 2);
  assert.ok(svg.points > 100, `${svg.points} points`);
  assert.deepEqual(svg.outside, []);

  // CSV: the `#` lines, the module's columns, and V and I_exact reading back
  // as the module's exact curve, in "." whatever the page's separator.
  const lines = files['orvane-exact.csv'].text.trimEnd().split('\n');
  const comments = lines.filter((l) => l.startsWith('#'));
  assert.ok(comments.includes('# Jo = 1e-13 [A/cm^2]'), comments.join('\n'));
  const want = orvane.exactKeyPoints([0.5, 1e-13, 0.01, 10, 50000, 1, 300]).points;
  assert.ok(comments.includes(`# Voc = ${want.Voc} [V]`), comments.join('\n'));
  const body = lines.slice(comments.length);
  assert.equal(body[0], orvane.exactCsvColumns().join(','));
  assert.equal(body[0], 'V,I_exact,P_exact,I_legacy,I_measured,I_fit,residual');
  const rows = body.slice(1).map((l) => l.split(','));
  assert.ok(rows.every((r) => r.length === 7));
  const view = orvane.exactView([0.5, 1e-13, 0.01, 10, 50000, 1, 300]);
  const exact = new Map(view.V.map((V, k) => [V, view.I[k]]));
  let matched = 0;
  for (const [V, I, P, legacy] of rows) {
    if (exact.has(Number(V))) {
      assert.equal(Number(I), exact.get(Number(V)), `I_exact at ${V}`);
      assert.equal(Number(P), -Number(V) * Number(I));
      ++matched;
    }
    if (legacy !== '') assert.notEqual(I, '', `the sweep's row at ${V} has its exact current`);
  }
  assert.equal(matched, view.V.length);
  assert.ok(rows.some((r) => r[3] !== ''), 'the sweep\'s currents');
  assert.deepEqual(rows.map((r) => Number(r[0])), rows.map((r) => Number(r[0])).sort((a, b) => a - b));
  assert.deepEqual(page.failures, []);
  await page.close();
});
