// Draws a chart panel on a canvas. Every position comes from the module's
// chart layout (the desktop chart's arithmetic), and the widths and lengths
// it paints with from the module's chartStyle() (chart_layout.h); this file
// only paints: panel, grid, frame, axes inside the plot, ticks, the curve
// clipped to the plot, and the texts over a halo of the panel colour.
'use strict';

// The colours the desktop chart paints with (src/app/chart_widget.cpp: the
// window palette's panel, light and dark bevel, the named grey) and its
// form's font, ＭＳ Ｐ明朝 at 9 pt (src/app/main_window.ui).
const kPanel = '#f0f0f0';
const kGray = 'rgb(128, 128, 128)';
const kChartFont = '12px "ＭＳ Ｐ明朝", "IPAPMincho", "IPAMincho", serif';

// The settings of the I-V chart as the window's form declares them (Chart1
// in src/app/main_window.ui; the page test compares the two).
const kIVChart = {
  title: 'Orvaneのグラフ',
  titleColor: 'rgb(0, 0, 255)',
  seriesColor: 'rgb(255, 0, 0)',
  bottom: {minimum: -0.2, maximum: 1, increment: 0.1, positionPercent: 50, tickLength: 4,
           title: ' '.repeat(67) + '電圧 [V]'},
  left: {minimum: -0.01, maximum: 0.01, increment: 0, positionPercent: 17, tickLength: 5,
         title: ' '.repeat(34) + '電流\u3000[A]'},
};

// A chart of the exact view over the window's design (DesignExactView, the
// module's exactView): the voltage axis and the value axis `axis`
// ({minimum, maximum, increment}, in `unit`), both at their edges; volts
// with the step's decimals, the values in `unit` with the SI prefix the
// module chooses (chartPicture's leftTitle names it), as in the window.
function exactChart(title, quantity, unit, voltage, axis, color) {
  return {
    title, titleColor: 'rgb(0, 0, 255)', seriesColor: color,
    bottom: {...voltage, positionPercent: 0, title: '電圧 [V]', labels: 'decimals'},
    left: {...axis, positionPercent: 0, title: `${quantity} [${unit}]`, labels: 'prefixed'},
  };
}

function lineHeight(ctx) {
  const m = ctx.measureText('Ag電');
  return Math.ceil(m.fontBoundingBoxAscent + m.fontBoundingBoxDescent);
}

// Draws `chart` (kIVChart's shape; an axis without tickLength takes the
// chart's default, without labels the main chart's "pattern") with the
// curves [{xs, ys, color, dash, points}] on `canvas`, whose CSS size is the
// panel size: a line in ascending X (dashed with `dash`, a canvas dash
// pattern), or with `points` ('filled' or 'hollow') a marker at each point,
// in any order. The first curve is a line.
// Returns the module's chartPicture: the label texts and titles drawn. The
// canvas may be an SvgCanvas, which records the same drawing as SVG.
// `scale` (the device pixel ratio unless given) sets the canvas' pixels per
// CSS pixel: an export draws a detached canvas at 3.
function drawChart(orvane, canvas, chart, curves, separator, scale) {
  const style = orvane.chartStyle();
  const width = canvas.clientWidth || canvas.width;
  const height = canvas.clientHeight || canvas.height;
  const ratio = scale || window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(width * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.font = kChartFont;
  const textHeight = lineHeight(ctx);
  const axis = (a) => ({tickLength: style.tickLength, ...a, titled: a.title !== ''});
  const bottom = axis(chart.bottom), left = axis(chart.left);
  const request = {
    width, height, titled: chart.title !== '', separator, bottom, left,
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
  const line = style.axisLineWidth, minor = style.minorTickLength;
  fill(plot.left, layout.bottomAxisY, plot.right - plot.left + 1, line, '#000');
  for (const x of layout.bottom.major) fill(x, layout.bottomTickTop, 1, bottom.tickLength, kGray);
  for (const x of layout.bottom.minor) fill(x, layout.bottomTickTop, 1, minor, kGray);
  fill(layout.leftAxisX, plot.top, line, plot.bottom - plot.top + 1, '#000');
  const tickRight = layout.leftTickRight;
  for (const y of layout.left.major) {
    fill(tickRight + 1 - left.tickLength, y, left.tickLength, 1, kGray);
  }
  for (const y of layout.left.minor) fill(tickRight + 1 - minor, y, minor, 1, kGray);

  // The curves: one pen each, clipped to the plot.
  ctx.save();
  ctx.beginPath();
  ctx.rect(plot.left, plot.top, plot.right - plot.left + 1, plot.bottom - plot.top + 1);
  ctx.clip();
  curves.forEach((curve, i) => {
    if (curve.points) {
      // Markers, 5 px squares: filled, or hollow (the sweep's points).
      const order = curve.xs.map((_, k) => k).sort((a, b) => curve.xs[a] - curve.xs[b]);
      const at = orvane.chartPicture(request, order.map((k) => curve.xs[k]),
                                     order.map((k) => curve.ys[k])).path;
      ctx.fillStyle = ctx.strokeStyle = curve.color;
      ctx.lineWidth = 1;
      for (let k = 0; k + 1 < at.length; k += 2) {
        if (curve.points === 'hollow') ctx.strokeRect(at[k] - 2 + 0.5, at[k + 1] - 2 + 0.5, 4, 4);
        else ctx.fillRect(at[k] - 2, at[k + 1] - 2, 5, 5);
      }
      return;
    }
    const path = i === 0 ? layout.path : orvane.chartPicture(request, curve.xs, curve.ys).path;
    if (path.length < 4) return;
    ctx.beginPath();
    ctx.moveTo(path[0] + 0.5, path[1] + 0.5);
    for (let k = 2; k < path.length; k += 2) ctx.lineTo(path[k] + 0.5, path[k + 1] + 0.5);
    ctx.strokeStyle = curve.color;
    ctx.lineWidth = curve.dash ? 2 : 1;
    ctx.setLineDash(curve.dash || []);
    ctx.stroke();
    ctx.setLineDash([]);
  });
  ctx.restore();

  // Texts over a halo of the panel colour, reaching style.textHalo pixels
  // beyond their ink on every side.
  const text = (s, x, y, align, color) => {
    ctx.textAlign = align;
    ctx.textBaseline = 'top';
    ctx.lineJoin = 'round';
    ctx.lineWidth = 2 * style.textHalo;
    ctx.strokeStyle = kPanel;
    ctx.strokeText(s, x, y);
    ctx.fillStyle = color;
    ctx.fillText(s, x, y);
  };
  if (chart.title) text(chart.title, width / 2, layout.titleTop, 'center', chart.titleColor);
  layout.bottom.texts.forEach((s, i) => {
    text(s, layout.bottom.major[i], layout.bottomLabelTop, 'center', '#000');
  });
  if (layout.bottomTitle) {
    text(layout.bottomTitle, (plot.left + plot.right + 1) / 2, layout.bottomTitleTop, 'center', '#000');
  }
  layout.left.texts.forEach((s, i) => {
    text(s, layout.leftLabelRight, layout.left.major[i] - Math.floor(textHeight / 2), 'right', '#000');
  });
  if (layout.leftTitle) {
    ctx.save();
    ctx.translate(layout.leftTitleLeft, plot.bottom);
    ctx.rotate(-Math.PI / 2);
    text(layout.leftTitle, (plot.bottom - plot.top + 1) / 2, 0, 'center', '#000');
    ctx.restore();
  }
  return layout;
}

const xmlEscape = (s) => String(s).replace(/[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;',
                                                              '>': '&gt;', '"': '&quot;'})[c]);
const num = (v) => String(Math.round(v * 1000) / 1000);

// The part of the segment a–b inside the rectangle r ({x0, y0, x1, y1}):
// [a', b'], or null where none of it is (Liang–Barsky).
function clipSegment(a, b, r) {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  let t0 = 0, t1 = 1;
  for (const [p, q] of [[-dx, a[0] - r.x0], [dx, r.x1 - a[0]], [-dy, a[1] - r.y0],
                        [dy, r.y1 - a[1]]]) {
    if (p === 0) {
      if (q < 0) return null;
    } else {
      const t = q / p;
      if (p < 0) t0 = Math.max(t0, t);
      else t1 = Math.min(t1, t);
    }
  }
  if (t0 > t1) return null;
  return [[a[0] + t0 * dx, a[1] + t0 * dy], [a[0] + t1 * dx, a[1] + t1 * dy]];
}

// The subset of a canvas 2D context drawChart paints with, writing SVG
// elements: rectangles, texts as <text> (measured by a real canvas in the
// same font), lines clipped to the clip rectangle both as geometry and by a
// clipPath. `id` prefixes the clip paths' ids, unique in one document.
class SvgContext {
  constructor(id) {
    this.id = id;
    this.parts = [];
    this.clips = [];
    this.measurer = document.createElement('canvas').getContext('2d');
    this.fillStyle = '#000';
    this.strokeStyle = '#000';
    this.lineWidth = 1;
    this.font = '10px sans-serif';
    this.textAlign = 'start';
    this.textBaseline = 'alphabetic';
    this.lineJoin = 'miter';
    this.transform = '';
    this.clip_ = null;  // {id, x0, y0, x1, y1} or null
    this.dash = [];
    this.path = [];
    this.stack = [];
  }
  measureText(text) {
    this.measurer.font = this.font;
    return this.measurer.measureText(text);
  }
  setTransform() {}
  save() {
    const {fillStyle, strokeStyle, lineWidth, font, textAlign, textBaseline, transform, dash} = this;
    this.stack.push({fillStyle, strokeStyle, lineWidth, font, textAlign, textBaseline, transform,
                     dash, clip_: this.clip_});
  }
  restore() {
    Object.assign(this, this.stack.pop());
  }
  translate(x, y) {
    this.transform += ` translate(${num(x)} ${num(y)})`;
  }
  rotate(angle) {
    this.transform += ` rotate(${num(angle * 180 / Math.PI)})`;
  }
  setLineDash(dash) {
    this.dash = dash;
  }
  attributes() {
    return (this.transform ? ` transform="${this.transform.trim()}"` : '') +
           (this.clip_ ? ` clip-path="url(#${this.clip_.id})"` : '');
  }
  fillRect(x, y, w, h) {
    this.parts.push(`<rect x="${num(x)}" y="${num(y)}" width="${num(w)}" height="${num(h)}" ` +
                    `fill="${this.fillStyle}"${this.attributes()}/>`);
  }
  strokeRect(x, y, w, h) {
    this.parts.push(`<rect x="${num(x)}" y="${num(y)}" width="${num(w)}" height="${num(h)}" ` +
                    `fill="none" stroke="${this.strokeStyle}" ` +
                    `stroke-width="${this.lineWidth}"${this.attributes()}/>`);
  }
  beginPath() {
    this.path = [];
  }
  moveTo(x, y) {
    this.path.push({move: true, at: [x, y]});
  }
  lineTo(x, y) {
    this.path.push({move: false, at: [x, y]});
  }
  rect(x, y, w, h) {
    this.path.push({rect: {x0: x, y0: y, x1: x + w, y1: y + h}});
  }
  clip() {
    const r = this.path.find((p) => p.rect).rect;
    const id = `${this.id}-clip${this.clips.length}`;
    this.clips.push(`<clipPath id="${id}"><rect x="${num(r.x0)}" y="${num(r.y0)}" ` +
                    `width="${num(r.x1 - r.x0)}" height="${num(r.y1 - r.y0)}"/></clipPath>`);
    this.clip_ = {id, ...r};
  }
  stroke() {
    let d = '', last = null;  // `last`: where the path drawn so far ends
    for (let k = 1; k < this.path.length; ++k) {
      if (this.path[k].move) continue;
      let a = this.path[k - 1].at, b = this.path[k].at;
      if (this.clip_) {
        const kept = clipSegment(a, b, this.clip_);
        if (!kept) continue;
        [a, b] = kept;
      }
      if (!last || last[0] !== a[0] || last[1] !== a[1]) d += `M${num(a[0])} ${num(a[1])}`;
      d += `L${num(b[0])} ${num(b[1])}`;
      last = b;
    }
    if (!d) return;
    const dash = this.dash.length ? ` stroke-dasharray="${this.dash.join(' ')}"` : '';
    this.parts.push(`<path d="${d}" fill="none" stroke="${this.strokeStyle}" ` +
                    `stroke-width="${this.lineWidth}"${dash}${this.attributes()}/>`);
  }
  text(s, x, y, paint) {
    const anchor = {center: 'middle', right: 'end', end: 'end'}[this.textAlign] || 'start';
    // The canvas' 'top' baseline as an alphabetic one: the font's ascent down.
    const down = this.textBaseline === 'top' ? this.measureText(s).fontBoundingBoxAscent : 0;
    this.parts.push(`<text x="${num(x)}" y="${num(y + down)}" text-anchor="${anchor}" ` +
                    `style="font: ${xmlEscape(this.font)}" ` +
                    `${paint}${this.attributes()}>${xmlEscape(s)}</text>`);
  }
  strokeText(s, x, y) {
    this.text(s, x, y, `fill="none" stroke="${this.strokeStyle}" stroke-width="${this.lineWidth}" ` +
                       `stroke-linejoin="round"`);
  }
  fillText(s, x, y) {
    this.text(s, x, y, `fill="${this.fillStyle}"`);
  }
  // The drawing as the inside of an SVG group.
  markup() {
    return `<defs>${this.clips.join('')}</defs>${this.parts.join('')}`;
  }
}

// A stand-in for a canvas of CSS size width × height whose drawing is SVG.
class SvgCanvas {
  constructor(width, height, id) {
    this.width = this.clientWidth = width;
    this.height = this.clientHeight = height;
    this.context = new SvgContext(id);
  }
  getContext() {
    return this.context;
  }
}
