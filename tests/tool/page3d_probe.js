// SPDX-License-Identifier: Apache-2.0
// Run inside a copy of a 3D page after its own script: asks the page's
// hooks where things land and what is drawn there, clicks a label, and
// leaves the answers as JSON in the pre element "zorv-probe" for the checker.
(function () {
  'use strict';
  const out = { errors: [] };
  try {
    const z = window.zorv;
    if (!z) throw new Error('the page has no window.zorv: its script did not run');
    z.setSize(800, 500);
    out.size = z.size();
    out.paths = z.paths();
    const near = (x, y) => {
      const p = [];
      for (let dy = -1; dy <= 1; ++dy) for (let dx = -1; dx <= 1; ++dx) p.push(z.pixel(x + dx, y + dy));
      return p;
    };
    const count = document.querySelectorAll('#views button').length;
    out.views = [];
    for (let v = 0; v < count; ++v) {
      const points = out.paths.map((p, i) => z.project(v, i));
      out.views.push({
        points: points, hidden: z.hidden(), labels: z.labels(),
        colours: points.map((q) => (q ? z.pixel(q[0], q[1]) : null)),
        reading: z.reading(),
      });
    }
    z.show(0);
    out.leaders = z.leaders().map((l) => Object.assign(l, { pixels: near(l.x, l.y) }));
    // A click on the middle of the first label.
    const boxes = z.labels();
    const i = boxes.findIndex((b) => b);
    if (i >= 0) {
      const r = document.getElementById('view').getBoundingClientRect();
      const x = r.left + (boxes[i][0] + boxes[i][2]) / 2, y = r.top + (boxes[i][1] + boxes[i][3]) / 2;
      const canvas = document.getElementById('view');
      ['mousedown', 'mouseup', 'click'].forEach((t) =>
        canvas.dispatchEvent(new MouseEvent(t, { clientX: x, clientY: y, bubbles: true, button: 0 })));
      out.click = { mark: i, info: document.getElementById('info').textContent };
    }
    // Hovering the same label shows its values; the keyboard orbits, zooms
    // and returns to the view.
    if (i >= 0) {
      const canvas = document.getElementById('view');
      const r = canvas.getBoundingClientRect();
      canvas.dispatchEvent(new MouseEvent('mousemove', {
        clientX: r.left + (boxes[i][0] + boxes[i][2]) / 2, clientY: r.top + (boxes[i][1] + boxes[i][3]) / 2,
        bubbles: true, buttons: 0,
      }));
      const tip = document.getElementById('tip');
      out.hover = tip.hidden ? null : tip.textContent;
      const key = (k) => canvas.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
      const at = () => z.project(0, i);
      out.keys = { start: at() };
      key('ArrowLeft'); out.keys.orbited = at();
      key('Home'); key('+'); out.keys.zoomed = at();
      key('Home'); out.keys.home = at();
    }
    out.caption = document.getElementById('caption').textContent;
    out.buttons = Array.from(document.querySelectorAll('#views button')).map((b) => b.textContent);
    out.title = document.title;
    out.planted = window.planted;
    out.markup = document.querySelectorAll('#planted, img, b').length;
    out.scripts = document.scripts.length;
    out.elements = document.getElementsByTagName('*').length;
    out.resources = performance.getEntriesByType('resource').map((e) => e.name);
    out.loadMs = z.loadMs;
    out.frameMs = z.frameMs(20);
  } catch (e) {
    out.errors.push(String(e) + '\n' + (e.stack || ''));
  }
  const pre = document.createElement('pre');
  pre.id = 'zorv-probe';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
}());
