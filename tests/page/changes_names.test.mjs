// The changes tab and the track names tab against the real commands and a real Live set, on two
// computers sharing one temporary folder: saves in Live caught by the journal, a version by the
// other person lit up in the since band, house rules set from the page and the names they fault.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { cleanup, corpus, getCopy, launch, openComputer, pageErrors, shot, tempDir, waitText } from "./harness.mjs";

// A Live 11 set of four tracks with Live's own names (1-MIDI, 2-MIDI, 3-Audio, 4-Audio), two returns.
const SET = path.join(corpus, "als/alex7kom/Project.als");

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

// The set with some tracks left out, some given names of their own, at another tempo.
function liveSet({ without = [], names = {}, tempo = 120 } = {}) {
  let xml = readFileSync(SET, "utf8");
  for (const id of without) {
    const start = xml.indexOf(`<AudioTrack Id="${id}">`);
    const end = xml.indexOf("</AudioTrack>", start) + "</AudioTrack>".length;
    xml = xml.slice(0, start) + xml.slice(end);
  }
  for (const [old, name] of Object.entries(names))
    xml = xml.replace(
      `<EffectiveName Value="${old}" />\n\t\t\t\t\t<UserName Value="" />`,
      `<EffectiveName Value="${name}" />\n\t\t\t\t\t<UserName Value="${name}" />`
    );
  const t = xml.indexOf("<Tempo>");
  return xml.slice(0, t) + xml.slice(t).replace('<Manual Value="120" />', `<Manual Value="${tempo}" />`);
}

async function openTab(page, tab) {
  await page.locator(`#phead .ptabs [data-mode="${tab}"]`).click();
  await page.locator("#tabpage:not([hidden])").waitFor();
}

describe("the changes and track names tabs", () => {
  let store;
  let song;
  let benParent;
  let ana;
  let ben;
  let benFolder;
  const setFile = () => path.join(song, "Night Drive.als");

  before(async () => {
    store = tempDir("dovrel-store-");
    song = tempDir("dovrel-song-");
    benParent = tempDir("dovrel-ben-");
    writeFileSync(setFile(), liveSet({ without: ["14"] }));
    ana = await openComputer(browser, "Ana", "ana-laptop", store);
    ben = await openComputer(browser, "Ben", "ben-studio", store);
    await ana.page.evaluate(async (p) => {
      await call("add_project", { name: "Night Drive", path: p, onSync: false });
      await loadApp();
    }, song);
    benFolder = await getCopy(ben.page, "Night Drive", benParent);
  });
  after(async () => {
    await ana.done();
    await ben.done();
    cleanup(store, song, benParent);
  });

  test("saves in Live show as the day's lines, versions as milestones, the other's version in the since band", async () => {
    const { page } = ana;
    await page.evaluate(() => select("Night Drive"));
    await openTab(page, "changes");
    // Before anything happened today in Live: the first version is a milestone, the journal empty.
    const quiet = await page.evaluate(() => ({
      since: document.querySelector(".band.since").className,
      sub: document.querySelector(".since-top p").textContent,
      days: [...document.querySelectorAll(".changes-page .day .dayhead span:first-child")].map((s) => s.textContent),
      lines: document.querySelectorAll(".changes-page ul.jl li").length,
    }));
    assert.equal(quiet.since, "band since quiet");
    assert.match(quiet.sub, /^The newest version is yours\./);
    assert.deepEqual(quiet.days, ["Today"]);
    assert.equal(quiet.lines, 0);

    // A save in Live that brings back a track and changes the tempo, then one that names a track.
    writeFileSync(setFile(), liveSet({ tempo: 124 }));
    await page.evaluate(() => refresh());
    await page.locator(".changes-page ul.jl > li").first().waitFor();
    writeFileSync(setFile(), liveSet({ tempo: 124, names: { "1-MIDI": "DRM Kick" } }));
    await page.evaluate(() => refresh());
    await page.waitForFunction(() => document.querySelectorAll(".changes-page ul.jl > li").length === 2);
    const today = await page.evaluate(() => ({
      sum: document.querySelector(".daysum").firstChild.textContent,
      rest: document.querySelector(".daysum").childNodes[1].textContent,
      worked: document.querySelector(".daysum .meta") ? document.querySelector(".daysum .meta").textContent : null,
      entries: [...document.querySelectorAll(".changes-page ul.jl > li")].map((li) => [...li.querySelectorAll(".changes li")].map((l) => l.textContent)),
      act: document.querySelector(".dayhead .act").title,
      milestones: [...document.querySelectorAll(".milestones .chip")].map((c) => c.textContent),
    }));
    // Two saves in the same minute show one time; the newest entry comes first.
    assert.match(today.sum, /^\d\d:\d\d$/);
    assert.equal(today.rest, " · 2 saves in Live · +1 track · tempo 120 → 124 BPM");
    assert.equal(today.worked, "Worked on DRM Kick");
    assert.equal(today.entries.length, 2);
    assert.ok(today.entries[1].includes("Added track 4-Audio"), JSON.stringify(today.entries));
    assert.ok(today.entries[1].includes("Tempo 120 → 124"), JSON.stringify(today.entries));
    assert.equal(today.act, "3 change(s)");
    assert.equal(today.milestones.length, 1);
    assert.match(today.milestones[0], /^◆ Ana: .+ · \d\d:\d\d$/);

    // Ana saves that as a version; Ben brings it in, renames a track and saves on top.
    await page.evaluate(async () => {
      drafts["Night Drive"] = "Drums in";
      await doSave();
    });
    await waitText(page, "#toast", "Saved");
    const benSet = path.join(benFolder, "Night Drive.als");
    await ben.page.evaluate(async () => {
      await select("Night Drive");
    });
    await ben.page.waitForFunction(() => view && view.line && view.line.new_shared.length > 0);
    await ben.page.evaluate(async () => {
      await call("bring_in", { name: "Night Drive" });
      await refresh();
    });
    writeFileSync(benSet, liveSet({ tempo: 124, names: { "1-MIDI": "DRM Kick", "3-Audio": "VOX Lead" } }));
    await ben.page.evaluate(async () => {
      await refresh();
      drafts["Night Drive"] = "Vocal <i>named</i>";
      await doSave();
    });
    await waitText(ben.page, "#toast", "Saved");

    await page.evaluate(() => refresh());
    // Ana's newest is the version that put "Drums in" into the shared version; since then Ben
    // brought it in, saved on his line and that went into the shared version.
    await waitText(page, ".since-top p", "3 versions since your “Merged Ana's line: “Drums in””");
    await page.locator(".band.since .ov").waitFor();
    const since = await page.evaluate(() => ({
      sub: document.querySelector(".since-top p").textContent,
      button: [document.querySelector(".since-top button").textContent, document.querySelector(".since-top button").dataset.cmpB === view.timeline[0].id],
      changed: [...document.querySelectorAll(".band.since .lab.changed .n")].map((n) => n.textContent),
      milestones: [...document.querySelectorAll(".milestones .chip")].map((c) => c.textContent.replace(/ · \d\d:\d\d$/, "")),
      markup: document.querySelectorAll("#tabpage i:not(.clip-key)").length,
    }));
    assert.equal(since.sub, "3 versions since your “Merged Ana's line: “Drums in””: renamed 3-Audio to VOX Lead. Grey stayed the same.");
    assert.deepEqual(since.button, ["Open the full compare", true]);
    assert.deepEqual(since.changed, ["VOX Lead"]);
    // Ben's message is shown as he typed it, never read as mark-up.
    assert.ok(since.milestones.includes("◆ Ben: Vocal <i>named</i>") && since.milestones.includes("◆ Ana: Drums in"), JSON.stringify(since.milestones));
    assert.equal(since.markup, 0);
    // The band's pair is compared once: the next refreshes use the answer they have.
    await page.locator(".band.since .since-top button").click();
    await page.locator("#sheet:not([hidden])").waitFor();
    await page.evaluate(() => closeSheet());
    assert.deepEqual(pageErrors(page), []);
    await page.waitForTimeout(300);
    await shot(page, "changes-tab");
  });

  test("house rules set in the page; findings, the tab's badge and every track's faults", async () => {
    const { page } = ana;
    await page.evaluate(() => select("Night Drive"));
    await openTab(page, "names");
    await page.locator("#names-table table.names").waitFor();
    const before = await page.evaluate(() => ({
      rules: document.querySelector(".rules.card p").textContent,
      button: document.querySelector(".rules.card > button").textContent,
    }));
    assert.equal(before.rules, "No house rules yet. Agree on a few prefixes, like DRM BAS VOX KEY FX, and Dovrel checks every track before you hand back.");
    assert.equal(before.button, "Set house rules…");

    // Ana brings in Ben's version and saves one where a bass has a name of its own.
    await page.evaluate(async () => {
      await call("bring_in", { name: "Night Drive" });
    });
    writeFileSync(setFile(), liveSet({ tempo: 124, names: { "1-MIDI": "DRM Kick", "2-MIDI": "Bassline", "3-Audio": "VOX Lead" } }));
    await page.evaluate(async () => {
      await refresh();
      drafts["Night Drive"] = "Bass named";
      await doSave();
    });
    await waitText(page, "#toast", "Saved");

    await page.locator("#rules-edit").click();
    await page.locator("#dlg[open] input[name=p]").fill("DRM, BAS  VOX");
    await page.locator("#dlg[open] button.primary").click();
    await waitText(page, "#toast", "Saved. The others get the same rules once the Dovrel folder has synced.");
    await page.waitForFunction(() => view.rules && view.rules.rules && view.rules.rules.prefixes.length === 3);
    await waitText(page, ".rules.card p", "Every track starts with");
    await page.locator("#names-table table.names").waitFor();
    const after = await page.evaluate(() => ({
      prefixes: view.rules.rules.prefixes,
      rules: document.querySelector(".rules.card p").textContent,
      button: document.querySelector(".rules.card > button").textContent,
      checks: [...document.querySelectorAll(".names-page ul.checks li")].map((li) => [li.className, li.querySelector(".lv").textContent]),
      badge: document.querySelector('#phead [data-mode="names"] .tb-badge').textContent,
      count: nameIssues(view),
      rows: [...document.querySelectorAll("#names-table tr")].map((tr) => [...tr.cells].map((c) => c.textContent)),
    }));
    assert.deepEqual(after.prefixes, ["DRM", "BAS", "VOX"]);
    assert.match(after.rules, /^Every track starts with DRM BAS VOX, then a space: DRM Kick\. Set by Ana · just now$/);
    assert.equal(after.button, "Change…");
    // Live's own name and a name without a prefix, each a finding to fix.
    assert.deepEqual(after.checks, [["fix", "!"], ["fix", "!"]]);
    assert.equal(after.count, 2);
    assert.equal(after.badge, "2 to fix");
    // The version Ana is on: no main or return tracks; a default name is not held against the rules.
    assert.deepEqual(after.rows, [
      ["DRM Kick midi", "✓", ""],
      ["Bassline midi", "✗", "doesn't start with DRM / BAS / VOX"],
      ["VOX Lead audio", "✓", ""],
      ["4-Audio audio", "✗", "Live's own name"],
    ]);
    assert.deepEqual(pageErrors(page), []);
    await shot(page, "names-tab");
  });
});

describe("the day words", () => {
  test("today, yesterday across a change of summer time, the date; a day's figures", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null, { clock: true });
    try {
      const { page } = c;
      const names = async (now, times) => {
        await page.clock.setFixedTime(new Date(now));
        return page.evaluate((ts) => ts.map((t) => dayName(t)), times);
      };
      // London leaves winter time on 29 March and goes back on 25 October 2026.
      assert.deepEqual(await names("2026-03-30T09:00:00+01:00", ["2026-03-30T00:30:00+01:00", "2026-03-29T00:30:00Z", "2026-03-31T09:00:00+01:00"]), [
        "Today",
        "Yesterday",
        "Tuesday 31 Mar",
      ]);
      const october = ["2026-10-26T08:00:00Z", "2026-10-25T23:30:00Z", "2026-10-24T23:30:00Z", "2026-10-24T22:30:00Z"];
      assert.deepEqual(await names("2026-10-26T09:00:00Z", october), ["Today", "Yesterday", "Yesterday", "Saturday 24 Oct"]);
      const out = await page.evaluate(() => {
        const at = (d, h) => new Date(2026, 2, d, h, 0).toISOString();
        const sum = daySummary([
          { time: at(1, 9), lines: ["+ track 'A' (audio)", "  + clip 'x' at 1.1.1", "~ track 'Bass':", "tempo 118 → 120 BPM"], files: ["+ Samples/take.wav", "+ Samples/take.m4a"] },
          { time: at(1, 10), lines: ["+ track 'B' (midi)", "tempo 120 → 124 BPM", "~ track 'Bass':", "\u2212 track 'C' removed"], files: ["\u2212 old.aif"] },
        ]);
        return { sum, key: dayKey(at(1, 9)) };
      });
      // The tempo runs from where the day's first change started to where its last ended; only
      // new recordings count, and .m4a is not one.
      assert.deepEqual(out.sum, {
        figures: ["+2 tracks", "\u22121 track", "+1 clip", "tempo 118 → 124 BPM", "1 new audio file"],
        tracks: ["Bass"],
      });
      assert.equal(out.key, "2026-3-1");
    } finally {
      await c.done();
    }
  });
});
