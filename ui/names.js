// The track-names tab: the house rules, the naming findings among the project's checks, a table of
// every track of the version the user is on with what is wrong with its name, and the rules dialog.
"use strict";

// The wordings of the naming findings that the native check writes; they pick those findings out
// of the general checks.
const NAME_CHECK = /'s own name|same name|automatic name|don't follow|sets in this project|naming rules/;

// One version's sets, kept until another version is asked for: a save's sets never change.
let namesCache = { id: null, sets: [] };

function nameChecks(v) {
  return (v.general || []).filter((c) => NAME_CHECK.test(c.text));
}

function nameIssues(v) {
  return nameChecks(v).length;
}

function follows(name, prefixes) {
  const n = String(name).toLowerCase();
  return prefixes.some((p) => {
    const q = String(p).toLowerCase();
    return n === q || (n.startsWith(q) && /^[ _-]/.test(n.slice(q.length)));
  });
}

async function namesOf(v) {
  const first = (v.timeline || []).find((s) => !s.safety);
  const id = v.base || (first ? first.id : null);
  if (!id) return [];
  if (namesCache.id === id) return namesCache.sets;
  const answer = await invoke("save_sets", { project: v.name, id });
  const sets = Object.entries((answer && answer.sets) || {});
  namesCache = { id, sets };
  return sets;
}

function rulesCard(v, prefixes, rules, differ) {
  const workflow = !!(rules && rules.user === "your workflow");
  let text;
  if (prefixes.length) {
    const codes = prefixes.map((p) => `<code>${esc(p)}</code>`).join(" ");
    const from = workflow ? "From the workflow you agreed on, under How we work" : `Set by ${rules.user}`;
    text =
      `<p>Every track starts with ${codes}, then a space: <code>${esc(prefixes[0] + " Kick")}</code>.` +
      ` <span class="meta">${esc(`${from} · ${when(rules.updated)}`)}</span></p>`;
  } else {
    const examples = ["DRM", "BAS", "VOX", "KEY", "FX"].map((p) => `<code>${p}</code>`).join(" ");
    text = `<p class="nothing">No house rules yet. Agree on a few prefixes, like ${examples}, and Dovrel checks every track before you hand back.</p>`;
  }
  if (differ.length) text += `<p class="warn-text">${esc(`${differ.join(" and ")} still has other rules.`)}</p>`;
  let button;
  if (workflow) button = `<button class="ghost" data-mode="work">Change in How we work</button>`;
  else if (prefixes.length) button = `<button class="ghost" id="rules-edit">Change…</button>`;
  else button = `<button class="primary" id="rules-edit">Set house rules…</button>`;
  return `<div class="rules card"><div><h2>House rules</h2>${text}</div>${button}</div>`;
}

function findingsList(checks, prefixes) {
  if (!checks.length)
    return `<p class="nothing">Every track has a name of its own${prefixes.length ? " and follows your rules" : ""}.</p>`;
  const items = checks.map(
    (c) =>
      `<li class="${esc(c.level)}"><span class="lv">${esc(LEVEL[c.level] || "i")}</span>` +
      `<div>${esc(c.text)}${c.fix ? `<div class="fix">${esc("→ " + c.fix)}</div>` : ""}</div></li>`
  );
  return `<ul class="checks">${items.join("")}</ul>`;
}

function renderNames(v) {
  const rules = v.rules ? v.rules.rules : null;
  const prefixes = (rules && rules.prefixes) || [];
  const differ = (v.rules && v.rules.differ) || [];
  fillNamesTable(v, prefixes);
  return (
    `<div class="names-page">${rulesCard(v, prefixes, rules, differ)}${findingsList(nameChecks(v), prefixes)}` +
    `<h3 class="sub">Tracks in the version you're on</h3><div id="names-table"><p class="nothing">Loading…</p></div></div>`
  );
}

function trackProblems(v, t, counts, prefixes) {
  const problems = [];
  if (t.named === false) problems.push(`${daw(v)}'s own name`);
  if (counts.get(String(t.name).toLowerCase()) > 1) problems.push("same name as another track");
  if (t.named !== false && prefixes.length && !follows(t.name, prefixes))
    problems.push(`doesn't start with ${prefixes.join(" / ")}`);
  return problems;
}

function namesTable(v, summary, prefixes) {
  const tracks = ((summary && summary.tracks) || []).filter((t) => t.kind !== "main" && t.kind !== "return");
  const counts = new Map();
  for (const t of tracks) {
    const key = String(t.name).toLowerCase();
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  const rows = tracks.map((t) => {
    const problems = trackProblems(v, t, counts, prefixes);
    const group = t.group ? `<span class="grp">${esc(t.group)} ›</span> ` : "";
    const mark = problems.length ? `<span class="no">✗</span>` : `<span class="yes">✓</span>`;
    return (
      `<tr><td>${group}${esc(t.name)} <span class="fmt">${esc(t.kind)}</span></td>` +
      `<td class="m">${mark}</td><td class="tr">${esc(problems.join(", "))}</td></tr>`
    );
  });
  return `<table class="plugins names"><tbody>${rows.join("")}</tbody></table>`;
}

// The table fills in once the sets are there; a refusal leaves "Loading…" and the next render asks again.
function fillNamesTable(v, prefixes) {
  namesOf(v).then(
    (sets) => {
      const el = $("names-table");
      if (!el || !sets.length) return;
      const many = sets.length > 1;
      const html = sets
        .map(([path, summary]) => (many ? `<h3 class="sub">${esc(path)}</h3>` : "") + namesTable(v, summary, prefixes))
        .join("");
      setHTML(el, html);
    },
    () => {}
  );
}

async function editRules() {
  const name = current;
  const rules = view && view.rules ? view.rules.rules : null;
  const now = ((rules && rules.prefixes) || []).join(" ");
  const html =
    `<h3>${esc(`House rules for "${name}"`)}</h3>` +
    `<p>The prefixes every track name starts with, separated by spaces or commas. Both of you see the same check before handing back. Leave it empty to turn the rules off.</p>` +
    `<label>Prefixes<input name="p" value="${esc(now)}" placeholder="DRM BAS VOX KEY FX" autocomplete="off"></label>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Save rules</button></div>`;
  const fields = await dialog(html);
  if (!fields) return;
  const prefixes = String(fields.p || "")
    .split(/[\s,]+/)
    .filter((p) => p);
  try {
    await call("set_rules", { name, prefixes });
  } catch (refusal) {
    return;
  }
  toast(`Saved. The others get the same rules ${onSync(name) ? "in a moment" : "once the Dovrel folder has synced"}.`, true);
  refresh();
}
