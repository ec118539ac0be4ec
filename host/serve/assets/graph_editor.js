// The host's graph editor in the page: shown when a module hands a channel group to the
// host's graph editor (the mixer's "Graph Editor"), it draws the group's envelopes as
// curves over the scene's frames with their keys. A key dragged moves in time (to whole
// frames) and value; a click on free space adds a key to the envelope chosen in the list;
// Delete (or the button) deletes the selected key. Every edit is the host's to make: the
// page sends it, then shows the host's state again (the curves, the view, the panels and
// the plot with it).
'use strict';

const GraphEditor = (() => {
  const kWidth = 480, kHeight = 240;
  const pad = { left: 44, right: 12, top: 12, bottom: 26 };
  const colours = ['#c0392b', '#2e86c1', '#27ae60', '#8e44ad', '#d68910', '#16a085', '#7f8c8d'];
  const svgNs = 'http://www.w3.org/2000/svg';
  let section = null;   // the editor's element, made when first shown
  let graph = null;     // the last /api/graph
  let shownFor = null;  // the state version and request the curves on screen are of
  let active = 0;       // the envelope a click adds a key to
  let selected = null;  // {envelope, time} of the selected key
  let drag = null;      // the key being dragged: {envelope, key, circle, moved, to}
  let justDragged = false;
  let nowFrame = null;  // the frame shown, which moves during play ahead of the host's

  function svg(tag, attrs) {
    const e = document.createElementNS(svgNs, tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    return e;
  }

  // The value range shown: every key and curve point, and 0 to 1 at least, with a margin.
  function valueRange() {
    let lo = 0, hi = 1;
    for (const e of graph.envelopes) {
      for (const [, v] of e.keys) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
      for (const [, v] of e.curve) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
    }
    const margin = (hi - lo) * 0.08;
    return [lo - margin, hi + margin];
  }

  let range = [0, 1];
  const plotW = kWidth - pad.left - pad.right, plotH = kHeight - pad.top - pad.bottom;
  const xOfTime = (t) => pad.left + (t * graph.fps - graph.first) / Math.max(1, graph.last - graph.first) * plotW;
  const yOfValue = (v) => pad.top + (range[1] - v) / (range[1] - range[0]) * plotH;
  // A point of the drawing as a key's place: time at a whole frame within the scene.
  function keyAt(x, y) {
    const frame = Math.round(graph.first + (x - pad.left) / plotW * Math.max(1, graph.last - graph.first));
    const f = Math.min(graph.last, Math.max(graph.first, frame));
    const value = range[1] - (y - pad.top) / plotH * (range[1] - range[0]);
    return { time: f / graph.fps, frame: f, value: Math.round(value * 1000) / 1000 };
  }
  function pointOf(event, element) {
    const box = element.getBoundingClientRect();
    return [(event.clientX - box.left) * kWidth / box.width, (event.clientY - box.top) * kHeight / box.height];
  }

  function make() {
    section = el('section', { id: 'graph-editor', className: 'panel', tabIndex: 0 });
    $('panels').prepend(section);
    section.onkeydown = (e) => {
      if ((e.key === 'Delete' || e.key === 'Backspace') && selected) { e.preventDefault(); deleteSelected(); }
    };
  }

  function selectedKey() {
    if (!selected || !graph || !graph.envelopes[selected.envelope]) return -1;
    return graph.envelopes[selected.envelope].keys.findIndex(([t]) => t === selected.time);
  }

  function readout() {
    const k = selectedKey();
    if (!graph.envelopes.length) return 'the group ' + graph.group + ' holds no envelope';
    if (k < 0) return 'click on the graph to add a key to ' + graph.envelopes[active].path + '; drag a key to move it';
    const e = graph.envelopes[selected.envelope];
    const [t, v] = e.keys[k];
    return e.path + ' key ' + k + ': frame ' + Math.round(t * graph.fps) + ', ' + v.toFixed(3);
  }

  function draw() {
    if (!section) make();
    range = valueRange();
    const close = el('button', { textContent: 'Close', className: 'close' });
    close.onclick = () => api('/api/graph/close', {}).then(hide, () => {});
    const title = el('div', { className: 'panel-title' }, el('span', { textContent: 'Graph Editor \u2014 ' + graph.group }), close);
    const picture = svg('svg', { width: kWidth, height: kHeight, viewBox: '0 0 ' + kWidth + ' ' + kHeight, class: 'graph' });
    picture.append(svg('rect', { x: pad.left, y: pad.top, width: plotW, height: plotH, fill: '#fbfbf8', stroke: '#999', class: 'graph-area' }));
    // Frames along, values up, and the frame shown.
    const step = Math.max(1, Math.ceil((graph.last - graph.first) / 9 / 10) * 10);
    for (let f = Math.ceil(graph.first / step) * step; f <= graph.last; f += step) {
      const x = xOfTime(f / graph.fps);
      picture.append(svg('line', { x1: x, x2: x, y1: pad.top, y2: pad.top + plotH, stroke: '#e2e2dc' }));
      const label = svg('text', { x: x, y: kHeight - 8, 'text-anchor': 'middle', 'font-size': 10, fill: '#555' });
      label.textContent = f;
      picture.append(label);
    }
    for (const v of [range[0], (range[0] + range[1]) / 2, range[1]]) {
      const label = svg('text', { x: pad.left - 4, y: yOfValue(v) + 3, 'text-anchor': 'end', 'font-size': 10, fill: '#555' });
      label.textContent = v.toFixed(2);
      picture.append(label);
    }
    const shownFrame = nowFrame === null ? state.frame : nowFrame;
    const now = xOfTime(shownFrame / graph.fps);
    picture.append(svg('line', { x1: now, x2: now, y1: pad.top, y2: pad.top + plotH, stroke: '#e03030', class: 'graph-now', 'data-frame': shownFrame }));
    const selectedIndex = selectedKey();
    graph.envelopes.forEach((e, i) => {
      const colour = colours[i % colours.length];
      const points = e.curve.map(([t, v]) => xOfTime(t).toFixed(1) + ',' + yOfValue(v).toFixed(1)).join(' ');
      picture.append(svg('polyline', { points: points, fill: 'none', stroke: colour, 'stroke-width': i === active ? 2 : 1.2, 'data-envelope': i, class: 'curve' }));
      e.keys.forEach(([t, v], k) => {
        const chosen = selected && selected.envelope === i && k === selectedIndex;
        const circle = svg('circle', { cx: xOfTime(t), cy: yOfValue(v), r: chosen ? 6 : 4.5, fill: chosen ? '#fff' : colour, stroke: colour, 'stroke-width': 2, class: chosen ? 'key selected' : 'key' });
        circle.dataset.envelope = i;
        circle.dataset.key = k;
        circle.dataset.path = e.path;
        circle.dataset.frame = Math.round(t * graph.fps);
        circle.dataset.value = v;
        circle.onpointerdown = (ev) => startDrag(ev, i, k, circle, picture);
        picture.append(circle);
      });
    });
    picture.onpointermove = (ev) => moveDrag(ev, picture);
    picture.onpointerup = (ev) => endDrag(ev, picture);
    picture.onclick = (ev) => {
      if (justDragged || ev.target.classList.contains('key') || !graph.envelopes[active]) return;
      const [x, y] = pointOf(ev, picture);
      if (x < pad.left || x > pad.left + plotW || y < pad.top || y > pad.top + plotH) return;
      const at = keyAt(x, y);
      selected = { envelope: active, time: at.time };
      edit('/api/graph/key', { envelope: active, time: at.time, value: at.value });
    };
    const list = el('div', { className: 'graph-envelopes' });
    graph.envelopes.forEach((e, i) => {
      const b = el('button', { textContent: e.path, className: i === active ? 'graph-envelope selected' : 'graph-envelope' });
      b.dataset.envelope = i;
      b.dataset.path = e.path;
      b.style.borderColor = colours[i % colours.length];
      b.onclick = () => { active = i; draw(); };
      list.append(b);
    });
    const remove = el('button', { textContent: 'Delete key', className: 'graph-delete', disabled: selectedIndex < 0 });
    remove.onclick = deleteSelected;
    const info = el('div', { className: 'graph-readout', textContent: readout() });
    const focused = document.activeElement === section;
    section.replaceChildren(title, list, picture, el('div', { className: 'graph-tools' }, remove, info));
    section.dataset.request = graph.request;
    section.dataset.group = graph.group;
    if (focused) section.focus();
  }

  function startDrag(ev, envelope, key, circle, picture) {
    ev.preventDefault();
    ev.stopPropagation();
    selected = { envelope: envelope, time: graph.envelopes[envelope].keys[key][0] };
    drag = { envelope: envelope, key: key, circle: circle, moved: false, to: null };
    picture.setPointerCapture(ev.pointerId);
    section.focus();
  }

  function moveDrag(ev, picture) {
    if (!drag) return;
    const [x, y] = pointOf(ev, picture);
    drag.to = keyAt(x, y);
    drag.moved = true;
    drag.circle.setAttribute('cx', xOfTime(drag.to.time));
    drag.circle.setAttribute('cy', yOfValue(drag.to.value));
    section.querySelector('.graph-readout').textContent =
      graph.envelopes[drag.envelope].path + ' key ' + drag.key + ' to frame ' + drag.to.frame + ', ' + drag.to.value.toFixed(3);
  }

  function endDrag(ev, picture) {
    if (!drag) return;
    const d = drag;
    drag = null;
    picture.releasePointerCapture(ev.pointerId);
    // The click that follows a press on a key adds nothing.
    justDragged = true;
    setTimeout(() => { justDragged = false; }, 0);
    if (!d.moved || !d.to) { draw(); return; }
    selected = { envelope: d.envelope, time: d.to.time };
    edit('/api/graph/key', { envelope: d.envelope, key: d.key, time: d.to.time, value: d.to.value });
  }

  function deleteSelected() {
    const k = selectedKey();
    if (k < 0) return;
    const envelope = selected.envelope;
    selected = null;
    edit('/api/graph/delete', { envelope: envelope, key: k });
  }

  // Made by the host, then everything shown again as the host has it; a refusal stays
  // in view and the curves return to the host's.
  async function edit(path, body) {
    shownFor = null;
    await act(path, body);
  }

  function hide() {
    graph = null;
    shownFor = null;
    if (section) { section.remove(); section = null; }
  }

  // After every refresh of the page: shown while the host's graph editor shows a group,
  // fetched again when anything changed.
  async function update(s) {
    if (!s.graph || s.graph.gone) { hide(); return; }
    const key = s.version + '/' + s.graph.request;
    if (key === shownFor && section) return;
    try {
      const text = JSON.stringify(await api('/api/graph'));
      shownFor = key;
      // Drawn anew only when something changed, and never under a key being dragged.
      if (graph && text === JSON.stringify(graph) && section) return;
      const g = JSON.parse(text);
      if (!graph || graph.request !== g.request || active >= g.envelopes.length) { active = 0; selected = null; }
      graph = g;
      if (!drag) draw();
    } catch (e) { /* the refusal is shown */ }
  }

  // The line at the frame shown follows it, as the plot's cursor does (in play, every frame).
  function placeNow(frame) {
    nowFrame = frame;
    const line = section && graph ? section.querySelector('.graph-now') : null;
    if (!line) return;
    const x = xOfTime(frame / graph.fps);
    line.setAttribute('x1', x);
    line.setAttribute('x2', x);
    line.dataset.frame = frame;
  }

  return { update: update, placeNow: placeNow, shown: () => graph };
})();
