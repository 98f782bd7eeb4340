// The stems tab: the contract every stem is checked against, sending one's own parts, bringing
// everyone else's in, and a table of where each part stands.
"use strict";

const stemsCache = new Map(); // project name -> its StemsView, or { error }
let stemsLoading = null; // the project whose stems view is being fetched
let stemsLast = null; // { project, kind, data } of the last send or receive, until "OK"
const STATE = {
  "needs bounce": ["needs a bounce", "warn"],
  bounced: ["bounced", "ok"],
  stale: ["changed since", "warn"],
};
const RATES = [44100, 48000, 88200, 96000];
const STEM_DAWS = ["Live", "Logic", "GarageBand", "FL Studio", "Reaper", "Bitwig", "Studio One", "Cubase"];

function sameUser(a, b) {
  return String(a || "").toLowerCase() === String(b || "").toLowerCase();
}

function who(name) {
  return app && sameUser(name, app.user) ? "You" : name;
}

function hasStems(v = view) {
  return !!v && daw(v) !== "Live";
}

function stemsCached(name) {
  return stemsCache.has(name);
}

async function loadStems(name = current) {
  if (stemsLoading === name) return;
  stemsLoading = name;
  try {
    stemsCache.set(name, await invoke("stems", { name }));
  } catch (refusal) {
    stemsCache.set(name, { error: refusalText(refusal) });
  } finally {
    stemsLoading = null;
  }
  if (name !== current || !view) return;
  if (mode === "stems") renderProject();
  else put($("phead"), renderHead(view, !!(view.local_path && view.local)));
}

function stemsBadge() {
  const s = stemsCache.get(current);
  if (!s || s.error || !s.contract) return "";
  if ((s.new_for_me || []).length) return `${s.new_for_me.length} new`;
  const sending = (s.how_to || []).reduce((n, h) => n + (h.parts || []).length, 0);
  return sending ? `${sending} to send` : "";
}

function renderStems(v) {
  const s = stemsCache.get(current);
  let html;
  if (!s) {
    loadStems(current);
    html = `<p class="nothing">Loading the stems…</p>`;
  } else if (s.error) html = `<div class="banner bad"><div class="t">${esc(s.error)}</div></div>`;
  else if (!s.contract) html = renderStemsStart(v, s);
  else
    html =
      renderContractCard(s) +
      renderReplaced(s) +
      renderLast(s) +
      `<div class="stems-cols">${renderSend(v, s)}${renderReceive(s)}</div>` +
      renderPartsTable(s);
  return `<div class="stems-page">${html}</div>`;
}

function defaultContract() {
  return { song: current, tempo: 120, time_signature: "4/4", sample_rate: 48000, bit_depth: 24, from_bar: 1, to_bar: 65, tail_seconds: 10, parts: [] };
}

function renderStemsStart(v, s) {
  const d = s.draft;
  let draft = "";
  if (d) {
    const tempo = d.tempo ? `, ${d.tempo} BPM` : "";
    const parts = (d.parts || []).length ? `, ${d.parts.length} parts` : "";
    draft = `<p class="meta">${esc(`Dovrel starts you off from the latest version: ${d.song}${tempo}${parts}. Change anything before you save it.`)}</p>`;
  }
  return (
    `<div class="card stems-intro"><h2>One song, every DAW</h2>` +
    `<p>${esc(daw(v))} projects can't be merged, so each of you keeps your own project and only stems travel. ` +
    `First agree what a stem has to be: the tempo, time signature, sample rate and bars, and who makes which part. ` +
    `Dovrel checks every stem against it, and tells you when one is out of date.</p>` +
    draft +
    `<div class="row"><button id="stems-setup" class="primary">Set up stems</button></div></div>`
  );
}

function renderContractCard(s) {
  const c = s.contract.contract;
  const facts = [`${c.tempo} BPM`, c.time_signature, `${c.sample_rate / 1000} kHz`, `${c.bit_depth}-bit WAV`, `bar ${c.from_bar} to ${c.to_bar}`, `up to ${c.tail_seconds} s tail`];
  const by = who(s.contract.user);
  const changed = s.versions >= 2 ? ` · changed ${s.versions - 1} time${s.versions - 1 >= 2 ? "s" : ""}` : "";
  return (
    `<div class="card stems-contract"><div class="sc-head"><div><h2>${esc(c.song)}</h2>` +
    `<div class="facts">${facts.map((f) => `<span>${esc(f)}</span>`).join("")}</div>` +
    `<p class="meta">${esc(`Set by ${by === "You" ? "you" : by} · ${when(s.contract.time)}${changed}`)}</p></div>` +
    `<button id="stems-edit" class="ghost small">Change…</button></div></div>`
  );
}

// Changes to the contract made at the same moment as the one in force, which it replaced.
function renderReplaced(s) {
  const lines = s.replaced || [];
  if (!lines.length) return "";
  return `<div class="banner warn stems-replaced"><div class="t">${lines.map((l) => `<p>${esc(l)}</p>`).join("")}</div></div>`;
}

function shortPaths(text, s) {
  const root = (s.received && s.received.set) || s.receive_to;
  if (!root) return text;
  const trimmed = root.replace(/[\\/]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  const parent = cut < 0 ? root : trimmed.slice(0, cut);
  return parent ? String(text).split(parent).join("…") : text;
}

function renderLast(s) {
  if (!stemsLast || stemsLast.project !== current) return "";
  const ok = `<button id="stems-last-close" class="ghost small">OK</button>`;
  if (stemsLast.kind === "bounce") {
    const checks = stemsLast.data || [];
    const sent = checks.filter((c) => c.bounce);
    const failed = checks.filter((c) => !c.bounce);
    let body = "";
    if (sent.length) {
      const them = sent.length > 1 ? " The others can bring them in now. " : " The others can bring it in now. ";
      body += `<b>${esc(`Sent: ${sent.map((c) => c.part).join(", ")}.`)}</b>${esc(them)}`;
    }
    if (failed.length) {
      const head = failed.length === 1 ? "One file didn't" : `${failed.length} files didn't`;
      const items = failed.map((c) => `<li><b>${esc(c.file)}</b>${c.part ? esc(` (${c.part})`) : ""}: ${esc((c.problems || []).join(" "))}</li>`);
      body += `<b>${esc(head)}</b> pass:<ul>${items.join("")}</ul>`;
    }
    return `<div class="banner stems-last ${failed.length ? "warn" : "info"}"><div class="t">${body}</div>${ok}</div>`;
  }
  const r = stemsLast.data || {};
  const placed = r.placed || [];
  let body = `<b>${esc(placed.length ? `Brought in: ${placed.join(", ")}.` : "Nothing new to bring in.")}</b>`;
  if (r.todo) body += `<p>${esc(shortPaths(r.todo, s))}</p>`;
  if ((r.skipped || []).length) body += `<ul class="skipped">${r.skipped.map((k) => `<li>${esc(k)}</li>`).join("")}</ul>`;
  return `<div class="banner info stems-last"><div class="t">${body}</div>${ok}</div>`;
}

function ownParts(s) {
  return s.contract.contract.parts.filter((p) => app && sameUser(p.owner, app.user));
}

function renderSend(v, s) {
  const mine = ownParts(s);
  const how = s.how_to || [];
  let html = `<section class="card stems-send"><h2>Send your stems</h2>`;
  if (!mine.length) html += `<p class="nothing">You have no parts in this song. Change the contract to add one.</p>`;
  else if (!how.length) html += `<p class="ok-line">✓ Your stems are in and up to date.</p>`;
  for (const h of how) {
    const parts = (h.parts || []).map(([name, why]) => `<li><b>${esc(name)}</b> ${esc(why)}</li>`).join("");
    const steps = (h.steps || []).map((step) => `<li>${esc(step)}</li>`).join("");
    html += `<div class="stems-how"><ul class="todo">${parts}</ul><h3 class="sub">${esc(`In ${h.daw}`)}</h3><ol>${steps}</ol></div>`;
  }
  if (mine.length)
    html +=
      `<div class="row"><button id="stems-bounce" class="${how.length ? "primary" : "ghost"}">Add bounced files…</button>` +
      `<span class="meta">WAVs named after their part. Dovrel checks each one first.</span></div>`;
  if ((s.to_ask || []).length) {
    const boxes = s.to_ask.map((p) => `<label class="pick"><input type="checkbox" name="touched" value="${esc(p)}">${esc(p)}</label>`);
    html +=
      `<div class="stems-ask"><p>${esc(`Changed any of these since you bounced them? Dovrel can't see inside your ${daw(v)} project, so it asks.`)}</p>` +
      `<div class="answers">${boxes.join("")}</div><button id="stems-touch" class="ghost small">These changed</button></div>`;
  }
  return html + `</section>`;
}

function renderReceive(s) {
  const c = s.contract.contract;
  const theirs = c.parts.filter((p) => !(app && sameUser(p.owner, app.user)));
  const states = new Map((s.parts || []).map((p) => [p.name, p]));
  const ready = theirs.map((p) => states.get(p.name)).filter((p) => p && p.bounce);
  let html = `<section class="card stems-recv"><h2>Bring theirs in</h2>`;
  if (!theirs.length)
    return html + `<p class="nothing">Every part is yours so far. Once someone else has a part, their stems arrive here.</p></section>`;
  if (!ready.length) {
    const owners = [...new Set(theirs.map((p) => p.owner))];
    const named = [...new Set(owners.map(who))].join(" and ");
    return html + `<p class="nothing">${esc(`Nobody has sent a stem yet. ${named} ${owners.length > 1 ? "have" : "has"} parts to bounce.`)}</p></section>`;
  }
  const fresh = s.new_for_me || [];
  const items = ready.map((p) => {
    const stale = p.state === "stale" ? " · changed since" : "";
    const chip = fresh.includes(p.name) ? `<span class="chip new">new</span>` : "";
    return `<li><b>${esc(p.name)}</b> <span>${esc(`from ${who(p.owner)} · ${when(p.bounce.time)}${stale}`)}</span>${chip}</li>`;
  });
  html += `<ul class="todo">${items.join("")}</ul>`;
  if (s.package_for)
    html += `<p class="meta">Dovrel writes one <code>.dawproject</code> with every part in place from bar ${esc(c.from_bar)}, grouped by who sent it. Open it in ${esc(s.package_for)} and copy the tracks you want into your project.</p>`;
  else
    html += `<p class="meta">The files go into <code>Received stems</code>, named by part. Drag them in at bar ${esc(c.from_bar)}, one track each, without warping.</p>`;
  const here = !!s.receive_to;
  let buttons = "";
  if (here)
    buttons += fresh.length
      ? `<button id="stems-receive" class="primary">${esc(`Bring in ${fresh.length} new`)}</button>`
      : `<button id="stems-receive" class="ghost">Bring them in again</button>`;
  buttons += `<button id="stems-receive-pick" class="ghost small">${here ? "Somewhere else…" : "Pick a folder…"}</button>`;
  html += `<div class="row">${buttons}</div>`;
  const folder = here ? s.receive_to.split(/[\\/]/).filter((x) => x).pop() : "";
  const into = here ? `Into ${folder}, your project folder.` : "This project isn't on this computer yet: pick a folder.";
  html += `<p class="meta">${esc(into + " Saves leave received stems out.")}</p>`;
  if (s.received) {
    const open = s.package_for ? `<button id="stems-open" class="ghost small">${esc(`Open in ${s.package_for}`)}</button>` : "";
    html += `<div class="row"><button id="stems-show" class="ghost small">Show the stems</button>${open}</div>`;
  }
  return html + `</section>`;
}

function partWhy(p) {
  if (p.state !== "bounced" || !p.bounce) return p.why;
  let why = when(p.bounce.time);
  if (!p.watched) {
    const says = app && sameUser(p.owner, app.user) ? "you say" : `${p.owner} says`;
    why += ` · Dovrel can't see inside this part's project, so ${says} when it changes`;
  }
  return why;
}

function renderPartsTable(s) {
  const rows = (s.parts || []).map((p) => {
    const [label, cls] = STATE[p.state] || [p.state, ""];
    const had = (p.received_by || []).length ? esc(p.received_by.map(who).join(", ")) : `<span class="nothing">nobody yet</span>`;
    return (
      `<tr><td><b>${esc(p.name)}</b> <span class="fmt">${esc(p.daw)}</span></td><td>${esc(who(p.owner))}</td>` +
      `<td><span class="st${cls ? " " + cls : ""}">${esc(label)}</span><div class="why">${esc(partWhy(p))}</div></td><td>${had}</td></tr>`
    );
  });
  return (
    `<section class="card stems-parts"><h2>Every part</h2><table class="plugins stems-table">` +
    `<thead><tr><th>Part</th><th>Who</th><th>Where it is</th><th>Has it</th></tr></thead><tbody>${rows.join("")}</tbody></table></section>`
  );
}

// ---- the contract editor

function partRow(part, i, people) {
  const owners = [];
  for (const name of [...people, part.owner]) if (name && !owners.includes(name)) owners.push(name);
  const options = owners.map((o) => `<option value="${esc(o)}"${o === part.owner ? " selected" : ""}>${esc(who(o))}</option>`).join("");
  const tracks = (part.tracks || []).filter((t) => t !== part.name).join(", ");
  return (
    `<div class="cp-row" data-row="${i}">` +
    `<input type="text" name="name_${i}" value="${esc(part.name)}" placeholder="Part" aria-label="Part">` +
    `<select name="owner_${i}" aria-label="Who makes it">${options}</select>` +
    `<input type="text" name="daw_${i}" value="${esc(part.daw)}" placeholder="DAW" aria-label="DAW" list="cp-daws">` +
    `<input type="text" name="tracks_${i}" value="${esc(tracks)}" placeholder="its tracks, if not named like it" aria-label="Tracks">` +
    `<button type="button" class="ghost small cp-del" title="Remove this part" aria-label="Remove">×</button></div>`
  );
}

function contractForm(c, rows, people) {
  const tempo = c.tempo || 120;
  const rate = RATES.includes(c.sample_rate) ? c.sample_rate : RATES[0];
  const rates = RATES.map((r) => `<option value="${r}"${r === rate ? " selected" : ""}>${r / 1000} kHz</option>`).join("");
  const bits = [16, 24, 32].map((b) => `<option value="${b}"${b === c.bit_depth ? " selected" : ""}>${b}-bit</option>`).join("");
  const field = (label, input) => `<label>${label}${input}</label>`;
  return (
    `<h3>${esc(`Stems for "${current}"`)}</h3>` +
    `<p>What every stem has to be. Changing the tempo, signature, format or bars asks everyone to bounce again.</p>` +
    `<div class="cp-grid">` +
    field("Song", `<input type="text" name="song" value="${esc(c.song)}">`) +
    field("Tempo", `<input type="number" name="tempo" step="0.01" min="20" max="999" value="${esc(tempo)}">`) +
    field("Time signature", `<input type="text" name="sig" placeholder="4/4" value="${esc(c.time_signature)}">`) +
    field("Sample rate", `<select name="rate">${rates}</select>`) +
    field("Bit depth", `<select name="bits">${bits}</select>`) +
    field("From bar", `<input type="number" name="from" min="1" value="${esc(c.from_bar)}">`) +
    field("To bar", `<input type="number" name="to" min="2" value="${esc(c.to_bar)}">`) +
    field("Tail (s)", `<input type="number" name="tail" min="0" max="120" step="0.5" value="${esc(c.tail_seconds)}">`) +
    `</div><h3 class="sub">Parts</h3><div class="cp-parts">${rows.map((p, i) => partRow(p, i, people)).join("")}</div>` +
    `<datalist id="cp-daws">${STEM_DAWS.map((d) => `<option value="${esc(d)}">`).join("")}</datalist>` +
    `<div class="row"><button type="button" id="cp-add" class="ghost small">+ Add a part</button></div>` +
    `<div class="btns"><button value="" formnovalidate>Cancel</button><button class="primary" value="ok">Save for everyone</button></div>`
  );
}

function bindContractForm(form, people) {
  form.classList.add("wide");
  const list = form.querySelector(".cp-parts");
  const bindDel = (b) => b.addEventListener("click", () => b.closest(".cp-row").remove());
  for (const b of form.querySelectorAll(".cp-del")) bindDel(b);
  let next = list.children.length;
  form.querySelector("#cp-add").addEventListener("click", () => {
    list.insertAdjacentHTML("beforeend", partRow({ name: "", owner: app.user, daw: daw(), tracks: [] }, next, people));
    bindDel(list.lastElementChild.querySelector(".cp-del"));
    next += 1;
  });
}

function numberOf(text) {
  return text === "" || text === undefined ? 0 : Number(text);
}

// The parts in the order of the rows as they stood when the dialog closed.
function readParts(order, fields) {
  const parts = [];
  for (const i of order) {
    const name = String(fields["name_" + i] || "").trim();
    if (!name) continue;
    const tracks = String(fields["tracks_" + i] || "").split(",").map((t) => t.trim()).filter((t) => t);
    parts.push({ name, owner: fields["owner_" + i] || "", daw: String(fields["daw_" + i] || "").trim() || daw(), tracks, midi: false });
  }
  return parts;
}

async function editContract(start) {
  const name = current;
  const people = [app.user, ...otherPeople(view)];
  const c = JSON.parse(JSON.stringify(start));
  const rows = c.parts && c.parts.length ? c.parts : [{ name: "", owner: app.user, daw: daw(), tracks: [] }];
  const fields = await dialog(contractForm(c, rows, people), (form) => bindContractForm(form, people));
  const form = $("dlg-form");
  form.classList.remove("wide");
  if (!fields || name !== current) return;
  const order = [...form.querySelectorAll(".cp-row")].map((r) => r.dataset.row);
  const contract = {
    song: String(fields.song || "").trim(),
    tempo: numberOf(fields.tempo),
    time_signature: String(fields.sig || "").trim(),
    sample_rate: numberOf(fields.rate),
    bit_depth: numberOf(fields.bits),
    from_bar: numberOf(fields.from),
    to_bar: numberOf(fields.to),
    tail_seconds: numberOf(fields.tail),
    parts: readParts(order, fields),
  };
  try {
    await call("stems_set_contract", { name, contract });
  } catch (refusal) {
    return editContract(contract);
  }
  toast("Saved. Everyone sees the same contract.", true);
  await loadStems(name);
}

// ---- sending, receiving and the rest

async function stemsBounce() {
  const name = current;
  let checks;
  try {
    checks = await call("stems_bounce", { name, part: null });
  } catch (refusal) {
    return;
  }
  if (checks === null) return;
  stemsLast = { project: name, kind: "bounce", data: checks };
  await loadStems(name);
  showLast(name);
}

// The answer of a send or receive stands above the buttons: it is brought into view, so that a
// file refused, or what to do next, is read where the musician looks.
function showLast(name) {
  if (current !== name || mode !== "stems" || !view) return;
  renderProject(); // a load already under way when the answer came has not drawn it yet
  const banner = document.querySelector("#tabpage .stems-last");
  if (banner) banner.scrollIntoView({ block: "nearest" });
}

async function stemsReceive(pick) {
  const name = current;
  let report;
  try {
    report = await call("stems_receive", { name, pick });
  } catch (refusal) {
    return;
  }
  if (report === null) return;
  stemsLast = { project: name, kind: "receive", data: report };
  await loadStems(name);
  showLast(name);
}

async function stemsTouch(button) {
  const block = button.closest(".stems-ask");
  const parts = [...block.querySelectorAll('input[name="touched"]:checked')].map((b) => b.value);
  if (!parts.length) {
    toast("Tick the parts that changed.");
    return;
  }
  const name = current;
  try {
    await call("stems_touch", { name, parts });
  } catch (refusal) {
    return;
  }
  await loadStems(name);
}

function stemsOpen(what) {
  call("stems_open", { name: current, what }).catch(() => {});
}

const STEMS_IDS = {
  "stems-setup": () => {
    const s = stemsCache.get(current);
    editContract((s && s.draft) || defaultContract());
  },
  "stems-edit": () => editContract(stemsCache.get(current).contract.contract),
  "stems-bounce": () => stemsBounce(),
  "stems-receive": () => stemsReceive(false),
  "stems-receive-pick": () => stemsReceive(true),
  "stems-touch": (b) => stemsTouch(b),
  "stems-show": () => stemsOpen("folder"),
  "stems-open": () => stemsOpen("package"),
  "stems-last-close": () => {
    stemsLast = null;
    renderProject();
  },
};

function bindStems(el) {
  for (const [id, f] of Object.entries(STEMS_IDS))
    for (const b of el.querySelectorAll(`[id="${id}"]`)) b.addEventListener("click", () => f(b));
}
