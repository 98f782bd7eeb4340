// The screens against the real commands: the projects page, the sidebar, a project with its
// thread, detail and bar, the files page and the notes page. Two page servers with their own
// configuration folders on one temporary shared folder play two computers.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { cleanup, launch, NOW, openPage, pageErrors, shot, startServer, tempDir, waitText } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

const SMALL = { width: 860, height: 600 };

// One computer: its own page server and configuration folder, a person's name and, when given,
// the shared folder. The first start's identity dialog is closed.
async function computer(name, machine, store, options = {}) {
  const server = await startServer(undefined, { machine });
  const page = await openPage(browser, server, options);
  page.setDefaultTimeout(8000);
  page.dialogs = [];
  page.on("dialog", (d) => {
    page.dialogs.push(d.message());
    d.dismiss();
  });
  await page.locator("#dlg[open]").waitFor();
  await page.evaluate(() => $("dlg").close());
  if (store) await page.evaluate(async ([user, root]) => { await call("set_identity", { user, storeRoot: root }); await loadApp(); }, [name, store]);
  return {
    server,
    page,
    async done() {
      await page.context().close();
      await server.stop();
      cleanup(server.configDir);
    },
  };
}

// Both sizes of the window; the page is drawn again at each before it is taken, and at each
// nothing of the page may be cut off or lie over its neighbours.
async function shots(page, name) {
  // The entrance animations have played out (tiles start at most 120 ms late, 260 ms long).
  await page.waitForTimeout(400);
  await shot(page, name);
  const faults = await layoutFaults(page, "#stage");
  const size = page.viewportSize();
  await page.setViewportSize(SMALL);
  await page.waitForTimeout(100);
  await shot(page, name + "-small");
  faults.push(...(await layoutFaults(page, "#stage")).map((f) => "small: " + f));
  await page.setViewportSize(size);
  assert.deepEqual(faults, [], name);
}

// Elements whose text runs past their box or that lie over a sibling: what a musician would see
// as cut off or overlapping. Ellipsis cuts are meant and are left out.
async function layoutFaults(page, root) {
  return page.evaluate((sel) => {
    const faults = [];
    const scope = document.querySelector(sel);
    if (!scope) return faults;
    for (const el of scope.querySelectorAll("button, h1, h2, h3, .chip, .pill")) {
      if (!el.offsetParent) continue;
      const cs = getComputedStyle(el);
      if (cs.textOverflow === "ellipsis" || el.closest("[style*='overflow'], .ptabs, .ffiles, .menu")) continue;
      if (el.scrollWidth > el.clientWidth + 2 && cs.overflowX !== "visible") faults.push("cut: " + el.textContent.trim().slice(0, 40));
    }
    const bar = scope.querySelector(".bar-in");
    if (bar && bar.scrollWidth > bar.clientWidth + 2) faults.push("bar wraps or overflows");
    const head = scope.querySelector(".ptop");
    if (head) {
      const buttons = [...head.querySelectorAll(":scope > button, :scope > .more-wrap")].map((b) => b.getBoundingClientRect());
      const title = head.querySelector(".ptitle").getBoundingClientRect();
      for (const b of buttons) if (b.left < title.right - 1) faults.push("head buttons overlap the title");
      if (head.scrollWidth > head.clientWidth + 2) faults.push("head overflows");
    }
    return faults;
  }, root);
}

// A refused command is a failed request in the browser's log; only the page's own errors count.
function project(folder, file = "Song.rpp", body = "<REAPER_PROJECT\n>\n") {
  writeFileSync(path.join(folder, file), body);
}

// Attached rather than visible: the bar's words are in the page but hidden on the overview.
describe("first start and adding a project", () => {
  test("the welcome, four steps and this computer; a project turns it into the projects page", async () => {
    const store = tempDir("dovrel-store-");
    const folder = tempDir("dovrel-song-");
    project(folder);
    const ana = await computer("Ana", "ana-laptop", null);
    const { page } = ana;
    try {
      const first = await page.evaluate(() => ({
        kicker: document.querySelector(".welcome .kicker").textContent,
        want: realName(app.user) ? "Welcome, " + app.user : "Welcome to Dovrel",
        title: document.querySelector(".welcome h1").innerText,
        steps: [...document.querySelectorAll(".step h3")].map((h) => h.textContent),
        next: document.querySelector(".step.next h3").textContent,
        count: document.querySelector(".start span").textContent,
        computer: [...document.querySelectorAll(".side-card li")].map((l) => l.textContent),
        recent: !!document.querySelector("#side .side-cap"),
        share: !!$("side-add"),
      }));
      // Before a name is given the computer's account name stands in, unless it is a default one.
      assert.equal(first.kicker, first.want);
      assert.equal(first.title, "All of you.\nOne set.");
      assert.deepEqual(first.steps, ["Your name and folder", "Share a project", "Invite the others", "Agree how you work"]);
      assert.equal(first.next, "Your name and folder");
      assert.equal(first.count, "0 of 4 done");
      assert.equal(first.computer[0], "!No Dovrel folder yet");
      // A computer where none were found is told so, without a tick.
      assert.match(first.computer[2], /^(✓[\d,]*[1-9][\d,]* plugins found, so Dovrel can tell what the others are missing|!No plugins found on this computer yet)$/);
      assert.deepEqual([first.recent, first.share], [false, false]);
      await shots(page, "home-first-start");

      await page.evaluate(async ([root]) => { await call("set_identity", { user: "Ana", storeRoot: root }); await loadApp(); }, [store]);
      await waitText(page, ".start span", "1 of 4 done");
      const ready = await page.evaluate(() => ({
        kicker: document.querySelector(".welcome .kicker").textContent,
        done: document.querySelector(".step.done .num").textContent,
        next: document.querySelector(".step.next h3").textContent,
        body: document.querySelector(".step.done p").textContent,
        folder: document.querySelector(".side-card li").textContent,
      }));
      assert.equal(ready.kicker, "Welcome, Ana");
      assert.equal(ready.done, "✓");
      assert.equal(ready.next, "Share a project");
      assert.equal(ready.body, `Ana, sharing through ${store.split("/").slice(-2).join("/")}.`);
      assert.equal(ready.folder, `✓Dovrel folder found: ${store.split("/").slice(-2).join("/")}`);

      await page.evaluate(async (p) => { await call("add_project", { name: "Night Drive", path: p, onSync: false }); await loadApp(); }, folder);
      await page.locator(".tile .tn").filter({ hasText: "Night Drive" }).waitFor();
      const home = await page.evaluate(() => ({
        first: !!document.querySelector(".welcome"),
        greeting: document.querySelector(".greeting").textContent,
        pill: document.querySelector(".tile .pill").textContent,
        line: document.querySelector(".tile .tl2").textContent,
        side: [...document.querySelectorAll("#side .nav-proj")].map((b) => [b.textContent, b.title]),
        share: $("side-add").textContent,
      }));
      assert.equal(home.first, false);
      assert.match(home.greeting, /^(Up late|Good morning|Good afternoon|Good evening), Ana$/);
      assert.equal(home.pill, "Nobody's turn");
      assert.equal(home.line, "Last version by you, just now");
      assert.deepEqual(home.side, [["Night Drive", "Night Drive: Nobody's turn"]]);
      assert.equal(home.share, "+ Share a project");
      assert.deepEqual(pageErrors(page), []);
      await shots(page, "home-one-project");
    } finally {
      await ana.done();
      cleanup(store, folder);
    }
  });
});

describe("long names at the smallest window", () => {
  test("a long project name is cut with an ellipsis and the header's buttons keep their size", async () => {
    const store = tempDir("dovrel-store-");
    const folder = tempDir("dovrel-song-");
    project(folder);
    const name = "The Very Long Name Of A Song That Nobody Can Fit Into One Header Line";
    const c = await computer("Ana", "ana-laptop", store, { viewport: SMALL });
    const { page } = c;
    try {
      await page.evaluate(async ([n, p]) => { await call("add_project", { name: n, path: p, onSync: false }); await loadApp(); }, [name, folder]);
      await page.locator(".tile").first().click();
      await page.locator("#phead .proj-name").waitFor();
      const out = await page.evaluate(() => {
        const title = document.querySelector("#phead .proj-name");
        const people = document.querySelector("#phead .people");
        const side = document.querySelector("#side .side-name");
        return {
          cut: title.scrollWidth > title.clientWidth && getComputedStyle(title).textOverflow === "ellipsis",
          people: people.scrollWidth <= people.clientWidth,
          with: getComputedStyle(document.querySelector("#phead .with")).display,
          side: side.scrollWidth > side.clientWidth,
        };
      });
      assert.deepEqual(out, { cut: true, people: true, with: "block", side: true });
      await shots(page, "project-long-name");
      // Below 760px the "with" line gives way altogether.
      await page.setViewportSize({ width: 740, height: 600 });
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("#phead .with")).display), "none");
      assert.deepEqual(await layoutFaults(page, "#stage"), []);
    } finally {
      await c.done();
      cleanup(store, folder);
    }
  });
});

// Ana shares a song; Ben, on his own computer, gets it, takes turns with her, forks, goes back.
describe("two computers on one shared folder", () => {
  let store;
  let anaFolder;
  let benFolder;
  let ana;
  let ben;
  const hostile = "<img src=x onerror=alert(1)>";
  const hostileFile = "<b>x</b>.wav";

  before(async () => {
    store = tempDir("dovrel-store-");
    anaFolder = tempDir("dovrel-ana-");
    benFolder = tempDir("dovrel-ben-");
    project(anaFolder);
    ana = await computer("Ana", "ana-laptop", store, { clock: "running" });
    ben = await computer("Ben", "ben-studio", store);
    await ana.page.evaluate(async (p) => { await call("add_project", { name: "Night Drive", path: p, onSync: false }); await loadApp(); }, anaFolder);
  });
  after(async () => {
    await ana.done();
    await ben.done();
    cleanup(store, anaFolder, benFolder);
  });

  test("Ana takes the set, saves from the bar after Ctrl+S in her DAW, and the times move on", async () => {
    const { page } = ana;
    await page.locator(".tile").filter({ hasText: "Night Drive" }).click();
    await page.locator("#phead .proj-name").waitFor();
    // The DAW that can't be merged explains itself once; "Got it" keeps it away.
    await page.locator("#daw-ok").click();
    assert.equal(await page.evaluate(() => localStorage.getItem("dovrel.daw.Night Drive")), "1");
    assert.equal(await page.locator(".decide.info").count(), 0);
    await waitText(page, ".bar-in.free .bt b", "Nobody's turn");
    await page.locator("#pbar #take").click();
    await waitText(page, "#toast", "It's yours. Open the set in Reaper.");
    await waitText(page, "#top .turn.now.mine .th b", "Your turn");
    // Ctrl+S in the DAW: the set changes on disk, and the next poll shows the unsaved work.
    project(anaFolder, "Song.rpp", "<REAPER_PROJECT\n  TEMPO 124\n>\n");
    project(anaFolder, "Bass.wav", "RIFF");
    await page.clock.fastForward(4000);
    await waitText(page, "#top .mywork b", "Not saved as a version yet");
    await shots(page, "project-unsaved");
    // An empty message is stopped in the page.
    await page.locator("#msg").click();
    await page.keyboard.press("Enter");
    await waitText(page, "#toast", "Write a few words about what you changed.");
    await page.locator("#msg").fill("Faster, new bass");
    await page.keyboard.press("Enter");
    // Ben's computer hasn't opened the project yet, so nobody is named.
    await waitText(page, "#toast", "Version saved. your collaborator can get it once the Dovrel folder has synced.");
    await waitText(page, "#thread .ver .vm", "Faster, new bass");
    const after = await page.evaluate(() => ({
      msg: drafts[current],
      head: document.querySelector("#detail .detail-msg").textContent,
      meta: document.querySelector("#dhead .dmeta").textContent,
      facts: document.querySelector("#thread .ver .vx").textContent,
      turn: document.querySelector("#thread .turn .th b").textContent,
      bar: document.querySelector("#pbar #handback").textContent,
      with: document.querySelector("#phead .with").textContent,
    }));
    assert.equal(after.msg, "");
    assert.equal(after.head, "Faster, new bass");
    assert.equal(after.meta, "AYou · just now · you're on this");
    assert.match(after.facts, /^\d\d:\d\d · you're on this$/);
    assert.equal(after.turn, "Your turn");
    assert.equal(after.bar, "Hand back");
    assert.equal(after.with, "only you so far · 2 versions");
    // The relative times follow the clock: ten minutes later the thread's detail says so.
    await page.clock.fastForward("10:00");
    await waitText(page, "#dhead .dmeta", "AYou · 10 min ago");
    await page.locator("#side-brand").click();
    await waitText(page, ".tile .tl2", "Last version by you, 10 min ago");
    await shots(page, "home-your-turn");
    assert.deepEqual(pageErrors(page), []);
  });

  test("Ben sees it waiting and in the feed, gets a copy and waits for Ana's hand-back", async () => {
    const { page } = ben;
    await page.evaluate(() => loadApp());
    await waitText(page, ".waiting.away b", "Ana shared Night Drive");
    const home = await page.evaluate(() => ({
      sub: document.querySelector(".hello .sub").textContent,
      heads: [...document.querySelectorAll("#home h2.cap")].map((h) => h.textContent),
      waiting: [...document.querySelectorAll(".waiting")].map((w) => w.innerText.replace(/\s+/g, " ")),
      feed: [...document.querySelectorAll(".feed-row")].map((r) => r.querySelector(".fr-l").textContent),
      lately: document.querySelector(".feed").classList.contains("lately"),
      tile: [document.querySelector(".tile .pill").textContent, document.querySelector(".tile .tl2").textContent],
    }));
    assert.equal(home.sub, "1 thing waits for you.");
    assert.deepEqual(home.heads, ["Waiting for you", "Projects", "Lately"]);
    assert.deepEqual(home.waiting, ["Ana shared Night Drive Get a copy to open it. Get a copy"]);
    assert.deepEqual(home.feed, ["Ana saved “Faster, new bass”", "Ana took the set", "Ana saved “Start”"]);
    assert.equal(home.lately, true);
    assert.deepEqual(home.tile, ["Not on this computer yet", "Get a copy to open it"]);
    await shots(page, "home-waiting-for-you");

    await page.evaluate(async (p) => { await call("import_project", { name: "Night Drive", parent: p }); await loadApp(); }, benFolder);
    await page.locator(".tile").first().click();
    await waitText(page, "#top .turn.now.theirs .th b", "Ana's turn");
    await page.locator("#daw-ok").click();
    const theirs = await page.evaluate(() => ({
      body: document.querySelector("#top .card-now").textContent,
      bar: document.querySelector(".bar-in.theirs .bt span").textContent,
      take: !!document.querySelector("#pbar #take"),
    }));
    // Ana's page is open, so her computer says she is at it, with what her last save changed.
    assert.match(theirs.body, /^Working right nowLast save in Reaper (just now|\d+ min ago): .*new audio file Bass\.wav$/);
    assert.equal(theirs.bar, "You get the new version when it's handed back.");
    assert.equal(theirs.take, false);
    await shots(page, "project-their-turn");
  });

  test("Ana hands back; Ben finds it free to take, takes it and saves", async () => {
    await ana.page.locator("#side .nav-proj").first().click();
    await ana.page.locator("#pbar #handback").click();
    const dlg = ana.page.locator("#dlg[open]");
    await dlg.waitFor();
    const shown = await ana.page.evaluate(() => ({
      title: document.querySelector("#dlg h3").textContent,
      first: document.querySelector("#dlg p").textContent,
      to: document.querySelector("#dlg .hb-to").textContent,
      go: $("hb-go").textContent,
    }));
    assert.equal(shown.title, "Hand back to Ben?");
    assert.equal(shown.first, "They go on from your version “Faster, new bass”. Close the set in Reaper after, so you don't edit it by accident.");
    assert.equal(shown.to, "BGoes to BenNo bounce on this version: they'll have to open the set to hear it");
    assert.match(shown.go, /^Hand back( anyway)?$/);
    await shots(ana.page, "dialog-hand-back");
    await ana.page.locator("#hb-go").click();
    await waitText(ana.page, "#toast", "Handed back. Ben can take the set now; close it in Reaper so you don't edit it by accident.");
    await waitText(ana.page, "#top .turn.now.free .th b", "Handed back");

    const { page } = ben;
    await page.locator("#side-brand").click();
    await waitText(page, ".waiting.free b", "Night Drive is free to take.");
    assert.match(await page.locator(".waiting.free .dim").textContent(), /^Ana handed it back (just now|\d+ min ago)\.$/);
    await page.locator(".waiting.free").click();
    await waitText(page, "#top .turn.now.free .th b", "Nobody's turn");
    // Ben's copy is already Ana's newest, so nothing says where it came from.
    assert.equal(await page.locator("#top .card-now .nx").textContent(), "Take the set before you start, so Ana knows it's yours.");
    await page.locator("#pbar #take").click();
    await waitText(page, "#toast", "It's yours. Open the set in Reaper.");
    // Ben's own save carries other people's text: a message and a file name that look like mark-up.
    // A slash can't stand in a Linux file name, so the name is a folder and a file: its path in
    // the project reads exactly "<b>x</b>.wav".
    const benProject = await page.evaluate(() => view.local_path);
    mkdirSync(path.join(benProject, "<b>x<"));
    project(benProject, hostileFile, "RIFF");
    await page.evaluate(async (m) => { drafts[current] = m; await refresh(); }, hostile);
    await page.locator("#top .mywork").click();
    await waitText(page, "#drest .nothing", "1 file(s) changed. Dovrel can't look inside Reaper projects, so it shows which files changed.");
    // Such a name can't travel to a Windows computer, and the refusal quotes it as it stands.
    await page.locator("#pbar #save").click();
    await waitText(page, "#toast", `${hostileFile} has a name Windows can't use, so nobody could take this version. Rename it, then save again.`);
    assert.equal(await page.locator("#toast b").count(), 0);
    rmSync(path.join(benProject, "<b>x<"), { recursive: true });
    project(benProject, "Song.rpp", "<REAPER_PROJECT\n  TEMPO 100\n>\n");
    await page.evaluate(() => refresh());
    await page.locator("#pbar #save").click();
    await waitText(page, "#toast", "Version saved. Ana can get it once the Dovrel folder has synced.");
    await page.evaluate(async () => { await call("hand_back", { name: "Night Drive" }); await refresh(); });
  });

  test("other people's message and file name show literally on every screen, with no error and no dialog", async () => {
    const { page } = ana;
    await page.locator("#side-brand").click();
    await page.evaluate(() => loadApp());
    await waitText(page, ".feed-row .fr-l", "Ben saved");
    const literal = `Ben saved “${hostile}”`;
    assert.ok((await page.locator(".feed-row .fr-l").allTextContents()).includes(literal));
    await page.locator(".tile").first().click();
    await waitText(page, "#thread .ver .vm", hostile);
    await page.locator("#thread .ver").filter({ hasText: hostile }).click();
    await waitText(page, "#detail .detail-msg", hostile);
    await page.locator("#side-files").click();
    await page.locator(".fname").filter({ hasText: "Night Drive" }).click();
    await waitText(page, ".fver b", hostile);
    const out = await page.evaluate(() => ({
      images: document.querySelectorAll("img:not([src='mark.svg'])").length,
      bold: document.querySelectorAll("#home b b, .fpath b, .changes b").length,
    }));
    assert.deepEqual(out, { images: 0, bold: 0 });
    assert.deepEqual(page.dialogs, []);
    assert.deepEqual(pageErrors(page), []);
    await shots(page, "files-project");
  });

  test("a save on top of someone's newer version: the fork dialog, then the fork band picks one", async () => {
    // Ana still stands on her own version while Ben's newer one is in the shared folder.
    const { page } = ana;
    await page.evaluate(() => select("Night Drive"));
    project(anaFolder, "Song.rpp", "<REAPER_PROJECT\n  TEMPO 130\n>\n");
    await page.evaluate(async () => { drafts[current] = "Ana's idea"; await refresh(); });
    await page.evaluate(() => { doSave(); });
    const dlg = page.locator("#dlg[open]");
    await dlg.waitFor();
    assert.equal(await dlg.locator("h3").textContent(), "Someone saved in the meantime");
    assert.deepEqual(await dlg.locator("p").allTextContents(), [
      `Ben saved a newer version ("${hostile}") after the one you're working on. Save yours as a second version, then pick which one continues.`,
      "Nothing is lost: both versions stay in the timeline.",
    ]);
    assert.equal(await dlg.locator("img").count(), 0);
    await shots(page, "dialog-fork");
    await dlg.getByRole("button", { name: "Save as second version" }).click();
    await waitText(page, ".decide.bad b", "You both saved a version from the same point.");
    const keep = await page.locator(".decide.bad [data-keep]").allTextContents();
    assert.deepEqual(keep.sort(), ["Continue with Ben's", "Continue with yours"]);
    await shots(page, "project-fork");
    await page.locator(".decide.bad [data-keep]").filter({ hasText: "Continue with yours" }).click();
    await waitText(page, "#toast", "Continuing with Ana's version. The other one stays in the timeline.");
    await page.waitForFunction(() => !document.querySelector(".decide.bad"));
    assert.deepEqual(page.dialogs, []);
    assert.deepEqual(pageErrors(page), []);
  });

  test("going to an older version, then making it the latest", async () => {
    const { page } = ana;
    await page.evaluate(() => refresh());
    const first = page.locator("#thread .ver").filter({ hasText: "Faster, new bass" });
    await first.click();
    await page.locator("#dhead [data-go]").click();
    const dlg = page.locator("#dlg[open]");
    await dlg.waitFor();
    assert.equal(await dlg.locator("h3").textContent(), 'Go to "Faster, new bass"?');
    await dlg.getByRole("button", { name: /^(Go|Discard and go)$/ }).click();
    await waitText(page, "#toast", "Done. Reopen the set in Reaper.");
    await waitText(page, ".decide.info b", "You went back to “Faster, new bass”.");
    await shots(page, "project-went-back");
    await page.locator("#makelatest").click();
    await dlg.waitFor();
    assert.equal(await dlg.locator("h3").textContent(), "Make “Faster, new bass” the latest?");
    await dlg.getByRole("button", { name: "Make it the latest" }).click();
    await waitText(page, "#toast", "Done. This is the latest version now.");
    await page.waitForFunction(() => !document.querySelector(".decide.info"));
    // The old version is saved again on top, under a message that says so.
    assert.equal(await page.locator("#thread .ver .vm").first().textContent(), 'Went back to "Faster, new bass"');
    assert.deepEqual(pageErrors(page), []);
  });

  test("the files page lists versions with their files, and a star keeps a project under Starred", async () => {
    const { page } = ana;
    await page.locator("#side-files").click();
    await page.locator(".ftable").waitFor();
    const list = await page.evaluate(() => ({
      title: document.querySelector(".files-top h1").textContent,
      filters: [...document.querySelectorAll(".files-seg button")].map((b) => b.textContent),
      row: [...document.querySelector(".ftable tbody tr").cells].map((c) => c.innerText.replace(/\s+/g, " ").trim()),
      suggested: !!document.querySelector(".fcards"),
    }));
    assert.equal(list.title, "All files");
    assert.deepEqual(list.filters, ["All", "Recent", "★ Starred"]);
    assert.match(list.row[0], /^Night Drive In the Dovrel folder · \d versions$/);
    assert.equal(list.row[4], "A B 2 people");
    assert.equal(list.row[5], "Reaper");
    assert.equal(list.suggested, true);
    await shots(page, "files-list");

    await page.locator('.files-seg button[data-ffilter="starred"]').click();
    await waitText(page, ".files-page .nothing", "Star a project with ☆ to find it here.");
    await page.locator('.files-seg button[data-ffilter="all"]').click();
    // The row's buttons show under the pointer.
    await page.locator('tr[data-frow="Night Drive"]').hover();
    await page.locator('tr[data-frow="Night Drive"] [data-fact="star"]').first().click();
    assert.equal(await page.evaluate(() => localStorage.getItem("dovrel.starred")), '["Night Drive"]');
    await page.locator('.files-seg button[data-ffilter="starred"]').click();
    await page.locator('tr[data-frow="Night Drive"] .fstar').waitFor();
    await page.locator("#files-q").fill("zz");
    assert.equal(await page.locator(".files-page .nothing").textContent(), "No project called “zz”.");
    assert.equal(await page.evaluate(() => document.activeElement.id), "files-q");
    await page.locator("#files-q").fill("");

    await page.locator(".fname").first().click();
    await page.locator(".fver").first().waitFor();
    const versions = await page.locator(".fver b").allTextContents();
    assert.ok(versions.length >= 3, versions.join(" | "));
    await page.locator(".fver").last().click();
    await page.locator(".ffiles tbody tr").first().waitFor();
    const oldest = await page.locator(".ffiles tbody tr").evaluateAll((rs) => rs.map((r) => r.cells[0].textContent + "|" + r.cells[2].textContent));
    // The first version's files carry no tag; the next one's new and changed files say so.
    assert.deepEqual(oldest, ["Song.rpp|"]);
    await page.locator(".fver").nth(versions.length - 2).click();
    await page.waitForFunction(() => document.querySelectorAll(".ffiles tbody tr").length === 2);
    const next = await page.locator(".ffiles tbody tr").evaluateAll((rs) => rs.map((r) => r.cells[0].textContent + "|" + r.cells[2].textContent));
    assert.deepEqual(next, ["Bass.wav|new", "Song.rpp|changed"]);
    assert.deepEqual(pageErrors(page), []);
  });
});

describe("the notes page", () => {
  // The notes commands answer from the page's own fake here, in the shape the page reads.
  const rows = () => [
    {
      name: "Night Drive",
      saves: { s1: "Faster, new bass" },
      tempos: { s1: 135 },
      notes: [
        { id: "n1", save: "s1", at: 75.9, text: "Kick is too loud here", time: "2026-03-11T15:29:30Z", user: "Ben", mine: false, done: false, replies: [{ user: "Ana", mine: true, text: "On it" }] },
        { id: "n2", save: "gone", at: 600, text: "My own reminder", time: "2026-03-10T23:59:00Z", user: "Ana", mine: true, done: false, replies: [] },
        { id: "n3", save: "s1", at: 59.99, text: "Lovely", time: "2026-03-01T09:07:00Z", user: "Ben", mine: false, done: true, replies: [] },
      ],
    },
  ];

  test("open and done notes with their moments and times; Done and Open again mark them", async () => {
    const store = tempDir("dovrel-store-");
    const c = await computer("Ana", "ana-laptop", store, { clock: true });
    const { page } = c;
    const data = rows();
    const marked = [];
    await page.route("**/ipc/all_notes", (route) => route.fulfill({ contentType: "application/json", body: JSON.stringify(data) }));
    await page.route("**/ipc/set_note_done", (route) => {
      const args = JSON.parse(route.request().postData());
      marked.push(args);
      data[0].notes.find((n) => n.id === args.note).done = args.done;
      route.fulfill({ contentType: "application/json", body: "null" });
    });
    try {
      await page.locator("#side-notes").click();
      await page.locator(".note-card").first().waitFor();
      const open = await page.evaluate(() => ({
        seg: [...document.querySelectorAll(".notes-top .seg button")].map((b) => [b.textContent, b.className]),
        cards: [...document.querySelectorAll(".note-card")].map((c) => [c.querySelector(".nc-meta").textContent, c.querySelector(".note-text").textContent, [...c.querySelectorAll(".nc-act button")].map((b) => b.textContent)]),
        reply: document.querySelector(".nc-replies").textContent,
        on: document.querySelector("#side-notes").classList.contains("on"),
      }));
      assert.deepEqual(open.seg, [["Open · 1", "on"], ["Done", ""]]);
      assert.deepEqual(open.cards, [
        ["BBen at 1:15.9 · bar 43.3 · on “Faster, new bass” · just now", "Kick is too loud here", ["Listen from 1:15.9", "Done"]],
        ["AYou at 10:00.0 · bar 301.1 · on “a version” · yesterday 23:59", "My own reminder", ["Listen from 10:00.0", "Done"]],
      ]);
      assert.equal(open.reply, "You On it");
      assert.equal(open.on, true);
      await shots(page, "notes-open");

      await page.locator(".note-card").first().getByRole("button", { name: "Done" }).click();
      await page.waitForFunction(() => document.querySelectorAll(".note-card").length === 1);
      assert.deepEqual(marked, [{ name: "Night Drive", note: "n1", done: true, save: null }]);
      assert.equal(await page.locator(".notes-top .seg button").first().textContent(), "Open");

      await page.locator(".notes-top .seg button").nth(1).click();
      await page.waitForFunction(() => document.querySelectorAll(".note-card").length === 2);
      const done = await page.locator(".note-card .nc-meta").allTextContents();
      assert.deepEqual(done, ["BBen at 1:15.9 · bar 43.3 · on “Faster, new bass” · just now", "BBen at 1:00.0 · bar 34.3 · on “Faster, new bass” · 1 Mar 09:07"]);
      await page.locator(".note-card").last().getByRole("button", { name: "Open again" }).click();
      await page.waitForFunction(() => document.querySelectorAll(".note-card").length === 1);
      assert.deepEqual(marked[1], { name: "Night Drive", note: "n3", done: false, save: null });

      data[0].notes = [];
      await page.locator(".notes-top .seg button").first().click();
      await page.evaluate(() => showNotes());
      await waitText(page, ".notes-empty h2", "No open notes");
      assert.deepEqual(pageErrors(page), []);
    } finally {
      await c.done();
      cleanup(store);
    }
  });
});

describe("sidebar covers", () => {
  test("a cover is worked out from the name alone", async () => {
    const store = tempDir("dovrel-store-");
    const c = await computer("Ana", "ana-laptop", store);
    try {
      const out = await c.page.evaluate(() => [cover("abc"), cover("")]);
      assert.deepEqual(out, [
        "radial-gradient(circle at 25% 68%, #3fc1b0 0 min(19%, 25px), transparent min(20%, 26px)), linear-gradient(142deg, #8b5cff, #3d8bff)",
        "radial-gradient(circle at 20% 20%, #ff5a4e 0 min(10%, 13px), transparent min(11%, 14px)), linear-gradient(120deg, #8b5cff, #3d8bff)",
      ]);
    } finally {
      await c.done();
      cleanup(store);
    }
  });
});
void NOW;

describe("plain words and the small rules of the screens", () => {
  test("change lines in words, summaries, who is next, turns, tile states, sizes and moments", async () => {
    const store = tempDir("dovrel-store-");
    const c = await computer("Ana", "ana-laptop", store);
    try {
      const out = await c.page.evaluate(() => {
        const M = "\u2212";
        const lines = [
          "+ track 'Pad' (midi)", "+ track 'Drums' (group)", `${M} track 'Pad' removed`, "~ track 'Bass':",
          "tempo 120 → 124 BPM", "+ clip '' at bar 5", `${M} locator 'Drop' at bar 33`, "[Song.als]",
          "+ Samples/Recorded/Take 1.WAV", `${M} Backup/old.txt`, "track order changed", "- track 'Pad' removed",
          "   + clip 'Verse' at bar 9", "  muted",
        ];
        const machine = (user, install, account) => ({ user, install, account, machine: user + "-pc" });
        const viewOf = (...users) => ({ machines: [machine(app.user, app.install), ...users.map((u) => machine(u, "i-" + u))] });
        const s = (user, safety = false) => ({ user, safety, id: user + Math.random() });
        const turns = turnsOf([s("A"), s("B", true), s("A"), s("B"), s("A")]).map((t) => [t.user, t.versions.length]);
        const p = (o) => ({ on_this_computer: true, holder: null, own_line: false, turns: false, handed_back: null, ...o });
        return {
          plain: lines.map(plainLine),
          summary: [
            summarize(["+ track 'Rhodes' (midi)", "tempo 126 → 128 BPM", "~ track 'Bass':", "  muted", `${M} track 'Pad' removed`]),
            summarize(["  + a", "[Song.als]"]),
          ],
          next: [nextUp(viewOf("Ben", "Cleo")), nextUp(viewOf("Ben", "Cleo", "Dan")), nextUp(viewOf("Ben")), nextUp(viewOf())],
          turns,
          tiles: [
            p({ on_this_computer: false }), p({ holder: "Ana" }), p({ own_line: true, holder: "Ben" }), p({ own_line: true, turns: true }),
            p({ own_line: true }), p({ holder: "Ben" }), p({ handed_back: "Ana" }), p({ handed_back: "Ben" }), p({}),
          ].map((x) => turnOf(x).text),
          sizes: [999, 1499, 1500, 2500000, 250000000, 3400000000].map(fsize),
          moments: [75.9, 59.99, 600].map((s) => noteAt(s)),
        };
      });
      assert.deepEqual(out.plain, [
        "Added track Pad", "Added group Drums", "Removed track Pad", "Bass:", "Tempo 120 → 124", "added clip (unnamed) at bar 5",
        "Removed marker Drop", "In Song:", "New audio file Take 1.WAV", "Removed file old.txt", "Track order changed",
        "- track 'Pad' removed", "added clip Verse at bar 9", "Muted",
      ]);
      assert.deepEqual(out.summary, ["added track Rhodes, tempo 126 → 128, changed Bass and 1 more", ""]);
      assert.deepEqual(out.next, ["Ben or Cleo", "Ben, Cleo or Dan", "Ben", "your collaborator"]);
      assert.deepEqual(out.turns, [["A", 3], ["B", 1], ["A", 1]]);
      assert.deepEqual(out.tiles, [
        "Not on this computer yet", "Your turn", "Ben has the set", "Free to take", "Together", "Ben's turn", "Handed back",
        "Free to take", "Nobody's turn",
      ]);
      assert.deepEqual(out.sizes, ["999 bytes", "1 KB", "2 KB", "2.5 MB", "250 MB", "3.4 GB"]);
      // In the listen tab's words, at 120 BPM for a version without a tempo.
      assert.deepEqual(out.moments, ["1:15.9 · bar 38.4", "1:00.0 · bar 30.4", "10:00.0 · bar 301.1"]);
    } finally {
      await c.done();
      cleanup(store);
    }
  });
});
