// The workflow tab against the real commands: two computers on one shared folder with a real Live
// set that uses a plugin only Ana has on a track and a sample outside the project folder. Ana builds a
// workflow from a template, edits its blocks (dragging them about), proposes it; Ben agrees; the
// agreed hand-back checklist ticks what the checks of both computers say; and, with the clock
// moved on, the turn runs over the days they agreed.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { gunzipSync, gzipSync } from "node:zlib";
import { cleanup, corpus, getCopy, launch, openComputer, pageErrors, pluginEnv, pluginFolder, shot, tempDir, waitText } from "./harness.mjs";

// Uses FF Saturn, FF Pro-Q 2, FF Pro-L and iZotope Ozone 7, all as AU.
const SET = path.join(corpus, "als/dawtool/live9-live9-patch-2-0point.als");
// A real WAV that lies outside every project folder of the test.
const OUTSIDE = path.join(corpus, "wav/bitwig-white-glasses.wav");

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

// The set with its group "Bass", whose device chain holds FF Saturn, read as a MIDI track, so
// that a computer without FF Saturn is told to freeze it; and, when asked, with one more sample
// reference, to the WAV outside the folder.
function setFile(outside) {
  let xml = gunzipSync(readFileSync(SET)).toString("utf8");
  const start = xml.indexOf('<GroupTrack Id="27">');
  const end = xml.indexOf("</GroupTrack>", start);
  xml = xml.slice(0, start) + '<MidiTrack Id="27">' + xml.slice(start + '<GroupTrack Id="27">'.length, end) + "</MidiTrack>" + xml.slice(end + "</GroupTrack>".length);
  if (outside) {
    const ref = `<FileRef><RelativePath Value="" /><Path Value="${OUTSIDE}" /></FileRef>`;
    xml = xml.replace("</LiveSet>", ref + "</LiveSet>");
  }
  return gzipSync(Buffer.from(xml, "utf8"));
}

async function chain(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll(".chain .block")].map((b) => ({
      label: b.querySelector(".bk").firstChild.textContent,
      body: b.querySelector(".bb").innerText.replace(/\s+/g, " ").trim(),
    }))
  );
}

// A dialog's answer arrives after its close event: the chain is read once it shows the edit.
async function bodyOf(page, i, text) {
  try {
    await page.waitForFunction(
      ([at, want]) => {
        const b = document.querySelector(`.chain .block[data-i='${at}'] .bb`);
        return b && b.innerText.replace(/\s+/g, " ").trim() === want;
      },
      [i, text]
    );
  } catch (failure) {
    throw new Error(`block ${i} never read "${text}"; the chain reads ${JSON.stringify(await chain(page))}`);
  }
}

async function checklist(page) {
  return page.evaluate(async () => (await handBackChecklist()).map((it) => [it.id, it.auto, it.ok]));
}

describe("agreeing a workflow, its checklist and its days", () => {
  let store;
  let song;
  let benParent;
  let anaPlugins;
  let benPlugins;
  let ana;
  let ben;

  before(async () => {
    store = tempDir("dovrel-store-");
    song = tempDir("dovrel-song-");
    benParent = tempDir("dovrel-ben-");
    writeFileSync(path.join(song, "Night Drive.als"), setFile(true));
    anaPlugins = pluginFolder(["FF Saturn", "FF Pro-Q 2", "FF Pro-L", "iZotope Ozone 7"]);
    benPlugins = pluginFolder(["FF Pro-Q 2", "FF Pro-L", "iZotope Ozone 7"]);
    ana = await openComputer(browser, "Ana", "ana-laptop", store, { env: pluginEnv(anaPlugins), clock: "running" });
    ben = await openComputer(browser, "Ben", "ben-studio", store, { env: pluginEnv(benPlugins) });
    await ana.page.evaluate(async (p) => {
      await call("add_project", { name: "Night Drive", path: p, onSync: false });
      await loadApp();
    }, song);
    await getCopy(ben.page, "Night Drive", benParent);
  });
  after(async () => {
    await ana.done();
    await ben.done();
    cleanup(store, song, benParent, anaPlugins, benPlugins);
  });

  test("from the templates to a proposal: a refused draft, editing, dragging and adding blocks", async () => {
    const { page } = ana;
    await page.evaluate(() => select("Night Drive"));
    await page.locator("#phead [data-mode='work']").click();
    await page.locator(".wf-page .templates").waitFor();
    const intro = await page.evaluate(() => ({
      text: document.querySelector(".wf-page > .nothing").textContent,
      templates: [...document.querySelectorAll(".tpl")].map((b) => [b.dataset.tpl, b.querySelector("b").textContent, b.querySelector("span").textContent]),
      more: document.querySelectorAll(".wf-status, .chain").length,
    }));
    assert.match(intro.text, /^Agree at the start how you'll work: .* Dovrel keeps you both to it\.$/);
    assert.deepEqual(intro.templates, [
      ["ping-pong", "Ping-pong", "Take turns on everything, a few days each."],
      ["producer-vocalist", "Producer and vocalist", "A beat goes out, vocals come back."],
      ["send-to-mix", "Send to mix", "A finished production to the person who mixes it."],
      ["remix", "Remix", "Stems in, a remix out, notes back."],
    ]);
    assert.equal(intro.more, 0);
    await shot(page, "workflow-templates");

    // A draft without turns is refused and stays as it was; "Start over" goes back to the choice.
    await page.locator(".tpl[data-tpl='remix']").click();
    await page.locator(".chain .block").first().waitFor();
    for (let i = 0; i < 2; i++) await page.locator(".chain .block.turn .bx").first().click();
    assert.equal(await page.locator(".chain .block").count(), 4);
    await page.locator("#wf-propose").click();
    await waitText(page, "#toast", "A workflow needs at least one turn.");
    assert.equal(await page.locator(".chain .block").count(), 4);
    assert.equal(await page.locator(".wf-status.draft").textContent(), "Not proposed yet. The others see it once you propose it.Start overPropose");
    await page.locator("#wf-reset").click();
    await page.locator(".wf-page .templates").waitFor();

    await page.locator(".tpl[data-tpl='send-to-mix']").click();
    await page.locator(".chain .block").first().waitFor();
    const labels = (blocks) => blocks.map((b) => b.label);
    const made = await chain(page);
    assert.deepEqual(labels(made), ["Start", "Turn", "Before hand back", "Turn", "Before hand back", "Back and forth", "Finish"]);
    assert.deepEqual(made.slice(0, 4).map((b) => b.body), [
      "no basics yet DRM BAS KEY VOX FX",
      "Ana: the finished production up to 7 days",
      "◉ Freeze tracks with plugins the mixer doesn't have ◉ Collect All and Save ◉ Bounce every track as a stem ◉ Every track named",
      "Ben: the mix up to 7 days",
    ]);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll(".chain [data-add]")].map((b) => [b.dataset.add, b.title])).then((a) => [a.length, a[0], a[6]]),
      [7, ["1", "Add a block here"], ["7", "Add a block at the end"]]
    );

    // Dragging the first of three onto the third makes it the third; and back again.
    const block = (i) => page.locator(`.chain .block[data-i='${i}']`);
    await block(0).dragTo(block(2));
    assert.deepEqual(labels(await chain(page)).slice(0, 3), ["Turn", "Before hand back", "Start"]);
    await block(2).dragTo(block(0));
    assert.deepEqual(labels(await chain(page)), labels(made));

    // The start block: a number read from the front of the text, the names split at spaces and commas.
    await block(0).click();
    await waitText(page, "#dlg[open] h3", "Start");
    await page.locator("#dlg input[name='tempo']").fill("124abc");
    await page.locator("#dlg input[name='key']").fill("  F minor ");
    await page.locator("#dlg input[name='names']").fill("DRM, BAS  KEY,");
    await shot(page, "workflow-edit-start");
    await page.locator("#dlg button.primary").click();
    await bodyOf(page, 0, "124 BPM · F minor DRM BAS KEY");

    // The checklist: known ids by the exact lower-case word, everything else a plain to-do.
    await block(2).click();
    await waitText(page, "#dlg[open] h3", "Before hand back");
    assert.equal(
      await page.locator("#dlg textarea").inputValue(),
      "freeze: Freeze tracks with plugins the mixer doesn't have\ncollect: Collect All and Save\nbounce-stems: Bounce every track as a stem\nnames: Every track named"
    );
    await page.locator("#dlg textarea").fill("freeze: Freeze for Ben\ncollect:Collect All and Save\nCOLLECT: shout\nwhatever: thing\n\n  plain line  ");
    await page.locator("#dlg button.primary").click();
    await bodyOf(page, 2, "◉ Freeze for Ben ◉ Collect All and Save ○ COLLECT: shout ○ whatever: thing ○ plain line");

    // A turn added at the end starts as Ana's, for 3 days, even when its dialog is cancelled.
    await page.locator(".chain [data-add='7']").click();
    await waitText(page, "#dlg[open] h3", "Add a block");
    await page.locator("#dlg select[name='kind']").selectOption("turn");
    await page.locator("#dlg button.primary").click();
    await waitText(page, "#dlg[open] h3", "Turn");
    await page.locator("#dlg button[value='']").click();
    await page.locator("#dlg:not([open])").waitFor({ state: "attached" });
    assert.deepEqual((await chain(page))[7], { label: "Turn", body: "Ana up to 3 days" });
    await page.locator(".chain .block[data-i='7'] .bx").click();
    assert.equal((await chain(page)).length, 7);

    await shot(page, "workflow-draft");
    await page.locator("#wf-propose").click();
    await waitText(page, "#toast", "Proposed. It counts once everyone agrees.");
    await waitText(page, ".wf-status.wait", "You agreed. Waiting for Ben to open the project and agree.");
    const stored = await page.evaluate(() => view.workflow.doc.steps.map((s) => s.kind));
    assert.deepEqual(stored, ["start", "turn", "check", "turn", "check", "loop", "finish"]);
    assert.deepEqual(pageErrors(page), []);
  });

  test("Ben agrees to the proposal as shown; both see it agreed", async () => {
    const { page } = ben;
    await page.evaluate(() => select("Night Drive"));
    await waitText(page, "#phead [data-mode='work']", "to agree");
    await page.locator("#phead [data-mode='work']").click();
    await waitText(page, ".wf-status.ask", "Ana proposed this workflow · ");
    const start = (await chain(page))[0].body;
    assert.equal(start, "124 BPM · F minor DRM BAS KEY");
    await shot(page, "workflow-to-agree");
    await page.locator("#wf-accept").click();
    await waitText(page, "#toast", "Agreed. Dovrel keeps you both to it.");
    await waitText(page, ".wf-status.ok", "✓ Agreed by Ana and Ben · ");
    assert.match(await page.locator(".wf-status.ok").textContent(), /\. Changing it means agreeing again\.$/);
    await ana.page.evaluate(() => refresh());
    await waitText(ana.page, ".wf-status.ok", "✓ Agreed by Ana and Ben");
    await shot(ana.page, "workflow-agreed");
    assert.deepEqual(pageErrors(page), []);
  });

  test("the agreed checklist ticks what the checks of each computer say", async () => {
    const { page } = ana;
    await page.evaluate(async () => {
      await call("take", { name: "Night Drive" });
      await refresh();
    });
    // Ben lacks a plugin of an unfrozen track, and the set uses a sample outside the folder.
    const anas = await checklist(page);
    assert.deepEqual(anas, [
      ["freeze", true, false],
      ["collect", true, false],
      ["custom", false, false],
      ["custom", false, false],
      ["custom", false, false],
      ["bounce-main", true, false],
      ["note", true, false],
    ]);
    // Ana has every plugin Ben's copy uses: nothing to freeze for her.
    await ben.page.evaluate(() => refresh());
    assert.deepEqual((await checklist(ben.page)).slice(0, 2), [["freeze", true, true], ["collect", true, false]]);

    // Handing back lists them, each with what Dovrel looks for; her own to-dos are to tick.
    await page.locator("#phead [data-mode='thread']").click();
    const handing = page.evaluate(() => handBack());
    await page.locator("#dlg[open] .hb-list").waitFor();
    const items = await page.evaluate(() =>
      [...document.querySelectorAll("#dlg .hb-list li")].map((li) => [li.className, li.innerText.replace(/\s+/g, " ").trim()])
    );
    assert.ok(items.some(([c, t]) => c === "tick" && t === "Collect All and Save Dovrel ticks this when it sees every sample inside the project."), JSON.stringify(items));
    assert.ok(items.some(([c, t]) => c === "tick" && t === "COLLECT: shout"), JSON.stringify(items));
    assert.ok(items.some(([c, t]) => c === "tick" && t === "Freeze for Ben Dovrel ticks this when it sees nothing to freeze for the other person."), JSON.stringify(items));
    await shot(page, "workflow-checklist");
    await page.locator("#dlg button[value='']").click();
    await handing;

    // Collected: the sample is gone from the set, and the next save ticks the item.
    writeFileSync(path.join(song, "Night Drive.als"), setFile(false));
    await page.evaluate(async () => {
      await call("save", { name: "Night Drive", message: "Collected", branch: null, allowFork: false });
      await refresh();
    });
    assert.deepEqual((await checklist(page)).slice(0, 2), [["freeze", true, false], ["collect", true, true]]);
    assert.deepEqual(pageErrors(page), []);
  });

  test("eight days on, Ana's seven-day turn has run over", async () => {
    const { page } = ana;
    const overdue = () => page.evaluate(() => (view.general || []).filter((c) => c.text.includes("has had the set")));
    assert.deepEqual(await overdue(), []);
    await ana.server.control("clock", { ahead: 8 * 86400 });
    await page.clock.fastForward(8 * 86400 * 1000);
    await page.evaluate(() => refresh());
    assert.deepEqual(await overdue(), [
      { level: "info", text: "Ana has had the set for 8 days; you agreed on 7.", fix: "Hand back, or agree on more time in the workflow." },
    ]);
    await page.evaluate(() => goHome());
    await waitText(page, ".waiting", "It's your turn on Night Drive.");
    const said = await page.locator(".waiting").filter({ hasText: "It's your turn on Night Drive." }).innerText();
    assert.match(said, /You took it .*, longer than the 7 days you agreed\./);
    await shot(page, "workflow-overdue");
    await ana.server.control("clock", { ahead: 0 });
    assert.deepEqual(pageErrors(page), []);
  });
});
