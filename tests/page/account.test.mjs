// The account-level dialogs and sign-in against the real commands: who you are, sharing a
// project, inviting, getting a copy, moving, joining, deleting and leaving, reporting a problem,
// and signing in by e-mail code with the loopback sign-in service. Every dialog is shot.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { cleanup, cli, launch, openComputer, pageErrors, shot, startServices, tempDir, toastSays } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

function project(folder, file = "Song.rpp", body = "<REAPER_PROJECT\n>\n") {
  writeFileSync(path.join(folder, file), body);
}

// A refused command is a failed request in the browser's log; only the page's own errors count.
const dlg = (page) => page.locator("#dlg[open]");

async function dialogText(page) {
  await dlg(page).waitFor();
  return page.evaluate(() => ({
    title: $("dlg-form").querySelector("h3").textContent,
    text: [...$("dlg-form").querySelectorAll("p:not([hidden])")].map((p) => p.textContent),
    labels: [...$("dlg-form").querySelectorAll("label")].map((l) => l.firstChild.textContent),
    buttons: [...$("dlg-form").querySelectorAll("button")].map((b) => b.textContent),
  }));
}

// What the page asked the system to open, once it asked for anything (the call isn't awaited).
async function openedSoon(page, server) {
  for (let i = 0; i < 40; i++) {
    const { opened } = await server.seen();
    if (opened.length) return opened;
    await page.waitForTimeout(50);
  }
  return [];
}

async function closedDialog(page) {
  await page.waitForFunction(() => !$("dlg").open);
}

describe("who you are and sharing a project", () => {
  test("the identity dialog is \"You\" once a folder is set; its folder label and the computer's line", async () => {
    const store = tempDir("dovrel-store-");
    const c = await openComputer(browser, "Ana", "ana-laptop", store);
    const { page } = c;
    try {
      await page.evaluate(() => void editIdentity());
      const d = await dialogText(page);
      assert.equal(d.title, "You");
      assert.deepEqual(d.labels, ["Name", "Dovrel folder you sync (in Dropbox, Google Drive or iCloud Drive)"]);
      assert.match(d.text[1], /^This computer: ana-laptop · \d+ plugins found$/);
      // Without a sign-in service there is no account line.
      assert.equal(await page.locator("#dlg .acct").count(), 0);
      assert.equal(await page.inputValue('input[name="user"]'), "Ana");
      assert.equal(await page.inputValue('input[name="root"]'), store);
      await shot(page, "dialog-you");
      await page.locator('input[name="user"]').fill("Ana Lucía");
      await page.locator('input[name="user"]').press("Enter");
      await closedDialog(page);
      await page.waitForFunction(() => app.user === "Ana Lucía");
      assert.deepEqual(pageErrors(page), []);
    } finally {
      await c.done();
      cleanup(store);
    }
  });

  test("sharing: the name follows the folder, the hosted choice waits for an account, the invite help follows", async () => {
    const store = tempDir("dovrel-store-");
    const parent = tempDir("dovrel-songs-");
    const folder = path.join(parent, "Night Drive Project");
    mkdirSync(folder);
    project(folder);
    const c = await openComputer(browser, "Ana", "ana-laptop", store);
    const { page, server } = c;
    try {
      await page.evaluate(() => void shareProject());
      const d = await dialogText(page);
      assert.equal(d.title, "Share a project");
      assert.deepEqual(d.labels.slice(0, 2), ["Project folder", "Name"]);
      assert.deepEqual(d.buttons, ["Choose…", "Cancel", "Share"]);
      const sync = await page.evaluate(() => {
        const radio = document.querySelector('input[name="where"][value="sync"]');
        return {
          disabled: radio.disabled,
          off: radio.closest("label").classList.contains("off"),
          folder: document.querySelector('input[name="where"][value="folder"]').checked,
          soon: [...radio.closest("label").querySelectorAll(".soon")].map((s) => s.textContent),
          tip: document.querySelector("#dlg-form p.tip").innerHTML,
        };
      });
      assert.deepEqual(sync.soon, ["Needs a Dovrel Sync account.", "This copy of Dovrel can't sign in to one."]);
      assert.deepEqual([sync.disabled, sync.off, sync.folder], [true, true, true]);
      assert.match(sync.tip, /^Keep the project folder <b>outside<\/b> the folder you sync/);
      await server.control("folders", [folder]);
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Choose…" }).click();
      await page.waitForFunction(() => document.querySelector('input[name="name"]').value === "Night Drive");
      await shot(page, "dialog-share");
      // Typed blanks around the name are dropped: the project is shared and opened under the trimmed name.
      await page.locator('input[name="name"]').fill("  Night Drive  ");
      await page.locator('input[name="path"]').fill(folder + "/");
      assert.equal(await page.inputValue('input[name="name"]'), "  Night Drive  "); // typed, so no longer followed
      await page.locator("#share-go").click();
      await page.locator("#dlg[open] h3").getByText('"Night Drive" is shared. Now invite your collaborator').waitFor();
      assert.equal(await page.evaluate(() => current), "Night Drive");
      const invite = await dialogText(page);
      const shown = store.split("/").pop();
      assert.deepEqual(invite.buttons, [`Show the ${shown} folder`, "Done"]);
      assert.equal(
        await page.locator("#dlg ol.steps li").first().innerHTML(),
        `<b>Share the "${shown}" folder with them</b> in Dropbox (or Google Drive, iCloud Drive…): right-click it › Share, and add their email. Share that whole folder once; every project you share later goes through it too.`
      );
      await shot(page, "dialog-invite-folder");
      await page.locator("#dlg").getByRole("button", { exact: true, name: `Show the ${shown} folder` }).click();
      await closedDialog(page);
      assert.deepEqual(await openedSoon(page, server), [store]);
      assert.deepEqual(pageErrors(page), [], page.stacks.join("\n"));
    } finally {
      await c.done();
      cleanup(store, parent);
    }
  });

  test("cancelling the share dialog, or leaving the folder empty, shares nothing", async () => {
    const store = tempDir("dovrel-store-");
    const c = await openComputer(browser, "Ana", "ana-laptop", store);
    const { page } = c;
    try {
      for (const how of ["cancel", "empty"]) {
        await page.evaluate(() => void shareProject());
        await dlg(page).waitFor();
        if (how === "cancel") await page.locator("#dlg").getByRole("button", { exact: true, name: "Cancel" }).click();
        else {
          await page.locator('input[name="name"]').fill("Song");
          await page.locator("#share-go").click();
        }
        await closedDialog(page);
      }
      assert.deepEqual(await page.evaluate(async () => (await invoke("state")).projects), []);
    } finally {
      await c.done();
      cleanup(store);
    }
  });
});

// Ana shares a song into the folder; Ben gets a copy through the dialog on his own computer.
describe("getting a copy, moving, deleting and leaving", () => {
  let store;
  let anaFolder;
  let benParent;
  let ana;
  let ben;

  before(async () => {
    store = tempDir("dovrel-store-");
    anaFolder = tempDir("dovrel-ana-");
    benParent = tempDir("dovrel-ben-");
    project(anaFolder);
    ana = await openComputer(browser, "Ana", "ana-laptop", store);
    ben = await openComputer(browser, "Ben", "ben-studio", store);
    await ana.page.evaluate(async (p) => {
      await call("add_project", { name: "Night Drive", path: p, onSync: false });
      await call("take", { name: "Night Drive" });
      await loadApp();
    }, anaFolder);
  });
  after(async () => {
    await ana.done();
    await ben.done();
    cleanup(store, anaFolder, benParent);
  });

  test("a copy needs a folder, shows its failure with \"Try again\", then lands and says so", async () => {
    const { page } = ben;
    await page.evaluate(() => loadApp());
    await page.evaluate(() => select("Night Drive"));
    await page.locator("#phead .proj-name").waitFor();
    await page.evaluate(() => void getCopy());
    const d = await dialogText(page);
    assert.equal(d.title, 'Get "Night Drive" on this computer');
    assert.equal(d.text[0], "Choose where the project folder should go. Somewhere outside the folder you sync, like Music.");
    assert.deepEqual(d.buttons, ["Choose…", "Cancel", "Get a copy"]);
    await page.locator('input[name="parent"]').fill("   ");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Get a copy" }).click();
    await page.locator("#dlg p.field-error:not([hidden])").getByText("Choose a folder to put it in.").waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.name), "parent");
    // A file where the folder should be: the command's refusal stays in the dialog, which offers another try.
    const notAFolder = path.join(benParent, "notes.txt");
    writeFileSync(notAFolder, "not a folder");
    await page.locator('input[name="parent"]').fill(notAFolder);
    assert.equal(await page.locator("#dlg p.field-error").isHidden(), true); // a new folder, a new chance
    await page.locator('input[name="parent"]').press("Enter");
    await page.locator("#dlg button.primary").getByText("Try again").waitFor();
    const failed = await page.evaluate(() => ({
      error: document.querySelector("#dlg p.field-error").textContent,
      progress: document.querySelector("#dlg p.copying").hidden,
      enabled: [...$("dlg-form").querySelectorAll("button, input")].every((c) => !c.disabled),
    }));
    assert.notEqual(failed.error, "");
    assert.deepEqual([failed.progress, failed.enabled], [true, true]);
    await shot(page, "dialog-get-copy-failed");
    await page.locator('input[name="parent"]').fill(benParent);
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Try again" }).click();
    await toastSays(page, '"Night Drive" is on this computer now. Open it from here.');
    assert.equal(await page.evaluate(async () => (await invoke("state")).projects[0].on_this_computer), true);
  });

  test("moving while someone else holds the set only explains", async () => {
    const { page } = ben;
    await page.evaluate(() => refresh());
    await page.waitForFunction(() => view && view.holder && view.holder.user === "Ana");
    await page.evaluate(() => void moveProject());
    const d = await dialogText(page);
    assert.equal(d.title, 'Move "Night Drive" to Dovrel Sync');
    assert.deepEqual(d.text, [
      "Ana has the set right now. You can move the project once it's handed back, so nothing that's saved meanwhile gets left behind.",
    ]);
    assert.deepEqual(d.buttons, ["OK"]);
    await shot(page, "dialog-move-held");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "OK" }).click();
    await closedDialog(page);
    assert.equal(await page.evaluate(() => onSync("Night Drive")), false);
  });

  test("moving onto the service: the dialog counts versions and people; the refusal shows as it stands", async () => {
    const { page } = ana;
    await page.evaluate(() => select("Night Drive"));
    await page.waitForFunction(() => view && view.machines && view.machines.length === 2);
    await page.evaluate(() => void moveProject());
    const d = await dialogText(page);
    assert.equal(d.title, 'Move "Night Drive" to Dovrel Sync');
    assert.equal(d.text[0], "All 1 version, with notes, bounces and settings, go up to Dovrel Sync. From then on we host it: no Dropbox needed.");
    const steps = await page.locator("#dlg ol.steps li").allTextContents();
    assert.equal(steps[2], "Ben follows with an invite link you send. Their own copy carries on.");
    assert.deepEqual(d.buttons, ["Cancel", "Move to Dovrel Sync"]);
    await shot(page, "dialog-move-to-sync");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Move to Dovrel Sync" }).click();
    // "Moving to Dovrel Sync…" shows first; without an account the command refuses at once, and
    // the page shows its sentence as it stands and stays as it was.
    await page.locator("#toast:not([hidden]):not(.ok)").waitFor();
    assert.equal(await page.locator("#toast").textContent(), "Sign in to Dovrel Sync first.");
    assert.equal(await page.evaluate(() => onSync("Night Drive")), false);
  });

  test("delete and leave ask first: delete only once the name is typed exactly", async () => {
    const { page } = ana;
    await page.evaluate(() => void deleteForEveryone("Night Drive"));
    const d = await dialogText(page);
    assert.equal(d.title, "Delete “Night Drive” for everyone?");
    assert.equal(await page.locator("#del-go").isDisabled(), true);
    await page.locator('input[name="confirm"]').fill("night drive");
    assert.equal(await page.locator("#del-go").isDisabled(), true);
    await page.locator('input[name="confirm"]').fill("Night Drive");
    assert.equal(await page.locator("#del-go").isDisabled(), false);
    await shot(page, "dialog-delete");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Keep it" }).click();
    await closedDialog(page);
    await page.evaluate(() => void leaveProject("Night Drive"));
    const leave = await dialogText(page);
    assert.equal(leave.title, "Leave “Night Drive”?");
    assert.deepEqual(leave.buttons, ["Stay", "Leave"]);
    await shot(page, "dialog-leave");
    await page.locator("#dlg").getByRole("button", { exact: true, name: "Stay" }).click();
    await closedDialog(page);
    assert.equal(await page.evaluate(() => current), "Night Drive");
  });
});

describe("joining and inviting without a service", () => {
  test("a join link on a copy that can't sign in explains, and an invite shows the command's answer", async () => {
    const store = tempDir("dovrel-store-");
    const folder = tempDir("dovrel-song-");
    project(folder);
    const c = await openComputer(browser, "Ana", "ana-laptop", store);
    const { page, server } = c;
    try {
      await server.control("links", ["dovrel://join/abc123"]);
      const d = await dialogText(page);
      assert.equal(d.title, "Join a project on Dovrel Sync");
      assert.deepEqual(d.buttons, ["OK"]);
      await shot(page, "dialog-join-no-service");
      await page.locator("#dlg").getByRole("button", { exact: true, name: "OK" }).click();
      await closedDialog(page);
      // The pasted-link dialog trims what was pasted and goes the same way.
      await page.evaluate(() => void joinWithLink());
      const paste = await dialogText(page);
      assert.equal(paste.title, "Join with a link");
      assert.equal(await page.getAttribute('input[name="link"]', "placeholder"), "dovrel://join/…");
      await shot(page, "dialog-join-with-link");
      await page.locator('input[name="link"]').fill("  dovrel://join/abc123  ");
      await page.locator('input[name="link"]').press("Enter");
      await page.locator("#dlg[open] h3").getByText("Join a project on Dovrel Sync").waitFor();
      await page.locator("#dlg").getByRole("button", { exact: true, name: "OK" }).click();
      await closedDialog(page);
      // Inviting on the service without a sign-in: its answer is the toast, and no dialog opens.
      await page.evaluate((p) => call("add_project", { name: "Night Drive", path: p, onSync: false }), folder);
      await page.evaluate(() => syncInvite("Night Drive"));
      await page.locator("#toast:not([hidden]):not(.ok)").waitFor();
      assert.equal(await page.locator("#toast").textContent(), "Sign in to Dovrel Sync first.");
      assert.equal(await page.evaluate(() => $("dlg").open), false);
    } finally {
      await c.done();
      cleanup(store, folder);
    }
  });
});

describe("the join dialog and copy progress", () => {
  test("what the join dialog asks depends on the invite; the inviter's words stay text", async () => {
    const store = tempDir("dovrel-store-");
    const c = await openComputer(browser, "Ana", "ana-laptop", store);
    const { page } = c;
    try {
      const hostile = "<img src=x onerror=alert(1)>";
      const cases = await page.evaluate((by) => {
        const invite = (more) => ({ name: "Night Drive", by: "ben@example.com", expires: "2026-03-18T12:00:00Z", ...more });
        const newest = { message: by, time: "2026-03-10T12:00:00Z", size: 12500000 };
        const read = (html) => {
          const box = document.createElement("form");
          box.innerHTML = html;
          return {
            by: box.querySelector(".join-by").textContent,
            facts: [...box.querySelectorAll(".join-facts > div")].map((f) => f.textContent),
            folder: !!box.querySelector('input[name="parent"]'),
            primary: box.querySelector("button.primary").textContent,
            images: box.querySelectorAll("img").length,
          };
        };
        return {
          download: read(joinDialog(invite({ by_name: by, versions: 3, newest }), false, false)),
          empty: read(joinDialog(invite({ versions: 0 }), false, true)),
          have: read(joinDialog(invite({ versions: 3, newest }), true, false)),
        };
      }, hostile);
      assert.deepEqual(cases.download, {
        by: `${hostile} invited you to · ben@example.com`,
        facts: ["Versions3", `Newest“${hostile}” · ${cases.download.facts[1].split(" · ").pop()}`, "To download12.5 MB"],
        folder: true,
        primary: "Join and download",
        images: 0,
      });
      assert.deepEqual(cases.empty, { by: "ben@example.com invited you to", facts: ["VersionsNone yet"], folder: false, primary: "Join", images: 0 });
      assert.deepEqual([cases.have.folder, cases.have.primary, cases.have.facts.length], [false, "Join", 2]);
      await page.evaluate((by) => {
        void dialog(joinDialog({ name: "Night Drive", by: "ben@example.com", by_name: by, versions: 3, expires: "2026-03-18T12:00:00Z", newest: { message: "Drums in", time: "2026-03-10T12:00:00Z", size: 12500000 } }, false, false));
      }, "Ben");
      await page.waitForTimeout(300);
      await shot(page, "dialog-join");
    } finally {
      await c.done();
      cleanup(store);
    }
  });

  test("the progress line: megabytes, files, the bar's share; no bytes leave it as it was", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null);
    try {
      const lines = await c.page.evaluate(() => {
        const form = document.createElement("form");
        form.innerHTML = copyParts();
        const show = (p) => {
          showCopyProgress(form, p);
          return [form.querySelector(".what").textContent, form.querySelector(".bar > span").style.width];
        };
        return [
          show({ files: 3, files_done: 0, bytes: 0, bytes_done: 0 }),
          show({ files: 1, files_done: 0, bytes: 5250000, bytes_done: 1000000 }),
          show({ files: 12, files_done: 4, bytes: 250000000, bytes_done: 9990000 }),
          show(null),
        ];
      });
      assert.deepEqual(lines, [
        ["Getting the files…", ""],
        ["1.0 of 5.3 MB · 0 of 1 file", "19%"],
        ["10.0 of 250 MB · 4 of 12 files", "4%"],
        ["10.0 of 250 MB · 4 of 12 files", "4%"],
      ]);
    } finally {
      await c.done();
    }
  });
});

describe("reporting a problem", () => {
  // No address, or the build's reserved one that nothing answers: the dialog asks for nothing,
  // and the command line refuses with the same sentence.
  for (const [what, hub] of [["no report address", ""], ["the build's reserved address", "https://hub.dovrel.invalid/"]]) {
    test(`with ${what} the dialog says reports can't be sent`, async () => {
      const c = await openComputer(browser, "Ana", "ana-laptop", null, { env: { DOVREL_HUB: hub } });
      try {
        assert.equal(await c.page.evaluate(() => app.can_report), false);
        await c.page.evaluate(() => void reportProblem());
        const d = await dialogText(c.page);
        assert.equal(d.title, "Report a problem");
        assert.deepEqual(d.text, ["This copy of Dovrel can't send problem reports."]);
        assert.deepEqual(d.labels, []);
        assert.deepEqual(d.buttons, ["OK"]);
        assert.throws(() => cli(c.server.configDir, ["report", "-", "The tour"], { DOVREL_HUB: hub }), /This copy of Dovrel can't send problem reports\./);
      } finally {
        await c.done();
      }
    });
  }
});

describe("signing in with the loopback services", () => {
  let services;
  before(async () => {
    services = await startServices();
  });
  after(async () => {
    await services.stop();
  });

  test("by e-mail code: a wrong code, a new code, a code typed with a space; then signing out", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null, { env: services.env });
    const { page } = c;
    try {
      // With a sign-in service the first start asks nothing; the "You" dialog offers the sign-in.
      assert.equal(await page.evaluate(() => $("dlg").open), false);
      await page.evaluate(() => void editIdentity());
      const you = await dialogText(page);
      assert.equal(you.title, "Use a folder you sync");
      assert.equal(await page.locator("#dlg .acct").textContent(), "Dovrel Sync: not signed inSign in");
      await shot(page, "dialog-you-not-signed-in");
      await page.locator("#dlg .acct button").click();
      const d = await dialogText(page);
      assert.equal(d.title, "Sign in to Dovrel Sync");
      assert.equal(d.text[0], "We host your projects, so nobody needs Dropbox. The people you invite join free. New here? Signing in makes your account.");
      assert.deepEqual(d.buttons, ["Cancel", "Email me a code"]); // no providers, no divider
      assert.equal(await page.locator("#dlg .or").count(), 0);
      await shot(page, "dialog-sign-in");
      await page.locator('input[name="email"]').fill("  ana@example.com ");
      await page.locator('input[name="email"]').press("Enter");
      await page.locator("#dlg[open] h3").getByText("Check your email").waitFor();
      const code = await dialogText(page);
      assert.equal(code.title, "Check your email");
      assert.equal(await page.locator("#dlg-form p b").textContent(), "ana@example.com");
      assert.deepEqual(code.buttons, ["Send a new code", "Cancel", "Sign in"]);
      const mailed = await services.code("ana@example.com");
      assert.match(mailed, /^\d{6}$/);
      // Five digits wait; a sixth wrong one goes to the service, whose refusal stays in the dialog.
      const wrong = mailed === "000000" ? "111111" : "000000";
      await page.locator('input[name="code"]').pressSequentially(wrong.slice(0, 5));
      assert.equal(await page.locator("#dlg p.field-error").isHidden(), true);
      await page.locator('input[name="code"]').pressSequentially(wrong.slice(5));
      await page.locator("#dlg p.field-error:not([hidden])").waitFor();
      assert.equal(await page.locator("#dlg p.field-error").textContent(), "That code is wrong or has run out. Check it, or ask for a new one.");
      assert.equal(await page.evaluate(() => $("dlg").open), true);
      await shot(page, "dialog-check-email-wrong-code");
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Send a new code" }).click();
      await toastSays(page, "A new code is on its way.");
      assert.equal(await page.locator("#dlg p.field-error").isHidden(), true);
      const fresh = await services.code("ana@example.com");
      // Pasted with a blank between the third and the fourth digit: it signs in by itself.
      await page.locator('input[name="code"]').fill(`${fresh.slice(0, 3)} ${fresh.slice(3)}`);
      await toastSays(page, "Signed in to Dovrel Sync as ana@example.com.");
      await closedDialog(page);
      assert.deepEqual(await page.evaluate(() => [app.account, app.sync_ready]), ["ana@example.com", true]);
      // The "You" dialog now names the account; its "Sign out" signs out.
      await page.evaluate(() => void editIdentity());
      await dlg(page).waitFor();
      assert.equal(await page.locator("#dlg .acct span").first().innerHTML(), "Dovrel Sync: <b>ana@example.com</b>");
      await shot(page, "dialog-you-signed-in");
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Sign out" }).click();
      await toastSays(page, "Signed out of Dovrel Sync on this computer.");
      assert.equal(await page.evaluate(() => app.account), null);
      assert.deepEqual(pageErrors(page), []);
    } finally {
      await c.done();
    }
  });

  test("sharing without an account: \"Sign in or make one\" signs in, then the share dialog opens again", async () => {
    const store = tempDir("dovrel-store-");
    const c = await openComputer(browser, "Ana", "ana-laptop", store, { env: services.env });
    const { page } = c;
    try {
      await page.evaluate(() => void shareProject());
      await dlg(page).waitFor();
      assert.equal(await page.evaluate(() => document.querySelector('input[name="where"][value="sync"]').disabled), true);
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Sign in or make one" }).click();
      await page.locator("#dlg[open] h3").getByText("Sign in to Dovrel Sync").waitFor();
      await page.locator('input[name="email"]').fill("ana@example.com");
      await page.locator('input[name="email"]').press("Enter");
      await page.locator("#dlg[open] h3").getByText("Check your email").waitFor();
      await page.locator('input[name="code"]').fill(await services.code("ana@example.com"));
      await page.locator("#dlg[open] h3").getByText("Share a project").waitFor();
      const again = await page.evaluate(() => ({
        sync: document.querySelector('input[name="where"][value="sync"]').checked,
        go: $("share-go").textContent,
        tip: !!document.querySelector("#dlg-form p.tip"),
      }));
      assert.deepEqual(again, { sync: true, go: "Share with Dovrel Sync", tip: false });
      await page.waitForTimeout(300);
      await shot(page, "dialog-share-signed-in");
      // Picking the folder choice again words the button for it.
      await page.locator('input[name="where"][value="folder"]').check();
      assert.equal(await page.locator("#share-go").textContent(), "Share");
    } finally {
      await c.done();
      cleanup(store);
    }
  });

  test("the e-mail dialog keeps the address sent, not one typed and cancelled; Escape leaves the code dialog", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null, { env: services.env });
    const { page } = c;
    try {
      const first = page.evaluate(() => signIn());
      await page.locator('input[name="email"]').fill("not an address");
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Email me a code" }).click();
      await page.locator("#dlg p.field-error:not([hidden])").waitFor();
      assert.equal(await page.locator("#dlg p.field-error").textContent(), "That doesn't look like an email address. Check it for typos.");
      await page.keyboard.press("Escape");
      assert.equal(await first, false);
      const second = page.evaluate(() => signIn());
      await dlg(page).waitFor();
      assert.equal(await page.inputValue('input[name="email"]'), "not an address");
      await page.locator('input[name="email"]').fill("ben@example.com");
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Cancel" }).click();
      assert.equal(await second, false);
      const third = page.evaluate(() => signIn());
      await dlg(page).waitFor();
      assert.equal(await page.inputValue('input[name="email"]'), "not an address");
      await page.locator('input[name="email"]').fill("ana@example.com");
      await page.locator('input[name="email"]').press("Enter");
      await page.locator("#dlg[open] h3").getByText("Check your email").waitFor();
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Send a new code" }).click();
      await toastSays(page, "A new code is on its way.");
      await page.keyboard.press("Escape");
      assert.equal(await third, false);
      assert.equal(await page.evaluate(() => app.account), null);
    } finally {
      await c.done();
    }
  });

  test("a join link asks to sign in first; the \"signed-in\" event's error is a toast and keeps the link", async () => {
    const c = await openComputer(browser, "Ana", "ana-laptop", null, { env: services.env });
    const { page, server } = c;
    try {
      await server.control("links", ["dovrel://join/abc123"]);
      const d = await dialogText(page);
      assert.equal(d.title, "Sign in to Dovrel Sync");
      assert.equal(d.text[0], "Someone invited you to a project on Dovrel Sync. Sign in to join it. New here? Signing in makes your account.");
      await page.keyboard.press("Escape");
      await closedDialog(page);
      assert.equal(await page.evaluate(() => joinAfterSignIn), "dovrel://join/abc123");
      const why = "Signing in didn't work (the sign-in service answered 500).";
      await server.control("emit", { event: "signed-in", payload: why });
      await page.locator("#toast:not([hidden]):not(.ok)").getByText(why, { exact: true }).waitFor();
      assert.equal(await page.evaluate(() => joinAfterSignIn), "dovrel://join/abc123");
      // Signed in by code, the join goes on to read the invite; the service's refusal of an unknown
      // code shows as it stands.
      await server.control("links", ["dovrel://join/abc123"]);
      await page.locator('input[name="email"]').fill("ana@example.com");
      await page.locator('input[name="email"]').press("Enter");
      await page.locator("#dlg[open] h3").getByText("Check your email").waitFor();
      await page.locator('input[name="code"]').fill(await services.code("ana@example.com"));
      await page.locator("#toast:not([hidden]):not(.ok)").getByText("That invite link has expired.", { exact: true }).waitFor();
      assert.equal(await page.evaluate(() => joinAfterSignIn), null);
    } finally {
      await c.done();
    }
  });

  test("a report: an empty title keeps what was typed; the hub's refusal reopens it; then it is sent", async () => {
    const store = tempDir("dovrel-store-");
    const c = await openComputer(browser, "Ana", "ana-laptop", store, { env: services.env });
    const { page } = c;
    try {
      await page.evaluate(() => loadApp());
      await page.evaluate(() => void reportProblem());
      const d = await dialogText(page);
      assert.equal(d.title, "Report a problem");
      assert.deepEqual(d.labels, ["What kind", "In short", "What happened, and what did you expect?", "Your tester code (from the page your invite link opened)"]);
      assert.equal(d.text.at(-1), "Sent along: your Dovrel and DAW versions, your plugin list. Never audio.");
      await page.selectOption('select[name="kind"]', "idea");
      await page.locator('textarea[name="body"]').fill("The <b>tour</b> could say more.");
      await page.locator('input[name="token"]').fill("tester-123");
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Send" }).click();
      // Said under the field it is about, with the field ready to type in.
      await page.locator("#dlg label:has(input[name=title]) + p.field-error").getByText("Write a few words about the problem.").waitFor();
      assert.equal(await page.evaluate(() => document.activeElement.name), "title");
      assert.equal(await page.locator("#dlg p.problem").count(), 0);
      assert.deepEqual(
        await page.evaluate(() => [$("dlg-form").elements.kind.value, $("dlg-form").elements.body.value, $("dlg-form").elements.token.value]),
        ["idea", "The <b>tour</b> could say more.", "tester-123"]
      );
      await shot(page, "dialog-report");
      await services.control("hub", { status: 500, body: "{}" });
      await page.locator('input[name="title"]').fill("More words in the tour");
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Send" }).click();
      await page.locator("#dlg p.problem").getByText("The report didn't go through. Try again in a bit.").waitFor();
      await services.control("hub", { status: 200, body: "{}" });
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Send" }).click();
      await toastSays(page, "Sent. Thanks!");
      const reports = (await services.control("reports")).map((r) => JSON.parse(r));
      const mine = reports.find((r) => JSON.stringify(r).includes("More words in the tour"));
      assert.ok(mine, "the hub got the report");
      assert.ok(JSON.stringify(mine).includes("The <b>tour</b> could say more."));
    } finally {
      await c.done();
      cleanup(store);
    }
  });
});

describe("signing in with a provider", () => {
  test("with Apple on, the dialog offers it above the e-mail; choosing it opens the browser", async () => {
    const services = await startServices();
    await services.control("providers", { apple: true, google: false });
    const c = await openComputer(browser, "Ana", "ana-laptop", null, { env: services.env });
    const { page, server } = c;
    try {
      await page.waitForFunction(async () => (await invoke("state")).sign_in.apple === true);
      await page.evaluate(() => loadApp());
      const result = page.evaluate(() => signIn());
      const d = await dialogText(page);
      assert.deepEqual(d.buttons, ["Continue with Apple", "Cancel", "Email me a code"]);
      assert.equal(await page.locator("#dlg .or").textContent(), "or with your email");
      await shot(page, "dialog-sign-in-apple");
      await page.locator("#dlg").getByRole("button", { exact: true, name: "Continue with Apple" }).click();
      assert.equal(await result, false);
      await toastSays(page, "Finish signing in with Apple in your browser. Dovrel picks it up from there.");
      const opened = await openedSoon(page, server);
      assert.equal(opened.length, 1);
      assert.match(opened[0], /^http:\/\/127\.0\.0\.1:\d+\/auth\/v1\/authorize\?.*provider=apple/);
    } finally {
      await c.done();
      await services.stop();
    }
  });
});
