// What the page shows a musician in plain sight: marks that render with the fonts the project
// installs, a ruler that stays readable on a long song, the words of the small screens, a copy of
// Dovrel that can't sign in, a share that was refused, and the first share's layers one at a time.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { cleanup, corpus, launch, openComputer, pageErrors, shot, tempDir, toastSays } from "./harness.mjs";
import { missingGlyphs, pageMarks, rulerClashes } from "./layout_checks.mjs";

const SET = path.join(corpus, "als/alex7kom/Project.als");

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

// A song of 833 bars with locators in clusters, some a bar apart, one with a long name.
const LOCATORS = [
  [0, "Intro"],
  [4, "Verse"],
  [8, "Verse 2"],
  [64, "Chorus"],
  [68, "Post chorus with a very long name indeed"],
  [72, "Drop"],
  [1600, "Bridge"],
  [1604, "Break"],
  [1608, "Build"],
  [1612, "Drop 2"],
  [3300, "Outro"],
  [3328, "End"],
];

describe("marks and the ruler", () => {
  let c;
  before(async () => {
    c = await openComputer(browser, "Ana", "ana-laptop", null);
  });
  after(async () => {
    await c.done();
  });

  test("every mark the page can show has a glyph in the fonts it carries", async () => {
    const marks = pageMarks();
    assert.ok(marks.includes("✓") && marks.includes("⋯"), marks.join(""));
    const { missing } = await c.page.evaluate(`(${missingGlyphs})(${JSON.stringify(marks)})`);
    assert.deepEqual(missing.map((ch) => `U+${ch.codePointAt(0).toString(16).toUpperCase()} ${ch}`), []);
  });

  test("a long song's bar numbers and locator names never print over each other, at any width", async () => {
    const widths = [320, 560, 760, 1100, 1640];
    const seen = await c.page.evaluate(`(${rulerClashes})(${JSON.stringify([833, LOCATORS, widths])})`);
    for (const w of seen) {
      assert.deepEqual(w.clashes, [], `at ${w.width} px`);
      assert.equal(w.numbers[0], "1", `at ${w.width} px`);
      assert.ok(w.numbers.length >= 4, `at ${w.width} px only ${w.numbers}`);
      assert.ok(w.names.length >= 3, `at ${w.width} px only ${w.names}`);
    }
    // A wider drawing has room for more of both.
    assert.ok(seen[4].numbers.length > seen[0].numbers.length);
    assert.ok(seen[4].names.length >= seen[0].names.length);

    // The same song with tracks full of clips, as the compare sheet draws it, to look at.
    for (const [width, height] of [[1024, 700], [1920, 1080]]) {
      await c.page.setViewportSize({ width, height });
      await c.page.evaluate((locators) => {
        const rows = ["Drums", "Bass", "Keys", "Lead", "Vox", "FX"].map((name, t) => ({
          status: t === 2 ? "changed" : t === 4 ? "new" : "same",
          clips: Array.from({ length: 14 }, (_, i) => ({
            clip: { start: i * 240 + t * 16, length: 96 + ((i + t) % 3) * 64, name: `${name} ${i + 1}`, sample: null },
            status: t === 2 && i % 4 === 1 ? "changed" : t === 4 ? "new" : "same",
          })),
        }));
        const host = document.createElement("div");
        host.id = "ruler-shot";
        host.style.cssText = "position:fixed;left:24px;right:24px;top:24px;background:#111;z-index:99;padding:12px";
        host.innerHTML = overviewDrawing({ a: null, b: { tempo: 120, locators, tracks: [] }, lines: [] }, rows);
        document.body.append(host);
      }, LOCATORS);
      await shot(c.page, `ruler-long-song-${width}`);
      await c.page.evaluate(() => $("ruler-shot").remove());
    }
    assert.deepEqual(pageErrors(c.page), []);
  });
});

describe("the words of the small screens", () => {
  test("together, plural files, the action focused, Escape on menus, unknown versions, zero plug-ins, a span's tempo, renames", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null);
    try {
      const out = await c.page.evaluate(async () => {
        const text = (html) => {
          const box = document.createElement("div");
          box.innerHTML = html;
          return box.textContent;
        };
        const lineView = (more) => ({ name: "S", timeline: [], workflow: null, line: { own: true }, ...more });
        const together = {
          share: /With Live you can work together, track by track\./.test(text(shareDialog())),
          free: text(lineIntro(lineView({}))),
          turns: text(lineIntro(lineView({ workflow: { rhythm: "turns" } }))),
          pill: turnOf({ on_this_computer: true, own_line: true, turns: false }).text,
        };
        // The attach answer as the command gives it: the files newly attached, and the names of
        // those attached already.
        const toasts = [];
        const realCall = call;
        const realToast = toast;
        const realRefresh = refresh;
        toast = (t) => toasts.push(t);
        refresh = async () => {};
        listening = { project: "S", save: { id: "s1" } };
        const added = (n) => Array.from({ length: n }, (_, i) => ({ name: `f${i}.wav` }));
        const answers = [
          [1, []],
          [2, []],
          [0, ["Kick.wav", "Snare.wav"]],
          [0, ["Kick.wav"]],
          [2, ["Kick.wav"]],
          [1, ["Kick.wav", "Snare.wav", "Hat.wav"]],
          [1, ["a.wav", "b.wav", "c.wav", "d.wav"]],
        ];
        for (const [n, already] of answers) {
          call = async () => ({ added: added(n), already });
          await attachAudio("main");
        }
        call = realCall;
        toast = realToast;
        refresh = realRefresh;
        listening = null;
        // A confirmation with no field: Enter does the action.
        dialog(`<h3>Go?</h3><div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Go back to this</button></div>`);
        const focused = document.activeElement.textContent;
        $("dlg").close();
        const card = (daw_version) => {
          const box = document.createElement("div");
          box.innerHTML = personCard({ name: "S", daw: "Live" }, { user: "Ana", label: "Ana", me: true, computers: [{ machine: "studio", os: "macOS", daw_version }] });
          return box.querySelector(".pc").textContent;
        };
        app.plugin_count = 0;
        const none = thisComputer(false);
        app.plugin_count = 1234;
        const many = thisComputer(false);
        const day = daySummary([
          { time: "2026-03-11T15:00:00Z", lines: ["tempo 126 → 120"] },
          { time: "2026-03-11T14:00:00Z", lines: ["tempo 132 → 126"] },
          { time: "2026-03-11T13:00:00Z", lines: ["tempo 140 → 132"] },
        ]).figures;
        const back = daySummary([
          { time: "2026-03-11T15:00:00Z", lines: ["tempo 126 → 140"] },
          { time: "2026-03-11T14:00:00Z", lines: ["tempo 140 → 126"] },
        ]).figures;
        return {
          together,
          toasts,
          focused,
          cards: [card("12.1"), card(null)],
          none: text(none).split("!").pop(),
          many: [many.includes('class="ok"><span class="mk">✓</span>1,234 plugins found'), text(many).includes("1,234 plugins found")],
          day,
          back,
          renamed: summarize(["~ track 'Kick Main':", "  renamed from 'dr kik'", "~ track 'Bass':", "  volume"]),
        };
      });
      assert.deepEqual(out.together, {
        share: true,
        free: "You work together here. Save whenever you like: each version goes into the shared version by itself. If you and someone else changed the same track, Dovrel asks which to keep. Take the set only for big changes that touch every track, like cutting bars.Got it",
        turns: "You work together, taking turns. You agreed to take turns, so take the set before you start. If you save while someone else has it, your version goes in when they hand back.Got it",
        pill: "Together",
      });
      assert.deepEqual(out.toasts, [
        "Attached 1 file. The others get it once they've synced.",
        "Attached 2 files. The others get them once they've synced.",
        "Those are attached already.",
        "Kick.wav is attached already.",
        "Attached 2 files. Kick.wav was attached already. The others get them once they've synced.",
        "Attached 1 file. Kick.wav, Snare.wav and Hat.wav were attached already. The others get it once they've synced.",
        "Attached 1 file. 4 files were attached already. The others get it once they've synced.",
      ]);
      assert.equal(out.focused, "Go back to this");
      assert.deepEqual(out.cards, ["studio · macOS · Live 12.1", "studio · macOS · Live"]);
      assert.equal(out.none, "No plugins found on this computer yet");
      assert.deepEqual(out.many, [true, true]);
      assert.ok(out.day.includes("tempo 140 → 120"), JSON.stringify(out.day));
      assert.ok(!out.back.some((f) => f.startsWith("tempo")), JSON.stringify(out.back));
      assert.equal(out.renamed, "renamed dr kik to Kick Main, changed Bass");
      assert.deepEqual(pageErrors(c.page), []);
    } finally {
      await c.done();
    }
  });

  test("a confirmation that throws work away keeps the focus on Cancel", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null);
    try {
      const focused = await c.page.evaluate(() => {
        dialog(`<h3>Throw away?</h3><div class="btns"><button value="">Cancel</button><button class="danger" value="ok">Throw away</button></div>`);
        const f = document.activeElement.textContent;
        $("dlg").close();
        return f;
      });
      assert.equal(focused, "Cancel");
    } finally {
      await c.done();
    }
  });
});

describe("a project on this computer", () => {
  let store;
  let song;
  let other;
  let taken;
  let c;
  before(async () => {
    taken = tempDir("dovrel-taken-");
    writeFileSync(path.join(taken, "Taken.als"), readFileSync(SET));
    store = tempDir("dovrel-store-");
    song = tempDir("dovrel-song-");
    other = tempDir("dovrel-other-");
    writeFileSync(path.join(song, "Night Drive.als"), readFileSync(SET));
    writeFileSync(path.join(other, "Other.als"), readFileSync(SET));
    c = await openComputer(browser, "Ana", "ana-laptop", store, { intro: true });
  });
  after(async () => {
    await c.done();
    cleanup(store, song, other, taken);
  });

  test("after the first share the invite comes alone, its steps one under another, then the tour without steps for parts not there", async () => {
    const { page } = c;
    await page.evaluate(() => {
      shareProject();
    });
    await page.locator("#dlg[open] h3").filter({ hasText: "Share a project" }).waitFor();
    await page.locator('#dlg[open] input[name="path"]').fill(song);
    await page.locator('#dlg[open] input[name="name"]').fill("Night Drive");
    await page.locator("#dlg[open] #share-go").click();
    await page.locator("#dlg[open] h3").filter({ hasText: "is shared. Now invite your collaborator" }).waitFor();
    await page.waitForFunction(() => current === "Night Drive" && view && view.name === "Night Drive");
    const invite = await page.evaluate(() => ({
      tour: !$("tour").hidden,
      steps: [...document.querySelectorAll("#dlg-form ol.steps li")].map((li) => {
        const r = li.getBoundingClientRect();
        return [Math.round(r.left), Math.round(r.top), Math.round(r.bottom)];
      }),
    }));
    assert.equal(invite.tour, false);
    assert.equal(invite.steps.length, 4);
    for (let i = 1; i < 4; i++) {
      assert.equal(invite.steps[i][0], invite.steps[0][0], `step ${i + 1} starts where step 1 does`);
      assert.ok(invite.steps[i][1] >= invite.steps[i - 1][2], `step ${i + 1} stands below step ${i}`);
    }
    await shot(page, "first-share-invite");
    await page.locator("#dlg[open] button.primary").click();
    await page.locator("#tour:not([hidden]) .tour-tip").waitFor();
    const titles = await page.evaluate(() => ({ titles: tour.steps.map((s) => s.title), msg: !!document.querySelector("#pbar #msg") }));
    assert.equal(titles.msg, false);
    assert.ok(!titles.titles.includes("The one thing to do now"), JSON.stringify(titles.titles));
    assert.ok(titles.titles.includes("Every version"), JSON.stringify(titles.titles));
    await page.evaluate(() => endTour());
    assert.deepEqual(pageErrors(page), []);
  });

  test("a refused share comes back with what was typed and the sentence under its field", async () => {
    const { page } = c;
    await page.evaluate((p) => invoke("add_project", { name: "Taken", path: p, onSync: false }), taken);
    await page.evaluate(() => {
      shareProject();
    });
    await page.locator("#dlg[open] h3").filter({ hasText: "Share a project" }).waitFor();
    await page.locator('#dlg[open] input[name="path"]').fill(other);
    await page.locator('#dlg[open] input[name="name"]').fill("Taken");
    await page.locator("#dlg[open] #share-go").click();
    await page.locator("#dlg[open] #share-err").waitFor();
    const refused = await page.evaluate(() => ({
      path: $("dlg-form").elements.path.value,
      name: $("dlg-form").elements.name.value,
      error: $("share-err").textContent,
      // The sentence stands right under the field it is about.
      under: $("share-err").previousElementSibling.textContent.startsWith("Name"),
      toast: $("toast").hidden ? "" : $("toast").textContent,
    }));
    assert.deepEqual(refused, {
      path: other,
      name: "Taken",
      error: "You already have a project called 'Taken'. Pick another name.",
      under: true,
      toast: "",
    });
    await shot(page, "share-refused");
    await page.locator('#dlg[open] input[name="name"]').fill("Other");
    assert.equal(await page.locator("#share-err").isHidden(), true);
    await page.locator("#dlg[open] #share-go").click();
    await page.locator("#dlg[open] h3").filter({ hasText: '"Other" is shared' }).waitFor();
    await page.evaluate(() => $("dlg").close());
    // A folder that isn't one: the sentence stands under the folder.
    await page.evaluate(() => {
      shareProject();
    });
    await page.locator('#dlg[open] input[name="path"]').fill(path.join(other, "nowhere"));
    await page.locator('#dlg[open] input[name="name"]').fill("Elsewhere");
    await page.locator("#dlg[open] #share-go").click();
    await page.locator("#dlg[open] #share-err").waitFor();
    const folder = await page.evaluate(() => [$("dlg-form").elements.name.value, $("share-err").previousElementSibling.textContent.startsWith("Project folder")]);
    assert.deepEqual(folder, ["Elsewhere", true]);
    await page.evaluate(() => $("dlg").close());
  });

  test("sharing without a shared folder says so at the choice of where, with the way to pick one", async () => {
    const bare = await openComputer(browser, "Ana", "ana-desk", null);
    try {
      const { page } = bare;
      await page.evaluate(() => void shareProject());
      await page.locator('#dlg[open] input[name="path"]').fill(other);
      await page.locator('#dlg[open] input[name="name"]').fill("Bare");
      await page.locator("#dlg[open] #share-go").click();
      await page.locator("#dlg[open] #share-err").waitFor();
      const said = await page.evaluate(() => ({
        error: $("share-err").firstChild.textContent.trim(),
        after: $("share-err").previousElementSibling.className,
        pick: $("share-err").querySelector("button").textContent,
      }));
      assert.deepEqual(said, {
        error: "There's no shared folder set up on this computer yet. Pick one first.",
        after: "where",
        pick: "Pick the folder you sync…",
      });
      await page.locator("#share-err button").click();
      await page.locator("#dlg[open] h3").filter({ hasText: "Use a folder you sync" }).waitFor();
      await page.locator("#dlg[open] button", { hasText: "Cancel" }).click();
      // Back in the share dialog, with what was typed.
      await page.locator("#dlg[open] h3").filter({ hasText: "Share a project" }).waitFor();
      assert.deepEqual(await page.evaluate(() => [$("dlg-form").elements.path.value, $("dlg-form").elements.name.value]), [other, "Bare"]);
      await page.evaluate(() => $("dlg").close());
      assert.deepEqual(pageErrors(page), []);
    } finally {
      await bare.done();
    }
  });

  test("Escape closes an open ⋯ menu and leaves the project as it is", async () => {
    const { page } = c;
    await page.evaluate(() => {
      if ($("dlg").open) $("dlg").close();
      return select("Taken");
    });
    await page.locator("#more-btn").click();
    await page.locator("#more-menu:not([hidden])").waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("#more-menu").isHidden(), true);
    assert.equal(await page.evaluate(() => current), "Taken");
  });
});

describe("a copy of Dovrel whose services are reserved addresses", () => {
  test("offers the shared folder first and no sign-in", async () => {
    const env = {
      DOVREL_SUPABASE_URL: "https://sign-in.dovrel.invalid",
      DOVREL_SUPABASE_KEY: "sb_publishable_dovrel_placeholder_not_a_key_00",
      DOVREL_SYNC_URL: "https://sync.dovrel.invalid/v1",
    };
    const c = await openComputer(browser, "Ana", "ana-laptop", null, { env });
    try {
      await c.page.evaluate(() => {
        $("dlg").open && $("dlg").close();
        goHome();
      });
      const first = await c.page.evaluate(() => ({
        available: app.sign_in.available,
        button: document.querySelector("#home button.primary") && document.querySelector("#home button.primary").textContent,
      }));
      assert.equal(first.available, false);
      assert.notEqual(first.button, "Sign in to Dovrel Sync");
      await shot(c.page, "reserved-services-home");
    } finally {
      await c.done();
    }
  });
});
