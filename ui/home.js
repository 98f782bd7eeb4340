// The projects page: the first start with its four steps, or coming back with what waits for the
// user, the projects as tiles and what the others did since the page was last left.
"use strict";

// The moment the page was last left, read once: "Since you were here" means since the last run.
let seenBefore = null;
try {
  seenBefore = localStorage.getItem("dovrel.seen");
} catch (failure) {
  seenBefore = null;
}
window.addEventListener("beforeunload", () => {
  try {
    localStorage.setItem("dovrel.seen", new Date().toISOString());
  } catch (failure) {
    // A storage that fails counts as an absent key next time.
  }
});

function ms(text) {
  if (text === 0) return 0;
  const t = new Date(text).getTime();
  return Number.isNaN(t) ? 0 : t;
}

function daysSince(text) {
  return (Date.now() - ms(text)) / 86400000;
}

function isUser(name) {
  return !!app && name === app.user;
}

function turnOf(p) {
  if (!p.on_this_computer) return { cls: "away", text: "Not on this computer yet" };
  if (p.holder && isUser(p.holder)) return { cls: "mine", text: "Your turn" };
  if (p.own_line && p.holder) return { cls: "theirs", text: `${p.holder} has the set` };
  if (p.own_line) return { cls: "free", text: p.turns ? "Free to take" : "Together" };
  if (p.holder) return { cls: "theirs", text: `${p.holder}'s turn` };
  if (p.handed_back && isUser(p.handed_back)) return { cls: "free", text: "Handed back" };
  if (p.handed_back) return { cls: "free", text: "Free to take" };
  return { cls: "free", text: "Nobody's turn" };
}

// "{user} · {time}" split at its first separator.
function splitLastSave(text) {
  const at = text.indexOf(" · ");
  return at < 0 ? [text, ""] : [text.slice(0, at), text.slice(at + 3)];
}

function lastSave(p) {
  if (!p.last_save) return "No versions yet";
  const [user, time] = splitLastSave(p.last_save);
  return `Last version by ${isUser(user) ? "you" : user}, ${when(time)}`;
}

// `then` names what the row starts once the project is open ("copy": getting a copy).
function waitEntry(p, cls, title, body, action, tab, then) {
  return { name: p.name, cls, title, body, action, tab, then };
}

function waitingForYou() {
  const ps = app.projects || [];
  const asks = typeof lineAsks === "object" && lineAsks ? lineAsks : {};
  const out = [];
  for (const p of ps) {
    if (!p.holder || !isUser(p.holder)) continue;
    let since = `You took it ${when(p.holder_since)}`;
    if (p.turn_days && p.holder_since && daysSince(p.holder_since) > p.turn_days)
      since += `, longer than the ${p.turn_days} days you agreed`;
    out.push(waitEntry(p, "mine", `It's your turn on ${p.name}.`, since + ".", "Go on"));
  }
  for (const p of ps) {
    if (!p.suggestions || !p.suggestions.length) continue;
    const people = [...new Set(p.suggestions)];
    const verb = people.length === 1 ? "suggests" : "suggest";
    const title = `${people.join(" and ")} ${verb} something for ${p.name}.`;
    out.push(waitEntry(p, "theirs", title, "Listen, then take it in or say not this time.", "Listen"));
  }
  for (const p of ps) {
    if (!asks[p.name]) continue;
    out.push(waitEntry(p, "mine", `Your work on ${p.name} waits for an answer.`, "You and someone else changed the same thing.", "Answer"));
  }
  for (const p of ps) {
    if (!(p.open_notes > 0)) continue;
    const title = `${p.open_notes} open note${p.open_notes === 1 ? "" : "s"} in ${p.name}`;
    out.push(waitEntry(p, "theirs", title, "Nobody marked them done yet.", "Listen", "listen"));
  }
  for (const p of ps) {
    if (!p.on_this_computer || p.own_line || p.holder || !p.handed_back || isUser(p.handed_back)) continue;
    const body = `${p.handed_back} handed it back ${when(p.handed_back_at)}.`;
    out.push(waitEntry(p, "free", `${p.name} is free to take.`, body, "Open"));
  }
  for (const p of ps) {
    if (p.on_this_computer || !p.last_save) continue;
    const by = splitLastSave(p.last_save)[0];
    const title = by && !isUser(by) ? `${by} shared ${p.name}` : `Shared: ${p.name}`;
    out.push(waitEntry(p, "away", title, "Get a copy to open it.", "Get a copy", null, "copy"));
  }
  return out;
}

// The words of one happening of someone else.
function feedLine(e) {
  switch (e.kind) {
    case "save":
      return `${e.user} saved “${e.text || "a version"}”`;
    case "note": {
      const text = [...e.text].length > 70 ? [...e.text].slice(0, 68).join("") + "…" : e.text;
      return `${e.user} left a note: “${text}”`;
    }
    case "taken": {
      let rest = "t" + e.text.slice(1);
      rest = rest.replace(`${app.user}'s suggestion`, "your suggestion").replace("my suggestion", "their own suggestion");
      return `${e.user} ${rest}`;
    }
    case "take":
      return `${e.user} took the set`;
    case "handback":
      return `${e.user} handed it back`;
    default:
      return `${e.user} ${e.text}`;
  }
}

function sinceYouWereHere() {
  const all = [];
  for (const p of app.projects || [])
    for (const e of p.recent || []) if (!e.mine) all.push({ ...e, project: p.name });
  if (!all.length) return "";
  all.sort((a, b) => ms(b.time) - ms(a.time));
  const fresh = seenBefore ? all.filter((e) => ms(e.time) > ms(seenBefore)) : [];
  const shown = (fresh.length ? fresh : all).slice(0, 8);
  const head = fresh.length ? "Since you were here" : "Lately";
  const rows = shown.map(
    (e) =>
      `<button class="feed-row" data-project="${esc(e.project)}">${avatar(e.user).outerHTML}` +
      `<span class="fr-t"><span class="fr-l">${esc(feedLine(e))}</span>` +
      `<span class="meta">${esc(e.project)} · ${esc(when(e.time))}</span></span></button>`
  );
  return `<section><h2 class="cap">${head}</h2><div class="feed${fresh.length ? "" : " lately"}">${rows.join("")}</div></section>`;
}

function tile(p, lead) {
  let state;
  if (p.moved_to === "sync") state = { cls: "moved", text: "Moved to Dovrel Sync" };
  else if (p.moved_to) state = { cls: "moved", text: "Moved to the Dovrel folder" };
  else state = turnOf(p);
  const sync =
    !p.on_sync || p.moved_to
      ? ""
      : maybe("signedOutOfSync")
        ? `<span class="pill sync" title="Its versions wait on this computer until you sign in"><i></i>Dovrel Sync · signed out</span>`
        : `<span class="pill sync" title="Its versions are kept by Dovrel Sync"><i></i>Dovrel Sync</span>`;
  let line;
  if (p.on_this_computer) line = esc(lastSave(p));
  else if (p.last_save) line = "Get a copy to open it";
  else line = "No versions yet, nothing shared";
  if (p.open_notes > 0) line += ` · <em>${p.open_notes} open note${p.open_notes === 1 ? "" : "s"}</em>`;
  return (
    `<button class="tile ${state.cls}${lead ? " big" : ""}" data-project="${esc(p.name)}">` +
    `<span class="cover" style="background:${esc(cover(p.name))}"><span class="pills">` +
    `<span class="pill ${state.cls}"><i></i>${esc(state.text)}</span>${sync}</span></span>` +
    `<span class="tn">${esc(p.name)}</span><span class="tl2">${line}</span></button>`
  );
}

function greeting() {
  const hour = new Date().getHours();
  const word = hour < 6 ? "Up late" : hour < 12 ? "Good morning" : hour < 18 ? "Good afternoon" : "Good evening";
  const name = realName(app.user);
  return name ? `${word}, ${name}` : word;
}

function comingBack() {
  const waits = waitingForYou();
  const count = waits.length === 0 ? "Nothing waits for you right now." : waits.length === 1 ? "1 thing waits for you." : `${waits.length} things wait for you.`;
  let html = `<div class="hello"><h1 class="greeting">${esc(greeting())}</h1><p class="sub">${count}</p></div>`;
  if (waits.length) {
    const rows = waits.map(
      (w) =>
        `<button class="waiting ${w.cls}" data-project="${esc(w.name)}"${w.tab ? ` data-tab="${w.tab}"` : ""}${w.then ? ` data-then="${w.then}"` : ""}>` +
        `<i></i><span class="wt"><b>${esc(w.title)}</b><span class="dim">${esc(w.body)}</span></span>` +
        `<span class="go">${esc(w.action)}</span></button>`
    );
    html += `<section><h2 class="cap">Waiting for you</h2><div class="waits">${rows.join("")}</div></section>`;
  }
  const order = (app.projects || [])
    .map((p, i) => ({ p, i }))
    .sort((a, b) => lastActivity(b.p) - lastActivity(a.p) || a.i - b.i)
    .map(({ p }) => p);
  const lead =
    order.find((p) => p.holder && isUser(p.holder)) ||
    order.find((p) => p.on_this_computer && !p.holder && p.handed_back && !isUser(p.handed_back));
  const tiles = (lead ? [lead, ...order.filter((p) => p !== lead)] : order).map((p) => tile(p, p === lead));
  html += `<section><h2 class="cap">Projects</h2><div class="tiles">${tiles.join("")}</div></section>`;
  return html + sinceYouWereHere();
}

function firstStep(n, title, body, buttons, done, next) {
  return (
    `<div class="step card${done ? " done" : ""}${next ? " next" : ""}"><span class="num">${done ? "✓" : n}</span>` +
    `<h3>${esc(title)}</h3><p>${esc(body)}</p>${done || !buttons ? "" : `<div class="sb">${buttons}</div>`}</div>`
  );
}

function firstTime() {
  const sync = app.sync_ready && !app.store_ok;
  const ready = app.store_ok || app.sync_ready;
  const canSignIn = !!(app.sign_in && app.sign_in.available);
  const daws = app.daws || [];
  const liveComputer = daws.length === 0 || daws.includes("Live");
  const dawWords = myDaws();
  const thing = liveComputer ? "set" : "project";
  let body1;
  if (app.store_ok) body1 = `${app.user}, sharing through ${folderName(app.store_root)}.`;
  else if (sync) body1 = `${app.user}, signed in to Dovrel Sync${app.account ? " as " + app.account : ""}.`;
  else if (canSignIn) body1 = "Sign in to Dovrel Sync, or use a folder you already sync: Dropbox, Google Drive, iCloud Drive.";
  else body1 = "Tell Dovrel your name, and the folder you all sync: Dropbox, Google Drive, iCloud Drive.";
  const buttons1 = canSignIn
    ? `<button class="primary" id="signin3">Sign in to Dovrel Sync</button><button class="ghost" id="who3">Use a folder</button>`
    : `<button class="primary" id="who3">Set it up</button>`;
  const body2 =
    `Pick ${daws.length ? "your " + dawWords : "a"} project folder. It stays where it is; ` +
    (sync ? "Dovrel Sync keeps every version." : "Dovrel keeps every version.");
  const body3 = sync
    ? "Send them the invite link Dovrel gives you when you share. They install Dovrel and click it."
    : "Share the Dovrel folder with them once. They install Dovrel and click Get a copy.";
  const steps = [
    [canSignIn ? "Sign in, or pick a folder" : "Your name and folder", body1, buttons1, ready],
    ["Share a project", body2, `<button class="primary" id="add3">Share a project</button>`, false],
    ["Invite the others", body3, "", false],
    ["Agree how you work", "Ping-pong, producer and vocalist, send to mix, or remix. Dovrel keeps you to it.", "", false],
  ];
  const next = steps.findIndex((s) => !s[3]);
  const done = steps.filter((s) => s[3]).length;
  const name = realName(app.user);
  const text =
    `Keep your ${daws.length ? dawWords + " " : ""}projects tidy and every version safe, on your own. ` +
    `When you want company, take turns on one ${thing}${sync ? " through Dovrel Sync" : ""}, ` +
    `and know the next computer can play it before you hand it over.` +
    (liveComputer ? " With Live you can even work at the same time: Dovrel puts everyone's work together, track by track." : "");
  const loop =
    `<div class="loop" aria-hidden="true">` +
    `<div><i style="background:${YOU}"></i>You work in ${esc(dawWords)} and save a version</div>` +
    `<div><i style="background:${THEM}"></i>${liveComputer ? "Everyone else does the same, at the same time" : "Everyone else takes the next turn"}</div>` +
    `<div><i style="background:var(--accent)"></i>The ${thing} gets it all, every version kept</div></div>`;
  const welcome =
    `<div class="welcome"><div class="wl"><div class="kicker">${esc(name ? "Welcome, " + name : "Welcome to Dovrel")}</div>` +
    `<h1>All of you.<br>${liveComputer ? "One set." : "One project."}</h1><p>${esc(text)}</p></div>${loop}</div>`;
  const start =
    `<div class="start"><h2 class="cap">Get going</h2><span>${done} of ${steps.length} done</span></div>` +
    `<div class="steps">${steps.map((s, i) => firstStep(i + 1, s[0], s[1], s[2], s[3], i === next)).join("")}</div>`;
  return welcome + start + `<div class="pair">${thisComputer(sync)}${waitingCard(sync)}</div>`;
}

function mark(ok, text) {
  return `<li class="${ok ? "ok" : "warn"}"><span class="mk">${ok ? "✓" : "!"}</span>${esc(text)}</li>`;
}

function thisComputer(sync) {
  let place;
  if (app.store_ok) place = mark(true, `Dovrel folder found: ${folderName(app.store_root)}`);
  else if (sync) place = mark(true, "Signed in to Dovrel Sync");
  else place = mark(false, "No Dovrel folder yet");
  const daws = (app.daws || []).map((d) => (d === "Live" && app.live && app.live.length ? `Live ${app.live[0]}` : d));
  const dawLine = daws.length ? mark(true, daws.join(", ")) : mark(false, "Dovrel didn't find a DAW it knows on this computer");
  const count = app.plugin_count || 0;
  const plugins = count
    ? mark(true, `${count.toLocaleString()} plugins found, so Dovrel can tell what the others are missing`)
    : mark(false, "No plugins found on this computer yet");
  return `<div class="side-card"><h2 class="cap">This computer</h2><ul class="lines">${place}${dawLine}${plugins}</ul></div>`;
}

function waitingCard(sync) {
  const text = sync
    ? "Ask them for an invite link and click it, or use Join with a link in the sidebar."
    : "It shows up here once the folder you sync has their share. Accept their invite in Dropbox (or Google Drive, iCloud Drive) first, and make the folder available offline.";
  return (
    `<div class="side-card tip"><h2 class="cap">Waiting for a project from someone?</h2><p>${esc(text)}</p>` +
    `<button class="ghost small" id="intro">How Dovrel works</button></div>`
  );
}

function renderHome() {
  const home = $("home");
  if (!home || !app) return;
  if (homePage === "files") {
    if (setHTML(home, renderFilesPage())) bindFilesPage(home);
    return;
  }
  if (homePage === "notes") {
    if (setHTML(home, renderNotesPage())) bindNotesPage(home);
    return;
  }
  const projects = app.projects || [];
  const first = projects.length === 0;
  let html = "";
  if (!app.store_ok && !first && !projects.some((p) => p.on_sync))
    html +=
      `<div class="banner bad"><div class="t"><b>Dovrel can't find your Dovrel folder.</b> ` +
      `Show it where it is, in Dropbox, Google Drive or iCloud Drive.</div><button class="small" id="who2">Set it</button></div>`;
  if (maybe("signedOutOfSync"))
    html +=
      `<div class="banner bad sync-out"><div class="t"><b>You're signed out of Dovrel Sync.</b> ` +
      `Your versions of projects on Dovrel Sync wait on this computer until you sign in.</div>` +
      `<button class="small" id="signin2">Sign in</button></div>`;
  html += first ? firstTime() : comingBack();
  if (setHTML(home, `<div class="hmain${first ? " first" : " home-main"}">${html}</div>`)) bindHome(home);
}

function bindHome(home) {
  for (const b of home.querySelectorAll("[data-project]")) {
    b.addEventListener("click", async () => {
      const then = b.dataset.then;
      await select(b.dataset.project, { tab: b.dataset.tab || "thread" });
      if (then === "copy" && current === b.dataset.project) maybe("getCopy");
    });
  }
  const on = (id, f) => {
    const el = $(id);
    if (el) el.addEventListener("click", f);
  };
  on("add3", () => maybe("shareProject"));
  on("who2", () => maybe("editIdentity"));
  on("who3", () => maybe("editIdentity"));
  on("signin3", () => maybe("signIn"));
  on("signin2", async () => {
    if (await maybe("signIn")) refresh();
  });
  on("intro", () => maybe("showIntro"));
}
