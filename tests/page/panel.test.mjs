// The people and plugins panel and the guided tour, against the real commands: two computers on
// one shared folder with a Live set that uses third-party plugins, one of which only Ana has.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { cleanup, corpus, launch, openComputer, pageErrors, pluginEnv, pluginFolder, shot, tempDir } from "./harness.mjs";

// Uses FF Saturn, FF Pro-Q 2, FF Pro-L and iZotope Ozone 7, all as AU.
const SET = path.join(corpus, "als/dawtool/live9-live9-patch-2-0point.als");

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

async function tourStep(page) {
  await page.locator("#tour:not([hidden]) .tour-tip").waitFor();
  return page.evaluate(() => ({
    n: document.querySelector(".tour-n").textContent,
    title: document.querySelector(".tour-tip h3").textContent,
    text: document.querySelector(".tour-tip p").textContent,
    next: $("tour-next").textContent,
    back: !!$("tour-back"),
    focus: document.activeElement.id,
  }));
}

// Walks the tour with the right arrow until it ends, and gives the titles it showed.
async function walkTour(page) {
  const titles = [];
  // One tour's steps: the tour that follows it (the project's, after the home tour's "Show me")
  // may start before this loop looks again.
  const kind = await page.evaluate(() => tour && tour.kind);
  for (let i = 0; i < 12; i++) {
    const open = await page.evaluate((k) => tour !== null && tour.kind === k, kind);
    if (!open) break;
    const step = await tourStep(page);
    titles.push(step.title);
    await page.keyboard.press("ArrowRight");
    await page.waitForFunction((t) => tour === null || document.querySelector(".tour-tip h3").textContent !== t, step.title);
  }
  return titles;
}

describe("the people and plugins panel", () => {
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
    writeFileSync(path.join(song, "Night Drive.als"), readFileSync(SET));
    anaPlugins = pluginFolder(["FF Saturn", "FF Pro-Q 2", "FF Pro-L", "iZotope Ozone 7"]);
    benPlugins = pluginFolder(["FF Saturn", "FF Pro-Q 2", "FF Pro-L"]);
    ana = await openComputer(browser, "Ana", "ana-laptop", store, { env: pluginEnv(anaPlugins) });
    ben = await openComputer(browser, "Ben", "ben-studio", store, { env: pluginEnv(benPlugins) });
    await ana.page.evaluate(async (p) => {
      await call("add_project", { name: "Night Drive", path: p, onSync: false });
      await call("take", { name: "Night Drive" });
    }, song);
    await ben.page.evaluate(async (p) => {
      await loadApp();
      await call("import_project", { name: "Night Drive", parent: p });
    }, benParent);
  });
  after(async () => {
    await ana.done();
    await ben.done();
    cleanup(store, song, benParent, anaPlugins, benPlugins);
  });

  test("People: one card a person, the holder's chip, each computer's line, tracks to choose", async () => {
    const { page } = ana;
    await page.evaluate(() => select("Night Drive"));
    await page.waitForFunction(() => view && view.ready && view.ready.length === 2);
    await page.locator("#phead [data-panel]").click();
    await page.locator("#panel:not([hidden]) .person").first().waitFor();
    const people = await page.evaluate(() => ({
      title: document.querySelector(".pn-head h2").textContent,
      tabs: [...document.querySelectorAll("#panel .tabs button")].map((b) => [b.textContent, b.classList.contains("on")]),
      cards: [...document.querySelectorAll("#panel .person")].map((c) => ({
        name: c.querySelector(".pname").textContent,
        computers: [...c.querySelectorAll(".pc")].map((l) => l.textContent),
        tracks: c.querySelector(".ptracks") ? c.querySelector(".ptracks").textContent : null,
      })),
      where: document.querySelector("#panel .where-row").textContent,
      buttons: [...document.querySelectorAll("#panel .prow button")].map((b) => b.textContent),
    }));
    assert.equal(people.title, "People and computers");
    assert.deepEqual(people.tabs, [["People", true], ["Plugins1 missing", false]]);
    assert.deepEqual(people.cards.map((c) => c.name), ["Ana (you)has the set", "Ben"]);
    assert.match(people.cards[0].computers[0], /^ana-laptop · \S+ · Live( \S+)?$/);
    assert.match(people.cards[1].computers[0], /^ben-studio · \S+ · Live( \S+)?$/);
    assert.deepEqual([people.cards[0].tracks, people.cards[1].tracks], ["Your tracks:none chosenchoose", "Ben's tracks:none chosen"]);
    assert.equal(people.where, `Where it livesYour Dovrel folder, ${store.split("/").slice(-2).join("/")}. Everyone needs the same sync app.`);
    assert.deepEqual(people.buttons, ["Invite someone…", "Show the project folder"]);
    await page.waitForTimeout(300);
    await shot(page, "panel-people");
    // "Invite someone…" opens the invite help over the panel.
    await page.locator("#panel .prow button").first().click();
    await page.locator("#dlg[open] h3").getByText("Invite your collaborator").waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => $("panel").hidden), false);
    assert.deepEqual(pageErrors(page), []);
  });

  test("Plugins: the missing one is marked for Ben; the tab is kept when the panel opens again", async () => {
    const { page } = ana;
    await page.locator("#panel [data-ptab='plugins']").click();
    await page.locator("#panel table.plugins").waitFor();
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll("#panel table.plugins tbody tr")].map((r) => [r.cells[0].textContent, [...r.querySelectorAll("td.m")].map((c) => c.textContent)])
    );
    const ozone = rows.find((r) => r[0].startsWith("iZotope Ozone 7"));
    assert.deepEqual(ozone[1], ["✓", "✗"]);
    assert.equal(rows.filter((r) => r[1].includes("✗")).length, 1);
    await shot(page, "panel-plugins");
    await page.locator("#panel-close").click();
    assert.equal(await page.evaluate(() => $("panel").hidden), true);
    await page.evaluate(() => openPanel());
    assert.equal(await page.locator("#panel .tabs button.on").textContent(), "Plugins1 missing");
    // The backdrop closes it; asking for "names" shows the project's tab instead.
    await page.locator("#panel-back").click({ position: { x: 20, y: 20 } });
    assert.equal(await page.evaluate(() => $("panel").hidden), true);
    await page.evaluate(() => openPanel("people"));
    await page.evaluate(() => openPanel("names"));
    assert.deepEqual(await page.evaluate(() => [$("panel").hidden, mode]), [true, "names"]);
    await page.evaluate(() => {
      mode = "thread";
      renderProject();
    });
  });
});

describe("the guided tour", () => {
  test("a first start without projects: five steps, the last one \"Done\"; it is remembered", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null, { intro: true });
    const { page } = c;
    try {
      await page.evaluate(() => showIntro());
      const first = await tourStep(page);
      assert.deepEqual(first, {
        n: "1 of 5",
        title: "Welcome to Dovrel",
        text: first.text,
        next: "Next",
        back: false,
        focus: "tour-next",
      });
      await shot(page, "tour-home-first");
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("ArrowLeft");
      assert.equal((await tourStep(page)).n, "1 of 5");
      const titles = [];
      for (let i = 0; i < 5; i++) {
        const s = await tourStep(page);
        titles.push(s.title);
        if (i < 4) await page.locator("#tour-next").click();
        else {
          assert.deepEqual([s.n, s.next, await page.locator("#tour-skip").textContent()], ["5 of 5", "Done", ""]);
          await shot(page, "tour-home-last");
          await page.locator("#tour-next").click();
        }
      }
      assert.deepEqual(titles, ["Welcome to Dovrel", "Get going in four steps", "Notes", "Share a project", "You"]);
      assert.deepEqual(await page.evaluate(() => [$("tour").hidden, $("tour").innerHTML, localStorage.getItem("dovrel.intro")]), [true, "", "1"]);
      assert.deepEqual(pageErrors(page), []);
    } finally {
      await c.done();
    }
  });

  test("the home tour hands over to the project tour, which walks to its end; Escape leaves a sheet open", async () => {
    const store = tempDir("dovrel-store-");
    const song = tempDir("dovrel-song-");
    writeFileSync(path.join(song, "Night Drive.als"), readFileSync(SET));
    const c = await openComputer(browser, "Ana", "ana-laptop", store, { intro: true });
    const { page } = c;
    try {
      await page.evaluate(async (p) => {
        await call("add_project", { name: "Night Drive", path: p, onSync: false });
        await loadApp();
      }, song);
      await page.evaluate(() => showIntro());
      const home = await walkTour(page);
      assert.equal(home.at(-1), "Now inside a project");
      assert.ok(home.includes("Your projects") && home.includes("Your projects, always here"));
      // "Show me" (the right arrow) opened the project, and its tour started.
      await page.waitForFunction(() => current === "Night Drive" && tour && tour.kind === "project");
      const step = await tourStep(page);
      assert.equal(step.title, "Your line"); // a Live project puts its sharer on an own line
      await page.waitForTimeout(300);
      await shot(page, "tour-project-first");
      const project = await walkTour(page);
      assert.deepEqual(project.slice(0, 1), ["Your line"]);
      assert.equal(project.at(-1), "More");
      assert.ok(project.includes("Open it in Live") && project.includes("People"));
      assert.equal(await page.evaluate(() => localStorage.getItem("dovrel.intro")), "1");
      // The next opening of a project starts no tour; Escape in a tour over a sheet ends only the tour.
      await page.evaluate(() => select("Night Drive"));
      assert.equal(await page.evaluate(() => tour), null);
      const id = await page.evaluate(() => view.timeline[0].id);
      await page.evaluate((v) => openCompare(v, v), id);
      await page.locator("#sheet:not([hidden])").waitFor();
      await page.evaluate(() => startTour("project"));
      await tourStep(page);
      await page.keyboard.press("Escape");
      assert.deepEqual(await page.evaluate(() => [tour, $("sheet").hidden]), [null, false]);
      assert.deepEqual(pageErrors(page), []);
    } finally {
      await c.done();
      cleanup(store, song);
    }
  });

  test("the first project opened starts the tour by itself; a Reaper project is told in turns and in Reaper", async () => {
    const store = tempDir("dovrel-store-");
    const song = tempDir("dovrel-song-");
    writeFileSync(path.join(song, "Song.rpp"), "<REAPER_PROJECT\n>\n");
    const c = await openComputer(browser, "Ana", "ana-laptop", store, { intro: true });
    const { page } = c;
    try {
      await page.evaluate(async (p) => {
        await call("add_project", { name: "Night Drive", path: p, onSync: false });
        await loadApp();
      }, song);
      await page.locator(".tile").filter({ hasText: "Night Drive" }).click();
      const step = await tourStep(page);
      assert.equal(step.title, "Whose turn");
      const titles = await walkTour(page);
      assert.ok(titles.includes("Open it in Reaper"), JSON.stringify(titles));
    } finally {
      await c.done();
      cleanup(store, song);
    }
  });

  test("the light and the tip: a target lit with a margin, the tip below it, centred without one", async () => {
    // Without motion the boxes stand where they were put at once.
    const c = await openComputer(browser, "Ana", "ana-laptop", null, { intro: true, reducedMotion: "reduce" });
    const { page } = c;
    try {
      await page.evaluate(() => showIntro());
      await tourStep(page);
      const placed = await page.evaluate(() => {
        const target = document.querySelector("#home .welcome").getBoundingClientRect();
        const hole = document.querySelector(".tour-hole").getBoundingClientRect();
        const tip = document.querySelector(".tour-tip");
        return {
          grown: [Math.round(target.left - hole.left), Math.round(target.top - hole.top)],
          side: tip.dataset.side,
          gap: Math.round(tip.getBoundingClientRect().top - hole.bottom),
        };
      });
      assert.deepEqual(placed.grown, [6, 6]);
      assert.deepEqual([placed.side, placed.gap], ["below", 14]);
      // A target that went away leaves the tip centred over a dimmed window.
      await page.evaluate(() => document.querySelector("#home .welcome").remove());
      await page.evaluate(() => placeStep());
      const gone = await page.evaluate(() => {
        const tip = document.querySelector(".tour-tip").getBoundingClientRect();
        return {
          none: document.querySelector(".tour-hole").classList.contains("none"),
          side: document.querySelector(".tour-tip").dataset.side,
          centre: [Math.round(tip.left + tip.width / 2 - innerWidth / 2), Math.round(tip.top + tip.height / 2 - innerHeight / 2)],
        };
      });
      assert.deepEqual(gone, { none: true, side: "", centre: [0, 0] });
    } finally {
      await c.done();
    }
  });
});
