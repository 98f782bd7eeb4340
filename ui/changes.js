// The changes tab: this computer's saves in the DAW day by day, everyone's versions as milestones,
// and above the days what came in since the user's newest version.
"use strict";

// "{project}:{user's version}:{newest version}" -> null while the compare runs, false when it was
// refused, else the Comparison. A pair is compared once per page load: it reads two whole versions.
const sinceCache = new Map();

const DAY_MS = 86400000;
const RECORDING = /\.(wav|aif|aiff|flac|mp3)$/i;

function localMidnight(d) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

function dayKey(time) {
  const d = new Date(time);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

function hm(time) {
  return clockTime(new Date(time));
}

// One formatter for the days, for the same reason as the page's hours and minutes.
const DAY_FORMAT = new Intl.DateTimeFormat(undefined, { weekday: "long", day: "numeric", month: "short" });

// Rounded, so that a day of 23 or 25 hours across a change of summer time still counts as one.
function dayName(time) {
  const at = new Date(time);
  const days = Math.round((localMidnight(new Date()) - localMidnight(at)) / DAY_MS);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  return Number.isNaN(at.getTime()) ? "Invalid Date" : DAY_FORMAT.format(at);
}

function counted(n, one, many) {
  return `${n} ${n > 1 ? many : one}`;
}

// The tempo over the span: from where its earliest change started to where its latest ended,
// whichever order the entries come in.
function tempoSpan(entries) {
  const steps = [];
  const inTime = [...entries].sort((a, b) => (a.time < b.time ? -1 : a.time > b.time ? 1 : 0));
  for (const e of inTime)
    for (const l of e.lines || []) {
      const m = /^tempo (\S+) → (\S+)(.*)$/.exec(l);
      if (m) steps.push(m);
    }
  if (!steps.length) return null;
  const from = steps[0][1];
  const last = steps[steps.length - 1];
  return from === last[2] ? null : `tempo ${from} → ${last[2]}${last[3]}`;
}

// The day's figures and the tracks worked on, from its journal entries in their order.
function daySummary(entries) {
  const lines = entries.flatMap((e) => e.lines || []);
  const starting = (prefix) => lines.filter((l) => l.trim().startsWith(prefix)).length;
  const tracks = [];
  for (const line of lines) {
    const m = /^~ track '(.+)':$/s.exec(line.trim());
    if (m && !tracks.includes(m[1])) tracks.push(m[1]);
  }
  const tempo = tempoSpan(entries);
  const files = entries.flatMap((e) => e.files || []);
  const recordings = files.filter((f) => f.startsWith("+ ") && RECORDING.test(f)).length;
  const figures = [];
  const added = starting("+ track ");
  const removed = starting("\u2212 track ");
  const clips = starting("+ clip ");
  if (added) figures.push("+" + counted(added, "track", "tracks"));
  if (removed) figures.push("\u2212" + counted(removed, "track", "tracks"));
  if (clips) figures.push("+" + counted(clips, "clip", "clips"));
  if (tempo) figures.push(tempo);
  if (recordings) figures.push(counted(recordings, "new audio file", "new audio files"));
  return { figures, tracks };
}

const newestFirst = (a, b) => new Date(b.time).getTime() - new Date(a.time).getTime();

// Journal entries first, then the versions newest first; a day keeps the time of its first item.
function collectDays(v) {
  const days = new Map();
  const dayOfItem = (time) => {
    const key = dayKey(time);
    if (!days.has(key)) days.set(key, { time, live: [], saves: [] });
    return days.get(key);
  };
  for (const e of v.journal || []) dayOfItem(e.time).live.push(e);
  const versions = (v.timeline || []).filter((s) => !s.safety).sort(newestFirst);
  for (const s of versions) dayOfItem(s.time).saves.push(s);
  const list = [...days.values()].sort(newestFirst);
  const now = new Date().toISOString();
  if (!list.length || dayKey(list[0].time) !== dayKey(now)) list.unshift({ time: now, live: [], saves: [], empty: true });
  return list;
}

function daySumCard(v, live) {
  const oldest = hm(live[live.length - 1].time);
  const newest = hm(live[0].time);
  const { figures, tracks } = daySummary(live);
  let html = `<div class="daysum"><b>${esc(oldest === newest ? newest : `${oldest} – ${newest}`)}</b>`;
  html += esc(` · ${counted(live.length, "save", "saves")} in ${daw(v)}`);
  if (figures.length) html += esc(" · " + figures.join(" · "));
  if (tracks.length) {
    const chips = tracks.slice(0, 8).map((t) => `<span class="chip">${esc(t)}</span>`).join("");
    html += `<div class="meta">Worked on ${chips}${tracks.length > 8 ? esc(` +${tracks.length - 8}`) : ""}</div>`;
  }
  return html + `</div>`;
}

function journalEntry(e) {
  const files = (e.files || []).map((f) => `<li class="${f.startsWith("+") ? "add" : "del"}">${esc(f)}</li>`).join("");
  const lines = changeList(e.lines || []);
  const body = lines || files ? lines + (files ? `<ul class="changes">${files}</ul>` : "") : `<span class="nothing">saved</span>`;
  return `<li><span class="tm">${esc(hm(e.time))}</span><div class="je">${body}</div></li>`;
}

function daySection(v, d, scale) {
  const live = [...d.live].sort(newestFirst);
  const saves = [...d.saves].sort(newestFirst);
  const n = live.length + saves.length;
  const bar = n ? `<span class="act" style="width:${((n / scale) * 180).toFixed(1)}px" title="${n} change(s)"></span>` : "";
  let html = `<section class="day"><h3 class="dayhead"><span>${esc(dayName(d.time))}</span>${bar}</h3>`;
  if (live.length) html += daySumCard(v, live);
  else if (d.empty)
    html += `<p class="nothing">${esc(`Nothing yet today. Save in ${daw(v)} (⌘S / Ctrl+S) and what you changed shows up here, right away.`)}</p>`;
  if (saves.length) {
    const chips = saves.map((s) => {
      const t = hm(s.time);
      return `<span class="chip milestone" title="${esc(`${s.user} saved in Dovrel at ${t}`)}">${esc(`◆ ${s.user}: ${s.message || "(no message)"} · ${t}`)}</span>`;
    });
    html += `<div class="milestones">${chips.join("")}</div>`;
  }
  if (live.length) html += `<ul class="jl">${live.map(journalEntry).join("")}</ul>`;
  return html + `</section>`;
}

function renderChanges(v) {
  const days = collectDays(v);
  const scale = Math.max(1, ...days.map((d) => d.live.length + d.saves.length));
  return (
    `<p class="nothing">${esc(`Every save in ${daw(v)} on this computer, and every save in Dovrel, as it happens.`)}</p>` +
    days.map((d) => daySection(v, d, scale)).join("")
  );
}

// The answer lands under its own key wherever the user is by then; only the changes tab redraws.
function compareSince(key, name, a, b) {
  sinceCache.set(key, null);
  const landed = (answer) => {
    sinceCache.set(key, answer);
    if (current !== null && mode === "changes") renderProject();
  };
  invoke("compare", { name, a, b }).then(landed, () => landed(false));
}

function sinceBand(cls, sub, button = "", below = "") {
  return (
    `<section class="band since${cls}"><div class="since-top"><div><h2>Since your version</h2><p>${esc(sub)}</p></div>` +
    `${button}</div>${below}</section>`
  );
}

function renderSince(v) {
  const versions = (v.timeline || []).filter((s) => !s.safety);
  if (!versions.length) return "";
  const newest = versions[0];
  const mine = versions.find((s) => s.mine);
  if (!mine) return sinceBand("", "You haven't saved a version yet.");
  if (mine.id === newest.id)
    return sinceBand(
      " quiet",
      "The newest version is yours. When someone else saves one, its arrangement shows here: what they added in colour, what they changed outlined."
    );
  const key = `${v.name}:${mine.id}:${newest.id}`;
  if (!sinceCache.has(key)) compareSince(key, v.name, mine.id, newest.id);
  const data = sinceCache.get(key);
  const sets = (data && data.sets) || [];
  const chosen = sets.find((s) => (s.lines || []).length) || sets[0];
  const n = versions.indexOf(mine);
  let sub = `${counted(n, "version", "versions")} since your “${mine.message || "version"}”`;
  const summary = chosen ? summarize(chosen.lines || [], 4) : "";
  if (summary) sub += ": " + summary;
  sub += ". Grey stayed the same.";
  const button = `<button class="primary" data-cmp="${esc(mine.id)}" data-cmp-b="${esc(newest.id)}">Open the full compare</button>`;
  let below = "";
  if (chosen) below = overview(chosen);
  else if (data === null) below = `<p class="nothing">Loading…</p>`;
  return sinceBand("", sub, button, below);
}
