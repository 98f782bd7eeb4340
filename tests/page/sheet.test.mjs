// The compare sheet and bringing tracks in, against the real commands and a real Live set:
// the rules for clips, tracks and the overview's rows and ruler, a comparison of two versions,
// and tracks copied from another project into the open one.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { gunzipSync, gzipSync } from "node:zlib";
import { cleanup, corpus, launch, openComputer, pageErrors, shot, tempDir } from "./harness.mjs";

// A Live 9 set with groups, returns, clips, locators and third-party plugins.
const SET = path.join(corpus, "als/dawtool/live9-live9-patch-2-0point.als");
// A Live 11 set of four tracks and two returns, which tracks can be copied into.
const TARGET = path.join(corpus, "als/alex7kom/Project.als");

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

// The set without the track named `name`, at another tempo.
function edited(name, tempo) {
  let xml = gunzipSync(readFileSync(SET)).toString("utf8");
  const at = xml.indexOf(`<EffectiveName Value="${name}" />`);
  const start = xml.lastIndexOf("<AudioTrack Id=", at);
  const end = xml.indexOf("</AudioTrack>", at) + "</AudioTrack>".length;
  xml = xml.slice(0, start) + xml.slice(end);
  const t = xml.indexOf("<Tempo>");
  xml = xml.slice(0, t) + xml.slice(t).replace('<Manual Value="135" />', `<Manual Value="${tempo}" />`);
  return gzipSync(Buffer.from(xml, "utf8"));
}

describe("the rules of the sheet", () => {
  test("clips and tracks by status; rows keep a's removed tracks beside their neighbour; the ruler's steps", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null);
    try {
      const out = await c.page.evaluate(() => {
        const clip = (start, length, more = {}) => ({ name: "c", start, length, notes_hash: null, sample: null, ...more });
        const a = { id: "1", name: "Drums", kind: "midi", clips: { "MidiClip:1": clip(0, 4), "MidiClip:2": clip(8, 4), "MidiClip:3": clip(16, 4) } };
        const b = {
          id: "1",
          name: "Drums",
          kind: "midi",
          clips: {
            "MidiClip:1": clip(1, 4), // moved by one beat
            "MidiClip:2": clip(8, 4, { name: "renamed" }), // a name alone is no change
            "MidiClip:4": clip(24, 4),
          },
        };
        const statuses = (ta, tb) => clipStatus(ta, tb).map((x) => x.status);
        const set = (tracks) => ({ tempo: 120, locators: [], tracks });
        const t = (id, kind = "audio", clips = {}) => ({ id, name: "T" + id, kind, clips });
        const rows = sheetRows({
          a: set([t("main", "main"), t("1"), t("2"), t("3"), t("4"), t("r", "return")]),
          b: set([t("main", "main"), t("1"), t("3"), t("5"), t("r", "return", { x: clip(0, 2) })]),
          lines: ["~ track 'T3': volume"],
        }).map((r) => [(r.b || r.a).id, r.status]);
        const firstGone = sheetRows({ a: set([t("1"), t("2")]), b: set([t("2")]), lines: [] }).map((r) => [(r.b || r.a).id, r.status]);
        const bars = (beats) => {
          const svg = overviewDrawing({ b: set([]) }, [{ status: "same", clips: [{ clip: clip(0, beats), status: "same" }] }]);
          return [...svg.matchAll(/class="bar"[^>]*>(\d+)</g)].map((m) => Number(m[1]));
        };
        return {
          both: statuses(a, b),
          gone: statuses(a, undefined),
          fresh: statuses(undefined, b),
          tracks: [trackStatus(undefined, b, []), trackStatus(a, undefined, []), trackStatus(a, b, ["~ track 'Drums': notes"]), trackStatus(a, b, ["~ track 'Drum': x"])],
          rows,
          firstGone,
          short: bars(12),
          long: bars(800).slice(0, 3),
        };
      });
      assert.deepEqual(out.both, ["changed", "same", "new", "removed"]);
      assert.deepEqual(out.gone, ["removed", "removed", "removed"]);
      assert.deepEqual(out.fresh, ["new", "new", "new"]);
      assert.deepEqual(out.tracks, ["new", "removed", "changed", "same"]);
      // No main track, a return track only once it has clips; 2 and 4 sit after 1 and 3 as in a.
      assert.deepEqual(out.rows, [["1", "same"], ["2", "removed"], ["3", "changed"], ["4", "removed"], ["5", "new"], ["r", "same"]]);
      assert.deepEqual(out.firstGone, [["1", "removed"], ["2", "same"]]);
      // 12 beats are at least 16: four bars marked 1 and 5; 200 bars are marked every 16th.
      assert.deepEqual(out.short, [1, 5]);
      assert.deepEqual(out.long, [1, 17, 33]);
    } finally {
      await c.done();
    }
  });
});

describe("comparing two versions and bringing tracks in", () => {
  let store;
  let song;
  let other;
  let ana;
  let ids;

  before(async () => {
    store = tempDir("dovrel-store-");
    song = tempDir("dovrel-song-");
    other = tempDir("dovrel-other-");
    writeFileSync(path.join(song, "Night Drive.als"), readFileSync(SET));
    writeFileSync(path.join(other, "Other Song.als"), readFileSync(TARGET));
    ana = await openComputer(browser, "Ana", "ana-laptop", store);
    await ana.page.evaluate(
      async ([a, b]) => {
        await call("add_project", { name: "Night Drive", path: a, onSync: false });
        await call("add_project", { name: "Other Song", path: b, onSync: false });
        await loadApp();
      },
      [song, other]
    );
    writeFileSync(path.join(song, "Night Drive.als"), edited("3-Audio", 128));
    ids = await ana.page.evaluate(async () => {
      await call("take", { name: "Night Drive" });
      await call("save", { name: "Night Drive", message: "Took out the third audio track", branch: null, allowFork: false });
      const v = await invoke("project", { name: "Night Drive" });
      return v.timeline.filter((s) => !s.safety).map((s) => s.id);
    });
  });
  after(async () => {
    await ana.done();
    cleanup(store, song, other);
  });

  test("the sheet between two versions: counts, a removed track beside its neighbour, the change list", async () => {
    const { page } = ana;
    await page.evaluate(() => select("Night Drive"));
    await page.locator("#phead .proj-name").waitFor();
    await page.evaluate(() => void pickCompare());
    await page.locator("#dlg[open] h3").getByText("Compare two versions").waitFor();
    const preset = await page.evaluate(() => [$("dlg-form").elements.a.value, $("dlg-form").elements.b.value, $("dlg-form").elements.a.options[0].textContent]);
    assert.deepEqual(preset, [ids[1], ids[0], "Your current version (unsaved)"]);
    await shot(page, "dialog-compare-pick");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Compare" }).click();
    await page.locator("#sheet:not([hidden]) .ov").waitFor();
    const sheetNow = await page.evaluate(() => ({
      head: document.querySelector(".sheet-head h2").textContent,
      pills: [...document.querySelectorAll("#sheet .pills .pill")].map((p) => [p.className, p.textContent]),
      labels: [...document.querySelectorAll("#sheet .lab")].map((l) => [l.className, l.querySelector(".mk").textContent, l.querySelector(".n").textContent, !!l.querySelector("input")]),
      legend: [...document.querySelectorAll("#sheet .legend span")].map((s) => s.textContent),
      bar: document.querySelector("#sheet .bring-bar .t").textContent,
      go: $("bring-go").disabled,
      changes: document.querySelectorAll("#sheet ul.changes li").length,
      focus: document.activeElement.id,
    }));
    assert.match(sheetNow.head, /^Ana: ".+" → Ana: "Took out the third audio track"$/);
    assert.deepEqual(sheetNow.pills, [["pill removed", "−1 track"], ["pill", "tempo 135 → 128"]]);
    const names = sheetNow.labels.map((l) => l[2]);
    assert.equal(names[names.indexOf("2-Audio") + 1], "3-Audio");
    const gone = sheetNow.labels.find((l) => l[2] === "3-Audio");
    assert.deepEqual(gone, ["lab removed", "−", "3-Audio", false]);
    assert.ok(!names.includes("Main"));
    // Return tracks without clips are left out; the others can be ticked.
    assert.ok(!names.includes("A-Reverb"));
    assert.ok(sheetNow.labels.filter((l) => l[0] === "lab same").every((l) => l[3]));
    assert.ok(sheetNow.labels.some((l) => l[0].includes(" in")), "tracks in the Bass group are indented");
    assert.deepEqual(sheetNow.legend, ["same", "new", "moved / edited", "removed"]);
    assert.equal(sheetNow.bar, "Tick tracks on the left to copy them into your version.");
    assert.deepEqual([sheetNow.go, sheetNow.focus], [true, "sheet-close"]);
    assert.ok(sheetNow.changes > 0);
    await page.waitForTimeout(300);
    await shot(page, "sheet-compare");
    // Escape closes the sheet and gives the focus back to the project.
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => $("sheet").hidden && sheet === null && document.activeElement.id === "project");
    // Against the folder as it is now: nothing to tick, no bring bar.
    await page.evaluate((a) => openCompare(a, "local"), ids[0]);
    await page.locator("#sheet:not([hidden]) .ov").waitFor();
    const local = await page.evaluate(() => ({
      boxes: document.querySelectorAll("#sheet [data-pick]").length,
      bar: !!document.querySelector("#sheet .bring-bar"),
      nothing: [...document.querySelectorAll("#sheet .nothing")].map((p) => p.textContent),
      washed: document.querySelectorAll("#sheet .ovd rect[class^='row-']").length,
    }));
    assert.deepEqual(local, { boxes: 0, bar: false, nothing: ["No differences inside the sets.", "Nothing changed in this set."], washed: 0 });
    await page.evaluate(() => closeSheet());
    assert.deepEqual(pageErrors(page), []);
  });

  test("tracks from another project: picked, confirmed, copied into the set and then in its summary", async () => {
    const { page } = ana;
    await page.evaluate(() => select("Other Song"));
    await page.locator("#phead .proj-name").getByText("Other Song").waitFor();
    await page.evaluate(() => void bringPicker());
    await page.locator("#dlg[open] h3").getByText("Bring in tracks").waitFor();
    assert.equal(await page.evaluate(() => $("dlg-form").elements.project.value), "Other Song");
    await shot(page, "dialog-bring-from");
    await page.selectOption('select[name="project"]', "Night Drive");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Next" }).click();
    await page.locator("#sheet:not([hidden]) .ov").waitFor();
    const head = await page.evaluate(() => [document.querySelector(".sheet-head .cap").textContent, document.querySelector(".sheet-head h2").textContent, !!document.querySelector("#sheet .legend"), !!document.querySelector("#sheet .pills")]);
    assert.deepEqual(head, ["Bring in tracks from", "Night Drive", false, false]);
    assert.equal(await page.locator("#sheet .ovd rect.clip:not(.same)").count(), 0);
    await page.locator("#sheet .lab").filter({ hasText: "fx stems" }).locator("input").check();
    await page.locator("#sheet .bring-bar .t").getByText("1 track picked").waitFor();
    await page.waitForTimeout(300);
    await shot(page, "sheet-bring");
    await page.locator("#bring-go").click();
    await page.locator("#dlg[open] h3").getByText("Copy 1 track into your version?").waitFor();
    assert.equal(await page.locator("#dlg-form p b").first().textContent(), "Other Song.als");
    await shot(page, "dialog-copy-tracks");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Copy tracks" }).click();
    await page.locator("#dlg[open] h3").getByText("Added 1 track").waitFor();
    assert.deepEqual(await page.locator("#dlg ul.ok li").allTextContents(), ["fx stems"]);
    assert.equal(await page.evaluate(() => $("sheet").hidden), true);
    await shot(page, "dialog-added-tracks");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Open in Live" }).click();
    // The copied track is in the set on disk: saved, it is in the new version's summary.
    const names = await page.evaluate(async () => {
      await call("save", { name: "Other Song", message: "The stems from Night Drive", branch: null, allowFork: false });
      const s = await invoke("save_sets", { project: "Other Song", id: "latest" });
      return s.sets["Other Song.als"].tracks.map((t) => t.name);
    });
    assert.ok(names.includes("fx stems"), JSON.stringify(names));
    assert.deepEqual(pageErrors(page), []);
  });

  test("a group renamed: its tracks stay where they were, in the change lines and on the sheet", async () => {
    const { page } = ana;
    const xml = gunzipSync(edited("3-Audio", 128)).toString("utf8");
    const renamed = xml.replace('<EffectiveName Value="Bass" />\n\t\t\t\t\t<UserName Value="Bass" />', '<EffectiveName Value="Low End" />\n\t\t\t\t\t<UserName Value="Low End" />');
    assert.notEqual(renamed, xml);
    writeFileSync(path.join(song, "Night Drive.als"), gzipSync(Buffer.from(renamed, "utf8")));
    const [newer, older, changes] = await page.evaluate(async () => {
      await call("save", { name: "Night Drive", message: "Bass group renamed", branch: null, allowFork: false });
      const v = await invoke("project", { name: "Night Drive" });
      const saves = v.timeline.filter((s) => !s.safety);
      return [saves[0].id, saves[1].id, saves[0].changes];
    });
    assert.deepEqual(changes, ["~ track 'Low End':", "    renamed from 'Bass'"]);
    await page.evaluate(() => select("Night Drive"));
    await page.evaluate(([a, b]) => openCompare(a, b), [older, newer]);
    await page.locator("#sheet:not([hidden]) .ov").waitFor();
    const labels = await page.evaluate(() => [...document.querySelectorAll("#sheet .lab")].map((l) => [l.className, l.querySelector(".n").textContent]));
    assert.deepEqual(labels.filter(([cls]) => cls.includes("changed")).map(([, name]) => name), ["Low End"]);
    assert.ok(labels.filter(([cls]) => cls.includes(" in")).every(([cls]) => cls.startsWith("lab same")), JSON.stringify(labels));
    await page.evaluate(() => closeSheet());
    assert.deepEqual(pageErrors(page), []);
  });
});
