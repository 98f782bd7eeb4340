// The overview of a project: the thread of every version grouped by whose turn it was, the
// decisions that need the user first, and the detail of the version picked.
"use strict";

let showSafety = false; // whether the thread shows the safety copies, for every project

// The day and time words come with the changes tab; until it is there, the same forms here.
function threadHm(time) {
  if (typeof hm === "function") return hm(time);
  return clockTime(new Date(time));
}

function threadDayName(time) {
  if (typeof dayName === "function") return dayName(time);
  const at = new Date(time);
  const now = new Date();
  const midnight = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const days = Math.round((midnight(now) - midnight(at)) / 86400000);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  return at.toLocaleDateString(undefined, { weekday: "long", day: "numeric", month: "short" });
}

function dayOf(time) {
  const d = threadDayName(time);
  return d === "Today" ? "today" : d === "Yesterday" ? "yesterday" : d;
}

function mergedFrom(v, s) {
  if (!s.merged_from) return null;
  const from = (v.timeline || []).find((t) => t.id === s.merged_from);
  if (!from) return "another line";
  return from.branch === "main" ? "the shared version" : from.branch;
}

// The own-line mark is drawn, not typed: no font that a fresh computer has carries a fork.
const FORK_PATH = "M3 1.5v2.5c0 2 3 2 3 4.5M9 1.5v2.5c0 2-3 2-3 4.5V11";

function forkMark() {
  return `<svg class="fork" viewBox="0 0 12 12" aria-hidden="true"><path d="${FORK_PATH}"/></svg>`;
}

// Whose work a version holds: a merge holds the work of whoever made the version it brought in.
// A bring-in of the shared version into a line brought what the line lacked: the shared
// versions that only carried this line's own work back (a take-in of its suggestion, a share)
// are passed over for the one before them.
function creditOf(v, s) {
  const timeline = (v && v.timeline) || [];
  const byId = (id) => (id ? timeline.find((t) => t.id === id) : undefined);
  const ownWorkBack = (t) => t.branch === "main" && s.branch !== "main" && t.merged_from && (byId(t.merged_from) || {}).branch === s.branch;
  let at = s;
  let hops = 0;
  while (at && at.merged_from && hops++ < timeline.length) {
    let from = byId(at.merged_from);
    while (from && at === s && ownWorkBack(from) && hops++ < timeline.length) from = byId(from.parent);
    if (!from) break;
    at = from;
  }
  return { user: at.user, mine: at.user === s.user ? !!s.mine || !!at.mine : !!at.mine };
}

function ownMessage(v, s) {
  if (s.merged_from) {
    const from = (v.timeline || []).find((t) => t.id === s.merged_from);
    if (from && from.message) return from.message;
  }
  return s.message;
}

function selectedItem(v) {
  const pick = selected[v.name];
  const timeline = v.timeline || [];
  if (pick === "now") return "now";
  return (
    timeline.find((s) => s.id === pick) ||
    timeline.find((s) => s.id === v.base) ||
    timeline.find((s) => !s.safety) ||
    null
  );
}

function turnsOf(timeline) {
  const turns = [];
  for (const s of timeline) {
    const last = turns[turns.length - 1];
    if (last && (s.safety || s.user === last.user)) last.versions.push(s);
    else turns.push({ user: s.user, mine: s.mine, versions: [s] });
  }
  return turns;
}

function cardFacts(v, s) {
  const facts = [esc(threadHm(s.time))];
  if (s.branch !== "main") facts.push(`${forkMark()}${esc(s.branch)}`);
  if (s.merged_from) facts.push(esc(`⤵ from ${mergedFrom(v, s)}`));
  if (s.audio > 0) facts.push(`♪ ${s.audio}`);
  if (s.open_notes > 0) facts.push(`<em>${s.open_notes} open note${s.open_notes === 1 ? "" : "s"}</em>`);
  if (s.is_base) facts.push(`<strong>you're on this</strong>`);
  if (s.waiting_files > 0) facts.push(`<em>syncing ${s.waiting_files} file(s)</em>`);
  const up = uploadOf(v.name);
  if (up && (up.saves || []).includes(s.id)) facts.push(`<em class="upl">${esc(uploadWord(up))}</em>`);
  if (s.aside) facts.push("set aside");
  return facts.join(" · ");
}

function versionCard(v, s, picked, here) {
  if (s.safety) {
    const back = here
      ? `<button class="more" data-go="${esc(s.id)}" data-label="${esc(s.message)}">Go back to this</button>`
      : "";
    return `<div class="safe"><span>${esc(s.message)} · ${esc(when(s.time))}</span>${back}</div>`;
  }
  let cls = "ver";
  if (picked && picked !== "now" && picked.id === s.id) cls += " on";
  if (s.branch !== "main") cls += " side";
  if (s.aside) cls += " aside";
  return (
    `<button class="${cls}" data-sel="${esc(s.id)}"><span class="vm">${esc(s.message || "(no message)")}</span>` +
    `<span class="vx">${cardFacts(v, s)}</span></button>`
  );
}

function turnSection(v, t, picked, here) {
  const shown = showSafety ? t.versions : t.versions.filter((s) => !s.safety);
  const hidden = t.versions.length - shown.length;
  const real = t.versions.filter((s) => !s.safety);
  const newest = real[0] || t.versions[0];
  const oldest = real[real.length - 1] || newest;
  const span = dayOf(newest.time) === dayOf(oldest.time) ? dayOf(newest.time) : `${dayOf(oldest.time)} – ${dayOf(newest.time)}`;
  const yours = app && t.user === app.user;
  let label;
  if (v.line && v.line.own && fernwickOf(v)) label = yours ? "You" : t.user;
  else label = yours ? "Your turn" : `${t.user}'s turn`;
  const fold = hidden
    ? `<button class="fold" id="safety-toggle">+ ${hidden} safety ${hidden === 1 ? "copy" : "copies"}</button>`
    : "";
  return (
    `<section class="turn" style="--c:${color(t.user)}"><div class="th"><i></i><b>${esc(label)}</b><span>${esc(span)}</span></div>` +
    `<div class="vgrid">${shown.map((s) => versionCard(v, s, picked, here)).join("")}</div>${fold}</section>`
  );
}

function renderThread(v) {
  const timeline = v.timeline || [];
  const here = !!(v.local_path && v.local);
  const picked = selectedItem(v);
  const compare =
    timeline.length > 1 && readsSets(v) ? `<button class="small ghost" id="cmp-pick">Compare…</button>` : "";
  let html = `<div class="th-head"><h2>Versions</h2>${compare}</div>`;
  if (!timeline.length) html += `<p class="nothing">No versions yet.</p>`;
  else html += turnsOf(timeline).map((t) => turnSection(v, t, picked, here)).join("");
  if (showSafety && timeline.some((s) => s.safety))
    html += `<button class="fold" id="safety-toggle">Hide safety copies</button>`;
  return html;
}

function dawIntro(v) {
  if (v.can_copy_tracks) return "";
  try {
    if (localStorage.getItem("dovrel.daw." + v.name)) return "";
  } catch (failure) {
    // Not acknowledged, as far as the page can tell.
  }
  const name = daw(v);
  const article = name.startsWith("FL") || /^[AEIOU]/.test(name) ? "An" : "A";
  const inside = readsSets(v)
    ? `Dovrel keeps every version and shows which tracks, plugins and tempo changed. It can't copy tracks between ${name} projects or put two people's work together, so take the set before you start.`
    : `Dovrel keeps every version and sees which files changed, but it can't look inside ${name} projects. Take the set before you start.`;
  return (
    `<div class="decide info"><b>${esc(`${article} ${name} project: you take turns.`)}</b> ${esc(inside)} ` +
    `To share what you did, put a bounce or stems on Listen, so the others can hear it and leave notes. ` +
    `To each work in your own project, swap stems under Stems: Dovrel checks them and brings everyone's into your DAW.` +
    `<div class="da"><button class="small" id="daw-ok">Got it</button></div></div>`
  );
}

function forkBand(v) {
  const keep = v.forked
    .map((s) => {
      const label = s.mine ? "Continue with yours" : `Continue with ${s.user}'s`;
      return `<button class="small" data-keep="${esc(s.id)}" data-who="${esc(s.user)}">${esc(label)}</button>`;
    })
    .join("");
  const cmp =
    readsSets(v) && v.forked.length > 1
      ? `<button class="more" data-cmp="${esc(v.forked[0].id)}" data-cmp-b="${esc(v.forked[1].id)}">Compare them</button>`
      : "";
  return (
    `<div class="decide bad"><b>You both saved a version from the same point.</b> Pick which one continues; the other stays in the thread.` +
    `<div class="da">${keep}${cmp}</div></div>`
  );
}

// A message in quotes; quotes inside it become single ones, so that they don't nest.
function quoted(text) {
  return `“${String(text).replace(/“/g, "‘").replace(/”/g, "’")}”`;
}

function wentBackBand(v, unsaved) {
  const base = (v.timeline || []).find((s) => s.id === v.base);
  const newest = v.behind;
  const whose = newest.mine ? `The newest is your ${quoted(newest.message)}.` : `The newest is ${newest.user}'s ${quoted(newest.message)}.`;
  const off = unsaved ? " disabled" : "";
  return (
    `<div class="decide info"><b>You went back to ${base ? esc(quoted(base.message)) : "an older version"}.</b> ${esc(whose)}` +
    (unsaved ? `<br><span class="warn-text">Save or throw away your changes first.</span>` : "") +
    `<div class="da"><button class="small" data-go="${esc(newest.id)}" data-label="${esc(newest.message)}"${off}>Back to the newest</button>` +
    `<button class="small primary" id="makelatest"${off}>Make this the newest</button></div></div>`
  );
}

function newerBand(v, unsaved) {
  const b = v.behind;
  const arriving = b.waiting_files > 0;
  const get = unsaved
    ? ""
    : `<button class="small primary" data-go="${esc(b.id)}" data-label="${esc(b.message)}"${arriving ? " disabled" : ""}>Get it</button>`;
  return (
    `<div class="decide info"><b>There's a newer version: “${esc(b.message)}”</b> · ${esc(b.user)}, ${esc(when(b.time))}` +
    (arriving ? `<br><span class="warn-text">Still arriving in the Dovrel folder: ${b.waiting_files} file(s)…</span>` : "") +
    `<div class="da">${get}<button class="more" data-cmp="${esc(v.base || "")}" data-cmp-b="${esc(b.id)}">What changed?</button></div></div>`
  );
}

function renderDecisions(v, here, unsaved) {
  let html = dawIntro(v);
  html += maybe("syncBand", v) || "";
  html += maybe("renderLineDecisions", v, here, unsaved) || "";
  html += maybe("renderSuggestions", v, here) || "";
  if (here)
    for (const [path, reason] of (v.local && v.local.damaged) || []) {
      const name = daw(v);
      html +=
        `<div class="decide bad"><b>${esc(path)} can't be read.</b> ` +
        `${esc(`It's damaged, or ${name} didn't finish saving it (${reason}). Save it again in ${name}, or go back to your last version; the damaged file is kept as a safety copy.`)}` +
        (v.base ? `<div class="da"><button class="danger small" id="discard-damaged">Go back to last version…</button></div>` : "") +
        `</div>`;
    }
  if ((v.forked || []).length) html += forkBand(v);
  else if (v.went_back && here && v.behind) html += wentBackBand(v, unsaved);
  else if (v.behind && here && v.me_holding) html += newerBand(v, unsaved);
  if (v.workflow && v.workflow.doc && !v.workflow.mine)
    html +=
      `<div class="decide ask"><b>${esc(v.workflow.by)} proposed how you work together.</b>` +
      `<div class="da"><button class="small" data-panel="work">Look at it</button></div></div>`;
  return html;
}

function detailChips(v, s) {
  const chips = [];
  if (s.branch !== "main") chips.push(`<span class="chip branch">${forkMark()}${esc(s.branch)}</span>`);
  if (s.is_base) chips.push(`<span class="chip here">you're on this</span>`);
  if (s.merged_from) chips.push(`<span class="chip merged">${esc(`⤵ merged from ${mergedFrom(v, s)}`)}</span>`);
  if (s.safety) chips.push(`<span class="chip">safety copy</span>`);
  if (s.aside) chips.push(`<span class="chip">set aside</span>`);
  return chips.map((c) => " · " + c).join("");
}

function renderDetailHead(v, item, here) {
  const timeline = v.timeline || [];
  const base = timeline.find((s) => s.id === v.base);
  if (item === "now") {
    const on = base ? ` · builds on “${esc(base.message)}”` : "";
    const acts = v.base
      ? `<button class="small ghost" data-cmp="${esc(v.base)}" data-cmp-b="local">See every change</button>` +
        `<button class="small ghost danger" id="discard">Throw away changes…</button>`
      : "";
    return (
      `<div class="dmeta">${avatar(app.user).outerHTML}<span>You · not saved as a version yet${on}</span></div>` +
      `<h1 class="detail-msg">What you changed so far</h1><div class="dact">${acts}</div>`
    );
  }
  if (!item)
    return `<div class="dempty"><h1>No versions yet</h1><p class="nothing">Save a version and it shows up here, to listen to and talk about.</p></div>`;
  const s = item;
  const acts = [];
  if (s.parent && timeline.some((t) => t.id === s.parent) && readsSets(v))
    acts.push(
      `<button class="small ghost" data-cmp="${esc(s.parent)}" data-cmp-b="${esc(s.id)}">${s.merged_from ? "What the merge changed here" : "Compare with the one before"}</button>`
    );
  if (here && !s.is_base)
    acts.push(
      `<button class="small ghost" data-go="${esc(s.id)}" data-label="${esc(s.message)}"${s.waiting_files > 0 ? " disabled" : ""}>${s.safety ? "Go back to this" : "Go to this version"}</button>`
    );
  if (here && (v.sets || []).length && v.can_copy_tracks) acts.push(`<button class="small ghost" id="bring">Bring in tracks…</button>`);
  const by = creditOf(v, s);
  return (
    `<div class="dmeta">${avatar(by.user).outerHTML}<span>${esc(by.mine ? "You" : by.user)} · ${esc(when(s.time))}${detailChips(v, s)}</span></div>` +
    `<h1 class="detail-msg">${esc(s.message || "(no message)")}</h1><div class="dact">${acts.join("")}</div>`
  );
}

function changedFiles(v) {
  const l = v.local || {};
  return (l.added || []).length + (l.modified || []).length + (l.removed || []).length;
}

function renderDetailRest(v, item) {
  const name = daw(v);
  if (item === "now") {
    const lines = (v.local && v.local.set_changes) || [];
    const f = changedFiles(v);
    let none;
    if (f > 0)
      none = readsSets(v)
        ? `${f} file(s) changed, nothing inside the set.`
        : `${f} file(s) changed. Dovrel can't look inside ${name} projects, so it shows which files changed.`;
    else none = `Nothing changed yet. Save in ${name} (⌘S / Ctrl+S) and it shows up here.`;
    return (
      `<h3 class="sub">Since your last version</h3>${lines.length ? changeList(lines) : `<p class="nothing">${esc(none)}</p>`}` +
      `<h3 class="sub">${esc(`Every save in ${name}`)}</h3>${maybe("renderChanges", v) || ""}`
    );
  }
  if (!item) return "";
  const s = item;
  const by = creditOf(v, s);
  const who = by.mine ? "What you changed" : `What ${by.user} changed`;
  const none = readsSets(v) ? "Nothing changed inside the set." : `Dovrel can't look inside ${name} projects. Listen to the bounce to hear what changed.`;
  let meta = "";
  if (readsSets(v)) {
    let t = 0;
    let p = 0;
    for (const pair of Object.values(s.counts || {})) {
      t += pair[0];
      p += pair[1];
    }
    meta += `${t} track${t === 1 ? "" : "s"} · ${p} plugin${p === 1 ? "" : "s"} · `;
  }
  meta += `${s.files} file${s.files === 1 ? "" : "s"}, ${mb(s.bytes)} · saved on ${s.machine}`;
  return (
    `<h3 class="sub">${esc(who)}</h3>${(s.changes || []).length ? changeList(s.changes) : `<p class="nothing">${esc(none)}</p>`}` +
    `<p class="meta">${esc(meta)}</p>`
  );
}

function syncListen() {
  if (mode !== "thread" && mode !== "listen") return;
  const el = $("vlisten");
  const item = view ? selectedItem(view) : null;
  const playing = typeof listening !== "undefined" ? listening : null;
  const want = typeof listenWant !== "undefined" ? listenWant : null;
  if (!item || item === "now" || !el) {
    if (playing || want) maybe("stopListening");
    if (el) {
      el.innerHTML = "";
      el.hidden = true;
    }
    return;
  }
  if (typeof openListen !== "function") return;
  el.hidden = false;
  const key = `${item.id}:${item.audio}`;
  if (want === key) return;
  if (playing && playing.playing && playing.save && playing.save.id === item.id) return;
  listenWant = key;
  openListen(item.id, key);
}
