// The hosted flows against the loopback Dovrel Sync: Ana moves a project from her shared folder
// onto the service while the head's chip counts the files it copies, copies the invite link, and
// Ben joins with it on his own computer, watching the copy's progress in the join dialog.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { cleanup, launch, openComputer, pageErrors, shot, startServices, tempDir, signIn, toastSays } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

// Every text an element matching `selector` shows from now on, as the page changes.
async function watchTexts(page, selector) {
  await page.evaluate((sel) => {
    window.__seen = [];
    const note = () => {
      for (const el of document.querySelectorAll(sel)) {
        const t = el.textContent;
        if (window.__seen[window.__seen.length - 1] !== t) window.__seen.push(t);
      }
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    note();
  }, selector);
}

describe("moving onto Dovrel Sync, inviting and joining", () => {
  let services;
  let anaFolder;
  let benParent;
  let ana;
  let ben;
  let link;

  before(async () => {
    services = await startServices();
    anaFolder = tempDir("dovrel-ana-");
    benParent = tempDir("dovrel-ben-");
    writeFileSync(path.join(anaFolder, "Song.rpp"), "<REAPER_PROJECT\n  TEMPO 124\n>\n");
    // A few files of some size, so the copies take a few requests each way.
    for (const name of ["Bass.wav", "Drums.wav", "Keys.wav", "Vox.wav"]) writeFileSync(path.join(anaFolder, name), Buffer.alloc(300000, name));
    const store = tempDir("dovrel-store-");
    ana = await openComputer(browser, "Ana", "ana-laptop", store, { env: services.env });
    ana.store = store;
    ben = await openComputer(browser, "Ben", "ben-studio", null, { env: services.env });
    await signIn(ana.page, services, "ana@example.com");
    await signIn(ben.page, services, "ben@example.com");
    await ana.page.evaluate(async (p) => { await call("add_project", { name: "Night Drive", path: p, onSync: false }); await loadApp(); }, anaFolder);
  });
  after(async () => {
    await services.control("slow", { ms: 0 });
    await ana.done();
    await ben.done();
    await services.stop();
    cleanup(ana.store, anaFolder, benParent);
  });

  test("the move's chip counts the files it copies; the invite that follows copies its link", async () => {
    const { page, server } = ana;
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
    await page.evaluate(() => select("Night Drive"));
    await page.locator("#phead .proj-name").waitFor();
    await page.evaluate(() => void moveProject());
    await page.locator("#dlg[open] h3").getByText('Move "Night Drive" to Dovrel Sync').waitFor();
    // The service answers slowly, so the move lasts long enough to be watched.
    await services.control("slow", { ms: 150 });
    await watchTexts(page, "#phead .chip.sync");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Move to Dovrel Sync" }).click();
    await toastSays(page, "Moving to Dovrel Sync…");
    // The page refreshes by itself every few seconds; here it refreshes as fast as it can, so
    // that every step of the count has a chance to show.
    let shotTaken = false;
    while (!(await page.evaluate(() => $("dlg").open))) {
      await page.evaluate(() => refresh());
      if (!shotTaken && (await page.locator("#phead .chip.sync.up").count())) {
        if (/ of \d+ files$/.test(await page.locator("#phead .chip.sync.up").textContent())) {
          await shot(page, "project-moving-chip");
          shotTaken = true;
        }
      }
      await page.waitForTimeout(100);
    }
    await services.control("slow", { ms: 0 });
    const chips = await page.evaluate(() => window.__seen);
    const counted = chips.map((t) => /^Moving to Dovrel Sync · (\d+) of (\d+) files$/.exec(t)).filter((m) => m);
    assert.ok(counted.length > 0, JSON.stringify(chips));
    for (const m of counted) assert.ok(Number(m[1]) <= Number(m[2]) && Number(m[2]) > 0, m[0]);
    // The count only goes up, and the chip ends as the hosted project's.
    const dones = counted.map((m) => Number(m[1]));
    assert.deepEqual(dones, [...dones].sort((a, b) => a - b));
    // Song.rpp and the four audio files; the versions' records aren't counted as files.
    assert.equal(Number(counted[counted.length - 1][2]), 5, JSON.stringify(chips));
    assert.equal(chips.filter((t) => !t.startsWith("Moving to Dovrel Sync")).pop(), "Dovrel Sync");

    // The invite for the new place opens by itself.
    await page.locator("#dlg[open] h3").getByText("Invite someone", { exact: true }).waitFor();
    link = await page.locator('#dlg input[name="link"]').inputValue();
    assert.match(link, /^dovrel:\/\/join\/\S+$/);
    const invite = await page.evaluate(() => ({
      text: [...$("dlg-form").querySelectorAll("p")].map((p) => p.textContent),
      buttons: [...$("dlg-form").querySelectorAll("button")].map((b) => b.textContent),
      readOnly: $("dlg-form").elements.link.readOnly,
    }));
    assert.deepEqual(invite, {
      text: [
        "Send this link to your collaborator. It works once, for 7 days. They install Dovrel and click it; no Dropbox needed.",
        "Their ready check appears here once they've joined and opened the project.",
      ],
      buttons: ["Copy link", "Done"],
      readOnly: true,
    });
    // Focusing the link selects all of it, ready to copy by hand.
    await page.locator('#dlg input[name="link"]').focus();
    assert.deepEqual(await page.evaluate(() => { const f = $("dlg-form").elements.link; return [f.selectionStart, f.selectionEnd]; }), [0, link.length]);
    await shot(page, "dialog-invite-sync");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Copy link" }).click();
    await toastSays(page, "Invite link copied.");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);

    // Where the clipboard refuses, the toast says to copy it by hand; the link itself is left alone.
    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error("not allowed"));
      void inviteHelp("Night Drive");
    });
    await page.locator("#dlg[open] h3").getByText("Invite someone", { exact: true }).waitFor();
    const second = await page.locator('#dlg input[name="link"]').inputValue();
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Copy link" }).click();
    await toastSays(page, "Couldn't copy it. Select the link and copy it yourself.");
    assert.notEqual(second, link); // every invite is a link of its own: each works once
    assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
  });

  test("Ben joins from the link on his computer; the dialog shows the copy's progress", async () => {
    const { page, server } = ben;
    await server.control("links", [link]);
    await page.locator("#dlg[open] .join-by").waitFor();
    const d = await page.evaluate(() => ({
      by: document.querySelector("#dlg .join-by").textContent,
      title: document.querySelector("#dlg h3").textContent,
      facts: [...document.querySelectorAll("#dlg .join-facts > div")].map((f) => f.firstChild.textContent),
      buttons: [...$("dlg-form").querySelectorAll("button")].map((b) => b.textContent).filter((t) => t !== "Choose…"),
      folder: !!$("dlg-form").elements.parent,
    }));
    assert.equal(d.title, "Night Drive");
    assert.match(d.by, /invited you to/);
    assert.deepEqual(d.facts, ["Versions", "Newest", "To download"]);
    assert.deepEqual(d.buttons, ["Not now", "Join and download"]);
    assert.equal(d.folder, true);
    await shot(page, "dialog-join-sync");
    await page.locator('#dlg input[name="parent"]').fill(benParent);
    await services.control("slow", { ms: 300 });
    await watchTexts(page, "#dlg p.copying .what");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Join and download" }).click();
    let shotTaken = false;
    while (await page.evaluate(() => $("dlg").open)) {
      const m = / MB · (\d+) of/.exec(await page.locator("#dlg p.copying .what").textContent());
      if (!shotTaken && m && Number(m[1]) > 0) {
        await shot(page, "dialog-join-copying");
        shotTaken = true;
      }
      await page.waitForTimeout(100);
    }
    await services.control("slow", { ms: 0 });
    await toastSays(page, `You're in "Night Drive", and it's on this computer. Open it from here.`);
    const lines = await page.evaluate(() => window.__seen);
    assert.equal(lines[0], "Getting the files…");
    const counted = lines.slice(1).map((t) => /^(\d+\.\d) of (\d+\.\d) MB · (\d+) of (\d+) files?$/.exec(t));
    assert.ok(counted.length > 0 && counted.every((m) => m), JSON.stringify(lines));
    for (const m of counted) assert.ok(Number(m[1]) <= Number(m[2]) && Number(m[3]) <= Number(m[4]), m[0]);
    assert.ok(counted.some((m) => Number(m[3]) > 0), JSON.stringify(lines));
    // The project opens from its new folder, with Ana's files in it.
    await page.locator("#phead .proj-name").getByText("Night Drive").waitFor();
    const folder = await page.evaluate(() => view.local_path);
    assert.ok(folder.startsWith(benParent), folder);
    assert.ok(existsSync(path.join(folder, "Song.rpp")));
    assert.equal(readFileSync(path.join(folder, "Keys.wav")).length, 300000);
    assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
  });
});

describe("a move whose uploads wait and a hand-back that waits", () => {
  let services;
  let folder;
  let ana;

  before(async () => {
    services = await startServices();
    folder = tempDir("dovrel-ana-");
    writeFileSync(path.join(folder, "Song.rpp"), "<REAPER_PROJECT\n  TEMPO 96\n>\n");
    const store = tempDir("dovrel-store-");
    ana = await openComputer(browser, "Ana", "ana-laptop", store, { env: services.env });
    ana.store = store;
    await signIn(ana.page, services, "ana@example.com");
    await ana.page.evaluate(async (p) => { await call("add_project", { name: "Late Show", path: p, onSync: false }); await loadApp(); }, folder);
  });
  after(async () => {
    await services.control("fault", { clear: true });
    await ana.done();
    await services.stop();
    cleanup(ana.store, folder);
  });

  const moveToSync = (page) =>
    page.evaluate(async () => {
      try {
        await invoke("move_project", { name: "Late Show", toSync: true });
        return null;
      } catch (refusal) {
        return refusalText(refusal);
      }
    });

  test("the move says it didn't finish, and the project and its row say so until it does", async () => {
    const { page } = ana;
    // The service makes the project, then takes nothing about it.
    await services.control("fault", { path: "/v1/projects/", status: 503 });
    const refused = await moveToSync(page);
    assert.match(refused, /^The move to Dovrel Sync didn't finish: 1 file\(s\) and \d+ record\(s\) haven't gone up yet/);
    await page.evaluate(async () => { await loadApp(); await select("Late Show"); });
    const unfinished = "The move of this project to Dovrel Sync didn't finish, so it still opens from the shared folder. Moving it to Dovrel Sync again finishes the move.";
    const seen = await page.evaluate(() => ({
      general: view.general.map((c) => c.text),
      row: uploadOf("Late Show").problem,
      onSync: onSync("Late Show"),
    }));
    assert.ok(seen.general.includes(unfinished), JSON.stringify(seen.general));
    assert.equal(seen.row, unfinished);
    assert.equal(seen.onSync, false);
    // The page says it where the musician looks, with the way to finish.
    assert.equal(await page.locator("#top .sync-band").textContent(), unfinished + "Move it again");
    assert.equal(await page.locator("#top .sync-band #move").count(), 1);
    await shot(page, "project-move-unfinished");

    await services.control("fault", { clear: true });
    await ana.server.control("forget-failures", {});
    assert.equal(await moveToSync(page), null);
    await page.evaluate(async () => { await loadApp(); await select("Late Show"); });
    assert.ok(!(await page.evaluate(() => view.general.map((c) => c.text))).includes(unfinished));
    assert.equal(await page.locator("#top .sync-band").count(), 0);
    assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
  });

  test("a hand-back the service can't take yet shows in the sync chip", async () => {
    const { page } = ana;
    await page.evaluate(async () => { await call("take", { name: "Late Show" }); await refresh(); });
    await services.control("fault", { path: "/v1/projects/", status: 503 });
    await page.evaluate(async () => { await call("hand_back", { name: "Late Show" }); await refresh(); });
    const chip = await page.locator("#phead .chip.sync").textContent();
    assert.match(chip, /hand(ing)? back/, chip);
    assert.equal(await page.evaluate(() => uploadOf("Late Show").handing_back), true);
    await shot(page, "project-hand-back-waiting");
    assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
  });
});
