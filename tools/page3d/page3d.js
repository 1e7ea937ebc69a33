// SPDX-License-Identifier: Apache-2.0
// The 3D view of a PMI file. The scene comes as JSON data from the page;
// every text in it is drawn into a canvas or set as a node's text, never
// parsed as markup. Cameras are placed as the report's pictures place them:
// the same projection, fitted to the same points, so that a point lands
// where the picture of the same view has it.
(function () {
  'use strict';
  const started = performance.now();
  const root = JSON.parse(document.getElementById('scene').textContent);
  const data = root.scene;
  data.marks = root.marks;
  const canvas = document.getElementById('view');
  const overlay = document.getElementById('overlay');
  const tip = document.getElementById('tip');
  const info = document.getElementById('info');
  const caption = document.getElementById('caption');
  const nav = document.getElementById('views');
  const marks = data.marks;
  const unit = data.unit; // model units per picture unit in the default view
  const kMargin = 40; // as the pictures keep around their points
  const kGap = 6; // between a label and its point, in picture units

  function text(parent, tag, content, cls) {
    const e = document.createElement(tag);
    e.textContent = content;
    if (cls) e.className = cls;
    parent.appendChild(e);
    return e;
  }

  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ canvas: canvas, antialias: false, preserveDrawingBuffer: true });
  } catch (e) {
    text(caption, 'span', 'This browser cannot draw WebGL, which the 3D view needs: the report\u2019s pictures show the same views.');
    return;
  }
  renderer.setClearColor(0xffffff, 1);
  const ratio = Math.min(window.devicePixelRatio || 1, 2);
  renderer.setPixelRatio(ratio);

  // ---- Points of the scene ----------------------------------------------------------------
  const V = (a) => new THREE.Vector3(a[0], a[1], a[2]);
  const ok = (a) => Array.isArray(a) && a.every((v) => typeof v === 'number' && isFinite(v));
  const colours = data.kinds.map((k) => new THREE.Color(k.colour));
  const L = data.leaders, D = data.lines;
  function point(flat, i) { return new THREE.Vector3(flat[3 * i], flat[3 * i + 1], flat[3 * i + 2]); }
  // Where an annotation is: its display point, else its first leader's
  // head, else its first dimension line's start.
  const anchors = marks.map((m) => {
    if (ok(m.p)) return V(m.p);
    if (m.L[1] > 0) return point(L, 2 * m.L[0]);
    if (m.D[1] > 0) return point(D, 2 * m.D[0]);
    return null;
  });
  // The points a picture fits to: display points, leaders, dimension lines.
  const fitPoints = [];
  marks.forEach((m) => { if (ok(m.p)) fitPoints.push(V(m.p)); });
  for (let i = 0; i < L.length / 3; ++i) fitPoints.push(point(L, i));
  for (let i = 0; i < D.length / 3; ++i) fitPoints.push(point(D, i));
  // The scene's bounding sphere, labels included, for the depth range.
  const box = new THREE.Box3();
  fitPoints.forEach((p) => box.expandByPoint(p));
  if (box.isEmpty()) box.expandByPoint(new THREE.Vector3());
  const centre = box.getCenter(new THREE.Vector3());
  let radius = Math.max(box.getSize(new THREE.Vector3()).length() / 2, 400 * unit);

  // ---- Geometry: merged, one draw per kind of thing -------------------------------------------
  const vertexShader = 'attribute vec3 tint; attribute float ghost; attribute vec2 st; uniform float size;' +
    'varying vec3 vTint; varying float vGhost; varying vec2 vSt;' +
    'void main() { vTint = tint; vGhost = ghost; vSt = st; gl_PointSize = size;' +
    ' gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0); }';
  const plainShader = 'varying vec3 vTint; varying float vGhost;' +
    'void main() { gl_FragColor = vec4(mix(vTint, vec3(0.82), vGhost * 0.85), 1.0 - 0.65 * vGhost); }';
  const labelShader = 'uniform sampler2D map; varying vec3 vTint; varying float vGhost; varying vec2 vSt;' +
    'void main() { vec4 t = texture2D(map, vSt); if (t.a < 0.02) discard;' +
    ' gl_FragColor = vec4(mix(t.rgb, vec3(0.85), vGhost * 0.8), t.a * (1.0 - 0.65 * vGhost)); }';
  function material(fragment, extra) {
    return new THREE.ShaderMaterial({
      uniforms: Object.assign({ size: { value: 6 * ratio } }, extra || {}),
      vertexShader: vertexShader, fragmentShader: fragment,
      transparent: true, depthTest: false, depthWrite: false, side: THREE.DoubleSide,
    });
  }
  // A growing buffer of vertices, each with the annotation it belongs to.
  function Buffer() { this.pos = []; this.tint = []; this.st = []; this.owner = []; }
  Buffer.prototype.add = function (p, c, owner, s, t) {
    this.pos.push(p.x, p.y, p.z); this.tint.push(c.r, c.g, c.b); this.st.push(s || 0, t || 0); this.owner.push(owner);
  };
  Buffer.prototype.geometry = function () {
    const g = this.g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.Float32BufferAttribute(this.pos, 3));
    g.setAttribute('tint', new THREE.Float32BufferAttribute(this.tint, 3));
    g.setAttribute('st', new THREE.Float32BufferAttribute(this.st, 2));
    g.setAttribute('ghost', new THREE.Float32BufferAttribute(new Float32Array(this.owner.length), 1));
    g.userData.owner = this.owner;
    return g;
  };
  const scene = new THREE.Scene();
  const ghostly = []; // geometries whose ghost attribute follows the view's clipping planes
  function add(object) { scene.add(object); ghostly.push(object.geometry); object.frustumCulled = false; }

  const lines = new Buffer(), heads = new Buffer(), dots = new Buffer();
  const arrow = 8 * unit;
  // Two crossed triangles at `tip`, pointing away from `from`: seen from
  // any side but along the line, a filled arrow head.
  function head(tip, from, c, owner) {
    const d = tip.clone().sub(from);
    if (d.lengthSq() === 0) return;
    d.normalize();
    const a = Math.abs(d.x) < 0.9 ? new THREE.Vector3(1, 0, 0) : new THREE.Vector3(0, 1, 0);
    const u = a.clone().cross(d).normalize(), w = d.clone().cross(u);
    const base = tip.clone().addScaledVector(d, -arrow);
    const r = arrow * 0.35;
    for (const side of [u, w]) {
      heads.add(tip, c, owner);
      heads.add(base.clone().addScaledVector(side, r), c, owner);
      heads.add(base.clone().addScaledVector(side, -r), c, owner);
    }
  }
  const pale = (c) => c.clone().lerp(new THREE.Color(1, 1, 1), 0.35);
  marks.forEach((m, i) => {
    const c = colours[m.k];
    for (let l = 0; l < m.L[1]; ++l) {
      const h = point(L, 2 * (m.L[0] + l)), t = point(L, 2 * (m.L[0] + l) + 1);
      lines.add(t, c, i); lines.add(h, c, i); head(h, t, c, i);
    }
    for (let l = 0; l < m.D[1]; ++l) {
      const a = point(D, 2 * (m.D[0] + l)), b = point(D, 2 * (m.D[0] + l) + 1);
      lines.add(a, c, i); lines.add(b, c, i); head(a, b, c, i); head(b, a, c, i);
    }
    if (ok(m.p)) dots.add(V(m.p), c, i);
  });

  // ---- Labels: drawn as text into atlases, one quad each in its plane -------------------------
  const kAtlas = 2048;
  const scale = marks.length > 2000 ? 1 : 2; // atlas pixels per picture unit
  const kFont = 12, kAdvance = 7.2, kRow = 18;
  const font = (px) => px * scale + 'px "DejaVu Sans Mono", "Liberation Mono", monospace';
  const chars = (s) => Array.from(s).length;
  const atlases = [];
  let atlas = null, shelfX = 0, shelfY = 0, shelfH = 0;
  function newAtlas() {
    const c = document.createElement('canvas');
    c.width = kAtlas; c.height = kAtlas;
    atlas = { canvas: c, ctx: c.getContext('2d'), quads: new Buffer(), crowded: new Buffer() };
    atlases.push(atlas);
    shelfX = shelfY = shelfH = 0;
  }
  // A cell of w by h atlas pixels: [atlas, x, y], on shelves.
  function cell(w, h) {
    if (!atlas || shelfX + w > kAtlas) { shelfX = 0; shelfY += shelfH + 1; shelfH = 0; }
    if (!atlas || shelfY + h > kAtlas) newAtlas();
    const at = [atlas, shelfX, shelfY];
    shelfX += w + 1; shelfH = Math.max(shelfH, h);
    return at;
  }
  function drawLabel(ctx, m, x0, y0, w, h, colour, finding) {
    const s = scale;
    ctx.save();
    ctx.translate(x0, y0);
    ctx.fillStyle = 'rgba(255,255,255,0.88)';
    ctx.strokeStyle = colour; ctx.fillRect(0, 0, w * s, h * s);
    ctx.textBaseline = 'middle'; ctx.fillStyle = colour; ctx.lineWidth = s;
    ctx.font = font(kFont);
    if (m.rows && m.rows.length) {
      m.rows.forEach((row, r) => {
        let cx = 0;
        row.split('|').forEach((c) => {
          const cw = chars(c) * kAdvance + 8;
          ctx.strokeRect(cx * s + 0.5 * s, r * kRow * s + 0.5 * s, cw * s - s, kRow * s - s);
          if (c === '\u2316') {
            // Few fonts have the position symbol: a circle and its cross.
            const mx = (cx + cw / 2) * s, my = (r * kRow + kRow / 2) * s;
            ctx.beginPath(); ctx.arc(mx, my, 4 * s, 0, 2 * Math.PI);
            ctx.moveTo(mx - 6.5 * s, my); ctx.lineTo(mx + 6.5 * s, my);
            ctx.moveTo(mx, my - 6.5 * s); ctx.lineTo(mx, my + 6.5 * s); ctx.stroke();
          } else {
            ctx.fillText(c, (cx + 4) * s, (r * kRow + kRow / 2) * s, (cw - 6) * s);
          }
          cx += cw;
        });
      });
    } else {
      let tx = 0;
      if (m.frame === 'circle') {
        ctx.beginPath(); ctx.arc(w * s / 2, h * s / 2, Math.min(w, h) * s / 2 - s, 0, 2 * Math.PI); ctx.stroke();
        tx = (w - chars(m.label) * kAdvance) / 2;
      }
      ctx.fillText(m.label, tx * s, h * s / 2, Math.max(w - tx, 1) * s);
      if (m.lim) {
        ctx.font = font(9);
        const lx = (tx + chars(m.label) * kAdvance + 3) * s;
        ctx.fillText(m.lim[0], lx, (h / 2 - 4.5) * s);
        ctx.fillText(m.lim[1], lx, (h / 2 + 4.5) * s);
      }
    }
    if (finding) {
      // Marked: a red frame and a corner.
      ctx.strokeStyle = '#d00000'; ctx.lineWidth = 2 * s;
      ctx.strokeRect(s, s, w * s - 2 * s, h * s - 2 * s);
      ctx.fillStyle = '#d00000'; ctx.beginPath(); ctx.moveTo(w * s, 0); ctx.lineTo(w * s - 7 * s, 0);
      ctx.lineTo(w * s, 7 * s); ctx.fill();
    }
    ctx.restore();
  }
  const labelOf = new Array(marks.length).fill(null); // the label's corners in the model
  const texts = []; // each label's axes and atlas cell, to turn its text to the viewer
  const white = new THREE.Color(1, 1, 1);
  marks.forEach((m, i) => {
    if (!ok(m.p) || !(m.w > 0) || !(m.h > 0)) return;
    const pw = Math.ceil(m.w * scale) + 2, ph = Math.ceil(m.h * scale) + 2;
    if (pw > kAtlas || ph > kAtlas) return;
    const [a, ax, ay] = cell(pw, ph);
    drawLabel(a.ctx, m, ax + 1, ay + 1, m.w, m.h, data.kinds[m.k].colour, !!m.f);
    const X = V(m.x), Y = V(m.y);
    const o = V(m.p);
    if (ok(m.o)) o.add(V(m.o));
    o.addScaledVector(X, kGap * unit).addScaledVector(Y, kGap * unit);
    const c = [o.clone(), o.clone().addScaledVector(X, m.w * unit)];
    c.push(c[1].clone().addScaledVector(Y, m.h * unit), o.clone().addScaledVector(Y, m.h * unit));
    labelOf[i] = c;
    const u0 = (ax + 1) / kAtlas, u1 = (ax + 1 + m.w * scale) / kAtlas;
    const v1 = 1 - (ay + 1) / kAtlas, v0 = 1 - (ay + 1 + m.h * scale) / kAtlas;
    // A label with no free place in the default view is drawn only when
    // asked for: it would overprint others.
    const q = m.crowded ? a.crowded : a.quads, uv = [[u0, v0], [u1, v0], [u1, v1], [u0, v1]];
    texts.push({ X: X, Y: Y, u0: u0, u1: u1, v0: v0, v1: v1, buffer: q, first: q.owner.length, flip: 0 });
    [0, 1, 2, 0, 2, 3].forEach((k) => q.add(c[k], white, i, uv[k][0], uv[k][1]));
    if (m.moved) {
      // A moved label keeps a thin line to its point.
      const near = c.reduce((best, p) => (p.distanceTo(V(m.p)) < best.distanceTo(V(m.p)) ? p : best));
      lines.add(V(m.p), pale(colours[m.k]), i); lines.add(near, pale(colours[m.k]), i);
    }
  });
  add(new THREE.LineSegments(lines.geometry(), material(plainShader)));
  add(new THREE.Mesh(heads.geometry(), material(plainShader)));
  const crowdedMeshes = [];
  atlases.forEach((a) => {
    const texture = new THREE.CanvasTexture(a.canvas);
    texture.minFilter = THREE.LinearFilter; texture.generateMipmaps = false;
    const m = material(labelShader, { map: { value: texture } });
    add(new THREE.Mesh(a.quads.geometry(), m));
    if (a.crowded.owner.length) {
      const crowded = new THREE.Mesh(a.crowded.geometry(), m);
      crowded.visible = false;
      add(crowded);
      crowdedMeshes.push(crowded);
    }
  });
  const crowdedCount = marks.filter((m) => m.crowded).length;
  let allLabels = false;
  if (crowdedCount > 0) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = 'Draw every label';
    b.setAttribute('aria-pressed', 'false');
    b.addEventListener('click', () => {
      allLabels = !allLabels;
      b.setAttribute('aria-pressed', String(allLabels));
      crowdedMeshes.forEach((m) => { m.visible = allLabels; });
      describe();
      requestRender();
    });
    document.getElementById('labels').appendChild(b);
  }
  add(new THREE.Points(dots.geometry(), material(plainShader)));
  // Geometry of each label: its extent, for the depth range.
  labelOf.forEach((c) => { if (c) radius = Math.max(radius, c[2].distanceTo(centre)); });

  // ---- Cameras -------------------------------------------------------------------------------
  const camera = new THREE.Camera();
  camera.matrixAutoUpdate = false;
  let W = 1, H = 1;
  let view = 0; // the saved view last chosen
  let cam = null; // the camera as the user has moved it
  function fromView(i) {
    const v = data.views[i];
    const c = {
      perspective: v.perspective, eye: ok(v.eye) ? V(v.eye) : new THREE.Vector3(),
      right: V(v.right), up: V(v.up), dir: V(v.dir), tan: v.tan, zoom: v.zoom, cx: 0, cy: 0, s: 0,
    };
    fit(c);
    return c;
  }
  // The image plane point of p: x right, y up, as the pictures project.
  function image(c, p, out) {
    const v = p.clone().sub(c.eye);
    const x = v.dot(c.right), y = v.dot(c.up);
    if (!c.perspective) { out[0] = x * c.zoom; out[1] = y * c.zoom; return true; }
    const depth = v.dot(c.dir);
    if (!(depth > 1e-9 * Math.max(1, v.length()))) return false;
    out[0] = x / depth / c.tan * c.zoom; out[1] = y / depth / c.tan * c.zoom;
    return isFinite(out[0]) && isFinite(out[1]);
  }
  // Centre and scale that fit every point inside the margins, as the
  // pictures do.
  function fit(c) {
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    const q = [0, 0];
    fitPoints.forEach((p) => {
      if (!image(c, p, q)) return;
      x0 = Math.min(x0, q[0]); x1 = Math.max(x1, q[0]); y0 = Math.min(y0, q[1]); y1 = Math.max(y1, q[1]);
    });
    if (!(x0 <= x1)) { c.s = 1 / unit; return; }
    c.cx = x0 / 2 + x1 / 2; c.cy = y0 / 2 + y1 / 2;
    const hx = x1 / 2 - x0 / 2, hy = y1 / 2 - y0 / 2;
    const sx = hx > 0 ? (W / 2 - kMargin) / hx : Infinity, sy = hy > 0 ? (H / 2 - kMargin) / hy : Infinity;
    c.s = Math.min(sx, sy);
    if (!isFinite(c.s)) c.s = c.perspective ? 1 : 1 / unit;
  }
  function screen(c, p) {
    const q = [0, 0];
    if (!image(c, p, q)) return null;
    return [W / 2 + (q[0] - c.cx) * c.s, H / 2 - (q[1] - c.cy) * c.s];
  }
  function applyCamera() {
    const r = cam.right, u = cam.up, d = cam.dir, e = cam.eye;
    camera.matrix.set(r.x, u.x, -d.x, e.x, r.y, u.y, -d.y, e.y, r.z, u.z, -d.z, e.z, 0, 0, 0, 1);
    camera.matrixWorldNeedsUpdate = true;
    camera.updateMatrixWorld(true);
    const a = 2 * cam.s / W, b = 2 * cam.s / H;
    const dc = centre.clone().sub(e).dot(d);
    if (!cam.perspective) {
      const n = dc - 2 * radius, f = dc + 2 * radius;
      camera.projectionMatrix.set(a * cam.zoom, 0, 0, -a * cam.cx, 0, b * cam.zoom, 0, -b * cam.cy,
        0, 0, -2 / (f - n), -(f + n) / (f - n), 0, 0, 0, 1);
    } else {
      const f = Math.max(dc + 2 * radius, 1e-6), n = Math.max(dc - 2 * radius, f * 1e-5);
      camera.projectionMatrix.set(a * cam.zoom / cam.tan, 0, a * cam.cx, 0, 0, b * cam.zoom / cam.tan, b * cam.cy, 0,
        0, 0, -(f + n) / (f - n), -2 * f * n / (f - n), 0, 0, -1, 0);
    }
    if (camera.projectionMatrixInverse) camera.projectionMatrixInverse.getInverse(camera.projectionMatrix);
  }

  // ---- Clipping planes: what a capture's planes cut away is drawn pale ------------------------
  let hidden = new Uint8Array(marks.length);
  function clip(i) {
    const planes = data.views[i].clips || [];
    hidden = new Uint8Array(marks.length);
    marks.forEach((m, k) => {
      const a = anchors[k];
      if (!a) return;
      for (const c of planes) {
        if (!ok(c)) continue;
        if ((a.x - c[0]) * c[3] + (a.y - c[1]) * c[4] + (a.z - c[2]) * c[5] < 0) { hidden[k] = 1; break; }
      }
    });
    ghostly.forEach((g) => {
      const owner = g.userData.owner, ghost = g.getAttribute('ghost');
      for (let v = 0; v < owner.length; ++v) ghost.array[v] = hidden[owner[v]];
      ghost.needsUpdate = true;
    });
  }

  // ---- The axis triad, drawn over the corner ---------------------------------------------------
  const ctx2 = overlay.getContext('2d');
  function triad() {
    overlay.width = Math.round(W * ratio); overlay.height = Math.round(H * ratio);
    ctx2.setTransform(ratio, 0, 0, ratio, 0, 0);
    const ox = 34, oy = H - 30, len = 22;
    [['X', [1, 0, 0], '#c0392b'], ['Y', [0, 1, 0], '#27864a'], ['Z', [0, 0, 1], '#2e64c0']].forEach(([name, a, c]) => {
      const x = ox + (a[0] * cam.right.x + a[1] * cam.right.y + a[2] * cam.right.z) * len;
      const y = oy - (a[0] * cam.up.x + a[1] * cam.up.y + a[2] * cam.up.z) * len;
      ctx2.strokeStyle = c; ctx2.fillStyle = c; ctx2.lineWidth = 2;
      ctx2.beginPath(); ctx2.moveTo(ox, oy); ctx2.lineTo(x, y); ctx2.stroke();
      ctx2.font = '10px sans-serif';
      ctx2.fillText(name, x + (x >= ox ? 2 : -9), y + (y <= oy ? -2 : 10));
    });
  }

  // Text that reads from left to right and is not mirrored, seen from
  // either side of its plane and from any direction: the label keeps its
  // rectangle in its plane (along its primary direction), and its text is
  // turned half a turn, or mirrored, within it, by the atlas cell's
  // corners it takes.
  let oriented = '';
  function orient() {
    const key = [cam.right.x, cam.right.y, cam.right.z, cam.up.x, cam.up.y, cam.up.z].join();
    if (key === oriented) return;
    oriented = key;
    const touched = new Set();
    const corner = [0, 1, 2, 0, 2, 3];
    for (const t of texts) {
      const xs = [t.X.dot(cam.right), t.X.dot(cam.up)], ys = [t.Y.dot(cam.right), t.Y.dot(cam.up)];
      const mirrored = xs[0] * ys[1] - xs[1] * ys[0] < 0;
      // Of the two ways that are not mirrored, the one whose reading
      // direction points right (or up, where it is vertical).
      const read = mirrored ? [-xs[0], -xs[1]] : xs;
      const backwards = read[0] < -1e-6 || (Math.abs(read[0]) <= 1e-6 && read[1] < 0);
      const flipU = mirrored !== backwards, flipV = backwards;
      const flip = (flipU ? 1 : 0) + (flipV ? 2 : 0);
      if (flip === t.flip) continue;
      t.flip = flip;
      const st = t.buffer.g.getAttribute('st');
      corner.forEach((k, n) => {
        const right = k === 1 || k === 2, top = k >= 2;
        st.array[2 * (t.first + n)] = right !== flipU ? t.u1 : t.u0;
        st.array[2 * (t.first + n) + 1] = top !== flipV ? t.v1 : t.v0;
      });
      touched.add(st);
    }
    touched.forEach((st) => { st.needsUpdate = true; });
  }

  function render() {
    applyCamera();
    orient();
    renderer.render(scene, camera);
    triad();
  }
  let pending = false;
  function requestRender() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; render(); });
  }

  // ---- Views, caption -------------------------------------------------------------------------
  const buttons = [];
  function describe() {
    const v = data.views[view];
    caption.textContent = '';
    // The file's texts each in a span of its own, isolated, so that a
    // direction override in a name cannot turn the words around it.
    text(caption, 'span', v.title, 'data');
    if (v.camera) {
      caption.appendChild(document.createTextNode(': camera \u201c'));
      text(caption, 'span', v.camera, 'data');
      caption.appendChild(document.createTextNode('\u201d'));
    }
    let s = (v.camera ? ', ' : ': ') + (v.perspective ? 'perspective' : 'orthographic') + ' camera, ' + marks.length +
      (marks.length === 1 ? ' annotation' : ' annotations') + ' drawn';
    const h = hidden.reduce((a, b) => a + b, 0);
    if (h > 0) s += ', ' + h + ' of them cut away by the capture\u2019s clipping planes (drawn pale)';
    if (data.moved > 0) s += ', ' + data.moved + (data.moved === 1 ? ' label' : ' labels') +
      ' moved so as not to overprint another in the default view (a thin line leads back to its point)';
    if (data.crowded > 0) {
      s += ', ' + data.crowded + (data.crowded === 1 ? ' label' : ' labels') + ' with no free place in the default view ' +
        (allLabels ? 'drawn over others' : 'left out (their points show; hover or click one for its values)');
    }
    if (data.leadersNotKept > 0) s += ', ' + data.leadersNotKept + ' leaders not drawn (at most ' + data.maxLeaders + ' of an annotation and ' + data.maxFileLeaders + ' of a file)';
    if (data.linesNotKept > 0) s += ', ' + data.linesNotKept + ' dimension lines not drawn (at most ' + data.maxLeaders + ' of an annotation and ' + data.maxFileLeaders + ' of a file)';
    if (data.leftOut > 0) s += ', ' + data.leftOut + ' annotations not drawn: the 3D view draws at most ' + data.maxElements + ' elements';
    if (data.notDrawn > 0) s += ', ' + data.notDrawn + ' annotations beyond the first ' + data.maxDrawn + ' not drawn';
    if (data.viewsNotDrawn > 0) s += '; ' + data.viewsNotDrawn + ' captures beyond the first ' + data.maxViews + ' have no button';
    caption.appendChild(document.createTextNode(s));
  }
  function show(i) {
    view = i;
    cam = fromView(i);
    clip(i);
    buttons.forEach((b, k) => b.setAttribute('aria-pressed', k === i ? 'true' : 'false'));
    describe();
    requestRender();
  }
  data.views.forEach((v, i) => {
    const b = document.createElement('button');
    b.type = 'button';
    text(b, 'span', v.title, 'data');
    if (v.camera) {
      b.appendChild(document.createTextNode(' \u00b7 camera \u201c'));
      text(b, 'span', v.camera, 'data');
      b.appendChild(document.createTextNode('\u201d'));
    }
    b.addEventListener('click', () => show(i));
    nav.appendChild(b);
    buttons.push(b);
  });

  // ---- Picking: labels and points on the screen ------------------------------------------------
  function labelBox(i) {
    const c = labelOf[i];
    if (!c || (marks[i].crowded && !allLabels)) return null;
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (const p of c) {
      const q = screen(cam, p);
      if (!q) return null;
      x0 = Math.min(x0, q[0]); x1 = Math.max(x1, q[0]); y0 = Math.min(y0, q[1]); y1 = Math.max(y1, q[1]);
    }
    return [x0, y0, x1, y1];
  }
  function pick(x, y) {
    let best = -1, bestHidden = true;
    for (let i = marks.length - 1; i >= 0; --i) {
      const b = labelBox(i);
      let hit = b && x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3];
      if (!hit && anchors[i]) {
        const q = screen(cam, anchors[i]);
        hit = q && Math.abs(q[0] - x) <= 5 && Math.abs(q[1] - y) <= 5;
      }
      if (hit && (best < 0 || (bestHidden && !hidden[i]))) {
        best = i; bestHidden = !!hidden[i];
        if (!bestHidden) break;
      }
    }
    return best;
  }
  function details(i) {
    info.textContent = '';
    if (i < 0) return;
    const m = marks[i];
    text(info, 'strong', data.kinds[m.k].name + ' ', 'data');
    text(info, 'pre', m.rec, 'data');
    if (hidden[i]) text(info, 'p', 'Cut away by a clipping plane of this view.');
    (m.f || []).forEach((f) => {
      const x = data.findings[f];
      text(info, 'pre', x.kind + ' (line ' + x.line + '): ' + x.path + ': ' + x.message, 'finding data');
    });
  }
  function at(event) {
    const r = canvas.getBoundingClientRect();
    return [event.clientX - r.left, event.clientY - r.top];
  }

  // ---- Orbit, pan, zoom -------------------------------------------------------------------------
  function pivot() {
    const dc = Math.max(centre.clone().sub(cam.eye).dot(cam.dir), cam.perspective ? radius * 1e-3 : -Infinity);
    const k = cam.perspective ? cam.tan * dc / cam.zoom : 1 / cam.zoom;
    return cam.eye.clone().addScaledVector(cam.right, cam.cx * k).addScaledVector(cam.up, cam.cy * k)
      .addScaledVector(cam.dir, isFinite(dc) ? dc : 0);
  }
  function orbit(ax, ay) {
    const p = pivot();
    const q = new THREE.Quaternion().setFromAxisAngle(cam.up, -ax)
      .multiply(new THREE.Quaternion().setFromAxisAngle(cam.right, -ay));
    cam.eye.sub(p).applyQuaternion(q).add(p);
    ['right', 'up', 'dir'].forEach((k) => cam[k].applyQuaternion(q).normalize());
    requestRender();
  }
  function pan(dx, dy) { cam.cx -= dx / cam.s; cam.cy += dy / cam.s; requestRender(); }
  function zoom(f, x, y) {
    const ix = cam.cx + (x - W / 2) / cam.s, iy = cam.cy - (y - H / 2) / cam.s;
    cam.s *= f;
    cam.cx = ix - (x - W / 2) / cam.s; cam.cy = iy + (y - H / 2) / cam.s;
    requestRender();
  }
  let drag = null;
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  canvas.addEventListener('mousedown', (e) => {
    drag = { x: e.clientX, y: e.clientY, panning: e.button !== 0 || e.shiftKey, moved: false };
    canvas.focus();
  });
  window.addEventListener('mouseup', () => { drag = null; });
  canvas.addEventListener('mousemove', (e) => {
    if (drag && (e.buttons & 7) !== 0) {
      const dx = e.clientX - drag.x, dy = e.clientY - drag.y;
      if (Math.abs(dx) + Math.abs(dy) > 2) drag.moved = true;
      if (drag.moved) {
        if (drag.panning) pan(dx, dy); else orbit(dx * 0.01, dy * 0.01);
        drag.x = e.clientX; drag.y = e.clientY;
      }
      tip.hidden = true;
      return;
    }
    const [x, y] = at(e);
    const i = pick(x, y);
    if (i < 0) { tip.hidden = true; return; }
    tip.textContent = marks[i].rec + (hidden[i] ? '\n(cut away by a clipping plane of this view)' : '');
    tip.style.left = Math.min(x + 14, W - 200) + 'px';
    tip.style.top = (y + 14) + 'px';
    tip.hidden = false;
  });
  canvas.addEventListener('mouseleave', () => { tip.hidden = true; });
  canvas.addEventListener('click', (e) => {
    if (drag && drag.moved) return;
    const [x, y] = at(e);
    details(pick(x, y));
  });
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    const [x, y] = at(e);
    zoom(Math.pow(1.0015, -e.deltaY), x, y);
  }, { passive: false });
  canvas.addEventListener('keydown', (e) => {
    const step = 5 * Math.PI / 180;
    const keys = {
      ArrowLeft: () => (e.shiftKey ? pan(-20, 0) : orbit(-step, 0)),
      ArrowRight: () => (e.shiftKey ? pan(20, 0) : orbit(step, 0)),
      ArrowUp: () => (e.shiftKey ? pan(0, -20) : orbit(0, -step)),
      ArrowDown: () => (e.shiftKey ? pan(0, 20) : orbit(0, step)),
      '+': () => zoom(1.2, W / 2, H / 2), '=': () => zoom(1.2, W / 2, H / 2), '-': () => zoom(1 / 1.2, W / 2, H / 2),
      Home: () => show(view),
    };
    if (keys[e.key]) { e.preventDefault(); keys[e.key](); }
  });

  function resize() {
    W = Math.max(canvas.clientWidth, 1); H = Math.max(canvas.clientHeight, 1);
    renderer.setSize(W, H, false);
    if (cam) { const c = fromView(view); cam.s = c.s; cam.cx = c.cx; cam.cy = c.cy; }
  }
  window.addEventListener('resize', () => { resize(); requestRender(); });
  resize();
  // "#view=N" in the address opens the page at saved view N.
  const asked = /^#view=(\d+)$/.exec(location.hash);
  show(asked && Number(asked[1]) < data.views.length ? Number(asked[1]) : 0);
  render();
  const loaded = performance.now();

  // ---- What tests and measurements ask of the page --------------------------------------------
  window.zorv = {
    // Where annotation i's anchor lands in view v, in CSS pixels of the
    // drawing: [x, y], or null.
    project(v, i) { if (v !== view) show(v); render(); return anchors[i] ? screen(cam, anchors[i]) : null; },
    show(v) { show(v); render(); },
    // The drawing at w by h CSS pixels, views fitted anew.
    setSize(w, h) {
      document.getElementById('stage').style.cssText = 'width:' + w + 'px;height:' + h + 'px;min-height:0';
      resize(); show(view); render();
    },
    // The colour drawn at (x, y): [r, g, b, a].
    pixel(x, y) {
      render();
      const gl = renderer.getContext(), out = new Uint8Array(4);
      gl.readPixels(Math.floor(x * ratio), Math.floor((H - y) * ratio), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
      return Array.from(out);
    },
    leaders() {
      const out = [];
      marks.forEach((m, i) => {
        for (let l = 0; l < m.L[1]; ++l) {
          const a = screen(cam, point(L, 2 * (m.L[0] + l))), b = screen(cam, point(L, 2 * (m.L[0] + l) + 1));
          if (a && b) out.push({ mark: i, x: (a[0] + b[0]) / 2, y: (a[1] + b[1]) / 2, colour: data.kinds[m.k].colour });
        }
      });
      return out;
    },
    labels() { return marks.map((m, i) => labelBox(i)); },
    // How each label's text runs on the screen in the current view: its
    // reading direction and its up, [x, y] each, y up.
    reading() {
      render();
      return texts.map((t) => {
        const s = (v, f) => [(f ? -1 : 1) * v.dot(cam.right), (f ? -1 : 1) * v.dot(cam.up)];
        return { read: s(t.X, t.flip & 1), up: s(t.Y, t.flip & 2) };
      });
    },
    hidden() { return Array.from(hidden); },
    paths() { return marks.map((m) => m.rec.split('\n')[0]); },
    size() { return [W, H]; },
    // Milliseconds from the script's start to the first frame drawn.
    loadMs: loaded - started,
    // The mean time of n frames, each orbiting a little and waiting for
    // the drawing to finish.
    frameMs(n) {
      const gl = renderer.getContext(), px = new Uint8Array(4);
      const t = performance.now();
      for (let k = 0; k < n; ++k) {
        orbit(0.01, 0.005); render();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      }
      const ms = (performance.now() - t) / n;
      show(view);
      return ms;
    },
  };
}());
