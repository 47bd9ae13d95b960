'use strict';
// The lab view: every station as a card, redrawn at each of the server's live events (four a
// second); a click on a card shows that station's detail below.
let selected = '';
let source = null;
const stationsBox = document.getElementById('stations');
const cards = new Map();

function fmt(v, digits) {
  return typeof v === 'number' ? v.toFixed(digits) : '–';
}

function ago(now, ms) {
  if (!ms) return 'never';
  const s = Math.max(0, (now - ms) / 1000);
  return s < 60 ? s.toFixed(0) + ' s ago' : (s / 60).toFixed(0) + ' min ago';
}

function stressText(st) {
  if (!st) return '–';
  if (typeof st.withheld === 'string') return 'withheld: ' + st.withheld;
  const relative = typeof st.relative === 'number' ? 'relative ' + fmt(st.relative, 0) : 'no baseline';
  return relative + ', RMSSD ' + fmt(st.rmssd, 1) + ' ms';
}

function stateOf(s, now) {
  if (s.status === 'offline') return 'offline';
  if (s.status === 'online' && now - s.lastSeen > 15000) return 'stale';
  return s.status;
}

function card(name) {
  let c = cards.get(name);
  if (c) return c;
  c = document.createElement('article');
  c.className = 'card';
  c.tabIndex = 0;
  c.setAttribute('role', 'button');
  c.innerHTML = '<h2><span class="name"></span><span class="status"></span></h2>' +
    '<div class="rate"><span class="bpm">–</span> <small>bpm</small></div>' +
    '<div class="line hrv"></div><div class="line stress"></div>' +
    '<div class="line session"></div><div class="line seen"></div>';
  c.querySelector('.name').textContent = name;
  const open = () => select(name);
  c.addEventListener('click', open);
  c.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') open(); });
  cards.set(name, c);
  stationsBox.appendChild(c);
  return c;
}

function drawCards(now, stations) {
  let online = 0;
  for (const s of stations) {
    const c = card(s.name);
    const state = stateOf(s, now);
    if (s.status === 'online') online++;
    c.className = 'card ' + state;
    c.querySelector('.status').textContent = state;
    c.querySelector('.bpm').textContent = s.beat ? fmt(s.beat.bpm, 0) : '–';
    c.querySelector('.hrv').textContent = s.hrv ?
      'HRV rmssd ' + fmt(s.hrv.rmssd, 0) + ' ms, sdnn ' + fmt(s.hrv.sdnn, 0) + ' ms' : 'HRV –';
    c.querySelector('.stress').textContent = 'stress ' + stressText(s.stress);
    c.querySelector('.session').textContent = 'session ' + (s.session || '–') +
      (s.event ? ' · ' + s.event.event : '');
    c.querySelector('.seen').textContent = 'last seen ' + ago(now, s.lastSeen);
  }
  document.getElementById('summary').textContent =
    stations.length + ' stations, ' + online + ' online';
}

function drawDetail(now, d) {
  const box = document.getElementById('detail');
  if (!d) { box.hidden = true; return; }
  box.hidden = false;
  document.getElementById('detail-name').textContent = d.name + ' (' + stateOf(d, now) + ')';
  const figures = [
    ['rate', d.beat ? fmt(d.beat.bpm, 0) + ' bpm' : '–'],
    ['last interval', d.beat ? fmt(d.beat.ibi, 0) + ' ms' : '–'],
    ['RMSSD', d.hrv ? fmt(d.hrv.rmssd, 0) + ' ms' : '–'],
    ['SDNN', d.hrv ? fmt(d.hrv.sdnn, 0) + ' ms' : '–'],
    ['HRV quality', d.hrv ? fmt(d.hrv.quality, 2) + (d.hrv.unreliable ? ' (unreliable)' : '') : '–'],
    ['stress', stressText(d.stress)],
    ['session', d.session || '–'],
    ['last seen', ago(now, d.lastSeen)],
    ['beats', String(d.beats)],
    ['events', String(d.events)],
    ['sequence', String(d.seq)],
    ['repeats dropped / missing', d.duplicates + ' / ' + d.missing],
  ];
  const dl = document.getElementById('detail-figures');
  dl.replaceChildren();
  for (const [k, v] of figures) {
    const dt = document.createElement('dt');
    dt.textContent = k;
    const dd = document.createElement('dd');
    dd.textContent = v;
    dl.append(dt, dd);
  }
  const ul = document.getElementById('detail-events');
  ul.replaceChildren();
  for (const e of d.recentEvents.slice().reverse()) {
    const li = document.createElement('li');
    li.textContent = new Date(e.time).toLocaleTimeString() + '  ' + e.event;
    ul.appendChild(li);
  }
  if (!d.recentEvents.length) ul.innerHTML = '<li>none</li>';
  drawChart(d.recentBeats);
}

function drawChart(beats) {
  const cv = document.getElementById('detail-chart');
  const g = cv.getContext('2d');
  g.clearRect(0, 0, cv.width, cv.height);
  g.fillStyle = '#69727d';
  g.font = '12px system-ui, sans-serif';
  if (beats.length < 2) { g.fillText('waiting for beats', 10, 20); return; }
  const t0 = beats[0].t, t1 = beats[beats.length - 1].t;
  let lo = Infinity, hi = -Infinity;
  for (const b of beats) { lo = Math.min(lo, b.bpm); hi = Math.max(hi, b.bpm); }
  lo = Math.floor(lo - 5); hi = Math.ceil(hi + 5);
  const x = (t) => 40 + (cv.width - 50) * (t - t0) / Math.max(1e-6, t1 - t0);
  const y = (v) => cv.height - 20 - (cv.height - 30) * (v - lo) / (hi - lo);
  g.fillText(hi + ' bpm', 2, 14);
  g.fillText(lo + ' bpm', 2, cv.height - 22);
  g.fillText('the last ' + beats.length + ' beats over ' + (t1 - t0).toFixed(0) + ' s', 40, cv.height - 4);
  g.strokeStyle = '#c0392b';
  g.lineWidth = 2;
  g.beginPath();
  beats.forEach((b, i) => (i ? g.lineTo(x(b.t), y(b.bpm)) : g.moveTo(x(b.t), y(b.bpm))));
  g.stroke();
}

// The token comes once in the address (?token=...): the server answers it with an HTTP-only
// cookie that the live events carry, and it is taken out of the address bar, so it is not left
// in the history or shown over a shoulder.
function dropToken() {
  const url = new URL(window.location.href);
  if (!url.searchParams.has('token')) return;
  url.searchParams.delete('token');
  history.replaceState(null, '', url.pathname + url.search + url.hash);
}

// A stream that fails may be one the server refuses: without the cookie it says why.
async function explain() {
  try {
    const r = await fetch('/api/stations');
    if (r.status === 403 || r.status === 421) {
      document.getElementById('summary').textContent = (await r.json()).error;
    }
  } catch (e) {
    document.getElementById('summary').textContent = 'the lab view does not answer';
  }
}

function listen() {
  if (source) source.close();
  source = new EventSource('/api/events' + (selected ? '?station=' + encodeURIComponent(selected) : ''));
  source.onerror = explain;
  source.onmessage = (m) => {
    const e = JSON.parse(m.data);
    drawCards(e.now, e.stations);
    drawDetail(e.now, selected ? e.detail : null);
  };
}

// The chosen station is kept in the address (#s03), so a detail view can be linked to.
function select(name) {
  selected = name;
  history.replaceState(null, '', name ? '#' + encodeURIComponent(name) : location.pathname + location.search);
  listen();
}

document.getElementById('detail-close').addEventListener('click', () => select(''));
dropToken();
selected = decodeURIComponent(location.hash.slice(1));
listen();
