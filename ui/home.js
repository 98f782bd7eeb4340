// The projects page, and the moment the page was last left ("Since you were here").
"use strict";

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

function renderHome() {
  const home = $("home");
  const projects = app && app.projects ? app.projects : [];
  const name = realName(app ? app.user : "");
  const tiles = projects.map(
    (p) =>
      `<button class="tile card" data-project="${esc(p.name)}"><span class="tile-name">${esc(p.name)}</span>` +
      `<span class="meta">${esc(p.daw)}</span></button>`
  );
  const html =
    `<h1 class="greeting">${name ? "Hi, " + esc(name) : "Your projects"}</h1>` +
    (tiles.length ? `<div class="tiles">${tiles.join("")}</div>` : `<p class="nothing">No projects yet.</p>`);
  if (!setHTML(home, html)) return;
  for (const b of home.querySelectorAll("[data-project]")) {
    b.addEventListener("click", () => select(b.dataset.project));
  }
}
