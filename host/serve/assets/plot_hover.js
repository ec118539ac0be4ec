// The channel plot under the mouse: each channel's value at the frame the mouse is over,
// from the values the host drew the plot from (fetched once the plot is shown).
'use strict';

const PlotHover = (() => {
  let values = null;  // {frames, channels: [{name, values}]} of the plot on screen
  let box = null;
  let over = null;    // the last mouse move over the plot, while the mouse is there

  async function load() {
    values = null;
    const response = await fetch(withToken('/api/plot/values'), { headers: { 'X-ZQ-Token': token } });
    // Refused while the plot is drawn anew: the next plot shown brings its values.
    if (response.ok) values = await response.json();
    // A mouse held still over the plot sees the new plot's values.
    if (values && over) show(over);
  }

  // The sampled frame nearest to the one under the mouse.
  function nearest(frame) {
    let best = 0;
    values.frames.forEach((f, i) => { if (Math.abs(f - frame) < Math.abs(values.frames[best] - frame)) best = i; });
    return best;
  }

  function show(event) {
    const g = plotGeometry;
    if (!g || !state || !values || !values.frames.length) { hide(); return; }
    const plot = $('plot').getBoundingClientRect();
    const x = (event.clientX - plot.left) * g.svgWidth / plot.width;
    const frame = Math.round(state.first + (x - g.left) / g.width * (state.last - state.first));
    if (frame < state.first || frame > state.last) { hide(); return; }
    const i = nearest(frame);
    if (!box) {
      box = el('div', { id: 'plot-hover' });
      $('plot-box').append(box);
    }
    const rows = values.channels.map((c) => {
      const tr = el('tr', {}, el('td', { textContent: c.name }), el('td', { textContent: c.values[i].toFixed(4) }));
      tr.dataset.channel = c.name;
      return tr;
    });
    box.replaceChildren(el('div', { className: 'plot-hover-frame', textContent: 'frame ' + values.frames[i] }),
      el('table', {}, el('tbody', {}, ...rows)));
    box.dataset.frame = values.frames[i];
    // Beside the mouse, on the side with room.
    const along = event.clientX - plot.left;
    box.style.left = (along < plot.width / 2 ? along + 14 : along - 14 - box.offsetWidth) + 'px';
    box.style.top = Math.max(0, event.clientY - plot.top - 20) + 'px';
    box.hidden = false;
  }

  function hide() { if (box) box.hidden = true; }

  $('plot').addEventListener('load', () => { load().catch(() => { values = null; }); });
  $('plot').addEventListener('mousemove', (e) => { over = e; show(e); });
  $('plot').addEventListener('mouseleave', () => { over = null; hide(); });
  return { values: () => values };
})();
