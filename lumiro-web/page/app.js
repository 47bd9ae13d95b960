// The Lumiro page: live events from the server arrive a dozen times a second and are
// kept; the charts are redrawn at a steady rate from what is kept, not at every message.
'use strict';

const keptReadings = 2000;  // 10 s of stressmon's 200 ticks a second
const pulseWindowS = 10;
const redrawMs = 50;

const $ = (id) => document.getElementById(id);

// The token comes once in the address (?token=...), is kept by the browser and taken out of
// the address bar, so it is not left in the history or shown over a shoulder.
function takeToken() {
  const url = new URL(window.location.href);
  const given = url.searchParams.get('token');
  if (given) {
    localStorage.setItem('lumiro-token', given);
    url.searchParams.delete('token');
    history.replaceState(null, '', url.pathname + url.search + url.hash);
  }
  return localStorage.getItem('lumiro-token') || '';
}
const token = takeToken();
$('token-note').hidden = token !== '';

const live = {
  stress: null, pulse: null, users: [],
  online: false,         // events are arriving
  lastEventAt: 0,        // Date.now() of the last event
  readings: [],          // [als, white, Date.now() on arrival]
  readingsSeen: 0,       // all readings ever received, so the chart shows it moves
  samples: [],           // [t, count]
  beats: [],             // [t, ibi, bpm]
  stressTrend: [],       // [t, figure or null, quality, RMSSD or null]
};

// What the page shows as the state: a message belongs to the action that made it and goes
// as soon as this moves on.
function stateKey() {
  const s = live.stress || {}, p = live.pulse || {};
  return JSON.stringify([live.online, s.running, s.activity, s.phase, s.recording, s.problem,
                         p.running, p.problem]);
}

// key: the state the message speaks of; null takes the state of the next event, which
// already holds what the action did.
const message = {text: '', key: null};

function say(text, problem, key = null) {
  const m = $('message');
  m.textContent = text;
  m.classList.toggle('problem', !!problem);
  message.text = text;
  message.key = key;
}

function messageFollowsState() {
  if (!message.text) return;
  const key = stateKey();
  if (message.key === null) message.key = key;
  else if (message.key !== key) say('', false);
}

// The page has a token, and the server takes it no more: lumiro-web started anew with another.
function tokenRefused() {
  $('token-note').hidden = false;
  if (!token) return;
  $('offline').hidden = true;  // the Pi answers; it refuses
  say('This page\'s token is out of date: lumiro-web has been started again with a new one. ' +
      'Open the address it printed last, with its ?token= (on the Pi: journalctl -u lumiro-web).', true, stateKey());
}

async function post(path, body) {
  try {
    const res = await fetch(path, {
      method: 'POST',
      headers: {'Content-Type': 'application/json', 'X-Lumiro-Token': token},
      body: JSON.stringify(body || {}),
    });
    const answer = await res.json().catch(() => ({}));
    if (res.status === 403 && token) {
      tokenRefused();
      return false;
    }
    if (!res.ok) {
      say(answer.error || ('refused: ' + res.status), true);
      return false;
    }
    say(answer.ok || '', false);
    return true;
  } catch (e) {
    say('the Pi does not answer', true, stateKey());
    return false;
  }
}

// ---- views
// The view is kept in the address (#pulse), so a reload opens the one that was open.
function show(view) {
  const stress = view !== 'pulse';
  $('stress-view').hidden = !stress;
  $('pulse-view').hidden = stress;
  $('tab-stress').setAttribute('aria-pressed', String(stress));
  $('tab-pulse').setAttribute('aria-pressed', String(!stress));
  history.replaceState(null, '', window.location.pathname + window.location.search + (stress ? '#stress' : '#pulse'));
}
$('tab-stress').onclick = () => show('stress');
$('tab-pulse').onclick = () => show('pulse');
show(window.location.hash === '#pulse' ? 'pulse' : 'stress');

// ---- actions
$('configure').onclick = () => {
  const name = $('new-name').value.trim();
  if (!/^[A-Za-z0-9_-]{1,32}$/.test(name)) {
    say('a user name is 1 to 32 of letters, digits, _ and -', true);
    return;
  }
  post('/api/users', {name, rest_s: Number($('rest-s').value), run_s: Number($('run-s').value)});
};
$('session-start').onclick = () => post('/api/session', {name: $('session-user').value});
$('record-toggle').onclick = () =>
  post('/api/session/record', {on: !(live.stress && live.stress.recording)});
$('session-end').onclick = () => post('/api/session/end', {});
$('pulse-start').onclick = () => post('/api/pulse/start', {});
$('figure-start').onclick = () => post('/api/pulse/start', {user: $('figure-user').value, figure: 'stress'});
$('baseline-start').onclick = () => post('/api/pulse/start',
  {user: $('figure-user').value, figure: 'baseline', rest_s: Number($('baseline-s').value)});
$('pulse-stop').onclick = () => post('/api/pulse/stop', {});
$('figure-user').oninput = offerFigure;
$('stress-stop-pulse').onclick = () => post('/api/pulse/stop', {});

// ---- what the events tell
function describeStress(s, pulseRunning) {
  if (pulseRunning) return 'the live pulse has the sensor: stop it to start a session or configure a user';
  if (!s.running && s.activity === 'idle') return 'stressmon is not running; a request starts it';
  switch (s.activity) {
    case 'configuring':
      return 'configuring ' + s.user + (s.phase ? ': ' + s.phase + ' phase' : ': starting');
    case 'session-starting': return 'starting the session for ' + s.user;
    case 'session': return 'session for ' + s.user + (s.recording ? ': recording' : ': not recording');
    default: return 'stressmon is ready';
  }
}

function updateStress(s, p) {
  const status = $('stress-status');
  status.textContent = describeStress(s, p.running) + (s.problem ? '\n' + s.problem : '');
  status.classList.toggle('problem', !!s.problem);
  $('pulse-has-sensor').hidden = !p.running;
  $('stress-stop-pulse').disabled = !p.running;
  const inSession = s.activity === 'session';
  const busy = s.activity !== 'idle' || p.running;
  $('record-toggle').disabled = !inSession;
  $('record-toggle').textContent = s.recording ? 'Stop recording' : 'Record';
  $('record-toggle').classList.toggle('on', s.recording);
  $('session-end').disabled = !inSession;
  $('configure').disabled = busy;
  offerSession();
}

// A session needs a user with a record: until there is one to choose, Start is not offered and
// the card says how to make one.
function offerSession() {
  if (!live.online || !live.stress || !live.pulse) return;
  const busy = live.stress.activity !== 'idle' || live.pulse.running;
  const noUser = $('session-user').value === '';
  $('session-start').disabled = busy || noUser;
  $('session-hint').hidden = !noUser;
}

function updateUsers(users) {
  live.users = users;
  const body = $('users').tBodies[0];
  body.textContent = '';
  for (const u of users) {
    const tr = document.createElement('tr');
    tr.dataset.user = u.name;
    const cells = [u.name, u.record ? u.rest + '/' + u.run + '/' + u.stress : 'no record',
                   String(u.events), u.first, u.last];
    cells.forEach((text, i) => {
      const td = document.createElement('td');
      td.textContent = text;
      if (i === 2) td.className = 'events';
      tr.appendChild(td);
    });
    body.appendChild(tr);
  }
  updatePicker();
}

// The session picker offers every user with a record. The events carry the first page of the
// users; the further pages of a large folder are asked for when the count changes, and in a
// folder of a few thousand users again every few seconds (a record added to a name already
// listed leaves the count as it was), so a user anywhere in the list can be picked.
const furtherUsers = {users: [], count: -1, askedAt: 0, asking: false};
const furtherUsersMs = 5000;
const furtherUsersAskedAgainUpTo = 2000;

let pickerNames = [];

function updatePicker() {
  const offered = new Set();
  for (const u of live.users.concat(furtherUsers.users)) {
    if (u.record) offered.add(u.name);
  }
  const names = [...offered];
  // Redrawn only when it changes: a large folder's list is long, and the events come often.
  if (names.length === pickerNames.length && names.every((n, i) => n === pickerNames[i])) return;
  pickerNames = names;
  const select = $('session-user');
  const chosen = select.value;
  select.textContent = '';
  for (const name of names) {
    const option = document.createElement('option');
    option.value = option.textContent = name;
    select.appendChild(option);
  }
  if (chosen && offered.has(chosen)) select.value = chosen;
  offerSession();
}

async function askFurtherUsers(from, count) {
  furtherUsers.asking = true;
  furtherUsers.askedAt = Date.now();
  try {
    const found = [];
    for (let offset = from; offset < count;) {
      const res = await fetch('/api/state?offset=' + offset + '&limit=500', {headers: {'X-Lumiro-Token': token}});
      if (!res.ok) return;
      const page = await res.json();
      if (!page.users.length) break;
      found.push(...page.users);
      offset += page.users.length;
    }
    furtherUsers.users = found;
    furtherUsers.count = count;
    updatePicker();
  } catch (e) {
    // The Pi went away meanwhile: the events say so, and the next asks again.
  } finally {
    furtherUsers.asking = false;
  }
}

function followUsers(e) {
  updateUsers(e.users);
  const further = e.userOffset + e.users.length;
  if (e.userCount <= further) {
    furtherUsers.users = [];
    furtherUsers.count = e.userCount;
  } else if (!furtherUsers.asking && Date.now() - furtherUsers.askedAt > 1000 &&
             (e.userCount !== furtherUsers.count ||
              (e.userCount <= furtherUsersAskedAgainUpTo && Date.now() - furtherUsers.askedAt > furtherUsersMs))) {
    askFurtherUsers(further, e.userCount);
  }
}

function figure(v) {
  return v > 0 ? String(Math.round(v)) : '–';
}

function updatePulse(p, s) {
  // A session or a configuration keeps the sensor; an idle stressmon gives it up.
  const stressBusy = s.activity !== 'idle';
  $('pulse-start').disabled = p.running || stressBusy;
  $('pulse-stop').disabled = !p.running;
  $('bpm').textContent = figure(p.bpm);
  $('sdnn').textContent = p.hrvBeats > 0 ? String(Math.round(p.sdnn)) : '–';
  $('rmssd').textContent = p.hrvBeats > 0 ? String(Math.round(p.rmssd)) : '–';
  $('beats').textContent = String(p.beats);
  // Until the meter has seen a beat or lost the light, nothing is known of the finger.
  $('looking').hidden = !(p.running && !p.known);
  $('finger').hidden = !p.running || !p.known || p.finger;
  const status = $('pulse-status');
  status.textContent = p.problem || (p.running ? 'pulsemeter is running'
    : stressBusy ? 'the stress monitor has the sensor: end its session or configuration first'
    : 'pulsemeter is not running');
  status.classList.toggle('problem', !!p.problem);
}

function stressStatus(p, s) {
  if (!s.user) return 'no stress figure: give a user and start with the figure (a rest of 2 min or more first keeps their baseline)';
  const what = s.resting ? 'resting for ' + s.user + "'s baseline" : s.user + "'s stress figure";
  const base = s.baseline === 'none' ? 'no baseline yet: the figures are absolute; rest for one'
    : s.baseline.startsWith('kept') ? 'baseline kept' : s.baseline.startsWith('not kept') ? 'baseline ' + s.baseline
    : s.baseline ? 'against the baseline of ' + s.baseline : '';
  return what + (p.running ? '' : ' (ended)') + (base ? '; ' + base : '');
}

// A figure or a rest is for a user: until a name is typed neither is offered, and the card says
// so, as the session card does with no user to choose.
function offerFigure() {
  if (!live.online || !live.pulse) return;
  const noName = $('figure-user').value === '';
  $('figure-start').disabled = live.pulse.running || noName;
  $('baseline-start').disabled = live.pulse.running || noName;
  $('figure-hint').hidden = !noName || live.pulse.running;
}

function updateStressFigure(p) {
  const s = p.stress;
  const on = !!s.user;
  offerFigure();
  $('baseline-s').disabled = p.running;
  // While a figure runs, the box names its user.
  $('figure-user').disabled = p.running && on;
  if (p.running && on) $('figure-user').value = s.user;
  $('figure-legend').innerHTML = on && s.baseline === 'none'
    ? '<span class="key figure"></span>RMSSD, ms, this session: no baseline yet, so no figure of 100'
    : '<span class="key figure"></span>figure of 100, this session <span class="key rest"></span>your rest (50)';
  const withheld = on && s.time > 0 && !s.shown;
  $('figure-withheld').hidden = !withheld;
  $('figure-withheld').textContent = withheld ? 'no figure: ' + s.withheld : '';
  const shown = on && s.shown;
  $('figure-relative').textContent = shown && s.relative !== null ? String(Math.round(s.relative)) : '–';
  $('figure-rmssd').textContent = shown ? String(Math.round(s.rmssd)) : '–';
  $('figure-si').textContent = shown ? String(Math.round(s.si)) : '–';
  $('figure-quality').textContent = on && s.time > 0 ? String(Math.round(100 * s.quality)) : '–';
  $('figure-status').textContent = stressStatus(p, s);
  const files = on && !!s.session;
  $('figure-csv').hidden = !files;
  $('figure-rr').hidden = !files;
  if (files) {
    $('figure-csv').download = s.session + '.csv';
    $('figure-rr').download = s.session + '-rr.txt';
  }
}

function keepLast(list, items, max) {
  for (const item of items) list.push(item);
  if (list.length > max) list.splice(0, list.length - max);
}

// Without events the page says plainly that the Pi does not answer, greys what it shows
// and offers no action; the first event again brings it back.
function setOnline(online) {
  if (live.online === online) return;
  live.online = online;
  $('link').textContent = online ? 'live' : 'offline';
  $('link').classList.toggle('live', online);
  $('offline').hidden = online;
  document.querySelector('main').classList.toggle('stale', !online);
  if (!online) for (const b of document.querySelectorAll('main button')) b.disabled = true;
  messageFollowsState();
}

// Asks the server why the live events stopped: no answer at all is a Pi away, tried again in
// a while; a refused token is said, and not tried again until the page is opened anew.
async function whyClosed() {
  try {
    const res = await fetch('/api/state', {headers: {'X-Lumiro-Token': token}});
    if (res.status === 403) {
      tokenRefused();
      return;
    }
  } catch (e) {
    // No answer: the Pi is away.
  }
  setTimeout(connect, 2000);
}

let events = null;
const silenceMs = 3000;  // events come a dozen times a second

function connect() {
  if (events) events.close();
  events = new EventSource('/api/events');
  events.onerror = () => {
    setOnline(false);
    // A stream the browser gave up on was refused, or never answered: asked once why.
    if (events.readyState === EventSource.CLOSED) whyClosed();
  };
  events.onmessage = (message) => {
    const e = JSON.parse(message.data);
    live.lastEventAt = Date.now();
    if (e.fresh) {  // a new stream starts from the server's recent past
      live.readings = []; live.samples = []; live.beats = []; live.stressTrend = [];
    }
    if (live.pulse && e.pulse.running && !live.pulse.running) { live.samples = []; live.beats = []; live.stressTrend = []; }
    live.stress = e.stress;
    live.pulse = e.pulse;
    const now = Date.now();
    // A new stream starts with the server's recent readings; they are news only while
    // stressmon still makes them (a configuration, a recording).
    const making = e.stress.activity === 'configuring' || (e.stress.activity === 'session' && e.stress.recording);
    if (!e.fresh || making) {
      keepLast(live.readings, e.readings.map(([als, white]) => [als, white, now]), keptReadings);
    }
    live.readingsSeen += e.readings.length;
    keepLast(live.samples, e.samples, 4000);
    keepLast(live.beats, e.beats, 400);
    keepLast(live.stressTrend, e.stressTrend || [], 1440);
    setOnline(true);
    updateStress(e.stress, e.pulse);
    updatePulse(e.pulse, e.stress);
    updateStressFigure(e.pulse);
    if (e.users) {
      followUsers(e);
      // A large folder comes a page at a time: say how many more there are.
      $('users-more').hidden = e.userCount <= e.users.length;
      $('users-more').textContent = 'the first ' + e.users.length + ' of ' + e.userCount + ' users';
    }
    messageFollowsState();
  };
}

// A connection that went quiet without an error (a Pi gone from the network) counts as lost,
// and is opened anew.
setInterval(() => {
  if (live.online && Date.now() - live.lastEventAt > silenceMs) {
    setOnline(false);
    connect();
  }
}, 1000);

// ---- charts: our own small canvas plot
function prepare(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, canvas.clientWidth, canvas.clientHeight);
  return {g, canvas, w: canvas.clientWidth, h: canvas.clientHeight};
}

const pad = {left: 46, right: 8, top: 8, bottom: 18};

// The scale follows the bulk of what is shown (2nd to 98th percentile), so a start-up step
// or a lone spike does not flatten the pulse; what lies outside is clipped. Counts never go
// below zero, so neither does the scale. Null when there is nothing to show.
function range(values) {
  const v = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (!v.length) return null;
  let lo = v[Math.floor((v.length - 1) * 0.02)], hi = v[Math.ceil((v.length - 1) * 0.98)];
  if (hi - lo < 1e-9) { lo -= 1; hi += 1; }
  const margin = (hi - lo) * 0.1;
  return [v[0] >= 0 ? Math.max(0, lo - margin) : lo - margin, hi + margin];
}

// Grid lines always; figures only on a scale, with as many decimals as its steps need. The
// figures are kept on the canvas (data-axis) as the page drew them.
function axes(c, scale, xLabel) {
  const {g, w, h} = c;
  g.strokeStyle = '#e1e4e8';
  g.fillStyle = '#5b6575';
  g.font = '11px system-ui, sans-serif';
  g.lineWidth = 1;
  const labels = [];
  for (let i = 0; i <= 4; i++) {
    const y = pad.top + (h - pad.top - pad.bottom) * i / 4;
    g.beginPath(); g.moveTo(pad.left, y); g.lineTo(w - pad.right, y); g.stroke();
    if (!scale) continue;
    const [lo, hi] = scale;
    const step = (hi - lo) / 4;
    const digits = Math.min(3, Math.max(0, Math.ceil(-Math.log10(step)) + 1));
    const label = (hi - step * i).toFixed(digits);
    labels.push(label);
    g.fillText(label, 2, y + 4);
  }
  g.fillText(xLabel, pad.left, h - 4);
  c.canvas.dataset.axis = labels.join(' ');
  c.canvas.dataset.label = xLabel;
}

function line(c, points, lo, hi, x0, x1, colour) {
  const {g, w, h} = c;
  const sx = (x) => pad.left + (w - pad.left - pad.right) * (x - x0) / (x1 - x0 || 1);
  const sy = (y) => pad.top + (h - pad.top - pad.bottom) * (hi - y) / (hi - lo);
  g.save();
  g.beginPath();
  g.rect(pad.left, pad.top, w - pad.left - pad.right, h - pad.top - pad.bottom);
  g.clip();
  g.strokeStyle = colour;
  g.lineWidth = 1.5;
  g.beginPath();
  points.forEach(([x, y], i) => (i ? g.lineTo(sx(x), sy(y)) : g.moveTo(sx(x), sy(y))));
  g.stroke();
  g.restore();
  return {sx, sy};
}

function drawReadings() {
  const canvas = $('readings-chart');
  const c = prepare(canvas);
  // Readings are the last 10 s that came: once they stop, the chart empties rather than freeze.
  const since = Date.now() - pulseWindowS * 1000;
  while (live.readings.length && live.readings[0][2] < since) live.readings.shift();
  const r = live.readings;
  const scale = range(r.flatMap(([als, white]) => [als, white]));
  axes(c, scale, r.length ? 'last ' + (r.length / 200).toFixed(1) + ' s of readings'
    : 'no readings now: they come while a user is configured and while a session records');
  if (r.length < 2) return;
  const [lo, hi] = scale;
  const first = live.readingsSeen - r.length;  // x: the reading's number since the page opened
  line(c, r.map((v, i) => [first + i, v[0]]), lo, hi, first, first + keptReadings, '#1565c0');
  line(c, r.map((v, i) => [first + i, v[1]]), lo, hi, first, first + keptReadings, '#e07b00');
}

function drawPulse() {
  const canvas = $('pulse-chart');
  const c = prepare(canvas);
  const s = live.samples;
  const end = s.length ? s[s.length - 1][0] : pulseWindowS;
  const start = end - pulseWindowS;
  const shown = s.filter(([t]) => t >= start);
  const scale = range(shown.map(([, v]) => v));
  const running = live.pulse && live.pulse.running;
  axes(c, scale, !shown.length ? 'counts: none yet'
    : running ? 'counts, last ' + pulseWindowS + ' s' : 'counts, the last ' + pulseWindowS + ' s before it stopped');
  if (shown.length < 2) return;
  const [lo, hi] = scale;
  const {sx} = line(c, shown, lo, hi, start, end, '#2e7d32');
  c.g.strokeStyle = '#c62828';
  c.g.lineWidth = 2;
  for (const [t] of live.beats) {
    if (t < start) continue;
    const x = sx(t);
    c.g.beginPath(); c.g.moveTo(x, pad.top); c.g.lineTo(x, c.h - pad.bottom); c.g.stroke();
  }
}

// The figure over the session on a fixed 0-100 scale with the rest at 50; without a baseline,
// the RMSSD on a scale of its own. Broken where it was withheld.
function drawStressTrend() {
  const c = prepare($('figure-chart'));
  const t = live.stressTrend;
  const end = Math.max(60, t.length ? t[t.length - 1][0] : 0);
  const relative = !(live.pulse && live.pulse.stress && live.pulse.stress.baseline === 'none');
  const at = relative ? 1 : 3;
  const scale = relative ? [0, 100] : range(t.map((p) => p[3]).filter((v) => v !== null)) || [0, 100];
  const [lo, hi] = scale;
  axes(c, scale, (relative ? 'figure of 100' : 'RMSSD ms, no baseline yet,') + ' over ' + Math.round(end) + ' s of the session');
  if (relative) line(c, [[0, 50], [end, 50]], lo, hi, 0, end, '#9aa3b0');
  let run = [];
  const flush = () => { if (run.length) line(c, run.length > 1 ? run : [run[0], [run[0][0] + 0.5, run[0][1]]], lo, hi, 0, end, '#1565c0'); run = []; };
  for (const p of t) {
    const v = p[at];
    if (v === null || v === undefined) flush(); else run.push([p[0], v]);
  }
  flush();
}

// A steady redraw of the visible chart, whatever the rate of the events.
setInterval(() => {
  if (!$('stress-view').hidden) drawReadings();
  if (!$('pulse-view').hidden) { drawPulse(); drawStressTrend(); }
}, redrawMs);

// The live events carry the token in an HTTP-only cookie, which the server sets whenever it
// sees the token; the cookie ends with the browser's session, so it is asked for again here.
async function start() {
  if (token) await fetch('/api/state', {headers: {'X-Lumiro-Token': token}}).catch(() => {});
  connect();
}
start();
