// The workflow tab: the agreed way of working as a chain of blocks to click, drag and add to,
// proposing and agreeing, and the checklist of the agreed "Before hand back" blocks.
"use strict";

let wfDraft = null; // { project, doc, dirty, hash }: the document shown and edited

const KINDS = [
  ["start", "Start", "tempo, key, DAW version, names"],
  ["turn", "Turn", "who works on what, for how long"],
  ["check", "Before hand back", "what to do before you give the set back"],
  ["loop", "Back and forth", "repeat the turns until you're happy"],
  ["finish", "Finish", "what “done” means"],
];

const AUTO = {
  "bounce-main": "a bounce of main attached to your save",
  "bounce-stems": "stems attached to your save",
  collect: "every sample inside the project",
  names: "the name check passes",
  note: "a note from you on your save",
  message: "your save has a message",
  freeze: "nothing to freeze for the other person",
};

// What the checks of the project say when a sample lies outside the folder, and what the checks
// of another computer advise for a plugin it lacks. The native checks write the same phrases.
const OUTSIDE_FOLDER = "outside the project folder";
const FREEZE_FIX = "Freeze";

const TEMPLATES = [
  ["ping-pong", "Ping-pong", "Take turns on everything, a few days each."],
  ["producer-vocalist", "Producer and vocalist", "A beat goes out, vocals come back."],
  ["send-to-mix", "Send to mix", "A finished production to the person who mixes it."],
  ["remix", "Remix", "Stems in, a remix out, notes back."],
];

function isAuto(id) {
  return Object.prototype.hasOwnProperty.call(AUTO, id);
}

function wfKindLabel(kind) {
  const k = KINDS.find((x) => x[0] === kind);
  return k ? k[1] : kind;
}

function draftFor(v) {
  const w = v.workflow || {};
  if (wfDraft && wfDraft.project === v.name && (wfDraft.dirty || wfDraft.hash === w.hash)) return wfDraft;
  wfDraft = w.doc ? { project: v.name, doc: JSON.parse(JSON.stringify(w.doc)), dirty: false, hash: w.hash } : null;
  return wfDraft;
}

function wfTemplates() {
  const buttons = TEMPLATES.map(
    ([id, name, text]) => `<button class="tpl" data-tpl="${esc(id)}"><b>${esc(name)}</b><span>${esc(text)}</span></button>`
  );
  return (
    `<p class="nothing">Agree at the start how you'll work: names, who does which part, how long a turn lasts, and what you do before you hand back. Dovrel keeps you both to it.</p>` +
    `<div class="templates">${buttons.join("")}</div>`
  );
}

function wfStatus(v, draft) {
  const w = v.workflow || {};
  const others = (w.waiting_for || []).filter((u) => u !== app.user);
  const at = w.updated ? ` · ${when(w.updated)}` : "";
  if (draft.dirty || !w.doc) {
    const tell = others.length || !w.doc ? "The others see it once you propose it." : "";
    return (
      `<div class="wf-status draft">${esc("Not proposed yet. " + tell)}` +
      `<button class="small ghost" id="wf-reset">${w.doc ? "Undo changes" : "Start over"}</button>` +
      `<button class="primary" id="wf-propose">${w.doc ? "Propose changes" : "Propose"}</button></div>`
    );
  }
  if (w.agreed)
    return `<div class="wf-status ok">${esc(`✓ Agreed by ${(w.agreed_by || []).join(" and ")}${at}. Changing it means agreeing again.`)}</div>`;
  if (!w.mine)
    return (
      `<div class="wf-status ask"><span><b>${esc(w.by)}</b>${esc(` proposed this workflow${at}.`)}</span>` +
      `<button class="primary" id="wf-accept">Agree</button></div>`
    );
  const whom = others.length ? others.join(" and ") : "your collaborator";
  return `<div class="wf-status wait">${esc(`You agreed. Waiting for ${whom} to open the project and agree.`)}</div>`;
}

function wfBlockBody(v, st) {
  if (st.kind === "start") {
    const facts = [];
    if (st.tempo) facts.push(`${st.tempo} BPM`);
    if (st.key) facts.push(st.key);
    if (st.live) facts.push(`${daw(v)} ${st.live}`);
    let body = facts.length ? esc(facts.join(" · ")) : `<span class="nothing">no basics yet</span>`;
    if ((st.names || []).length) body += `<div>${st.names.map((n) => `<code>${esc(n)}</code>`).join(" ")}</div>`;
    return body;
  }
  if (st.kind === "turn") {
    let body = `<b>${esc(st.who || "?")}</b>${st.what ? esc(": " + st.what) : ""}`;
    if (st.days) body += `<div class="meta">${esc(`up to ${st.days} day${st.days > 1 ? "s" : ""}`)}</div>`;
    return body;
  }
  if (st.kind === "loop") return `<span class="meta">back to the first turn, until it's done</span>`;
  const items = (st.items || []).map((it) => `<li>${isAuto(it.id) ? "◉" : "○"} ${esc(it.text)}</li>`);
  return `<ul>${items.join("")}</ul>`;
}

function wfBlock(v, st, i) {
  const accent = st.kind === "turn" && st.who ? ` style="--c:${color(st.who)}"` : "";
  return (
    `<div class="block ${esc(st.kind)}" draggable="true" data-i="${i}" title="Click to edit · drag to move"${accent}>` +
    `<div class="bk">${esc(wfKindLabel(st.kind))}<span class="bx" data-del="${i}" title="Remove">×</span></div>` +
    `<div class="bb">${wfBlockBody(v, st)}</div></div>`
  );
}

function wfAddLink(at, title) {
  return `<span class="link"><button class="add" title="${title}" data-add="${at}">+</button></span>`;
}

function renderWorkflow(v) {
  const draft = draftFor(v);
  if (!draft) return `<div class="wf-page">${wfTemplates()}</div>`;
  const steps = draft.doc.steps || [];
  const chain = steps.map((st, i) => (i ? wfAddLink(i, "Add a block here") : "") + wfBlock(v, st, i));
  chain.push(wfAddLink(steps.length, "Add a block at the end"));
  return (
    `<div class="wf-page">${wfStatus(v, draft)}<div class="chain">${chain.join("")}</div>` +
    `<p class="nothing wf-foot">◉ Dovrel checks this itself when you hand back · ○ you tick it. Click a block to change it, drag it to move it.</p></div>`
  );
}

function wfChanged() {
  wfDraft.dirty = true;
  renderProject();
}

function wfPeople() {
  const out = [app.user];
  for (const m of (view && view.machines) || []) if (!out.includes(m.user)) out.push(m.user);
  return out;
}

function bindWorkflow(el) {
  for (const b of el.querySelectorAll("[data-tpl]")) b.addEventListener("click", () => wfFromTemplate(b.dataset.tpl));
  if (!wfDraft || !el.querySelector(".wf-page")) return;
  const on = (id, f) => {
    for (const b of within(el, id)) b.addEventListener("click", f);
  };
  on("wf-propose", wfPropose);
  on("wf-accept", wfAccept);
  on("wf-reset", () => {
    wfDraft = null;
    renderProject();
  });
  for (const b of el.querySelectorAll(".chain [data-add]"))
    b.addEventListener("click", () => wfAddBlock(Number(b.dataset.add)));
  for (const blockEl of el.querySelectorAll(".chain .block")) wfBindBlock(blockEl);
}

function wfBindBlock(el) {
  const i = Number(el.dataset.i);
  el.addEventListener("click", (event) => {
    if (event.target.closest("[data-del]")) {
      wfDraft.doc.steps.splice(i, 1);
      return wfChanged();
    }
    editBlock(i);
  });
  el.addEventListener("dragstart", (event) => {
    event.dataTransfer.setData("text/plain", String(i));
    event.dataTransfer.effectAllowed = "move";
    el.classList.add("dragging");
  });
  el.addEventListener("dragend", () => el.classList.remove("dragging"));
  el.addEventListener("dragover", (event) => {
    event.preventDefault();
    el.classList.add("over");
  });
  el.addEventListener("dragleave", () => el.classList.remove("over"));
  el.addEventListener("drop", (event) => {
    event.preventDefault();
    el.classList.remove("over");
    const from = Number.parseInt(event.dataTransfer.getData("text/plain"), 10);
    const steps = wfDraft.doc.steps;
    if (!Number.isInteger(from) || from === i || from < 0 || from >= steps.length) return;
    const [moved] = steps.splice(from, 1);
    steps.splice(i, 0, moved);
    wfChanged();
  });
}

async function wfFromTemplate(id) {
  const name = current;
  let doc;
  try {
    doc = await call("workflow_template", { name, template: id });
  } catch (refusal) {
    return;
  }
  if (current !== name) return;
  wfDraft = { project: name, doc, dirty: true };
  renderProject();
}

async function wfPropose() {
  const draft = wfDraft;
  try {
    await call("agree_workflow", { name: current, doc: draft.doc });
  } catch (refusal) {
    return;
  }
  draft.dirty = false;
  toast("Proposed. It counts once everyone agrees.", true);
  refresh();
}

async function wfAccept() {
  const w = view.workflow;
  try {
    await call("agree_workflow", { name: current, doc: w.doc });
  } catch (refusal) {
    return;
  }
  wfDraft = null;
  toast("Agreed. Dovrel keeps you both to it.", true);
  refresh();
}

async function wfAddBlock(at) {
  const options = KINDS.map(([k, label, hint]) => `<option value="${k}">${esc(`${label}: ${hint}`)}</option>`);
  const html =
    `<h3>Add a block</h3><label>Kind<select name="kind">${options.join("")}</select></label>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Add</button></div>`;
  const fields = await dialog(html);
  if (!fields || !wfDraft) return;
  const step = { kind: fields.kind };
  if (step.kind === "turn") Object.assign(step, { who: app.user, what: "", days: 3 });
  if (step.kind === "check" || step.kind === "finish") step.items = [];
  wfDraft.doc.steps.splice(at, 0, step);
  wfChanged();
  if (step.kind !== "loop") editBlock(at);
}

// The number at the start of a text; none when there is none or it is 0.
function wfNumber(text, whole) {
  const n = whole ? Number.parseInt(text, 10) : Number.parseFloat(text);
  return Number.isFinite(n) && n !== 0 ? n : undefined;
}

function wfItemLine(it) {
  return isAuto(it.id) ? `${it.id}: ${it.text}` : it.text;
}

function wfReadItems(text) {
  const items = [];
  for (const raw of String(text).split("\n")) {
    const line = raw.trim();
    if (!line) continue;
    const m = /^([a-z-]+):\s*(.+)$/s.exec(line);
    if (m && isAuto(m[1])) items.push({ id: m[1], text: m[2] });
    else items.push({ id: "custom", text: line });
  }
  return items;
}

function wfField(label, name, value, placeholder) {
  return `<label>${esc(label)}<input name="${name}" value="${esc(value === undefined || value === null ? "" : value)}" placeholder="${esc(placeholder)}" autocomplete="off"></label>`;
}

function wfBlockFields(st) {
  if (st.kind === "start")
    return (
      `<div class="row2">${wfField("Tempo", "tempo", st.tempo, "124")}${wfField("Key", "key", st.key, "F minor")}` +
      `${wfField(daw(), "live", st.live, "12.4")}</div>` +
      wfField("Track names start with", "names", (st.names || []).join(" "), "DRM BAS KEY VOX FX")
    );
  if (st.kind === "turn") {
    const list = wfPeople();
    const picked = list.includes(st.who) ? st.who : list[0];
    const options = list.map((u) => `<option value="${esc(u)}"${u === picked ? " selected" : ""}>${esc(u)}</option>`);
    return (
      `<label>Whose turn<select name="who">${options.join("")}</select></label>` +
      wfField("Works on", "what", st.what, "drums and bass") +
      wfField("At most (days)", "days", st.days, "3")
    );
  }
  const known = Object.entries(AUTO).map(([id, words]) => `<code>${esc(id)}</code> (${esc(words)})`);
  return (
    `<p>One per line. Dovrel checks these itself: ${known.join(", ")}. Start a line with one of them, like <code>collect: Collect All and Save</code>.</p>` +
    `<label>List<textarea name="items">${esc((st.items || []).map(wfItemLine).join("\n"))}</textarea></label>`
  );
}

function wfReadFields(st, f) {
  if (st.kind === "start") {
    st.tempo = wfNumber(f.tempo, false);
    st.key = f.key.trim() || undefined;
    st.live = f.live.trim() || undefined;
    st.names = f.names.split(/[\s,]+/).filter(Boolean);
  } else if (st.kind === "turn") {
    st.who = f.who;
    st.what = f.what.trim() || undefined;
    st.days = wfNumber(f.days, true);
  } else st.items = wfReadItems(f.items);
  for (const key of Object.keys(st))
    if (st[key] === undefined || (Array.isArray(st[key]) && !st[key].length)) delete st[key];
}

async function editBlock(i) {
  const st = wfDraft && wfDraft.doc.steps[i];
  if (!st || !["start", "turn", "check", "finish"].includes(st.kind)) return;
  const html =
    `<h3>${esc(wfKindLabel(st.kind))}</h3>${wfBlockFields(st)}` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Done</button></div>`;
  const draft = wfDraft;
  const fields = await dialog(html);
  if (!fields || wfDraft !== draft || draft.doc.steps[i] !== st) return;
  wfReadFields(st, fields);
  wfChanged();
}

// The agreed "Before hand back" items, each with whether Dovrel can check it and whether it is done.
async function handBackChecklist() {
  const v = view;
  const w = (v && v.workflow) || {};
  if (!w.agreed || !w.doc) return [];
  const items = [];
  for (const st of w.doc.steps || []) if (st.kind === "check") items.push(...(st.items || []));
  if (!items.length) return [];
  const base = (v.timeline || []).find((s) => s.id === v.base && s.mine);
  let heard = null;
  if (base) {
    try {
      heard = await invoke("listen", { name: v.name, save: base.id });
    } catch (refusal) {
      heard = null;
    }
  }
  const done = wfAutoDone(v, base, heard || {});
  return items.map((it) => ({ ...it, auto: isAuto(it.id), ok: isAuto(it.id) ? !!done[it.id] : false }));
}

function wfAutoDone(v, base, heard) {
  const audio = heard.audio || [];
  const notes = heard.notes || [];
  const general = (v.general || []).map((c) => c.text);
  const check = typeof NAME_CHECK !== "undefined" && NAME_CHECK ? NAME_CHECK : null;
  const othersFixes = (v.ready || []).filter((r) => !r.me).flatMap((r) => (r.checks || []).map((c) => c.fix || ""));
  return {
    "bounce-main": audio.some((a) => a.kind === "main"),
    "bounce-stems": audio.some((a) => a.kind === "stem"),
    collect: !general.some((t) => t.includes(OUTSIDE_FOLDER)),
    names: !(check && general.some((t) => check.test(t))),
    note: notes.some((n) => n.mine || (n.replies || []).some((r) => r.mine)),
    message: !!(base && String(base.message || "").trim()),
    freeze: !othersFixes.some((f) => f.includes(FREEZE_FIX)),
  };
}
