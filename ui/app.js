// The page's spine: page-wide state, the bridge to the native commands, the toast, the one modal
// dialog, shared helpers, loading and refreshing, and the poll. The later scripts add one screen
// each and use these globals by name.
"use strict";

// ---- page-wide state

let app = null; // the AppState last received
let current = null; // the open project's name; null on the projects page
let view = null; // the open project's ProjectView
let mode = "thread"; // the open project tab
let panelTab = "people";
const selected = {}; // project name -> picked version id, or "now"
let busy = false; // a `call` is running
const drafts = {}; // project name -> the save message being typed
let lastError = null; // the last error toast's text
let tick = 0; // the poll counter
let listenAt = null; // where the listen tab puts its playhead
const YOU = "#3d8bff";
const THEM = "#ff5a4e";

// The names a computer account gets by default: nobody knows a person by them.
const ACCOUNT_NAMES = ["admin", "administrator", "user", "root", "owner", "guest", "default", "mac", "pc"];

// ---- the bridge

// The shell's global object: invoke(name, args) answers a promise of the command's result, or
// rejects with its refusal sentence; listen(event, handler) hands each event's payload over.
const shell = window.__DOVREL__ || null;

// A command without the busy rule, for calls that must not block the page.
function invoke(name, args = {}) {
  if (!shell) return Promise.reject("Dovrel's window isn't connected.");
  return shell.invoke(name, args);
}

// The sentence of a refusal, without the marker the save's fork offer reads.
function refusalText(refusal) {
  const text = refusal instanceof Error ? refusal.message : String(refusal);
  return text.startsWith("FORK: ") ? text.slice(6) : text;
}

// ---- helpers

function $(id) {
  return document.getElementById(id);
}

function esc(value) {
  if (value === null || value === undefined) return "";
  return String(value)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

let toastTimer = null;
function toast(message, ok = false) {
  if (!ok) lastError = message;
  const el = $("toast");
  el.textContent = message;
  el.className = ok ? "ok" : "";
  el.hidden = false;
  // A replacing toast plays its entrance again.
  el.style.animation = "none";
  void el.offsetWidth;
  el.style.animation = "";
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    el.hidden = true;
  }, ok ? 2600 : 7000);
}

async function call(name, args = {}, options = {}) {
  busy = true;
  document.body.classList.add("busy");
  // Only the buttons enabled now are given back: one disabled for a reason of its own stays so.
  const held = Array.from(document.querySelectorAll("button")).filter((b) => !b.disabled);
  for (const b of held) b.disabled = true;
  try {
    return await invoke(name, args);
  } catch (refusal) {
    if (!options.quiet) toast(refusalText(refusal));
    throw refusal;
  } finally {
    busy = false;
    document.body.classList.remove("busy");
    for (const b of held) b.disabled = false;
  }
}

function when(time) {
  const at = new Date(time);
  if (Number.isNaN(at.getTime())) return "";
  const now = new Date();
  const ago = now.getTime() - at.getTime();
  if (ago < 60000) return "just now";
  if (ago < 3600000) return Math.round(ago / 60000) + " min ago";
  const hm = at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (at >= today && ago >= 0) return "today " + hm;
  if (at >= yesterday && at < today) return "yesterday " + hm;
  return at.toLocaleDateString(undefined, { day: "numeric", month: "short" }) + " " + hm;
}

function color(user) {
  return app && user === app.user ? YOU : THEM;
}

function realName(user) {
  if (!user) return "";
  return ACCOUNT_NAMES.includes(user.trim().toLowerCase()) ? "" : user;
}

function avatar(user) {
  const el = document.createElement("div");
  el.className = "av";
  el.style.background = color(user);
  el.textContent = (user || "").charAt(0).toUpperCase();
  return el;
}

function day(time) {
  return new Date(time).toLocaleDateString(undefined, { day: "numeric", month: "long" });
}

function row(name) {
  return app && app.projects ? app.projects.find((p) => p.name === name) : undefined;
}

function onSync(name) {
  const r = row(name);
  return !!(r && r.on_sync);
}

function uploadOf(name) {
  const r = row(name);
  return r ? r.upload : undefined;
}

function uploading(name) {
  const u = uploadOf(name);
  return !!(u && u.saves && u.saves.length > 0);
}

function pct(upload) {
  if (!upload || !upload.bytes) return 0;
  return Math.floor((upload.bytes_done * 100) / upload.bytes);
}

function upLine(u) {
  if (u.offline) return "You're offline. It goes up when you're back online.";
  if (u.problem && !u.bytes_done) return esc(u.problem);
  if (u.files > 0 && u.files_done < u.files) {
    const k = Math.min(u.files_done + 1, u.files);
    const s = u.files > 1 ? "s" : "";
    return `Uploading ${k} of ${u.files} new file${s} · ${mb(u.bytes_done)} of ${mb(u.bytes)}`;
  }
  if (u.saves && u.saves.length) return "Uploading the version";
  return "Handing back once your versions are up";
}

function mb(bytes) {
  if (bytes > 1e9) return (bytes / 1e9).toFixed(1) + " GB";
  if (bytes > 1e8) return Math.round(bytes / 1e6) + " MB";
  return (bytes / 1e6).toFixed(1) + " MB";
}

// The style sheet's class of one change line.
function changeClass(line) {
  const classes = [];
  const bare = line.replace(/^\s+/, "");
  if (line.startsWith("~ track") || line.startsWith("[")) classes.push("track");
  else if (bare.startsWith("+")) classes.push("add");
  else if (bare.startsWith("\u2212")) classes.push("del");
  if (/^\s/.test(line)) classes.push("sub");
  return classes.join(" ");
}

function changeList(lines, limit = 0) {
  if (!lines || !lines.length) return "";
  const shown = limit ? lines.slice(0, limit) : lines;
  const items = shown.map((line) => {
    const cls = changeClass(line);
    return `<li${cls ? ` class="${cls}"` : ""}>${esc(plainLine(line))}</li>`;
  });
  return `<ul class="changes">${items.join("")}</ul>`;
}

// What setHTML last put into each element.
const lastMarkup = new WeakMap();
function setHTML(el, html) {
  if (lastMarkup.get(el) === html) return false;
  el.innerHTML = html;
  lastMarkup.set(el, html);
  return true;
}

const entranceTimers = new WeakMap();
function enter(el, kind = "enter") {
  if (!el) return;
  el.classList.remove("enter", "swap");
  void el.offsetWidth; // restarts an animation still running
  el.classList.add(kind);
  clearTimeout(entranceTimers.get(el));
  entranceTimers.set(el, setTimeout(() => el.classList.remove(kind), 500));
}

// ---- the dialog

function dialog(html, fill) {
  const dlg = $("dlg");
  const form = $("dlg-form");
  // A dialog still open gives way as if cancelled.
  if (dlg.open) {
    dlg.returnValue = "";
    dlg.close();
  }
  form.className = "";
  form.innerHTML = html;
  dlg.returnValue = "";
  for (const b of form.querySelectorAll("button[value]")) {
    b.addEventListener("click", () => {
      dlg.returnValue = b.value;
    });
  }
  if (fill) fill(form);
  dlg.showModal();
  const first = form.querySelector('input[type="text"], input:not([type]), textarea');
  if (first) first.focus();
  return new Promise((resolve) => {
    // The close of an earlier dialog may still be on its way while this one is open.
    const closed = () => {
      if (dlg.open) return;
      dlg.removeEventListener("close", closed);
      if (!dlg.returnValue) return resolve(null);
      const fields = {};
      for (const [key, value] of new FormData(form)) fields[key] = value;
      resolve(fields);
    };
    dlg.addEventListener("close", closed);
  });
}

function bindPicker(form) {
  for (const b of form.querySelectorAll("[data-pick]")) {
    b.addEventListener("click", async (event) => {
      event.preventDefault();
      const field = form.elements[b.dataset.pick];
      if (!field) return;
      const near = field.value.trim();
      let path;
      try {
        path = await invoke("pick_folder", { near: near || null });
      } catch (refusal) {
        toast(refusalText(refusal));
        return;
      }
      if (!path) return;
      field.value = path;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
}

// ---- loading and moving between pages

async function loadApp() {
  app = await invoke("state");
  renderSide();
  if (current === null) renderHome();
}

// The newest note of someone else not done yet, among this project's notes.
async function newestOpenNote(name) {
  let rows = [];
  try {
    rows = (await invoke("all_notes")) || [];
  } catch (refusal) {
    rows = [];
  }
  const r = rows.find((p) => p.name === name);
  const open = ((r && r.notes) || []).filter((n) => !n.mine && !n.done);
  open.sort((a, b) => (a.time < b.time ? 1 : a.time > b.time ? -1 : 0));
  return open[0];
}

function forgetProjectFrame() {
  delete $("project").dataset.name;
}

async function select(name, options = {}) {
  const tab = options.tab || "thread";
  let save = options.save || null;
  let at = options.at === undefined ? null : options.at;
  if (tab === "listen" && !save) {
    const note = await newestOpenNote(name);
    if (note) {
      save = note.save;
      at = note.at;
    }
  }
  current = name;
  mode = tab;
  listenAt = at;
  if (save) selected[name] = save;
  else if (tab === "listen") delete selected[name];
  view = null;
  $("home").hidden = true;
  const project = $("project");
  project.hidden = false;
  forgetProjectFrame();
  setHTML(project, '<p class="nothing">Loading…</p>');
  enter(project);
  renderSide();
  await refresh();
  if (tab === "listen" && !selected[name] && view && view.timeline) {
    const versions = view.timeline.filter((v) => !v.safety);
    const pick = versions.find((v) => v.open_notes > 0) || versions.find((v) => v.audio > 0);
    if (pick) {
      selected[name] = pick.id;
      renderProject();
    }
  }
  maybeIntro(name);
}

function goHome() {
  homePage = "projects";
  stopListening();
  closePanel();
  current = null;
  view = null;
  const project = $("project");
  project.hidden = true;
  forgetProjectFrame();
  const home = $("home");
  home.hidden = false;
  enter(home);
  loadApp().catch((refusal) => toast(refusalText(refusal)));
}

// A back button over the page that stands in for the project.
function projectStandIn(html) {
  const project = $("project");
  forgetProjectFrame();
  if (setHTML(project, `<div class="files-page"><button class="back" id="home-btn">‹ Projects</button>${html}</div>`)) {
    $("home-btn").addEventListener("click", goHome);
  }
}

async function refresh() {
  try {
    await loadApp();
  } catch (refusal) {
    // The last state stays.
  }
  autoShareOthers();
  if (current === null) return;
  const name = current;
  const r = row(name);
  if (r && r.gone) {
    const before = lastMarkup.get($("project"));
    projectStandIn(goneBand(r));
    if (lastMarkup.get($("project")) !== before) {
      for (const b of $("project").querySelectorAll("[data-fact]")) {
        b.addEventListener("click", () => projectAction(name, b.dataset.fact));
      }
    }
    return;
  }
  let answer;
  try {
    answer = await invoke("project", { name });
  } catch (refusal) {
    if (current === name) projectStandIn(`<div class="banner bad"><div class="t">${esc(refusalText(refusal))}</div></div>`);
    return;
  }
  // The user moved on while it loaded.
  if (current !== name) return;
  view = answer;
  if (hasStems(view) && (mode === "stems" || !stemsCached(name) || tick % 4 === 0)) loadStems(name);
  const msg = $("msg");
  const typing = msg && document.activeElement === msg;
  const caret = typing ? [msg.selectionStart, msg.selectionEnd, msg.selectionDirection] : null;
  renderProject();
  refreshHandoffList();
  autoShare(name);
  const box = $("msg");
  if (typing && box && box !== msg) {
    box.focus();
    box.setSelectionRange(caret[0], caret[1], caret[2]);
  }
}

// ---- the poll

function poll(force = false) {
  tick += 1;
  if (busy) return;
  if (document.hidden && !force && tick % 4 !== 0) return;
  refresh();
}

let soonTimer = null;
function soon() {
  clearTimeout(soonTimer);
  soonTimer = setTimeout(() => poll(true), 400);
}

setInterval(() => poll(false), 4000);
window.addEventListener("focus", soon);
document.addEventListener("visibilitychange", () => {
  if (!document.hidden) soon();
});
document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape" || $("dlg").open) return;
  if (!$("sheet").hidden) closeSheet();
  else if (!$("panel").hidden) closePanel();
});

// ---- the open project

const EXPORT_MENU = {
  Live: "File › Export Audio/Video",
  Logic: "File › Bounce › Project or Section",
  GarageBand: "Share › Export Song to Disk",
  "FL Studio": "File › Export › Wave file",
  Reaper: "File › Render",
  Bitwig: "File › Export Audio",
  "Studio One": "Song › Export Mixdown",
  Cubase: "File › Export › Audio Mixdown",
};
const LEVEL = { block: "✕", fix: "!", info: "i" };

// A function of a screen that a later script brings; without it the caller goes on without.
function maybe(name, ...args) {
  const f = window[name];
  return typeof f === "function" ? f(...args) : undefined;
}

function daw(v = view) {
  return (v && v.daw) || "Live";
}

function detail(v = view) {
  return (v && v.detail) || "full";
}

function readsSets(v = view) {
  return detail(v) !== "opaque";
}

function setName(path) {
  if (view && view.set_names && view.set_names[path]) return view.set_names[path];
  return String(path).split("/").pop().replace(/\.als$/i, "");
}

function mainSet(v = view) {
  const sets = (v && v.sets) || [];
  return sets.find((s) => setName(s).toLowerCase() === String(v.name).toLowerCase()) || sets[0];
}

function myDaws() {
  const daws = (app && app.daws) || [];
  if (!daws.length) return "your DAW";
  if (daws.length === 1) return daws[0];
  return daws.slice(0, -1).join(", ") + " or " + daws[daws.length - 1];
}

function todayCount(v = view) {
  const today = new Date().toDateString();
  return ((v && v.journal) || []).filter((e) => new Date(e.time).toDateString() === today).length;
}

function put(el, html) {
  if (el && setHTML(el, html)) bindProject(el);
}

function unsavedOf(v) {
  const l = v.local;
  return !!(l && ((l.added || []).length || (l.modified || []).length || (l.removed || []).length));
}

// Whether everyone saves when they like: true unless the agreed rhythm is taking turns.
function fernwickOf(v) {
  const f = window.fernwick;
  if (typeof f === "function") return !!f(v);
  return !(v && v.workflow && v.workflow.rhythm === "turns");
}

function onOwnLine(v) {
  return !!(v.line && v.line.own);
}

function buildFrame(project, name) {
  project.dataset.name = name;
  lastMarkup.delete(project);
  maybe("stopListening");
  project.innerHTML =
    `<header id="phead" class="phead"></header>` +
    `<div class="pbody"><div id="ov" class="overview"><div id="top"></div>` +
    `<section id="detail" class="band"><div id="dhead"></div><div id="vlisten" class="listen" hidden></div></section>` +
    `<div id="drest"></div><div id="thread" class="thread"></div></div>` +
    `<section id="tabpage" class="tabpage" hidden></section></div>` +
    `<div id="nowbar" class="nowbar" hidden></div><footer id="pbar" class="pbar"></footer>`;
}

function renderTabPage(v) {
  if (mode === "story") return maybe("renderStory", v) || "";
  if (mode === "changes")
    return (maybe("renderSince", v) || "") + `<div class="changes-page">${maybe("renderChanges", v) || ""}</div>`;
  if (mode === "names") return maybe("renderNames", v) || "";
  if (mode === "stems") return maybe("renderStems", v) || "";
  if (mode === "work") return maybe("renderWorkflow", v) || "";
  return "";
}

function renderProject() {
  const project = $("project");
  if (!view || current === null) return;
  const v = view;
  if ((!readsSets(v) && (mode === "story" || mode === "names")) || (mode === "stems" && !maybe("hasStems", v)))
    mode = "thread";
  const fresh = project.dataset.name !== current || !$("phead");
  if (fresh) buildFrame(project, current);
  const here = !!(v.local_path && v.local);
  const lost = !!(v.local_path && !v.local);
  const unsaved = here && unsavedOf(v);
  put($("phead"), renderHead(v, here));
  const overview = mode === "thread" || mode === "listen";
  $("ov").hidden = !overview;
  $("ov").classList.toggle("listening", mode === "listen");
  $("tabpage").hidden = overview;
  let item = null;
  if (overview) {
    item = selectedItem(v);
    if (mode === "listen" && (item === "now" || !item || !(item.audio > 0))) {
      const heard = (v.timeline || []).find((s) => !s.safety && s.audio > 0);
      if (heard) {
        selected[current] = heard.id;
        item = heard;
      }
    }
    const top =
      mode === "listen"
        ? maybe("renderListenPick", v) || ""
        : renderDecisions(v, here, unsaved) + renderNowEntry(v, here, lost, unsaved, item === "now");
    put($("top"), top);
    put($("thread"), renderThread(v));
    put($("dhead"), renderDetailHead(v, item, here));
    put($("drest"), renderDetailRest(v, item, here));
  } else put($("tabpage"), renderTabPage(v));
  put($("pbar"), renderBar(v, here, lost, unsaved));
  const picked = item === "now" ? "now" : item ? item.id : "";
  if (fresh) enter(project);
  else if (project.dataset.tab !== mode) enter(overview ? $("ov") : $("tabpage"));
  else if (overview && project.dataset.picked !== picked) enter($("detail"), "swap");
  project.dataset.tab = mode;
  project.dataset.picked = picked;
  if (!$("panel").hidden) maybe("renderPanel");
  maybe("syncListen");
  maybe("renderNowBar");
}

function renderHead(v, here) {
  let chip = "";
  if (onOwnLine(v)) chip = `<span class="chip branch">your line</span>`;
  else if (v.branch && v.branch !== "main") chip = `<span class="chip branch">side branch: ${esc(v.branch)}</span>`;
  const r = row(v.name);
  const moving = app && app.moving && app.moving.name === v.name;
  if ((onSync(v.name) && !(r && r.moved_to) && !(v.moved && v.moved !== null)) || moving) chip += syncChip(v.name);
  const others = otherPeople(v);
  const n = versionCount(v);
  const withText = (others.length ? "with " + others.join(" and ") : "only you so far") + ` · ${n} version${n === 1 ? "" : "s"}`;
  const faces = [app.user, ...others].slice(0, 4).map((u) => avatar(u).outerHTML).join("");
  const set = mainSet(v);
  const open =
    here && set ? `<button class="ghost" data-open="${esc(set)}" title="${esc(set)}">▶ Open in ${esc(daw(v))}</button>` : "";
  return (
    `<div class="ptop"><div class="ptitle"><h1><span class="proj-name">${esc(v.name)}</span>${chip}</h1>` +
    `<span class="with">${esc(withText)}</span></div>` +
    `<button class="ghost people" data-panel="people"><span class="faces">${faces}</span>People</button>` +
    open + renderMore(v, here) + `</div>` +
    `<nav class="ptabs" aria-label="${esc(v.name)}">${renderTabs(v)}</nav>`
  );
}

function renderTabs(v) {
  const tabs = [["thread", "Overview", true, ""], ["listen", "Listen", true, ""]];
  tabs.push(["story", "Story", readsSets(v), ""]);
  tabs.push(["changes", "Changes", true, ""]);
  tabs.push(["stems", "Stems", !!maybe("hasStems", v), maybe("stemsBadge", v) || ""]);
  const issues = Number(maybe("nameIssues", v)) || 0;
  tabs.push(["names", "Track names", readsSets(v), issues > 0 ? `${issues} to fix` : ""]);
  const agree = v.workflow && v.workflow.doc && !v.workflow.mine;
  tabs.push(["work", "How we work", true, agree ? "to agree" : ""]);
  return tabs
    .filter((t) => t[2])
    .map(([m, label, , badge]) => {
      const on = m === mode ? ` class="on" aria-current="page"` : "";
      return `<button data-mode="${m}"${on}>${esc(label)}${badge ? `<span class="tb-badge">${esc(badge)}</span>` : ""}</button>`;
    })
    .join("");
}

function syncChip(name) {
  const up = uploadOf(name);
  const saves = up && up.saves ? up.saves.length : 0;
  const waiting = saves > 0 || !!(up && up.handing_back);
  // The title comes as mark-up already: the upload line escapes what it carries.
  const chip = (cls, text, title) =>
    `<span class="chip sync${cls ? " " + cls : ""}"${title ? ` title="${title}"` : ""}><i></i>${esc(text)}</span>`;
  const m = app && app.moving;
  if (m && m.name === name) {
    const where = m.to_sync ? "Moving to Dovrel Sync" : "Moving to the Dovrel folder";
    return chip("up", where + (m.total ? ` · ${m.done} of ${m.total} files` : ""), "");
  }
  const line = up ? upLine(up) : "";
  if (up && up.offline && waiting) {
    const text = saves === 1 ? "Offline · 1 version goes up when you're back" : saves > 1 ? `Offline · ${saves} versions go up when you're back` : "Offline · hand back goes up when you're back";
    return chip("problem", text, line);
  }
  if (up && up.problem)
    return chip("problem", waiting ? "Dovrel Sync · waiting to upload" : "Dovrel Sync · something didn't go up", esc(up.problem));
  if (saves > 0) return chip("up", "Dovrel Sync · uploading" + (up.bytes_done > 0 ? ` ${pct(up)}%` : ""), line);
  if (waiting) return chip("up", "Dovrel Sync · handing back", line);
  if (app && app.sync_offline)
    return chip("problem", "Dovrel Sync · offline", esc("Dovrel Sync can't be reached. You can keep working and saving; it all goes up when you're back online."));
  return chip("", "Dovrel Sync", esc("Its versions are kept by Dovrel Sync"));
}

function renderPlugins(v) {
  if (!readsSets(v))
    return `<p class="nothing">Dovrel can't see which plugins a ${esc(daw(v))} project uses. Ask your collaborator whether they have yours, or freeze the tracks that use them.</p>`;
  if (!(v.plugins || []).length) {
    const own = daw(v) === "Live" ? "devices" : "instruments and effects";
    return `<p class="nothing">This set only uses ${esc(daw(v))}'s own ${own}. Nothing to worry about.</p>`;
  }
  const machines = v.machines || [];
  const isHere = (m) => (m.install ? m.install === v.me_install : m.machine === v.me);
  const heads = machines
    .map((m) => `<th class="m">${esc(m.user)}${isHere(m) ? " (you)" : ""}<div class="fmt">${esc(m.os)}</div></th>`)
    .join("");
  const rows = v.plugins.map((p) => {
    const tracks = p.tracks.map((t) => esc(t) + (p.unfrozen_tracks.includes(t) ? "" : " ❄")).join(", ");
    const cells = machines
      .map((m, i) => {
        const have = p.have[i];
        if (have === "yes") return `<td class="m"><span class="yes">✓</span></td>`;
        if (have === "no") return `<td class="m"><span class="no">✗</span></td>`;
        return `<td class="m"><span class="alt" title="installed, but not in this format">${esc(have)} only</span></td>`;
      })
      .join("");
    return (
      `<tr><td>${esc(p.name)} <span class="fmt">${esc(p.format)}</span>${p.vendor ? ` <span class="fmt">${esc(p.vendor)}</span>` : ""}</td>` +
      `<td class="tr">${tracks}</td>${cells}</tr>`
    );
  });
  let note = "❄ = frozen track: it plays everywhere, even without the plugin.";
  if (daw(v) === "Live") note += " “VST3 only” = installed, but not in the format the set uses (Live won't swap AU ↔ VST3 by itself).";
  if (machines.length < 2) note += " Your collaborator's column appears once they've opened this project in Dovrel.";
  return (
    `<table class="plugins"><thead><tr><th>Plugin</th><th>Used on</th>${heads}</tr></thead><tbody>${rows.join("")}</tbody></table>` +
    `<p class="machines-note">${esc(note)}</p>`
  );
}

// Controls found by id inside one region: the same ids may stand in a hidden page too.
function within(el, id) {
  return el.querySelectorAll(`[id="${id}"]`);
}

const PROJECT_IDS = {
  reveal: () => call("reveal", { name: current }).catch(() => {}),
  invite: () => maybe("inviteHelp", current),
  "rename-me": async () => {
    await maybe("editIdentity");
    refresh();
  },
  move: () => maybe("moveProject"),
  follow: () => maybe("followMove"),
  "join-p": () => maybe("joinWithLink"),
  getcopy: () => maybe("getCopy"),
  "sync-delete": () => deleteForEveryone(current),
  "sync-leave": () => leaveProject(current),
  relink: () => relink(),
  take: () => take(),
  handback: () => handBack(),
  save: () => doSave(),
  savebranch: () => saveAsBranch(),
  discard: () => discard(),
  "discard-damaged": () => discard(),
  makelatest: () => makeLatest(),
  bring: () => maybe("bringPicker"),
  "cmp-pick": () => maybe("pickCompare"),
  "rules-edit": () => maybe("editRules"),
  claim: () => maybe("claimParts"),
  "home-btn": () => goHome(),
  intro: () => maybe("showIntro"),
  "report-p": () => maybe("reportProblem"),
  "safety-toggle": () => {
    showSafety = !showSafety;
    renderProject();
  },
  "bar-more": () => {
    const menu = $("bar-menu");
    if (menu) menu.hidden = !menu.hidden;
  },
  "daw-ok": () => {
    try {
      localStorage.setItem("dovrel.daw." + current, "1");
    } catch (failure) {
      // The explanation simply shows again.
    }
    renderProject();
  },
};

function bindData(el, attr, f) {
  for (const b of el.querySelectorAll(`[${attr}]`)) b.addEventListener("click", () => f(b));
}

function bindProject(el) {
  for (const [id, f] of Object.entries(PROJECT_IDS)) for (const b of within(el, id)) b.addEventListener("click", f);
  bindData(el, "data-open", (b) => call("open_set", { name: current, set: b.dataset.open }).catch(() => {}));
  bindData(el, "data-cmp", (b) => maybe("openCompare", b.dataset.cmp, b.dataset.cmpB));
  bindData(el, "data-parts", (b) => maybe("bringParts", b.dataset.parts));
  bindData(el, "data-keep", (b) => resolve(b.dataset.keep, b.dataset.who));
  bindData(el, "data-go", (b) => restore(b.dataset.go, b.dataset.label));
  bindData(el, "data-panel", (b) => maybe("openPanel", b.dataset.panel));
  bindData(el, "data-sel", (b) => {
    selected[current] = b.dataset.sel;
    if (mode !== "listen") mode = "thread";
    renderProject();
    const body = $("project").querySelector(".pbody");
    if (body) body.scrollTo({ top: 0, behavior: "smooth" });
  });
  bindData(el, "data-mode", async (b) => {
    if (b.dataset.mode === "stems") await maybe("loadStems", current);
    mode = b.dataset.mode;
    renderProject();
    const body = $("project").querySelector(".pbody");
    if (body) body.scrollTop = 0;
  });
  bindData(el, "data-more", (b) => {
    const v = (view.timeline || []).find((s) => s.id === b.dataset.more);
    const list = b.previousElementSibling;
    if (v && list) list.outerHTML = changeList(v.changes);
    b.remove();
  });
  for (const d of el.querySelectorAll("details.handoff"))
    d.addEventListener("toggle", () => {
      handoffOpen = d.open;
    });
  for (const box of within(el, "msg")) bindMessage(box);
  maybe("bindWorkflow", el);
  maybe("bindLine", el);
  maybe("bindSuggest", el);
  maybe("bindStems", el);
}

// The message lives in drafts, never in the mark-up, so typing never rebuilds the page.
function bindMessage(box) {
  const name = current;
  box.value = drafts[name] || "";
  box.addEventListener("input", () => {
    drafts[name] = box.value;
  });
  box.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    if (view && (view.me_holding || onOwnLine(view))) doSave();
    else saveAsBranch();
  });
}

function versionById(id) {
  return ((view && view.timeline) || []).find((s) => s.id === id);
}

async function doSave({ fork = false, branch = null } = {}) {
  const name = current;
  const message = (drafts[name] || "").trim();
  if (!message) {
    toast("Write a few words about what you changed.");
    return;
  }
  const wasLine = view && onOwnLine(view);
  try {
    await call("save", { name, message, branch, allowFork: fork }, { quiet: true });
  } catch (refusal) {
    const text = refusal instanceof Error ? refusal.message : String(refusal);
    if (!fork && text.startsWith("FORK:") && text.includes("newer version")) {
      const html =
        `<h3>Someone saved in the meantime</h3><p>${esc(refusalText(text))}</p>` +
        `<p>Nothing is lost: both versions stay in the timeline.</p>` +
        `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Save as second version</button></div>`;
      if (await dialog(html)) doSave({ fork: true, branch });
    } else toast(refusalText(text));
    return;
  }
  drafts[name] = "";
  const box = $("msg");
  if (box) box.value = "";
  maybe("syncNext", name);
  afterSave(name, wasLine);
}

async function afterSave(name, wasLine) {
  const up = uploadOf(name);
  if (up && up.offline) {
    toast("Saved here. It goes up when you're back online.", true);
    refresh();
    return;
  }
  const next = nextUp(view);
  if (wasLine) {
    await refresh();
    const line = (view && view.line) || {};
    let text = "Saved on your line.";
    if (uploading(name)) text = "Saved here. It goes into the shared version once it's uploaded to Dovrel Sync.";
    else if (!(line.not_shared || []).length) text = "Saved, and it's in the shared version.";
    else if (line.held_by) text = `Saved on your line. It goes into the shared version when ${line.held_by} hands back.`;
    else if (line.questions && line.questions.length)
      text = "Saved on your line. You and someone else changed the same thing: choose above what goes in.";
    toast(text, true);
    return;
  }
  toast(
    onSync(name)
      ? `Version saved here. It's going up to Dovrel Sync; ${next} gets it once it's there.`
      : `Version saved. ${next} can get it once the Dovrel folder has synced.`,
    true
  );
  refresh();
}

async function saveAsBranch() {
  const html =
    `<h3>Save as a side branch</h3><p>Try an idea without touching the main version. You can always go back to main from the timeline.</p>` +
    `<label>Branch name<input name="b" placeholder="other-drop"></label>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Save on branch</button></div>`;
  const fields = await dialog(html);
  if (fields && fields.b.trim()) doSave({ branch: fields.b.trim() });
}

async function handBackFreely(v, name) {
  let html =
    `<h3>Hand back the set?</h3><p>The others' versions that waited go into the shared version now, on top of yours. Where you both changed the same track, they choose.</p>`;
  if (unsavedOf(v)) html += `<p class="problem">You have changes you didn't save as a version yet. They stay on your line.</p>`;
  html += `<div class="btns"><button value="">Not yet</button><button class="primary" value="ok">Hand back</button></div>`;
  if (!(await dialog(html))) return;
  try {
    await call("hand_back", { name });
  } catch (refusal) {
    return;
  }
  maybe("syncNext", name);
  const up = uploadOf(name);
  if (up && up.offline) toast("Handed back here. The others see it when you're back online and your versions are up.", true);
  else if (uploading(name)) toast("Handed back. The others see it once your versions are uploaded.", true);
  else toast("Handed back. The others' work goes in now.", true);
  refresh();
}

// The sentence that opens the hand-back dialog: whose version the others go on from.
function handBackOpening(v, base, savedNow) {
  if (!base) return "";
  if (onOwnLine(v))
    return savedNow
      ? "Your versions are in the shared version; the others go on from there."
      : "You didn't save a new version: the others go on from the shared version as it is.";
  return savedNow
    ? `They go on from your version “${base.message}”.`
    : `You didn't save a new version, so they go on from “${base.message}”, the one you took.`;
}

function handBackItem(it, i) {
  if (it.ok === true) return `<li class="s-ok"><span class="mk">✓</span><span>${esc(it.text)}</span></li>`;
  const under = it.fix || it.hint ? `<div class="fix">${esc(it.fix || `Dovrel ticks this when it sees ${it.hint}.`)}</div>` : "";
  if (it.ok === null)
    return `<li class="tick"><label><input type="checkbox" data-hb-tick="${i}"><span>${esc(it.text)}</span></label>${under}</li>`;
  return `<li class="s-warn"><span class="mk">${it.hard ? "✕" : "!"}</span><span>${esc(it.text)}</span>${under}</li>`;
}

function handBackChips(base) {
  const summary = summarize(base.changes || [], 6);
  if (!summary) return "";
  const parts = summary.replace(/ and (\d+ more)$/, ", $1").split(", ");
  return `<div class="hb-chips">${parts.map((s) => `<span class="chip">${esc(s)}</span>`).join("")}</div>`;
}

async function handBack() {
  const v = view;
  const name = current;
  if (onOwnLine(v) && fernwickOf(v)) return handBackFreely(v, name);
  const next = nextUp(v);
  if ((v.general || []).some((c) => c.text.startsWith("You have changes"))) {
    toast(`Save a version first, so ${buddy(v)} gets your changes.`);
    return;
  }
  let agreed = null;
  try {
    agreed = (await maybe("handBackChecklist", v)) || null;
  } catch (failure) {
    agreed = null;
  }
  const items = handoffItems(v, agreed).items;
  const open = items.filter((it) => it.ok !== true);
  const done = items.filter((it) => it.ok === true);
  const base = versionById(v.base);
  const savedNow = !!(base && base.mine && v.holder && ms(base.time) > ms(v.holder.time));
  const opening = handBackOpening(v, base, savedNow);
  let html = `<h3>Hand back to ${esc(next)}?</h3><p>${esc((opening ? opening + " " : "") + `Close the set in ${daw(v)} after, so you don't edit it by accident.`)}</p>`;
  if (savedNow && base) html += handBackChips(base);
  const audio = base ? base.audio || 0 : 0;
  const others = otherPeople(v);
  const note = audio > 0 ? `♪ ${audio} ${audio > 1 ? "bounces and stems" : "bounce"} attached` : "No bounce on this version: they'll have to open the set to hear it";
  html += `<div class="hb-to">${avatar(others[0] || buddy(v)).outerHTML}<span>Goes to ${esc(next)}</span><span class="hb-audio">${esc(note)}</span></div>`;
  const list = [...open, ...done];
  if (open.length) html += `<p>Not everything is done yet:</p>`;
  if (list.length) html += `<ul class="hb-list">${list.map(handBackItem).join("")}</ul>`;
  if (v.workflow && v.workflow.doc && !v.workflow.agreed)
    html += `<p class="tip">Your workflow's checklist isn't checked yet: not everyone has agreed to it.</p>`;
  html += `<p class="tip">Changed your mind later? Take it back, as long as nobody has taken it yet.</p>`;
  html += `<div class="btns"><button value="">Not yet</button><button class="primary" id="hb-go" value="ok">Hand back</button></div>`;
  const label = (form) => {
    const problem = open.some((it) => it.ok === false);
    const unticked = Array.from(form.querySelectorAll("[data-hb-tick]")).some((b) => !b.checked);
    form.querySelector("#hb-go").textContent = problem || unticked ? "Hand back anyway" : "Hand back";
  };
  const fields = await dialog(html, (form) => {
    label(form);
    for (const b of form.querySelectorAll("[data-hb-tick]")) b.addEventListener("change", () => label(form));
  });
  if (!fields) return;
  try {
    await call("hand_back", { name });
  } catch (refusal) {
    return;
  }
  maybe("syncNext", name);
  const up = uploadOf(name);
  if (up && up.offline)
    toast(`Handed back here. ${next} sees it when you're back online and your versions are up; close the set in ${daw(v)} meanwhile.`, true);
  else if (uploading(name))
    toast(`Handed back. ${next} can take the set once your versions are uploaded; close it in ${daw(v)} so you don't edit it by accident.`, true);
  else toast(`Handed back. ${next} can take the set now; close it in ${daw(v)} so you don't edit it by accident.`, true);
  refresh();
}

async function take() {
  const v = view;
  const name = current;
  const before = v.base;
  const line = onOwnLine(v) ? v.line : null;
  const freely = line && fernwickOf(v);
  const fresh = !!(line && (line.new_shared || []).length);
  if (freely) {
    let html =
      `<h3>Take the set for a big change?</h3><p>For changes that touch every track: cutting bars, moving everything to make room for an intro. ` +
      `While you have it, the others keep working and saving; their versions go in after you hand back.</p>`;
    if (fresh) html += `<p>The newest shared version comes into your set first. Close the set in ${esc(daw(v))}, and reopen it after.</p>`;
    html += `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Take the set</button></div>`;
    if (!(await dialog(html))) return;
  }
  try {
    await call("take", { name });
  } catch (refusal) {
    return;
  }
  toast(fresh ? `It's yours, with the newest shared version. Reopen the set in ${daw(v)}.` : `It's yours. Open the set in ${daw(v)}.`, true);
  await refresh();
  if (before && view && view.base !== before) maybe("sinceYouHadIt", before);
}

async function restore(id, label) {
  const v = view;
  const name = current;
  const unsaved = !!(v.local_path && v.local) && unsavedOf(v);
  let html =
    `<h3>Go to "${esc(label)}"?</h3><p>Your project folder will be changed to look exactly like this save. Close the set in ${esc(daw(v))} first, and reopen it after.</p>`;
  if (unsaved) html += `<p class="problem">You have unsaved changes. Dovrel keeps them as a safety copy in the timeline first.</p>`;
  html += unsaved
    ? `<div class="btns"><button value="">Cancel</button><button class="danger" value="ok">Discard and go</button></div>`
    : `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Go</button></div>`;
  if (!(await dialog(html))) return;
  try {
    await call("restore", { name, id, discard: unsaved });
  } catch (refusal) {
    return;
  }
  toast(`Done. Reopen the set in ${daw(v)}.`, true);
  refresh();
}

async function resolve(id, who) {
  try {
    await call("resolve", { name: current, keep: id });
  } catch (refusal) {
    return;
  }
  toast(`Continuing with ${who}'s version. The other one stays in the timeline.`, true);
  refresh();
}

async function discard() {
  const v = view;
  const name = current;
  const base = versionById(v.base);
  const html =
    `<h3>Throw away your unsaved changes?</h3>` +
    `<p>Your project folder goes back to ${base ? `“${esc(base.message)}”` : "your last save"}. Close the set in ${esc(daw(v))} first, and reopen it after.</p>` +
    `<p class="tip">Just in case, Dovrel keeps your changes as a safety copy in the timeline.</p>` +
    `<div class="btns"><button value="">Cancel</button><button class="danger" value="ok">Discard</button></div>`;
  if (!(await dialog(html))) return;
  try {
    await call("restore", { name, id: v.base, discard: true });
  } catch (refusal) {
    return;
  }
  drafts[name] = "";
  toast(`Discarded. Reopen the set in ${daw(v)}.`, true);
  refresh();
}

async function makeLatest() {
  const v = view;
  const name = current;
  const base = versionById(v.base);
  const html =
    `<h3>Make ${base ? `“${esc(base.message)}”` : "this save"} the latest?</h3>` +
    `<p>Dovrel saves it again on top of the newest version, so the others get it next time. The newer saves stay in the timeline.</p>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Make it the latest</button></div>`;
  if (!(await dialog(html))) return;
  try {
    await call("make_latest", { name });
  } catch (refusal) {
    return;
  }
  toast("Done. This is the latest version now.", true);
  refresh();
}

async function relink() {
  const name = current;
  let path = null;
  try {
    path = await invoke("pick_folder", { near: (view && view.local_path) || null });
  } catch (refusal) {
    toast(refusalText(refusal));
    return;
  }
  if (!path) return;
  try {
    await call("relink", { name, path });
  } catch (refusal) {
    return;
  }
  toast("Found it. Dovrel uses this folder from now on.", true);
  refresh();
}

// ---- the compare sheet

function closeSheet() {
  $("sheet").hidden = true;
}

// ---- this computer's identity and invitations

async function editIdentity() {
  const known = app && (app.store_ok || app.sync_ready);
  const label = app && app.sync_ready
    ? "Dovrel folder you sync (optional: projects on Dovrel Sync don't need one)"
    : "Dovrel folder you sync (in Dropbox, Google Drive or iCloud Drive)";
  const html =
    `<h3>${known ? "You" : "Use a folder you sync"}</h3>` +
    `<p>The others see your name on every version you save.</p>` +
    `<label>Name<input name="user" placeholder="The name the others know you by" value="${esc(realName(app ? app.user : ""))}"></label>` +
    `<label>${esc(label)}<span class="pathpick"><input name="root" value="${esc(app ? app.store_root : "")}">` +
    `<button type="button" class="small" data-pick="root">Choose…</button></span></label>` +
    `<p class="tip">This computer: ${esc(app ? app.machine : "")} · ${esc(app ? app.plugin_count : 0)} plugins found</p>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Save</button></div>`;
  const fields = await dialog(html, bindPicker);
  if (!fields) return;
  if (!fields.user.trim()) {
    toast("Write your name, so the others know who saved what.");
    return;
  }
  try {
    app = await call("set_identity", { user: fields.user, storeRoot: fields.root });
  } catch (refusal) {
    return;
  }
  if (current !== null) refresh();
  else {
    renderSide();
    renderHome();
  }
}

async function joinFromLink(link) {
  const code = link.slice("dovrel://join/".length);
  const html =
    `<h3>Join a project</h3>` +
    `<p>This invitation is for a project on Dovrel Sync, which this version of Dovrel can't reach yet.</p>` +
    `<div class="join-facts"><div class="cap">Invite code</div><div class="join-code">${esc(code)}</div></div>` +
    `<div class="btns"><button class="primary" value="ok">OK</button></div>`;
  await dialog(html);
}

async function checkJoinLink() {
  let link = null;
  try {
    link = await invoke("take_join_link");
  } catch (refusal) {
    link = null;
  }
  if (!link) return false;
  joinFromLink(link);
  return true;
}

// ---- start

document.addEventListener("DOMContentLoaded", async () => {
  $("home").hidden = false;
  if (shell && shell.listen) {
    shell.listen("join-link", () => checkJoinLink());
    shell.listen("signed-in", (event) => signedIn(event));
    shell.listen("sync-changed", () => soon());
  }
  try {
    await loadApp();
  } catch (refusal) {
    toast(refusalText(refusal));
    return;
  }
  const hadLink = await checkJoinLink();
  const canSignIn = app.sign_in && app.sign_in.available;
  if (!hadLink && !app.store_ok && !app.sync_ready && !canSignIn) editIdentity();
});
