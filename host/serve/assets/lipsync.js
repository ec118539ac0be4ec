// Lip-sync from a sound, offered on every item with a morph mixer: the person chooses a
// sound of the scene's folder and, if they like, types the dialog spoken in it, and which
// of the mixer's envelopes each mouth shape keys; the host recognises the mouth shapes and
// keys them on those envelopes. The graph editor then shows the keyed envelopes, and the
// sound plays with them.
'use strict';

const Lipsync = (() => {
  // How each shape looks and the phones that make it, as docs/visemes.md gives them.
  const mouths = {
    A: ['closed, lips pressed', 'M B P'],
    B: ['slightly open, teeth together', 'K G NG S Z T D N SH ZH CH JH Y HH IY IH'],
    C: ['open', 'EH AE AH EY'],
    D: ['wide open', 'AA AY AW'],
    E: ['slightly rounded', 'AO ER OY R UH'],
    F: ['puckered', 'UW OW W'],
    G: ['upper teeth on the lower lip', 'F V'],
    H: ['tongue behind the teeth', 'L TH DH'],
    X: ['at rest', 'silence, breath'],
  };
  let info = null;     // the last /api/lipsync: built, running, shapes, mixers, the folder's sounds
  let form = null;     // the open form's element
  let loading = null;  // the first /api/lipsync, asked once the page shows an item

  async function load() {
    info = await api('/api/lipsync').catch(() => null);
    document.querySelectorAll('button.lipsync-open').forEach(label);
    return info;
  }

  // Known only once the host said whether it was built with lip-sync.
  function label(b) {
    const without = info && !info.built;
    b.textContent = without ? 'Lip-sync: built without lip-sync' : 'Lip-sync from a sound';
    b.disabled = without;
  }

  // The item's button, when it has a mixer.
  function decorate(li, item) {
    if (!item.plugins || !item.plugins.some((p) => p.server === 'ZQ_MorphMixer')) return;
    const b = el('button', { className: 'lipsync-open' });
    b.dataset.item = item.name;
    b.onclick = () => show(item.name);
    label(b);
    li.append(b);
    if (!info && !loading) loading = load();
  }

  async function show(item) {
    await load();
    if (!info) return;
    if (form) form.remove();
    form = el('div', { className: 'panel lipsync' });
    form.dataset.item = item;
    const close = el('button', { textContent: 'Close', className: 'close' });
    close.onclick = () => { form.remove(); form = null; };
    const sound = el('select', { className: 'lipsync-sound' },
      ...info.sounds.map((name) => el('option', { textContent: name, value: name })));
    sound.setAttribute('aria-label', 'sound');
    const text = el('textarea', { className: 'lipsync-text', rows: 2, maxLength: 4096,
      placeholder: 'the dialog spoken in it (optional: it makes the shapes surer)' });
    text.setAttribute('aria-label', 'dialog');
    const go = el('button', { textContent: 'Key the mouth', className: 'lipsync-go', disabled: !info.sounds.length });
    const result = el('div', { className: 'lipsync-result', textContent: info.sounds.length ? '' :
      'the scene\'s folder holds no sound file' });
    const shapes = shapeChoosers(info.mixers[item] || []);
    go.onclick = () => run(item, sound.value, text.value, shapeMap(shapes), go, result);
    form.append(el('div', { className: 'panel-title' }, el('span', { textContent: 'Lip-sync from a sound \u2014 ' + item }), close),
      el('label', {}, 'Sound ', sound), el('label', {}, 'Dialog ', text), shapes, go, result);
    $('panels').prepend(form);
  }

  // One chooser per shape of the mixer's envelopes, each on the shape's default envelope
  // when the mixer has it; open at once when it lacks any of them.
  function shapeChoosers(envelopes) {
    const lacking = info.shapes.some((s) => !envelopes.includes(s.envelope));
    const box = el('details', { className: 'lipsync-shapes', open: lacking },
      el('summary', { textContent: lacking ? 'Mouth shapes: choose the envelope of each' : 'Mouth shapes' }));
    for (const s of info.shapes) {
      const choose = el('select', { className: 'lipsync-shape' },
        ...(envelopes.includes(s.envelope) ? [] : [el('option', { textContent: '(choose)', value: '' })]),
        ...envelopes.map((path) => el('option', { textContent: path, value: path })));
      choose.dataset.letter = s.letter;
      if (envelopes.includes(s.envelope)) choose.value = s.envelope;
      choose.setAttribute('aria-label', 'shape ' + s.letter);
      const [look, sounds] = mouths[s.letter] || ['', ''];
      box.append(el('label', { title: sounds },
        el('span', { className: 'lipsync-letter', textContent: s.letter }), ' ' + look + ' ', choose));
    }
    return box;
  }

  // The shapes chosen, letter to envelope; one left unchosen keys its default name, which
  // the host then says the mixer lacks.
  function shapeMap(box) {
    const map = {};
    box.querySelectorAll('select.lipsync-shape').forEach((c) => { if (c.value) map[c.dataset.letter] = c.value; });
    return map;
  }

  async function run(item, sound, text, map, go, result) {
    const body = { item: item, sound: sound, map: map };
    if (text.trim()) body.text = text;
    go.disabled = true;
    result.textContent = 'recognising the shapes of ' + sound + '\u2026';
    try {
      const r = await api('/api/lipsync', body);
      const keys = r.envelopes.reduce((n, e) => n + e.keys, 0);
      result.textContent = 'keyed ' + r.envelopes.length + ' envelopes (' + keys + ' keys) from ' + r.sound + ', ' +
        (r.aligned ? 'the dialog aligned' : 'phones recognised') +
        r.warnings.concat(r.guessed.map((w) => '"' + w + '" pronounced by rule')).map((w) => '; ' + w).join('');
      result.dataset.done = 'true';
      await refresh();
      await startSounds();
    } catch (e) {
      result.textContent = '';
      await refresh().catch(() => {});
      if (e.message) showError(e.message);
    }
    go.disabled = false;
  }

  return { decorate: decorate, load: load };
})();
