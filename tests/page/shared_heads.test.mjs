// Two people on their own lines save while their sync clients have not exchanged yet: each
// computer merges into the shared version from the same point. Once the copies of the shared
// folder come together, the page says the shared version has two newest versions, and bringing
// it in puts both people's work into the set.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { gunzipSync } from "node:zlib";
import { cleanup, cli, corpus, launch, openPage, pageErrors, shot, startServer, tempDir, waitText } from "./harness.mjs";

// A Live 11 set of four tracks with Live's own names (1-MIDI, 2-MIDI, 3-Audio, 4-Audio).
const SET = path.join(corpus, "als/alex7kom/Project.als");

// A set's XML, whether Live or Dovrel gzipped it or not.
function setText(file) {
  const bytes = readFileSync(file);
  return (bytes[0] === 0x1f && bytes[1] === 0x8b ? gunzipSync(bytes) : bytes).toString("utf8");
}

function renamed(file, old, name) {
  return setText(file).replace(
    `<EffectiveName Value="${old}" />\n\t\t\t\t\t<UserName Value="" />`,
    `<EffectiveName Value="${name}" />\n\t\t\t\t\t<UserName Value="${name}" />`
  );
}

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

test("two shares made at once are shown and brought together", async () => {
  const store = tempDir("dovrel-store-");
  const anaStore = tempDir("dovrel-store-ana-");
  const song = tempDir("dovrel-song-");
  const benParent = tempDir("dovrel-ben-");
  const anaConfig = tempDir("dovrel-ana-");
  const benConfig = tempDir("dovrel-ben-config-");
  const ana = { DOVREL_STORE: store, DOVREL_USER: "Ana", DOVREL_MACHINE: "Studio A" };
  const ben = { DOVREL_STORE: store, DOVREL_USER: "Ben", DOVREL_MACHINE: "Laptop B" };
  cpSync(SET, path.join(song, "Song.als"));
  cli(anaConfig, ["add", "Demo", song], ana);
  cli(anaConfig, ["line", "Demo"], ana);
  cli(benConfig, ["import", "Demo", benParent], ben);
  cli(benConfig, ["line", "Demo"], ben);
  const benFolder = path.join(benParent, readdirSync(benParent)[0]);

  // Ana's computer works on its own copy of the shared folder until the copies sync.
  cpSync(store, anaStore, { recursive: true });
  writeFileSync(path.join(song, "Song.als"), renamed(path.join(song, "Song.als"), "3-Audio", "Drums"));
  cli(anaConfig, ["save", "Demo", "Ana: drums"], { ...ana, DOVREL_STORE: anaStore });
  writeFileSync(path.join(benFolder, "Song.als"), renamed(path.join(benFolder, "Song.als"), "1-MIDI", "Keys"));
  cli(benConfig, ["save", "Demo", "Ben: keys"], ben);
  cpSync(anaStore, store, { recursive: true, force: false });

  const server = await startServer(benConfig, { machine: "Laptop B", env: { DOVREL_STORE: store } });
  const page = await openPage(browser, server);
  page.setDefaultTimeout(8000);
  try {
    await page.evaluate(() => select("Demo"));
    await waitText(page, "#top .decide.info b", "The shared version has two newest versions.");
    const said = await page.evaluate(() => [...document.querySelectorAll("#top .decide.info")].map((d) => d.textContent).find((t) => t.includes("two newest")));
    assert.match(said, /Ana and Ben put work in at the same time: “Ana: drums” and “Ben: keys”|Ben and Ana put work in at the same time: “Ben: keys” and “Ana: drums”/);
    await shot(page, "shared-two-newest");

    await page.locator("#top #bring-in").click();
    await page.locator("#dlg[open] button.primary").click();
    await waitText(page, "#toast", "Done. Reopen the set in Live.");
    await page.waitForFunction(() => view.line && !(view.line.shared_heads || []).length);
    const set = setText(path.join(benFolder, "Song.als"));
    assert.ok(set.includes('<UserName Value="Drums" />') && set.includes('<UserName Value="Keys" />'));
    assert.deepEqual(pageErrors(page), []);
  } finally {
    await page.context().close();
    await server.stop();
    cleanup(store, anaStore, song, benParent, anaConfig, benConfig);
  }
});
