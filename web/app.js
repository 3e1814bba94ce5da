// The page: the window's inputs, Execute and Clear, the results, the
// progress bar, the I-V chart, the exact key points and the fit of a
// measured curve with its report. The sweep and the fit run in a Web Worker
// (in the page itself where the browser refuses workers, as from file://);
// Esc stops either, a sweep keeping what it found.
'use strict';

// The window's form writes the efficiency's percent sign as the one
// character ㌫ (Label24 of src/app/main_window.ui); the result fields do the
// same, the exact figures keep "%".
const kFormGlyphs = {'%': '㌫'};

const $ = (id) => document.getElementById(id);

// The decimal separator of the browser's language: "," or ".".
function browserSeparator() {
  const parts = new Intl.NumberFormat(navigator.language).formatToParts(1.5);
  const decimal = parts.find((part) => part.type === 'decimal');
  return decimal && decimal.value === ',' ? ',' : '.';
}

createOrvane().then((orvane) => {
  // Names, units and order of the inputs, results and key points: the
  // core's tables, through the module.
  const inputs = orvane.cellInputs();
  const resultNames = orvane.resultFields().map((result) => result.name);
  const keyPoints = orvane.keyPointFields();
  const fields = {};
  const curve = {xs: [], ys: []};
  let worker = null;
  let running = null;  // the worker of the sweep that runs, or null
  let exact = null;    // the last exact key points shown
  let exactView = null;  // {design, V, I} of the exact view's curves
  let sweepStart = 0;  // performance.now() at the start of the sweep
  let pendingJob = null;  // the job given to the worker

  // A row of a group (label, field, unit), the i-th: the style sheet puts
  // it at the form's place, or in the phone's column.
  function addRow(group, i, name, unit) {
    const row = document.createElement('div');
    row.className = 'row';
    row.style.setProperty('--row', i);
    const label = document.createElement('label');
    label.className = 'name';
    label.htmlFor = name;
    label.textContent = `${name} =`;
    const field = document.createElement('input');
    field.id = name;
    const span = document.createElement('span');
    span.className = 'unit';
    span.textContent = unit ? `[${unit}]` : '';
    row.append(label, field, span);
    group.append(row);
    return field;
  }
  // The input rows and the result rows, at the window's places.
  inputs.forEach((input, i) => {
    fields[input.name] = addRow($('inputs'), i, input.name, input.displayUnit);
    fields[input.name].value = input.defaultText;
  });
  orvane.resultFields().forEach((result, i) => {
    addRow($('results'), i, result.name, kFormGlyphs[result.unit] || result.unit).value = ' ';
  });

  // The address fills the fields and the separator; run=1 executes at once.
  const query = new URLSearchParams(location.search);
  for (const input of inputs) {
    if (query.has(input.name)) fields[input.name].value = query.get(input.name);
  }
  const sep = query.get('sep');
  $('sep').value = sep === '.' || sep === ',' ? sep : browserSeparator();

  const separator = () => $('sep').value;
  // solver=scan in the address takes the literal scan (the same results,
  // far slower: the way to watch a long sweep and to stop it with Esc).
  const solver = () =>
    new URLSearchParams(location.search).get('solver') === 'scan' ? 'scan' : 'fast';
  const texts = () => inputs.map((input) => fields[input.name].value);
  // A figure at full precision (JavaScript's shortest text that reads back
  // as the same double) in the page's separator: the exact figures and the
  // CSV.
  const fullText = (v) => String(v).replace('.', separator());

  function shareLink() {
    const params = new URLSearchParams();
    for (const input of inputs) params.set(input.name, fields[input.name].value);
    params.set('sep', separator());
    if (solver() === 'scan') params.set('solver', 'scan');
    return `${location.pathname}?${params}`;
  }
  const updateLink = () => ($('link').href = `${shareLink()}&run=1`);

  let drawPending = false;
  function redraw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => {
      drawPending = false;
      drawChart(orvane, $('chart'), kIVChart, [{...curve, color: kIVChart.seriesColor}], separator());
      drawFitCharts();
    });
  }

  function showError(error) {
    $('errorText').textContent = error.text;
    if (!$('errorBox').open) $('errorBox').showModal();
  }

  function clearCurve() {
    curve.xs = [];
    curve.ys = [];
    redraw();
  }

  // One sweep event, from the worker or from the page's own run.
  function handle(event) {
    switch (event.type) {
      case 'progress': $('progress').value = event.position; break;
      case 'point': curve.xs.push(event.V); curve.ys.push(event.I); redraw(); break;
      case 'result': $(event.name).value = event.text; break;
      case 'error': showError(event.error); break;
      case 'fitted':
        running = null;
        document.body.classList.remove('running', 'fitting');
        $('progress').value = 0;
        $('fitCancel').hidden = true;
        showFit(event.report);
        break;
      case 'done':
        running = null;
        document.body.classList.remove('running');
        performance.measure('orvane-sweep', {start: sweepStart});
        break;
    }
  }

  // Runs a job in the page itself, for browsers that refuse the worker.
  function runHere(job) {
    if (job.kind === 'fit') {
      handle({type: 'fitted', report: orvane.fitMeasuredCurve(job.bytes, job.options, job.separator)});
      return;
    }
    orvane.runSweep(job.texts, job.separator, {
      progress: (position) => handle({type: 'progress', position}),
      point: (V, I) => handle({type: 'point', V, I}),
      result: (name, text) => handle({type: 'result', name, text}),
      error: (error) => handle({type: 'error', error}),
    }, job.solver);
    handle({type: 'done'});
  }

  function startWorker() {
    try {
      worker = new Worker('worker.js');
      worker.onmessage = (e) => handle(e.data);
      // A worker that cannot load (file:// and the like) leaves the sweeps
      // to the page, starting with the one it was given.
      worker.onerror = () => {
        const failed = worker;
        worker = null;
        failed.terminate();
        if (running === failed && pendingJob) {
          running = null;
          document.body.classList.remove('running');
          runHere(pendingJob);
        }
      };
    } catch (e) {
      worker = null;
    }
  }

  function cancel() {
    if (!running) return;
    running.terminate();
    running = null;
    if (document.body.classList.contains('fitting')) {
      $('fitStatus').textContent = 'フィットを中止しました';
      $('progress').value = 0;
      $('fitCancel').hidden = true;
    }
    document.body.classList.remove('running', 'fitting');
    startWorker();
  }

  function showExact() {
    const converted = orvane.parseInputs(texts(), separator());
    const body = $('exactFigures').tBodies[0];
    body.replaceChildren();
    exactView = null;
    exact = null;
    // A text that does not convert is Execute's error; the view stays shut.
    $('exact').hidden = Boolean(converted.error);
    if (converted.error) return;
    // Under 条件で計算 the fields are the reference set, translated to the
    // panel's G and T; a bad condition is named in the panel.
    const at = conditions();
    $('conditionsError').hidden = !at.error;
    $('conditionsError').textContent = at.error || '';
    $('conditionsNote').hidden = !at.title;
    $('conditionsNote').textContent = at.title || '';
    if (at.error) {
      $('exactReason').hidden = false;
      $('exactReason').textContent = '厳密解はありません: 条件の値が正しくありません';
      $('exactCharts').hidden = true;
      return;
    }
    const translated = at.on ? orvane.conditionsView(converted.values, at.G, at.T, at.material,
                                                     at.alpha) : null;
    if (translated && translated.translation) {
      $('conditionsError').hidden = false;
      $('conditionsError').textContent = `この条件には換算できません: ${translated.reason}`;
    }
    const got = translated || orvane.exactKeyPoints(converted.values);
    exact = got.points || null;
    $('exactReason').hidden = !got.reason;
    $('exactReason').textContent = got.reason ? `厳密解はありません: ${got.reason}` : '';
    $('exactCharts').hidden = !exact;
    if (!exact) return;
    // The window's design: the exact current and power from the sweep's
    // first voltage to past Voc, over its ranges and label steps.
    const view = translated || orvane.exactView(converted.values);
    $('exactCurveReason').hidden = !view.reason;
    $('exactCurveReason').textContent = view.reason || '';
    $('exactCharts').hidden = Boolean(view.reason);
    if (view.design) {
      exactView = view;
      drawExactCharts();
    }
    for (const {name, unit} of keyPoints) {
      const row = body.insertRow();
      row.insertCell().textContent = `${name} =`;
      const value = row.insertCell();
      value.className = 'value';
      value.id = `exact-${name}`;
      value.textContent = fullText(exact[name]);
      row.insertCell().textContent = unit ? `[${unit}]` : '';
    }
  }

  // The current I as in the model and the delivered power −V·I against V,
  // each over the design's range.
  // The exact view's two charts as [canvas id, chart, curves].
  function exactPlots() {
    const {design, V, I} = exactView;
    const power = V.map((v, k) => -v * I[k]);
    return [
      ['exactCurrentChart', exactChart('I-V 特性（厳密解）', '電流', 'A', design.voltage,
                                       design.current, 'rgb(255, 0, 0)'), I],
      ['exactPowerChart', exactChart('出力', '電力', 'W', design.voltage, design.power,
                                     'rgb(0, 128, 0)'), power],
    ].map(([id, chart, values]) => [id, chart, [{xs: V, ys: values, color: chart.seriesColor}]]);
  }
  function drawExactCharts() {
    if (!exactView) return;
    for (const [id, chart, curves] of exactPlots()) drawChart(orvane, $(id), chart, curves, separator());
  }

  function save(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  }
  // The exact view's charts stacked as the window exports them, the current
  // over the power, each at its canvas' CSS size.
  const exactSizes = () => exactPlots().map(([id]) => [$(id).clientWidth || $(id).width,
                                                       $(id).clientHeight || $(id).height]);
  // PNG: three pixels per CSS pixel (288 dpi against the screen's 96).
  function exportPng() {
    if (!exactView) return;
    const scale = 3, sizes = exactSizes();
    const out = document.createElement('canvas');
    out.width = scale * Math.max(...sizes.map(([w]) => w));
    out.height = scale * sizes.reduce((sum, [, h]) => sum + h, 0);
    const ctx = out.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, out.width, out.height);
    let top = 0;
    exactPlots().forEach(([, chart, curves], i) => {
      const canvas = document.createElement('canvas');
      [canvas.width, canvas.height] = sizes[i];
      drawChart(orvane, canvas, chart, curves, separator(), scale);
      ctx.drawImage(canvas, 0, top);
      top += canvas.height;
    });
    out.toBlob((blob) => save(blob, 'orvane-exact.png'), 'image/png');
  }
  // SVG: the same drawing through chart.js' SVG context, texts as <text>.
  function exactSvgText() {
    const sizes = exactSizes();
    const width = Math.max(...sizes.map(([w]) => w));
    const height = sizes.reduce((sum, [, h]) => sum + h, 0);
    let top = 0, body = '';
    exactPlots().forEach(([id, chart, curves], i) => {
      const canvas = new SvgCanvas(sizes[i][0], sizes[i][1], id);
      drawChart(orvane, canvas, chart, curves, separator(), 1);
      body += `<g transform="translate(0 ${top})">${canvas.getContext().markup()}</g>`;
      top += sizes[i][1];
    });
    return `<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" ` +
           `width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">` +
           `<rect width="${width}" height="${height}" fill="#fff"/>${body}</svg>\n`;
  }
  function exportSvg() {
    if (exactView) save(new Blob([exactSvgText()], {type: 'image/svg+xml'}), 'orvane-exact.svg');
  }

  // The window's tidy CSV of the exact view: `#` lines with the inputs (and
  // the conditions with the reference set), the exact key points, then the
  // module's columns, one row per voltage of the exact curve and the sweep.
  // Figures with "." at full precision, whatever the page's separator.
  function exactCsvText() {
    const unit = (u) => (u ? ` [${u}]` : '');
    const converted = orvane.parseInputs(texts(), separator());
    const at = conditions();
    const translated = at.on && exactView.cell;
    const shown = translated ? exactView.cell : converted.values;
    let text = '# Orvane: the exact solution of the single-diode model\n# inputs\n';
    inputs.forEach((input, k) => (text += `# ${input.name} = ${shown[k]}${unit(input.unit)}\n`));
    if (translated) {
      text += `# translated from the reference set at G = ${at.G} [W/m^2], T = ${at.T} [K], ` +
              `material ${at.material}, alpha_Jsc = ${at.alpha} [A/cm^2/K]\n`;
      inputs.forEach((input, k) => {
        if (input.name !== 'T') {
          text += `# reference ${input.name} = ${converted.values[k]}${unit(input.unit)}\n`;
        }
      });
    }
    text += '# exact key points\n';
    for (const {name, asciiUnit} of keyPoints) text += `# ${name} = ${exact[name]}${unit(asciiUnit)}\n`;
    const columns = orvane.exactCsvColumns();
    text += `${columns.join(',')}\n`;
    // Rows by voltage: the exact curve's, then the sweep's (its exact
    // current where the module gives one).
    const rows = new Map();
    const row = (V) => {
      if (!rows.has(V)) rows.set(V, {V});
      return rows.get(V);
    };
    exactView.V.forEach((V, k) => (row(V).I_exact = exactView.I[k]));
    if (!translated) {
      curve.xs.forEach((V, k) => {
        const r = row(V);
        r.I_legacy = curve.ys[k];
        if (r.I_exact === undefined) {
          const got = orvane.exactCurve(shown, V, V, 2);  // a curve has two points at least
          if (got.I) r.I_exact = got.I[0];
        }
      });
    }
    for (const r of [...rows.values()].sort((a, b) => a.V - b.V)) {
      if (r.I_exact !== undefined) r.P_exact = -r.V * r.I_exact;
      text += `${columns.map((c) => (r[c] === undefined ? '' : String(r[c]))).join(',')}\n`;
    }
    return text;
  }
  function exportCsv() {
    if (exactView) save(new Blob([exactCsvText()], {type: 'text/csv'}), 'orvane-exact.csv');
  }

  // The 条件 panel: the module's materials; its settings as
  // {on, G, T, material, alpha, title} or {error} (Japanese, naming the
  // field) for a value that does not convert or lies outside its range.
  const materials = orvane.materials();
  for (const id of ['condMaterial', 'datasheetMaterial']) {
    for (const {name, description} of materials) {
      const option = new Option(name, name);
      option.title = description;
      $(id).append(option);
    }
  }
  function conditions() {
    if (!$('conditionsOn').checked) return {on: false};
    const read = (id, name, range, ok) => {
      const text = $(id).value;
      const got = orvane.parseInput(text, separator());
      if (got.error) return {error: `${name} が数値として読めません: 「${text}」`};
      if (!Number.isFinite(got.value) || !ok(got.value)) return {error: `${name} は ${range} です: ${text}`};
      return {value: got.value};
    };
    const G = read('condG', 'G', '0 以上の数 [W/m²]', (v) => v >= 0);
    if (G.error) return G;
    const T = read('condT', 'T', '0 より大きい数 [K]', (v) => v > 0);
    if (T.error) return T;
    const alpha = read('condAlpha', 'α_Jsc', '有限の数', () => true);
    if (alpha.error) return alpha;
    const material = $('condMaterial').value;
    return {on: true, G: G.value, T: T.value, alpha: alpha.value, material,
            title: `条件: G = ${fullText(G.value)} W/m², T = ${fullText(T.value)} K, ${material}`};
  }
  const conditionsChanged = () => {
    if (!$('exact').hidden || exact) showExact();
  };
  for (const id of ['conditionsOn', 'condMaterial']) $(id).addEventListener('change', conditionsChanged);
  for (const id of ['condG', 'condT', 'condAlpha']) {
    $(id).addEventListener('change', conditionsChanged);
    $(id).addEventListener('keydown', (e) => {
      if (e.key === 'Enter') conditionsChanged();
    });
  }

  // データシートから…: the module's datasheet figures (the required ones),
  // solved for the S field's area; OK writes the one cell's values into the
  // fields, sets the material and α_Jsc and executes. A datasheet without a
  // solution keeps the dialog open with the figure named.
  const datasheetFields = orvane.datasheetFields().filter((f) => f.required);
  for (const {name, unit, description} of datasheetFields) {
    const row = document.createElement('div');
    row.className = 'conditionsRow';
    const label = document.createElement('label');
    label.htmlFor = `datasheet-${name}`;
    label.textContent = unit ? `${name} [${unit}]` : name;
    const field = document.createElement('input');
    field.id = `datasheet-${name}`;
    field.title = description;
    field.inputMode = 'decimal';
    row.append(label, field);
    $('datasheetFields').append(row);
  }
  function showDatasheetError(text) {
    $('datasheetError').hidden = !text;
    $('datasheetError').textContent = text;
  }
  $('fromDatasheet').addEventListener('click', () => {
    $('datasheetMaterial').value = $('condMaterial').value;
    showDatasheetError('');
    $('datasheetBox').showModal();
  });
  $('datasheetOk').addEventListener('click', () => {
    const figures = {};
    for (const {name} of datasheetFields) {
      const got = orvane.parseInput($(`datasheet-${name}`).value, separator());
      if (got.error) {
        showDatasheetError(`${name} が数値として読めません: 「${$(`datasheet-${name}`).value}」`);
        $(`datasheet-${name}`).focus();
        return;
      }
      figures[name] = got.value;
    }
    const S = orvane.parseInput(fields[inputs[0].name].value, separator());
    const solved = orvane.solveDatasheet(figures, $('datasheetMaterial').value,
                                         S.error || !(S.value > 0) ? 1 : S.value);
    if (solved.reason) {
      showDatasheetError(solved.figure ? `データシートの ${solved.figure} では解けません: ${solved.reason}`
                                       : `データシートを解けません: ${solved.reason}`);
      if (solved.figure && $(`datasheet-${solved.figure}`)) $(`datasheet-${solved.figure}`).focus();
      return;
    }
    inputs.forEach((input, i) => (fields[input.name].value = fullText(solved.parameters[i])));
    $('condMaterial').value = $('datasheetMaterial').value;
    $('condAlpha').value = fullText(solved.alphaJsc);
    $('datasheetBox').close();
    execute();
  });

  function execute() {
    cancel();
    clearCurve();
    const job = {texts: texts(), separator: separator(), solver: solver()};
    updateLink();
    history.replaceState(null, '', shareLink());
    // The durations go to the performance timeline (the browser benchmark
    // reads them).
    const exactStart = performance.now();
    showExact();
    performance.measure('orvane-exact-view', {start: exactStart});
    sweepStart = performance.now();
    if (worker) {
      running = worker;
      pendingJob = job;
      document.body.classList.add('running');
      worker.postMessage(job);
    } else {
      runHere(job);
    }
  }

  function clear() {
    for (const id of resultNames) $(id).value = ' ';
    clearCurve();
    exact = null;
    exactView = null;
    $('exact').hidden = true;
  }

  function downloadCsv() {
    const sep = separator() === ',' ? ';' : ',';
    let text = `V${sep}I\n`;
    curve.xs.forEach((V, i) => (text += `${fullText(V)}${sep}${fullText(curve.ys[i])}\n`));
    if (exact) {
      text += '\n';
      // Under 条件で計算 the figures are the translated cell's: the
      // conditions before them.
      const at = conditions();
      if (at.on && !at.error) {
        text += `G [W/m^2]${sep}${fullText(at.G)}\nT [K]${sep}${fullText(at.T)}\n` +
                `material${sep}${at.material}\nalpha_Jsc [A/cm^2/K]${sep}${fullText(at.alpha)}\n`;
      }
      for (const {name} of keyPoints) text += `${name}${sep}${fullText(exact[name])}\n`;
    }
    if (exactView) {
      text += `\nV${sep}I_exact\n`;
      exactView.V.forEach((V, i) => (text += `${fullText(V)}${sep}${fullText(exactView.I[i])}\n`));
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], {type: 'text/csv'}));
    link.download = 'orvane.csv';
    link.click();
    URL.revokeObjectURL(link.href);
  }


  // The fit of a measured curve. The check boxes that hold a parameter at
  // its field's value, one per fitted parameter of the module.
  const fitParameters = orvane.fitParameters();
  for (const {name} of fitParameters) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = `hold-${name}`;
    label.append(box, name);
    $('fitHeld').append(label);
  }
  let fitted = null;  // the report shown, or null
  // A text of the module (with "." as its decimal point) in the page's
  // separator.
  const local = (text) => text.replace('.', separator());
  // A figure of the report with `digits` significant digits, in exponent
  // form outside 0.001 .. 100000.
  const figure = (v, digits = 3) => local(v !== 0 && (Math.abs(v) < 1e-3 || Math.abs(v) >= 1e5)
                                              ? v.toExponential(digits - 1)
                                              : v.toPrecision(digits));

  // Reads the file and fits it in the worker; the fields' S and T, the sign
  // and the held values go with it.
  async function fitFile(file) {
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const held = {};
    for (const {name} of fitParameters) {
      if ($(`hold-${name}`).checked) held[name] = fields[name].value;
    }
    const job = {
      kind: 'fit', bytes, separator: separator(),
      options: {S: fields.S.value, T: fields.T.value, sign: $('fitSign').value, held},
    };
    cancel();
    $('fitFileName').textContent = file.name;
    $('fitStatus').textContent = 'フィット中… Esc で中止';
    $('fitCancel').hidden = false;
    $('progress').removeAttribute('value');  // busy: the bar without a value
    document.body.classList.add('fitting');
    if (worker) {
      running = worker;
      pendingJob = job;
      document.body.classList.add('running');
      worker.postMessage(job);
    } else {
      // Let the status show before the page's own thread is taken.
      requestAnimationFrame(() => setTimeout(() => runHere(job)));
    }
  }

  // The report: each parameter's value rounded to its standard error (both
  // error sets beside it), the residuals, the reader's and the fit's
  // words; the rounded values go into the fields and Execute runs, as in
  // the window.
  function showFit(report) {
    if (report.error) {
      $('fitStatus').textContent = 'フィットできませんでした';
      showError(report.error);
      return;
    }
    fitted = report;
    $('fitStatus').textContent = `${report.fittedPoints} 点をフィットしました`;
    const body = $('fitTable').tBodies[0];
    body.replaceChildren();
    for (const p of report.parameters) {
      const row = body.insertRow();
      row.id = `fit-${p.name}`;
      row.insertCell().textContent = `${p.name} =`;
      const value = row.insertCell();
      value.className = 'value';
      value.textContent = local(p.text);
      const mark = p.held ? '固定' : p.determined ? '' : '未定';
      if (mark) {
        const span = document.createElement('span');
        span.className = 'mark';
        span.textContent = mark;
        value.append(span);
      }
      const error = row.insertCell();
      error.className = 'error';
      error.dataset.label = '標準誤差';
      error.textContent = p.held ? '' : `± ${local(p.errorText)}`;
      const correlated = row.insertCell();
      correlated.className = 'error';
      correlated.dataset.label = '相関を考えた誤差';
      correlated.textContent = p.held ? '' : `± ${local(p.correlatedErrorText)}`;
      row.insertCell().textContent = p.unit ? `[${p.unit}]` : '';
      const full = row.insertCell();
      full.className = 'full';
      full.dataset.label = '全桁';
      full.textContent = fullText(p.value);
      row.dataset.value = String(p.value);
      row.dataset.error = String(p.error);
      row.dataset.correlatedError = String(p.correlatedError);
    }
    const summary = [
      `残差の RMS = ${figure(report.rms)} A` +
          (report.isc ? ` (Isc の ${figure(report.rmsOfIsc, 2)} %)` : ''),
      `最大の残差 = ${figure(report.max)} A` +
          (report.isc ? ` (Isc の ${figure(report.maxOfIsc, 2)} %)` : ''),
      `フィットした点: ${report.fittedPoints} / ${report.V.length}`,
    ];
    const list = (id, lines) => $(id).replaceChildren(...lines.map((text) => {
      const li = document.createElement('li');
      li.textContent = text;
      return li;
    }));
    list('fitSummary', summary);
    list('fitWarnings', report.warnings.length ? report.warnings.map((w) => w.text) : ['なし']);
    $('fitWarnings').classList.toggle('none', report.warnings.length === 0);
    list('fitReader', report.reader);
    $('fitReport').hidden = false;
    for (const p of report.parameters) fields[p.name].value = local(p.text);
    execute();
  }

  // The overlay (the exact curve of the fields' cell, the sweep's points,
  // the measured points, the fitted cell's curve) and the residuals against
  // V, over the fitted cell's design taking in the measured voltages.
  function drawFitCharts() {
    if (!fitted || !fitted.design || $('fitReport').hidden) return;
    const {design} = fitted;
    const curves = [];
    const converted = orvane.parseInputs(texts(), separator());
    if (!converted.error) {
      const exactNow = orvane.exactCurve(converted.values, design.from, design.to, 1000);
      if (exactNow.V) curves.push({xs: exactNow.V, ys: exactNow.I, color: 'rgb(255, 0, 0)'});
    }
    if (curve.xs.length) {
      curves.push({xs: curve.xs, ys: curve.ys, color: 'rgb(128, 0, 0)', points: 'hollow'});
    }
    curves.push({xs: fitted.V, ys: fitted.I, color: 'rgb(0, 160, 0)', points: 'filled'});
    if (fitted.fittedCurve) {
      curves.push({xs: fitted.fittedCurve.V, ys: fitted.fittedCurve.I, color: 'rgb(0, 0, 255)',
                   dash: [5, 3]});
    }
    drawChart(orvane, $('fitChart'),
              exactChart('測定データとフィット', '電流', 'A', design.voltage, design.current,
                         'rgb(255, 0, 0)'),
              curves, separator());
    const kept = fitted.V.map((V, i) => [V, fitted.residuals[i]]).filter(([, r]) => r !== null);
    drawChart(orvane, $('residualChart'),
              exactChart('残差 (測定 − フィット)', '残差', 'A', design.voltage, design.residual,
                         'rgb(0, 160, 0)'),
              [{xs: kept.map(([V]) => V), ys: kept.map(([, r]) => r), color: 'rgb(0, 160, 0)',
                points: 'filled'}],
              separator());
  }

  $('fitFile').addEventListener('change', () => {
    fitFile($('fitFile').files[0]);
    $('fitFile').value = '';  // the same file again is a new choice
  });
  $('fitCancel').addEventListener('click', cancel);
  // A file dropped anywhere on the page is fitted.
  document.addEventListener('dragover', (e) => {
    if (![...e.dataTransfer.types].includes('Files')) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (e) => {
    if (!e.relatedTarget) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (e) => {
    document.body.classList.remove('dragging');
    if (!e.dataTransfer.files.length) return;
    e.preventDefault();
    fitFile(e.dataTransfer.files[0]);
  });

  $('execute').addEventListener('click', execute);
  $('clear').addEventListener('click', clear);
  $('csv').addEventListener('click', downloadCsv);
  $('exactCsv').addEventListener('click', exportCsv);
  $('exactPng').addEventListener('click', exportPng);
  $('exactSvg').addEventListener('click', exportSvg);
  $('sep').addEventListener('change', () => {
    updateLink();
    redraw();
    drawExactCharts();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && running) cancel();
  });

  startWorker();
  updateLink();
  redraw();
  fields[inputs[0].name].focus();
  document.body.dataset.ready = '1';
  if (query.get('run') === '1') execute();
});
