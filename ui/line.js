// The user's own line beside the shared version: its bar, the boxes above the thread (a second
// person of the same name, the first-time explanation, tracks Live saved over, questions to
// answer, new work on the shared version), waiting work shared by itself, and the line's dialogs.
"use strict";

const lineAnswers = {}; // project -> "{set}|{key}" -> "target", "incoming" or "both"
const shareTried = {}; // project -> the pair of versions an automatic share last tried
const lineAsks = {}; // project -> true: its waiting work needs an answer (read by the projects page)

// On an own line everyone saves when they like, unless they agreed to take turns.
function fernwick(v) {
  return !(v && v.workflow && v.workflow.rhythm === "turns");
}

function newestShared(v) {
  const s = ((v && v.timeline) || []).find((t) => t.branch === "main" && !t.safety);
  return s ? s.id : undefined;
}

// The user removed a track someone else made, who did not touch it since.
function removedTheirs(q) {
  return q.yours === "removed" && q.theirs !== "removed" && q.theirs !== "changed";
}

function answerKey(q) {
  return `${q.set}|${q.key}`;
}

function lineIntroSeen(name) {
  try {
    return !!localStorage.getItem("dovrel.fnw." + name);
  } catch (failure) {
    return false;
  }
}

// ---- the bar

function barMenu(items) {
  if (!items) return "";
  return (
    `<div class="more-wrap"><button class="ghost" id="bar-more" aria-label="More">⋯</button>` +
    `<div class="menu up" id="bar-menu" hidden>${items}</div></div>`
  );
}

function lineBarSub(v, l, unsaved, free) {
  const held = l.held_by;
  if (unsaved) {
    if (l.suggesting) return "Saving keeps it on your line as a suggestion: someone else listens and takes it in.";
    if (held) return `Saving keeps it on your line; it goes into the shared version when ${held} hands back.`;
    if (free && !fernwick(v)) return "You agreed to take turns: take the set before you go on.";
    return "Saving puts your version in the shared version too.";
  }
  const n = (l.not_shared || []).length;
  if (n && l.suggesting) return "Your suggestion waits for a yes: someone else listens and takes it in.";
  if (n && (l.questions || []).length) return "Answer the question above to put your work in.";
  if (n && held)
    return `${n} version${n > 1 ? "s" : ""} waiting: ${n > 1 ? "they go" : "it goes"} into the shared version when ${held} hands back.`;
  if (n) return l.problem || "Putting your work in the shared version…";
  if (v.me_holding) return `since ${when(v.holder && v.holder.time)} · the others' versions wait until you hand back`;
  if (free && !fernwick(v)) return "You agreed to take turns: take the set before you start.";
  if ((l.new_shared || []).length) return "Everything you saved is in the shared version, and there's new work there.";
  return "Everything you saved is in the shared version. Save in Live and it shows up in the thread.";
}

function renderLineBar(v, build, here, unsaved) {
  const l = v.line || {};
  const mine = !!v.me_holding;
  const free = !mine && !l.held_by;
  const title = mine ? "You have the set" : "Your line";
  const takeItem = free && fernwick(v) ? `<button id="take">Take the set for a big change…</button>` : "";
  const takeButton = free && !fernwick(v) ? `<button class="${unsaved ? "ghost" : "primary"}" id="take">Take the set</button>` : "";
  const handBack = mine ? `<button class="ghost" id="handback">Hand back</button>` : "";
  const sub = lineBarSub(v, l, unsaved, free);
  if (unsaved) {
    const items =
      takeItem +
      (l.suggesting ? "" : `<button id="save-suggestion">Save as a suggestion…</button>`) +
      (v.base ? `<button id="discard">Throw away changes…</button>` : "");
    const actions =
      messageField("What did you change? “Keys and a choir”") +
      `<button class="primary" id="save">Save version</button>` +
      takeButton +
      barMenu(items) +
      handBack;
    return build("mine", title, sub, actions);
  }
  const bring = (l.new_shared || []).length ? `<button class="ghost" id="bring-in">Bring in what's new</button>` : "";
  return build("mine", title, sub, bring + takeButton + handBack + barMenu(takeItem));
}

// ---- the boxes above the thread

function nameClash(v) {
  const twin = (typeof sameName === "function" ? sameName(v) : [])[0];
  if (!twin) return "";
  const account = twin.account ? ` (${twin.account})` : "";
  return (
    `<div class="decide bad"><b>${esc(`Someone else here is also called "${app.user}"${account}.`)}</b> ` +
    `Dovrel tells you apart by name, so turns, saves and notes would get mixed up. Change your name to the one the others know you by.` +
    `<div class="da"><button class="small primary" id="rename-me">Change my name</button></div></div>`
  );
}

function lineIntro(v) {
  if (lineIntroSeen(v.name)) return "";
  const free = fernwick(v);
  const head = free ? "You work together here." : "You work together, taking turns.";
  let text;
  if (v.line && v.line.suggesting)
    text = free
      ? "Save whenever you like: each version stays on your line as a suggestion until someone else listens and takes it in. Take the set only for big changes that touch every track, like cutting bars."
      : "You agreed to take turns, so take the set before you start. Each version you save stays on your line as a suggestion until someone else takes it in.";
  else
    text = free
      ? "Save whenever you like: each version goes into the shared version by itself. If you and someone else changed the same track, Dovrel asks which to keep. Take the set only for big changes that touch every track, like cutting bars."
      : "You agreed to take turns, so take the set before you start. If you save while someone else has it, your version goes in when they hand back.";
  return (
    `<div class="decide info"><b>${esc(head)}</b> ${esc(text)}` +
    `<div class="da"><button class="small" id="fnw-ok">Got it</button></div></div>`
  );
}

function overwrittenBox(v, names) {
  return (
    `<div class="decide bad"><b>${esc(`Live saved over what came in: ${names.join(", ")}.`)}</b> ` +
    `The set was probably still open from before. Nothing is lost: close the set in Live and bring it in again.` +
    `<div class="da"><button class="small primary" id="bring-again" data-id="${esc(v.base || "")}">Bring it in again</button>` +
    `<button class="more" id="keep-removal">${esc(`I removed ${names.length === 1 ? "it" : "them"} on purpose`)}</button></div></div>`
  );
}

function questionThing(q) {
  if (q.what === "tempo") return esc(`the tempo (now ${q.name})`);
  if (q.what === "time signature") return "the time signature";
  if (q.what === "main") return "the main track";
  return `<b>${esc(q.name)}</b>`;
}

function questionRow(q, stored) {
  const thing = questionThing(q);
  const by = q.by || "";
  let text;
  let options;
  if (removedTheirs(q)) {
    text = `${thing}${esc(`: you removed it, ${by} made it`)}`;
    options = [["target", "Keep it"], ["incoming", "Remove it"]];
  } else if (q.theirs === "removed") {
    text = `${thing}${esc(`: you changed it, ${by || "someone"} removed it`)}`;
    options = [["target", "Leave it out"], ["incoming", "Keep yours"]];
  } else {
    const too = by && q.what !== "tempo" && q.what !== "time signature";
    text = thing + (too ? `<span class="dim">${esc(` · ${by} changed it too`)}</span>` : "");
    options = [["target", by ? `Keep ${by}'s` : "Keep the shared one"], ["incoming", "Use yours"]];
    if (q.what === "track") options.push(["both", "Keep both"]);
  }
  const key = answerKey(q);
  const buttons = options.map(([pick, label]) => {
    const on = stored[key] === pick ? ` class="on"` : "";
    return `<button${on} data-ans="${esc(key)}" data-pick="${pick}">${esc(label)}</button>`;
  });
  return `<div class="lq"><div class="lq-t">${text}</div><div class="seg">${buttons.join("")}</div></div>`;
}

function questionsHeadline(qs) {
  if (qs.every(removedTheirs)) return `You removed ${qs.length === 1 ? "a track" : "tracks"} someone else made.`;
  const people = [];
  for (const q of qs) if (q.by && !people.includes(q.by)) people.push(q.by);
  const what = qs.length === 1 ? "the same thing" : `${qs.length} things`;
  return `You and ${people.length ? people.join(" and ") : "someone else"} both changed ${what}.`;
}

function questionsBox(v, l) {
  const qs = l.questions;
  const stored = lineAnswers[v.name] || {};
  const moved = qs.find((q) => q.rearranged);
  let html = `<div class="decide ask"><b>${esc(questionsHeadline(qs))}</b> `;
  if (moved) html += esc(`${moved.by} changed nearly every track at once while you worked, probably rearranging the song. `);
  html += esc(
    qs.every(removedTheirs)
      ? "Check with them, or choose here; everything else you did goes in with it."
      : "Choose what goes into the shared version; everything else you did goes in with it."
  );
  html += qs.map((q) => questionRow(q, stored)).join("");
  const ready = qs.every((q) => stored[answerKey(q)]);
  html +=
    `<div class="da"><button class="small primary" id="share-line"${ready ? "" : " disabled"}>Put my work in</button>` +
    `<button class="more" data-cmp="${esc(l.not_shared[0])}" data-cmp-b="${esc(newestShared(v) || "")}">Compare</button></div></div>`;
  return html;
}

// The versions of the timeline with these ids, and whose work they hold, each person once.
function versionsAndMakers(v, ids) {
  const items = ids.map((id) => (v.timeline || []).find((s) => s.id === id)).filter((s) => s);
  const who = [];
  for (const s of items) {
    const by = creditOf(v, s).user;
    if (!who.includes(by)) who.push(by);
  }
  return { items, who };
}

function newWorkBox(v, l, unsaved) {
  const { items, who } = versionsAndMakers(v, l.new_shared);
  let html = `<div class="decide info"><b>${esc(`New in the shared version${who.length ? " from " + who.join(" and ") : ""}:`)}</b>`;
  if (items.length)
    html += esc(` “${ownMessage(v, items[0])}”${items.length > 1 ? ` and ${items.length - 1} more` : ""}.`);
  if (unsaved) html += `<br><span class="warn-text">Save your version first, then bring it in.</span>`;
  html += `<div class="da"><button class="small primary" id="bring-in"${unsaved ? " disabled" : ""}>Bring it in</button>`;
  if (items.length)
    html += `<button class="more" data-cmp="${esc(v.base || "")}" data-cmp-b="${esc(items[0].id)}">What changed?</button>`;
  return html + `</div></div>`;
}

// Two computers put work in before their shared folders synced: the shared version has two
// newest versions until the next share, take-in or bring-in puts them together.
function twoNewestBox(v, l, unsaved) {
  const { items, who } = versionsAndMakers(v, l.shared_heads);
  const what = items.map((s) => `“${ownMessage(v, s)}”`).join(" and ");
  let html =
    `<div class="decide info"><b>The shared version has two newest versions.</b>` +
    esc(` ${who.length ? who.join(" and ") : "Two people"} put work in at the same time${what ? ": " + what : ""}. Bringing it in puts them together, so nothing is lost.`);
  if (unsaved) html += `<br><span class="warn-text">Save your version first, then bring it in.</span>`;
  return html + `<div class="da"><button class="small primary" id="bring-in"${unsaved ? " disabled" : ""}>Bring it in</button></div></div>`;
}

function renderLineDecisions(v, here, unsaved) {
  const l = v.line;
  if (!here) return "";
  // Said before any line starts: a computer whose name another one saves under stays on the
  // shared version until its name is changed or its line started on purpose.
  let html = nameClash(v);
  if (!l) return html;
  if (l.own) html += lineIntro(v);
  if ((l.overwritten || []).length) html += overwrittenBox(v, l.overwritten);
  if ((l.not_shared || []).length && (l.questions || []).length) html += questionsBox(v, l);
  if ((l.shared_heads || []).length) html += twoNewestBox(v, l, unsaved);
  else if ((l.new_shared || []).length) html += newWorkBox(v, l, unsaved);
  return html;
}

// ---- putting the work in

// "{set}|{key}" back into set -> key -> pick; a set's path may hold "|", a key may not.
function answerPicks(stored) {
  const picks = {};
  for (const [joined, pick] of Object.entries(stored)) {
    const cut = joined.lastIndexOf("|");
    const set = joined.slice(0, cut);
    if (!picks[set]) picks[set] = {};
    picks[set][joined.slice(cut + 1)] = pick;
  }
  return picks;
}

async function shareLine() {
  const name = current;
  try {
    await call("share_line", { name, answers: answerPicks(lineAnswers[name] || {}) });
  } catch (refusal) {
    return;
  }
  delete lineAnswers[name];
  toast("Your work is in the shared version now.", true);
  refresh();
}

// Once nothing stands in the way, the open project's waiting work goes in without a click; once
// per pair of versions, so that a lasting problem is not retried every few seconds.
function autoShare(v) {
  const l = v && v.line;
  if (!l || !l.own || !(l.not_shared || []).length || (l.questions || []).length) return;
  if (l.held_by || l.suggesting || busy) return;
  const pair = `${l.not_shared[0]}>${newestShared(v) || ""}`;
  if (shareTried[v.name] === pair) return;
  shareTried[v.name] = pair;
  call("share_line", { name: v.name, answers: {} }, { quiet: true }).then(
    () => {
      toast("Your work is in the shared version now.", true);
      refresh();
    },
    () => refresh()
  );
}

// The same for the projects that are not open; `call` makes the page busy, so at most one starts.
function autoShareOthers() {
  for (const p of (app && app.projects) || []) {
    if (p.name === current || !p.own_line) continue;
    if (!p.line_waiting) {
      delete lineAsks[p.name];
      continue;
    }
    if (p.holder || busy) continue;
    const pair = `${p.line_waiting}>${p.last_save}`;
    if (shareTried[p.name] === pair) continue;
    shareTried[p.name] = pair;
    const name = p.name;
    call("share_line", { name, answers: {} }, { quiet: true }).then(
      () => {
        delete lineAsks[name];
        toast(`Your work on ${name} is in the shared version now.`, true);
        refresh();
      },
      (refusal) => {
        if (!refusalText(refusal).includes("answer")) return;
        lineAsks[name] = true;
        if (current === null) renderHome();
      }
    );
  }
}

// ---- the line's dialogs

async function confirmThen(html, command, args, done) {
  if (!(await dialog(html))) return;
  try {
    await call(command, args);
  } catch (refusal) {
    return;
  }
  toast(done, true);
  refresh();
}

function bringIn() {
  return confirmThen(
    `<h3>Bring in what's new?</h3><p>Dovrel puts the new work from the shared version into your set, next to yours. Close the set in Live first, and reopen it after.</p>` +
      `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Bring it in</button></div>`,
    "bring_in",
    { name: current },
    "Done. Reopen the set in Live."
  );
}

function bringInAgain(id) {
  const unsaved = !!(view && unsavedOf(view));
  return confirmThen(
    `<h3>Bring it in again?</h3><p>Dovrel puts your set back to the version with what came in from the shared version. Close the set in Live first, and reopen it after.</p>` +
      (unsaved ? `<p class="tip">What Live saved goes into the timeline as a safety copy, so nothing is lost.</p>` : "") +
      `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Bring it in again</button></div>`,
    "restore",
    { name: current, id, discard: unsaved },
    "Done. Reopen the set in Live."
  );
}

async function keepRemoval() {
  try {
    await call("keep_removal", { name: current });
  } catch (refusal) {
    return;
  }
  toast("Got it. Your next version goes in without it.", true);
  refresh();
}

async function startLine() {
  const name = current;
  const html =
    `<h3>Work on your own line?</h3><p>You save whenever you like, without waiting for the set. Each version you save goes into the shared version by itself; ` +
    `if you and someone else changed the same track, Dovrel asks which one to keep.</p>` +
    `<p class="tip">The others' new work comes into your set when you click “Bring it in”.</p>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Start my line</button></div>`;
  if (!(await dialog(html))) return;
  let line;
  try {
    line = await call("start_line", { name });
  } catch (refusal) {
    return;
  }
  toast(`You're on ${line} now.`, true);
  refresh();
}

function bindLine(el) {
  const on = (id, f) => {
    for (const b of el.querySelectorAll(`[id="${id}"]`)) b.addEventListener("click", () => f(b));
  };
  on("share-line", () => shareLine());
  on("bring-in", () => bringIn());
  on("bring-again", (b) => bringInAgain(b.dataset.id));
  on("keep-removal", () => keepRemoval());
  on("start-line", () => startLine());
  on("fnw-ok", () => {
    try {
      localStorage.setItem("dovrel.fnw." + current, "1");
    } catch (failure) {
      // The explanation simply shows again.
    }
    renderProject();
  });
  for (const b of el.querySelectorAll("[data-ans]"))
    b.addEventListener("click", () => {
      if (!lineAnswers[current]) lineAnswers[current] = {};
      lineAnswers[current][b.dataset.ans] = b.dataset.pick;
      renderProject();
    });
}
