// The listen tab and its player: the bounce and stems attached to a version, played together
// through one audio context so that they stay sample-locked, with waveforms, a bar ruler, the
// song's parts, A/B against another version, and the notes people leave at a moment.
"use strict";

// ---- the player's state

let listening = null; // the open player, or null
let listenWant = null; // "{save id}:{audio count}" of the version the player opens or shows

const PLAY_ICON =
  `<svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" focusable="false">` +
  `<path d="M5 3.2v9.6c0 .8.9 1.3 1.6.8l7-4.8c.6-.4.6-1.2 0-1.6l-7-4.8C5.9 1.9 5 2.4 5 3.2z" fill="currentColor"/></svg>`;
const PAUSE_ICON =
  `<svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" focusable="false">` +
  `<rect x="3.5" y="2" width="3.5" height="12" rx="1.2" fill="currentColor"/>` +
  `<rect x="9" y="2" width="3.5" height="12" rx="1.2" fill="currentColor"/></svg>`;

const PEAK_BUCKETS = 1600; // the native side computes as many
const LEAD = 0.03; // every source of a start begins this long ahead, on the same sample
const GAIN_TIME = 0.01; // the time constant of solo, mute and A/B
const STEP_MS = 250; // the playhead moves on this interval when animation frames stop
const END_SLACK = 0.1; // play this close to the end starts from the top
const NO_TEMPO = 120;
const FLIP_AT = 0.8; // past this share of the song the drag label sits left of the playhead
const NO_VIEW = { audio: [], notes: [] };

function activeTracks(p = listening) {
  return p ? p.tracks[p.side] : [];
}

function allTracks(p) {
  return p.tracks.a.concat(p.tracks.b);
}

// The longest file of either side, so both sides share one ruler.
function duration(p = listening) {
  let longest = 0;
  for (const tr of allTracks(p)) longest = Math.max(longest, tr.seconds);
  return Math.max(1, longest);
}

function loading(p = listening) {
  return activeTracks(p).some((tr) => !tr.buf && !tr.error);
}

function shownTime(p = listening) {
  return p.drag !== undefined && p.drag !== null ? p.drag : p.t;
}

function mainHash(p = listening) {
  const main = activeTracks(p).find((tr) => tr.kind === "main");
  return main ? main.hash : null;
}

// The save whose notes are shown and written: this one on A, the compared one on B.
function savedSide(p = listening) {
  return p.side === "b" && p.other ? p.other : p.save.id;
}

function shownView(p = listening) {
  return p.data[p.side] || NO_VIEW;
}

function limit(x, lo, hi) {
  return Math.min(hi, Math.max(lo, x));
}

function bareName(name) {
  const s = String(name || "");
  const dot = s.lastIndexOf(".");
  return dot > 0 ? s.slice(0, dot) : s;
}

// ---- texts of time and place

function clock(seconds) {
  const tenths = Math.max(0, Math.round(seconds * 10));
  const minutes = Math.floor(tenths / 600);
  const rest = ((tenths % 600) / 10).toFixed(1).padStart(4, "0");
  return `${minutes}:${rest}`;
}

// Bar and beat, in 4/4 from bar 1.
function barOf(seconds, p = listening) {
  const tempo = p ? p.tempo : NO_TEMPO;
  const beats = (seconds * tempo) / 60;
  return `${Math.floor(beats / 4) + 1}.${Math.floor(beats % 4) + 1}`;
}

// ---- opening and closing

async function openListen(id, key) {
  const showStems = listening ? listening.showStems : false;
  if (listening) {
    stopListening();
    listenWant = key;
  }
  const project = current;
  const save = ((view && view.timeline) || []).find((s) => s.id === id) || { id, user: "", message: "", mine: false };
  const [lv, sets] = await Promise.all([
    invoke("listen", { name: project, save: id }).catch(() => null),
    invoke("save_sets", { project, id }).catch(() => null),
  ]);
  if (listenWant !== key || !$("vlisten") || current !== project) return;
  const first = sets && sets.sets ? Object.values(sets.sets)[0] : null;
  const p = {
    project,
    save,
    tempo: first && first.tempo > 0 ? first.tempo : NO_TEMPO,
    parts: (first && first.locators) || [],
    data: { a: lv || { audio: [], notes: [] }, b: null },
    side: "a",
    other: null,
    tracks: { a: [], b: [] },
    t: 0,
    playing: false,
    ctx: new (window.AudioContext || window.webkitAudioContext)(),
    startedAt: 0,
    from: 0,
    raf: 0,
    timer: 0,
    sel: null,
    composing: false,
    composeAt: null,
    focus: null,
    drag: null,
    showStems,
  };
  listening = p;
  loadTracks(p, "a");
  if (listenAt !== null && listenAt !== undefined) {
    p.t = Number(listenAt) || 0;
    listenAt = null;
  }
  renderListen();
}

function stopListening() {
  listenWant = null;
  const p = listening;
  if (!p) return;
  listening = null;
  const bar = $("nowbar");
  if (bar) bar.hidden = true;
  cancelAnimationFrame(p.raf);
  clearInterval(p.timer);
  p.ctx.close().catch(() => {});
}

// ---- tracks

function loadTracks(p, side) {
  for (const tr of p.tracks[side]) {
    stopTrack(tr);
    tr.gain.disconnect();
  }
  const lv = p.data[side];
  p.tracks[side] = ((lv && lv.audio) || []).filter((a) => a.ready).map((a) => makeTrack(p, side, a));
  applyMix(p);
}

function makeTrack(p, side, entry) {
  const gain = p.ctx.createGain();
  gain.connect(p.ctx.destination);
  const tr = { ...entry, buf: null, gain, src: null, peaks: null, seconds: 0, mute: false, solo: false, error: null, audible: true };
  // An answer for a player or a side that was replaced since is dropped.
  const wanted = () => listening === p && p.tracks[side].includes(tr);
  invoke("audio_peaks", { name: p.project, hash: entry.hash }).then(
    (answer) => {
      if (!wanted() || tr.peaks || !answer || !answer.peaks) return;
      tr.peaks = answer.peaks;
      tr.seconds = Math.max(tr.seconds, Number(answer.seconds) || 0);
      drawListen();
    },
    () => {} // the decoded buffer gives the waveform instead
  );
  invoke("audio_bytes", { name: p.project, hash: entry.hash })
    .then((bytes) => p.ctx.decodeAudioData(bytes))
    .then(
      (buf) => {
        if (!wanted()) return;
        tr.buf = buf;
        tr.seconds = buf.duration;
        if (!tr.peaks) tr.peaks = peaksOf(buf);
        if (p.playing) startTrack(p, tr);
        renderListen();
      },
      (failure) => {
        if (!wanted()) return;
        const text = failure && failure.message ? failure.message : String(failure);
        tr.error = /decod/i.test(text) ? "Can't play this file here." : refusalText(failure);
        renderListen();
      }
    );
  return tr;
}

// The waveform of a format the native side can't read, in the form of its own peaks.
function peaksOf(buf) {
  const n = PEAK_BUCKETS;
  const out = new Array(n).fill(0);
  const per = buf.length / n;
  for (let c = 0; c < buf.numberOfChannels; c++) {
    const data = buf.getChannelData(c);
    for (let i = 0; i < data.length; i += 4) {
      const k = Math.min(n - 1, Math.floor(i / per));
      const v = Math.abs(data[i]) * 255;
      if (v > out[k]) out[k] = Math.min(255, Math.round(v));
    }
  }
  return out;
}

// Solo beats mute; only the side one hears is open. Both sides keep playing underneath.
function applyMix(p = listening) {
  for (const side of ["a", "b"]) {
    const list = p.tracks[side];
    const soloing = list.some((tr) => tr.solo);
    for (const tr of list) {
      tr.audible = side === p.side && (soloing ? tr.solo : !tr.mute);
      tr.gain.gain.setTargetAtTime(tr.audible ? 1 : 0, p.ctx.currentTime, GAIN_TIME);
    }
  }
}

// ---- playback

// During the lead before the sources begin, the playhead waits where they will start.
function now(p = listening) {
  return p.playing ? p.from + Math.max(0, p.ctx.currentTime - p.startedAt) : p.t;
}

function startSource(p, tr, when, offset) {
  const src = p.ctx.createBufferSource();
  src.buffer = tr.buf;
  src.connect(tr.gain);
  src.start(when, offset);
  tr.src = src;
}

function startAll(p = listening) {
  p.startedAt = p.ctx.currentTime + LEAD;
  p.from = p.t;
  for (const tr of allTracks(p)) {
    stopTrack(tr);
    if (tr.buf && p.from < tr.buf.duration) startSource(p, tr, p.startedAt, p.from);
  }
}

// A file decoded while the others play comes in where they are, on the same clock.
function startTrack(p, tr) {
  stopTrack(tr);
  const when = Math.max(p.ctx.currentTime + LEAD, p.startedAt);
  const at = p.from + (when - p.startedAt);
  if (tr.buf && at < tr.buf.duration) startSource(p, tr, when, at);
}

function stopTrack(tr) {
  if (!tr.src) return;
  try {
    tr.src.stop();
  } catch (failure) {
    // A source that never started can't be stopped; it is dropped all the same.
  }
  tr.src.disconnect();
  tr.src = null;
}

function seek(seconds) {
  const p = listening;
  if (!p) return;
  p.t = limit(seconds, 0, duration(p));
  if (p.playing) startAll(p);
  drawListen();
}

function play() {
  const p = listening;
  if (!p || !activeTracks(p).length) return;
  p.ctx.resume().catch(() => {});
  if (!loading(p) && p.t >= duration(p) - END_SLACK) p.t = 0;
  p.playing = true;
  startAll(p);
  cancelAnimationFrame(p.raf);
  clearInterval(p.timer);
  const frame = () => {
    step(p);
    if (listening === p && p.playing) p.raf = requestAnimationFrame(frame);
  };
  p.raf = requestAnimationFrame(frame);
  p.timer = setInterval(() => step(p), STEP_MS);
  renderListenBar();
}

function step(p) {
  if (listening !== p || !p.playing) return;
  const total = duration(p);
  const busy = loading(p);
  p.t = busy ? now(p) : Math.min(now(p), total);
  if (!busy && p.t >= total) {
    pause();
    p.t = total;
  }
  drawListen();
}

function pause() {
  const p = listening;
  if (!p) return;
  p.t = Math.min(now(p), duration(p));
  p.playing = false;
  cancelAnimationFrame(p.raf);
  clearInterval(p.timer);
  for (const tr of allTracks(p)) stopTrack(tr);
  renderListenBar();
  drawListen();
}

function togglePlay() {
  if (listening && listening.playing) pause();
  else play();
}

// ---- A/B

async function compareWith(id) {
  const p = listening;
  if (!p) return;
  let data = null;
  if (id) {
    try {
      data = await call("listen", { name: p.project, save: id });
    } catch (refusal) {
      if (listening === p) renderListen(); // the choice goes back to what is compared
      return;
    }
  }
  if (listening !== p) return;
  p.other = id || null;
  p.data.b = data;
  p.side = "a";
  loadTracks(p, "b");
  renderListen();
}

// Like is compared with like: a track takes the switches of its namesake on the side left.
function switchSide(side) {
  const p = listening;
  if (!p || !p.data.b || p.side === side) return;
  const left = p.tracks[p.side];
  for (const tr of p.tracks[side]) {
    const twin = left.find((o) => o.name === tr.name);
    if (twin) {
      tr.solo = twin.solo;
      tr.mute = twin.mute;
    }
  }
  p.side = side;
  applyMix(p);
  renderListen();
}

// ---- attaching

async function attachAudio(kind) {
  const p = listening;
  if (!p) return;
  let done;
  try {
    done = await call("attach_audio", { name: p.project, save: p.save.id, kind });
  } catch (refusal) {
    return;
  }
  if (!done) return;
  toast(attachedText(done.added.length, done.already), true);
  await refresh();
}

// What attaching did, naming the picked files that were there already.
function attachedText(added, already) {
  const names = already.length > 3 ? plural(already.length, "file") : namesList(already);
  const were = already.length === 1 ? "was" : "were";
  if (!added) return already.length === 1 ? `${names} is attached already.` : "Those are attached already.";
  const there = already.length ? ` ${names} ${were} attached already.` : "";
  return `Attached ${plural(added, "file")}.${there} The others get ${added === 1 ? "it" : "them"} once they've synced.`;
}

function namesList(names) {
  if (names.length < 2) return names.join("");
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

async function detachAudio(hash, name) {
  const p = listening;
  if (!p) return;
  const html =
    `<h3>Take “${esc(name)}” off this save?</h3>` +
    `<p>Notes on it stay. The file stays in the Dovrel folder for other saves that use it.</p>` +
    `<div class="btns"><button value="">Cancel</button><button class="danger" value="ok">Take it off</button></div>`;
  if (!(await dialog(html))) return;
  try {
    await call("detach_audio", { name: p.project, save: p.save.id, hash });
  } catch (refusal) {
    return;
  }
  await refresh();
}

// ---- scrubbing

function scrub(event, canvas) {
  const p = listening;
  if (!p || event.button !== 0) return;
  const row = canvas.closest(".lrow[data-i]");
  const tr = row ? activeTracks(p)[Number(row.dataset.i)] : null;
  if (tr && tr.hash !== p.sel) {
    p.sel = tr.hash;
    for (const w of document.querySelectorAll("#ltracks .lwave.sel")) w.classList.remove("sel");
    canvas.closest(".lwave").classList.add("sel");
  }
  // A render while dragging replaces the canvas; every wave box has the same place and width.
  const at = (e) => {
    const box = (canvas.isConnected ? canvas : $("lruler") || canvas).getBoundingClientRect();
    return box.width > 0 ? limit((e.clientX - box.left) / box.width, 0, 1) * duration(p) : shownTime(p);
  };
  p.drag = at(event);
  canvas.setPointerCapture(event.pointerId);
  document.body.classList.add("scrubbing");
  drawListen();
  const move = (e) => {
    p.drag = at(e);
    drawListen();
  };
  const end = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
    document.body.classList.remove("scrubbing");
    const to = p.drag;
    p.drag = null;
    if (listening === p) seek(to);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
  window.addEventListener("pointercancel", end);
}

document.addEventListener("keydown", (event) => {
  if (!(event.keyCode === 32 || event.code === "Space") || !listening || $("dlg").open) return;
  const t = event.target;
  if (t && t.closest && t.closest("input, textarea, select")) return;
  event.preventDefault();
  togglePlay();
});

window.addEventListener("resize", () => {
  if (listening) drawListen();
});

// ---- rendering the player

function stemCount(act) {
  return act.filter((tr) => tr.kind !== "main").length;
}

// On the Overview the stems fold under the bounce until asked for; the Listen tab shows all.
function stemsFolded(p, act) {
  return act.some((tr) => tr.kind === "main") && stemCount(act) > 0 && !p.showStems && mode !== "listen";
}

function tempoText(tempo) {
  return String(Math.round(tempo * 100) / 100);
}

function renderListen() {
  const p = listening;
  const el = $("vlisten");
  if (!p || !el) return;
  const act = activeTracks(p);
  const lv = shownView(p);
  const waiting = ((p.data.a && p.data.a.audio) || []).filter((a) => !a.ready).length;
  let html = `<div class="listen-in"><div id="lbar" class="lbar"></div>`;
  html += act.length ? renderTracks(p, act, lv) : renderEmpty(p);
  html += stemsToggle(p, act);
  if (act.length) html += renderNotes(lv);
  if (waiting) html += `<p class="nothing">Waiting for the Dovrel folder: ${waiting} file(s) still syncing…</p>`;
  html += renderFoot(p, act, lv) + `</div>`;
  // What is being typed survives the player's own renders (a file that finishes loading, say).
  const kept = keepTyping(el);
  el.innerHTML = html;
  p.shownOn = mode;
  restoreTyping(el, kept);
  renderListenBar();
  drawListen();
  bindListen(el);
}

function renderTracks(p, act, lv) {
  const notes = lv.notes || [];
  const main = mainHash(p);
  const ruler = main ? "" : pins(notes.filter((n) => !n.stem));
  let html =
    `<div id="ltracks" class="ltracks">` +
    `<div class="lrow ruler"><div class="lname"></div><div class="lwave"><canvas id="lruler"></canvas>${ruler}</div></div>`;
  if (p.parts.length) html += partsRow(p);
  const folded = stemsFolded(p, act);
  act.forEach((tr, i) => {
    if (folded && tr.kind !== "main") return;
    const own = notes.filter((n) => (n.stem ? n.stem === tr.hash : tr.hash === main));
    html += trackRow(p, tr, i, own);
  });
  return html + `<div id="lplayhead" class="lplayhead"><i></i></div></div>`;
}

function partsRow(p) {
  const at = p.parts.map(([beat]) => (Number(beat) * 60) / p.tempo);
  const spans = p.parts.map(
    ([, name], i) => `<span data-from="${at[i]}" data-to="${i + 1 < at.length ? at[i + 1] : ""}">${esc(name)}</span>`
  );
  return `<div class="lrow partsrow"><div class="lname"></div><div id="lparts" class="lwave">${spans.join("")}</div></div>`;
}

function trackRow(p, tr, i, notes) {
  const by = `${tr.kind === "main" ? "bounce" : "stem"} · ${tr.user}`;
  const off =
    p.side === "a" && tr.mine
      ? `<button class="small ghost" data-detach="${esc(tr.hash)}" data-name="${esc(tr.name)}" title="Take it off this save">×</button>`
      : "";
  return (
    `<div class="lrow ${esc(tr.kind)}" data-i="${i}"><div class="lname">` +
    `<span class="nm" title="${esc(tr.name)}">${esc(bareName(tr.name))}</span><span class="by">${esc(by)}</span>` +
    `<span class="ms"><button class="small${tr.mute ? " on" : ""}" data-mute="${i}" title="Mute">M</button>` +
    `<button class="small${tr.solo ? " on solo" : ""}" data-solo="${i}" title="Solo">S</button>${off}</span></div>` +
    `<div class="lwave${tr.hash === p.sel ? " sel" : ""}" data-row="${esc(tr.hash)}">` +
    (tr.error ? `<span class="err">${esc(tr.error)}</span>` : "") +
    `<canvas></canvas>${pins(notes)}</div></div>`
  );
}

function renderEmpty(p) {
  if (p.side === "b") return `<div class="lempty">That save has no audio that has arrived yet.</div>`;
  const menu = EXPORT_MENU[daw(view)];
  return (
    `<div class="lempty"><h3>Nothing to listen to yet</h3>` +
    `<p>Attach a bounce and everyone can listen to this version without opening ${esc(daw(view))}, and leave notes at a moment in the song.</p>` +
    `<ol class="lsteps"><li><b>Export</b> the song${menu ? ` (${esc(menu)})` : ""}, all of it or each track</li>` +
    `<li><b>Attach</b> the bounce or the stems to this version, below</li>` +
    `<li><b>Listen</b> together and leave notes at a bar</li></ol></div>`
  );
}

function stemsToggle(p, act) {
  const n = stemCount(act);
  if (mode === "listen" || !n || !act.some((tr) => tr.kind === "main")) return "";
  const text = p.showStems ? "Hide stems" : `Show ${n} stem${n >= 2 ? "s" : ""}`;
  return `<button id="stems-toggle" class="more stems">${text}</button>`;
}

function renderFoot(p, act, lv) {
  let html = `<div class="lfoot">`;
  if (p.side === "a")
    html +=
      `<button id="attach-main" class="ghost small">Attach bounce…</button>` +
      `<button id="attach-stems" class="ghost small">Attach stems…</button>`;
  if ((lv.audio || []).length)
    html += `<span class="nothing">Bars assume 4/4 at ${tempoText(p.tempo)} BPM, starting at bar 1.</span>`;
  const others = act.length
    ? ((view && view.timeline) || []).filter((s) => s.audio > 0 && s.id !== p.save.id && !s.safety)
    : [];
  if (others.length) {
    const options = others.map(
      (s) =>
        `<option value="${esc(s.id)}"${s.id === p.other ? " selected" : ""}>${esc(`${s.user}: ${s.message} · ${when(s.time)}`)}</option>`
    );
    html += `<label class="ab">Compare with<select id="ab-other"><option value="">nothing</option>${options.join("")}</select></label>`;
  }
  return html + `</div>`;
}

function keepTyping(el) {
  const kept = { text: null, stem: null, replies: {}, focus: null, caret: null };
  const text = el.querySelector("#note-text");
  if (text) {
    kept.text = text.value;
    kept.stem = el.querySelector("#note-stem").value;
  }
  for (const form of el.querySelectorAll("form[data-reply]")) {
    const input = form.querySelector("input");
    if (input && input.value) kept.replies[form.dataset.reply] = input.value;
  }
  const active = document.activeElement;
  if (active && el.contains(active) && (active === text || active.closest("form[data-reply]"))) {
    kept.focus = active === text ? "#note-text" : `form[data-reply="${CSS.escape(active.form.dataset.reply)}"] input`;
    kept.caret = [active.selectionStart, active.selectionEnd];
  }
  return kept;
}

function restoreTyping(el, kept) {
  const text = el.querySelector("#note-text");
  if (text && kept.text !== null) {
    text.value = kept.text;
    el.querySelector("#note-stem").value = kept.stem;
  }
  for (const form of el.querySelectorAll("form[data-reply]")) {
    const was = kept.replies[form.dataset.reply];
    if (was) form.querySelector("input").value = was;
  }
  const back = kept.focus ? el.querySelector(kept.focus) : null;
  if (back) {
    back.focus();
    back.setSelectionRange(kept.caret[0], kept.caret[1]);
  }
}

function renderListenBar() {
  const p = listening;
  const bar = $("lbar");
  if (!p || !bar) return;
  const act = activeTracks(p);
  let html = "";
  if (act.length) {
    html +=
      `<button id="lplay" class="play-round" aria-label="${p.playing ? "Pause" : "Play"}">${p.playing ? PAUSE_ICON : PLAY_ICON}</button>` +
      `<span id="ltime" class="ltime"></span>`;
    if (!p.composing)
      html += `<button id="note-new" class="small" title="A note at this moment, on the row you clicked last">+ Note here</button>`;
  }
  // A side without audio keeps the way back to the other one.
  if (p.data.b) {
    const side = (s, text, title) =>
      `<button class="small${p.side === s ? " on" : ""}" data-side="${s}" title="${title}">${text}</button>`;
    html += `<span class="abswitch">${side("a", "A", "This save")}${side("b", "B", "The save you compare with")}</span>`;
  }
  bar.innerHTML = html;
  const play = $("lplay");
  if (play) play.addEventListener("click", togglePlay);
  const note = $("note-new");
  if (note)
    note.addEventListener("click", () => {
      p.composing = true;
      p.composeAt = p.t;
      renderListen();
      const text = $("note-text");
      if (text) text.focus();
    });
  for (const b of bar.querySelectorAll("[data-side]")) b.addEventListener("click", () => switchSide(b.dataset.side));
  drawTime();
  renderNowBar();
}

function drawTime() {
  const p = listening;
  const el = $("ltime");
  if (!p || !el) return;
  const s = shownTime(p);
  el.textContent = `${clock(s)} · bar ${barOf(s)}` + (loading(p) ? " · loading…" : "");
}

function bindListen(el) {
  const p = listening;
  const on = (selector, type, f) => {
    for (const x of el.querySelectorAll(selector)) x.addEventListener(type, (event) => f(x, event));
  };
  on("#stems-toggle", "click", () => {
    p.showStems = !p.showStems;
    renderListen();
  });
  on("#attach-main", "click", () => attachAudio("main"));
  on("#attach-stems", "click", () => attachAudio("stem"));
  on("[data-mute]", "click", (b) => flipSwitch(p, Number(b.dataset.mute), "mute"));
  on("[data-solo]", "click", (b) => flipSwitch(p, Number(b.dataset.solo), "solo"));
  on("[data-detach]", "click", (b) => detachAudio(b.dataset.detach, b.dataset.name));
  on("#ab-other", "change", (s) => compareWith(s.value));
  on(".lwave canvas", "pointerdown", (c, event) => scrub(event, c));
  on("[data-at]", "click", (b, event) => jumpTo(el, b, event));
  bindNotes(el);
}

function flipSwitch(p, i, which) {
  const tr = activeTracks(p)[i];
  if (!tr) return;
  tr[which] = !tr[which];
  applyMix(p);
  renderListen();
}

function jumpTo(el, b, event) {
  event.stopPropagation();
  const p = listening;
  if (!p) return;
  seek(Number(b.dataset.at));
  p.focus = b.dataset.note || null;
  for (const li of el.querySelectorAll("li.note.focus")) li.classList.remove("focus");
  const li = p.focus ? el.querySelector(`li.note[data-id="${CSS.escape(p.focus)}"]`) : null;
  if (li) {
    li.classList.add("focus");
    li.scrollIntoView({ block: "nearest", behavior: "smooth" });
  }
}

// ---- drawing

// The canvas's backing store follows its box at the screen's density; an unchanged one is kept.
function fit(canvas) {
  const k = window.devicePixelRatio || 1;
  const w = Math.round(canvas.clientWidth * k);
  const h = Math.round(canvas.clientHeight * k);
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  return k;
}

function drawListen() {
  const p = listening;
  if (!p) return;
  drawNowBar();
  const box = $("ltracks");
  // On the project's other tabs the rows are not laid out; they are drawn when they show again.
  if (!box || !box.offsetParent) return;
  drawTime();
  const total = duration(p);
  const shown = shownTime(p);
  drawRuler(p, total);
  const css = getComputedStyle(document.documentElement);
  const colour = (tr) => css.getPropertyValue(tr.kind === "main" ? "--accent" : app && tr.user === app.user ? "--you" : "--them").trim();
  for (const row of box.querySelectorAll(".lrow[data-i]")) {
    const tr = activeTracks(p)[Number(row.dataset.i)];
    const canvas = row.querySelector("canvas");
    if (tr && canvas) drawWave(canvas, tr, total, shown, colour(tr));
  }
  for (const pin of box.querySelectorAll(".pin")) pin.style.left = `${Math.min(1, Number(pin.dataset.at) / total) * 100}%`;
  drawParts(total, shown);
  drawPlayhead(p, box, total, shown);
}

function drawRuler(p, total) {
  const canvas = $("lruler");
  if (!canvas) return;
  const k = fit(canvas);
  const g = canvas.getContext("2d");
  const w = canvas.width;
  const h = canvas.height;
  g.clearRect(0, 0, w, h);
  const len = 240 / p.tempo;
  const bars = Math.ceil(total / len);
  const every = rulerStep(bars);
  g.font = `${10 * k}px -apple-system, system-ui, sans-serif`;
  g.textBaseline = "middle";
  for (let b = 0; b <= bars; b++) {
    const x = ((b * len) / total) * w;
    if (b % every === 0) {
      g.fillStyle = "#4a4d5a";
      g.fillRect(x, h * 0.25, k, h * 0.75);
      g.fillStyle = "#8a8d9a";
      g.fillText(String(b + 1), x + 3 * k, h * 0.55);
    } else {
      g.fillStyle = "#2a2c36";
      g.fillRect(x, h * 0.6, k, h * 0.4);
    }
  }
}

// Bars every 4 CSS pixels; what has been heard is bright, the rest at 42 %.
function drawWave(canvas, tr, total, shown, colour) {
  const k = fit(canvas);
  const g = canvas.getContext("2d");
  const w = canvas.width;
  const h = canvas.height;
  g.clearRect(0, 0, w, h);
  const base = !tr.buf ? 0.45 : tr.audible ? 1 : 0.3;
  const reach = (w * (tr.seconds || total)) / total;
  const heard = (shown / total) * w;
  const mid = h / 2;
  g.fillStyle = colour;
  if (!tr.peaks || !tr.peaks.length) {
    g.globalAlpha = base;
    g.fillRect(0, mid - 1, reach, 2);
    g.globalAlpha = 1;
    return;
  }
  const n = tr.peaks.length;
  const bw = 2.5 * k;
  for (let x = 0; x < reach; x += 4 * k) {
    const v = tr.peaks[Math.min(n - 1, Math.floor((x / reach) * n))] / 255;
    const bh = Math.max(bw, v * 0.9 * h);
    g.globalAlpha = x < heard ? base : base * 0.42;
    g.beginPath();
    g.roundRect(x, mid - bh / 2, bw, bh, bw / 2);
    g.fill();
  }
  g.globalAlpha = 1;
}

function drawParts(total, shown) {
  for (const s of document.querySelectorAll("#lparts span")) {
    const from = Number(s.dataset.from);
    const to = s.dataset.to === "" ? total : Math.min(total, Number(s.dataset.to));
    s.style.left = `${(from / total) * 100}%`;
    s.style.width = `max(0px, calc(${(Math.max(0, to - from) / total) * 100}% - 3px))`;
    s.classList.toggle("here", from <= shown && shown < to);
  }
}

function drawPlayhead(p, box, total, shown) {
  const head = $("lplayhead");
  const wave = box.querySelector(".lwave");
  if (!head || !wave) return;
  const w = wave.getBoundingClientRect();
  const at = Math.min(1, shown / total);
  head.style.left = `${w.left - box.getBoundingClientRect().left - box.clientLeft + at * w.width}px`;
  const dragging = p.drag !== undefined && p.drag !== null;
  head.classList.toggle("dragging", dragging);
  head.classList.toggle("flip", shown / total > FLIP_AT);
  head.dataset.label = dragging ? `bar ${barOf(p.drag)} · ${clock(p.drag)}` : "";
}

// ---- the now bar, on the project's other tabs

function renderNowBar() {
  const bar = $("nowbar");
  if (!bar) return;
  const p = listening;
  if (!p || mode === "thread" || mode === "listen" || !activeTracks(p).length) {
    bar.hidden = true;
    // Overview and Listen show the stems differently; back on either the rows are laid out again.
    if (p && (mode === "thread" || mode === "listen")) {
      if (p.shownOn !== mode) renderListen();
      else drawListen();
    }
    return;
  }
  bar.hidden = false;
  const who = p.save.mine ? "Your version" : `${p.save.user}'s version`;
  const html =
    `<button id="nb-play" class="play-round" aria-label="${p.playing ? "Pause" : "Play"}">${p.playing ? PAUSE_ICON : PLAY_ICON}</button>` +
    `<span class="nb-t"><b>${esc(p.save.message || "(no message)")}</b><span>${esc(who)}</span></span>` +
    `<span id="nb-time" class="nb-time"></span><div class="nb-track"><i id="nb-fill"></i></div>` +
    `<button id="nb-open" class="ghost small">Show</button>`;
  if (setHTML(bar, html)) {
    $("nb-play").addEventListener("click", togglePlay);
    $("nb-open").addEventListener("click", () => {
      mode = "thread";
      renderProject();
    });
  }
  drawNowBar();
}

function drawNowBar() {
  const p = listening;
  const time = $("nb-time");
  const fill = $("nb-fill");
  if (!p || !time || !fill) return;
  const total = duration(p);
  const shown = shownTime(p);
  time.textContent = `${clock(shown)} / ${clock(total)}`;
  fill.style.width = `${Math.min(100, (shown / total) * 100)}%`;
}

// ---- the Listen tab's row of versions with a bounce

function renderListenPick(v, item) {
  const shown = item === undefined ? selectedItem(v) : item;
  const list = (v.timeline || []).filter((s) => !s.safety && s.audio > 0).slice(0, 8);
  if (list.length < 2) return "";
  const buttons = list.map((s) => {
    const on = shown && shown !== "now" && shown.id === s.id ? ` class="on"` : "";
    const open = s.open_notes > 0 ? `<em>${s.open_notes}</em>` : "";
    return `<button data-sel="${esc(s.id)}"${on}>${avatar(s.user).outerHTML}${esc(s.message || "(no message)")}${open}</button>`;
  });
  return `<div class="lpick"><span>Versions with a bounce</span>${buttons.join("")}</div>`;
}

// ---- notes on the player

function pins(notes) {
  return (notes || [])
    .map((n) => {
      const c = app && n.user === app.user ? "var(--you)" : "var(--them)";
      const title = `${n.user} · bar ${barOf(n.at)}: ${n.text}`;
      return (
        `<button class="pin${n.done ? " done" : ""}" data-at="${esc(n.at)}" data-note="${esc(n.id)}" style="--c: ${c}" title="${esc(title)}">` +
        `${esc(String(n.user || "").charAt(0).toUpperCase())}</button>`
      );
    })
    .join("");
}

function renderNotes(lv) {
  const p = listening;
  const notes = (lv && lv.notes) || [];
  const open = notes.filter((n) => !n.done).length;
  let html = `<div class="notes"><h3 class="sub">Notes${notes.length ? ` · ${open} open` : ""}</h3>`;
  if (p.composing) html += composer(p);
  if (notes.length) html += `<ul>${notes.map((n) => noteItem(p, n, true)).join("")}</ul>`;
  else if (!p.composing)
    html += `<p class="nothing">No notes yet. Click a waveform to pick a moment and a stem, then <b>+ Note here</b>.</p>`;
  return html + `</div>`;
}

function composer(p) {
  const at = p.composeAt !== null ? p.composeAt : p.t;
  const stems = activeTracks(p)
    .filter((tr) => tr.kind === "stem")
    .map((tr) => `<option value="${esc(tr.hash)}"${tr.hash === p.sel ? " selected" : ""}>${esc(bareName(tr.name))}</option>`);
  const mac = /Mac/.test(navigator.platform || "");
  return (
    `<div class="composer"><div class="meta">At ${clock(at)} · bar ${barOf(at)} · ` +
    `<select id="note-stem"><option value="">the whole song</option>${stems.join("")}</select></div>` +
    `<textarea id="note-text" placeholder="What do you hear? “Vocal comes in a bit early”"></textarea>` +
    `<div class="cact"><button id="note-save" class="primary small">Leave note</button>` +
    `<button id="note-cancel" class="ghost small">Cancel</button><span class="meta">${mac ? "⌘↵" : "Ctrl+Enter"} to send</span></div></div>`
  );
}

function noteItem(p, n, top) {
  const cls = ["note"];
  if (n.done) cls.push("done");
  if (top && p.focus === n.id) cls.push("focus");
  let head = "";
  if (top)
    head +=
      `<button class="more at" data-at="${esc(n.at)}" data-note="${esc(n.id)}">` +
      `bar ${barOf(n.at)} · ${esc(n.stem ? stemName(n.stem) : "whole song")}</button> · `;
  head += `<b>${esc(n.user)}</b> <span class="meta">${esc(when(n.time))}</span>`;
  let html =
    `<li class="${cls.join(" ")}" data-id="${esc(n.id)}">${avatar(n.user).outerHTML}` +
    `<div class="nbody"><div class="nh">${head}</div><div class="nt">${esc(n.text)}</div>`;
  if (top) {
    if (n.done) html += doneLine(n);
    if ((n.replies || []).length) html += `<ul class="replies">${n.replies.map((r) => noteItem(p, r, false)).join("")}</ul>`;
    html +=
      `<div class="nact"><form data-reply="${esc(n.id)}"><input type="text" placeholder="Reply…"></form>` +
      `<button class="small${n.done ? " ghost" : ""}" data-done="${esc(n.id)}" data-state="${n.done ? "0" : "1"}">` +
      `${n.done ? "Open again" : "✓ Done"}</button></div>`;
  }
  return html + `</div></li>`;
}

function doneLine(n) {
  const v = n.done_in ? ((view && view.timeline) || []).find((s) => s.id === n.done_in) : null;
  return `<div class="meta ok">✓ Done${n.done_by ? ` · ${esc(n.done_by)}` : ""}${v ? ` in “${esc(v.message)}”` : ""}</div>`;
}

function stemName(hash) {
  const tr = listening ? allTracks(listening).find((t) => t.hash === hash) : null;
  return tr ? bareName(tr.name) : "a stem";
}

function bindNotes(el) {
  const p = listening;
  const save = $("note-save");
  if (save && el.contains(save)) save.addEventListener("click", () => saveNote());
  const cancel = $("note-cancel");
  if (cancel && el.contains(cancel))
    cancel.addEventListener("click", () => {
      p.composing = false;
      p.composeAt = null;
      renderListen();
    });
  const text = $("note-text");
  if (text && el.contains(text))
    text.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" || !(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      saveNote();
    });
  for (const b of el.querySelectorAll("[data-done]")) b.addEventListener("click", () => setDone(b.dataset.done, b.dataset.state === "1"));
  for (const form of el.querySelectorAll("form[data-reply]"))
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      reply(form.dataset.reply, form.querySelector("input"));
    });
}

async function saveNote() {
  const p = listening;
  if (!p) return;
  const text = ($("note-text") ? $("note-text").value : "").trim();
  if (!text) {
    toast("Write what you hear first.");
    return;
  }
  const stem = $("note-stem") ? $("note-stem").value : "";
  const at = p.composeAt !== null ? p.composeAt : p.t;
  try {
    await call("add_note", { name: p.project, save: savedSide(p), at, stem: stem || null, replyTo: null, text });
  } catch (refusal) {
    return; // the composer stays open with what was typed
  }
  if (listening !== p) return;
  p.composing = false;
  p.composeAt = null;
  await reloadNotes();
}

async function reply(id, input) {
  const p = listening;
  if (!p || !input) return;
  const text = input.value.trim();
  if (!text) return;
  const note = (shownView(p).notes || []).find((n) => n.id === id);
  if (!note) return;
  try {
    await call("add_note", { name: p.project, save: savedSide(p), at: note.at, stem: note.stem || null, replyTo: id, text });
  } catch (refusal) {
    return;
  }
  if (listening !== p) return;
  input.value = "";
  p.focus = id;
  await reloadNotes();
}

async function setDone(id, done) {
  const p = listening;
  if (!p) return;
  const base = view && view.base;
  const save = done && base && base !== savedSide(p) ? base : null;
  try {
    await call("set_note_done", { name: p.project, note: id, done, save });
  } catch (refusal) {
    return;
  }
  await reloadNotes();
}

// The notes of the side one hears, read again; the tracks stay as they are and keep playing.
async function reloadNotes() {
  const p = listening;
  if (!p) return;
  const side = p.side;
  let lv;
  try {
    lv = await call("listen", { name: p.project, save: side === "b" && p.other ? p.other : p.save.id });
  } catch (refusal) {
    return;
  }
  if (listening !== p) return;
  p.data[side] = lv;
  renderListen();
  refresh();
}
