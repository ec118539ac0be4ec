// The scene's sounds heard in the page (Web Audio): each one the host serves from the
// scene's folder, decoded once, played from the scene's time (plus the time offset its
// instances read it with, as they hear it) while the timeline plays,
// a moment of it heard at each frame scrubbed to, its level drawn under the timeline,
// and a mute for each.
'use strict';

const Sound = (() => {
  let context = null;
  let sounds = [];       // {name, timeOffset, buffer, gain, muted, source}
  let startedAt = 0;     // context time at which play began
  let startOffset = 0;   // the scene time play began from
  let playing = false;

  function audioContext() {
    if (!context) context = new AudioContext();
    if (context.state === 'suspended') context.resume();
    return context;
  }

  // Loads every sound the host names; draws each one's level into `lanes`.
  async function load(list, fetchBytes, lanes, first, last, fps) {
    stop();
    sounds = [];
    lanes.replaceChildren();
    for (const s of list) {
      const bytes = await fetchBytes(s.sound);
      const ctx = audioContext();
      let buffer;
      try {
        buffer = await ctx.decodeAudioData(bytes);
      } catch (e) {
        lanes.append(el('div', { className: 'sound-lane', textContent: s.name + ': the browser cannot decode it' }));
        continue;
      }
      const gain = ctx.createGain();
      gain.connect(ctx.destination);
      const sound = { name: s.name, timeOffset: s.timeOffset || 0, buffer: buffer, gain: gain, muted: false, source: null };
      sounds.push(sound);
      lanes.append(lane(sound, first, last, fps));
    }
  }

  // The sound's peak level over the scene's frames, one column per pixel; a mute beside it.
  function lane(sound, first, last, fps) {
    const row = el('div', { className: 'sound-lane' });
    row.dataset.sound = sound.name;
    const mute = el('input', { type: 'checkbox', className: 'mute' });
    mute.setAttribute('aria-label', 'mute ' + sound.name);
    mute.onchange = () => {
      sound.muted = mute.checked;
      sound.gain.gain.value = sound.muted ? 0 : 1;
    };
    const canvas = el('canvas', { className: 'waveform', width: 600, height: 40 });
    const g = canvas.getContext('2d');
    g.fillStyle = '#1b1b22';
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.fillStyle = '#7fc4ff';
    const data = sound.buffer.getChannelData(0);
    const rate = sound.buffer.sampleRate;
    const span = (last - first + 1) / fps;
    const start = first / fps + sound.timeOffset;
    for (let x = 0; x < canvas.width; ++x) {
      const from = Math.floor((start + span * x / canvas.width) * rate);
      const to = Math.floor((start + span * (x + 1) / canvas.width) * rate);
      let peak = 0;
      for (let i = Math.max(0, from); i < Math.min(to, data.length); ++i) peak = Math.max(peak, Math.abs(data[i]));
      const h = peak * canvas.height;
      g.fillRect(x, (canvas.height - h) / 2, 1, Math.max(1, h));
    }
    const offset = sound.timeOffset ? ' (' + (sound.timeOffset > 0 ? '+' : '') + sound.timeOffset.toFixed(3) + ' s)' : '';
    row.dataset.timeOffset = sound.timeOffset;
    row.append(el('label', {}, mute, ' ' + sound.name + offset), canvas);
    return row;
  }

  // Each sound from the scene time `seconds` as its instances read it: at seconds plus its
  // time offset, or, while that is before the sound's start, silent until it is reached.
  function startAll(seconds, duration) {
    const ctx = audioContext();
    for (const s of sounds) {
      const at = seconds + s.timeOffset;
      const wait = Math.max(0, -at);
      if (at >= s.buffer.duration || (duration !== undefined && wait >= duration)) continue;
      const source = ctx.createBufferSource();
      source.buffer = s.buffer;
      source.connect(s.gain);
      if (duration === undefined) source.start(ctx.currentTime + wait, Math.max(0, at));
      else source.start(ctx.currentTime + wait, Math.max(0, at), duration - wait);
      if (s.source && duration === undefined) s.source.stop();
      if (duration === undefined) s.source = source;
    }
  }

  // Play from the scene time `seconds`, in step with the timeline's clock.
  function play(seconds) {
    stop();
    const ctx = audioContext();
    startedAt = ctx.currentTime;
    startOffset = seconds;
    playing = true;
    startAll(seconds);
  }

  function stop() {
    playing = false;
    for (const s of sounds) {
      if (s.source) s.source.stop();
      s.source = null;
    }
  }

  // A moment of every sound at a frame scrubbed to: one frame's length.
  function scrub(seconds, fps) {
    if (!playing && sounds.length) startAll(seconds, 1 / fps);
  }

  return {
    load: load,
    play: play,
    stop: stop,
    scrub: scrub,
    count: () => sounds.length,
    // The scene time the sounds are at while they play, or null.
    time: () => (playing && context ? startOffset + context.currentTime - startedAt : null),
    state: () => (context ? context.state : 'none'),
  };
})();
