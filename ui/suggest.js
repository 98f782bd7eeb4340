// Suggestions: work on a line that waits for someone else's yes. Their boxes above the thread,
// taking one in part by part, saying "not this time" with a note, saving the typed version as a
// suggestion, and who puts work in by themselves (the roles block of the people panel).
"use strict";

const CHANGE = { added: "+", changed: "~", weak: "~", removed: "\u2212" };

function changeSign(part) {
  return CHANGE[part.change] || "~";
}

function changeWord(part) {
  if (part.change === "added") return "new";
  if (part.change === "removed") return "removed";
  if (part.change === "weak") return "plugin settings";
  return "changed";
}

function partChips(s) {
  return (s.parts || [])
    .map((p) => {
      const title = p.clash ? "changed in the shared version too" : p.left_before ? "left out last time" : changeWord(p);
      const text = `${changeSign(p)} ${p.name}${p.left_before ? " · left out before" : ""}`;
      return `<span class="chip${p.clash ? " warn" : ""}" title="${esc(title)}">${esc(text)}</span>`;
    })
    .join(" ");
}

function suggestionOf(head) {
  const sug = view && view.suggest;
  return ((sug && sug.suggestions) || []).find((s) => s.head === head);
}

function answerLine(s) {
  const a = s.answer;
  if (!a || a.taken) return "";
  const who = a.user === app.user ? "You" : a.user;
  return `<div class="nx">${esc(`${who} said not this time${a.note ? `: “${a.note}”` : "."}`)}</div>`;
}

function ownSuggestion(s, versions) {
  const answer = answerLine(s);
  return (
    `<div class="decide info sug"><b>${esc(`Your suggestion “${s.message}” waits for a yes.`)}</b>${esc(versions)}` +
    answer +
    (answer ? `<div class="nx">Change it and save again to ask once more.</div>` : "") +
    `<div class="sparts">${partChips(s)}</div>` +
    (s.why ? `<div class="nx">${esc(s.why)}</div>` : "") +
    (s.can_take ? `<div class="da"><button class="small" data-take="${esc(s.head)}">Take it in myself…</button></div>` : "") +
    `</div>`
  );
}

function theirSuggestion(s, versions, here) {
  const answer = answerLine(s);
  const parts = (s.parts || []).length ? partChips(s) : `<span class="nothing">no track changes</span>`;
  let html =
    `<div class="decide ask sug"><b>${esc(`${s.user} suggests “${s.message}”`)}</b>` +
    `<span class="dim">${esc(` · ${when(s.time)}${versions}`)}</span>` +
    `<div class="sparts">${parts}</div>` +
    answer +
    (s.problem ? `<div class="nx warn-text">${esc(s.problem)}</div>` : "") +
    (s.why && !s.can_take ? `<div class="nx">${esc(s.why)}</div>` : "");
  html += `<div class="da">`;
  if (s.can_take && here) html += `<button class="small primary" data-take="${esc(s.head)}">Take it in…</button>`;
  html += `<button class="small" data-sel="${esc(s.head)}">Listen</button>`;
  if (!answer) html += `<button class="more" data-nope="${esc(s.head)}">Not this time…</button>`;
  return html + `</div></div>`;
}

function renderSuggestions(v, here) {
  const list = (v.suggest && v.suggest.suggestions) || [];
  return list
    .map((s) => {
      const n = (s.saves || []).length;
      const versions = n > 1 ? ` · ${n} versions` : "";
      return s.mine ? ownSuggestion(s, versions) : theirSuggestion(s, versions, here);
    })
    .join("");
}

// ---- taking a suggestion in

function takeOptions(s, p) {
  if (p.clash) {
    const options = [["incoming", s.mine ? "Use mine" : `Use ${s.user}'s`], ["target", "Keep the shared one"]];
    if (p.what === "track") options.push(["both", "Keep both"]);
    return [options, ""];
  }
  return [[["incoming", p.change === "removed" ? "Remove it" : "Take it"], ["target", "Leave it"]], p.left_before ? "target" : "incoming"];
}

function takeRow(s, p, i) {
  const [options, first] = takeOptions(s, p);
  const note = p.clash ? "changed in the shared version too" : p.left_before ? `${changeWord(p)}, left out last time` : changeWord(p);
  const buttons = options
    .map(([pick, label]) => `<button type="button"${pick === first ? ` class="on"` : ""} data-v="${pick}">${esc(label)}</button>`)
    .join("");
  return (
    `<div class="lq"><div class="lq-t">${esc(changeSign(p))} <b>${esc(p.name)}</b> <span class="dim">${esc(note)}</span></div>` +
    `<input type="hidden" name="p${i}" value="${first}"><div class="seg" data-for="p${i}">${buttons}</div></div>`
  );
}

// Every hidden field needs a pick before "Take it in" enables: clashes start without one.
function bindTakeList(form) {
  const go = form.querySelector("#take-go");
  const check = () => {
    go.disabled = Array.from(form.querySelectorAll('input[type="hidden"]')).some((f) => !f.value);
  };
  for (const seg of form.querySelectorAll(".seg[data-for]")) {
    for (const b of seg.querySelectorAll("button[data-v]"))
      b.addEventListener("click", () => {
        form.elements[seg.dataset.for].value = b.dataset.v;
        for (const other of seg.querySelectorAll("button")) other.classList.toggle("on", other === b);
        check();
      });
  }
  check();
}

async function takeIn(head) {
  const s = suggestionOf(head);
  if (!s) return;
  const name = current;
  const parts = s.parts || [];
  const who = s.mine ? "your" : `${s.user}'s`;
  const html =
    `<h3>${esc(`Take in ${who} suggestion?`)}</h3>` +
    `<p>${esc(`“${s.message}”. Choose per track; what you leave out stays on ${who} line.`)}</p>` +
    (parts.length
      ? `<div class="decide take-list">${parts.map((p, i) => takeRow(s, p, i)).join("")}</div>`
      : `<p class="nothing">No track changes: only other files.</p>`) +
    `<div class="btns"><button value="">Cancel</button><button class="primary" id="take-go" value="ok">Take it in</button></div>`;
  const fields = await dialog(html, bindTakeList);
  if (!fields) return;
  const picks = {};
  parts.forEach((p, i) => {
    if (!picks[p.set]) picks[p.set] = {};
    picks[p.set][p.key] = fields["p" + i];
  });
  try {
    await call("take_in", { name, head, picks });
  } catch (refusal) {
    return;
  }
  const left = parts.filter((p, i) => !p.clash && fields["p" + i] === "target").map((p) => p.name);
  toast(left.length ? `Taken in. Left out: ${left.join(", ")}.` : "Taken in. It's in the shared version now.", true);
  refresh();
}

async function notThisTime(head) {
  const s = suggestionOf(head);
  if (!s) return;
  const name = current;
  const html =
    `<h3>Not this time?</h3><p>${esc(`${s.user}'s suggestion stays on their line. Say what would make it a yes; they can change it and suggest again.`)}</p>` +
    `<textarea name="note" rows="3" placeholder="“Love the choir, but the vox is too bright”"></textarea>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Send</button></div>`;
  const fields = await dialog(html);
  if (!fields) return;
  try {
    await call("not_this_time", { name, head, note: fields.note || "" });
  } catch (refusal) {
    return;
  }
  toast(`Sent. ${s.user} sees your note.`, true);
  refresh();
}

// The typed message stays in drafts, so it shows again the next time the message box is there.
async function saveSuggestion() {
  const name = current;
  const box = $("msg");
  const message = box ? box.value.trim() : "";
  if (!message) {
    if (box) box.focus();
    toast("Write a few words about what you changed first.");
    return;
  }
  try {
    await call("save_suggestion", { name, message });
  } catch (refusal) {
    return;
  }
  clearDraft(name);
  toast("Saved as a suggestion. The others can listen and take it in.", true);
  refresh();
}

// ---- who puts work in

function roleOf(roles, user) {
  return roles.everyone || (roles.suggest || []).includes(user) ? "suggests" : "merges";
}

function roleRow(sug, user) {
  const roles = sug.roles || {};
  const role = roleOf(roles, user);
  const you = user === app.user ? " (you)" : "";
  let control;
  if (sug.can_set_roles && !roles.everyone) {
    const buttons = ["merges", "suggests"].map(
      (r) => `<button${r === role ? ` class="on"` : ""} data-role="${esc(user)}" data-v="${r}">${r}</button>`
    );
    control = `<div class="seg">${buttons.join("")}</div>`;
  } else control = `<span class="chip">${role}</span>`;
  return `<div class="role-row"><div class="who">${avatar(user).outerHTML}<span>${esc(user + you)}</span></div>${control}</div>`;
}

function renderRoles(v) {
  const sug = v && v.suggest;
  if (!sug) return "";
  const roles = sug.roles || {};
  const people = [app.user];
  for (const r of v.ready || []) if (r.user && !people.includes(r.user)) people.push(r.user);
  let html =
    `<div class="roles"><h3>Who puts work in</h3>` +
    `<p class="nothing">Merges: each version goes into the shared version by itself. Suggests: it waits until someone else takes it in.</p>` +
    people.map((u) => roleRow(sug, u)).join("");
  if (sug.can_set_roles) {
    html += `<label class="check"><input type="checkbox" id="roles-everyone"${roles.everyone ? " checked" : ""}>Everyone suggests: nothing goes in without someone else's yes</label>`;
    if (roles.everyone)
      html += `<label class="check">If nobody answers in<input type="number" id="roles-days" min="1" max="30" value="${esc(roles.wait_days)}">days, you may take in your own</label>`;
  } else {
    let text = `${sug.sharer || "The person who shared it"} decides this.`;
    if (roles.everyone) text += ` Everyone suggests; if nobody answers in ${roles.wait_days === 1 ? "1 day" : `${roles.wait_days} days`}, you may take in your own.`;
    html += `<p class="nothing">${esc(text)}</p>`;
  }
  return html + `</div>`;
}

// An empty field, 0 or no number waits 3 days; anything below 1 waits 1. The field's bounds only
// limit its arrows.
function waitDaysOf(text) {
  const n = Number(text);
  if (String(text).trim() === "" || Number.isNaN(n) || n === 0) return 3;
  return Math.max(1, n);
}

async function saveRoles(change) {
  const roles = { ...((view && view.suggest && view.suggest.roles) || {}) };
  roles.suggest = [...(roles.suggest || [])];
  change(roles);
  try {
    await call("set_roles", { name: current, everyone: !!roles.everyone, suggest: roles.suggest, waitDays: roles.wait_days });
  } catch (refusal) {
    return;
  }
  await refresh();
  maybe("renderPanel");
}

function bindSuggest(el) {
  bindData(el, "data-take", (b) => takeIn(b.dataset.take));
  bindData(el, "data-nope", (b) => notThisTime(b.dataset.nope));
  for (const b of el.querySelectorAll('[id="save-suggestion"]')) b.addEventListener("click", () => saveSuggestion());
  bindData(el, "data-role", (b) =>
    saveRoles((roles) => {
      roles.suggest = roles.suggest.filter((u) => u !== b.dataset.role);
      if (b.dataset.v === "suggests") roles.suggest.push(b.dataset.role);
    })
  );
  for (const box of el.querySelectorAll('[id="roles-everyone"]'))
    box.addEventListener("change", () =>
      saveRoles((roles) => {
        roles.everyone = box.checked;
      })
    );
  for (const field of el.querySelectorAll('[id="roles-days"]'))
    field.addEventListener("change", () =>
      saveRoles((roles) => {
        roles.wait_days = waitDaysOf(field.value);
      })
    );
}
