// The page: the window's inputs, Execute and Clear, the results, the
// progress bar, the I-V chart and the exact key points. The sweep runs in a
// Web Worker (in the page itself where the browser refuses workers, as from
// file://); Esc stops it, keeping what was found.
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

  // The input rows, at the window's places.
  inputs.forEach((input, i) => {
    const top = 24 + 24 * i;
    const label = document.createElement('label');
    label.className = 'name';
    label.htmlFor = input.name;
    label.textContent = `${input.name} =`;
    label.style.cssText = `left: 8px; top: ${top}px`;
    const field = document.createElement('input');
    field.id = input.name;
    field.value = input.defaultText;
    field.style.cssText = `left: 72px; top: ${top}px`;
    const unit = document.createElement('span');
    unit.className = 'unit';
    unit.textContent = input.displayUnit ? `[${input.displayUnit}]` : '';
    unit.style.cssText = `left: 200px; top: ${top}px`;
    $('inputs').append(label, field, unit);
    fields[input.name] = field;
  });
  // The result rows, at the window's places.
  orvane.resultFields().forEach((result, i) => {
    const top = 16 + 24 * i;
    const label = document.createElement('label');
    label.className = 'name';
    label.htmlFor = result.name;
    label.textContent = `${result.name} =`;
    label.style.cssText = `left: 0; top: ${top}px`;
    const field = document.createElement('input');
    field.id = result.name;
    field.value = ' ';
    field.style.cssText = `left: 56px; top: ${top}px`;
    const unit = document.createElement('span');
    unit.className = 'unit';
    unit.textContent = result.unit ? `[${kFormGlyphs[result.unit] || result.unit}]` : '';
    unit.style.cssText = `left: 184px; top: ${top}px`;
    $('results').append(label, field, unit);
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
      case 'done':
        running = null;
        document.body.classList.remove('running');
        performance.measure('orvane-sweep', {start: sweepStart});
        break;
    }
  }

  // Runs a sweep in the page itself, for browsers that refuse the worker.
  function runHere(job) {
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
    document.body.classList.remove('running');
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
    const got = orvane.exactKeyPoints(converted.values);
    exact = got.points || null;
    $('exactReason').hidden = !got.reason;
    $('exactReason').textContent = got.reason || '';
    $('exactCharts').hidden = !exact;
    if (!exact) return;
    // The window's design: the exact current and power from the sweep's
    // first voltage to past Voc, over its ranges and label steps.
    const view = orvane.exactView(converted.values);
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
  function drawExactCharts() {
    if (!exactView) return;
    const {design, V, I} = exactView;
    const power = V.map((v, k) => -v * I[k]);
    const plots = [
      ['exactCurrentChart', exactChart('I-V 特性（厳密解）', '電流', 'A', design.voltage,
                                       design.current, 'rgb(255, 0, 0)'), I],
      ['exactPowerChart', exactChart('出力', '電力', 'W', design.voltage, design.power,
                                     'rgb(0, 128, 0)'), power],
    ];
    for (const [id, chart, values] of plots) {
      drawChart(orvane, $(id), chart, [{xs: V, ys: values, color: chart.seriesColor}], separator());
    }
  }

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

  $('execute').addEventListener('click', execute);
  $('clear').addEventListener('click', clear);
  $('csv').addEventListener('click', downloadCsv);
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
  document.body.dataset.ready = '1';
  if (query.get('run') === '1') execute();
});
