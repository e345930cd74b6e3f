// Drives the viewer page in headless Chromium: every wave drew, hiding a wave hides it, cursor A dragged to
// a known time reads the known value there; saves a screenshot.
// Usage: node viewer-test.cjs SOURCE_DIR PAGE SCREENSHOT PROFILE_DIR
'use strict';
const path = require('path');
const assert = require('assert');
const [root, page, screenshot, profile] = process.argv.slice(2);
const { chromium } = require(path.join(root, 'node_modules', 'playwright-core'));

// Pixels of a plot's canvas within a small distance of a "#rrggbb" colour.
function countColour(u, colour) {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
  const { data } = u.ctx.getImageData(0, 0, u.ctx.canvas.width, u.ctx.canvas.height);
  let count = 0;
  for (let i = 0; i < data.length; i += 4)
    if (Math.abs(data[i] - r) < 30 && Math.abs(data[i + 1] - g) < 30 && Math.abs(data[i + 2] - b) < 30) count++;
  return count;
}

async function main() {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1100, height: 900 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const tab = context.pages()[0] || (await context.newPage());
    const fetched = [];
    // Offline: the page may load nothing but itself.
    await tab.route('**/*', (route) => {
      if (route.request().url().startsWith('file:')) return route.continue();
      fetched.push(route.request().url());
      return route.abort();
    });
    const errors = [];
    tab.on('pageerror', (error) => errors.push(String(error)));
    await tab.goto('file://' + page);
    await tab.waitForFunction(() => window.viewer && window.viewer.ready, null, { timeout: 60000 });
    assert.deepStrictEqual(errors, [], 'no script errors');
    assert.deepStrictEqual(fetched, [], 'nothing fetched');

    const header = await tab.textContent('header');
    assert.match(header, /rc-filter-ac/);
    assert.match(header, /Analyses: Corvane (AC|Transient) Analysis, Corvane (AC|Transient) Analysis/);
    const tran = await tab.evaluate(() => window.viewer.panes.findIndex((p) => p.chart.analysisTitle.includes('Transient')));
    const ac = 1 - tran;
    const pane = '#pane-' + tran;
    assert.match(header, /simulated \d{4}-\d\d-\d\d/);

    // Every wave drew: each series of each panel has pixels of its colour on the canvas.
    const drawn = await tab.evaluate(`(${function (countColourText) {
      const countColour = eval('(' + countColourText + ')');
      return window.viewer.panes.map((pane) => pane.plots.map((u) =>
        u.series.slice(1).map((s) => ({ label: s.label, pixels: countColour(u, s._stroke || s.stroke()) }))));
    }})(${JSON.stringify(countColour.toString())})`);
    const labels = drawn.map((panels) => panels.map((plot) => plot.map((s) => s.label)));
    assert.deepStrictEqual([labels[tran], labels[ac]], [[['in', 'out'], ['R2[i]']], [['out', 'mid'], ['out', 'mid']]],
      'one pane per analysis, one panel per unit, the waves in the order the deck asks for them');
    for (const panels of drawn) for (const plot of panels) for (const s of plot)
      assert.ok(s.pixels > 100, `${s.label} drew (${s.pixels} pixels)`);

    // Hiding "out" by its legend entry in the transient pane hides it there, and its readout row.
    const legendEntry = tab.locator(pane + ' .u-legend').first().locator('.u-series').nth(2);
    await legendEntry.click();
    const hidden = await tab.evaluate(`(${function (countColourText, index) {
      const countColour = eval('(' + countColourText + ')');
      const u = window.viewer.panes[index].plots[0];
      const rows = [...document.querySelectorAll('#pane-' + index + ' .readout tr')].map((row) => row.dataset.legend);
      return { show: u.series[2].show, pixels: countColour(u, u.series[2]._stroke || u.series[2].stroke()), rows };
    }})(${JSON.stringify(countColour.toString())}, ${tran})`);
    assert.strictEqual(hidden.show, false);
    assert.strictEqual(hidden.pixels, 0, 'the hidden wave is not drawn');
    assert.ok(!hidden.rows.includes('out') && hidden.rows.includes('in'), 'its readout row goes');

    // Cursor A dragged to 25 us, on the flat top of the 1 V pulse into "in": the readout says 1 V.
    const box = await tab.locator(pane + ' .u-over').first().boundingBox();
    const [from, to] = await tab.evaluate((index) => {
      const u = window.viewer.panes[index].plots[0];
      return [u.valToPos(window.viewer.panes[index].cursors.A, 'x'), u.valToPos(25e-6, 'x')];
    }, tran);
    await tab.mouse.move(box.x + from, box.y + box.height / 2);
    await tab.mouse.down();
    await tab.mouse.move(box.x + to, box.y + box.height / 2, { steps: 5 });
    await tab.mouse.up();
    const readout = await tab.evaluate((index) => {
      const row = document.querySelector('#pane-' + index + ' .readout tr[data-legend="in"]');
      return { atA: row.children[1].textContent, a: window.viewer.panes[index].cursors.A,
        cursors: document.querySelector('#pane-' + index + ' .cursors').textContent };
    }, tran);
    assert.ok(Math.abs(readout.a - 25e-6) < 2e-6, `cursor A at ${readout.a}`);
    assert.strictEqual(readout.atA, '1 V');
    assert.match(readout.cursors, /^A: \d+(\.\d+)? µs · B: \d+(\.\d+)? µs · Δx: .+ · 1\/Δx: .+ kHz$/);

    await tab.screenshot({ path: screenshot, fullPage: true });
    console.log('screenshot: ' + screenshot);

    // Dragging across a panel zooms every panel of the pane; a double-click goes back to the whole run.
    const [left, right] = await tab.evaluate((index) => {
      const u = window.viewer.panes[index].plots[0];
      return [u.valToPos(100e-6, 'x'), u.valToPos(200e-6, 'x')];
    }, tran);
    const ranges = () => tab.evaluate((index) => window.viewer.panes[index].plots.map((u) => [u.scales.x.min, u.scales.x.max]), tran);
    await tab.mouse.move(box.x + left, box.y + 20);
    await tab.mouse.down();
    await tab.mouse.move(box.x + right, box.y + 20, { steps: 5 });
    await tab.mouse.up();
    for (const [min, max] of await ranges())
      assert.ok(Math.abs(min - 100e-6) < 3e-6 && Math.abs(max - 200e-6) < 3e-6, `zoomed to ${min} ${max}`);
    await tab.mouse.dblclick(box.x + left, box.y + 20);
    for (const [min, max] of await ranges())
      assert.ok(min === 0 && Math.abs(max - 300e-6) < 1e-9, `reset to ${min} ${max}`);
  } finally {
    await context.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
