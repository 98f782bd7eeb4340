// Working together: how long ago something happened, choosing one's own tracks, bringing someone
// else's tracks in, and what happened while the user didn't hold the set. It draws no screen of
// its own: other screens' buttons and lines reach these functions.
"use strict";

function ago(iso) {
  const m = Math.round((Date.now() - new Date(iso).getTime()) / 60000);
  if (m < 1) return "just now";
  if (m < 60) return `${m} min ago`;
  if (m < 24 * 60) return `${Math.round(m / 60)} h ago`;
  return when(iso);
}

function partsOf(v, user) {
  return ((v && v.together && v.together.parts) || []).find((p) => p.user === user);
}

// A version to list tracks from: the one the folder is on, else the newest that isn't a safety copy.
function claimVersion(v) {
  if (v.base) return v.base;
  const newest = (v.timeline || []).find((s) => !s.safety);
  return newest ? newest.id : null;
}

// Every track name of the sets once, in the sets' order, without the main and return tracks.
function claimChoices(sets) {
  const names = [];
  for (const summary of Object.values(sets || {}))
    for (const t of (summary && summary.tracks) || []) {
      if (t.kind === "main" || t.kind === "return") continue;
      if (!names.includes(t.name)) names.push(t.name);
    }
  return names;
}

// Track name -> the other person who claims it; a later claim wins.
function takenBy(v) {
  const taken = {};
  for (const p of (v.together && v.together.parts) || []) {
    if (p.user === app.user) continue;
    for (const t of p.tracks || []) taken[t] = p.user;
  }
  return taken;
}

function claimDialog(names, mine, taken) {
  const lines = names.map((n, i) => {
    const ticked = mine.includes(n) ? " checked" : "";
    const whose = taken[n] ? ` <span class="meta">(${esc(taken[n])}'s)</span>` : "";
    return `<label><input type="checkbox" name="t${i}" value="${esc(n)}"${ticked}> ${esc(n)}${whose}</label>`;
  });
  return (
    `<h3>Which tracks are yours?</h3>` +
    `<p>The others see these as your parts, and can bring them into their set from your latest save.</p>` +
    `<div class="claimlist">${lines.length ? lines.join("") : `<p class="nothing">No tracks yet.</p>`}</div>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Save</button></div>`
  );
}

async function claimParts() {
  const v = view;
  const name = current;
  const id = claimVersion(v);
  let sets = {};
  if (id) {
    try {
      sets = ((await call("save_sets", { project: name, id })) || {}).sets || {};
    } catch (refusal) {
      return;
    }
  }
  const names = claimChoices(sets);
  const own = partsOf(v, app.user);
  const fields = await dialog(claimDialog(names, (own && own.tracks) || [], takenBy(v)));
  if (!fields) return;
  const tracks = names.filter((n, i) => fields["t" + i] !== undefined);
  try {
    await call("claim_parts", { name, tracks });
  } catch (refusal) {
    return;
  }
  refresh();
}

// The set and track ids of the first set of `sets` that holds one of the claimed names.
function claimedIn(sets, claimed) {
  for (const [path, summary] of Object.entries(sets || {})) {
    const ids = ((summary && summary.tracks) || []).filter((t) => claimed.includes(t.name)).map((t) => t.id);
    if (ids.length) return { path, ids };
  }
  return null;
}

async function bringParts(user) {
  const v = view;
  const name = current;
  const parts = partsOf(v, user);
  const version = (v.timeline || []).find((s) => s.user === user && !s.safety && !s.waiting_files);
  if (!parts || !version) {
    toast(`${user} has no save with their parts yet.`);
    return;
  }
  let sets;
  try {
    sets = ((await call("save_sets", { project: name, id: version.id })) || {}).sets || {};
  } catch (refusal) {
    return;
  }
  const found = claimedIn(sets, parts.tracks || []);
  if (!found) {
    toast(`${user}'s newest save (“${version.message}”) doesn't have those tracks.`);
    return;
  }
  const mySets = v.sets || [];
  const into = mySets.includes(found.path) ? found.path : mySets[0];
  return bringTracksIn(name, version.id, found.path, found.ids, into);
}

// The versions on the shared version that others made after `oldBase`, oldest first.
function missedSince(v, oldBase) {
  const versions = (v.timeline || []).filter((s) => !s.safety);
  const at = versions.findIndex((s) => s.id === oldBase);
  if (at < 0) return [];
  return versions
    .slice(0, at)
    .filter((s) => !s.mine && s.branch === "main")
    .reverse();
}

function sinceYouHadIt(oldBase) {
  const v = view;
  const missed = missedSince(v, oldBase);
  if (!missed.length) return;
  const names = [];
  for (const s of missed) if (!names.includes(creditOf(v, s).user)) names.push(creditOf(v, s).user);
  const n = missed.length;
  const blocks = missed.map((s) => {
    const changes = (s.changes || []).length
      ? changeList(s.changes, 8)
      : `<div class="meta">Nothing changed in the shared version in the end.</div>`;
    return (
      `<div class="since"><b>${esc(ownMessage(v, s) || "(no message)")}</b>` +
      `<div class="meta">${esc(`${creditOf(v, s).user} · ${when(s.time)}`)}</div>${changes}</div>`
    );
  });
  dialog(
    `<h3>Since you last had it</h3><p>${esc(`${n} ${n === 1 ? "save" : "saves"} by ${names.join(" and ")}:`)}</p>` +
      blocks.join("") +
      `<div class="btns"><button class="primary" value="ok">Got it</button></div>`
  );
}
