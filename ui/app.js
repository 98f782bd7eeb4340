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
  let notes = [];
  try {
    notes = (await invoke("all_notes")) || [];
  } catch (refusal) {
    notes = [];
  }
  const open = notes.filter((n) => n.project === name && !n.mine && !n.done);
  open.sort((a, b) => (a.time < b.time ? 1 : a.time > b.time ? -1 : 0));
  return open[0];
}

function forgetProjectFrame() {
  $("project").builtFor = null;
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
    const pick = versions.find((v) => v.open_notes > 0) || versions.find((v) => v.has_audio);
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

function renderProject() {
  const project = $("project");
  if (!view) return;
  const name = current;
  if (project.builtFor !== name) {
    project.builtFor = name;
    lastMarkup.delete(project);
  }
  const html =
    `<header class="proj-head"><button class="back" id="home-btn">‹ Projects</button>` +
    `<h1 class="proj-name">${esc(name)}</h1></header>` +
    `<div class="body"><p class="nothing">This project's page is on its way.</p></div>`;
  if (setHTML(project, html)) $("home-btn").addEventListener("click", goHome);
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
