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
let callsDone = 0; // `call`s answered, so that a refresh asked before one knows its answer is old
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
    callsDone += 1;
    busy = false;
    document.body.classList.remove("busy");
    for (const b of held) b.disabled = false;
  }
}

// One formatter for every hour and minute the page shows: making one for each time, as
// toLocaleTimeString does, costs more than the rest of drawing a long thread.
const HM_FORMAT = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });

function clockTime(at) {
  return Number.isNaN(at.getTime()) ? "Invalid Date" : HM_FORMAT.format(at);
}

function when(time) {
  const at = new Date(time);
  if (Number.isNaN(at.getTime())) return "";
  const now = new Date();
  const ago = now.getTime() - at.getTime();
  if (ago < 60000) return "just now";
  if (ago < 3600000) return Math.round(ago / 60000) + " min ago";
  const hm = clockTime(at);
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

// A queued version's word in its row: it is uploading only while a drain sends it.
function uploadWord(u) {
  if (u.sending) return `uploading ${pct(u)}%`;
  if (u.offline) return "waiting to go up";
  return "waiting to upload";
}

function upLine(u) {
  if (u.offline) return "You're offline. It goes up when you're back online.";
  if (u.problem && !u.bytes_done) return esc(u.problem);
  if (!u.sending && u.saves && u.saves.length) return "Waiting to upload. Dovrel sends it in a moment.";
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

let dialogSerial = 0; // which call of dialog() the one dialog element belongs to now

function dialog(html, fill) {
  const dlg = $("dlg");
  const form = $("dlg-form");
  const serial = ++dialogSerial;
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
  // Enter does what the dialog asks about, except where that would throw work away: there it
  // stays on Cancel.
  const first = form.querySelector('input[type="text"], input:not([type]), textarea') || form.querySelector(".btns button.primary");
  if (first) first.focus();
  return new Promise((resolve) => {
    // The close of an earlier dialog may still be on its way while this one is open.
    // A dialog that gave way to a later one ends as cancelled, and never reads the later one's
    // fields as its own.
    const closed = () => {
      if (serial !== dialogSerial) {
        dlg.removeEventListener("close", closed);
        return resolve(null);
      }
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
  if (options.intro !== false) maybeIntro(name);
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

// The project answer `view` was made from, which the page names when it asks again, so that it
// hears only what changed since: with a long history nearly all of the view is the timeline.
let viewTag = null;

// The view that an answer of the project command makes of `had`, the view the page holds (made
// from the answer tagged `hadTag`); null when the answer is of changes to another one.
function viewFrom(answer, had, hadTag) {
  if (answer.view) return answer.view;
  if (!had || answer.since !== hadTag) return null;
  if (answer.unchanged) return had;
  const next = Object.assign({}, had, answer.changed || {});
  const rows = answer.rows || [];
  const gone = answer.gone || [];
  if (rows.length || gone.length) {
    const drop = new Set(gone);
    for (const r of rows) drop.add(r.id);
    next.timeline = (had.timeline || [])
      .filter((s) => !drop.has(s.id))
      .concat(rows)
      .sort((a, b) => (a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
  }
  return next;
}

// The open project's view and its tag. Two refreshes may overlap: an answer of changes to a view
// the page no longer holds is not used, and the whole view is asked for instead.
async function loadView(name) {
  const held = () => (view && view.name === name ? view : null);
  const answer = await invoke("project", { name, have: (held() && viewTag) || "" });
  const made = viewFrom(answer, held(), viewTag);
  if (made) return { view: made, tag: answer.tag };
  const whole = await invoke("project", { name, have: "" });
  return { view: whole.view, tag: whole.tag };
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
  let next;
  const asked = callsDone;
  try {
    next = await loadView(name);
  } catch (refusal) {
    if (current === name) projectStandIn(`<div class="banner bad"><div class="t">${esc(refusalText(refusal))}</div></div>`);
    return;
  }
  // The user moved on while it loaded, or a command answered meanwhile: the refresh that
  // follows the command brings the newer view, which this older answer must not replace.
  if (current !== name || asked !== callsDone) return;
  view = next.view;
  viewTag = next.tag;
  if (hasStems(view) && (mode === "stems" || !stemsCached(name) || tick % 4 === 0)) loadStems(name);
  const msg = $("msg");
  const typing = msg && document.activeElement === msg;
  const caret = typing ? [msg.selectionStart, msg.selectionEnd, msg.selectionDirection] : null;
  renderProject();
  refreshHandoffList();
  autoShare(view);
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
  // An open "⋯" menu is the nearest layer: it closes first, and its button keeps the focus.
  const menus = [...document.querySelectorAll(".menu:not([hidden])")];
  if (menus.length) {
    for (const m of menus) m.hidden = true;
    const button = menus[0].parentElement && menus[0].parentElement.querySelector("button");
    if (button) button.focus();
    return;
  }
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

// Saves of a set in the DAW today: steps where only other files came or went don't count.
function todayCount(v = view) {
  const today = new Date().toDateString();
  return ((v && v.journal) || []).filter((e) => (e.lines || []).length > 0 && new Date(e.time).toDateString() === today).length;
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
        ? maybe("renderListenPick", v, item) || ""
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
  if (signedOutOfSync())
    return chip("problem", "Dovrel Sync · signed out", esc("Your versions wait on this computer until you sign in to Dovrel Sync."));
  const line = up ? upLine(up) : "";
  if (up && up.offline && waiting) {
    const text = saves === 1 ? "Offline · 1 version goes up when you're back" : saves > 1 ? `Offline · ${saves} versions go up when you're back` : "Offline · hand back goes up when you're back";
    return chip("problem", text, line);
  }
  if (up && up.problem)
    return chip("problem", waiting ? "Dovrel Sync · waiting to upload" : "Dovrel Sync · something didn't go up", esc(up.problem));
  if (saves > 0 && !up.sending) return chip("up", "Dovrel Sync · waiting to upload", line);
  if (saves > 0) return chip("up", "Dovrel Sync · uploading" + (up.bytes_done > 0 ? ` ${pct(up)}%` : ""), line);
  if (waiting) return chip("up", "Dovrel Sync · handing back", line);
  if (app && app.sync_offline)
    return chip("problem", "Dovrel Sync · offline", esc("Dovrel Sync can't be reached. You can keep working and saving; it all goes up when you're back online."));
  return chip("", "Dovrel Sync", esc("Its versions are kept by Dovrel Sync"));
}

// Whether this computer's versions of hosted projects wait because nobody is signed in here (or
// the service no longer takes the sign-in).
function signedOutOfSync() {
  return !!(app && app.sync_signed_out);
}

// The band of a hosted project whose versions can't go up: signed out, or the service refused
// what the outbox sent. The chip alone is too easy to miss.
function syncBand(v) {
  const r = row(v.name);
  const band = (title, text, button) =>
    `<div class="decide bad sync-band">${title ? `<b>${esc(title)}</b> ` : ""}${esc(text)}` +
    (button ? `<div class="da">${button}</div>` : "") + `</div>`;
  // A move onto the service that stopped part-way: the project still opens from the folder.
  if (!onSync(v.name) && r && r.upload && r.upload.problem && !r.moved_to)
    return band("", r.upload.problem, `<button class="small" id="move">Move it again</button>`);
  if (!onSync(v.name) || (r && r.moved_to) || (v.moved && v.moved !== null)) return "";
  const signIn = `<button class="small primary" id="sync-signin">Sign in to Dovrel Sync</button>`;
  if (signedOutOfSync())
    return band(
      "You're signed out of Dovrel Sync on this computer.",
      "Your versions of this project wait here until you sign in; then they go up by themselves.",
      signIn
    );
  const up = uploadOf(v.name);
  if (!up || !up.problem || up.offline) return "";
  if (up.problem.startsWith("Sign in"))
    return band("Your versions can't go up to Dovrel Sync.", "Sign in to Dovrel Sync again to upload them. They're safe on this computer meanwhile.", signIn);
  const retried = / Dovrel keeps trying\.$/.test(up.problem);
  const reason = up.problem.replace(/ Dovrel keeps trying\.$/, "");
  const plan = /\bplan\b/i.test(reason) ? `<button class="small" id="sync-billing">Plan &amp; billing</button>` : "";
  return band(
    retried ? "A version can't go up to Dovrel Sync yet." : "A version didn't go up to Dovrel Sync.",
    reason + (retried ? " It's safe on this computer, and Dovrel sends it again by itself." : ""),
    plan
  );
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
  "sync-billing": () => maybe("openBilling"),
  "sync-signin": async () => {
    if (await maybe("signIn")) refresh();
  },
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

// A message saved with is used up: the next version gets a title of its own.
function clearDraft(name) {
  drafts[name] = "";
  const box = $("msg");
  if (box && current === name) box.value = "";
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
  clearDraft(name);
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
    `<h3>Go to "${esc(label)}"?</h3><p>Your project folder will be changed to look exactly like this version. Close the set in ${esc(daw(v))} first, and reopen it after.</p>`;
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

// ---- the compare sheet and bringing tracks in

let sheet = null; // the open compare or bring sheet, null while it is closed

function versionLabel(s) {
  return `${s.user}: ${s.message} · ${when(s.time)}`;
}

function folderHere(v = view) {
  return !!(v && v.local_path && v.local);
}

async function openCompare(a, b) {
  if (!a || !b) return;
  const name = current;
  let data;
  try {
    data = await call("compare", { name, a, b });
  } catch (refusal) {
    return;
  }
  if (current !== name) return;
  const sets = data.sets || [];
  const shown = sets.find((s) => (s.lines || []).length) || sets[0];
  sheet = { kind: "compare", a, b, data, set: shown ? shown.path : null, picked: new Set(), fromProject: name };
  renderSheet();
}

async function pickCompare() {
  const v = view;
  const options = [];
  if (folderHere(v)) options.push(["local", "Your current version (unsaved)"]);
  for (const s of v.timeline || []) options.push([s.id, versionLabel(s)]);
  const timeline = v.timeline || [];
  const from = timeline[1] ? timeline[1].id : null;
  const to = v.base || (timeline[0] ? timeline[0].id : null);
  const list = (pick) =>
    options.map(([value, label]) => `<option value="${esc(value)}"${value === pick ? " selected" : ""}>${esc(label)}</option>`).join("");
  const html =
    `<h3>Compare two versions</h3>` +
    `<label>From (older)<select name="a">${list(from)}</select></label>` +
    `<label>To (newer)<select name="b">${list(to)}</select></label>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Compare</button></div>`;
  const fields = await dialog(html);
  if (fields) openCompare(fields.a, fields.b);
}

function closeSheet() {
  sheet = null;
  $("sheet").hidden = true;
  $("project").focus();
}

function sameValue(x, y) {
  return (x === undefined ? null : x) === (y === undefined ? null : y);
}

// The clips of track tb (version b) against track ta (version a), either of which may be absent.
function clipStatus(ta, tb) {
  const before = (ta && ta.clips) || {};
  const after = (tb && tb.clips) || {};
  const out = [];
  for (const [key, clip] of Object.entries(after)) {
    const old = before[key];
    let status = "same";
    if (!old) status = "new";
    else if (
      old.start !== clip.start ||
      old.length !== clip.length ||
      !sameValue(old.notes_hash, clip.notes_hash) ||
      !sameValue(old.sample, clip.sample)
    )
      status = "changed";
    out.push({ clip, status });
  }
  for (const [key, clip] of Object.entries(before)) if (!(key in after)) out.push({ clip, status: "removed" });
  return out;
}

function trackStatus(ta, tb, lines) {
  if (!ta) return "new";
  if (!tb) return "removed";
  const head = `~ track '${tb.name}'`;
  return (lines || []).some((l) => l.startsWith(head)) ? "changed" : "same";
}

// Rows in version b's order, with each track that only a has slotted in after its neighbour there.
function sheetRows(sc) {
  const ta = (sc.a && sc.a.tracks) || [];
  const tb = (sc.b && sc.b.tracks) || [];
  const inA = new Map(ta.map((t) => [t.id, t]));
  const inB = new Set(tb.map((t) => t.id));
  const rows = tb.map((t) => ({ a: inA.get(t.id), b: t }));
  ta.forEach((t, i) => {
    if (inB.has(t.id)) return;
    const at = i === 0 ? 0 : rows.findIndex((r) => (r.b || r.a).id === ta[i - 1].id) + 1;
    rows.splice(at, 0, { a: t, b: undefined });
  });
  const hasClips = (t) => !!(t && t.clips && Object.keys(t.clips).length);
  return rows
    .filter((r) => {
      const t = r.b || r.a;
      if (t.id === "main" || t.kind === "main") return false;
      return !(t.kind === "return" && !hasClips(r.a) && !hasClips(r.b));
    })
    .map((r) => ({ ...r, status: trackStatus(r.a, r.b, sc.lines), clips: clipStatus(r.a, r.b) }));
}

function canPickRows() {
  return !!(sheet && sheet.b !== "local" && folderHere() && view.can_copy_tracks);
}

function rulerStep(bars) {
  if (bars > 128) return 16;
  if (bars > 48) return 8;
  return 4;
}

// The height of the drawing's head: the bar numbers, and two rows of locator names when the set
// has locators, so that names that would collide can stack.
function overviewHead(sc) {
  return ((sc.b && sc.b.locators) || []).length ? 38 : 22;
}

// The drawing stretches to any width, so its words are not drawn in it: the bar numbers and
// locator names sit above it as text, and fitOverview leaves out or shortens what would touch.
function overviewDrawing(sc, rows) {
  let end = 16;
  for (const r of rows) for (const { clip } of r.clips) end = Math.max(end, clip.start + clip.length);
  const bars = Math.ceil(end / 4);
  const total = bars * 4;
  const x = (t) => ((t / total) * 1000).toFixed(2);
  const pct = (t) => ((t / total) * 100).toFixed(3);
  const head = overviewHead(sc);
  const bottom = head + rows.length * 22;
  const parts = [];
  const labels = [];
  const step = rulerStep(bars);
  for (let bar = 0; bar <= bars; bar += step) {
    parts.push(`<line class="grid" x1="${x(bar * 4)}" x2="${x(bar * 4)}" y1="${head - 4}" y2="${bottom}"/>`);
    labels.push(`<span class="bar" data-bar="${bar}" style="left:${pct(bar * 4)}%">${bar + 1}</span>`);
  }
  const names = [];
  const locators = [...((sc.b && sc.b.locators) || [])].sort((p, q) => p[0] - q[0]);
  for (const [at, name] of locators) {
    const lx = Number(x(at));
    parts.push(`<path class="loc" d="M${lx - 4} ${head - 8} L${lx + 4} ${head - 8} L${lx} ${head - 2} Z"/>`);
    names.push(`<span class="locn" style="left:${pct(at)}%" title="${esc(name)}">${esc(name)}</span>`);
  }
  rows.forEach((r, i) => {
    const top = head + i * 22;
    if (r.status !== "same") parts.push(`<rect class="row-${r.status}" x="0" y="${top}" width="1000" height="22"/>`);
    for (const { clip, status } of r.clips) {
      const width = Math.max(1.5, (clip.length / total) * 1000).toFixed(2);
      const tip = `${clip.name || clip.sample || ""} · bar ${Math.floor(clip.start / 4) + 1} · ${status}`;
      parts.push(
        `<rect class="clip ${status}" x="${x(clip.start)}" y="${top + 4}" width="${width}" height="14" rx="3"><title>${esc(tip)}</title></rect>`
      );
    }
  });
  const height = bottom + 4;
  return (
    `<div class="ovw" data-step="${step}" data-bars="${bars}"><div class="ruler">${labels.join("")}</div><div class="locs">${names.join("")}</div>` +
    `<svg class="ovd" viewBox="0 0 1000 ${height}" preserveAspectRatio="none" style="height:${height}px">${parts.join("")}</svg></div>`
  );
}

// Every n-th bar number, as a ruler does: the smallest multiple of the drawn step at which the
// numbers keep a gap. Locator names take the first of two rows where they fit and are shortened
// to the room before the next name in their row; one with no room at all keeps only its mark
// (its name shows on hover).
function fitOverview(w) {
  const width = w.clientWidth;
  if (!width) return;
  const GAP = 6;
  const bars = Math.max(1, Number(w.dataset.bars));
  const step = Number(w.dataset.step) || 1;
  const numbers = [...w.querySelectorAll(".ruler .bar")];
  for (const n of numbers) n.hidden = false;
  const widest = Math.max(0, ...numbers.map((n) => n.offsetWidth));
  let every = step;
  while ((every / bars) * width < widest + GAP && every < bars) every *= 2;
  for (const n of numbers) {
    const bar = Number(n.dataset.bar);
    const left = (bar / bars) * width;
    n.hidden = bar % every !== 0 || left + n.offsetWidth > width;
  }
  const names = [...w.querySelectorAll(".locs .locn")];
  const rowEnd = [-Infinity, -Infinity];
  const last = [null, null];
  for (const n of names) {
    n.hidden = false;
    n.style.maxWidth = "";
    n.classList.remove("row2");
  }
  for (const n of names) {
    const left = n.offsetLeft;
    let row = rowEnd.findIndex((end) => left >= end + GAP);
    if (row < 0) {
      // No row is free: the name goes where the earlier one ends first, and that one gives way.
      row = rowEnd[0] <= rowEnd[1] ? 0 : 1;
      const before = last[row];
      const room = left - before.offsetLeft - GAP;
      if (room < 14) before.hidden = true;
      else before.style.maxWidth = room + "px";
    }
    n.classList.toggle("row2", row === 1);
    n.style.maxWidth = Math.max(0, width - left) + "px";
    if (width - left < 14) n.hidden = true;
    rowEnd[row] = left + n.offsetWidth;
    last[row] = n;
  }
}

const overviewSizes = typeof ResizeObserver === "function" ? new ResizeObserver((seen) => seen.forEach((e) => fitOverview(e.target))) : null;

// Each drawing is fitted when it appears and again whenever its width changes.
new MutationObserver(() => {
  for (const w of document.querySelectorAll(".ovw:not([data-fitted])")) {
    w.dataset.fitted = "1";
    fitOverview(w);
    if (overviewSizes) overviewSizes.observe(w);
  }
}).observe(document.documentElement, { childList: true, subtree: true });

function overviewLabel(r) {
  const t = r.b || r.a;
  const mark = { new: "+", removed: "\u2212", changed: "~", same: "" }[r.status];
  const pickable = canPickRows() && r.b && r.b.kind !== "return";
  const box = pickable ? `<input type="checkbox" data-pick="${esc(t.id)}"${sheet.picked.has(t.id) ? " checked" : ""}>` : "";
  const kind = t.kind + (t.frozen ? " ❄" : "");
  return (
    `<label class="lab ${r.status}${t.group ? " in" : ""}">${box}<span class="mk">${mark}</span>` +
    `<span class="n">${esc(t.name)}</span><span class="k">${esc(kind)}</span></label>`
  );
}

// The arrangement overview of one set: a label per row beside the drawing.
function overview(sc) {
  const rows = sheetRows(sc);
  return `<div class="ov"><div class="labs"><div class="lab-ruler" style="height:${overviewHead(sc)}px"></div>${rows.map(overviewLabel).join("")}</div>${overviewDrawing(sc, rows)}</div>`;
}

function sheetCounts(sc) {
  const ta = ((sc.a && sc.a.tracks) || []).filter((t) => t.id !== "main");
  const tb = ((sc.b && sc.b.tracks) || []).filter((t) => t.id !== "main");
  const ids = new Set([...ta.map((t) => t.id), ...tb.map((t) => t.id)]);
  const counts = { new: 0, removed: 0, changed: 0, same: 0 };
  for (const id of ids) {
    const status = trackStatus(ta.find((t) => t.id === id), tb.find((t) => t.id === id), sc.lines);
    counts[status] += 1;
  }
  return counts;
}

function sheetPills(data, sc) {
  const c = sheetCounts(sc);
  const pill = (cls, text) => `<span class="pill${cls ? " " + cls : ""}">${esc(text)}</span>`;
  const pills = [];
  if (c.new) pills.push(pill("new", `+${plural(c.new, "track")}`));
  if (c.removed) pills.push(pill("removed", `\u2212${plural(c.removed, "track")}`));
  if (c.changed) pills.push(pill("changed", `~${c.changed} changed`));
  for (const p of data.plugins_added || []) pills.push(pill("new", `+ ${p}`));
  for (const p of data.plugins_removed || []) pills.push(pill("removed", `\u2212 ${p}`));
  const added = (data.samples_added || []).length;
  const removed = (data.samples_removed || []).length;
  if (added) pills.push(pill("new", `+${plural(added, "audio file")}, ${mb(data.bytes_added || 0)}`));
  if (removed) pills.push(pill("removed", `\u2212${plural(removed, "audio file")}`));
  if (sc.a && sc.b && sc.a.tempo !== sc.b.tempo) pills.push(pill("", `tempo ${sc.a.tempo} → ${sc.b.tempo}`));
  if (!pills.length) return `<p class="nothing">No differences inside the sets.</p>`;
  return `<div class="pills">${pills.join("")}</div>`;
}

function sheetHead(data) {
  const title =
    sheet.kind === "bring"
      ? `<div class="cap">Bring in tracks from</div><h2>${esc(data.b)}</h2>`
      : `<div class="cap">Comparing</div><h2>${esc(data.a)} <span class="arrow">→</span> ${esc(data.b)}</h2>`;
  return `<div class="sheet-head"><div class="sheet-title">${title}</div><button id="sheet-close" class="ghost">Close</button></div>`;
}

function sheetSets(sets, sc) {
  if (sets.length < 2) return "";
  const buttons = sets.map((s) => {
    const label = s.path.replace(/\.als$/, "") + ((s.lines || []).length ? " •" : "");
    return `<button data-set="${esc(s.path)}"${s.path === sc.path ? ' class="on"' : ""}>${esc(label)}</button>`;
  });
  return `<div class="seg sheet-sets">${buttons.join("")}</div>`;
}

const LEGEND = [["same", "same"], ["new", "new"], ["changed", "moved / edited"], ["removed", "removed"]];

function bringBar(sc) {
  const sets = view.sets || [];
  if (!(canPickRows() && sets.length)) return "";
  const n = sheet.picked.size;
  const text = n ? `${plural(n, "track")} picked` : "Tick tracks on the left to copy them into your version.";
  const into =
    sets.length > 1
      ? `<span>into</span><select id="into">${sets.map((s) => `<option value="${esc(s)}"${s === sc.path ? " selected" : ""}>${esc(s)}</option>`).join("")}</select>`
      : "";
  return (
    `<div class="bring-bar"><span class="t">${esc(text)}</span>${into}` +
    `<button class="primary" id="bring-go"${n ? "" : " disabled"}>Bring into my version</button></div>`
  );
}

function sheetBody(data, sc) {
  const bring = sheet.kind === "bring";
  let html = sheetHead(data) + sheetSets(data.sets || [], sc);
  if (!bring) html += sheetPills(data, sc);
  if (!bring)
    html += `<div class="legend">${LEGEND.map(([cls, text]) => `<span><i class="clip-key ${cls}"></i>${text}</span>`).join("")}</div>`;
  html += overview(sc) + bringBar(sc);
  if (!bring) {
    html += `<h3 class="sub">All changes</h3>`;
    html += (sc.lines || []).length ? changeList(sc.lines) : `<p class="nothing">Nothing changed in this set.</p>`;
  }
  const samples = data.samples_added || [];
  if (samples.length)
    html += `<h3 class="sub">New audio files</h3><ul class="changes">${samples.map((p) => `<li class="add">${esc("+ " + p)}</li>`).join("")}</ul>`;
  return html;
}

function renderSheet() {
  if (!sheet) return;
  const el = $("sheet");
  const data = sheet.data;
  const sets = data.sets || [];
  const sc = sets.find((s) => s.path === sheet.set) || sets[0];
  if (!sc) {
    el.innerHTML = `<div class="sheet-in">${sheetHead(data)}<p class="nothing">There are no sets to show in this version.</p></div>`;
  } else {
    sheet.set = sc.path;
    el.innerHTML = `<div class="sheet-in">${sheetBody(data, sc)}</div>`;
  }
  bindSheet(el, sc);
  if (el.hidden) {
    el.hidden = false;
    $("sheet-close").focus();
    enter(el);
  }
}

function bindSheet(el, sc) {
  $("sheet-close").addEventListener("click", closeSheet);
  for (const b of el.querySelectorAll("[data-set]"))
    b.addEventListener("click", () => {
      sheet.set = b.dataset.set;
      sheet.picked = new Set();
      renderSheet();
    });
  for (const box of el.querySelectorAll("[data-pick]"))
    box.addEventListener("change", () => {
      if (box.checked) sheet.picked.add(box.dataset.pick);
      else sheet.picked.delete(box.dataset.pick);
      renderSheet();
    });
  const go = $("bring-go");
  if (go && sc)
    go.addEventListener("click", () => {
      const into = $("into");
      const target = into ? into.value : (view.sets || [])[0];
      bringTracksIn(sheet.fromProject, sheet.b, sc.path, [...sheet.picked], target);
    });
}

async function bringPicker() {
  const name = current;
  const projects = (app.projects || []).map((p) => p.name);
  const html =
    `<h3>Bring in tracks</h3><p>Copy tracks from another shared project, or from an earlier version of this one.</p>` +
    `<label>From project<select name="project">${projects
      .map((p) => `<option value="${esc(p)}"${p === name ? " selected" : ""}>${esc(p)}</option>`)
      .join("")}</select></label>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Next</button></div>`;
  const first = await dialog(html);
  if (!first) return;
  const from = first.project;
  let id = "latest";
  if (from === name) {
    const versions = (view.timeline || []).filter((s) => !s.safety);
    const second = await dialog(
      `<h3>Which version of ${esc(from)}?</h3>` +
        `<label>Version<select name="id">${versions.map((s) => `<option value="${esc(s.id)}">${esc(versionLabel(s))}</option>`).join("")}</select></label>` +
        `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Next</button></div>`
    );
    if (!second || !second.id) return;
    id = second.id;
  }
  let answer;
  try {
    answer = await call("save_sets", { project: from, id });
  } catch (refusal) {
    return;
  }
  if (current !== name) return;
  const label = from === name ? "an earlier version" : from;
  const sets = Object.entries(answer.sets || {}).map(([path, s]) => ({ path, a: s, b: s, lines: [] }));
  const data = { a: label, b: label, sets, plugins_added: [], plugins_removed: [], samples_added: [], samples_removed: [], bytes_added: 0 };
  sheet = { kind: "bring", b: answer.id, data, set: sets[0] ? sets[0].path : null, picked: new Set(), fromProject: from };
  renderSheet();
}

async function bringTracksIn(fromProject, fromSave, fromSet, trackIds, intoSet) {
  const name = current;
  const n = trackIds.length;
  const tool = daw();
  const ask =
    `<h3>Copy ${plural(n, "track")} into your version?</h3>` +
    `<p>They're added to <b>${esc(intoSet)}</b> in your project folder, with their clips, devices, automation and samples. ` +
    `<b>${esc(`Close the set in ${tool} first`)}</b>, and open it again afterwards to check. If you don't like it, go back to your last save in the timeline.</p>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Copy tracks</button></div>`;
  if (!(await dialog(ask))) return;
  let report;
  try {
    report = await call("import_tracks", { name, intoSet, fromProject, fromSave, fromSet, trackIds });
  } catch (refusal) {
    return;
  }
  if (sheet) closeSheet();
  const added = (report && report.added) || [];
  const notes = (report && report.notes) || [];
  let html = `<h3>Added ${plural(added.length, "track")}</h3><ul class="ok">${added.map((t) => `<li>${esc(t)}</li>`).join("")}</ul>`;
  if (notes.length) html += `<p>Good to know:</p><ul>${notes.map((t) => `<li>${esc(t)}</li>`).join("")}</ul>`;
  html += `<p>${esc(`Open the set in ${tool} to check, then save in Dovrel.`)}</p>`;
  html += `<div class="btns"><button value="open">${esc(`Open in ${tool}`)}</button><button class="primary" value="ok">OK</button></div>`;
  await dialog(html);
  if ($("dlg").returnValue === "open") call("open_set", { name, set: intoSet }).catch(() => {});
  refresh();
}

// ---- account-level dialogs: who you are, sharing, inviting, moving, joining, copies, reports

let joinAfterSignIn = null; // an invite link waiting for a browser sign-in to finish

// The button of the closed dialog, for dialogs whose secondary buttons mean other flows.
function dialogAnswer() {
  return $("dlg").returnValue;
}

// Enter in a one-line field presses the dialog's main button, not the first button of the form.
function enterPresses(form) {
  const primary = form.querySelector("button.primary");
  for (const input of form.querySelectorAll("input")) {
    if (input.type === "checkbox" || input.type === "radio") continue;
    input.addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      if (primary) primary.click();
    });
  }
}

function folderField(label, name, value, placeholder) {
  return (
    `<label>${esc(label)}<span class="pathpick"><input name="${name}" value="${esc(value || "")}" placeholder="${esc(placeholder || "")}">` +
    `<button type="button" class="small" data-pick="${name}">Choose…</button></span></label>`
  );
}

async function editIdentity() {
  const known = app && (app.store_ok || app.sync_ready);
  const label = app && app.sync_ready
    ? "Dovrel folder you sync (optional: projects on Dovrel Sync don't need one)"
    : "Dovrel folder you sync (in Dropbox, Google Drive or iCloud Drive)";
  const html =
    `<h3>${known ? "You" : "Use a folder you sync"}</h3>` +
    `<p>The others see your name on every version you save.</p>` +
    `<label>Name<input name="user" placeholder="The name the others know you by" value="${esc(realName(app ? app.user : ""))}"></label>` +
    folderField(label, "root", app ? app.store_root : "", "") +
    `<p class="tip">This computer: ${esc(app ? app.machine : "")} · ${esc(app ? app.plugin_count : 0)} plugins found</p>` +
    (maybe("accountLine") || "") +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Save</button></div>`;
  const fields = await dialog(html, (form) => {
    bindPicker(form);
    enterPresses(form);
  });
  const answer = dialogAnswer();
  if (answer === "signin") return maybe("signIn");
  if (answer === "signout") return maybe("signOut");
  if (answer === "billing") return maybe("openBilling");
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

function whereChoice(value, title, price, text, extra, on, off) {
  return (
    `<label class="pick${off ? " off" : ""}"><input type="radio" name="where" value="${value}"${on ? " checked" : ""}${off ? " disabled" : ""}>` +
    `<span class="w"><span class="wt"><b>${esc(title)}</b><span class="price${value === "folder" ? " free" : ""}">${esc(price)}</span></span>` +
    `<span class="wd">${esc(text)}</span>${extra}</span></label>`
  );
}

// `typed`: what the musician typed last time, with the refusal and the field it is about.
function shareDialog(typed = {}) {
  const folder = folderName(app.store_root) || "your Dovrel folder";
  const ready = !!app.sync_ready;
  const canSignIn = !!(app.sign_in && app.sign_in.available);
  const live = (app.daws || []).includes("Live") ? " (for Live, the one with the .als in it)" : "";
  let needs = "";
  if (!ready)
    needs =
      `<span class="soon">Needs a Dovrel Sync account.</span>` +
      (canSignIn ? ` <button value="signin" class="more">Sign in or make one</button>` : ` <span class="soon">This copy of Dovrel can't sign in to one.</span>`);
  return (
    `<h3>Share a project</h3>` +
    `<p>${esc(`Pick your project folder${live}. It stays where it is; Dovrel keeps every version. With Live you can work together, track by track. With other DAWs you take turns, and swap bounces and stems.`)}</p>` +
    folderField("Project folder", "path", typed.path, "…/My Song Project") +
    shareError(typed, "path") +
    `<label>Name<input name="name" value="${esc(typed.name || "")}" placeholder="My Song"></label>` +
    shareError(typed, "name") +
    `<p>Where should the versions live?</p><div class="where">` +
    whereChoice("folder", "A folder you sync", "Free", `A folder you all sync, in Dropbox, Google Drive or iCloud Drive: ${folder}. You share it with everyone yourself, once.`, "", typed.where ? typed.where === "folder" : !ready, false) +
    whereChoice("sync", "Dovrel Sync", "Free while testing", "We host your projects, so no Dropbox is needed. Invite people with a link. Taking the set is a real lock, live on every computer.", needs, typed.where ? typed.where === "sync" && ready : ready, !ready) +
    `</div>` +
    shareError(typed, "where") +
    (ready
      ? ""
      : `<p class="tip">Keep the project folder <b>outside</b> the folder you sync, for example in Music. ${esc(`Dovrel copies saves in and out, so the sync app never touches a set while ${myDaws()} is writing it.`)}</p>`) +
    `<div class="btns"><button value="">Cancel</button><button class="primary" id="share-go" value="ok">${ready ? "Share with Dovrel Sync" : "Share"}</button></div>`
  );
}

// The refusal's sentence, under the field it is about.
function shareError(typed, field) {
  if (!typed.problem || typed.field !== field) return "";
  // Without a shared folder the way on is to pick one, from right where that is said.
  const pick = SHARED_FOLDER.test(typed.problem) ? ` <button value="pickshared" class="more">Pick the folder you sync…</button>` : "";
  return `<p class="field-error" id="share-err">${esc(typed.problem)}${pick}</p>`;
}

const SHARED_FOLDER = /\bshared folder\b/i;

function shareFieldOf(problem) {
  if (SHARED_FOLDER.test(problem)) return "where";
  if (/\bname\b|project called/i.test(problem)) return "name";
  if (/\b(folder|path|file|directory)\b/i.test(problem)) return "path";
  return "where";
}

function bindShare(form) {
  bindPicker(form);
  enterPresses(form);
  const path = form.elements.path;
  const name = form.elements.name;
  let typed = !!name.value;
  name.addEventListener("input", () => {
    typed = true;
  });
  const error = form.querySelector("#share-err");
  if (error) {
    const about = form.elements[shareFieldOf(error.textContent)];
    const field = about && about.focus ? about : null;
    setTimeout(() => field && field.focus && field.focus(), 0);
    for (const f of [path, name]) f.addEventListener("input", () => (error.hidden = true));
  }
  path.addEventListener("input", () => {
    if (typed) return;
    const last = path.value.split(/[\\/]/).filter((s) => s).pop() || "";
    name.value = last.endsWith(" Project") ? last.slice(0, -" Project".length) : last;
  });
  for (const radio of form.querySelectorAll('input[name="where"]'))
    radio.addEventListener("change", () => {
      const sync = form.querySelector('input[name="where"]:checked');
      $("share-go").textContent = sync && sync.value === "sync" ? "Share with Dovrel Sync" : "Share";
    });
}

async function shareProject(typed = {}) {
  const fields = await dialog(shareDialog(typed), bindShare);
  if (dialogAnswer() === "signin") {
    if (await maybe("signIn")) return shareProject();
    return;
  }
  if (dialogAnswer() === "pickshared") {
    await editIdentity();
    return shareProject({ path: typed.path, name: typed.name, where: typed.where });
  }
  if (!fields || !fields.path.trim() || !fields.name.trim()) return;
  try {
    await call("add_project", { name: fields.name, path: fields.path, onSync: fields.where === "sync" }, { quiet: true });
  } catch (refusal) {
    // Nothing typed is lost: the dialog comes back with the sentence where it can be acted on.
    const problem = refusalText(refusal);
    return shareProject({ path: fields.path, name: fields.name, where: fields.where, problem, field: shareFieldOf(problem) });
  }
  const name = fields.name.trim();
  try {
    app = await invoke("state");
  } catch (failure) {
    // The project opens with the state of before.
  }
  // One layer at a time: the tour of a first project waits until the invite is read.
  await select(name, { intro: false });
  await inviteHelp(name, true);
  if (current === name) maybeIntro(name);
}

// What the hosted service does next with a save or hand-back just made: null off the service.
async function syncNext(name) {
  if (!onSync(name)) return null;
  try {
    app = await invoke("state");
  } catch (failure) {
    // The state of before answers.
  }
  const up = uploadOf(name);
  if ((up && up.offline) || app.sync_offline) return "offline";
  if (up && up.saves && up.saves.length) return "up";
  if (up && up.handing_back) return "handing";
  return null;
}

async function syncInvite(name, justShared = false) {
  let link;
  try {
    link = String(await call("sync_invite", { name }));
  } catch (refusal) {
    return;
  }
  const html =
    `<h3>${esc(justShared ? `"${name}" is on Dovrel Sync. Now invite someone` : "Invite someone")}</h3>` +
    `<p>Send this link to your collaborator. It works once, for 7 days. They install Dovrel and click it; no Dropbox needed.</p>` +
    `<label>Invite link<input name="link" readonly value="${esc(link)}"></label>` +
    `<p class="tip">Their ready check appears here once they've joined and opened the project.</p>` +
    `<div class="btns"><button value="copy">Copy link</button><button class="primary" value="ok">Done</button></div>`;
  await dialog(html, (form) => {
    form.elements.link.addEventListener("focus", () => form.elements.link.select());
  });
  if (dialogAnswer() !== "copy") return;
  try {
    await navigator.clipboard.writeText(link);
    toast("Invite link copied.", true);
  } catch (failure) {
    toast("Couldn't copy it. Select the link and copy it yourself.");
  }
}

async function inviteHelp(name, justShared = false) {
  if (onSync(name)) return syncInvite(name, justShared);
  const folder = String((app && app.store_root) || "").split(/[\\/]/).filter((s) => s).pop() || "Dovrel";
  const f = esc(folder);
  const html =
    `<h3>${esc(justShared ? `"${name}" is shared. Now invite your collaborator` : "Invite your collaborator")}</h3>` +
    `<ol class="steps">` +
    `<li><b>Share the "${f}" folder with them</b> in Dropbox (or Google Drive, iCloud Drive…): right-click it › Share, and add their email. Share that whole folder once; every project you share later goes through it too.</li>` +
    `<li>They <b>accept the invite</b> and <b>install Dovrel</b>. The first time, they pick that "${f}" folder on their computer. Make it available offline, so the files are really there.</li>` +
    `<li>"${esc(name)}" shows up in their list. They click <b>Get a copy</b>.</li>` +
    `<li>Everything you share later in this folder goes to them too.</li></ol>` +
    `<p class="tip">Their ready check appears here once they've opened the project.</p>` +
    `<div class="btns"><button value="show">Show the ${f} folder</button><button class="primary" value="ok">Done</button></div>`;
  await dialog(html);
  if (dialogAnswer() === "show") call("reveal_store").catch(() => {});
}

function moveDialog(name, toSync, v) {
  const title = toSync ? `Move "${name}" to Dovrel Sync` : `Move "${name}" to the Dovrel folder`;
  const n = versionCount(v);
  const versions = plural(n, "version");
  const others = otherPeople(v);
  const who = others.length ? others.join(" and ") : "Anyone you share it with later";
  const one = others.length === 1;
  const steps = toSync
    ? [
        "Dovrel copies everything and uploads it in the background. You can keep working.",
        "The Dovrel folder keeps its copy, with a note saying where the project went. Nothing more gets saved there.",
        `${who} ${one ? "follows" : "follow"} with an invite link you send. Their own copy carries on.`,
      ]
    : [
        "Dovrel Sync keeps its copy, with a note saying where the project went.",
        `${who} ${one ? "needs" : "need"} the Dovrel folder too: share it with them in Dropbox, Google Drive or iCloud Drive, then they follow with one click.`,
      ];
  const lead = toSync
    ? `All ${versions}, with notes, bounces and settings, go up to Dovrel Sync. From then on we host it: no Dropbox needed.`
    : `All ${versions}, with notes, bounces and settings, are copied into your Dovrel folder. Big projects take a while to download.`;
  return (
    `<h3>${esc(title)}</h3><p>${esc(lead)}</p><ol class="steps">${steps.map((s) => `<li>${esc(s)}</li>`).join("")}</ol>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">${toSync ? "Move to Dovrel Sync" : "Move to the Dovrel folder"}</button></div>`
  );
}

async function moveProject() {
  const v = view;
  const name = current;
  if (!v || name === null) return;
  const toSync = !onSync(name);
  if (v.holder && !v.me_holding) {
    const title = toSync ? `Move "${name}" to Dovrel Sync` : `Move "${name}" to the Dovrel folder`;
    await dialog(
      `<h3>${esc(title)}</h3><p>${esc(`${v.holder.user} has the set right now. You can move the project once it's handed back, so nothing that's saved meanwhile gets left behind.`)}</p>` +
        `<div class="btns"><button class="primary" value="ok">OK</button></div>`
    );
    return;
  }
  if (!(await dialog(moveDialog(name, toSync, v)))) return;
  toast(toSync ? "Moving to Dovrel Sync…" : "Moving to the Dovrel folder…", true);
  soon();
  try {
    await invoke("move_project", { name, toSync });
  } catch (refusal) {
    toast(refusalText(refusal));
    refresh();
    return;
  }
  try {
    app = await invoke("state");
  } catch (failure) {
    // The refresh below tries again.
  }
  await refresh();
  if (toSync) syncInvite(name, false);
  else inviteHelp(name);
}

async function followMove() {
  const name = current;
  try {
    await call("follow_move", { name });
  } catch (refusal) {
    return;
  }
  try {
    app = await invoke("state");
  } catch (failure) {
    // The refresh below tries again.
  }
  toast(`"${name}" carries on in the Dovrel folder.`, true);
  refresh();
}

// The progress and error lines of every dialog that gets a project onto this computer.
function copyParts() {
  return (
    `<p class="copying" hidden><span class="what">Getting the files…</span><span class="bar"><span></span></span></p>` +
    `<p class="field-error" hidden></p>`
  );
}

function megabytes(bytes) {
  const value = bytes / 1e6;
  return bytes < 1e7 ? value.toFixed(1) : String(Math.round(value));
}

function showCopyProgress(form, p) {
  if (!p || !p.bytes) return;
  const what = form.querySelector("p.copying .what");
  const bar = form.querySelector("p.copying .bar > span");
  const files = p.files === 1 ? "file" : "files";
  what.textContent = `${megabytes(p.bytes_done)} of ${megabytes(p.bytes)} MB · ${p.files_done} of ${p.files} ${files}`;
  bar.style.width = Math.round((p.bytes_done * 100) / p.bytes) + "%";
}

// Runs `work` (given the chosen folder) inside the open dialog, with its progress, until it succeeds.
function copyInDialog(form, work) {
  const dlg = $("dlg");
  const primary = form.querySelector("button.primary");
  const field = form.elements.parent;
  const error = form.querySelector("p.field-error");
  const progress = form.querySelector("p.copying");
  if (field) {
    field.addEventListener("input", () => {
      error.hidden = true;
    });
    field.addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      primary.click();
    });
  }
  primary.addEventListener("click", async (event) => {
    event.preventDefault();
    dlg.returnValue = "";
    const folder = field ? field.value.trim() : "";
    if (field && !folder) {
      error.textContent = "Choose a folder to put it in.";
      error.hidden = false;
      field.focus();
      return;
    }
    const controls = Array.from(form.querySelectorAll("button, input, select, textarea")).filter((c) => !c.disabled);
    for (const c of controls) c.disabled = true;
    error.hidden = true;
    if (field) {
      progress.querySelector(".what").textContent = "Getting the files…";
      progress.querySelector(".bar > span").style.width = "0%";
      progress.hidden = false;
    }
    let running = true;
    const timer = setInterval(async () => {
      let p = null;
      try {
        p = await invoke("copy_progress");
      } catch (refusal) {
        p = null;
      }
      if (running) showCopyProgress(form, p);
    }, 400);
    let done = false;
    try {
      await work(folder);
      done = true;
    } catch (failure) {
      error.textContent = refusalText(failure);
      error.hidden = false;
      progress.hidden = true;
      primary.textContent = "Try again";
    }
    running = false;
    clearInterval(timer);
    for (const c of controls) c.disabled = false;
    if (done) dlg.close("ok");
  });
}

async function openJoined(name) {
  try {
    app = await invoke("state");
  } catch (failure) {
    // select refreshes it again.
  }
  await select(name);
}

// A merge of someone's line is titled by the merge; the musician's own words inside read better.
function ownWords(message) {
  const m = /^Merged .+?: “(.*)”$/s.exec(message || "");
  return m ? m[1] : message || "";
}

function joinFacts(invite, have) {
  const facts = [["Versions", invite.versions ? String(invite.versions) : "None yet"]];
  const newest = invite.newest;
  if (newest) facts.push(["Newest", `“${ownWords(newest.message)}” · ${when(newest.time)}`]);
  if (newest && !have) facts.push(["To download", mb(newest.size || 0)]);
  return `<div class="join-facts">${facts.map(([k, v]) => `<div><div class="cap">${k}</div><div>${esc(v)}</div></div>`).join("")}</div>`;
}

function joinDialog(invite, have, empty) {
  const name = invite.name;
  const until = day(invite.expires);
  const by = invite.by_name
    ? `${esc(invite.by_name)} invited you to<span class="meta"> · ${esc(invite.by)}</span>`
    : `${esc(invite.by)} invited you to`;
  let html = `<p class="join-by">${by}</p><h3>${esc(name)}</h3>` + joinFacts(invite, have);
  if (have)
    html += `<p class="tip">${esc(`You have "${name}" on this computer already. Joining carries on from your copy, so there's nothing to download. The link works once, until ${until}.`)}</p>`;
  else if (empty)
    html += `<p class="tip">${esc(`Nothing has been shared in it yet. Join now and it's in your list; once someone saves the first version, you get it from there. The link works once, until ${until}.`)}</p>`;
  else
    html +=
      folderField("Put the project in", "parent", app.projects_dir, "…/Music/Ableton") +
      `<p class="tip">${esc(`Dovrel downloads the versions from Dovrel Sync into a folder of its own, inside the one you choose. The link works once, until ${until}.`)}</p>`;
  html += copyParts();
  html += `<div class="btns"><button value="">Not now</button><button class="primary" value="ok">${have || empty ? "Join" : "Join and download"}</button></div>`;
  return html;
}

async function joinFromLink(link) {
  if (!app.sync_ready) {
    if (!(app.sign_in && app.sign_in.available)) {
      await dialog(
        `<h3>Join a project on Dovrel Sync</h3><p>Someone invited you to a project on Dovrel Sync. To join it, this computer needs a Dovrel Sync account, and this copy of Dovrel can't sign in to one.</p>` +
          `<div class="btns"><button class="primary" value="ok">OK</button></div>`
      );
      return;
    }
    joinAfterSignIn = link;
    if (!(await signIn("Someone invited you to a project on Dovrel Sync. Sign in to join it."))) return;
    joinAfterSignIn = null;
  }
  let invite;
  try {
    invite = await invoke("sync_read_invite", { link });
  } catch (refusal) {
    toast(refusalText(refusal));
    return;
  }
  const have = (app.projects || []).some((p) => p.name === invite.name && p.on_this_computer);
  const empty = !invite.versions;
  // The link works once: a retry only downloads again.
  let joined = null;
  const work = async (parent) => {
    if (joined === null) joined = String(await invoke("sync_join", { link, parent: "" }));
    if (!have && !empty) await invoke("import_project", { name: joined, parent });
  };
  const done = await dialog(joinDialog(invite, have, empty), (form) => {
    bindPicker(form);
    copyInDialog(form, work);
  });
  if (joined === null) return;
  await openJoined(joined);
  if (!done) return;
  toast(have || empty ? `You're in "${joined}".` : `You're in "${joined}", and it's on this computer. Open it from here.`, true);
}

async function joinWithLink() {
  const html =
    `<h3>Join with a link</h3><p>Paste the invite link someone sent you. It starts with dovrel://join/</p>` +
    `<label>Invite link<input name="link" placeholder="dovrel://join/…" autocapitalize="off" autocorrect="off" autocomplete="off" spellcheck="false"></label>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Next</button></div>`;
  const fields = await dialog(html, enterPresses);
  const link = fields ? fields.link.trim() : "";
  if (link) joinFromLink(link);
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

async function getCopy() {
  const name = current;
  const text = onSync(name)
    ? "Dovrel downloads the newest version into a folder of its own, inside the one you choose."
    : "Choose where the project folder should go. Somewhere outside the folder you sync, like Music.";
  const html =
    `<h3>${esc(`Get "${name}" on this computer`)}</h3><p>${esc(text)}</p>` +
    folderField("Put it in", "parent", app.projects_dir, "…/Music") +
    copyParts() +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Get a copy</button></div>`;
  const done = await dialog(html, (form) => {
    bindPicker(form);
    copyInDialog(form, (parent) => invoke("import_project", { name, parent }));
  });
  if (!done) return;
  toast(`"${name}" is on this computer now. Open it from here.`, true);
  refresh();
}

const REPORT_KINDS = [["bug", "Something's broken"], ["feedback", "Feedback"], ["idea", "An idea"]];

// `problem` is a refusal of the send; `untitled` says the short title was left empty.
function reportDialog(f, problem, untitled) {
  const project = current;
  let sent = "Sent along: your Dovrel and DAW versions, your plugin list";
  if (project !== null) sent += ", this project's ready check, recent saves and set summary (track, device and file names)";
  if (lastError) sent += " and the last error";
  sent += ". Never audio.";
  const kinds = REPORT_KINDS.map(([k, label]) => `<option value="${k}"${k === f.kind ? " selected" : ""}>${label}</option>`).join("");
  return (
    `<h3>Report a problem</h3><p>Something broken, confusing or missing? It comes straight to us at Fernwick.</p>` +
    (problem ? `<p class="problem">${esc(problem)}</p>` : "") +
    `<label>What kind<select name="kind">${kinds}</select></label>` +
    `<label>In short<input name="title" placeholder="Taking the set says the folder is still syncing" value="${esc(f.title)}"></label>` +
    (untitled ? `<p class="field-error">Write a few words about the problem.</p>` : "") +
    `<label>What happened, and what did you expect?<textarea name="body">${esc(f.body)}</textarea></label>` +
    (app.has_tester_code
      ? ""
      : `<label>Your tester code (from the page your invite link opened)<input name="token" value="${esc(f.token)}" autocapitalize="off" autocorrect="off" autocomplete="off" spellcheck="false"></label>`) +
    (project !== null
      ? `<label class="check"><input type="checkbox" name="project"${f.project ? " checked" : ""}>${esc(`About "${project}"`)}</label>`
      : "") +
    `<p class="tip">${esc(sent)}</p>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Send</button></div>`
  );
}

async function reportProblem(previous, problem, untitled = false) {
  if (!app.can_report) {
    await dialog(`<h3>Report a problem</h3><p>This copy of Dovrel can't send problem reports.</p><div class="btns"><button class="primary" value="ok">OK</button></div>`);
    return;
  }
  const f = previous || { kind: "bug", title: "", body: "", token: "", project: current !== null };
  const fields = await dialog(reportDialog(f, problem, untitled), enterPresses);
  if (!fields) return;
  const typed = {
    kind: fields.kind,
    title: fields.title,
    body: fields.body || "",
    token: fields.token || "",
    project: !!fields.project,
  };
  if (!typed.title.trim()) return reportProblem(typed, null, true);
  const input = {
    kind: typed.kind,
    title: typed.title,
    body: typed.body,
    token: typed.token,
    project: typed.project && current !== null ? current : null,
    last_error: lastError || null,
  };
  try {
    await call("report_problem", { input }, { quiet: true });
  } catch (refusal) {
    return reportProblem(typed, refusalText(refusal));
  }
  toast("Sent. Thanks!", true);
  loadApp().catch(() => {});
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
