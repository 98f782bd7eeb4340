// Plain words: change lines in words and summed up, who is who, the entry pinned on top of the
// thread, the hand-back checklist, the bar at the bottom of a project and the head's more-menu.
"use strict";

let handoffOpen = false; // the hand-back checklist of the pinned entry is unfolded

const AUDIO_ENDINGS = /\.(wav|aif|aiff|flac|mp3|m4a)$/i;

// Each pattern is matched against the whole trimmed line; the first that matches gives the words.
const PLAIN_RULES = [
  [/^\+ track '(.+)' \((\w+)\)(.*)$/s, (m) => `${m[2] === "group" ? "Added group" : "Added track"} ${m[1]}${m[3]}`],
  [/^\u2212 track '(.+)' removed$/s, (m) => `Removed track ${m[1]}`],
  [/^~ track '(.+)':$/s, (m) => `${m[1]}:`],
  [/^tempo (.+) BPM$/s, (m) => `Tempo ${m[1]}`],
  [/^\+ clip '(.*)' at (.*)$/s, (m) => `added clip ${m[1] || "(unnamed)"} at ${m[2]}`],
  [/^\u2212 clip '(.*)' at (.*) removed$/s, (m) => `removed clip ${m[1] || "(unnamed)"} at ${m[2]}`],
  [/^clip '(.*)': (.*)$/s, (m) => `clip ${m[1] || "(unnamed)"}: ${m[2]}`],
  [/^\+ locator '(.*)' at (.*)$/s, (m) => `Added marker ${m[1]} at ${m[2]}`],
  [/^\u2212 locator '(.*)' at (.*)$/s, (m) => `Removed marker ${m[1]}`],
  [/^renamed from '(.+)'$/s, (m) => `renamed from ${m[1]}`],
  [/^\[(.+)\]$/s, (m) => `In ${m[1].replace(/\.als$/i, "")}:`],
  [/^\+ (.*)$/s, (m) => `${AUDIO_ENDINGS.test(m[1]) ? "New audio file" : "New file"} ${m[1].split("/").pop()}`],
  [/^\u2212 (.*)$/s, (m) => `${AUDIO_ENDINGS.test(m[1]) ? "Removed audio file" : "Removed file"} ${m[1].split("/").pop()}`],
];

function plainLine(line) {
  const t = String(line).trim();
  for (const [pattern, words] of PLAIN_RULES) {
    const m = pattern.exec(t);
    if (m) return words(m);
  }
  return t.charAt(0).toUpperCase() + t.slice(1);
}

// A renamed track says so, in the summary as in the list of changes below it.
function summarize(lines, max = 3) {
  const all = lines || [];
  const items = [];
  all.forEach((l, i) => {
    if (/^\s/.test(l) || l.startsWith("[")) return;
    const m = /^~ track '(.+)':$/s.exec(l.trim());
    let words = plainLine(l);
    if (m) {
      let old = null;
      for (let j = i + 1; j < all.length && /^\s/.test(all[j]); j++) {
        const r = /^renamed from '(.+)'$/s.exec(all[j].trim());
        if (r) old = r[1];
      }
      words = old === null ? `changed ${m[1]}` : `renamed ${old} to ${m[1]}`;
    }
    items.push(words.charAt(0).toLowerCase() + words.slice(1));
  });
  if (!items.length) return "";
  if (items.length <= max) return items.join(", ");
  return items.slice(0, max).join(", ") + ` and ${items.length - max} more`;
}

// ---- who is who

function isMe(m) {
  if (m.install && app.install && m.install === app.install) return true;
  if (app.account && m.account) return m.account === app.account;
  // Another installation that no account ties to this one is someone else, whatever its name.
  if (m.install && app.install) return false;
  return m.user === app.user;
}

function sameName(v) {
  return (v.machines || []).filter((m) => !isMe(m) && m.user === app.user);
}

function otherPeople(v) {
  const out = [];
  for (const m of (v && v.machines) || []) {
    if (isMe(m)) continue;
    // Someone of the same name goes by their account, or else by their computer.
    const name = m.user === app.user ? `${m.user} (${m.account || m.machine})` : m.user;
    if (!out.includes(name)) out.push(name);
  }
  return out;
}

function versionCount(v) {
  return ((v && v.timeline) || []).filter((s) => !s.safety).length;
}

function buddy(v) {
  return otherPeople(v)[0] || "your collaborator";
}

function nextUp(v) {
  const others = otherPeople(v);
  if (others.length >= 2) return others.slice(0, -1).join(", ") + " or " + others[others.length - 1];
  return buddy(v);
}

function stepState(v) {
  const base = (v.timeline || []).find((s) => s.id === v.base);
  return !!(base && base.mine && v.holder && ms(base.time) > ms(v.holder.time));
}

function agoOf(time) {
  return typeof ago === "function" ? ago(time) : when(time);
}

function presenceOf(v, user) {
  const together = v.together || {};
  const p = (together.others || []).find((o) => o.user === user && Date.now() - ms(o.seen) < 86400000);
  if (!p) return "";
  const parts = (together.parts || []).find((x) => x.user === user);
  const on = parts && parts.tracks && parts.tracks.length ? ` on ${parts.tracks.slice(0, 3).join(", ")}` : "";
  const last =
    p.lines && p.lines.length
      ? `<div class="nx">${esc(`Last save in ${daw(v)} ${agoOf(p.changed || p.seen)}: ${summarize(p.lines, 2)}`)}</div>`
      : "";
  if (p.active) return `<div class="live"><i></i>${esc(`Working right now${on}`)}</div>${last}`;
  return `<div class="nx">${esc(`Dovrel was open there ${agoOf(p.seen)}`)}</div>`;
}

// ---- the entry pinned on top

function summaryOfFolder(v) {
  return summarize((v.local && v.local.set_changes) || []);
}

function sideWork(v, unsaved, on) {
  if (!unsaved || v.me_holding) return "";
  const s = summaryOfFolder(v) || "files changed";
  return `<button class="sidework${on ? " on" : ""}" data-sel="now"><b>Your changes</b> · ${esc(s)}, not saved yet</button>`;
}

function workButton(v, unsaved, on, state10) {
  let title = `Work in ${daw(v)} as usual`;
  if (unsaved) title = "Not saved as a version yet";
  else if (state10 && stepState(v)) {
    const up = uploadOf(v.name);
    if (up && up.offline && uploading(v.name)) title = "Saved here. It goes up when you're back online";
    else if (uploading(v.name)) title = "Saved here. It's going up to Dovrel Sync";
    else title = "Saved. Hand it back when you're done";
  }
  let sub;
  if (unsaved) {
    const s = summaryOfFolder(v);
    sub = s ? s.charAt(0).toUpperCase() + s.slice(1) : "Files changed";
  } else sub = `Each ⌘S / Ctrl+S in ${daw(v)} shows up here.`;
  const n = todayCount(v);
  if (n > 0) sub += ` · ${n} ${n === 1 ? "save" : "saves"} in ${daw(v)} today`;
  return `<button class="mywork${on ? " on" : ""}" data-sel="now"><b>${esc(title)}</b><span>${esc(sub)}</span></button>`;
}

function fromSentence(v) {
  const b = v.behind;
  if (!b || b.mine) return "";
  if (b.merged_from) return `“${ownMessage(v, b)}” came in from ${mergedFrom(v, b)}. `;
  return `${b.user} handed it back with “${b.message}”. `;
}

function nowState(v, here, lost, unsaved, on) {
  const name = daw(v);
  const holder = v.holder;
  const mineHolding = v.me_holding;
  if (lost) return ["bad", "Can't find the project folder", "", `<div class="nx">${esc(`It was at ${v.local_path}. If you moved it, show Dovrel where it is now.`)}</div>`];
  if (!here && !versionCount(v))
    return ["free", "No versions yet", "", `<div class="nx">${esc(`Nothing has been shared yet. Once someone saves the first version, it shows up here to open in ${name}.`)}</div>`];
  if (!here) {
    const who = (v.timeline && v.timeline[0] && v.timeline[0].user) || buddy(v);
    return ["free", "Not on this computer yet", "", `<div class="nx">${esc(`${who} shared this project. Get a copy to open it in ${name}.`)}</div>`];
  }
  if (v.moved) {
    const by = v.moved.by || "Someone";
    return ["moved", v.moved.to === "sync" ? "Moved to Dovrel Sync" : "Moved to the Dovrel folder", when(v.moved.time), `<div class="nx">${esc(`${by} moved it. Nothing more happens here: follow it there from the bar below.`)}</div>`];
  }
  if (onOwnLine(v) && mineHolding) {
    const text = fernwickOf(v) ? "The others keep working; their versions go in after you hand back." : "Your turn. Hand back when you're done.";
    return ["mine", "You have the set", `since ${when(holder.time)}`, `<div class="nx">${esc(text)}</div>` + workButton(v, unsaved, on, false)];
  }
  if (onOwnLine(v)) {
    let nx = "";
    if (holder && !mineHolding)
      nx = `<div class="nx">${esc((v.line.not_shared || []).length ? `${holder.user} has the set: your versions go in when they hand back.` : `${holder.user} has the set.`)}</div>`;
    // A suggester learns here, where they look, that a save waits for someone else.
    const l = v.line;
    if (l.suggesting && (unsaved || (l.not_shared || []).length))
      nx += `<div class="nx">${esc(lineBarSub(v, l, unsaved, !holder))}</div>`;
    return ["mine", "Your line", "", nx + workButton(v, unsaved, on, false)];
  }
  if (holder && !mineHolding) {
    const body = presenceOf(v, holder.user) || `<div class="nx">You get the new version when it's handed back.</div>`;
    return ["theirs", `${holder.user}'s turn`, `took it ${when(holder.time)}`, body + sideWork(v, unsaved, on)];
  }
  const back = v.handed_back;
  if (!holder && back && back.user === app.user)
    return ["free", "Handed back", when(back.time), `<div class="nx">${esc(`Waiting for ${nextUp(v)} to take it. Close the set in ${name} so you don't edit it by accident.`)}</div>` + sideWork(v, unsaved, on)];
  if (!holder)
    return ["free", "Nobody's turn", back ? `since ${when(back.time)}` : "", `<div class="nx">${esc(fromSentence(v) + `Take the set before you start, so ${buddy(v)} knows it's yours.`)}</div>` + sideWork(v, unsaved, on)];
  return ["mine", "Your turn", `since ${when(holder.time)}`, workButton(v, unsaved, on, true) + renderHandoff(v)];
}

function renderNowEntry(v, here, lost, unsaved, on) {
  const [kind, head, time, body] = nowState(v, here, lost, unsaved, on);
  return (
    `<section class="turn now ${kind}"><div class="th"><i></i><b>${esc(head)}</b>${time ? `<span>${esc(time)}</span>` : ""}</div>` +
    `<div class="card-now">${body}</div></section>`
  );
}

// ---- the hand-back checklist

function handoffItems(v, agreed = null) {
  const general = (v.general || []).filter((c) => !c.text.startsWith("You have changes"));
  const check = typeof NAME_CHECK !== "undefined" && NAME_CHECK ? NAME_CHECK : null;
  const naming = check ? general.filter((c) => check.test(c.text)) : [];
  const rest = general.filter((c) => !naming.includes(c) && c.level !== "info");
  const items = [];
  for (const r of (v.ready || []).filter((x) => !x.me)) {
    const problems = (r.checks || []).filter((c) => c.level !== "info");
    if (!problems.length && !rest.length) items.push({ text: `${r.user} can open it: every plugin and sample is there`, ok: true });
    for (const c of problems) items.push({ text: c.text, ok: false, fix: c.fix, hard: c.level === "block" });
  }
  for (const c of rest) items.push({ text: c.text, ok: false, fix: c.fix });
  const me = (v.ready || []).find((x) => x.me);
  for (const c of ((me && me.checks) || []).filter((c) => c.level !== "info"))
    items.push({ text: `On this computer: ${c.text}`, ok: false, fix: c.fix });
  const auto = typeof AUTO !== "undefined" && AUTO ? AUTO : {};
  for (const a of agreed || []) {
    const done = !!(a.auto && a.ok);
    items.push({ text: a.text, ok: done ? true : null, agreed: true, hint: a.auto && !a.ok ? auto[a.id] || "" : "" });
  }
  return { items, naming };
}

function openCount(v) {
  const agreed = v.workflow && v.workflow.agreed ? handoffItems.cache || null : null;
  return handoffItems(v, agreed).items.filter((it) => it.ok !== true).length;
}

function handoffLine(it) {
  let cls = "s-todo";
  let mk = "○";
  if (it.ok === true) [cls, mk] = ["s-ok", "✓"];
  else if (it.ok === false && it.hard) [cls, mk] = ["s-bad", "✕"];
  else if (it.ok === false) [cls, mk] = ["s-warn", "!"];
  return (
    `<li class="${cls}"><span class="mk">${mk}</span>${esc(it.text)}` +
    (it.fix ? `<div class="fix">${esc(it.fix)}</div>` : "") +
    (it.hint ? `<div class="fix">${esc(`Dovrel ticks this when it sees ${it.hint}.`)}</div>` : "") +
    `</li>`
  );
}

function renderHandoff(v) {
  if ((v.machines || []).length < 2)
    return (
      `<div class="handoff"><div class="hh">${esc(`Invite ${buddy(v)}`)}</div>` +
      `<p class="nothing">Nobody else has this project yet. Once they open it, Dovrel checks it will play on their computer before you hand it back.</p>` +
      `<button class="small" id="invite">How to invite them</button></div>`
    );
  const agreed = v.workflow && v.workflow.agreed ? handoffItems.cache || null : null;
  const { items, naming } = handoffItems(v, agreed);
  const done = items.filter((it) => it.ok === true).length;
  const problems = items.filter((it) => it.ok === false).length;
  let lines = items.map(handoffLine).join("");
  if (naming.length) {
    const text = naming.length === 1 ? "A track name could be clearer." : `${naming.length} things about track names could be clearer.`;
    lines += `<li class="tip"><span class="mk">✎</span>${esc(text)} <button class="more" data-panel="names">Show</button></li>`;
  }
  return (
    `<details class="handoff"${handoffOpen ? " open" : ""}><summary class="hh">${esc(`Before ${nextUp(v)} can play it`)}` +
    `<span class="hh-n">${done} of ${items.length} done${problems ? ` · <em>${problems} to fix</em>` : ""}</span></summary>` +
    `<ul>${lines}</ul></details>`
  );
}

async function refreshHandoffList() {
  const v = view;
  if (!v || !(v.workflow && v.workflow.agreed)) {
    handoffItems.cache = null;
    return;
  }
  let list = null;
  try {
    list = (await maybe("handBackChecklist", v)) || null;
  } catch (failure) {
    list = null;
  }
  const key = JSON.stringify(list);
  if (key === refreshHandoffList.last) return;
  refreshHandoffList.last = key;
  handoffItems.cache = list;
  renderProject();
}

// ---- the bar at the bottom

function barButton(label, cls, id) {
  return `<button class="${cls}" id="${id}">${label}</button>`;
}

function messageField(placeholder) {
  return `<input id="msg" type="text" placeholder="${esc(placeholder)}" autocomplete="off">`;
}

function theirTurnBar(v, unsaved) {
  const holder = v.holder.user;
  if (unsaved) {
    const sub = v.can_copy_tracks
      ? `${holder}'s set isn't touched: this goes on a side branch they can bring in.`
      : `${holder}'s set isn't touched: this is kept as a version next to theirs. Dovrel can't put two ${daw(v)} projects together, so agree with ${holder} which one goes on.`;
    return [sub, messageField("What did you change on your side?") + barButton("Save on a side branch", "primary", "savebranch")];
  }
  if (!v.can_copy_tracks) return ["You get the new version when it's handed back.", ""];
  const mine = ((v.together && v.together.parts) || []).find((p) => p.user === app.user);
  if (mine && mine.tracks && mine.tracks.length)
    return [`Your tracks: ${mine.tracks.join(", ")}. Work on them meanwhile and save on a side branch.`, barButton("Change your tracks", "ghost", "claim")];
  return ["You get the new version when it's handed back. Want to work meanwhile? Choose your own tracks.", barButton("Choose your tracks", "ghost", "claim")];
}

function myTurnBar(v, unsaved) {
  const n = openCount(v);
  const badge = n > 0 ? `<span class="badge-n">${n}</span>` : "";
  const up = uploadOf(v.name);
  const goingUp = uploading(v.name);
  const two = `<button class="ghost two" id="handback">Hand back<span class="sm">${up && up.offline ? "goes when you're back online" : "goes after the upload"}</span></button>`;
  const since = when(v.holder.time);
  if (unsaved) {
    const menu =
      `<div class="more-wrap"><button class="ghost" id="bar-more" aria-label="More ways to save">⋯</button>` +
      `<div class="menu up" id="bar-menu" hidden><button id="savebranch">Save on a side branch…</button>` +
      (v.base ? `<button id="discard">Throw away changes…</button>` : "") +
      `</div></div>`;
    const hand = goingUp ? two : `<button class="ghost" id="handback">Hand back${badge}</button>`;
    return [`since ${since}`, messageField("What did you change? “Faster, new pad”") + barButton("Save version", "primary", "save") + menu + hand];
  }
  if (goingUp) return [`Saved here. ${up.problem ? up.problem : `Uploading to Dovrel Sync, ${pct(up)}%.`}`, two];
  if (stepState(v)) return [`Saved. ${nextUp(v)} goes on from your version.`, `<button class="primary" id="handback">Hand back${badge}</button>`];
  return [`since ${since} · save in ${daw(v)} and it shows up in the thread`, `<button class="ghost" id="handback">Hand back without saving${badge}</button>`];
}

function barState(v, here, lost, unsaved) {
  const m = v.moved;
  if (m && m.to === "sync") {
    const sub = `${m.by || "Someone"} moved this project ${when(m.time)}. Ask ${m.by || "Someone"} for an invite link and open it; your copy carries on there.`;
    return ["moved", "Moved to Dovrel Sync", sub, app.sync_ready ? barButton("Join with a link", "primary", "join-p") : ""];
  }
  if (m) return ["moved", "Moved to the Dovrel folder", `${m.by || "Someone"} moved this project back ${when(m.time)}. Once it's in your Dovrel folder, carry on there.`, barButton("Use the Dovrel folder", "primary", "follow")];
  if (lost) return ["bad", "Can't find this project's folder", "Moved it? Show Dovrel where it is now.", barButton("Find it…", "primary", "relink") + barButton("Get a fresh copy", "ghost", "getcopy")];
  if (!here && !versionCount(v)) return ["free", "No versions yet", "Nothing has been shared yet. The first version shows up here once someone saves it.", ""];
  if (!here) return ["free", "Not on this computer yet", `Get a copy to open it in ${daw(v)}.`, barButton("Get a copy", "primary", "getcopy")];
  if (onOwnLine(v)) return null;
  if (v.holder && !v.me_holding) return ["theirs", `${v.holder.user}'s turn`, ...theirTurnBar(v, unsaved)];
  if (!v.holder && v.handed_back && v.handed_back.user === app.user)
    return ["free", "Handed back", `Waiting for ${nextUp(v)}.`, barButton("Take it back", "ghost", "take")];
  if (!v.holder) return ["free", "Nobody's turn", `Take the set before you open it in ${daw(v)}, so the others know.`, barButton("Take the set", "primary", "take")];
  return ["mine", "Your turn", ...myTurnBar(v, unsaved)];
}

function barBuilder(kind, title, sub, actions) {
  return (
    `<div class="bar-in ${kind}"><div class="bt"><b><i></i>${esc(title)}</b><span>${esc(sub)}</span></div>` +
    `<div class="ba">${actions}</div></div>`
  );
}

function renderBar(v, here, lost, unsaved) {
  const s = barState(v, here, lost, unsaved);
  if (!s) return maybe("renderLineBar", v, barBuilder, here, unsaved) || barBuilder("mine", "Your line", "", "");
  return barBuilder(...s);
}

// ---- the head's more-menu

function renderMore(v, here) {
  const items = [];
  const r = row(v.name) || {};
  const away = !!(r.moved_to || v.moved);
  if (here && v.can_copy_tracks) items.push(`<button id="bring">Bring in tracks from another version…</button>`);
  if (here && !onOwnLine(v) && v.can_copy_tracks) items.push(`<button id="start-line">Work on my own line…</button>`);
  if (here)
    for (const set of (v.sets || []).filter((s) => s !== mainSet(v)))
      items.push(`<button data-open="${esc(set)}">${esc(`Open "${setName(set)}" in ${daw(v)}`)}</button>`);
  if (here) items.push(`<button id="reveal">Show the project folder</button>`);
  items.push(`<button id="invite">${esc(`How to invite ${buddy(v)}`)}</button>`);
  if (app.sync_ready && !away) items.push(`<button id="move">${onSync(v.name) ? "Move to the Dovrel folder…" : "Move to Dovrel Sync…"}</button>`);
  items.push(`<button id="intro">How Dovrel works</button>`);
  items.push(`<button id="report-p">Report a problem</button>`);
  if (r.sync_role === "owner" && !away) items.push(`<button class="bad" id="sync-delete">Delete for everyone…</button>`);
  if (r.sync_role === "member" && !away) items.push(`<button class="bad" id="sync-leave">Leave this project…</button>`);
  if (here) items.push(`<div class="menu-path" title="${esc(v.local_path)}">${esc(v.local_path)}</div>`);
  return (
    `<div class="more-wrap"><button class="ghost" id="more-btn" aria-label="More" aria-haspopup="true">⋯</button>` +
    `<div class="menu" id="more-menu" hidden>${items.join("")}</div></div>`
  );
}

// One handler for the two menus of the project: a click elsewhere closes them.
document.addEventListener("click", (event) => {
  const pairs = [["more-menu", "more-btn"], ["bar-menu", "bar-more"]];
  for (const [menuId, buttonId] of pairs) {
    const menu = $(menuId);
    const button = $(buttonId);
    if (!menu || !button) continue;
    const onButton = button.contains(event.target);
    if (menuId === "more-menu" && onButton) {
      menu.hidden = !menu.hidden;
      continue;
    }
    if (onButton) continue;
    if (event.target.closest && event.target.closest(".menu-path")) continue;
    menu.hidden = true;
  }
});
