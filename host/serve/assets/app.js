// The page of zqhost serve: it shows what the host holds and sends every action of the
// person to the host, then shows the host's state again. It keeps no state of its own
// beyond what is on screen.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);
let state = null;          // the last /api/state
let shownVersion = -1;     // the version of the picture and plot on screen
const open = new Map();    // panel number -> its element

function withToken(path, extra) {
  return path + '?token=' + encodeURIComponent(token) + (extra ? '&' + extra : '');
}

function showError(message) {
  const e = $('error');
  e.textContent = message;
  e.hidden = !message;
}

async function api(path, body) {
  const options = { headers: { 'X-ZQ-Token': token } };
  if (body !== undefined) {
    options.method = 'POST';
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  const reply = await response.json().catch(() => ({ error: response.statusText }));
  if (!response.ok) {
    showError(reply.error || ('HTTP ' + response.status));
    throw new Error(reply.error);
  }
  // An action that went through clears the last refusal; a read leaves it in view.
  if (body !== undefined) showError('');
  return reply;
}

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children) e.append(c);
  return e;
}

// ---- the scene --------------------------------------------------------------------------

function showPictures(version) {
  if (version === shownVersion) return Promise.resolve();
  shownVersion = version;
  $('plot').src = withToken('/api/plot.svg', 'v=' + version);
  return Promise.all([loadViewport(version), loadPositions(state.frame)]);
}

// ---- the plot's cursor --------------------------------------------------------------------

// Where the plot's frames run across it, read from the plot itself (its first band's
// frame): the cursor stands at the frame shown, a click goes to the frame under it.
let plotGeometry = null;  // {left, width, svgWidth} in the plot's own units

async function readPlotGeometry() {
  const response = await fetch($('plot').src, { headers: { 'X-ZQ-Token': token } });
  const text = await response.text();
  const svg = /<svg[^>]*\swidth="(\d+)"/.exec(text);
  const band = /<rect x="(\d+)" y="\d+" width="(\d+)" height="\d+" fill="none"/.exec(text);
  plotGeometry = svg && band ? { left: Number(band[1]), width: Number(band[2]), svgWidth: Number(svg[1]) } : null;
  if (state) placeCursor(state.frame);
}

function placeCursor(frame) {
  if (typeof GraphEditor !== 'undefined') GraphEditor.placeNow(frame);
  const g = plotGeometry, cursor = $('plot-cursor');
  if (!g || !state) { cursor.hidden = true; return; }
  const scale = $('plot').clientWidth / g.svgWidth;
  const along = state.last > state.first ? (frame - state.first) / (state.last - state.first) : 0;
  cursor.style.left = ((g.left + along * g.width) * scale) + 'px';
  cursor.dataset.frame = frame;
  cursor.hidden = false;
}

$('plot').onload = () => { readPlotGeometry().catch(() => { plotGeometry = null; }); };
$('plot').onclick = (e) => {
  const g = plotGeometry;
  if (!g || !state || playing) return;
  const box = $('plot').getBoundingClientRect();
  const x = (e.clientX - box.left) * g.svgWidth / box.width;
  const frame = Math.round(state.first + (x - g.left) / g.width * (state.last - state.first));
  if (frame >= state.first && frame <= state.last) goTo(frame);
};

// ---- the 3D view ---------------------------------------------------------------------------

async function positions(from, count) {
  const response = await fetch(withToken('/api/positions', 'from=' + from + '&count=' + count),
    { headers: { 'X-ZQ-Token': token } });
  if (!response.ok) {
    const reply = await response.json().catch(() => ({ error: response.statusText }));
    throw new Error(reply.error || ('HTTP ' + response.status));
  }
  return Viewport.frames(await response.arrayBuffer());
}

async function loadPositions(frame) {
  if (!Viewport.ready() || playing) return;
  // Refused while a module's own panel or a file request is open: the view stays as it
  // was until the next change.
  const frames = await positions(frame, 1).catch(() => []);
  if (frames.length && !playing) {
    Viewport.show(frames[0]);
    $('view3d').dataset.frame = frame;
  }
}

async function startViewport() {
  const canvas = $('view3d');
  try {
    Viewport.init(canvas, await api('/api/view'));
  } catch (e) {
    // No WebGL here: the host's picture is the view.
    showError('the 3D view cannot be drawn here (' + e.message + '): the host\'s picture is shown');
    showMode(false);
    return;
  }
  await loadPositions(state.frame);
  canvas.dataset.ready = 'true';
}

function showMode(threeD) {
  $('view3d').hidden = !threeD;
  $('viewport').hidden = threeD;
  $('show-3d').classList.toggle('selected', threeD);
  $('show-picture').classList.toggle('selected', !threeD);
}

$('show-3d').onclick = () => showMode(true);
$('show-picture').onclick = () => showMode(false);
$('wireframe').onchange = (e) => Viewport.setWireframe(e.target.checked);
$('camera-view').onclick = () => Viewport.toCameraView();

async function startSounds() {
  const list = await api('/api/sounds');
  await Sound.load(list.sounds, async (n) => {
    const response = await fetch(withToken('/api/sound', 'sound=' + n), { headers: { 'X-ZQ-Token': token } });
    if (!response.ok) throw new Error('sound ' + n + ': HTTP ' + response.status);
    return response.arrayBuffer();
  }, $('sounds'), state.first, state.last, state.fps);
  $('sounds').dataset.ready = 'true';
}

function loadViewport(version) {
  return new Promise((resolve) => {
    const img = $('viewport');
    img.onload = img.onerror = () => resolve();
    img.dataset.version = version;
    img.src = withToken('/api/frame.png', 'v=' + version);
  });
}

function showState(s) {
  state = s;
  $('scene-name').textContent = s.scene;
  const slider = $('frame-slider');
  slider.min = s.first;
  slider.max = s.last;
  slider.value = s.frame;
  placeCursor(s.frame);
  $('frame-label').textContent = 'frame ' + s.frame + ' / ' + s.last + ' at ' + s.fps + ' fps';
  const items = $('items');
  items.replaceChildren();
  const list = s.items.concat(s.filters.length ? [{ name: 'Image filters', kind: '', plugins: s.filters }] : []);
  for (const item of list) {
    const li = el('li', {}, el('strong', { textContent: item.name }), ' ' + (item.kind || ''));
    for (const p of item.plugins) {
      const row = el('div', { className: 'plugin' });
      row.dataset.where = p.where;
      const on = p.channel || p.envelope;
      row.append((on ? on + ': ' : '') + p.server + ' ');
      if (p.panel) {
        const b = el('button', { textContent: 'Panel', className: 'open-panel' });
        b.dataset.where = p.where;
        b.onclick = () => openPanel(p.where);
        row.append(b);
      }
      row.append(el('span', { className: 'describe', textContent: p.describe }));
      li.append(row);
    }
    Lipsync.decorate(li, item);
    items.append(li);
  }
  showChannels(s.channels);
  showModalNote(s);
  if (s.modal && s.modal.kind === 'file' && $('file-dialog').hidden) askForFile(s.modal.title, undefined, s.modal.type);
}

function showChannels(channels) {
  const body = $('channels').tBodies[0];
  body.replaceChildren();
  for (const c of channels) {
    const tr = el('tr', {}, el('td', { textContent: c.name }), el('td', { textContent: c.value.toFixed(4) }));
    tr.dataset.channel = c.name;
    body.append(tr);
  }
}

// After every action: the scene, the pictures and every open panel as the host has them.
async function refresh() {
  const s = await api('/api/state');
  showState(s);
  // Every panel open in the host, also one another page opened or one this page had
  // before it was loaded again.
  const still = new Set(s.panels.map((p) => p.panel));
  for (const [id, element] of open) {
    if (!still.has(id) && !(s.modal && s.modal.panel === id)) { element.remove(); open.delete(id); }
  }
  for (const id of still) showPanel(await api('/api/panel?id=' + id));
  await showTextureEditors(s);
  await showPictures(s.version);
  await GraphEditor.update(s);
}

async function act(path, body) {
  try {
    const reply = await api(path, body);
    if (reply.fileRequest) { askForFile(reply.fileRequest.title, reply.files, reply.fileRequest.type); return; }
    if (reply.panel !== undefined && !reply.closed) showPanel(reply);
    await refresh();
  } catch (e) {
    // The page shown as the host has it, and the refusal stays in view above it.
    await refresh().catch(() => {});
    if (e.message) showError(e.message);
  }
}

// ---- the timeline -----------------------------------------------------------------------

let playing = false;
let dropped = 0;

function goTo(frame) {
  return act('/api/frame', { frame: frame });
}

$('prev').onclick = () => state && goTo(Math.max(state.first, state.frame - 1));
$('next').onclick = () => state && goTo(Math.min(state.last, state.frame + 1));
$('frame-slider').onchange = (e) => goTo(Number(e.target.value));
// Dragging the knob: a moment of the sound at each frame passed.
$('frame-slider').oninput = (e) => state && Sound.scrub(Number(e.target.value) / state.fps, state.fps);

// Plays at the scene's fps, drawn in the page: the points of the frames ahead are fetched
// into a small ring, a few frames a request, while the clock runs; each tick shows the
// frame the clock is at. A frame whose time came before its points did is dropped and
// counted. The sounds play from the same time. Stop holds the frame shown and moves the
// host there, so that the panels show it.
const kRingFrames = 24;   // frames held ahead of the clock
const kFetchFrames = 8;   // frames a request asks for
// How often the clock is looked at: well within a frame, so that a frame's time is never
// missed for want of a look (the browser's animation frames come late on a loaded machine).
const kTickMs = 4;
let shownCount = 0;

function wrapFrame(f) {
  const span = state.last - state.first + 1;
  return state.first + (((f - state.first) % span) + span) % span;
}

$('play').onclick = () => {
  if (playing) {
    playing = false;
    $('play').disabled = true;
    return;
  }
  if (!Viewport.ready() || !state) return;
  playing = true;
  $('play').textContent = 'Stop';
  const ring = new Map();      // frame -> its points
  const from = state.frame;
  let last = from;             // the frame on screen
  let ahead = from;            // the next frame to fetch
  let fetching = false;
  let failed = null;
  dropped = 0;
  shownCount = 0;
  $('dropped').textContent = '0 frames dropped';
  const fill = async () => {
    fetching = true;
    try {
      while (playing && ring.size < kRingFrames) {
        const count = Math.min(kFetchFrames, state.last - ahead + 1);
        for (const f of await positions(ahead, count)) ring.set(f[0], f);
        ahead = wrapFrame(ahead + count);
      }
    } catch (e) {
      failed = e;
    }
    fetching = false;
  };
  const stopped = async () => {
    Sound.stop();
    $('play').textContent = 'Play';
    try {
      if (failed) showError(failed.message);
      const s = await api('/api/frame', { frame: last });
      showState(s);
      await refresh();
    } catch (e) { /* shown */ }
    $('play').disabled = false;
  };
  let start = null;
  const tick = () => {
    if (!playing || failed) { playing = false; return stopped(); }
    if (!fetching && ring.size < kRingFrames) fill();
    if (start === null) {
      // The clock starts once the first frames are in.
      if (!ring.has(wrapFrame(from + 1))) return setTimeout(tick, kTickMs);
      start = performance.now();
      Sound.play(from / state.fps);
    }
    const elapsed = Math.floor((performance.now() - start) / 1000 * state.fps);
    const target = wrapFrame(from + elapsed);
    if (target !== last && ring.has(target)) {
      const span = state.last - state.first + 1;
      const steps = (target - last + span) % span;
      dropped += steps - 1;
      for (let f = last; f !== target; f = wrapFrame(f + 1)) ring.delete(f);
      Viewport.show(ring.get(target));
      ring.delete(target);
      // Round from the last frame to the first: the sounds again from the clock's time.
      if (target < last) Sound.play(target / state.fps + ((performance.now() - start) / 1000 * state.fps - elapsed) / state.fps);
      last = target;
      ++shownCount;
      $('view3d').dataset.frame = target;
      $('frame-slider').value = target;
      placeCursor(target);
      $('frame-label').textContent = 'frame ' + target + ' / ' + state.last + ' at ' + state.fps + ' fps';
      $('shown').textContent = shownCount + ' frames shown';
      $('dropped').textContent = dropped + ' frames dropped';
    }
    setTimeout(tick, kTickMs);
  };
  setTimeout(tick, 0);
};

// ---- panels -------------------------------------------------------------------------------

async function openPanel(where) {
  return act('/api/panel/open', { where: where });
}

function panelElement(reply) {
  let element = open.get(reply.panel);
  if (!element) {
    element = el('div', { className: 'panel' });
    element.dataset.panel = reply.panel;
    open.set(reply.panel, element);
    $('panels').append(element);
  }
  return element;
}

function showPanel(reply) {
  const element = panelElement(reply);
  element.dataset.where = reply.where;
  element.dataset.kind = reply.kind;
  const close = el('button', { textContent: 'Close', className: 'close' });
  close.onclick = () => act('/api/panel/close', { panel: reply.panel });
  const title = el('div', { className: 'panel-title' }, el('span', { textContent: panelTitle(reply) }), close);
  let body;
  if (reply.kind === 'window') body = windowBody(reply);
  else if (reply.kind === 'values') body = valuesBody(reply.panel, reply);
  else body = el('div', {}, ...reply.controls.map((c) => c.values ? valuesBody(reply.panel, c.values) : el('div', { textContent: c.label })));
  // A window drawn anew keeps the focus it had, so that the next key goes to it too.
  const focused = document.activeElement && document.activeElement.classList.contains('window') &&
    element.contains(document.activeElement);
  element.replaceChildren(title, body);
  if (focused) body.focus();
}

// The panel's own title, then the item and the channel or envelope its plug-in is on.
function panelTitle(reply) {
  const own = reply.title || reply.server;
  if (!state) return own;
  for (const item of state.items) {
    const p = item.plugins.find((x) => x.where === reply.where);
    if (!p) continue;
    const on = p.envelope ? ' envelope ' + p.envelope : p.channel ? '.' + p.channel : '';
    return own + ' \u2014 ' + item.name + on;
  }
  return state.filters.some((x) => x.where === reply.where) ? own + ' \u2014 image filter' : own;
}

// A toolkit window: its panes and components where the toolkit placed them, as they are.
function windowBody(w) {
  const body = el('div', { className: 'window', tabIndex: 0 });
  body.style.width = w.width + 'px';
  body.style.height = w.height + 'px';
  // A key pressed while the window has the focus goes to its key procedure; keys typed
  // into one of its fields stay there.
  body.onkeydown = (e) => {
    if (e.target.tagName === 'INPUT' || e.altKey || e.metaKey) return;
    if (e.key !== 'PageUp' && e.key !== 'PageDown' && e.key.length !== 1) return;
    e.preventDefault();
    act('/api/panel/drive', { panel: w.panel, action: 'key', key: e.key, shift: e.shiftKey, control: e.ctrlKey });
  };
  w.panes.forEach((pane, paneIndex) => {
    const p = el('div', { className: 'pane' });
    Object.assign(p.style, { left: pane.box.x + 'px', top: pane.box.y + 'px', width: pane.box.width + 'px', height: pane.box.height + 'px' });
    if (pane.kind === 'tabs') {
      p.classList.add('tabs');
      pane.tabs.forEach((label, i) => {
        const b = el('button', { textContent: label, className: i === pane.selected ? 'tab selected' : 'tab' });
        b.dataset.tab = label;
        b.onclick = () => act('/api/panel/drive', { panel: w.panel, action: 'tab', pane: paneIndex, tab: i });
        p.append(b);
      });
    } else {
      const sliderAt = new Map(pane.components.filter((c) => c.kind === 'slider' && c.visible).map((c) => [c.box.y, c.label]));
      for (const c of pane.components) {
        if (!c.visible) continue;
        const box = el('div', { className: 'comp ' + c.kind });
        Object.assign(box.style, { left: c.box.x + 'px', top: c.box.y + 'px', width: c.box.width + 'px', height: c.box.height + 'px' });
        const drive = (extra) => act('/api/panel/drive', Object.assign({ panel: w.panel, pane: paneIndex, comp: c.index }, extra));
        const label = () => {
          const l = el('span', { className: 'label', textContent: c.label });
          l.style.width = c.labelWidth + 'px';
          return l;
        };
        if (c.kind === 'slider') {
          const input = el('input', { type: 'range', min: c.min, max: c.max, step: c.step, value: c.position, disabled: !c.active });
          input.dataset.label = c.label;
          input.setAttribute('aria-label', c.label);
          input.onchange = () => drive({ action: 'drag', position: Number(input.value) });
          if (c.labelWidth > 0) box.append(label());
          box.append(input);
        } else if (c.kind === 'text') {
          const input = el('input', { type: 'text', value: c.text, disabled: !c.active });
          const row = sliderAt.get(c.box.y);
          if (row !== undefined) { input.dataset.row = row; input.setAttribute('aria-label', row + ' value'); }
          input.onchange = () => drive({ action: 'type', text: input.value });
          if (c.labelWidth > 0) box.append(label());
          box.append(input);
        } else if (c.kind === 'button' && c.marker) {
          box.classList.add('marker');
          box.dataset.marker = sliderAt.get(c.box.y) || '';
          box.append(c.image !== undefined ? imageOf(c.image) : c.label);
        } else if (c.kind === 'button') {
          const b = el('button', { disabled: !c.active });
          b.append(c.image !== undefined ? imageOf(c.image) : c.label);
          b.dataset.label = c.image !== undefined ? 'image:' + c.image : c.label;
          const row = sliderAt.get(c.box.y);
          if (row !== undefined) b.dataset.row = row;
          b.onclick = () => drive({ action: 'press' });
          box.append(b);
        }
        p.append(box);
      }
    }
    body.append(p);
  });
  return body;
}

function imageOf(id) {
  const img = el('img', { alt: 'image ' + id, src: withToken('/api/image', 'id=' + id) });
  img.dataset.image = id;
  return img;
}

// A value panel: each control with its value as the module's get gives it.
function valuesBody(panel, values) {
  const body = el('div', { className: 'values' });
  if (values.title) body.append(el('div', { textContent: values.title }));
  for (const c of values.controls) {
    const row = el('div', { className: 'row' });
    if (c.button) {
      const b = el('button', { textContent: c.label });
      b.dataset.label = c.label;
      b.onclick = () => act('/api/panel/press', { panel: panel, label: c.label });
      row.append(b);
    } else if (c.dataType) {
      let input;
      if (c.choices.length) {
        input = el('select', {}, ...c.choices.map((choice) => el('option', { textContent: choice, value: choice, selected: choice === c.value })));
      } else {
        input = el('input', { type: 'text', value: c.value });
      }
      input.dataset.label = c.label;
      input.setAttribute('aria-label', c.label);
      input.onchange = () => act('/api/panel/set', { panel: panel, label: c.label, value: input.value });
      row.append(el('label', { textContent: c.label }), input);
    } else {
      row.append(el('span', { textContent: c.label }));
    }
    body.append(row);
  }
  return body;
}

// ---- file requests and save -----------------------------------------------------------------

// The scene folder one level at a time: a folder opens in place, a long one comes a page
// at a time, a file answers the request. For a sound, the sound files come first and the
// others only once the person asks to see all.
let fileType = '';
let allFiles = false;

async function askForFile(title, listing, type) {
  fileType = type || '';
  allFiles = fileType !== 'Audio';
  $('file-title').textContent = title || 'Choose a file';
  $('file-list').replaceChildren();
  $('file-dialog').hidden = false;
  showFiles(listing || await api('/api/files'), false);
}

function fileButton(f) {
  const b = el('button', {textContent: f.name});
  b.dataset.file = f.path;
  b.onclick = () => answerFile({file: f.path});
  return el('li', {className: f.sound ? 'sound' : 'not-sound'}, b);
}

function showFiles(listing, more) {
  const list = $('file-list');
  if (!more) {
    list.replaceChildren();
    if (listing.folder) {
      const up = listing.folder.includes('/') ? listing.folder.slice(0, listing.folder.lastIndexOf('/')) : '';
      list.append(el('li', {}, folderButton('..', up)));
    }
  }
  list.querySelector('.file-more')?.remove();
  list.querySelector('.file-all')?.remove();
  const files = listing.entries.filter((f) => !f.folder);
  for (const f of listing.entries.filter((f) => f.folder)) list.append(el('li', {}, folderButton(f.name + '/', f.path)));
  for (const f of files.filter((f) => f.sound)) list.append(fileButton(f));
  const others = files.filter((f) => !f.sound);
  if (allFiles || fileType !== 'Audio') {
    for (const f of others) list.append(fileButton(f));
  } else if (others.length) {
    const b = el('button', {textContent: 'Show all files (' + others.length + ' more)', className: 'file-all'});
    b.onclick = () => {
      allFiles = true;
      b.parentElement.remove();
      for (const f of others) list.insertBefore(fileButton(f), list.querySelector('.file-more'));
    };
    list.append(el('li', {className: 'file-all'}, b));
  }
  if (listing.next !== null) {
    const b = el('button', {textContent: 'More…', className: 'file-more'});
    b.onclick = async () => showFiles(await api(filesUrl(listing.folder, listing.next)), true);
    list.append(el('li', {className: 'file-more'}, b));
  }
}

function filesUrl(folder, from) { return '/api/files?folder=' + encodeURIComponent(folder) + '&from=' + from; }

function folderButton(label, path) {
  const b = el('button', {textContent: label});
  b.dataset.folder = path;
  b.onclick = async () => showFiles(await api(filesUrl(path, 0)), false);
  return b;
}

async function answerFile(answer) {
  $('file-dialog').hidden = true;
  await act('/api/filerequest', answer);
}

$('file-cancel').onclick = () => answerFile({ cancel: true });

$('save-form').onsubmit = async (e) => {
  e.preventDefault();
  const name = $('save-name').value.trim();
  try {
    let r;
    try {
      r = await api('/api/save', name ? {name: name} : {});
    } catch (err) {
      // A file this page did not save is replaced only when the person says so.
      if (!String(err.message).includes('"overwrite": true') || !confirm(name + ' exists: replace it?')) throw err;
      r = await api('/api/save', {name: name, overwrite: true});
    }
    $('save-result').textContent = 'saved ' + r.saved;
  } catch (err) {
    $('save-result').textContent = '';
  }
};

refresh().then(() => Promise.all([startViewport(), startSounds()])).catch(() => {});
