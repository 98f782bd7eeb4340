// The files page and the band of a project that was deleted for everyone.
"use strict";

function goneBand(projectRow) {
  return `<div class="banner bad"><div class="t">${esc(projectRow.name)} was deleted for everyone.</div></div>`;
}

function projectAction(name, fact) {
  void name;
  void fact;
}
