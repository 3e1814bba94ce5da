// Draws a chart panel on a canvas. Every position comes from the module's
// chart layout (the desktop chart's arithmetic); this file only paints:
// panel, grid, frame, axes inside the plot, ticks, the curve clipped to the
// plot, and the texts over a halo of the panel colour.
'use strict';

const kPanel = '#f0f0f0';
const kGray = 'rgb(128, 128, 128)';
const kChartFont = '12px "ＭＳ Ｐ明朝", "IPAPMincho", "IPAMincho", serif';

// The settings of the I-V chart, as the desktop window declares them.
const kIVChart = {
  title: 'Orvaneのグラフ',
  titleColor: 'rgb(0, 0, 255)',
  seriesColor: 'rgb(255, 0, 0)',
  bottom: {minimum: -0.2, maximum: 1, increment: 0.1, positionPercent: 50, tickLength: 4,
           title: ' '.repeat(67) + '電圧 [V]'},
  left: {minimum: -0.01, maximum: 0.01, increment: 0, positionPercent: 17, tickLength: 5,
         title: ' '.repeat(34) + '電流\u3000[A]'},
};

// The least of 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8 times a power of ten that
// is at least x (x > 0).
function roundedUp(x) {
  const scale = 10 ** Math.floor(Math.log10(x));
  const step = [1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10].find((m) => m * scale >= x);
  return step * scale;
}

// A chart of the exact view: from 0 V to the open-circuit voltage, from 0
// to the largest value, in the unit whose prefix brings it to 1 .. 1000.
function exactChart(title, quantity, unit, maximumVoltage, values, color) {
  const largest = Math.max(...values, 0);
  const [factor, prefix] = [[1e-3, 'k'], [1, ''], [1e3, 'm'], [1e6, 'µ'], [1e9, 'n'], [1e12, 'p']]
      .find(([f]) => largest * f >= 1) || [1e15, 'f'];
  return {
    chart: {
      title, titleColor: 'rgb(0, 0, 255)', seriesColor: color,
      bottom: {minimum: 0, maximum: maximumVoltage, increment: 0, positionPercent: 0, tickLength: 4,
               title: '電圧 [V]'},
      left: {minimum: 0, maximum: roundedUp(largest * factor * 1.02) || 1, increment: 0, positionPercent: 0,
             tickLength: 4, title: `${quantity} [${prefix}${unit}]`},
    },
    factor,
  };
}

function lineHeight(ctx) {
  const m = ctx.measureText('Ag電');
  return Math.ceil(m.fontBoundingBoxAscent + m.fontBoundingBoxDescent);
}

// Draws `chart` (kIVChart's shape) with the curves [{xs, ys, color}] on
// `canvas`, whose CSS size is the panel size.
function drawChart(orvane, canvas, chart, curves, separator) {
  const width = canvas.clientWidth || canvas.width;
  const height = canvas.clientHeight || canvas.height;
  const ratio = window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(width * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.font = kChartFont;
  const textHeight = lineHeight(ctx);
  const axis = (a) => ({...a, titled: a.title !== ''});
  const request = {
    width, height, titled: chart.title !== '', separator,
    bottom: axis(chart.bottom), left: axis(chart.left),
    titleHeight: textHeight, labelHeight: textHeight, axisTitleHeight: textHeight,
    labelWidth: (text) => Math.round(ctx.measureText(text).width),
  };
  const first = curves[0] || {xs: [], ys: []};
  const layout = orvane.chartPicture(request, first.xs, first.ys);
  const plot = layout.plot;
  const fill = (x, y, w, h, color) => {
    ctx.fillStyle = color;
    ctx.fillRect(x, y, w, h);
  };

  // Panel with a raised one-pixel bevel.
  fill(0, 0, width, height, kPanel);
  fill(0, 0, width, 1, '#fff');
  fill(0, 0, 1, height, '#fff');
  fill(0, height - 1, width, 1, '#a0a0a0');
  fill(width - 1, 0, 1, height, '#a0a0a0');

  // Dotted grid at every labelled value, then the plot's frame.
  for (const x of layout.bottom.major) {
    for (let y = plot.top; y <= plot.bottom; y += 2) fill(x, y, 1, 1, kGray);
  }
  for (const y of layout.left.major) {
    for (let x = plot.left; x <= plot.right; x += 2) fill(x, y, 1, 1, kGray);
  }
  ctx.strokeStyle = '#000';
  ctx.lineWidth = 1;
  ctx.strokeRect(plot.left + 0.5, plot.top + 0.5, plot.right - plot.left, plot.bottom - plot.top);

  // Axis lines inside the plot, with their ticks.
  fill(plot.left, layout.bottomAxisY, plot.right - plot.left + 1, 2, '#000');
  for (const x of layout.bottom.major) fill(x, layout.bottomTickTop, 1, chart.bottom.tickLength, kGray);
  for (const x of layout.bottom.minor) fill(x, layout.bottomTickTop, 1, 2, kGray);
  fill(layout.leftAxisX, plot.top, 2, plot.bottom - plot.top + 1, '#000');
  const tickRight = layout.leftTickRight;
  for (const y of layout.left.major) {
    fill(tickRight + 1 - chart.left.tickLength, y, chart.left.tickLength, 1, kGray);
  }
  for (const y of layout.left.minor) fill(tickRight - 1, y, 2, 1, kGray);

  // The curves: one pen each, clipped to the plot.
  ctx.save();
  ctx.beginPath();
  ctx.rect(plot.left, plot.top, plot.right - plot.left + 1, plot.bottom - plot.top + 1);
  ctx.clip();
  curves.forEach((curve, i) => {
    const path = i === 0 ? layout.path : orvane.chartPicture(request, curve.xs, curve.ys).path;
    if (path.length < 4) return;
    ctx.beginPath();
    ctx.moveTo(path[0] + 0.5, path[1] + 0.5);
    for (let k = 2; k < path.length; k += 2) ctx.lineTo(path[k] + 0.5, path[k + 1] + 0.5);
    ctx.strokeStyle = curve.color;
    ctx.lineWidth = 1;
    ctx.stroke();
  });
  ctx.restore();

  // Texts over a halo of the panel colour.
  const text = (s, x, y, align, color) => {
    ctx.textAlign = align;
    ctx.textBaseline = 'top';
    ctx.lineJoin = 'round';
    ctx.lineWidth = 4;
    ctx.strokeStyle = kPanel;
    ctx.strokeText(s, x, y);
    ctx.fillStyle = color;
    ctx.fillText(s, x, y);
  };
  if (chart.title) text(chart.title, width / 2, layout.titleTop, 'center', chart.titleColor);
  layout.bottom.texts.forEach((s, i) => {
    text(s, layout.bottom.major[i], layout.bottomLabelTop, 'center', '#000');
  });
  if (chart.bottom.title) {
    text(chart.bottom.title, (plot.left + plot.right + 1) / 2, layout.bottomTitleTop, 'center', '#000');
  }
  layout.left.texts.forEach((s, i) => {
    text(s, layout.leftLabelRight, layout.left.major[i] - Math.floor(textHeight / 2), 'right', '#000');
  });
  if (chart.left.title) {
    ctx.save();
    ctx.translate(layout.leftTitleLeft, plot.bottom);
    ctx.rotate(-Math.PI / 2);
    text(chart.left.title, (plot.bottom - plot.top + 1) / 2, 0, 'center', '#000');
    ctx.restore();
  }
}
