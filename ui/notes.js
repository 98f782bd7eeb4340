// The notes page: every timed note people left on a bounce, across all projects, grouped by
// project, open or done; from a note the user jumps to its moment or marks it done.
"use strict";

let notesShow = "open"; // which notes the page lists: "open" or "done"
let notesData = null; // the answer of all_notes: one row per project

async function loadNotes() {
  try {
    return (await invoke("all_notes")) || [];
  } catch (refusal) {
    return null;
  }
}

async function showNotes() {
  if (current !== null) goHome();
  homePage = "notes";
  notesData = (await loadNotes()) || [];
  renderHome();
  renderSide();
  enter($("home"));
}

// The moment in the listen tab's words: the time to a tenth and the bar, at the version's tempo.
function noteAt(seconds, tempo) {
  const s = Number(seconds) || 0;
  return `${clock(s)} · bar ${barOf(s, { tempo: tempo > 0 ? tempo : NO_TEMPO })}`;
}

function noteWho(n) {
  return n.mine ? "You" : n.user;
}

function noteCard(row, n) {
  const message = row.saves && row.saves[n.save] !== undefined ? row.saves[n.save] : "a version";
  const replies = (n.replies || [])
    .map((r) => `<div class="nc-reply"><b>${esc(noteWho(r))}</b> ${esc(r.text)}</div>`)
    .join("");
  const at = noteAt(n.at, (row.tempos || {})[n.save]);
  const done = n.done
    ? `<button class="small ghost" data-note-done="0">Open again</button>`
    : `<button class="small ghost" data-note-done="1">Done</button>`;
  return (
    `<div class="note-card" data-note="${esc(n.id)}" data-note-project="${esc(row.name)}" data-note-save="${esc(n.save)}" data-note-at="${esc(n.at)}">` +
    `<div class="nc-meta">${avatar(n.user).outerHTML}<span><b>${esc(noteWho(n))}</b>` +
    ` at ${at} · on “${esc(message)}” · ${esc(when(n.time))}</span></div>` +
    `<div class="note-text">${esc(n.text)}</div>` +
    (replies ? `<div class="nc-replies">${replies}</div>` : "") +
    `<div class="nc-act"><button class="small" data-note-listen>Listen from ${clock(Number(n.at) || 0)}</button>${done}</div></div>`
  );
}

function renderNotesPage() {
  const rows = notesData || [];
  const open = rows.reduce((k, r) => k + (r.notes || []).filter((n) => !n.done && !n.mine).length, 0);
  const want = notesShow === "done";
  const groups = rows
    .map((r) => ({ row: r, notes: (r.notes || []).filter((n) => !!n.done === want) }))
    .filter((g) => g.notes.length);
  const seg =
    `<div class="seg"><button data-notes-show="open"${notesShow === "open" ? ' class="on"' : ""}>Open${open > 0 ? " · " + open : ""}</button>` +
    `<button data-notes-show="done"${want ? ' class="on"' : ""}>Done</button></div>`;
  let body;
  if (notesData === null) body = `<p class="nothing">Loading…</p>`;
  else if (!groups.length && !want)
    body =
      `<div class="notes-empty"><h2>No open notes</h2><p>Attach a bounce to a version, then click a moment in its waveform ` +
      `to leave a note there, on the whole song or one stem. Every note from every project lands here, until someone marks it done.</p></div>`;
  else if (!groups.length) body = `<p class="nothing">No notes marked done yet.</p>`;
  else
    body = groups
      .map(
        (g) =>
          `<section class="notes-group"><div class="ng-head"><span class="ng-cover" style="background:${esc(cover(g.row.name))}"></span>` +
          `<h2>${esc(g.row.name)}</h2></div>${g.notes.map((n) => noteCard(g.row, n)).join("")}</section>`
      )
      .join("");
  return `<div class="home-main notes-page"><div class="notes-top"><h1>Notes</h1>${seg}</div>${body}</div>`;
}

function bindNotesPage(el) {
  for (const b of el.querySelectorAll("[data-notes-show]")) {
    b.addEventListener("click", () => {
      notesShow = b.dataset.notesShow;
      renderHome();
    });
  }
  for (const card of el.querySelectorAll("[data-note]")) {
    const name = card.dataset.noteProject;
    const listen = card.querySelector("[data-note-listen]");
    listen.addEventListener("click", () => {
      homePage = "projects";
      select(name, { tab: "listen", save: card.dataset.noteSave, at: Number(card.dataset.noteAt) });
    });
    const mark = card.querySelector("[data-note-done]");
    mark.addEventListener("click", async () => {
      try {
        await call("set_note_done", { name, note: card.dataset.note, done: mark.dataset.noteDone === "1", save: null });
      } catch (refusal) {
        return;
      }
      const again = await loadNotes();
      if (again) notesData = again;
      renderHome();
    });
  }
}
