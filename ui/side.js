// The sidebar: the wordmark, the three account-level pages, the six projects that changed last,
// sharing and joining, and this computer at the foot. Also the cover picture every project is
// shown with, worked out from its name alone since projects carry no artwork.
"use strict";

let homePage = "projects"; // the account-level page #home shows: "projects", "notes" or "files"

const COVER_BASES = [
  ["#8b5cff", "#3d8bff"],
  ["#1d2c52", "#0f1220"],
  ["#3fc1b0", "#1b4f5c"],
  ["#3a2a4f", "#16171c"],
  ["#ff5a4e", "#5c1f1b"],
  ["#4a3a22", "#16171c"],
];
const COVER_DOTS = ["#ff5a4e", "#ffb547", "#ff7ab6", "#f2f2f5", "#3fc1b0"];

// The same name gives the same cover on every computer and every run.
function cover(name) {
  let h = 0;
  for (const ch of String(name || "")) h = (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0;
  const [first, second] = COVER_BASES[h % 6];
  const dot = COVER_DOTS[(h >>> 3) % 5];
  const x = 20 + ((h >>> 6) % 60);
  const y = 20 + ((h >>> 9) % 70);
  const r = 10 + ((h >>> 12) % 14);
  const angle = 120 + ((h >>> 4) % 80);
  const p = Math.round(r * 1.3);
  return (
    `radial-gradient(circle at ${x}% ${y}%, ${dot} 0 min(${r}%, ${p}px), transparent min(${r + 1}%, ${p + 1}px)), ` +
    `linear-gradient(${angle}deg, ${first}, ${second})`
  );
}

// Only who holds the set, not the own-line and handed-back states of the tiles.
function turnDot(p) {
  if (!p.holder) return "#5a5d6c";
  return app && p.holder === app.user ? YOU : THEM;
}

// The time of a project's newest happening, 0 without one.
function lastActivity(p) {
  return p.recent && p.recent.length ? ms(p.recent[0].time) : 0;
}

// The last two segments of the shared folder, as the user knows it.
function folderName(root) {
  return String(root || "")
    .split(/[\\/]/)
    .filter((s) => s)
    .slice(-2)
    .join("/");
}

const SIDE_ICONS = {
  projects:
    '<svg viewBox="0 0 16 16" width="16" height="16"><rect x="2" y="2" width="5" height="5" rx="1"/><rect x="9" y="2" width="5" height="5" rx="1"/><rect x="2" y="9" width="5" height="5" rx="1"/><rect x="9" y="9" width="5" height="5" rx="1"/></svg>',
  files:
    '<svg viewBox="0 0 16 16" width="16" height="16"><path d="M2 4.5a1 1 0 0 1 1-1h3.2l1.5 1.6H13a1 1 0 0 1 1 1V12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z"/></svg>',
  notes:
    '<svg viewBox="0 0 16 16" width="16" height="16"><path d="M2.5 3.5h11v7h-6l-3 2.5v-2.5h-2z"/></svg>',
};

function sideItem(page, label, id) {
  const on = current === null && homePage === page ? " on" : "";
  let count = "";
  if (page === "notes") {
    const open = app.projects.reduce((n, p) => n + (p.open_notes || 0), 0);
    if (open > 0) count = `<span class="count">${open}</span>`;
  }
  return `<button class="nav-item${on}" id="${id}">${SIDE_ICONS[page]}<span>${label}</span>${count}</button>`;
}

function renderSide() {
  const side = $("side");
  if (!side || !app) return;
  const projects = app.projects || [];
  const recent = projects
    .map((p, i) => ({ p, i }))
    .sort((a, b) => lastActivity(b.p) - lastActivity(a.p) || a.i - b.i)
    .slice(0, 6)
    .map(({ p }) => {
      const on = p.name === current ? " on" : "";
      const tip = `${p.name}: ${turnOf(p).text}`;
      return (
        `<button class="nav-proj${on}" data-side-project="${esc(p.name)}" title="${esc(tip)}">` +
        `<span class="np-cover" style="background:${esc(cover(p.name))}"></span>` +
        `<span class="side-name">${esc(p.name)}</span>` +
        `<i style="background:${turnDot(p)}"></i></button>`
      );
    });
  const who = app.store_ok ? `Shared through ${folderName(app.store_root)}` : "No Dovrel folder yet";
  const html =
    `<button class="brand" id="side-brand"><img src="mark.svg" alt="">dovrel</button>` +
    sideItem("projects", "Projects", "side-projects") +
    sideItem("files", "Files", "side-files") +
    sideItem("notes", "Notes", "side-notes") +
    (recent.length ? `<div class="side-cap">Recent</div>${recent.join("")}` : "") +
    `<div class="grow"></div>` +
    (projects.length ? `<button class="side-share" id="side-add">+ Share a project</button>` : "") +
    (app.sync_ready ? `<button class="nav-link" id="side-join">Join with a link</button>` : "") +
    `<button class="nav-link" id="side-intro">How Dovrel works</button>` +
    `<button class="nav-link" id="side-report">Report a problem</button>` +
    `<button class="nav-me" id="side-who" title="${esc(who)}">` +
    `<span class="me-av">${esc((app.user || "").charAt(0).toUpperCase())}</span>` +
    `<span class="me-t"><b>${esc(app.user)}</b><span>${esc(app.machine)}</span></span></button>`;
  if (!setHTML(side, html)) return;
  bindSide(side);
}

function bindSide(side) {
  const on = (id, f) => {
    const el = $(id);
    if (el) el.addEventListener("click", f);
  };
  on("side-brand", showProjects);
  on("side-projects", showProjects);
  on("side-files", () => showFiles());
  on("side-notes", showNotes);
  on("side-add", () => maybe("shareProject"));
  on("side-join", () => maybe("joinWithLink"));
  on("side-who", () => maybe("editIdentity"));
  on("side-report", () => maybe("reportProblem"));
  on("side-intro", () => maybe("showIntro"));
  for (const b of side.querySelectorAll("[data-side-project]")) {
    b.addEventListener("click", () => {
      if (b.dataset.sideProject !== current) select(b.dataset.sideProject);
    });
  }
}

function showProjects() {
  homePage = "projects";
  if (current !== null) {
    goHome();
    return;
  }
  renderHome();
  renderSide();
  enter($("home"));
}
