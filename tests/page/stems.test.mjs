// The stems tab against the real commands: Ana and Ben keep a Bitwig song on one shared folder.
// Ana sets the contract in the editor and sends her parts, some files failing their checks; Ben
// brings her stem in and opens what arrived. The tab's rules are checked on made-up views too.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { gunzipSync } from "node:zlib";
import path from "node:path";
import { cleanup, cli, corpus, launch, openComputer, pageErrors, shot, tempDir, toastSays } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

// What the page asked the system to open, once there is more than `seen` of it.
async function openedAfter(page, server, seen) {
  for (let i = 0; i < 60; i++) {
    const { opened } = await server.seen();
    if (opened.length > seen) return opened;
    await page.waitForTimeout(50);
  }
  return [];
}

// A WAV made by sox: `seconds` of a tone at the rate and bit depth given.
function wav(folder, name, { rate = 48000, bits = 24, seconds = 9 } = {}) {
  const file = path.join(folder, name);
  const run = spawnSync("sox", ["-n", "-r", String(rate), "-b", String(bits), "-c", "2", file, "synth", String(seconds), "sine", "220", "vol", "0.5"]);
  if (run.status !== 0) throw new Error(`sox: ${run.stderr}`);
  return file;
}

// The sentences the bounce checks give these files, as the command line answers them too.
const NOT_A_WAV = "'Keys.wav' isn't a WAV file Dovrel can read.";
const WRONG_RATE = "It's 44.1 kHz; the song is 48 kHz. Export again at 48 kHz.";
const NO_PART = "Which part is 'Vox.wav'? None of the parts' names is in it.";

describe("two computers on one Bitwig song", () => {
  let store;
  let anaFolder;
  let benParent;
  let files;
  let ana;
  let ben;

  before(async () => {
    store = tempDir("dovrel-store-");
    anaFolder = tempDir("dovrel-ana-");
    benParent = tempDir("dovrel-ben-");
    files = tempDir("dovrel-bounces-");
    writeFileSync(path.join(anaFolder, "Night Drive.bwproject"), "BtWg project");
    ana = await openComputer(browser, "Ana", "ana-laptop", store);
    ben = await openComputer(browser, "Ben", "ben-studio", store);
    await ana.page.evaluate(async (p) => { await call("add_project", { name: "Night Drive", path: p, onSync: false }); await loadApp(); }, anaFolder);
    await ben.page.evaluate(async (p) => { await call("import_project", { name: "Night Drive", parent: p }); await loadApp(); }, benParent);
    // Ben opens it once, so his computer stands in the project and Ana can give him a part.
    await ben.page.evaluate(() => select("Night Drive"));
    await ana.page.evaluate(() => select("Night Drive"));
  });
  after(async () => {
    await ana.done();
    await ben.done();
    cleanup(store, anaFolder, benParent, files);
  });

  test("the start card, then the contract editor: a refusal keeps what was typed, empty rows drop", async () => {
    const { page } = ana;
    await page.locator('#phead [data-mode="stems"]').click();
    await page.locator(".stems-intro h2").getByText("One song, every DAW").waitFor();
    const intro = await page.evaluate(() => [...document.querySelectorAll(".stems-intro p")].map((p) => p.textContent));
    assert.equal(intro[0].split(".")[0], "Bitwig projects can't be merged, so each of you keeps your own project and only stems travel");
    await shot(page, "stems-start");

    await page.locator("#stems-setup").click();
    await page.locator("#dlg[open]").waitFor();
    const editor = await page.evaluate(() => {
      const form = $("dlg-form");
      return {
        wide: form.classList.contains("wide"),
        title: form.querySelector("h3").textContent,
        labels: [...form.querySelectorAll(".cp-grid label")].map((l) => l.firstChild.textContent),
        rates: [...form.querySelectorAll('select[name="rate"] option')].map((o) => o.textContent),
        owners: [...form.querySelectorAll('select[name="owner_0"] option')].map((o) => o.textContent),
        rows: form.querySelectorAll(".cp-row").length,
        buttons: [...form.querySelectorAll("button")].map((b) => b.textContent),
      };
    });
    assert.deepEqual(editor, {
      wide: true,
      title: 'Stems for "Night Drive"',
      labels: ["Song", "Tempo", "Time signature", "Sample rate", "Bit depth", "From bar", "To bar", "Tail (s)"],
      rates: ["44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz"],
      owners: ["You", "Ben"],
      rows: 1,
      buttons: ["×", "+ Add a part", "Cancel", "Save for everyone"],
    });
    const form = page.locator("#dlg-form");
    await form.locator('input[name="song"]').fill("  ");
    await form.locator('input[name="to"]').fill("5");
    await form.locator('input[name="name_0"]').fill("Drums");
    await form.locator('input[name="tracks_0"]').fill("Drums, Kick ,");
    for (let i = 0; i < 4; i++) await page.locator("#cp-add").click();
    await form.locator('input[name="name_1"]').fill("Keys");
    await form.locator('input[name="name_2"]').fill(" Bass ");
    await form.locator('select[name="owner_2"]').selectOption("Ben");
    await form.locator('.cp-row[data-row="3"] .cp-del').click();
    // Row 4 stays, without a name.
    assert.equal(await page.locator("#dlg[open]").count(), 1);
    await shot(page, "dialog-stems-contract");
    await page.getByRole("button", { name: "Save for everyone" }).click();
    await toastSays(page, "Give the song a name.");
    await page.locator("#dlg[open]").waitFor();
    const again = await page.evaluate(() =>
      [...$("dlg-form").querySelectorAll(".cp-row")].map((r) => [...r.querySelectorAll("input, select")].map((f) => f.value)),
    );
    assert.deepEqual(again, [
      ["Drums", "Ana", "Bitwig", "Kick"],
      ["Keys", "Ana", "Bitwig", ""],
      ["Bass", "Ben", "Bitwig", ""],
    ]);
    assert.equal(await form.locator('input[name="to"]').inputValue(), "5");
    await form.locator('input[name="song"]').fill("Night Drive");
    await page.getByRole("button", { name: "Save for everyone" }).click();
    await toastSays(page, "Saved. Everyone sees the same contract.");
    await page.locator(".stems-contract h2").getByText("Night Drive").waitFor();
    const card = await page.evaluate(() => ({
      facts: [...document.querySelectorAll(".stems-contract .facts span")].map((s) => s.textContent),
      meta: document.querySelector(".stems-contract .meta").textContent,
    }));
    assert.deepEqual(card.facts, ["120 BPM", "4/4", "48 kHz", "24-bit WAV", "bar 1 to 5", "up to 10 s tail"]);
    assert.match(card.meta, /^Set by you · just now$/);
    // What was stored: the part's own name left out of its tracks, the empty row gone.
    const stored = JSON.parse(cli(ana.server.configDir, ["contract", "Night Drive"])).contract;
    assert.deepEqual(stored.parts.map((p) => [p.name, p.owner, p.daw, p.tracks]), [
      ["Drums", "Ana", "Bitwig", ["Kick"]],
      ["Keys", "Ana", "Bitwig", []],
      ["Bass", "Ben", "Bitwig", []],
    ]);

    // A change makes a second version, which the card counts.
    await page.locator("#stems-edit").click();
    await page.locator("#dlg[open]").waitFor();
    await form.locator('input[name="tail"]').fill("12");
    await page.getByRole("button", { name: "Save for everyone" }).click();
    await toastSays(page, "Saved. Everyone sees the same contract.");
    await page.locator(".stems-contract .meta").getByText("Set by you · just now · changed 1 time").waitFor();
    assert.equal(await page.evaluate(() => $("dlg-form").classList.contains("wide")), false);
    assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
  });

  test("sending: the file that passes is sent, the others are listed with the checks' own sentences", async () => {
    const { page, server } = ana;
    await page.locator('#phead [data-mode="stems"] .tb-badge').getByText("2 to send").waitFor();
    const send = await page.evaluate(() => ({
      todo: [...document.querySelectorAll(".stems-send .stems-how ul.todo li b")].map((b) => b.textContent),
      how: document.querySelector(".stems-send .stems-how h3").textContent,
      primary: $("stems-bounce").className,
    }));
    assert.deepEqual(send, { todo: ["Drums", "Keys"], how: "In Bitwig", primary: "primary" });
    const picked = [
      wav(files, "Drums.wav"),
      path.join(files, "Keys.wav"),
      wav(files, "Keys 44k.wav", { rate: 44100 }),
      wav(files, "Vox.wav"),
    ];
    writeFileSync(picked[1], "these are not the drums you are looking for");
    // The command line checks the failing files the same way, and records nothing for them.
    const byCli = JSON.parse(cli(server.configDir, ["bounce", "Night Drive", ...picked.slice(1)]));
    assert.deepEqual(byCli.map((c) => c.problems), [[NOT_A_WAV], [WRONG_RATE], [NO_PART]]);

    // A cancelled picker changes nothing.
    await server.control("files", [null, picked]);
    await page.locator("#stems-bounce").click();
    await page.waitForFunction(() => !busy);
    assert.equal(await page.locator(".stems-last").count(), 0);
    // At the window's smallest size, sent from the button low on the tab: the answer is brought
    // into view.
    await page.setViewportSize({ width: 860, height: 600 });
    await page.evaluate(() => {
      for (let el = $("stems-bounce").parentElement; el; el = el.parentElement) if (el.scrollHeight > el.clientHeight + 1) el.scrollTop = el.scrollHeight;
      $("stems-bounce").click();
    });
    await page.locator(".stems-last").waitFor();
    await page.waitForFunction(() => {
      const r = document.querySelector(".stems-last").getBoundingClientRect();
      let clip = { top: 0, bottom: innerHeight };
      for (let el = document.querySelector(".stems-last").parentElement; el; el = el.parentElement) {
        if (/(auto|scroll)/.test(getComputedStyle(el).overflowY)) {
          const b = el.getBoundingClientRect();
          clip = { top: Math.max(clip.top, b.top), bottom: Math.min(clip.bottom, b.bottom) };
        }
      }
      return r.top >= clip.top - 1 && r.top < clip.bottom - 40;
    });
    await shot(page, "stems-sent-860x600");
    await page.setViewportSize({ width: 1180, height: 820 });
    const banner = await page.evaluate(() => {
      const b = document.querySelector(".stems-last");
      return {
        cls: b.className,
        bold: [...b.querySelectorAll(".t > b")].map((x) => x.textContent),
        items: [...b.querySelectorAll("li")].map((li) => li.textContent),
      };
    });
    assert.deepEqual(banner, {
      cls: "banner stems-last warn",
      bold: ["Sent: Drums.", "3 files didn't"],
      items: [`Keys.wav (Keys): ${NOT_A_WAV}`, `Keys 44k.wav (Keys): ${WRONG_RATE}`, `Vox.wav: ${NO_PART}`],
    });
    assert.match(await page.locator(".stems-last .t").textContent(), /^Sent: Drums\. The others can bring it in now. 3 files didn't pass:/);
    const table = await page.evaluate(() =>
      [...document.querySelectorAll(".stems-table tbody tr")].map((r) => {
        const td = r.querySelectorAll("td");
        return [td[0].textContent, td[1].textContent, td[2].querySelector(".st").className, td[2].querySelector(".st").textContent, td[3].textContent];
      }),
    );
    assert.deepEqual(table, [
      ["Drums Bitwig", "You", "st ok", "bounced", "nobody yet"],
      ["Keys Bitwig", "You", "st warn", "needs a bounce", "nobody yet"],
      ["Bass Bitwig", "Ben", "st warn", "needs a bounce", "nobody yet"],
    ]);
    assert.equal(await page.locator(".stems-table tbody tr:first-child .why").textContent(), "just now · Dovrel can't see inside this part's project, so you say when it changes");
    // Ben's column: nobody else has sent anything yet.
    assert.equal(await page.locator(".stems-recv p.nothing").textContent(), "Nobody has sent a stem yet. Ben has parts to bounce.");
    await shot(page, "stems-sent");

    // The question about parts Dovrel can't look into: ticking nothing is stopped in the page.
    await page.locator("#stems-touch").click();
    await toastSays(page, "Tick the parts that changed.");
    // The banner stays through refreshes until "OK".
    await page.evaluate(() => refresh());
    assert.equal(await page.locator(".stems-last").count(), 1);
    await page.locator("#stems-last-close").click();
    assert.equal(await page.locator(".stems-last").count(), 0);
    assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
  });

  test("Ben sees the new stem, brings it in, and opens the folder and the package", async () => {
    const { page, server } = ben;
    await page.evaluate(() => select("Night Drive"));
    // Opening the tab loads the stems view; the badge follows it.
    await page.locator('#phead [data-mode="stems"]').click();
    await page.locator(".stems-recv ul.todo").waitFor();
    await page.locator('#phead [data-mode="stems"] .tb-badge').getByText("1 new").waitFor();
    // Ben's copy sits in a folder named like Ana's.
    const folder = await page.evaluate(() => view.local_path);
    const folderName = path.basename(folder);
    assert.equal(path.dirname(folder), benParent);
    const recv = await page.evaluate(() => ({
      items: [...document.querySelectorAll(".stems-recv ul.todo li")].map((li) => li.textContent),
      where: [...document.querySelectorAll(".stems-recv p.meta")].map((p) => p.textContent),
      buttons: [...document.querySelectorAll(".stems-recv button")].map((b) => [b.id, b.textContent, b.className]),
      send: document.querySelector(".stems-send ul.todo b").textContent,
    }));
    // The bounce's time reads "just now" or, on a slow run, some minutes ago.
    assert.equal(recv.items.length, 1);
    assert.match(recv.items[0], /^Drums from Ana · (just now|\d+ min ago)new$/);
    assert.deepEqual(recv.where, [
      "Dovrel writes one .dawproject with every part in place from bar 1, grouped by who sent it. Open it in Bitwig and copy the tracks you want into your project.",
      `Into ${folderName}, your project folder. Saves leave received stems out.`,
    ]);
    assert.deepEqual(recv.buttons, [
      ["stems-receive", "Bring in 1 new", "primary"],
      ["stems-receive-pick", "Somewhere else…", "ghost small"],
    ]);
    assert.equal(recv.send, "Bass");
    await shot(page, "stems-to-receive");

    await page.locator("#stems-receive").click();
    await page.locator(".stems-last").waitFor();
    const report = await page.evaluate(() => ({
      cls: document.querySelector(".stems-last").className,
      head: document.querySelector(".stems-last .t > b").textContent,
      todo: document.querySelector(".stems-last .t > p").textContent,
    }));
    assert.equal(report.cls, "banner info stems-last");
    assert.equal(report.head, "Brought in: Drums (Ana).");
    // The package's path reads from the project folder on.
    assert.ok(report.todo.startsWith(`Open …/${folderName}/Received stems/Night Drive stems.dawproject in Bitwig`), report.todo);
    assert.ok(!report.todo.includes(benParent), report.todo);
    const here = path.join(folder, "Received stems");
    assert.ok(existsSync(path.join(here, "Night Drive stems.dawproject")));
    await page.locator(".stems-table tbody tr:first-child td:last-child").getByText("You", { exact: true }).waitFor();
    await page.locator('#phead [data-mode="stems"] .tb-badge').getByText("1 to send").waitFor();
    assert.equal(await page.locator("#stems-receive").textContent(), "Bring them in again");
    await shot(page, "stems-received");

    await page.locator("#stems-show").click();
    let opened = await openedAfter(page, server, 0);
    assert.equal(opened.length, 1);
    assert.equal(path.basename(opened[0]), "Received stems");
    await page.locator("#stems-open").click();
    opened = await openedAfter(page, server, 1);
    assert.equal(path.basename(opened[1]), "Night Drive stems.dawproject");
    assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));

    // Ana's table says who has her part now.
    await ana.page.evaluate(() => loadStems("Night Drive"));
    await ana.page.locator(".stems-table tbody tr:first-child td:last-child").getByText("Ben", { exact: true }).waitFor();
  });

  test("Somewhere else… into Ben's own Live project puts the stem into its set, after a backup", async () => {
    const { page, server } = ben;
    const live = tempDir("dovrel-ben-live-");
    const set = path.join(live, "Ben's Take.als");
    try {
      mkdirSync(path.join(live, "Ableton Project Info"));
      const original = readFileSync(path.join(corpus, "als/alex7kom/Project.als"));
      writeFileSync(set, original);
      await page.locator("#stems-last-close").click();
      await server.control("folders", [live]);
      await page.locator("#stems-receive-pick").click();
      await page.locator(".stems-last .t > b").getByText("Brought in: Drums (Ana).").waitFor();
      const report = await page.evaluate(() => stemsLast.data);
      assert.equal(report.todo, null);
      assert.deepEqual(report.tracks.added, ["Drums (Ana)"]);
      assert.equal(path.dirname(report.backup), path.join(live, "Backup"));
      assert.deepEqual(readFileSync(report.backup), original);
      const bytes = readFileSync(set);
      const now = (bytes[0] === 0x1f ? gunzipSync(bytes) : bytes).toString("utf8");
      assert.match(now, /Value="Drums \(Ana\)"/);
      assert.ok(existsSync(path.join(live, "Received stems")));
      assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
    } finally {
      cleanup(live);
    }
  });

  test("Ana says her part changed since its bounce: it is to send again, and Ben sees it out of date", async () => {
    const { page } = ana;
    await page.locator('.stems-ask input[value="Drums"]').check();
    await page.locator("#stems-touch").click();
    await page.locator(".stems-table tbody tr:first-child .st.warn").getByText("changed since", { exact: true }).waitFor();
    await page.locator('#phead [data-mode="stems"] .tb-badge').getByText("2 to send").waitFor();
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll(".stems-send .stems-how ul.todo li b")].map((b) => b.textContent)), ["Drums", "Keys"]);
    // Nothing is left to ask about once the part waits for a new bounce.
    assert.equal(await page.locator(".stems-ask").count(), 0);
    await page.evaluate(() => { $("toast").hidden = true; }); // an earlier toast would cover the table
    await shot(page, "stems-changed-since");

    await ben.page.evaluate(() => loadStems("Night Drive"));
    await ben.page.locator(".stems-recv ul.todo li span").getByText(/^from Ana · (just now|\d+ min ago) · changed since$/).waitFor();
    assert.equal(await ben.page.locator(".stems-table tbody tr:first-child .st").textContent(), "changed since");
    assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
  });
});

describe("the tab's rules on made-up views", () => {
  test("badges, counts, names, rates, who has parts to bounce, the banner's project and shortened paths", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null);
    try {
      const out = await c.page.evaluate(() => {
        app.user = "Ana";
        current = "Song";
        view = { name: "Song", daw: "Reaper", machines: [] };
        const part = (name, owner, more = {}) => ({ name, owner, daw: "Reaper", state: "needs bounce", why: "not bounced yet", bounce: null, received_by: [], watched: false, ...more });
        const contract = (parts, more = {}) => ({ song: "Song", tempo: 120, time_signature: "4/4", sample_rate: 48000, bit_depth: 24, from_bar: 1, to_bar: 65, tail_seconds: 10, parts, ...more });
        const stemsOf = (parts, more = {}) => ({
          contract: { user: "Ana", time: new Date().toISOString(), contract: contract(parts.map((p) => ({ name: p.name, owner: p.owner, daw: p.daw, tracks: [], midi: false })), more.c) },
          versions: 1, draft: null, parts, how_to: [], to_ask: [], receive_to: "/home/ana/Song", package_for: null, received: null, new_for_me: [], ...more,
        });
        const shown = (s) => {
          stemsCache.set("Song", s);
          const div = document.createElement("div");
          div.innerHTML = renderStems(view);
          return div;
        };
        const text = (el, sel) => (el.querySelector(sel) || { textContent: null }).textContent;
        const bounced = { time: new Date().toISOString() };
        const r = {};
        // Badges: new stems first, then parts to send, else none.
        const how = [{ daw: "Reaper", parts: [["Drums", "not bounced yet"], ["Keys", "not bounced yet"]], steps: ["Render"] }];
        const badge = (s) => (stemsCache.set("Song", s), stemsBadge());
        r.badges = [
          badge(stemsOf([part("Bass", "Ben", { state: "bounced", bounce: bounced })], { how_to: how, new_for_me: ["Bass"] })),
          badge(stemsOf([], { how_to: how })),
          badge(stemsOf([])),
          badge({ error: "Can't open it." }),
          badge({ contract: null, versions: 0, draft: null }),
        ];
        // The contract's line: who set it and how often it changed; the rate in kHz.
        r.meta = [1, 2, 3].map((n) => text(shown(stemsOf([], { versions: n })), ".stems-contract .meta"));
        r.byOther = text(shown({ ...stemsOf([]), contract: { user: "Ben", time: new Date().toISOString(), contract: contract([]) } }), ".stems-contract .meta").split(" · ")[0];
        r.byMeInCaps = text(shown({ ...stemsOf([]), contract: { user: "ANA", time: new Date().toISOString(), contract: contract([]) } }), ".stems-contract .meta").split(" · ")[0];
        r.rate = [...shown(stemsOf([], { c: { sample_rate: 44100 } })).querySelectorAll(".facts span")][2].textContent;
        const editor = document.createElement("div");
        editor.innerHTML = contractForm(contract([], { sample_rate: 192000 }), [{ name: "", owner: "Ana", daw: "Reaper", tracks: [] }], ["Ana"]);
        r.oddRate = editor.querySelector('select[name="rate"]').selectedOptions[0].textContent;
        // Nobody has sent yet: one owner has, two owners have.
        r.nobody = [
          text(shown(stemsOf([part("Bass", "Ben"), part("Pad", "Ben")])), ".stems-recv .nothing"),
          text(shown(stemsOf([part("Bass", "Ben"), part("Pad", "Cleo")])), ".stems-recv .nothing"),
          text(shown(stemsOf([part("Drums", "Ana")])), ".stems-recv .nothing"),
        ];
        // An owner in other letters is still the user.
        const caps = shown(stemsOf([part("Drums", "aNa")]));
        r.caps = [text(caps, ".stems-send .nothing"), text(caps, ".stems-table tbody td:nth-child(2)"), !!caps.querySelector("#stems-bounce")];
        r.none = text(shown(stemsOf([part("Bass", "Ben")])), ".stems-send .nothing");
        // Not on this computer: no plain receive, a picker instead.
        const away = shown(stemsOf([part("Bass", "Ben", { state: "stale", bounce: bounced })], { receive_to: null }));
        r.away = [!!away.querySelector("#stems-receive"), text(away, "#stems-receive-pick"), [...away.querySelectorAll(".stems-recv p.meta")].pop().textContent, text(away, ".stems-recv li span")];
        // The last result belongs to its project; a receive that placed nothing says so.
        stemsLast = { project: "Other", kind: "receive", data: { placed: [], skipped: [], todo: null } };
        r.otherBanner = shown(stemsOf([])).querySelectorAll(".stems-last").length;
        stemsLast = { project: "Song", kind: "receive", data: { placed: [], skipped: ["Bass is out of date."], todo: "The stems are in /home/ana/Song/Received stems. Drag them in." } };
        const last = shown(stemsOf([]));
        r.nothingNew = [text(last, ".stems-last b"), text(last, ".stems-last p"), text(last, ".stems-last ul.skipped")];
        stemsLast = null;
        r.short = [
          shortPaths("In C:\\Music\\Song\\Received stems", { received: { set: "C:\\Music\\Song\\" } }),
          shortPaths("In Song/Received stems", { receive_to: "Song" }),
          shortPaths("In /x/Song", { receive_to: null, received: null }),
        ];
        // Other people's words stay words.
        const hostile = "<img src=x onerror=alert(1)>";
        const h = shown(stemsOf([part(hostile, hostile, { state: "bounced", bounce: bounced, received_by: [hostile] })], { new_for_me: [hostile] }));
        r.hostile = [h.querySelectorAll("img").length, text(h, ".stems-table b")];
        // The reason of a bounced part nobody can look into names who says when it changes.
        r.why = [
          partWhy(part("Bass", "Ben", { state: "bounced", bounce: bounced })).split(" · ")[1],
          partWhy(part("Bass", "Ben", { state: "bounced", bounce: bounced, watched: true })).includes("·"),
          partWhy(part("Bass", "Ben", { state: "stale", why: "changed since the bounce" })),
        ];
        r.live = [hasStems({ daw: "Live" }), hasStems({ daw: "Logic" }), hasStems({}), hasStems(null)];
        return r;
      });
      assert.deepEqual(out, {
        badges: ["1 new", "2 to send", "", "", ""],
        meta: ["Set by you · just now", "Set by you · just now · changed 1 time", "Set by you · just now · changed 2 times"],
        byOther: "Set by Ben",
        byMeInCaps: "Set by you",
        rate: "44.1 kHz",
        oddRate: "44.1 kHz",
        nobody: [
          "Nobody has sent a stem yet. Ben has parts to bounce.",
          "Nobody has sent a stem yet. Ben and Cleo have parts to bounce.",
          "Every part is yours so far. Once someone else has a part, their stems arrive here.",
        ],
        caps: [null, "You", true],
        none: "You have no parts in this song. Change the contract to add one.",
        away: [false, "Pick a folder…", "This project isn't on this computer yet: pick a folder. Saves leave received stems out.", "from Ben · just now · changed since"],
        otherBanner: 0,
        nothingNew: ["Nothing new to bring in.", "The stems are in …/Song/Received stems. Drag them in.", "Bass is out of date."],
        short: ["In …\\Song\\Received stems", "In …/Received stems", "In /x/Song"],
        hostile: [0, "<img src=x onerror=alert(1)>"],
        why: ["Dovrel can't see inside this part's project, so Ben says when it changes", false, "changed since the bounce"],
        live: [false, true, false, false],
      });
      assert.deepEqual(pageErrors(c.page), [], c.page.stacks.join("\n"));
    } finally {
      await c.done();
    }
  });
});
