// "How Dovrel works": a guided tour over the real screen, one for the projects page and one for
// an open project. The window dims except for the part being explained; the first tour hands over
// to the second by opening a project.
"use strict";

const TOURS = {
  home: [
    {
      sel: ["#home .welcome"],
      title: "Welcome to Dovrel",
      text: "You make one song in Live together. Everyone saves when they like; Dovrel keeps every version and puts your work together, track by track.",
      turns: { text: "You make one song in Live together, taking turns. Dovrel keeps every version, with its bounces, stems and notes." },
    },
    {
      sel: ["#home .start"],
      title: "Get going in four steps",
      text: "Share a project from Live, invite the others, and agree how you'll work. The next step is lit up.",
    },
    {
      sel: ["#home .home-main section:has(.waiting)"],
      title: "What waits for you",
      text: "Your turns, notes the others left, and sets that are free to take. Click one to go straight there.",
    },
    {
      sel: ["#home .tiles"],
      title: "Your projects",
      text: "Every project shared with you, and whether someone has the set right now. The most recently changed come first.",
    },
    {
      sel: ["#home .feed.lately"],
      title: "What the others did",
      text: "New versions, notes, and who took or handed back the set since you last opened Dovrel.",
    },
    {
      sel: ["#side .nav-proj"],
      title: "Your projects, always here",
      text: "The ones you opened lately. The dot says whose turn it is: blue is you, coral is someone else, grey is nobody.",
    },
    {
      sel: ["#side #side-notes"],
      title: "Notes",
      text: "Every note people left on a bounce, from all your projects, until someone marks it done.",
    },
    {
      sel: ["#side #side-add", "#home #add3"],
      title: "Share a project",
      text: "Pick your Live project folder. It stays where it is. Your collaborator clicks Get a copy.",
    },
    {
      sel: ["#side #side-who"],
      title: "You",
      text: "Your name, your Dovrel Sync account, and the folder you sync (Dropbox, Google Drive, iCloud Drive), if you use one.",
    },
    {
      sel: null,
      next: "home-to-project",
      title: "Now inside a project",
      text: "Open a project to see how a turn goes: whose turn it is, the versions, listening, and the bar where you save and hand back.",
    },
  ],
  project: [
    {
      sel: ["#top .turn.now"],
      title: "Your line",
      text: "You work on your own line: each version you save goes into the shared version by itself. The band at the top says what you changed, and whether someone has the set for a big change.",
      turns: {
        title: "Whose turn",
        text: "You take turns: take the set, work, save a version and hand it back. The band at the top says whose turn it is and what to do now.",
      },
    },
    {
      sel: ["#thread .turn"],
      title: "Every version",
      text: "Newest first, grouped by whose turn it was. Click one to listen to it and see what changed. Every version stays, so you can always go back.",
    },
    {
      sel: ["#vlisten:not([hidden]) .listen-in", "#dhead"],
      title: "Listen without opening Live",
      text: "Play the bounce, open the stems, and click a moment to leave a note. The others can answer and mark it done.",
    },
    {
      sel: ["#pbar #msg"],
      turnsSel: ["#pbar"],
      title: "The one thing to do now",
      text: "Write a few words and save a version. When someone else changed the same track, Dovrel asks which one to keep. Take the set from here for big changes that touch every track.",
      turns: { text: "Take the set, write a few words and save a version, then hand it back so the next person can go on." },
    },
    {
      sel: ["#phead [data-open]"],
      title: "Open it in Live",
      text: "Work in Live as usual. Each time you save in Live, Dovrel sees what changed.",
    },
    {
      sel: ["#phead [data-panel]"],
      title: "People",
      text: "Who's in the project, their computers, and the plugins on each one.",
    },
    {
      sel: ["#phead .ptabs"],
      title: "The project's tabs",
      text: "The song over time in Story, every save in Changes, the house rules for track names, and how you agreed to work.",
    },
    {
      sel: ["#more-btn"],
      title: "More",
      text: "Bring in tracks from another version, show the project folder, invite someone, or take this tour again.",
      turns: { text: "Show the project folder, invite someone, or take this tour again." },
    },
  ],
};

let tour = null; // the running tour: kind, steps, index and timer; null when none runs

function showIntro() {
  startTour(current !== null ? "project" : "home");
}

function introSeen() {
  try {
    return !!localStorage.getItem("dovrel.intro");
  } catch (failure) {
    return false;
  }
}

// A dialog open over the page (the invite after a first share, say) is read first: the tour
// starts once it is closed, if the project is still open.
function maybeIntro() {
  if (introSeen()) return;
  const dlg = $("dlg");
  if (!dlg.open) return showIntro();
  const project = current;
  dlg.addEventListener(
    "close",
    () => setTimeout(() => {
      if (current === project && !tour) maybeIntro();
    }, 0),
    { once: true }
  );
}

// The project takes turns (not worked on own lines), or this computer has no DAW that merges.
function tourTurns(kind) {
  if (kind === "project") return !(view && view.line && view.line.own);
  const daws = (app && app.daws) || [];
  return daws.length > 0 && !daws.includes("Live");
}

function stepSel(kind, step) {
  return tourTurns(kind) && step.turnsSel ? step.turnsSel : step.sel;
}

// The first element on screen that the step points at, in document order.
function tourTarget(step, kind = tour && tour.kind) {
  const sel = stepSel(kind, step);
  if (!sel) return null;
  for (const el of document.querySelectorAll(sel.join(", "))) {
    const box = el.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) return el;
  }
  return null;
}

function startTour(kind) {
  closePanel();
  if (tour) clearInterval(tour.timer);
  tour = null;
  const anyHere = ((app && app.projects) || []).some((p) => p.on_this_computer);
  const steps = TOURS[kind].filter((s) => (!s.sel || tourTarget(s, kind)) && (kind !== "home" || !s.next || anyHere));
  if (!steps.length) return;
  // The page redraws itself every few seconds, so the light follows its target.
  tour = { kind, steps, i: 0, timer: setInterval(placeStep, 400) };
  $("tour").hidden = false;
  showStep();
}

function endTour() {
  if (!tour) return;
  clearInterval(tour.timer);
  tour = null;
  const layer = $("tour");
  layer.hidden = true;
  layer.innerHTML = "";
  try {
    localStorage.setItem("dovrel.intro", "1");
  } catch (failure) {
    // The tour may simply start again next time.
  }
}

function stepWords(step) {
  const turns = tourTurns(tour.kind);
  let tool;
  if (tour.kind === "project") tool = daw();
  else tool = ((app && app.daws) || []).length ? myDaws() : "Live";
  let title = step.title;
  let text = step.text;
  if (turns && step.turns) {
    title = step.turns.title || title;
    text = step.turns.text || text;
  }
  if (tool !== "Live") {
    title = title.replace(/\bLive\b/g, tool);
    text = text.replace(/\bLive\b/g, tool);
  }
  return { title, text };
}

function showStep() {
  const step = tour.steps[tour.i];
  const target = tourTarget(step);
  if (target) target.scrollIntoView({ block: "nearest", inline: "nearest" });
  const words = stepWords(step);
  const n = tour.i + 1;
  const total = tour.steps.length;
  const last = n === total;
  const primary = step.next ? "Show me" : last ? "Done" : "Next";
  const layer = $("tour");
  layer.innerHTML =
    `<div class="tour-hole"></div>` +
    `<div class="tour-tip" role="dialog" aria-live="polite" aria-labelledby="tour-title">` +
    `<div class="tour-n">${n} of ${total}</div><h3 id="tour-title">${esc(words.title)}</h3><p>${esc(words.text)}</p>` +
    `<div class="tour-btns"><button class="more" id="tour-skip">${last ? "" : "Skip the tour"}</button>` +
    (n > 1 ? `<button class="ghost" id="tour-back">Back</button>` : "") +
    `<button class="primary" id="tour-next">${primary}</button></div></div>`;
  $("tour-skip").addEventListener("click", endTour);
  if ($("tour-back")) $("tour-back").addEventListener("click", () => tourNext(-1));
  $("tour-next").addEventListener("click", () => tourNext(1));
  placeStep();
  $("tour-next").focus();
}

function clamp(value, low, high) {
  return Math.max(low, Math.min(value, high));
}

// Where the tip goes beside the lit box: below, above, right or left, the first that fits.
function tipPlace(box, tw, th, width, height) {
  const gap = 14;
  const x = clamp(box.left, 12, width - 12 - tw);
  const y = clamp(box.top, 12, height - 12 - th);
  if (box.bottom + gap + th <= height) return { side: "below", left: x, top: box.bottom + gap };
  if (box.top - gap - th >= 0) return { side: "above", left: x, top: box.top - gap - th };
  if (box.right + gap + tw <= width) return { side: "right", left: box.right + gap, top: y };
  return { side: "left", left: Math.max(12, box.left - gap - tw), top: y };
}

function placeStep() {
  if (!tour) return;
  const layer = $("tour");
  const hole = layer.querySelector(".tour-hole");
  const tip = layer.querySelector(".tour-tip");
  if (!hole || !tip) return;
  const width = window.innerWidth;
  const height = window.innerHeight;
  const target = tourTarget(tour.steps[tour.i]);
  if (!target) {
    hole.classList.add("none");
    tip.style.left = Math.max(12, (width - tip.offsetWidth) / 2) + "px";
    tip.style.top = Math.max(12, (height - tip.offsetHeight) / 2) + "px";
    tip.dataset.side = "";
    return;
  }
  hole.classList.remove("none");
  const r = target.getBoundingClientRect();
  const box = {
    left: Math.max(4, r.left - 6),
    top: Math.max(4, r.top - 6),
    right: Math.min(width - 4, r.right + 6),
    bottom: Math.min(height - 4, r.bottom + 6),
  };
  hole.style.left = box.left + "px";
  hole.style.top = box.top + "px";
  hole.style.width = Math.max(0, box.right - box.left) + "px";
  hole.style.height = Math.max(0, box.bottom - box.top) + "px";
  const place = tipPlace(box, tip.offsetWidth, tip.offsetHeight, width, height);
  tip.style.left = place.left + "px";
  tip.style.top = place.top + "px";
  tip.dataset.side = place.side;
}

// The hand-over opens a project of this computer, the user's own turn first.
function handOver() {
  const here = ((app && app.projects) || []).filter((p) => p.on_this_computer);
  const pick = here.find((p) => p.holder === app.user) || here[0];
  endTour();
  if (pick) select(pick.name).then(() => startTour("project"));
}

function tourNext(by) {
  if (!tour) return;
  if (by > 0 && tour.steps[tour.i].next === "home-to-project") return handOver();
  let i = tour.i + by;
  // A step whose part left the screen since the tour started (the page redraws) is passed over.
  while (i >= 0 && i < tour.steps.length && tour.steps[i].sel && !tourTarget(tour.steps[i])) i += by;
  if (i < 0) return;
  if (i >= tour.steps.length) return endTour();
  tour.i = i;
  showStep();
}

// Caught before the page's own keys while a tour runs. A dialog opened over the tour keeps its
// keys, so Escape closes the dialog and the tour waits beneath it.
window.addEventListener(
  "keydown",
  (event) => {
    if (!tour || $("dlg").open) return;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopImmediatePropagation();
      endTour();
    } else if (event.key === "ArrowRight" || event.key === "ArrowLeft") {
      event.preventDefault();
      event.stopImmediatePropagation();
      tourNext(event.key === "ArrowRight" ? 1 : -1);
    }
  },
  true
);
window.addEventListener("resize", placeStep);
