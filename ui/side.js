// The sidebar: the wordmark, the way back to the projects page and this computer's projects.
"use strict";

let homePage = "projects"; // the account-level page #home shows

function renderSide() {
  const side = $("side");
  const projects = app && app.projects ? app.projects : [];
  const items = projects.map(
    (p) =>
      `<button class="side-item${p.name === current ? " on" : ""}" data-project="${esc(p.name)}">` +
      `<span class="side-name">${esc(p.name)}</span></button>`
  );
  const html =
    `<div class="wordmark"><img src="mark.svg" alt="">Dovrel</div>` +
    `<button class="side-item${current === null ? " on" : ""}" id="side-home">Projects</button>` +
    `<div class="cap side-cap">Your projects</div>` +
    (items.length ? items.join("") : `<p class="nothing side-none">None yet</p>`);
  if (!setHTML(side, html)) return;
  $("side-home").addEventListener("click", goHome);
  for (const b of side.querySelectorAll("[data-project]")) {
    b.addEventListener("click", () => select(b.dataset.project));
  }
}
