// The host's texture editor in the page, and the note on a panel that holds its module's
// call. A module opens the editor on a texture (PatternRig's "Texture" button); the page
// shows each layer's parameters that its kind reads, and every change goes to the host,
// whose editor changes the texture and tells the module, as the host's own window would.
'use strict';

const textureEditors = new Map();  // editor number -> its element

// Every texture editor open in the host, drawn anew after each action.
async function showTextureEditors(s) {
  const still = new Set(s.textures.map((t) => t.editor));
  for (const [id, element] of textureEditors) {
    if (!still.has(id)) { element.remove(); textureEditors.delete(id); }
  }
  for (const id of still) showTextureEditor(await api('/api/texture?editor=' + id));
}

function showTextureEditor(t) {
  let element = textureEditors.get(t.editor);
  if (!element) {
    element = el('div', { className: 'texture-editor' });
    element.dataset.editor = t.editor;
    textureEditors.set(t.editor, element);
    $('panels').append(element);
  }
  element.dataset.where = t.where;
  const close = el('button', { textContent: 'Close', className: 'close' });
  close.onclick = () => act('/api/texture/close', { editor: t.editor });
  const own = 'Texture Editor' + (t.title ? ': ' + t.title : '') + (t.name ? ' (' + t.name + ')' : '');
  const title = el('div', { className: 'panel-title' }, el('span', { textContent: panelTitle({ title: own, where: t.where }) }), close);
  const body = el('div', { className: 'values' });
  for (const layer of t.layers) body.append(layerFields(t.editor, layer));
  element.replaceChildren(title, body);
}

// One layer: each parameter its kind reads, a choice as a list, numbers as a text
// ("1 0.5 0" for three).
function layerFields(editor, layer) {
  const box = el('fieldset', { className: 'layer' }, el('legend', { textContent: 'Layer ' + layer.layer }));
  box.dataset.layer = layer.layer;
  for (const p of layer.parameters) {
    let input;
    if (p.choices) {
      input = el('select', {}, ...p.choices.map((c) => el('option', { textContent: c, value: c, selected: c === p.value })));
    } else {
      input = el('input', { type: 'text', value: p.value });
    }
    input.dataset.parameter = p.name;
    input.setAttribute('aria-label', 'layer ' + layer.layer + ' ' + p.name);
    input.onchange = () => act('/api/texture/set', { editor: editor, layer: layer.layer, name: p.name, value: input.value });
    box.append(el('div', { className: 'row' }, el('label', { textContent: p.name }), input));
  }
  return box;
}

// A panel that is open inside its module's call (an options panel the module waits on)
// holds what needs that module or a new frame: the page says so and offers to close it.
function showModalNote(s) {
  const note = $('modal-note');
  const m = s.modal;
  if (!m || m.kind !== 'options') { note.hidden = true; note.replaceChildren(); return; }
  const name = panelTitle({ title: m.title, where: m.where });
  const close = el('button', { textContent: 'Close ' + m.title, className: 'close-modal' });
  close.dataset.panel = m.panel;
  close.onclick = () => act('/api/panel/close', { panel: m.panel });
  note.replaceChildren(
    '"' + name + '" is open inside a call of its module: that module\'s other panels, the frame, the 3D view, ' +
    'the plot and Save wait until it is closed; the other panels and the texture editor work meanwhile. ', close);
  note.hidden = false;
}
