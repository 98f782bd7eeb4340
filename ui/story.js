// The story tab: the saves as a river over time, who made which tracks and clips, and the
// arrangement of one save against the one before it, with a slider and a play-through.
"use strict";

const storyState = { growAt: null, playing: null, data: null, sets: {}, key: undefined };

// Oldest first, without safety copies: the timeline lists the newest first.
function storySaves(v) {
  return ((v && v.timeline) || []).filter((s) => !s.safety).reverse();
}

function renderStory(v) {
  const saves = storySaves(v);
  if (!saves.length) return `<p class="nothing">No saves yet.</p>`;
  if (!saves.some((s) => s.id === storyState.growAt))
    storyState.growAt = saves.some((s) => s.id === v.base) ? v.base : saves[saves.length - 1].id;
  const key = [v.name, saves.length, v.base].join(":");
  if (key !== storyState.key) {
    storyState.key = key;
    storyState.data = null;
    invoke("story", { name: v.name })
      .then((st) => {
        // An answer for another project or history is dropped.
        if (storyState.key !== key) return;
        storyState.data = st;
        const el = $("credits");
        if (el) setHTML(el, credits(st));
      })
      .catch(() => {});
  }
  // Drawn only when its card is new on the screen, not on every redraw of the project.
  setTimeout(() => {
    const grow = $("grow");
    if (grow && grow.hasAttribute("data-fresh")) {
      grow.removeAttribute("data-fresh");
      drawGrowth();
    }
  }, 0);
  return (
    `<div class="story-page">${river(v)}` +
    `<div id="credits">${storyState.data ? credits(storyState.data) : ""}</div>` +
    `<div class="card growth"><h2>The arrangement, save by save</h2>` +
    `<div id="grow" data-fresh="1"><p class="nothing">Loading…</p></div></div></div>`
  );
}

function shortDate(time) {
  return new Date(time).toLocaleDateString(undefined, { day: "numeric", month: "short" });
}

function riverCurve(cls, from, to) {
  return `<path class="${cls}" d="M${from[0]} ${from[1]} C${from[0] + 20} ${from[1]} ${to[0] - 20} ${to[1]} ${to[0]} ${to[1]}"/>`;
}

// The runs of consecutive saves by one person on the shared version: their turns.
function riverTurns(saves) {
  const runs = [];
  for (const s of saves.filter((s) => s.branch === "main")) {
    const last = runs[runs.length - 1];
    if (last && last.user === s.user) last.saves.push(s);
    else runs.push({ user: s.user, saves: [s] });
  }
  return runs;
}

function riverLegend(saves) {
  const people = [];
  for (const s of saves) if (!people.includes(s.user)) people.push(s.user);
  const items = people.map((u) => `<span><i style="background:${color(u)}"></i>${esc(u)}</span>`);
  items.push(`<span><span class="band"></span>a turn</span>`);
  if (saves.some((s) => s.merged_from)) items.push(`<span><span class="joined"></span>merged</span>`);
  return `<div class="legend">${items.join("")}</div>`;
}

function river(v) {
  const saves = storySaves(v);
  if (!saves.length) return "";
  const ms = (s) => new Date(s.time).getTime();
  const t0 = ms(saves[0]);
  const t1 = Math.max(t0 + 60000, ms(saves[saves.length - 1]));
  const lanes = ["main"];
  for (const s of saves) if (!lanes.includes(s.branch)) lanes.push(s.branch);
  const H = 30 + 26 * lanes.length;
  const x = (s) => Math.round((16 + ((ms(s) - t0) / (t1 - t0)) * (1000 - 32)) * 100) / 100;
  const y = (branch) => 28 + 26 * lanes.indexOf(branch);
  const at = (s) => [x(s), y(s.branch)];
  const byId = new Map(saves.map((s) => [s.id, s]));
  const parts = [];
  for (const run of riverTurns(saves)) {
    const left = x(run.saves[0]) - 8;
    const width = Math.max(16, x(run.saves[run.saves.length - 1]) + 8 - left);
    parts.push(`<rect x="${left}" y="${y("main") - 11}" width="${width}" height="22" rx="11" fill="${color(run.user)}" fill-opacity="0.16"/>`);
  }
  lanes.forEach((b, i) => {
    const ly = 28 + 26 * i;
    parts.push(`<line class="lane" x1="8" x2="992" y1="${ly}" y2="${ly}"/>`);
    if (b !== "main")
      parts.push(
        `<svg class="fork" x="10" y="${ly - 15}" width="10" height="10" viewBox="0 0 12 12" aria-hidden="true"><path d="${FORK_PATH}"/></svg>` +
          `<text class="lname" x="23" y="${ly - 6}">${esc(b)}</text>`
      );
  });
  for (const s of saves) {
    const parent = byId.get(s.parent);
    if (parent && parent.branch !== s.branch) parts.push(riverCurve("split", at(parent), at(s)));
    const from = byId.get(s.merged_from);
    if (from) parts.push(riverCurve("join", at(from), at(s)));
  }
  for (const s of saves) {
    const on = s.id === storyState.growAt;
    const by = creditOf(v, s).user;
    const tip = `${by}: ${s.message || "(no message)"} · ${when(s.time)}`;
    parts.push(
      `<circle class="dot${on ? " on" : ""}" cx="${x(s)}" cy="${y(s.branch)}" r="${on ? 7 : 5}" fill="${color(by)}" data-grow="${esc(s.id)}"><title>${esc(tip)}</title></circle>`
    );
  }
  parts.push(`<text class="tick" x="16" y="12">${esc(shortDate(saves[0].time))}</text>`);
  parts.push(`<text class="tick" x="984" y="12" text-anchor="end">${esc(shortDate(saves[saves.length - 1].time))}</text>`);
  return (
    `<div class="card river"><div class="rhead"><h2>The song over time</h2>${riverLegend(saves)}</div>` +
    `<svg viewBox="0 0 1000 ${H}" preserveAspectRatio="none" style="width:100%;height:${H}px">${parts.join("")}</svg>` +
    `<p class="nothing">Every save, from the first to now. Click one to see its arrangement below.</p></div>`
  );
}

function creditRow(c, max) {
  const share = ((c.tracks + c.clips) / max) * 100;
  const counts = [plural(c.tracks, "track"), plural(c.clips, "clip"), plural(c.saves, "save")].join(" · ");
  return (
    `<div class="crow">${avatar(c.user).outerHTML}<b>${esc(c.user)}</b>` +
    `<div class="cbar"><i style="width:${share.toFixed(1)}%;background:${color(c.user)}"></i></div>` +
    `<span class="meta">${esc(counts)}</span></div>`
  );
}

function madeChip(m) {
  const clips = Object.entries(m.clips || {}).filter(([, n]) => n > 0);
  let tip = `${m.track}: made by ${m.by}`;
  let stripe = "";
  if (clips.length) {
    tip += "; clips: " + clips.map(([u, n]) => `${u} ${n}`).join(", ");
    stripe = `<span class="split">${clips.map(([u, n]) => `<i style="flex:${n};background:${color(u)}"></i>`).join("")}</span>`;
  }
  return `<span class="mtrack" style="--c:${color(m.by)}" title="${esc(tip)}"><i></i>${esc(m.track)}${stripe}</span>`;
}

function credits(st) {
  if (!st || !(st.credits || []).length) return "";
  const max = Math.max(1, ...st.credits.map((c) => c.tracks + c.clips));
  const made = (st.made || []).filter((m) => m.kind !== "return");
  return (
    `<div class="card credits"><h2>Who made what</h2>${st.credits.map((c) => creditRow(c, max)).join("")}` +
    `<div class="made">${made.map(madeChip).join("")}</div>` +
    `<p class="nothing">A track belongs to whoever's save first had it; the stripe under it splits its clips the same way. Tracks brought in from elsewhere count for whoever brought them in.</p></div>`
  );
}

// A save's sets are asked for once per page.
async function growSets(id) {
  if (storyState.sets[id]) return storyState.sets[id];
  const answer = await invoke("save_sets", { project: current, id });
  storyState.sets[id] = (answer && answer.sets) || {};
  return storyState.sets[id];
}

const GROW_KEYS = [["same", "there already"], ["new", "new in this save"], ["changed", "moved / edited"], ["removed", "removed"]];

function growHead(el, saves) {
  el.innerHTML =
    `<div class="ghead"><button class="small" id="grow-play"></button>` +
    `<input type="range" id="grow-at" min="0" max="0" value="0"><span class="meta" id="grow-meta"></span></div>` +
    `<div class="legend">${GROW_KEYS.map(([k, w]) => `<span><i class="clip-key ${k}"></i>${esc(w)}</span>`).join("")}</div>` +
    `<div id="grow-body"></div>`;
  $("grow-at").addEventListener("input", (event) => {
    stopGrow();
    const s = saves()[Number(event.target.value)];
    if (!s) return;
    storyState.growAt = s.id;
    drawGrowth();
    markRiver();
  });
  $("grow-play").addEventListener("click", () => (storyState.playing ? stopGrow() : playGrow()));
}

async function drawGrowth() {
  if (!$("grow") || !view) return;
  const saves = storySaves(view);
  if (!saves.length) return;
  const want = storyState.growAt;
  let i = saves.findIndex((s) => s.id === want);
  if (i < 0) i = 0;
  const s = saves[i];
  const before = saves.find((p) => p.id === s.parent);
  let sets;
  let earlier;
  try {
    [sets, earlier] = await Promise.all([growSets(s.id), before ? growSets(before.id) : {}]);
  } catch (refusal) {
    return;
  }
  const el = $("grow");
  if (storyState.growAt !== want || !el) return;
  // The head stays while the slider is dragged; only its values and the drawing change.
  if (!$("grow-at") || !el.contains($("grow-at"))) growHead(el, () => storySaves(view));
  const slider = $("grow-at");
  slider.max = String(saves.length - 1);
  slider.value = String(i);
  $("grow-play").textContent = storyState.playing ? "❚❚" : "▶";
  const meta = $("grow-meta");
  meta.textContent = "";
  const by = creditOf(view, s).user;
  meta.append(`Save ${i + 1} of ${saves.length} · `, avatar(by), ` ${by}: ${s.message || "(no message)"} · ${when(s.time)}`);
  const path = Object.keys(sets)[0];
  $("grow-body").innerHTML = path
    ? overview({ path, a: earlier[path] || null, b: sets[path], lines: s.changes || [] })
    : `<p class="nothing">No set in this save.</p>`;
}

function markRiver() {
  for (const dot of document.querySelectorAll(".river .dot")) {
    const on = dot.dataset.grow === storyState.growAt;
    dot.classList.toggle("on", on);
    dot.setAttribute("r", on ? "7" : "5");
  }
}

function stopGrow() {
  clearInterval(storyState.playing);
  storyState.playing = null;
  const button = $("grow-play");
  if (button) button.textContent = "▶";
}

function playGrow() {
  const saves = storySaves(view);
  if (!saves.length) return;
  stopGrow();
  if (storyState.growAt === saves[saves.length - 1].id) storyState.growAt = saves[0].id;
  storyState.playing = setInterval(() => {
    const i = saves.findIndex((s) => s.id === storyState.growAt);
    if (!$("grow") || i < 0 || i >= saves.length - 1) return stopGrow();
    storyState.growAt = saves[i + 1].id;
    if (i + 1 === saves.length - 1) stopGrow();
    drawGrowth();
    markRiver();
  }, 900);
  drawGrowth();
  markRiver();
}

document.addEventListener("click", (event) => {
  const dot = event.target.closest && event.target.closest(".river .dot[data-grow]");
  if (!dot) return;
  stopGrow();
  storyState.growAt = dot.dataset.grow;
  drawGrowth();
  markRiver();
});
