// Own lines and suggestions against the real commands and a real Live set, on two computers
// sharing one temporary folder: a line started from the page, versions that go into the shared
// version by themselves, a question both sides raised answered in the page, new work brought in,
// and a suggestion from someone who only suggests, taken in part by part and then declined.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { gunzipSync } from "node:zlib";
import { cleanup, corpus, getCopy, launch, openComputer, openPage, pageErrors, shot, startServer, tempDir, waitText } from "./harness.mjs";

// A Live 11 set of four tracks with Live's own names (1-MIDI, 2-MIDI, 3-Audio, 4-Audio), two returns.
const SET = path.join(corpus, "als/alex7kom/Project.als");

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

// The set with some tracks given names of their own, at another tempo.
function liveSet({ names = {}, tempo = 120 } = {}) {
  let xml = readFileSync(SET, "utf8");
  for (const [old, name] of Object.entries(names))
    xml = xml.replace(
      `<EffectiveName Value="${old}" />\n\t\t\t\t\t<UserName Value="" />`,
      `<EffectiveName Value="${name}" />\n\t\t\t\t\t<UserName Value="${name}" />`
    );
  const t = xml.indexOf("<Tempo>");
  return xml.slice(0, t) + xml.slice(t).replace('<Manual Value="120" />', `<Manual Value="${tempo}" />`);
}

// The computer starts again with its project on the shared version, as projects from before
// own lines are, so that the page can offer to start one.
async function restartOnMain(c, name, machine) {
  const { configDir } = c.server;
  await c.page.context().close();
  await c.server.stop();
  const file = path.join(configDir, "settings.json");
  const settings = JSON.parse(readFileSync(file, "utf8"));
  Object.assign(settings.projects[name], { branch: "main", own_line: false });
  writeFileSync(file, JSON.stringify(settings, null, 2));
  const server = await startServer(configDir, { machine });
  const page = await openPage(browser, server);
  page.setDefaultTimeout(8000);
  return {
    server,
    page,
    async done() {
      await page.context().close();
      await server.stop();
      cleanup(configDir);
    },
  };
}

// Opens the detail of the first version that `which` picks: the name its head credits and the
// heading of its changes.
async function creditShown(page, which) {
  const id = await page.evaluate(`view.timeline.find(${which}).id`);
  await page.evaluate((picked) => {
    selected[current] = picked;
    renderProject();
  }, id);
  return page.evaluate(() => [document.querySelector("#dhead .dmeta span").textContent.split(" · ")[0], document.querySelector("#drest h3.sub").textContent]);
}

// Changes the set in place as Live would save it, whether Dovrel last wrote it packed or not.
function editSet(file, change) {
  const bytes = readFileSync(file);
  const xml = (bytes[0] === 0x1f ? gunzipSync(bytes) : bytes).toString("utf8");
  const edited = change(xml);
  assert.notEqual(edited, xml, `nothing to change in ${file}`);
  writeFileSync(file, edited);
}

async function save(page, message) {
  await page.evaluate(async (m) => {
    await refresh();
    drafts[current] = m;
    await doSave();
  }, message);
}

describe("own lines and suggestions", () => {
  let store;
  let song;
  let benParent;
  let ana;
  let ben;
  let benFolder;
  const anaSet = () => path.join(song, "Night Drive.als");
  const benSet = () => path.join(benFolder, "Night Drive.als");

  before(async () => {
    store = tempDir("dovrel-store-");
    song = tempDir("dovrel-song-");
    benParent = tempDir("dovrel-ben-");
    writeFileSync(anaSet(), liveSet());
    const first = await openComputer(browser, "Ana", "ana-laptop", store);
    await first.page.evaluate(async (p) => {
      await call("add_project", { name: "Night Drive", path: p, onSync: false });
    }, song);
    ana = await restartOnMain(first, "Night Drive", "ana-laptop");
    ben = await openComputer(browser, "Ben", "ben-studio", store);
    benFolder = await getCopy(ben.page, "Night Drive", benParent);
  });
  after(async () => {
    await ana.done();
    await ben.done();
    cleanup(store, song, benParent);
  });

  test("a line started in the page, a question both sides raised answered there, new work brought in", async () => {
    const { page } = ana;
    await page.evaluate(() => select("Night Drive"));
    await page.locator("#more-btn").click();
    await page.locator("#more-menu #start-line").click();
    await page.locator("#dlg[open] h3").filter({ hasText: "Work on your own line?" }).waitFor();
    await page.locator("#dlg[open] button.primary").click();
    await waitText(page, "#toast", "You're on Ana's line now.");
    await page.waitForFunction(() => view.line && view.line.own);
    const started = await page.evaluate(() => ({
      chip: document.querySelector("#phead .chip.branch").textContent,
      intro: document.querySelector("#top .decide.info b").textContent,
      bar: [document.querySelector("#pbar .bt b").textContent, document.querySelector("#pbar .bt span").textContent],
    }));
    assert.equal(started.chip, "your line");
    assert.equal(started.intro, "You work together here.");
    assert.deepEqual(started.bar, ["Your line", "Everything you saved is in the shared version. Save in Live and it shows up in the thread."]);
    // Dismissed once, the explanation stays away for this project.
    await page.locator("#fnw-ok").click();
    await page.waitForFunction(() => !$("fnw-ok"));
    assert.equal(await page.evaluate(() => localStorage.getItem("dovrel.fnw.Night Drive")), "1");

    // Ana saves at 128 BPM; it goes into the shared version by itself.
    writeFileSync(anaSet(), liveSet({ tempo: 128 }));
    await page.evaluate(() => refresh());
    await waitText(page, "#pbar .bt span", "Saving puts your version in the shared version too.");
    await save(page, "Faster");
    await waitText(page, "#toast", "Saved, and it's in the shared version.");

    // Ben, who had not brought that in, saves at 140 BPM: both changed the tempo.
    writeFileSync(benSet(), liveSet({ tempo: 140 }));
    const bp = ben.page;
    await bp.evaluate(() => select("Night Drive"));
    await save(bp, "Slower");
    await waitText(bp, "#toast", "Saved on your line. You and someone else changed the same thing: choose above what goes in.");
    await bp.locator("#top .decide.ask").waitFor();
    const asked = await bp.evaluate(() => ({
      head: document.querySelector("#top .decide.ask b").textContent,
      row: document.querySelector("#top .decide.ask .lq .lq-t").textContent,
      picks: [...document.querySelectorAll("#top .decide.ask .lq button")].map((b) => [b.textContent, b.dataset.pick]),
      put: $("share-line").disabled,
      bar: document.querySelector("#pbar .bt span").textContent,
    }));
    // A tempo question names nobody: the shared version's side is "the shared one".
    assert.equal(asked.head, "You and someone else both changed the same thing.");
    assert.equal(asked.row, "the tempo (now 140)");
    assert.deepEqual(asked.picks, [["Keep the shared one", "target"], ["Use yours", "incoming"]]);
    assert.equal(asked.put, true);
    assert.equal(asked.bar, "Answer the question above to put your work in.");
    await shot(bp, "line-question");

    // From the projects page the work is tried by itself, refused for want of an answer, and
    // listed as waiting for one.
    await bp.evaluate(() => {
      goHome();
      refresh();
    });
    await waitText(bp, "#home", "Your work on Night Drive waits for an answer.");
    assert.equal(await bp.evaluate(() => lineAsks["Night Drive"]), true);

    await bp.evaluate(() => select("Night Drive"));
    await bp.locator('#top .decide.ask button[data-pick="incoming"]').click();
    await bp.waitForFunction(() => $("share-line") && !$("share-line").disabled);
    assert.equal(await bp.locator('#top .decide.ask button[data-pick="incoming"]').getAttribute("class"), "on");
    await bp.locator("#share-line").click();
    await waitText(bp, "#toast", "Your work is in the shared version now.");
    await bp.waitForFunction(() => !view.line.not_shared.length && !view.line.questions.length);
    assert.deepEqual(await bp.evaluate(() => lineAnswers["Night Drive"]), undefined);

    // Ana finds Ben's work new on the shared version and brings it in.
    await page.evaluate(() => refresh());
    await page.locator("#top .decide.info #bring-in").waitFor();
    const fresh = await page.evaluate(() => ({
      box: document.querySelector("#top .decide.info").firstChild.textContent,
      text: document.querySelector("#top .decide.info").textContent,
      bar: document.querySelector("#pbar .bt span").textContent,
      barButton: !!document.querySelector("#pbar #bring-in"),
    }));
    assert.equal(fresh.box, "New in the shared version from Ben:");
    assert.match(fresh.text, /“Slower”\./);
    assert.equal(fresh.bar, "Everything you saved is in the shared version, and there's new work there.");
    assert.equal(fresh.barButton, true);
    await shot(page, "line-new-work");
    // A refresh asked before the bring-in, as the poll's, answers only after it.
    await page.evaluate(() => {
      const real = invoke;
      let release;
      const held = new Promise((r) => (release = r));
      let first = true;
      invoke = async (name, args) => {
        if (name !== "project" || !first) return real(name, args);
        first = false;
        const answer = await real(name, args);
        await held;
        return answer;
      };
      window.releaseOld = () => {
        release();
        invoke = real;
      };
      window.oldRefresh = refresh();
    });
    await page.locator("#top #bring-in").click();
    await page.locator("#dlg[open] h3").filter({ hasText: "Bring in what's new?" }).waitFor();
    await page.locator("#dlg[open] button.primary").click();
    await waitText(page, "#toast", "Done. Reopen the set in Live.");
    // The command's own refresh takes "Bring it in" away; the older answer never brings it back.
    await page.waitForFunction(() => !view.line.new_shared.length && !$("bring-in"));
    await page.evaluate(async () => {
      releaseOld();
      await oldRefresh;
    });
    assert.deepEqual(await page.evaluate(() => [view.line.new_shared.length, !!$("bring-in")]), [0, false]);
    // The version the bring-in made holds Ben's work, and the page credits him with it.
    assert.deepEqual(await creditShown(page, (t) => t.merged_from && t.branch !== "main"), ["Ben", "What Ben changed"]);
    // Ben's answer kept his tempo, and that is what Ana's set has now.
    const brought = gunzipSync(readFileSync(anaSet())).toString("utf8");
    assert.match(brought.slice(brought.indexOf("<Tempo>")), /^<Tempo>[\s\S]*?<Manual Value="140" \/>/);

    // Ana goes to the first version and back to the newest: she is on her line all the while.
    const newest = await page.evaluate(() => view.base);
    const start = await page.evaluate(() => view.timeline[view.timeline.length - 1]);
    await page.evaluate(async (id) => {
      await call("restore", { name: "Night Drive", id, discard: false });
      await refresh();
    }, start.id);
    await waitText(page, "#top .decide.info b", `You went back to “${start.message}”.`);
    const back = page.locator("#top .decide.info button", { hasText: "Back to the newest" });
    assert.equal(await back.getAttribute("data-go"), newest);
    assert.deepEqual(await page.evaluate(() => [view.branch, document.querySelector("#phead .chip.branch").textContent]), ["Ana's line", "your line"]);
    await back.click();
    await page.locator("#dlg[open] button.primary").click();
    await page.waitForFunction((id) => view.base === id && !view.went_back, newest);
    const after = await page.evaluate(() => ({
      branch: view.branch,
      chip: document.querySelector("#phead .chip.branch").textContent,
      bar: document.querySelector("#pbar .bt b").textContent,
      band: !!document.querySelector("#top [data-go]"),
    }));
    assert.deepEqual(after, { branch: "Ana's line", chip: "your line", bar: "Your line", band: false });
    assert.deepEqual(pageErrors(page), []);
    assert.deepEqual(pageErrors(bp), []);
  });

  test("a suggestion from someone who only suggests, taken in with picks, then declined with a note", async () => {
    const { page } = ana;
    const bp = ben.page;
    await page.evaluate(() => select("Night Drive"));
    await page.waitForFunction(() => view.ready && view.ready.length === 2);
    // Ana shared the project, so she says who suggests: Ben.
    await page.locator("#phead [data-panel]").click();
    await page.locator('#panel .roles button[data-role="Ben"][data-v="suggests"]').click();
    await page.waitForFunction(() => view.suggest.roles.suggest.includes("Ben"));
    await page.locator('#panel .roles button.on[data-role="Ben"][data-v="suggests"]').waitFor();
    await page.locator("#panel .roles").scrollIntoViewIfNeeded();
    await shot(page, "suggestion-roles");
    await page.evaluate(() => closePanel());
    const roles = await bp.evaluate(async () => {
      await select("Night Drive");
      return renderRoles(view);
    });
    assert.match(roles, /Ana decides this\./);

    // Ben names two tracks and saves: it waits for a yes.
    writeFileSync(benSet(), liveSet({ tempo: 140, names: { "1-MIDI": "DRM Kick", "2-MIDI": "BAS Sub" } }));
    // Where Ben looks, before he saves: the save will wait, and the band says so too.
    await bp.evaluate(() => refresh());
    await waitText(bp, "#top .turn.now .nx", "Saving keeps it on your line as a suggestion: someone else listens and takes it in.");
    const band = await bp.evaluate(() => $("fnw-ok").closest(".decide").textContent);
    assert.match(band, /^You work together here\. Save whenever you like: each version stays on your line as a suggestion until someone else listens and takes it in\./);
    assert.doesNotMatch(band, /by itself/);
    await save(bp, "Names");
    await bp.waitForFunction(() => view.line.suggesting && view.suggest.suggestions.length === 1);
    await waitText(bp, "#top .decide.sug b", "Your suggestion “Names” waits for a yes.");
    await waitText(bp, "#pbar .bt span", "Your suggestion waits for a yes: someone else listens and takes it in.");

    await page.evaluate(() => refresh());
    await page.locator("#top .decide.ask.sug").waitFor();
    const box = await page.evaluate(() => ({
      head: document.querySelector("#top .decide.sug b").textContent,
      chips: [...document.querySelectorAll("#top .decide.sug .sparts .chip")].map((c) => [c.textContent, c.title]),
      buttons: [...document.querySelectorAll("#top .decide.sug .da button")].map((b) => b.textContent),
    }));
    assert.equal(box.head, "Ben suggests “Names”");
    // The tracks it renamed, among whatever else the line changed since the shared version.
    assert.deepEqual(box.chips.filter(([text]) => /Kick|Sub/.test(text)), [["~ DRM Kick", "changed"], ["~ BAS Sub", "changed"]]);
    assert.deepEqual(box.buttons, ["Take it in…", "Listen", "Not this time…"]);
    await shot(page, "suggestion-box");

    await page.locator("#top .decide.sug [data-take]").click();
    await page.locator("#dlg[open] .take-list").waitFor();
    const dlg = await page.evaluate(() => ({
      head: document.querySelector("#dlg h3").textContent,
      rows: [...document.querySelectorAll("#dlg .take-list .lq")].map((r) => [
        r.querySelector("b").textContent,
        ...[...r.querySelectorAll("button")].map((b) => [b.textContent, b.classList.contains("on")]),
      ]),
      go: $("take-go").disabled,
    }));
    assert.equal(dlg.head, "Take in Ben's suggestion?");
    const named = dlg.rows.filter(([name]) => /Kick|Sub/.test(name));
    assert.deepEqual(named, [
      ["DRM Kick", ["Take it", true], ["Leave it", false]],
      ["BAS Sub", ["Take it", true], ["Leave it", false]],
    ]);
    await shot(page, "suggestion-take-in");
    await page.locator("#dlg .take-list .lq").filter({ hasText: "BAS Sub" }).locator('button[data-v="target"]').click();
    // What the shared version changed too starts without a pick: "Take it in" waits for one.
    const clashes = page.locator("#dlg .take-list .lq").filter({ hasText: "changed in the shared version too" });
    assert.equal(dlg.go, (await clashes.count()) > 0);
    for (let i = 0; i < (await clashes.count()); i++) {
      assert.equal(await page.locator("#take-go").isDisabled(), true);
      await clashes.nth(i).locator('button[data-v="target"]').click();
    }
    assert.equal(await page.locator("#take-go").isDisabled(), false);
    await page.locator("#take-go").click();
    await waitText(page, "#toast", "Taken in. Left out: BAS Sub.");
    // What Ana took in is Ben's work: credited to him, and never offered to her as her own.
    await page.evaluate(() => refresh());
    await page.waitForFunction(() => view.timeline.some((t) => t.branch === "main" && t.message.startsWith("Took in Ben's suggestion")));
    assert.deepEqual(await creditShown(page, (t) => t.branch === "main" && t.message.startsWith("Took in")), ["Ben", "What Ben changed"]);
    const offered = await page.evaluate(() => [...document.querySelectorAll("#top .decide.info b")].map((b) => b.textContent));
    assert.ok(!offered.some((b) => b.includes("from Ana")), JSON.stringify(offered));

    // Ben tries once more; Ana says not this time.
    writeFileSync(benSet(), liveSet({ tempo: 140, names: { "1-MIDI": "DRM Kick", "2-MIDI": "BAS Sub", "3-Audio": "VOX Lead" } }));
    await save(bp, "Vocal too");
    await page.evaluate(() => refresh());
    await waitText(page, "#top .decide.sug b", "Ben suggests “Vocal too”");
    const again = await page.evaluate(() => [...document.querySelectorAll("#top .decide.sug .sparts .chip")].map((c) => c.textContent));
    assert.ok(again.includes("~ VOX Lead"), JSON.stringify(again));
    await page.locator("#top .decide.sug [data-nope]").click();
    await page.locator("#dlg[open] h3").filter({ hasText: "Not this time?" }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.name), "note");
    await page.locator("#dlg[open] textarea").fill("Love the choir, but the vox is too bright");
    await page.locator("#dlg[open] button.primary").click();
    await waitText(page, "#toast", "Sent. Ben sees your note.");
    await waitText(page, "#top .decide.sug .nx", "You said not this time: “Love the choir, but the vox is too bright”");
    assert.equal(await page.locator("#top .decide.sug [data-nope]").count(), 0);

    await bp.evaluate(() => refresh());
    await waitText(bp, "#top .decide.sug .nx", "Ana said not this time: “Love the choir, but the vox is too bright”");
    await waitText(bp, "#top .decide.sug .nx", "Change it and save again to ask once more.");
    await shot(bp, "suggestion-declined");

    // Ben names another track; meanwhile Ana's new tempo goes into the shared version, and Ben
    // brings it in on top of his waiting work: his suggestion keeps his own words.
    editSet(benSet(), (xml) => xml.replace('<EffectiveName Value="4-Audio" />\n\t\t\t\t\t<UserName Value="" />', '<EffectiveName Value="SC Bus" />\n\t\t\t\t\t<UserName Value="SC Bus" />'));
    await save(bp, "Sidechain track named");
    await bp.waitForFunction(() => view.suggest.suggestions.some((s) => s.mine && s.message === "Sidechain track named"));
    editSet(anaSet(), (xml) => xml.replace(/(<Tempo>[\s\S]*?<Manual Value=")[\d.]+(" \/>)/, "$1150$2"));
    await save(page, "Faster still");
    await waitText(page, "#toast", "Saved, and it's in the shared version.");
    await bp.evaluate(async () => {
      await call("bring_in", { name: "Night Drive" });
      await refresh();
    });
    await page.evaluate(() => refresh());
    await waitText(page, "#top .decide.sug b", "Ben suggests “Sidechain track named”");
    const head = await page.evaluate(() => {
      const ben = view.suggest.suggestions.find((x) => x.user === "Ben");
      return view.timeline.find((t) => t.id === ben.head).message;
    });
    assert.equal(head, "Brought in what's new from the shared version");
    assert.deepEqual(await creditShown(bp, (t) => t.merged_from && t.branch === "Ben's line"), ["Ana", "What Ana changed"]);

    // Ben renames his track once more; Ana's next tempo goes in, then she takes his suggestion in
    // on top of it. What Ben then brings in is Ana's tempo, not the take-in of his own work.
    editSet(benSet(), (xml) => xml.replaceAll('Value="SC Bus"', 'Value="Sidechain"'));
    await save(bp, "Sidechain renamed");
    editSet(anaSet(), (xml) => xml.replace(/(<Tempo>[\s\S]*?<Manual Value=")[\d.]+(" \/>)/, "$1152$2"));
    await save(page, "Even faster");
    await waitText(page, "#toast", "Saved, and it's in the shared version.");
    await page.evaluate(async () => {
      const ben = view.suggest.suggestions.find((x) => x.user === "Ben");
      await call("take_in", { name: "Night Drive", head: ben.head, picks: {} });
    });
    const brought = await bp.evaluate(async () => {
      await refresh();
      await call("bring_in", { name: "Night Drive" });
      await refresh();
      return view.timeline.filter((t) => t.merged_from && t.branch === "Ben's line").length;
    });
    assert.equal(brought, 2);
    assert.deepEqual(await creditShown(bp, (t) => t.merged_from && t.branch === "Ben's line"), ["Ana", "What Ana changed"]);

    // Ana saves a change of her own as a suggestion: the message box is used up, as by a save.
    writeFileSync(path.join(song, "Pad notes.txt"), "warmer");
    await page.evaluate(() => refresh());
    await page.locator("#pbar #msg").fill("Pad idea");
    await page.evaluate(() => $("save-suggestion").click());
    await waitText(page, "#toast", "Saved as a suggestion. The others can listen and take it in.");
    assert.deepEqual(await page.evaluate(() => [drafts[current], $("msg") ? $("msg").value : ""]), ["", ""]);
    assert.deepEqual(pageErrors(page), []);
    assert.deepEqual(pageErrors(bp), []);
  });

  test("a shared project's waiting row on another computer starts getting the copy", async () => {
    const cy = await openComputer(browser, "Cy", "cy-desk", store);
    try {
      await cy.page.evaluate(() => goHome());
      await cy.page.locator("#home .waiting.away").filter({ hasText: "Night Drive" }).click();
      await cy.page.locator("#dlg[open] h3").filter({ hasText: 'Get "Night Drive" on this computer' }).waitFor();
      assert.equal(await cy.page.evaluate(() => current), "Night Drive");
      await cy.page.evaluate(() => $("dlg").close());
      assert.deepEqual(pageErrors(cy.page), []);
    } finally {
      await cy.done();
    }
  });
});

describe("going back on one's own line", () => {
  let store;
  let song;
  let benParent;
  let ana;
  let ben;
  const anaSet = () => path.join(song, "Night Drive.als");

  before(async () => {
    store = tempDir("dovrel-store-");
    song = tempDir("dovrel-song-");
    benParent = tempDir("dovrel-ben-");
    writeFileSync(anaSet(), liveSet());
    ana = await openComputer(browser, "Ana", "ana-laptop", store);
    await ana.page.evaluate(async (p) => {
      await call("add_project", { name: "Night Drive", path: p, onSync: false });
    }, song);
    ben = await openComputer(browser, "Ben", "ben-studio", store);
    await getCopy(ben.page, "Night Drive", benParent);
  });
  after(async () => {
    await ana.done();
    await ben.done();
    cleanup(store, song, benParent);
  });

  test("nothing of one's own is offered after going back, and making it the newest reaches the others", async () => {
    const { page } = ana;
    await page.evaluate(() => select("Night Drive"));
    await page.waitForFunction(() => view.line && view.line.own);
    await page.locator("#fnw-ok").click();
    writeFileSync(anaSet(), liveSet({ tempo: 128 }));
    await save(page, "Faster");
    await waitText(page, "#toast", "Saved, and it's in the shared version.");
    writeFileSync(anaSet(), liveSet({ tempo: 128, names: { "1-MIDI": "New bassline" } }));
    await save(page, "New bassline");
    await waitText(page, "#toast", "Saved, and it's in the shared version.");

    await page.locator("#thread .ver").filter({ has: page.locator(".vm", { hasText: /^Faster$/ }) }).click();
    await page.locator("#dhead [data-go]").click();
    await page.locator("#dlg[open]").waitFor();
    await page.locator("#dlg[open]").getByRole("button", { name: /^(Go|Discard and go)$/ }).click();
    await waitText(page, ".decide.info b", "You went back to “Faster”.");
    // Her own newer work is hers to return to through the band, not new work to bring in.
    const offered = await page.evaluate(() => ({
      fresh: view.line.new_shared,
      boxes: [...document.querySelectorAll("#top .decide.info")].map((b) => b.textContent),
    }));
    assert.deepEqual(offered.fresh, []);
    assert.ok(!offered.boxes.some((b) => b.includes("New in the shared version")), JSON.stringify(offered.boxes));
    await shot(page, "line-went-back");

    await page.locator("#makelatest").click();
    await page.locator("#dlg[open]").getByRole("button", { name: "Make it the latest" }).click();
    await waitText(page, "#toast", "Done. This is the latest version now.");
    await page.waitForFunction(() => view.line && !view.line.not_shared.length && view.timeline.some((t) => t.branch !== "main" && t.message.startsWith("Went back to")));
    const main = await page.evaluate(() => view.timeline.find((t) => t.branch === "main").message);
    assert.equal(main, "Merged Ana's line: “Went back to \"Faster\"”");

    // Ben finds it new in the shared version.
    const bp = ben.page;
    await bp.evaluate(() => select("Night Drive"));
    await bp.evaluate(() => refresh());
    await waitText(bp, "#top .decide.info", "New in the shared version from Ana:");
    assert.match(await bp.locator("#top").textContent(), /Went back to/);
    assert.deepEqual(pageErrors(page), []);
    assert.deepEqual(pageErrors(bp), []);
  });
});

describe("two people of one name", () => {
  let store;
  let song;
  let laptopParent;
  let studio;
  let laptop;

  before(async () => {
    store = tempDir("dovrel-store-");
    song = tempDir("dovrel-song-");
    laptopParent = tempDir("dovrel-laptop-");
    writeFileSync(path.join(song, "Night Drive.als"), liveSet());
    studio = await openComputer(browser, "Alex", "alex-studio", store);
    await studio.page.evaluate(async (p) => {
      await call("add_project", { name: "Night Drive", path: p, onSync: false });
    }, song);
    laptop = await openComputer(browser, "Alex", "alex-laptop", store);
  });
  after(async () => {
    await studio.done();
    await laptop.done();
    cleanup(store, song, laptopParent);
  });

  test("the second Alex is told before any line starts, and a new name gets a line of its own", async () => {
    const { page } = studio;
    await page.evaluate(() => select("Night Drive"));
    await page.waitForFunction(() => view.line && view.line.own);
    writeFileSync(path.join(song, "Night Drive.als"), liveSet({ tempo: 128 }));
    await save(page, "Faster");
    await waitText(page, "#toast", "Saved, and it's in the shared version.");

    const lp = laptop.page;
    const folder = await getCopy(lp, "Night Drive", laptopParent);
    await lp.evaluate(() => select("Night Drive"));
    await waitText(lp, "#top .decide.bad b", 'Someone else here is also called "Alex".');
    // No line was started under the name the studio saves under.
    assert.equal(await lp.evaluate(() => view.line), null);
    // The other Alex goes by the computer he saves from.
    assert.match(await lp.locator("#phead .ptitle .with").textContent(), /^with Alex \(\S.*\) · /);
    assert.doesNotMatch(await lp.locator("#phead .ptitle .with").textContent(), /undefined/);
    await shot(lp, "line-name-clash");

    await lp.evaluate(async () => {
      app = await call("set_identity", { user: "Alex B", storeRoot: app.store_root });
      await refresh();
    });
    await lp.waitForFunction(() => !document.querySelector("#top .decide.bad"));
    await lp.locator("#more-btn").click();
    await lp.locator("#more-menu #start-line").click();
    await lp.locator("#dlg[open] h3").filter({ hasText: "Work on your own line?" }).waitFor();
    await lp.locator("#dlg[open] button.primary").click();
    await waitText(lp, "#toast", "You're on Alex B's line now.");
    writeFileSync(path.join(folder, "Night Drive.als"), liveSet({ names: { "2-MIDI": "Bass" } }));
    await save(lp, "Bass");
    await waitText(lp, "#toast", "Saved, and it's in the shared version.");

    await page.evaluate(() => refresh());
    await waitText(page, "#top .decide.info", "New in the shared version from Alex B:");
    assert.deepEqual(pageErrors(page), []);
    assert.deepEqual(pageErrors(lp), []);
  });
});

describe("the line's rules on the page", () => {
  test("bar words for waiting work, answers cut at the last bar, and the wait in days", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null);
    try {
      const out = await c.page.evaluate(() => {
        const build = (kind, title, sub) => sub;
        const v = (line, more = {}) => ({ name: "S", base: "b", timeline: [], workflow: null, line: { own: true, not_shared: [], new_shared: [], questions: [], overwritten: [], ...line }, ...more });
        return {
          two: renderLineBar(v({ not_shared: ["a", "b"], held_by: "Ben" }), build, true, false),
          one: renderLineBar(v({ not_shared: ["a"], held_by: "Ben" }), build, true, false),
          turns: renderLineBar(v({}, { workflow: { rhythm: "turns" } }), build, true, false),
          picks: answerPicks({ "Song|v2.als|t1": "both", "Song|v2.als|tempo": "target", "B.als|t9": "incoming" }),
          days: ["", "0", "abc", "-4", "45", "2"].map(waitDaysOf),
          removed: [removedTheirs({ yours: "removed", theirs: "same" }), removedTheirs({ yours: "removed", theirs: "changed" })],
          quoted: quoted("Took in Ben's suggestion: “Kick renamed, try this”"),
          credits: (() => {
            // Ana shared her rename; then she took in Ben's suggestion; Ben brings that in.
            const t = (id, branch, user, mine, parent, merged_from) => ({ id, branch, user, mine, parent, merged_from });
            const timeline = [
              t("07", "Ben's line", "Ben", true, "04", "06"),
              t("06", "main", "Ana", false, "05", "03"),
              t("05", "main", "Ana", false, "01", "02"),
              t("04", "Ben's line", "Ben", true, "03", "01"),
              t("03", "Ben's line", "Ben", true, "01", null),
              t("02", "Ana's line", "Ana", false, "01", null),
              t("01", "main", "Ana", false, null, null),
            ];
            const v = { timeline };
            const of = (id) => creditOf(v, timeline.find((x) => x.id === id));
            // 08: a bring-in that brought nothing but the line's own work back stays its maker's.
            const lone = { timeline: [t("08", "Ben's line", "Ben", true, "03", "09"), t("09", "main", "Ana", false, null, "03"), timeline[4]] };
            return [of("07"), of("06"), of("05"), creditOf(lone, lone.timeline[0])];
          })(),
        };
      });
      assert.equal(out.two, "2 versions waiting: they go into the shared version when Ben hands back.");
      assert.equal(out.one, "1 version waiting: it goes into the shared version when Ben hands back.");
      assert.equal(out.turns, "You agreed to take turns: take the set before you start.");
      assert.deepEqual(out.picks, { "Song|v2.als": { t1: "both", tempo: "target" }, "B.als": { t9: "incoming" } });
      assert.deepEqual(out.days, [3, 3, 3, 1, 45, 2]);
      assert.deepEqual(out.removed, [true, false]);
      assert.equal(out.quoted, "“Took in Ben's suggestion: ‘Kick renamed, try this’”");
      assert.deepEqual(out.credits, [
        { user: "Ana", mine: false }, // Ben's bring-in holds Ana's rename, not his own suggestion
        { user: "Ben", mine: true }, // the take-in holds Ben's work
        { user: "Ana", mine: false },
        { user: "Ben", mine: true },
      ]);
    } finally {
      await c.done();
    }
  });
});

describe("the page's scripts", () => {
  // They share one global scope: a name declared twice silently replaces the earlier screen's
  // function with another's.
  test("every top-level name is declared by one script only", () => {
    const ui = path.resolve(import.meta.dirname, "../../ui");
    const seen = new Map();
    const twice = [];
    for (const file of readdirSync(ui).filter((f) => f.endsWith(".js"))) {
      for (const m of readFileSync(path.join(ui, file), "utf8").matchAll(/^(?:async function\*?|function\*?|const|let|var|class) ([A-Za-z_$][\w$]*)/gm)) {
        if (seen.has(m[1])) twice.push(`${m[1]}: ${seen.get(m[1])} and ${file}`);
        else seen.set(m[1], file);
      }
    }
    assert.deepEqual(twice, []);
    assert.ok(seen.size > 100);
  });
});
