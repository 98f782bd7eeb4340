// What a musician on Dovrel Sync sees when her versions can't go up: a refused upload told in a
// band with its reason, versions that wait reading as waiting (never "uploading 0%"), a session
// the service ended elsewhere renewed without a word, and a sign-in refused at start-up or ended
// here told on the home page and on the project, with the way to sign in again.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { cleanup, launch, openComputer, openPage, pageErrors, shot, signIn, startServer, startServices, tempDir, waitText } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

// Refreshes as the poll would, until `check` holds in the page (at most `seconds`).
async function until(page, check, arg, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    await page.evaluate(() => refresh());
    if (await page.evaluate(check, arg)) return;
    if (Date.now() > end) throw new Error(`never came true: ${check}`);
    await page.waitForTimeout(250);
  }
}

const texts = (page, selector) => page.locator(selector).allTextContents();

// The parts of the project's head that are cut short.
const headCut = (page) =>
  page.evaluate(() =>
    [".proj-name", ".ptitle .with"].map((s) => document.querySelector("#phead " + s)).filter((el) => el.scrollWidth > el.clientWidth).map((el) => el.textContent)
  );

describe("Dovrel Sync on the page when versions can't go up", () => {
  let services;
  let folder;
  let ana;
  let projectId;

  before(async () => {
    services = await startServices();
    folder = tempDir("dovrel-ana-");
    writeFileSync(path.join(folder, "Song.rpp"), "<REAPER_PROJECT\n  TEMPO 124\n>\n");
    ana = await openComputer(browser, "Ana", "ana-laptop", null, { env: { ...services.env, DOVREL_PAGE_OUTBOX: "1" } });
    await signIn(ana.page, services, "ana@example.com");
    await ana.page.evaluate(async (p) => {
      await call("add_project", { name: "Night Drive", path: p, onSync: true });
      await loadApp();
      await select("Night Drive");
    }, folder);
    projectId = await services.control("project", { name: "Night Drive" });
    assert.ok(projectId);
    // The first version goes up by itself.
    await until(ana.page, () => !uploadOf("Night Drive"));
  });
  after(async () => {
    await services.control("fault", { clear: true });
    await ana.done();
    await services.stop();
    cleanup(folder);
  });

  test("a refused upload shows its reason in a band; the version waits, and all of it goes once it's up", async () => {
    const { page } = ana;
    const refusal = JSON.stringify({ error: "That file is too big for your plan." });
    await services.control("fault", { path: `/v1/projects/${projectId}/files/`, status: 413, body: refusal });
    writeFileSync(path.join(folder, "Bass.wav"), Buffer.alloc(200000, 7));
    await page.evaluate(() => call("save", { name: "Night Drive", message: "Bass in", branch: null, allowFork: false }));
    await until(page, () => !!document.querySelector("#top .sync-band"));
    const band = await page.locator("#top .sync-band").textContent();
    assert.match(band, /^A version can't go up to Dovrel Sync yet\. That file is too big for your plan\. /);
    assert.match(band, /safe on this computer, and Dovrel sends it again by itself\./);
    assert.equal(await page.locator("#top .sync-band #sync-billing").count(), 1);
    assert.equal(await page.locator("#phead .chip.sync").textContent(), "Dovrel Sync · waiting to upload");
    // Between tries nothing is being sent: the row says it waits.
    await until(page, () => !view || !(uploadOf("Night Drive") || {}).sending);
    assert.deepEqual(await texts(page, "#thread .upl"), ["waiting to upload"]);
    await shot(page, "sync-upload-refused-band");

    await services.control("fault", { clear: true });
    await until(page, () => !uploadOf("Night Drive") && !document.querySelector("#top .sync-band"), undefined, 40);
    assert.deepEqual(await texts(page, "#thread .upl"), []);
    assert.equal(await page.locator("#phead .chip.sync").textContent(), "Dovrel Sync");
    assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
  });

  test("with the service down the version waits to go up, and it reads as waiting until it's sent", async () => {
    const { page } = ana;
    await services.control("fault", { path: "/v1/projects", status: 503 });
    writeFileSync(path.join(folder, "Keys.wav"), Buffer.alloc(100000, 3));
    await page.evaluate(() => call("save", { name: "Night Drive", message: "Keys in", branch: null, allowFork: false }));
    await until(page, () => !!(uploadOf("Night Drive") || {}).offline);
    assert.equal(await page.locator("#phead .chip.sync").textContent(), "Offline · 1 version goes up when you're back");
    assert.deepEqual(await texts(page, "#thread .upl"), ["waiting to go up"]);
    await shot(page, "sync-offline-waiting");
    // At 1024x700, beside the long chip, the name and the line beside it are still whole.
    await page.setViewportSize({ width: 1024, height: 700 });
    assert.deepEqual(await headCut(page), []);
    await shot(page, "sync-offline-1024");
    await page.setViewportSize({ width: 1180, height: 820 });
    await services.control("fault", { clear: true });
    // Each look at the page until the drain sends it reads as waiting; none says 0 %.
    const seen = new Set();
    const end = Date.now() + 40000;
    while (Date.now() < end) {
      await page.evaluate(() => refresh());
      for (const t of await texts(page, "#thread .upl")) seen.add(t);
      if (!(await page.evaluate(() => !!uploadOf("Night Drive")))) break;
      await page.waitForTimeout(200);
    }
    assert.equal(await page.evaluate(() => !!uploadOf("Night Drive")), false);
    for (const t of seen) assert.match(t, /^(waiting to (go up|upload)|uploading ([1-9]\d?|100)%)$/, [...seen].join(" | "));
  });

  test("a session the service ended elsewhere is renewed: the next save goes straight up", async () => {
    const { page } = ana;
    await services.control("sessions", { refresh: false });
    writeFileSync(path.join(folder, "Pad.wav"), Buffer.alloc(50000, 5));
    await page.evaluate(() => call("save", { name: "Night Drive", message: "Pad in", branch: null, allowFork: false }));
    // It goes up with the uploader's next pass; before the renewal the old token was turned away
    // until it ran out, an hour later.
    const bands = new Set();
    await until(page, () => !uploadOf("Night Drive"), undefined, 12);
    for (const t of await texts(page, "#top .sync-band")) bands.add(t);
    assert.deepEqual([...bands], []);
    assert.equal(await page.evaluate(() => app.sync_signed_out), false);
    assert.equal(await page.locator("#phead .chip.sync").textContent(), "Dovrel Sync");
    assert.equal(await page.locator("#top .sync-band").count(), 0);
  });

  test("a sign-in refused at start-up is told on the home page and on the project, with the way back in", async () => {
    const configDir = ana.server.configDir;
    await ana.page.context().close();
    await ana.server.stop();
    await services.control("sessions", { refresh: true });
    const server = await startServer(configDir, { machine: "ana-laptop", env: { ...services.env, DOVREL_PAGE_OUTBOX: "1" } });
    const page = await openPage(browser, server);
    page.setDefaultTimeout(8000);
    ana = { server, page, done: async () => { await page.context().close(); await server.stop(); cleanup(configDir); } };
    await until(page, () => app.sync_signed_out === true, undefined, 20);
    await page.evaluate(() => goHome());
    await waitText(page, "#home .banner.sync-out", "You're signed out of Dovrel Sync.");
    assert.match(await page.locator("#home .banner.sync-out").textContent(), /wait on this computer until you sign in/);
    await shot(page, "sync-signed-out-home");

    await page.evaluate(() => select("Night Drive"));
    await waitText(page, "#top .sync-band", "You're signed out of Dovrel Sync on this computer.");
    assert.equal(await page.locator("#phead .chip.sync").textContent(), "Dovrel Sync · signed out");
    assert.match(await page.locator("#top .sync-band").textContent(), /wait here until you sign in/);
    assert.equal(await page.locator("#top .sync-band #sync-signin").count(), 1);
    await shot(page, "sync-signed-out-project");

    await signIn(page, services, "ana@example.com");
    await until(page, () => app.sync_signed_out === false && !document.querySelector("#top .sync-band"));
    assert.equal(await page.locator("#phead .chip.sync").textContent(), "Dovrel Sync");
    assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
  });

  test("after signing out here the hosted project says its versions wait until sign-in", async () => {
    const { page } = ana;
    await page.evaluate(async () => {
      app = await call("sign_out");
      await refresh();
    });
    await waitText(page, "#top .sync-band", "You're signed out of Dovrel Sync on this computer.");
    assert.equal(await page.locator("#phead .chip.sync").textContent(), "Dovrel Sync · signed out");
  });
});
