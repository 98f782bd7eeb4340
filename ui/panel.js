// The people and plugins panel that slides in from the right: who is in the open project, on
// which computers, what they chose and are doing, the plugins on each computer, and where the
// project lives.
"use strict";

const PANEL_TABS = [
  ["people", "People"],
  ["plugins", "Plugins"],
];

// "work" and "names" are project tabs, not panel tabs: asking for them shows that tab instead.
function openPanel(which) {
  if (which === "work" || which === "names") {
    closePanel();
    mode = which;
    renderProject();
    return;
  }
  if (which) panelTab = which;
  const el = $("panel");
  const wasHidden = el.hidden;
  el.hidden = false;
  renderPanel();
  if (wasHidden) enter(el);
}

function closePanel() {
  const el = $("panel");
  el.hidden = true;
  // The next opening draws and wires the panel afresh.
  lastMarkup.delete(el);
}

function missingPlugins(v) {
  return (v.plugins || []).filter((p) => (p.have || []).includes("no")).length;
}

function renderPanel() {
  if (!view) return;
  const v = view;
  const missing = missingPlugins(v);
  const tabs = PANEL_TABS.map(([tab, label]) => {
    const badge = tab === "plugins" && missing > 0 ? `<span class="tb-badge">${missing} missing</span>` : "";
    return `<button data-ptab="${tab}"${tab === panelTab ? ' class="on"' : ""}>${label}${badge}</button>`;
  }).join("");
  const body = panelTab === "plugins" ? renderPlugins(v) : renderPeople(v);
  const html =
    `<div class="pn-back" id="panel-back"></div><div class="pn-in">` +
    `<div class="pn-head"><h2>People and computers</h2><button class="ghost" id="panel-close">Close</button></div>` +
    `<nav class="tabs">${tabs}</nav><div class="pn-body">${body}</div></div>`;
  const el = $("panel");
  if (!setHTML(el, html)) return;
  bindProject(el);
  $("panel-back").addEventListener("click", closePanel);
  $("panel-close").addEventListener("click", closePanel);
  for (const b of el.querySelectorAll("[data-ptab]")) b.addEventListener("click", () => openPanel(b.dataset.ptab));
}

// One card for the user's own computers, then one per account, or per name without an account.
function personCards(v) {
  const cards = new Map([["me", { user: app.user, label: app.user, me: true, computers: [] }]]);
  for (const entry of v.ready || []) {
    const record = (v.machines || []).find((m) => m.machine === entry.machine && m.user === entry.user);
    let key = "n:" + entry.user;
    if (entry.me || (record && isMe(record))) key = "me";
    else if (record && record.account) key = "a:" + record.account;
    if (!cards.has(key)) {
      const label = entry.user === app.user ? `${entry.user} (${(record && record.account) || entry.machine})` : entry.user;
      cards.set(key, { user: entry.user, label, me: false, computers: [] });
    }
    cards.get(key).computers.push(entry);
  }
  return [...cards.values()];
}

function cardTracks(v, card) {
  if (!readsSets(v)) return "";
  const parts = ((v.together && v.together.parts) || []).find((p) => p.user === card.user);
  const tracks = (parts && parts.tracks) || [];
  const chips = tracks.length ? tracks.map((t) => `<span class="chip">${esc(t)}</span>`).join("") : `<span class="nothing">none chosen</span>`;
  let button = "";
  if (card.me && v.local_path) button = `<button class="small" id="claim">${tracks.length ? "change" : "choose"}</button>`;
  const here = !!(v.local_path && v.local && (v.sets || []).length);
  if (!card.me && tracks.length && here && v.can_copy_tracks)
    button = `<button class="small" data-parts="${esc(card.user)}">bring them into your set</button>`;
  const head = card.me ? "Your tracks:" : `${card.user}'s tracks:`;
  return `<div class="ptracks"><span class="pl">${esc(head)}</span>${chips}${button}</div>`;
}

function personCard(v, card) {
  const holds = v.holder && v.holder.user === card.user ? `<span class="chip here">has the set</span>` : "";
  const lines = card.computers.length
    ? card.computers.map((c) => `<div class="pc">${esc(`${c.machine} · ${c.os} · ${daw(v)}${c.daw_version ? " " + c.daw_version : ""}`)}</div>`).join("")
    : `<div class="pc nothing">hasn't opened this project yet</div>`;
  const now = card.me ? "" : presenceOf(v, card.user);
  return (
    `<div class="person">${avatar(card.user).outerHTML}<div class="pi">` +
    `<div class="pname"><b>${esc(card.label)}</b>${card.me ? " (you)" : ""}${holds}</div>` +
    lines + now + cardTracks(v, card) + `</div></div>`
  );
}

function whereItLives(v) {
  const r = row(v.name) || {};
  const text = onSync(v.name)
    ? "Dovrel Sync: we host it, no Dropbox needed."
    : `Your Dovrel folder, ${folderName(app.store_root)}. Everyone needs the same sync app.`;
  const moved = !!(r.moved_to || v.moved);
  const move =
    app.sync_ready && !moved ? `<button class="small" id="move">${onSync(v.name) ? "Move to the Dovrel folder…" : "Move to Dovrel Sync…"}</button>` : "";
  return `<div class="where-row"><div class="t"><div class="cap">Where it lives</div><div class="wl">${esc(text)}</div></div>${move}</div>`;
}

function renderPeople(v) {
  const cards = personCards(v).map((c) => personCard(v, c)).join("");
  return (
    (maybe("nameClash", v) || "") +
    `<div class="people-page">${cards}</div>` +
    (maybe("renderRoles", v) || "") +
    `<p class="hint">Tracks you choose are yours while someone else has the set: work on them meanwhile, and they bring them in when they're ready.</p>` +
    `<div class="prow"><button id="invite">Invite someone…</button>${v.local_path ? `<button id="reveal">Show the project folder</button>` : ""}</div>` +
    whereItLives(v)
  );
}
