// The story tab and working together, against the real commands: the river's drawing rules on
// made-up timelines, then two computers on one shared folder passing a real Live set back and
// forth: claimed tracks and "working right now" on each side, what came in while Ana didn't hold
// the set, and the story of their saves with its arrangement, save by save.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { gunzipSync, gzipSync } from "node:zlib";
import { cleanup, corpus, launch, openComputer, pageErrors, shot, tempDir, waitText } from "./harness.mjs";

// A Live 11 set of two MIDI and two audio tracks and two returns, which can be merged.
const SET = path.join(corpus, "als/alex7kom/Project.als");

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

function setXml() {
  const bytes = readFileSync(SET);
  return (bytes[0] === 0x1f ? gunzipSync(bytes) : bytes).toString("utf8");
}

function trackSpan(xml, kind, id) {
  const start = xml.indexOf(`<${kind} Id="${id}">`);
  const end = xml.indexOf(`</${kind}>`, start) + `</${kind}>`.length;
  return [start, end];
}

// The set with a copy of the MIDI track "1-MIDI" under a new id and name.
function withCopiedTrack(xml, name) {
  const [start, end] = trackSpan(xml, "MidiTrack", "12");
  const copy = xml
    .slice(start, end)
    .replace('<MidiTrack Id="12">', '<MidiTrack Id="900">')
    .replace('<EffectiveName Value="1-MIDI" />', `<EffectiveName Value="${name}" />`)
    .replace('<UserName Value="" />', `<UserName Value="${name}" />`);
  return xml.slice(0, end) + copy + xml.slice(end);
}

function withoutTrack(xml, kind, id) {
  const [start, end] = trackSpan(xml, kind, id);
  return xml.slice(0, start) + xml.slice(end);
}

function writeSet(folder, xml) {
  writeFileSync(path.join(folder, "Night Drive.als"), gzipSync(Buffer.from(xml, "utf8")));
}

describe("the river and the credits, drawn from made-up saves", () => {
  test("lanes, turns, links, dots, day labels and legend; credit rows and track chips", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null);
    try {
      const out = await c.page.evaluate(() => {
        const at = (s) => new Date(Date.UTC(2026, 2, 10, 12, 0, s)).toISOString();
        const save = (id, user, sec, more = {}) => ({ id, parent: null, branch: "main", user, time: at(sec), message: "m" + id, changes: [], safety: false, merged_from: null, ...more });
        // The timeline as the view gives it: the newest first.
        const draw = (saves, growAt = null) => {
          storyState.growAt = growAt;
          const box = document.createElement("div");
          box.innerHTML = river({ name: "X", timeline: saves.slice().reverse(), base: null });
          const svg = box.querySelector("svg");
          return {
            height: svg.style.height,
            lanes: svg.querySelectorAll(".lane").length,
            names: [...svg.querySelectorAll(".lname")].map((t) => t.textContent),
            bands: [...svg.querySelectorAll("rect")].map((r) => [Number(r.getAttribute("x")), Number(r.getAttribute("width"))]),
            splits: svg.querySelectorAll(".split").length,
            joins: svg.querySelectorAll(".join").length,
            dots: [...svg.querySelectorAll(".dot")].map((d) => [d.dataset.grow, Number(d.getAttribute("cx")), Number(d.getAttribute("cy")), d.getAttribute("r"), d.classList.contains("on")]),
            tip: svg.querySelector(".dot title").textContent,
            ticks: [...svg.querySelectorAll(".tick")].map((t) => [t.textContent, t.getAttribute("x")]),
            legend: [...box.querySelectorAll(".legend > span")].map((s) => s.textContent),
          };
        };
        const one = draw([save("a", "Ana", 0, { message: "" })], "a");
        // All within a minute: the drawing still spans 60 s, so 20 s in sits a third of the way.
        const minute = draw([save("a", "Ana", 0), save("b", "Ana", 20)]);
        const branches = draw(
          [
            save("a", "Ana", 0),
            save("b", "Ben", 600),
            save("c", "Ben", 900, { branch: "other-drop", parent: "b" }),
            save("d", "Ana", 1200, { parent: "b" }),
            save("e", "Ana", 1500, { parent: "d", merged_from: "c" }),
          ],
          "d"
        );
        const credit = (user, tracks, clips, saves) => ({ user, tracks, clips, saves, changes: 0 });
        const box = document.createElement("div");
        box.innerHTML = credits({
          made: [
            { set: "S.als", track: "Drums", kind: "midi", by: "Ana", clips: { Ana: 2, Ben: 1 } },
            { set: "S.als", track: "<i>Bass</i>", kind: "audio", by: "Ben", clips: {} },
            { set: "S.als", track: "Reverb", kind: "return", by: "Ana", clips: {} },
          ],
          credits: [credit("Ana", 2, 2, 3), credit("Ben", 1, 1, 1)],
          upto: "e",
        });
        return {
          one,
          minute,
          branches,
          rows: [...box.querySelectorAll(".crow")].map((r) => [r.querySelector("b").textContent, r.querySelector(".cbar i").style.width, r.querySelector(".meta").textContent]),
          chips: [...box.querySelectorAll(".mtrack")].map((m) => [m.textContent, m.title, m.querySelectorAll(".split i").length]),
          empty: [credits(null), credits({ made: [], credits: [], upto: null })],
        };
      });
      assert.deepEqual(out.one.dots, [["a", 16, 28, "7", true]]);
      assert.equal(out.one.tip.replace(/ · .*$/, ""), "Ana: (no message)");
      assert.deepEqual(out.one.bands, [[8, 16]]);
      assert.equal(out.one.ticks[0][0], out.one.ticks[1][0]);
      assert.deepEqual(out.one.ticks.map((t) => t[1]), ["16", "984"]);
      assert.deepEqual(out.one.legend, ["Ana", "a turn"]);
      assert.equal(out.one.height, "56px");
      assert.deepEqual(out.minute.dots.map((d) => d[1]), [16, 338.67]);
      assert.equal(out.minute.bands.length, 1, "one person's run is one turn");
      // main first, the side branch below it with its label; Ana's two runs are two turns.
      assert.equal(out.branches.lanes, 2);
      assert.equal(out.branches.height, "82px");
      assert.deepEqual(out.branches.names, ["other-drop"]);
      assert.equal(out.branches.bands.length, 3);
      assert.deepEqual([out.branches.splits, out.branches.joins], [1, 1]);
      assert.deepEqual(out.branches.dots.map((d) => [d[0], d[2], d[3]]), [["a", 28, "5"], ["b", 28, "5"], ["c", 54, "5"], ["d", 28, "7"], ["e", 28, "5"]]);
      assert.deepEqual(out.branches.legend, ["Ana", "Ben", "a turn", "merged"]);
      assert.deepEqual(out.rows, [["Ana", "100%", "2 tracks · 2 clips · 3 saves"], ["Ben", "50%", "1 track · 1 clip · 1 save"]]);
      // The return track counts in the figures but gets no chip; a name arrives as text.
      assert.deepEqual(out.chips, [
        ["Drums", "Drums: made by Ana; clips: Ana 2, Ben 1", 2],
        ["<i>Bass</i>", "<i>Bass</i>: made by Ben", 0],
      ]);
      assert.deepEqual(out.empty, ["", ""]);
      assert.deepEqual(pageErrors(c.page), []);
    } finally {
      await c.done();
    }
  });
});

describe("two computers on one song", () => {
  let store;
  let anaSong;
  let benParent;
  let ana;
  let ben;

  before(async () => {
    store = tempDir("dovrel-store-");
    anaSong = tempDir("dovrel-song-");
    benParent = tempDir("dovrel-ben-");
    writeSet(anaSong, setXml());
    ana = await openComputer(browser, "Ana", "ana-laptop", store, { clock: "running" });
    ben = await openComputer(browser, "Ben", "ben-studio", store);
    await ana.page.evaluate(async (p) => {
      await call("add_project", { name: "Night Drive", path: p, onSync: false });
      await loadApp();
    }, anaSong);
    const benSong = await ben.page.evaluate(async (p) => {
      await loadApp();
      await call("import_project", { name: "Night Drive", parent: p });
      await call("take", { name: "Night Drive" });
      return (await invoke("project", { name: "Night Drive" })).local_path;
    }, benParent);
    writeSet(benSong, withCopiedTrack(setXml(), "Ben Keys"));
    await ben.page.evaluate(async () => {
      await call("save", { name: "Night Drive", message: "Keys from Ben", branch: null, allowFork: false });
      await select("Night Drive");
    });
  });
  after(async () => {
    await ana.done();
    await ben.done();
    cleanup(store, anaSong, benParent);
  });

  // Each claims tracks from the people panel; each sees the other there, working on them.
  async function claim(page, names) {
    await page.evaluate(() => refresh());
    if (await page.locator("#panel").isHidden()) await page.locator("#phead [data-panel]").click();
    await page.locator("#panel:not([hidden]) #claim").click();
    await page.locator("#dlg[open] .claimlist").waitFor();
    const listed = await page.evaluate(() => ({
      head: document.querySelector("#dlg h3").textContent,
      names: [...document.querySelectorAll(".claimlist label")].map((l) => l.textContent.trim()),
    }));
    for (const n of names) await page.locator(`.claimlist input[value='${n}']`).check();
    return listed;
  }

  test("each chooses their tracks; each sees the other working right now, on those tracks", async () => {
    const { page } = ana;
    await page.evaluate(() => select("Night Drive"));
    await page.locator("#phead .proj-name").waitFor();
    const anas = await claim(page, ["1-MIDI", "4-Audio"]);
    assert.equal(anas.head, "Which tracks are yours?");
    // Her version's tracks, without the returns and the main track; Ben's new one isn't in it.
    assert.deepEqual(anas.names, ["1-MIDI", "2-MIDI", "3-Audio", "4-Audio"]);
    assert.ok(!anas.names.some((n) => /Reverb|Delay|Ben Keys|Main|Master/.test(n)), anas.names.join(", "));
    await shot(page, "together-claim");
    await page.locator("#dlg button.primary").click();
    await waitText(page, "#panel .person", "Your tracks:1-MIDI4-Audio");

    const b = ben.page;
    const bens = await claim(b, ["Ben Keys"]);
    assert.ok(bens.names.includes("Ben Keys"));
    assert.ok(bens.names.includes("1-MIDI (Ana's)"), "a track someone else claimed says whose it is");
    await b.locator("#dlg button.primary").click();
    // Ana's page is open, so her computer says she is at it.
    await waitText(b, "#panel .person .live", "Working right now on 1-MIDI, 4-Audio");

    await page.evaluate(() => refresh());
    await waitText(page, "#panel .person .live", "Working right now on Ben Keys");
    const card = await page.locator("#panel .person").filter({ hasText: "Working right now on Ben Keys" }).innerText();
    assert.match(card, /Last save in Live (just now|\d+ min ago): .*Ben Keys/);
    await shot(page, "together-working-now");

    // Ben's parts come from his newest save into Ana's set, after she confirms.
    await page.locator("#panel [data-parts='Ben']").click();
    await page.locator("#dlg[open]").waitFor();
    assert.equal(await page.locator("#dlg h3").textContent(), "Copy 1 track into your version?");
    await page.locator("#dlg button[value='']").click();
    assert.deepEqual(pageErrors(page), []);
    assert.deepEqual(pageErrors(b), []);
  });

  test("someone with no save of their parts, and an idle computer, read as such", async () => {
    const { page } = ana;
    const told = await page.evaluate(async () => {
      const before = view;
      view = { ...before, together: { ...before.together, parts: [...before.together.parts, { user: "Cleo", tracks: ["Vox"] }] } };
      await bringParts("Cleo");
      view = before;
      return $("toast").textContent;
    });
    assert.equal(told, "Cleo has no save with their parts yet.");
    const times = await page.evaluate(() => {
      const back = (s) => new Date(Date.now() - s * 1000).toISOString();
      return [ago(back(20)), ago(back(40)), ago(back(90 * 60)), ago(back(30 * 3600)) === when(back(30 * 3600))];
    });
    assert.deepEqual(times, ["just now", "1 min ago", "2 h ago", true]);
    // Two hours on for Ana's computer: Ben's presence is old there, though his page is open.
    await ana.server.control("clock", { ahead: 2 * 3600 });
    await page.clock.fastForward(2 * 3600 * 1000);
    await page.evaluate(() => refresh());
    await waitText(page, "#panel .person .nx", "Dovrel was open there 2 h ago");
    await ana.server.control("clock", { ahead: 0 });
    await page.evaluate(() => closePanel());
  });

  test("Ben hands back; Ana takes the set and is told what came in since she had it", async () => {
    await ben.page.evaluate(() => call("hand_back", { name: "Night Drive" }));
    const { page } = ana;
    await page.evaluate(() => refresh());
    const taking = page.evaluate(() => take());
    await waitText(page, "#dlg[open] h3", "Take the set for a big change?");
    await page.locator("#dlg button.primary").click();
    await waitText(page, "#dlg[open] h3", "Since you last had it");
    const since = await page.evaluate(() => ({
      lead: document.querySelector("#dlg p").textContent,
      blocks: [...document.querySelectorAll("#dlg .since")].map((b) => ({
        said: b.querySelector("b").textContent,
        meta: b.querySelector(".meta").textContent,
        changes: [...b.querySelectorAll(".changes li")].map((li) => li.textContent),
      })),
      buttons: [...document.querySelectorAll("#dlg .btns button")].map((b) => b.textContent),
    }));
    // Ben's save on his line shows up as the merge that brought it into the shared version.
    assert.equal(since.lead, "1 save by Ben:");
    assert.equal(since.blocks.length, 1);
    assert.equal(since.blocks[0].said, "Keys from Ben");
    assert.match(since.blocks[0].meta, /^Ben · /);
    assert.ok(since.blocks[0].changes.some((l) => l.startsWith("Added track Ben Keys")), since.blocks[0].changes.join(" | "));
    assert.deepEqual(since.buttons, ["Got it"]);
    await shot(page, "together-since");
    await page.locator("#dlg button.primary").click();
    await taking;
    await waitText(page, "#top .turn.now.mine .th b", "You have the set");
  });

  test("the story of their saves: the river, who made what, and the arrangement save by save", async () => {
    const { page } = ana;
    await page.evaluate(() => refresh());
    await page.locator("#phead [data-mode='story']").click();
    await page.locator("#credits .crow").first().waitFor();
    await page.locator("#grow .ghead").waitFor();
    const story = await page.evaluate(async () => {
      const upto = view.timeline.find((s) => s.id === view.base);
      const sets = (await invoke("save_sets", { project: "Night Drive", id: upto.id })).sets;
      const tracks = Object.values(sets)[0].tracks.filter((t) => t.kind !== "main");
      const clips = (t) => Object.keys(t.clips || {}).length;
      const anas = tracks.filter((t) => t.name !== "Ben Keys");
      return {
        expectAna: [anas.length, anas.reduce((n, t) => n + clips(t), 0)],
        expectBen: clips(tracks.find((t) => t.name === "Ben Keys")),
        returns: tracks.filter((t) => t.kind === "return").map((t) => t.name),
        title: document.querySelector(".river h2").textContent,
        legend: [...document.querySelectorAll(".river .legend > span")].map((s) => s.textContent),
        names: [...document.querySelectorAll(".river .lname")].map((t) => t.textContent),
        saves: storySaves(view).map((x) => `${creditOf(view, x).user}: ${x.message || "(no message)"}`),
        base: storySaves(view).findIndex((x) => x.id === view.base),
        splits: document.querySelectorAll(".river .split").length,
        joins: document.querySelectorAll(".river .join").length,
        dots: [...document.querySelectorAll(".river .dot")].map((d) => [d.querySelector("title").textContent.replace(/ · .*$/, ""), d.classList.contains("on")]),
        rows: [...document.querySelectorAll("#credits .crow")].map((r) => [r.querySelector("b").textContent, r.querySelector(".meta").textContent]),
        chips: [...document.querySelectorAll("#credits .mtrack")].map((m) => [m.textContent, m.title]),
        grow: document.querySelector("#grow .meta").textContent,
        slider: [$("grow-at").min, $("grow-at").max, $("grow-at").value],
        keys: [...document.querySelectorAll("#grow .legend > span")].map((s) => s.textContent),
      };
    });
    const n = story.saves.length;
    assert.equal(story.title, "The song over time");
    // Each person's line is a lane that splits off the shared version; merges join it again.
    assert.deepEqual(story.legend, ["Ana", "Ben", "a turn", "merged"]);
    assert.deepEqual(story.names.slice().sort(), ["Ana's line", "Ben's line"]);
    assert.ok(story.splits >= 2 && story.joins >= 2, `${story.splits} splits, ${story.joins} joins`);
    assert.equal(story.dots.length, n);
    assert.deepEqual(story.dots.filter((d) => d[1]).map((d) => d[0]), [story.saves[story.base]]);
    const words = (k, w) => `${k} ${w}${k === 1 ? "" : "s"}`;
    assert.deepEqual(story.rows.map((r) => r[0]), ["Ana", "Ben"]);
    assert.match(story.rows[0][1], new RegExp(`^${words(story.expectAna[0], "track")} · ${words(story.expectAna[1], "clip")} · \\d+ saves$`));
    assert.match(story.rows[1][1], new RegExp(`^1 track · ${words(story.expectBen, "clip")} · \\d+ saves?$`));
    // The set has no clips: no stripe, and the tooltip names only the maker.
    assert.equal(story.expectBen, 0);
    assert.deepEqual(story.chips.find((c) => c[0] === "Ben Keys"), ["Ben Keys", "Ben Keys: made by Ben"]);
    assert.deepEqual(story.returns, ["A-Reverb", "B-Delay"]);
    assert.ok(!story.chips.some((c) => story.returns.includes(c[0])), "return tracks get no chip");
    assert.equal(story.chips.length, story.expectAna[0] + 1 - story.returns.length);
    assert.ok(story.grow.startsWith(`Save ${story.base + 1} of ${n} · `), story.grow);
    assert.deepEqual(story.slider, ["0", String(n - 1), String(story.base)]);
    assert.deepEqual(story.keys, ["there already", "new in this save", "moved / edited", "removed"]);
    await shot(page, "story");

    // Ben's save against the one before it: his new track is new, the rest there already.
    const labels = () => page.evaluate(() => [...document.querySelectorAll("#grow .lab")].map((x) => [x.querySelector(".n").textContent, x.className.replace("lab ", "")]));
    const at = story.saves.indexOf("Ben: Keys from Ben");
    await page.locator(".river .dot").nth(at).dispatchEvent("click");
    await waitText(page, "#grow .meta", `Save ${at + 1} of ${n} · B Ben: Keys from Ben`);
    await page.waitForFunction(() => document.querySelectorAll("#grow .lab").length > 0);
    assert.deepEqual(await labels(), [["1-MIDI", "same"], ["Ben Keys", "new"], ["2-MIDI", "same"], ["3-Audio", "same"], ["4-Audio", "same"]]);
    // The first save has nothing before it: everything in it is new.
    await page.locator(".river .dot").first().dispatchEvent("click");
    await waitText(page, "#grow .meta", `Save 1 of ${n} · A Ana: Start · `);
    await page.waitForFunction(() => document.querySelectorAll("#grow .lab").length > 0 && !document.querySelector("#grow .lab:not(.new)"));
    assert.equal(await page.locator(".river .dot.on").count(), 1);
    assert.equal(await page.locator(".river .dot").first().getAttribute("r"), "7");

    // Play from the last save starts again at the first and stops by itself at the last.
    await page.evaluate((last) => {
      $("grow-at").value = String(last);
      $("grow-at").dispatchEvent(new Event("input", { bubbles: true }));
    }, n - 1);
    await waitText(page, "#grow .meta", `Save ${n} of ${n}`);
    await page.locator("#grow-play").click();
    await waitText(page, "#grow .meta", `Save 1 of ${n}`);
    assert.equal(await page.locator("#grow-play").textContent(), "❚❚");
    for (let k = 2; k <= n; k++) {
      await page.clock.fastForward(900);
      await waitText(page, "#grow .meta", `Save ${k} of ${n}`);
    }
    // A redraw of the project puts the card back while it loads, without its button for a moment.
    await page.waitForFunction(() => $("grow-play")?.textContent === "▶" && storyState.playing === null);
    await page.clock.fastForward(900);
    await waitText(page, "#grow .meta", `Save ${n} of ${n} · `);
    assert.deepEqual(pageErrors(page), []);
  });
});
