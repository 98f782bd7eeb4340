// The files page: every project as a list with search, filters and stars kept on this computer;
// one project's versions and the files of the version picked; deleting, leaving, bringing back
// and forgetting a project on Dovrel Sync, and the band a deleted project shows.
"use strict";

let filesFilter = "all";
let filesQuery = "";
let filesOpen = null; // the project opened on the page, or null for the list
let filesVer = null; // the version picked
let filesView = null; // its ProjectView, or { error }
let filesList = null; // the picked version's files, or { error }

function starred() {
  try {
    const list = JSON.parse(localStorage.getItem("dovrel.starred") || "[]");
    return new Set(Array.isArray(list) ? list : []);
  } catch (failure) {
    return new Set();
  }
}

function toggleStar(name) {
  const stars = starred();
  if (stars.has(name)) stars.delete(name);
  else stars.add(name);
  try {
    localStorage.setItem("dovrel.starred", JSON.stringify([...stars]));
  } catch (failure) {
    // A storage that fails keeps the stars as they were.
  }
}

function plural(n, word) {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

function fsize(bytes) {
  if (bytes >= 1e6) return mb(bytes);
  if (bytes >= 1e3) return `${Math.round(bytes / 1e3)} KB`;
  return `${bytes} bytes`;
}

function shortDay(time) {
  return new Date(time).toLocaleDateString(undefined, { day: "numeric", month: "short" });
}

function lastChange(p) {
  if (p.recent && p.recent.length) return p.recent[0].time;
  if (p.last_save) return splitLastSave(p.last_save)[1] || null;
  return null;
}

function lastAuthor(p) {
  return p.last_save ? splitLastSave(p.last_save)[0] : "";
}

function whereLine(p) {
  const g = p.gone;
  if (g && g.mine && g.until) return `You deleted it · goes for good on ${shortDay(g.until)}`;
  if (g && g.until) return "Deleted by the person who shared it";
  if (g) return "Not on Dovrel Sync any more";
  const where = p.on_sync ? "On Dovrel Sync" : "In the Dovrel folder";
  return `${where} · ${p.on_this_computer ? plural(p.versions || 0, "version") : "not on this computer yet"}`;
}

function peopleCell(p) {
  const people = p.people && p.people.length ? p.people : [app.user];
  const badges = people
    .slice(0, 4)
    .map(
      (u) =>
        `<span class="fav" style="background:${color(u)}" title="${esc(isUser(u) ? "You" : u)}">${esc((u || "").charAt(0).toUpperCase())}</span>`
    )
    .join("");
  const others = people.some((u) => !isUser(u));
  const words = others ? (people.length === 1 ? "1 person" : `${people.length} people`) : "Only you";
  return `<span class="favs">${badges}</span><span class="fpeople">${words}</span>`;
}

function filesOrder() {
  return (app.projects || [])
    .map((p, i) => ({ p, i, t: ms(lastChange(p) || 0) }))
    .sort((a, b) => b.t - a.t || a.i - b.i)
    .map(({ p }) => p);
}

const FILE_ICONS = {
  folder: '<svg viewBox="0 0 16 16" width="15" height="15"><path d="M2 4.5a1 1 0 0 1 1-1h3.2l1.5 1.6H13a1 1 0 0 1 1 1V12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z"/></svg>',
  link: '<svg viewBox="0 0 16 16" width="15" height="15"><path d="M6.5 9.5l3-3M7 4.5l1-1a2.5 2.5 0 0 1 3.5 3.5l-1 1M9 11.5l-1 1A2.5 2.5 0 0 1 4.5 9l1-1"/></svg>',
};

function rowMenu(p) {
  const gone = !!p.gone;
  const stars = starred();
  const entries = [];
  if (!gone) entries.push(["open", "Open"]);
  if (p.path) entries.push(["reveal", "Show in Finder"]);
  if (p.on_sync && !gone) entries.push(["invite", "Copy invite link"]);
  entries.push(["star", stars.has(p.name) ? "Remove star" : "Star"]);
  if (app.sync_ready && !gone && p.on_this_computer && !p.moved_to)
    entries.push(["move", p.on_sync ? "Move to the Dovrel folder…" : "Move to Dovrel Sync…"]);
  if (p.sync_role === "owner") entries.push(["delete", "Delete for everyone…", "bad"]);
  if (p.sync_role === "member") entries.push(["leave", "Leave this project…", "bad"]);
  if (gone && p.gone.mine && p.gone.until) entries.push(["restore", "Bring it back"]);
  if (gone && !p.gone.mine) entries.push(["forget", "Remove from Dovrel"]);
  const items = entries
    .map(([fact, label, cls]) => `<button data-fact="${fact}"${cls ? ` class="${cls}"` : ""}>${esc(label)}</button>`)
    .join("");
  return (
    `<div class="more-wrap"><button class="fmore" data-fmenu aria-label="${esc("More for " + p.name)}">⋯</button>` +
    `<div class="menu" hidden>${items}</div></div>`
  );
}

function fileRow(p, stars) {
  const gone = !!p.gone;
  const star = stars.has(p.name);
  const t = lastChange(p);
  const by = lastAuthor(p);
  const changed = t
    ? `${esc(when(t))}${by ? `<div class="meta">${esc(isUser(by) ? "by you" : "by " + by)}</div>` : ""}`
    : "—";
  const acts =
    (gone ? "" : `<button class="small ghost" data-fact="open">Open</button>`) +
    (p.path ? `<button class="ficon" data-fact="reveal" title="Show in Finder" aria-label="Show in Finder">${FILE_ICONS.folder}</button>` : "") +
    (p.on_sync && !gone ? `<button class="ficon" data-fact="invite" title="Copy invite link" aria-label="Copy invite link">${FILE_ICONS.link}</button>` : "") +
    `<button class="ficon${star ? " on" : ""}" data-fact="star" title="${star ? "Remove star" : "Star"}">${star ? "★" : "☆"}</button>` +
    rowMenu(p);
  return (
    `<tr data-frow="${esc(p.name)}"${gone ? ' class="gone"' : ""}>` +
    `<td><button class="fname" data-fopen><span class="fcover" style="background:${esc(cover(p.name))}"></span>` +
    `<span class="fn"><span class="fnl"><b>${esc(p.name)}</b>${star ? '<span class="fstar" title="Starred">★</span>' : ""}</span>` +
    `<span class="fwhere">${esc(whereLine(p))}</span></span></button></td>` +
    `<td class="fact"><div class="fact-row">${acts}</div></td>` +
    `<td>${changed}</td><td>${p.size > 0 ? esc(fsize(p.size)) : "—"}</td>` +
    `<td class="fwho">${gone ? "—" : peopleCell(p)}</td><td class="fdaw"><span class="ftag">${esc(p.daw)}</span></td></tr>`
  );
}

function suggestReason(p) {
  if (p.holder && isUser(p.holder)) return "Your turn";
  if (p.open_notes > 0) return plural(p.open_notes, "open note");
  const by = lastAuthor(p);
  if (by) return `${isUser(by) ? "You" : by} saved · ${when(lastChange(p))}`;
  return when(lastChange(p));
}

function filesListPage() {
  const order = filesOrder();
  const stars = starred();
  const q = filesQuery.trim().toLowerCase();
  const keep = {
    all: () => true,
    recent: (p) => lastChange(p) && daysSince(lastChange(p)) < 14,
    starred: (p) => stars.has(p.name),
    sync: (p) => p.on_sync,
  };
  const shown = order.filter((p) => p.name.toLowerCase().includes(q)).filter(keep[filesFilter] || keep.all);
  const suggested = order.filter((p) => !p.gone && lastChange(p)).slice(0, 4);
  let html =
    `<div class="files-top"><h1>All files</h1><input type="search" id="files-q" placeholder="Search projects" aria-label="Search projects" value="${esc(filesQuery)}">` +
    `<button class="primary" id="files-add">+ Share a project</button></div>`;
  if (!filesQuery && suggested.length)
    html +=
      `<div class="cap">Suggested for you</div><div class="fcards">` +
      suggested
        .map(
          (p) =>
            `<button class="fcard" data-fcard="${esc(p.name)}"><span class="fcover" style="background:${esc(cover(p.name))}"></span>` +
            `<span class="fn"><b>${esc(p.name)}</b><span class="fwhy">${esc(suggestReason(p))}</span></span></button>`
        )
        .join("") +
      `</div>`;
  const filters = [["all", "All"], ["recent", "Recent"], ["starred", "★ Starred"]];
  if (app.sync_ready) filters.push(["sync", "On Dovrel Sync"]);
  html +=
    `<div class="seg files-seg">` +
    filters.map(([f, label]) => `<button data-ffilter="${f}"${f === filesFilter ? ' class="on"' : ""}>${esc(label)}</button>`).join("") +
    `</div>`;
  if (!shown.length) {
    let none = "No projects yet.";
    if (filesQuery) none = `No project called “${filesQuery}”.`;
    else if (filesFilter === "starred") none = "Star a project with ☆ to find it here.";
    else if (filesFilter === "recent") none = "Nothing changed in the last two weeks.";
    return html + `<p class="nothing">${esc(none)}</p>`;
  }
  return (
    html +
    `<table class="ftable"><thead><tr><th>Name</th><th></th><th>Last changed</th><th>Size</th><th class="fwho">Who's in it</th><th class="fdaw">DAW</th></tr></thead>` +
    `<tbody>${shown.map((p) => fileRow(p, stars)).join("")}</tbody></table>`
  );
}

function versionsPane(v) {
  const versions = (v.timeline || []).filter((s) => !s.safety);
  if (!versions.length) return `<div class="fvers"><p class="nothing">No versions yet.</p></div>`;
  const rows = versions.map(
    (s) =>
      `<button class="fver${s.id === filesVer ? " on" : ""}" data-fver="${esc(s.id)}"><b>${esc(s.message || "A version")}</b>` +
      `<span class="meta">${esc(s.mine ? "You" : s.user)} · ${esc(when(s.time))} · ${esc(fsize(s.bytes || 0))}</span></button>`
  );
  return `<div class="fvers">${rows.join("")}</div>`;
}

function filesPane(v) {
  if (!(v.timeline || []).some((s) => !s.safety)) return `<div class="ffiles"></div>`;
  if (filesList && filesList.error) return `<div class="ffiles"><div class="banner bad"><div class="t">${esc(filesList.error)}</div></div></div>`;
  if (!filesList) return `<div class="ffiles"><p class="nothing">Loading…</p></div>`;
  const rows = filesList.map(
    (f) =>
      `<tr><td><span class="fpath" title="${esc(f.path)}">${esc(f.path)}</span></td><td>${esc(fsize(f.size))}</td>` +
      `<td>${f.change ? `<span class="ftag ${esc(f.change)}">${esc(f.change)}</span>` : ""}</td>` +
      `<td>${f.here ? `<button class="small ghost" data-freveal="${esc(f.here)}">Show in Finder</button>` : ""}</td></tr>`
  );
  return (
    `<div class="ffiles"><table class="ftable"><thead><tr><th>File</th><th>Size</th><th>In this version</th><th></th></tr></thead>` +
    `<tbody>${rows.join("")}</tbody></table></div>`
  );
}

function renderFilesProject() {
  const p = row(filesOpen);
  let html = `<div class="fcrumb"><button class="back" id="files-back">All files</button> / <b>${esc(filesOpen)}</b></div>`;
  if (!p) return html + `<p class="nothing">That project isn't here any more.</p>`;
  if (p.gone) return html + goneBand(p);
  if (!filesView) return html + `<p class="nothing">Loading…</p>`;
  if (filesView.error) return html + `<div class="banner bad"><div class="t">${esc(filesView.error)}</div></div>`;
  const size = p.size > 0 ? fsize(p.size) : "nothing saved yet";
  html +=
    `<div class="fproj-head" data-frow="${esc(p.name)}"><span class="fcover big" style="background:${esc(cover(p.name))}"></span>` +
    `<div class="fph-t"><h1>${esc(p.name)}</h1><div class="meta">${esc(whereLine(p))} · ${esc(size)} · ${esc(p.daw)}</div></div>` +
    `<div class="fph-a">${p.path ? `<button class="ghost" data-fact="reveal">Show in Finder</button>` : ""}` +
    `<button class="primary" data-fact="open">Open project</button>${rowMenu(p)}</div></div>`;
  return html + `<div class="fsplit">${versionsPane(filesView)}${filesPane(filesView)}</div>`;
}

function renderFilesPage() {
  return `<div class="files-page">${filesOpen === null ? filesListPage() : renderFilesProject()}</div>`;
}

function closeMenus(except) {
  for (const m of document.querySelectorAll(".more-wrap .menu")) if (m !== except) m.hidden = true;
}

function bindFilesPage(home) {
  const q = $("files-q");
  if (q)
    q.addEventListener("input", () => {
      const caret = q.selectionStart;
      filesQuery = q.value;
      renderHome();
      const again = $("files-q");
      again.focus();
      again.setSelectionRange(caret, caret);
    });
  const on = (id, f) => {
    const el = $(id);
    if (el) el.addEventListener("click", f);
  };
  on("files-add", () => maybe("shareProject"));
  on("files-back", () => {
    filesOpen = null;
    renderHome();
    renderSide();
  });
  for (const b of home.querySelectorAll("[data-ffilter]"))
    b.addEventListener("click", () => {
      filesFilter = b.dataset.ffilter;
      renderHome();
    });
  for (const b of home.querySelectorAll("[data-fcard]")) b.addEventListener("click", () => openInFiles(b.dataset.fcard));
  for (const b of home.querySelectorAll("[data-fver]")) b.addEventListener("click", () => pickVersion(b.dataset.fver));
  for (const b of home.querySelectorAll("[data-freveal]"))
    b.addEventListener("click", () => call("reveal_file", { path: b.dataset.freveal }).catch(() => {}));
  for (const r of home.querySelectorAll("[data-frow]")) {
    const name = r.dataset.frow;
    const open = r.querySelector("[data-fopen]");
    if (open) open.addEventListener("click", () => openInFiles(name));
    for (const b of r.querySelectorAll("[data-fact]"))
      b.addEventListener("click", () => {
        closeMenus(null);
        projectAction(name, b.dataset.fact);
      });
    for (const b of r.querySelectorAll("[data-fmenu]"))
      b.addEventListener("click", (event) => {
        event.stopPropagation();
        const menu = b.nextElementSibling;
        const show = menu.hidden;
        closeMenus(menu);
        menu.hidden = !show;
      });
  }
  for (const b of home.querySelectorAll(".gone-band [data-fact]"))
    b.addEventListener("click", () => projectAction(filesOpen, b.dataset.fact));
}

// A click outside every menu's wrapper closes them all.
document.addEventListener("click", (event) => {
  if (!event.target.closest || !event.target.closest("#home .more-wrap")) {
    for (const m of document.querySelectorAll("#home .more-wrap .menu")) m.hidden = true;
  }
});

function showFiles(name) {
  if (current !== null) goHome();
  homePage = "files";
  filesOpen = null;
  renderHome();
  renderSide();
  enter($("home"));
  if (name) openInFiles(name);
}

async function openInFiles(name) {
  filesOpen = name;
  filesView = null;
  filesList = null;
  filesVer = null;
  renderHome();
  const p = row(name);
  if (!p || p.gone) return;
  try {
    const v = await invoke("project", { name });
    if (filesOpen !== name) return;
    filesView = v;
  } catch (refusal) {
    if (filesOpen !== name) return;
    filesView = { error: refusalText(refusal) };
    renderHome();
    return;
  }
  const newest = (filesView.timeline || []).find((s) => !s.safety);
  if (newest) pickVersion(newest.id);
  else renderHome();
}

async function pickVersion(id) {
  const name = filesOpen;
  filesVer = id;
  filesList = null;
  renderHome();
  let list;
  try {
    list = await invoke("version_files", { name, id });
  } catch (refusal) {
    list = { error: refusalText(refusal) };
  }
  // A later pick wins over an answer that arrives late.
  if (filesOpen !== name || filesVer !== id) return;
  filesList = list;
  renderHome();
}

function goneBand(p) {
  const g = p.gone || {};
  const reveal = p.path ? `<button class="ghost" data-fact="reveal">Show in Finder</button>` : "";
  if (g.mine && g.until)
    return (
      `<div class="gone-band"><h2>You deleted ${esc(p.name)}</h2><p>It's off Dovrel Sync for everyone in it. You can bring it back until ` +
      `${esc(shortDay(g.until))}; after that its versions, notes and files are gone for good. Everyone's own copy stays on their computer.</p>` +
      `<div class="gb-a"><button class="primary" data-fact="restore">Bring it back</button>${reveal}</div></div>`
    );
  const head = g.until ? `${p.name} was deleted` : `${p.name} isn't on Dovrel Sync any more`;
  const why = g.until ? "The person who shared it took it off Dovrel Sync." : "It was deleted, or you're no longer in it.";
  const mine = p.path
    ? "Your copy on this computer stays where it is: keep working on it, or share it again as a new project."
    : "Nothing of it was on this computer.";
  return (
    `<div class="gone-band"><h2>${esc(head)}</h2><p>${esc(why)} ${esc(mine)}</p>` +
    `<div class="gb-a">${reveal}<button class="ghost" data-fact="forget">Remove from Dovrel</button></div></div>`
  );
}

// After a change on Dovrel Sync: the state again, the open project and the files page's own.
async function afterSyncChange(name) {
  try {
    await loadApp();
  } catch (refusal) {
    // The last state stays.
  }
  if (current === name) refresh();
  if (filesOpen === name && homePage === "files") openInFiles(name);
}

async function projectAction(name, fact) {
  const p = row(name);
  if (!p) return;
  try {
    if (fact === "open") select(name);
    else if (fact === "star") {
      toggleStar(name);
      renderHome();
      renderSide();
    } else if (fact === "reveal") {
      if (p.on_this_computer && !p.gone) await call("reveal", { name });
      else await call("reveal_file", { path: p.path });
    } else if (fact === "invite") {
      const link = await call("sync_invite", { name });
      try {
        await navigator.clipboard.writeText(String(link));
        toast("Invite link copied. It works once, for 7 days.", true);
      } catch (failure) {
        // A clipboard that refuses says nothing.
      }
    } else if (fact === "move") {
      await select(name);
      maybe("moveProject");
    } else if (fact === "delete") deleteForEveryone(name);
    else if (fact === "leave") leaveProject(name);
    else if (fact === "restore") {
      try {
        await call("sync_restore", { name });
        toast(`${name} is back for everyone.`, true);
      } finally {
        afterSyncChange(name);
      }
    } else if (fact === "forget") {
      await call("sync_forget", { name }).catch(() => {});
      if (current === name) goHome();
      if (filesOpen === name) filesOpen = null;
      await afterSyncChange(name);
    }
  } catch (refusal) {
    // call has shown the refusal; the page stays as it was.
  }
}

async function deleteForEveryone(name) {
  const p = row(name);
  const others = view && current === name && typeof otherPeople === "function" ? otherPeople(view) : (p && p.people ? p.people.filter((u) => !isUser(u)) : []);
  const whom = others.length ? "you and " + others.join(" and ") : "everyone in it";
  const html =
    `<h3>Delete “${esc(name)}” for everyone?</h3>` +
    `<p>Its versions, notes and bounces go off Dovrel Sync for ${esc(whom)}. Everyone keeps the copy on their own computer.</p>` +
    `<p>You can bring it back for 7 days. After that it's gone for good.</p>` +
    `<label>Type the project's name to delete it<input name="confirm" type="text" autocomplete="off" spellcheck="false"></label>` +
    `<div class="btns"><button value="">Keep it</button><button class="danger" id="del-go" value="ok" disabled>Delete for everyone</button></div>`;
  const fields = await dialog(html, (form) => {
    const field = form.elements.confirm;
    field.addEventListener("input", () => {
      $("del-go").disabled = field.value !== name;
    });
  });
  if (!fields || fields.confirm !== name) return;
  let answer;
  try {
    answer = await call("sync_delete", { name, confirm: fields.confirm, now: false });
  } catch (refusal) {
    return;
  }
  toast(`${name} is deleted. You can bring it back until ${shortDay(answer && answer.purge_after)}.`, true);
  if (current === name) goHome();
  afterSyncChange(name);
}

async function leaveProject(name) {
  const html =
    `<h3>Leave “${esc(name)}”?</h3>` +
    `<p>You stop seeing its new versions and notes, and the others stop seeing you in it. Your copy on this computer stays where it is.</p>` +
    `<p class="tip">To come back, ask the person who shared it for a new invite link.</p>` +
    `<div class="btns"><button value="">Stay</button><button class="danger" value="ok">Leave</button></div>`;
  if (!(await dialog(html))) return;
  try {
    await call("sync_leave", { name });
  } catch (refusal) {
    return;
  }
  toast(`You left ${name}. Your copy stays on this computer.`, true);
  if (current === name) goHome();
  if (filesOpen === name) filesOpen = null;
  afterSyncChange(name);
}
