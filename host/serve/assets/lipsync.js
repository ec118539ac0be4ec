// Lip-sync from a sound, offered on every item with a morph mixer: the person chooses a
// sound of the scene's folder and, if they like, types the dialog spoken in it; the host
// recognises the mouth shapes and keys them on the mixer's envelopes. The graph editor
// then shows the keyed envelopes, and the sound plays with them.
'use strict';

const Lipsync = (() => {
  let info = null;     // the last /api/lipsync: built, running, the folder's sounds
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
    go.onclick = () => run(item, sound.value, text.value, go, result);
    form.append(el('div', { className: 'panel-title' }, el('span', { textContent: 'Lip-sync from a sound \u2014 ' + item }), close),
      el('label', {}, 'Sound ', sound), el('label', {}, 'Dialog ', text), go, result);
    $('panels').prepend(form);
  }

  async function run(item, sound, text, go, result) {
    const body = { item: item, sound: sound };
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
