// The waveform viewer page: one pane per analysis, one uPlot chart per panel of a pane. The charts are
// uPlot's; this code feeds them, keeps the panels of a pane on one x range, decimates large waves to a few
// points per pixel and measures between the two cursors on the full data.
(function () {
  'use strict';
  const page = JSON.parse(document.getElementById('viewer-data').textContent);
  const kPointsPerPixel = 2;
  const kPrefixes = { '-15': 'f', '-12': 'p', '-9': 'n', '-6': 'µ', '-3': 'm', '0': '', '3': 'k', '6': 'M', '9': 'G', '12': 'T' };

  function decode(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return new Float64Array(bytes.buffer);
  }

  // Engineering notation: 1.5 mV, 20 µs; units that take no prefix (dB, degrees) get the plain number.
  function engineering(value, unit) {
    if (value == null || !isFinite(value)) return '–';
    const suffix = unit ? ' ' : '';
    if (unit && (unit.startsWith('dB') || unit === '°')) return Number(value.toPrecision(4)) + suffix + unit;
    if (value === 0) return '0' + suffix + (unit || '');
    let exponent = Math.max(-15, Math.min(12, Math.floor(Math.log10(Math.abs(value)) / 3) * 3));
    let mantissa = Number((value / Math.pow(10, exponent)).toPrecision(4));
    if (Math.abs(mantissa) >= 1000 && exponent < 12) {
      exponent += 3;
      mantissa = Number((value / Math.pow(10, exponent)).toPrecision(4));
    }
    const prefix = kPrefixes[String(exponent)];
    return mantissa + (unit || prefix ? ' ' : '') + prefix + (unit || '');
  }

  function lowerBound(x, value) {
    let low = 0, high = x.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (x[middle] < value) low = middle + 1; else high = middle;
    }
    return low;
  }

  // Value at x by linear interpolation between the points around it.
  function valueAt(x, y, at) {
    const i = lowerBound(x, at);
    if (i >= x.length) return null;
    if (x[i] === at || i === 0) return x[i] === at ? y[i] : null;
    if (y[i] == null || y[i - 1] == null) return null;
    return y[i - 1] + (y[i] - y[i - 1]) * (at - x[i - 1]) / (x[i] - x[i - 1]);
  }

  // Minimum, maximum, peak to peak, and the average and RMS over x (trapezoids) between two x values.
  function measure(x, y, from, to) {
    const first = lowerBound(x, from), last = lowerBound(x, to);
    const points = [];
    const start = valueAt(x, y, from), end = valueAt(x, y, to);
    if (start != null) points.push([from, start]);
    for (let i = first; i < last; i++) if (y[i] != null && isFinite(y[i]) && x[i] > from) points.push([x[i], y[i]]);
    if (end != null && to > from) points.push([to, end]);
    if (!points.length) return null;
    let min = Infinity, max = -Infinity, area = 0, squares = 0;
    for (const [, v] of points) { min = Math.min(min, v); max = Math.max(max, v); }
    for (let i = 1; i < points.length; i++) {
      const dx = points[i][0] - points[i - 1][0], a = points[i - 1][1], b = points[i][1];
      area += (a + b) / 2 * dx;
      squares += (a * a + a * b + b * b) / 3 * dx;
    }
    const span = points[points.length - 1][0] - points[0][0];
    const average = span > 0 ? area / span : points[0][1];
    const rms = span > 0 ? Math.sqrt(squares / span) : Math.abs(points[0][1]);
    return { min, max, pp: max - min, average, rms };
  }

  // The data of a panel on one x array: the curves' own when they share it, else joined by uPlot.
  function panelData(chart, panel) {
    const tables = panel.curves.map((curve) => {
      const x = chart.xs[curve.x].subarray(curve.begin, curve.end);
      const y = Array.from(decode(curve.y), (v) => (isFinite(v) ? v : null));
      return [x, y];
    });
    const same = tables.every((t) => t[0].length === tables[0][0].length &&
      t[0].every((v, i) => v === tables[0][0][i]));
    if (same) return [tables[0][0], ...tables.map((t) => t[1])];
    const joined = uPlot.join(tables.map((t) => [Array.from(t[0]), t[1]]));
    return joined;
  }

  // At most kPointsPerPixel points a pixel column between min and max: per column the first and last x with
  // the lowest and highest value of each curve, in the order they come.
  function decimate(full, min, max, width, log) {
    const x = full[0];
    const from = Math.max(0, lowerBound(x, min) - 1), to = Math.min(x.length, lowerBound(x, max) + 1);
    if (to - from <= kPointsPerPixel * width) return full.map((column) => column.slice(from, to));
    const out = full.map(() => []);
    const map = log ? Math.log10 : (v) => v;
    const left = map(min), scale = width / (map(max) - left);
    let start = from;
    while (start < to) {
      const pixel = Math.floor((map(x[start]) - left) * scale);
      let end = start + 1;
      while (end < to && Math.floor((map(x[end]) - left) * scale) === pixel) end++;
      out[0].push(x[start], x[end - 1]);
      for (let s = 1; s < full.length; s++) {
        const y = full[s];
        let low = null, high = null, lowAt = 0, highAt = 0;
        for (let i = start; i < end; i++) {
          if (y[i] == null) continue;
          if (low == null || y[i] < low) { low = y[i]; lowAt = i; }
          if (high == null || y[i] > high) { high = y[i]; highAt = i; }
        }
        if (lowAt <= highAt) out[s].push(low, high); else out[s].push(high, low);
      }
      start = end;
    }
    return out;
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text != null) node.textContent = text;
    return node;
  }

  function Pane(chart, index, parent) {
    const pane = { chart, plots: [], full: [], cursors: { A: null, B: null } };
    const box = element('section', 'pane');
    box.id = 'pane-' + index;
    box.appendChild(element('h2', null, chart.title));
    box.appendChild(element('p', 'hint', 'Drag to zoom, double-click to reset, Shift+drag to pan, drag the ' +
      'lines A and B to move the cursors, click a legend entry to hide or show its wave.'));
    parent.appendChild(box);
    const width = Math.max(480, Math.min(1200, window.innerWidth - 60));
    let xMin = Infinity, xMax = -Infinity;
    let syncing = false;

    function setRange(min, max) {
      if (!(min < max)) return;
      syncing = true;
      pane.plots.forEach((u, p) => {
        u.setData(decimate(pane.full[p], min, max, u.bbox.width / devicePixelRatio || width, chart.log), false);
        u.setScale('x', { min, max });
      });
      syncing = false;
      updateReadout();
    }
    pane.setRange = setRange;

    function drawCursors(u) {
      const ctx = u.ctx;
      ctx.save();
      ctx.font = (12 * devicePixelRatio) + 'px sans-serif';
      for (const name of ['A', 'B']) {
        const at = pane.cursors[name];
        if (at == null || at < u.scales.x.min || at > u.scales.x.max) continue;
        const px = Math.round(u.valToPos(at, 'x', true));
        ctx.strokeStyle = name === 'A' ? '#000000' : '#555555';
        ctx.setLineDash(name === 'A' ? [] : [6, 4]);
        ctx.lineWidth = devicePixelRatio;
        ctx.beginPath();
        ctx.moveTo(px, u.bbox.top);
        ctx.lineTo(px, u.bbox.top + u.bbox.height);
        ctx.stroke();
        ctx.fillStyle = ctx.strokeStyle;
        ctx.fillText(name, px + 3 * devicePixelRatio, u.bbox.top + 12 * devicePixelRatio);
      }
      ctx.restore();
    }

    // Cursor dragging and panning take the mouse before uPlot's own zoom selection.
    function bindMouse(u) {
      u.over.addEventListener('mousedown', (event) => {
        const left = event.offsetX;
        let grabbed = null;
        for (const name of ['A', 'B'])
          if (pane.cursors[name] != null && Math.abs(u.valToPos(pane.cursors[name], 'x') - left) < 6) grabbed = name;
        if (!grabbed && !event.shiftKey) return;
        event.stopImmediatePropagation();
        event.preventDefault();
        const startMin = u.scales.x.min, startMax = u.scales.x.max, startLeft = left;
        const move = (e) => {
          const offset = e.clientX - u.over.getBoundingClientRect().left;
          if (grabbed) {
            pane.cursors[grabbed] = u.posToVal(Math.max(0, Math.min(u.over.clientWidth, offset)), 'x');
            pane.plots.forEach((p) => p.redraw(false));
            updateReadout();
          } else if (chart.log) {
            const factor = Math.pow(startMax / startMin, (startLeft - offset) / u.over.clientWidth);
            setRange(startMin * factor, startMax * factor);
          } else {
            const shift = (startLeft - offset) / u.over.clientWidth * (startMax - startMin);
            setRange(startMin + shift, startMax + shift);
          }
        };
        const up = () => {
          document.removeEventListener('mousemove', move);
          document.removeEventListener('mouseup', up);
        };
        document.addEventListener('mousemove', move);
        document.addEventListener('mouseup', up);
      }, true);
      u.over.addEventListener('dblclick', () => setRange(xMin, xMax));
    }

    chart.panels.forEach((panel) => {
      const full = panelData(chart, panel);
      pane.full.push(full);
      if (full[0].length) {
        xMin = Math.min(xMin, chart.log ? full[0].find((v) => v > 0) : full[0][0]);
        xMax = Math.max(xMax, full[0][full[0].length - 1]);
      }
    });
    if (!(xMin < xMax)) { xMin = chart.xMin; xMax = chart.xMax; }

    chart.panels.forEach((panel, p) => {
      const holder = element('div', 'panel');
      box.appendChild(holder);
      const options = {
        width, height: 260,
        scales: { x: { time: false, distr: chart.log ? 3 : 1 } },
        axes: [
          { label: chart.xName + (chart.xUnit ? ' (' + chart.xUnit + ')' : ''),
            values: (u, ticks) => ticks.map((t) => (t == null ? '' : engineering(t, chart.xUnit))) },
          { label: panel.title, size: 80, values: (u, ticks) => ticks.map((t) => (t == null ? '' : engineering(t, panel.unit))) },
        ],
        series: [{ label: chart.xName, value: (u, v) => engineering(v, chart.xUnit) }].concat(panel.curves.map((curve) => ({
          label: chart.legend[curve.legend], stroke: chart.colours[curve.legend], width: 1.5,
          spanGaps: false, value: (u, v) => engineering(v, panel.unit) }))),
        cursor: { sync: { key: 'pane-' + index }, drag: { x: true, y: false }, bind: { dblclick: () => null } },
        hooks: {
          draw: [drawCursors],
          setScale: [(u, key) => {
            if (key === 'x' && !syncing && pane.plots.length === chart.panels.length)
              setRange(u.scales.x.min, u.scales.x.max);
          }],
          setSeries: [(u, s, options) => {
            if (syncing || s == null || !options || options.show == null) return;
            syncing = true;
            const legend = panel.curves[s - 1].legend;
            pane.plots.forEach((other, q) => {
              if (other === u) return;
              chart.panels[q].curves.forEach((c, i) => { if (c.legend === legend) other.setSeries(i + 1, { show: options.show }); });
            });
            syncing = false;
            updateReadout();
          }],
        },
      };
      const u = new uPlot(options, decimate(pane.full[p], xMin, xMax, width, chart.log), holder);
      bindMouse(u);
      pane.plots.push(u);
    });
    if (!chart.panels.length) box.appendChild(element('p', null, '(no visible waves)'));

    const cursorLine = element('div', 'cursors');
    const table = element('table', 'readout');
    box.appendChild(cursorLine);
    box.appendChild(table);
    pane.cursorLine = cursorLine;
    pane.table = table;

    function updateReadout() {
      const a = pane.cursors.A, b = pane.cursors.B;
      const dx = b - a;
      cursorLine.textContent = 'A: ' + engineering(a, chart.xUnit) + ' · B: ' + engineering(b, chart.xUnit) +
        ' · Δx: ' + engineering(dx, chart.xUnit) + ' · 1/Δx: ' +
        engineering(dx ? 1 / dx : null, chart.xUnit === 's' ? 'Hz' : chart.xUnit === 'Hz' ? 's' : '');
      table.textContent = '';
      const head = element('tr');
      for (const title of ['Wave', 'at A', 'at B', 'B − A', 'Min', 'Max', 'P-P', 'Avg', 'RMS']) head.appendChild(element('th', null, title));
      table.appendChild(head);
      chart.panels.forEach((panel, p) => {
        const full = pane.full[p];
        panel.curves.forEach((curve, c) => {
          if (!pane.plots[p].series[c + 1].show) return;
          const x = full[0], y = full[c + 1];
          const atA = valueAt(x, y, a), atB = valueAt(x, y, b);
          const m = measure(x, y, Math.min(a, b), Math.max(a, b)) || {};
          const row = element('tr');
          row.dataset.legend = chart.legend[curve.legend];
          row.dataset.panel = panel.title;
          const name = element('td');
          const swatch = element('span', 'swatch');
          swatch.style.background = chart.colours[curve.legend];
          name.appendChild(swatch);
          name.appendChild(document.createTextNode(chart.legend[curve.legend] + (chart.panels.length > 1 ? ' — ' + panel.title : '')));
          row.appendChild(name);
          for (const value of [atA, atB, atA != null && atB != null ? atB - atA : null, m.min, m.max, m.pp, m.average, m.rms])
            row.appendChild(element('td', null, engineering(value, panel.unit)));
          table.appendChild(row);
        });
      });
    }
    pane.update = updateReadout;
    const first = chart.log ? Math.log10(xMin) : xMin, span = (chart.log ? Math.log10(xMax) : xMax) - first;
    const at = (f) => (chart.log ? Math.pow(10, first + f * span) : first + f * span);
    pane.cursors = { A: at(0.25), B: at(0.75) };
    pane.setCursor = (name, x) => { pane.cursors[name] = x; pane.plots.forEach((u) => u.redraw(false)); updateReadout(); };
    updateReadout();
    pane.plots.forEach((u) => u.redraw(false));
    return pane;
  }

  const app = document.getElementById('app');
  const header = element('header');
  header.appendChild(element('h1', null, page.deck));
  header.appendChild(element('p', null, 'Analyses: ' + page.charts.map((c) => c.analysisTitle).join(', ') +
    ' · simulated ' + page.date));
  app.appendChild(header);
  page.charts.forEach((chart) => { chart.xs = chart.xs.map(decode); });
  window.viewer = { panes: page.charts.map((chart, i) => Pane(chart, i, app)), engineering, ready: true };
})();
