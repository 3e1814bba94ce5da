// The WebAssembly module against the references of the native suite: the
// default cell's trace byte for byte, number texts in both directions, the
// sweep's callbacks, and the exact key points.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {test} from 'node:test';

const require = createRequire(import.meta.url);
const createOrvane = require(process.env.ORVANE_MODULE);
const dataDir = process.env.ORVANE_TEST_DATA_DIR;
const orvane = await createOrvane();

const defaults = orvane.cellInputs().map((input) => input.defaultText);
const withInput = (name, text) =>
  orvane.cellInputs().map((input, i) => (input.name === name ? text : defaults[i]));

test('the default cell gives the reference trace byte for byte', () => {
  const want = readFileSync(`${dataDir}/default.trace`, 'utf8');
  assert.equal(orvane.sweepTrace(defaults, '.'), want);
});

test('the sweep callbacks deliver the events of the trace, in order', () => {
  const lines = [];
  const finished = orvane.runSweep(defaults, '.', {
    progress: (position) => lines.push(`progress ${position}`),
    point: (V, I) => lines.push(['point', V, I]),
    result: (name, text) => lines.push(`result ${name} ${text}`),
    error: () => assert.fail('no error expected'),
  }, 'fast');
  assert.equal(finished, true);
  const want = readFileSync(`${dataDir}/default.trace`, 'utf8').trimEnd().split('\n');
  assert.equal(lines.length, want.length);
  want.forEach((line, i) => {
    if (line.startsWith('point ')) {
      // "%.17g" reads back to the very double.
      const [, V, I] = line.split(' ').map(Number);
      assert.deepEqual(lines[i], ['point', V, I], `line ${i + 1}`);
    } else {
      assert.equal(lines[i], line, `line ${i + 1}`);
    }
  });
});

test('faults end the sweep with the error box text', () => {
  const cases = [
    // input, text, kind, message, events before the error
    ['n', '0', 'EZeroDivide', '0 による浮動小数点数除算.', ['progress 0']],
    ['Jph', 'abc', 'EConvertError', "'abc' は浮動小数点数ではありません.", []],
    ['T', '1e400', 'EOverflow', '浮動小数点数のオーバーフロー.', []],
  ];
  for (const [name, text, kind, message, before] of cases) {
    const events = [];
    const finished = orvane.runSweep(withInput(name, text), '.', {
      progress: (position) => events.push(`progress ${position}`),
      point: () => events.push('point'),
      result: (id) => events.push(`result ${id}`),
      error: (e) => events.push(e),
    }, 'fast');
    assert.equal(finished, false, `${name}=${text}`);
    assert.deepEqual(events, [...before, {kind, text: message}], `${name}=${text}`);
  }
});

test('S = 0 keeps the first point and Pmax before the efficiency faults', () => {
  const trace = orvane.sweepTrace(withInput('S', '0'), '.').trimEnd().split('\n');
  assert.deepEqual(trace.map((line) => line.split(' ').slice(0, 2).join(' ')),
                   ['progress 0', 'point -0.20000000000000001', 'result Pmax', 'error EInvalidOp']);
  assert.equal(trace[2], 'result Pmax 0');
});

// A subset of the native number text tables, as data.
const parseCases = [
  // text, separator, value or error kind
  ['  1.5   ', '.', 1.5],
  ['\t1.5', '.', 'EConvertError'],
  ['-0', '.', -0],
  ['.', '.', 0],
  ['1e', '.', 1],
  ['e5', '.', 'EConvertError'],
  ['1,000', '.', 'EConvertError'],
  ['INF', '.', 'EConvertError'],
  ['\uff11', '.', 'EConvertError'],
  ['1e400', '.', 'EOverflow'],
  ['1.7976931348623159e308', '.', 'EOverflow'],
  ['1e4933', '.', 'EConvertError'],
  ['-1e-400', '.', -0],
  ['4.9406564584124654e-324', '.', 5e-324],
  ['9.82e-6', '.', 9.820000000000001e-6],
  ['9007199254740995', '.', 9007199254740996],
  ['6.9e-144', '.', 6.9e-144],
  ['0,5', ',', 0.5],
  [' -2,5e1 ', ',', -25],
  ['0.5', ',', 'EConvertError'],
];

test('ParseInput: the grammar, rounding through extended, range ends', () => {
  for (const [text, separator, want] of parseCases) {
    const got = orvane.parseInput(text, separator);
    if (typeof want === 'string') {
      assert.equal(got.error?.kind, want, JSON.stringify(text));
    } else {
      assert.ok(Object.is(got.value, want), `${JSON.stringify(text)}: ${got.value} != ${want}`);
    }
  }
  // The text is quoted as typed, characters beyond ASCII included.
  for (const text of [' 1,5 ', '１.５', 'Ω']) {
    assert.deepEqual(orvane.parseInput(text, '.').error,
                     {kind: 'EConvertError', text: `'${text}' は浮動小数点数ではありません.`});
  }
});

const formatCases = [
  [0.6600000000000005, '.', '0.66'],
  [0.0049995000000593905, '.', '0.005'],
  [15.18602885345912, '.', '15.186029'],
  [28.4835265, '.', '28.483527'],
  [-6e-7, '.', '-0.000001'],
  [-4e-7, '.', '0'],
  [-0, '.', '0'],
  [1234567890123.456, '.', '1234567890123.45605'],
  [999999999999999872, '.', '999999999999999872'],
  [1e18, '.', '1E18'],
  [1.2345678901234567e20, '.', '1.23456789012346E20'],
  [200000000000.0078125, '.', '200000000000.007812'],
  [NaN, '.', 'NAN'],
  [-Infinity, '.', '-INF'],
  [Number.MAX_VALUE, '.', '1.79769313486232E308'],
  [0.6600000000000005, ',', '0,66'],
  [1.2345678901234567e20, ',', '1,23456789012346E20'],
];

test('FormatResult: rounding, long forms, specials, separator', () => {
  for (const [value, separator, want] of formatCases) {
    assert.equal(orvane.formatResult(value, separator), want, String(value));
  }
});

test('the error box appends a full stop unless the text ends at or below "."', () => {
  for (const [message, want] of [['abc', 'abc.'], ['end.', 'end.'], ['(x)', '(x)'], ['', ''],
                                 ['オーバーフロー', 'オーバーフロー.'], ['a/', 'a/.']]) {
    assert.equal(orvane.errorBoxText(message), want);
  }
});

// Units in the last place between two doubles of the same sign, by their
// bit patterns.
function ulpsApart(a, b) {
  const view = new DataView(new ArrayBuffer(16));
  view.setFloat64(0, a);
  view.setFloat64(8, b);
  const d = view.getBigInt64(0) - view.getBigInt64(8);
  return Number(d < 0n ? -d : d);
}

test('exact key points within the accuracy of the 50-digit references', () => {
  const [header, ...rows] = readFileSync(`${dataDir}/exact_reference.csv`, 'utf8')
                                .trimEnd().split('\n').map((line) => line.split(','));
  const figures = header.slice(8);
  assert.ok(rows.length > 10);
  for (const row of rows) {
    const got = orvane.exactKeyPoints(row.slice(1, 8).map(Number));
    assert.ok(got.points, `${row[0]}: ${got.reason}`);
    figures.forEach((name, i) => {
      // Within 1 ulp of the double nearest the reference is within 1.5 ulp
      // of the exact value, inside the 2-ulp accuracy stated for them.
      const nearest = Number(row[8 + i]);
      assert.ok(ulpsApart(got.points[name], nearest) <= 1,
                `${row[0]} ${name}: ${got.points[name]} vs ${row[8 + i]}`);
    });
  }
});

test('exact key points: outside the domain a reason', () => {
  const values = orvane.parseInputs(withInput('Rsh', '0'), '.').values;
  assert.equal(values[4], 0);
  assert.match(orvane.exactKeyPoints(values).reason, /./);
});

test('parseInputs converts in input order and stops at the first bad text', () => {
  assert.deepEqual(orvane.parseInputs(withInput('Rs', ' 2.5e0 '), '.').values,
                   [0.5, 1e-13, 0.01, 2.5, 50000, 1, 300]);
  const bad = defaults.slice();
  bad[1] = 'x';
  bad[4] = 'y';
  assert.deepEqual(orvane.parseInputs(bad, '.').error,
                   {kind: 'EConvertError', text: "'x' は浮動小数点数ではありません."});
});

// A C99 hexadecimal float ("-0x1.8p-3") as a double, exactly.
function hexFloat(text) {
  const m = /^(-?)0x([0-9a-f])\.([0-9a-f]*)p([+-]\d+)$/i.exec(text);
  assert.ok(m, text);
  const mantissa = Number(BigInt(`0x${m[2]}${m[3]}`));  // below 2^53: exact
  const exponent = Number(m[4]) - 4 * m[3].length;
  // Two exact scalings, then at most one rounding (into the subnormals).
  const value = mantissa * 2 ** Math.max(exponent, -1000) * 2 ** Math.min(exponent + 1000, 0);
  return m[1] ? -value : value;
}

function ulpAbove(d) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, d);
  view.setBigUint64(0, view.getBigUint64(0) + (d >= 0 ? 1n : -1n));
  return Math.abs(view.getFloat64(0) - d);
}

// The fast solver's proofs hold for an exp within 2 ulp; the module's C
// library is not glibc, so its exp is checked here against the same
// high-precision references.
test('the module exp is within 2 ulp over the range of the residual', () => {
  const [, ...rows] = readFileSync(`${dataDir}/exp_reference.csv`, 'utf8').trimEnd().split('\n');
  assert.ok(rows.length > 2000);
  for (const row of rows) {
    const [x, nearest, offset] = row.split(',');
    const d = hexFloat(nearest);
    const ulps = (orvane.libraryExp(hexFloat(x)) - d) / ulpAbove(d) - Number(offset);
    assert.ok(Math.abs(ulps) <= 2, `exp(${x}): ${ulps} ulp`);
  }
});

test('the exact curve runs from the short-circuit current to zero at Voc', () => {
  const values = [0.5, 1e-13, 0.01, 10, 50000, 1, 300];
  const k = orvane.exactKeyPoints(values).points;
  const curve = orvane.exactCurve(values, 0, k.Voc, 11);
  assert.equal(curve.V.length, 11);
  assert.equal(curve.V[10], k.Voc);
  assert.ok(ulpsApart(-curve.I[0], k.Isc) <= 4, `${curve.I[0]} vs ${k.Isc}`);
  // Voc is a double within 2 ulp of the root; the current there is the
  // slope 1/Roc times that distance, plus the curve's absolute floor.
  const bound = (2 * ulpAbove(k.Voc)) / k.Roc + 2 ** -60 * 0.01 * 0.5;
  assert.ok(Math.abs(curve.I[10]) <= bound, `I(Voc) = ${curve.I[10]}`);
  for (let i = 1; i < 11; ++i) assert.ok(curve.I[i] > curve.I[i - 1], 'rises with V');
  assert.match(orvane.exactCurve([0.5, 1e-13, 0.01, 10, 0, 1, 300], 0, 1, 3).reason, /Rsh/);
});

test('a separator the core refuses throws a RangeError from every function', () => {
  const values = [0.5, 1e-13, 0.01, 10, 50000, 1, 300];
  let events = [];  // runSweep's
  const chart = (separator) => ({
    width: 200, height: 150, titled: false, separator, titleHeight: 12, labelHeight: 12,
    axisTitleHeight: 12, labelWidth: (text) => 6 * text.length,
    bottom: {minimum: 0, maximum: 1, increment: 0, positionPercent: 0, tickLength: 4, titled: false},
    left: {minimum: 0, maximum: 1, increment: 0, positionPercent: 0, tickLength: 4, titled: false},
  });
  const calls = {
    parseInput: (sep) => orvane.parseInput('1', sep),
    parseInputs: (sep) => orvane.parseInputs(defaults, sep),
    formatResult: (sep) => orvane.formatResult(0.5, sep),
    sweepTrace: (sep) => orvane.sweepTrace(defaults, sep),
    runSweep: (sep) => orvane.runSweep(defaults, sep, {
      progress: (position) => events.push(position),
      point: () => {}, result: () => {}, error: (e) => events.push(e),
    }, 'fast'),
    chartPicture: (sep) => orvane.chartPicture(chart(sep), [0, 1], [0, 1]),
    fitMeasuredCurve: (sep) =>
      orvane.fitMeasuredCurve(new TextEncoder().encode('V,I\n'), {S: '1', T: '300'}, sep),
  };
  const oneCharacter = 'the decimal separator takes exactly one single-byte character';
  const meaningful = "the decimal separator cannot be a digit, a sign, 'e', 'E' or white space";
  const cases = [
    // separator, problem ('' when usable)
    ['.', ''],
    [',', ''],
    ['', oneCharacter],
    ['ab', oneCharacter],
    ['·', oneCharacter],  // two bytes in UTF-8
    ['1', meaningful],
    ['e', meaningful],
    ['-', meaningful],
    [' ', meaningful],
  ];
  for (const [separator, problem] of cases) {
    const label = JSON.stringify(separator);
    assert.equal(orvane.separatorProblem(separator), problem, label);
    for (const [name, call] of Object.entries(calls)) {
      events = [];
      if (problem) {
        assert.throws(() => call(separator), {name: 'RangeError', message: problem},
                      `${name}(${label})`);
        assert.deepEqual(events, [], 'refused before the first event');
      } else {
        assert.doesNotThrow(() => call(separator), `${name}(${label})`);
      }
    }
  }
  // A refused call leaves the module as it was.
  assert.equal(orvane.formatResult(0.25, ','), '0,25');
  assert.deepEqual(orvane.parseInputs(defaults, '.').values, values);
});

test('the lists of the core: every key point, result and input, named once', () => {
  const k = orvane.exactKeyPoints([0.5, 1e-13, 0.01, 10, 50000, 1, 300]).points;
  const fields = orvane.keyPointFields();
  assert.deepEqual(fields.map((f) => f.name), Object.keys(k));
  assert.deepEqual(fields.map((f) => f.unit), ['V', 'A', 'W', 'V', 'A', '', '%', 'Ω', 'Ω']);
  assert.ok(fields.every((f) => f.description.length > 0));

  // The names the sweep's results carry, once each.
  const named = orvane.sweepTrace(defaults, '.').split('\n')
                    .filter((l) => l.startsWith('result ')).map((l) => l.split(' ')[1]);
  const results = orvane.resultFields();
  assert.deepEqual(results.map((r) => r.name).sort(), [...new Set(named)].sort());
  // A result's unit is its key point's.
  for (const {name, unit} of results) {
    assert.equal(unit, fields.find((f) => f.name === name).unit, name);
  }

  const inputs = orvane.cellInputs();
  assert.deepEqual(inputs.map((i) => [i.name, i.unit, i.displayUnit]), [
    ['S', 'cm^2', 'cm^2'], ['Jo', 'A/cm^2', 'A/cm^2'], ['Jph', 'A/cm^2', 'A/cm^2'],
    ['Rs', 'ohm', 'Ω'], ['Rsh', 'ohm', 'Ω'], ['n', '', ''], ['T', 'K', 'K'],
  ]);
  assert.ok(inputs.every((i) => i.description.length > 0));
});

test('the exact view: the window design and its 1000-point curve', () => {
  const values = [0.5, 1e-13, 0.01, 10, 50000, 1, 300];
  const k = orvane.exactKeyPoints(values).points;
  const {design, V, I} = orvane.exactView(values);
  // From the sweep's first voltage to 5 % of that span past Voc, on labels.
  assert.equal(design.from, -0.2);
  assert.ok(design.to >= k.Voc + 0.05 * (k.Voc + 0.2), `to ${design.to}`);
  assert.deepEqual(design.voltage, {minimum: design.from, maximum: design.to, increment: 0.2});
  const within = (axis, lo, hi) => axis.minimum <= lo && hi <= axis.maximum && axis.increment > 0;
  assert.ok(within(design.current, -1.15 * k.Isc, 0.6 * k.Isc), JSON.stringify(design.current));
  assert.ok(within(design.power, -0.3 * k.Pmax, 1.15 * k.Pmax), JSON.stringify(design.power));

  // The same voltages and currents as exactCurve over the design's span.
  assert.equal(V.length, 1000);
  assert.equal(V[0], design.from);
  assert.equal(V[999], design.to);
  const curve = orvane.exactCurve(values, design.from, design.to, 1000);
  assert.deepEqual([V, I], [curve.V, curve.I]);
  // I as in the model: −Isc at 0 V lies between the two grid points around it.
  const i0 = V.findIndex((v) => v >= 0);
  assert.ok(I[i0 - 1] <= -k.Isc && -k.Isc <= I[i0], `${I[i0 - 1]} ${-k.Isc} ${I[i0]}`);

  assert.match(orvane.exactView([0.5, 1e-13, 0.01, 10, 0, 1, 300]).reason, /Rsh/);
});

// The fit of a measured file, as the page runs it.
const encode = (text) => new TextEncoder().encode(text);
const fitText = (text, options = {}) =>
  orvane.fitMeasuredCurve(encode(text), {S: '1', T: '300', ...options}, options.separator || '.');
// A noise-free curve of the cell [S, Jo, …, T] at `count` voltages to past
// Voc, current as in the model.
function curveText(cell, count = 60) {
  const {Voc} = orvane.exactKeyPoints(cell).points;
  const {V, I} = orvane.exactCurve(cell, -0.1, 1.05 * Voc, count);
  return `V,I\n${V.map((v, i) => `${v},${I[i]}`).join('\n')}\n`;
}
const kCell = [1, 1e-10, 0.03, 0.5, 2000, 1.2, 300];

test('Japanese texts for the reader\'s errors, the fit\'s failures and bad S or T', () => {
  const cases = [
    ['a word in the data', 'V,I\n0,1\n0.1,0.9\n0.2,abc\n0.3,0.5\n', {},
     "測定データを読み込めません: 4 行目: I が数値ではありません: 'abc'"],
    ['no numbers', 'V,I\nx,y\n', {},
     '測定データを読み込めません: 3 行目: データがありません: 数値が 2 つ以上並んだ行が 1 行もありません'],
    ['a missing field (a trailing separator is no field)', 'V,I\n0,1\n0.1,\n0.2,0.8\n', {},
     '測定データを読み込めません: 3 行目: I の欄がありません'],
    ['an empty field', 'V,I,x\n0,1,2\n0.1,,2\n0.2,0.8,2\n', {},
     '測定データを読み込めません: 3 行目: I の欄が空です'],
    ['no voltage in the header', 'a,b\n0,1\n0.1,0.9\n', {},
     '測定データを読み込めません: 1 行目: 見出しに電圧の列がありません (\'a\'、\'b\'): 電圧と電流の列を指定してください'],
    ['too few points for the sign', 'V,I\n0,1\n0.1,0.9\n0.2,0.8\n', {},
     '測定データを読み込めません: 2 行目: 3 点 (6 点未満) では電流の符号の向きが分かりません: ' +
     '符号を「そのまま」か「反転」にしてください'],
    ['too few points to fit', 'V,I\n0,-1\n0.1,-0.9\n0.2,-0.8\n', {sign: 'as-is'},
     'フィットできません: 点が少なすぎます: 少なくとも 6 点、かつフィットするパラメータの数より多い点が必要です'],
    ['a dark curve', curveText(kCell).replace(/,-/g, ','), {sign: 'as-is'},
     'フィットできません: V > 0 かつ I < 0 の点がありません: 暗状態の曲線か、符号の向きが逆です'],
    ['S not a number', curveText(kCell), {S: 'x'}, "'x' は浮動小数点数ではありません."],
  ];
  for (const [what, text, options, want] of cases) {
    const got = fitText(text, options);
    assert.equal(got.error?.text, want, what);
    assert.equal(got.parameters, undefined, what);
  }
  assert.equal(fitText(cases[0][1]).line, 4);
});

test('a fit of a noise-free curve: the cell back, the report\'s figures', () => {
  const names = orvane.fitParameters().map((p) => p.name);
  assert.deepEqual(names, ['Jo', 'Jph', 'Rs', 'Rsh', 'n']);
  for (const [what, text, options, flipped] of [
    ['as in the model', curveText(kCell), {}, false],
    // The other sign, in mA, with a decimal comma: the same cell.
    ['flipped, mA, decimal comma',
     curveText(kCell).replace(/(-?)([\d.e-]+),(-?)([\d.e-]+)/g,
                              (_, sv, v, si, i) => `${sv}${v.replace('.', ',')};${si ? '' : '-'}${
                                  String(Number(i) * 1000).replace('.', ',')}`)
         .replace('V,I', 'V;I [mA]'),
     {}, true],
  ]) {
    const r = fitText(text, options);
    assert.equal(r.error, undefined, what);
    r.parameters.forEach((p, k) => {
      const truth = kCell[k + 1];
      assert.ok(Math.abs(p.value - truth) <= 1e-6 * truth, `${what}: ${p.name} ${p.value}`);
      assert.equal(p.held, false);
      assert.equal(p.determined, true);
      // The rounded text reads back within the error (the rule's own table
      // is tests/chart/rounded_value_test.cpp).
      assert.ok(Math.abs(Number(p.text) - p.value) <= 0.5 * p.error + 1e-15 * p.value, p.text);
    });
    assert.equal(r.fittedPoints, 60);
    assert.ok(r.rms <= 1e-9 * r.isc, `${what}: rms ${r.rms}`);
    assert.equal(r.warnings.some((w) => w.code === 'sign_flipped'), flipped, what);
    assert.equal(r.reader[3], flipped ? '符号: 反転しました (電圧とともに電流が減少)'
                                      : '符号: ファイルのまま (電圧とともに電流が増加)');
    // The overlay's pieces: every point, residual and the fitted curve over
    // the design, which takes in the measured voltages.
    assert.equal(r.V.length, 60);
    assert.equal(r.residuals.length, 60);
    assert.equal(r.fittedCurve.V.length, 1000);
    assert.ok(r.design.from <= -0.1 && r.design.to >= Math.max(...r.V));
    assert.ok(r.design.residual.maximum >= Math.max(...r.residuals.map(Math.abs)));
  }
});

test('a held parameter: its value as given, marked, no error', () => {
  const r = fitText(curveText(kCell), {held: {Rs: '0.5'}});
  const Rs = r.parameters[2];
  assert.deepEqual([Rs.held, Rs.value, Rs.error, Rs.text], [true, 0.5, 0, '0.5']);
  assert.ok(r.parameters.filter((p) => p.name !== 'Rs').every((p) => !p.held));
});

test('operating conditions: the reference conditions change nothing; errors keep the core\'s reason', () => {
  const cell = [0.5, 1e-13, 0.01, 10, 50000, 1, 298.15];
  const at = orvane.conditionsView(cell, 1000, 298.15, 'c-Si', 0);
  assert.deepEqual(at.cell, cell);
  assert.deepEqual(at.points, orvane.exactKeyPoints(cell).points);
  assert.deepEqual(at.V, orvane.exactView(cell).V);
  // Hotter and dimmer: less current, less voltage.
  const hot = orvane.conditionsView(cell, 500, 330, 'c-Si', 0).points;
  assert.ok(hot.Isc < at.points.Isc && hot.Voc < at.points.Voc);
  assert.match(orvane.conditionsView(cell, -5, 300, 'c-Si', 0).reason, /^G must be/);
  assert.equal(orvane.conditionsView(cell, 1000, 300, 'Unobtainium', 0).reason,
               'unknown material Unobtainium');
  assert.deepEqual(orvane.materials().map((m) => m.name).slice(0, 2), ['c-Si', 'CdTe']);
});

test('a datasheet solved in the module reproduces its figures; a bad one names the figure', () => {
  const sheet = {Isc: 8.21, Voc: 32.9, Imp: 7.61, Vmp: 26.3, alpha_Isc: 4.926e-3, beta_Voc: -0.1168, Ns: 54};
  assert.deepEqual(orvane.datasheetFields().filter((f) => f.required).map((f) => f.name),
                   Object.keys(sheet));
  const solved = orvane.solveDatasheet(sheet, 'c-Si', 243.36);
  assert.equal(solved.parameters[0], 243.36);
  assert.equal(solved.parameters[6], 298.15);
  const k = orvane.exactKeyPoints(solved.parameters).points;
  assert.ok(Math.abs(k.Isc / 8.21 - 1) < 1e-9 && Math.abs(k.Voc * 54 / 32.9 - 1) < 1e-9);
  assert.ok(Math.abs(solved.alphaJsc * 243.36 / 4.926e-3 - 1) < 1e-12);
  const bad = orvane.solveDatasheet({...sheet, Vmp: 40}, 'c-Si', 1);
  assert.equal(bad.figure, 'Vmp');
  assert.match(bad.reason, /Vmp/);
});
