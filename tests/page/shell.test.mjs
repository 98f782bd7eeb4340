// The page shell in a real browser: its files, start-up, helpers, toast, dialog, command bridge,
// poll and refresh, against the real commands.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { cleanup, launch, openPage, root, shot, startServer, tempDir, waitText } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

// Opens a page on a fresh computer; the identity dialog of a first start is closed again.
async function freshPage(options = {}) {
  const server = await startServer();
  const page = await openPage(browser, server, options);
  await page.locator("#dlg[open]").waitFor();
  await page.evaluate(() => $("dlg").close());
  return { server, page, async done() { await page.context().close(); await server.stop(); cleanup(server.configDir); } };
}

describe("the page's files", () => {
  const files = [
    ["/index.html", "text/html"],
    ["/style.css", "text/css"],
    ...["app", "account", "side", "notes", "files", "home", "thread", "panel", "listen", "changes",
      "names", "story", "workflow", "stems", "together", "now", "line", "suggest", "tour"].map(
      (s) => [`/${s}.js`, "text/javascript"]),
    ["/mark.svg", "image/svg+xml"],
    ["/fonts/funnel-display.woff2", "font/woff2"],
    ["/fonts/OFL.txt", "text/plain"],
  ];

  test("all 24 are served with their content types, and nothing else is", async () => {
    assert.equal(files.length, 24);
    const server = await startServer();
    try {
      for (const [key, type] of files) {
        const res = await fetch(server.url + key.slice(1));
        assert.equal(res.status, 200, key);
        assert.ok(res.headers.get("content-type").startsWith(type), `${key}: ${res.headers.get("content-type")}`);
        assert.ok((await res.arrayBuffer()).byteLength > 0, key);
      }
      assert.equal((await fetch(server.url + "missing.js")).status, 404);
      const licence = await (await fetch(server.url + "fonts/OFL.txt")).text();
      assert.match(licence, /SIL Open Font License/);
    } finally {
      await server.stop();
      cleanup(server.configDir);
    }
  });

  test("every top-level name is declared by exactly one script", () => {
    const declared = new Map();
    const ui = path.join(root, "ui");
    for (const file of readdirSync(ui).filter((f) => f.endsWith(".js"))) {
      const text = readFileSync(path.join(ui, file), "utf8");
      for (const m of text.matchAll(/^(?:async\s+)?(?:function\*?|let|const|var|class)\s+([A-Za-z_$][\w$]*)/gm)) {
        const where = declared.get(m[1]);
        assert.equal(where, undefined, `${m[1]} is declared in ${where} and ${file}`);
        declared.set(m[1], file);
      }
    }
    assert.ok(declared.size > 40);
  });

  test("the page loads without a single error, and a duplicated name would be one", async () => {
    const { page, server, done } = await freshPage();
    try {
      assert.deepEqual(page.errors, []);
      assert.equal(await page.title(), "Dovrel");
      // The fault the check is for: a later script declaring a name again stops that script.
      const context = await browser.newContext();
      const bridge = await (await fetch(server.url + "bridge.js")).text();
      await context.addInitScript({ content: bridge });
      const p = await context.newPage();
      const errors = [];
      p.on("pageerror", (e) => errors.push(String(e)));
      await p.route("**/tour.js", async (route) => {
        const res = await route.fetch();
        await route.fulfill({ response: res, body: (await res.text()) + "\nlet busy = 1;\n" });
      });
      await p.goto(server.url);
      await p.waitForFunction(() => typeof renderSide === "function");
      assert.equal(errors.length, 1);
      assert.match(errors[0], /busy/);
      assert.equal(await p.evaluate(() => typeof maybeIntro), "undefined");
      await context.close();
    } finally {
      await done();
    }
  });

  test("the display font loads from the page's own files", async () => {
    const { page, done } = await freshPage();
    try {
      const loaded = await page.evaluate(async () => {
        await document.fonts.load('800 24px "Funnel Display"');
        return document.fonts.check('800 24px "Funnel Display"');
      });
      assert.equal(loaded, true);
    } finally {
      await done();
    }
  });
});

describe("helpers", () => {
  test("esc, mb, realName, pct and change lines", async () => {
    const { page, done } = await freshPage();
    try {
      const out = await page.evaluate(() => ({
        esc: [esc(`<a href="x">Tom & Jerry's</a>`), esc(null), esc(undefined), esc(0)],
        mb: [mb(1500000000), mb(150000000), mb(15000000), mb(0)],
        realName: [realName("ADMIN"), realName("admin "), realName(" Root"), realName("Ana"), realName("")],
        pct: [pct({ bytes: 3, bytes_done: 2 }), pct({ bytes: 0, bytes_done: 0 })],
        lines: ["  + Bass", "[Song.als]", "~ track Drums", "- hyphen", "\u2212 Pad", "  note"].map(changeClass),
        list: changeList(["+ a", "<b>", "c"], 2),
      }));
      assert.deepEqual(out.esc, ["&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;", "", "", "0"]);
      assert.deepEqual(out.mb, ["1.5 GB", "150 MB", "15.0 MB", "0.0 MB"]);
      assert.deepEqual(out.realName, ["", "", "", "Ana", ""]);
      assert.deepEqual(out.pct, [66, 0]);
      assert.deepEqual(out.lines, ["add sub", "track", "track", "", "del", "sub"]);
      assert.equal(out.list, '<ul class="changes"><li class="add">New file a</li><li>&lt;b&gt;</li></ul>');
    } finally {
      await done();
    }
  });

  test("relative times in the user's time zone", async () => {
    const { page, done } = await freshPage({ clock: true });
    try {
      // The clock stands at 15:30 London time on 11 March 2026.
      const out = await page.evaluate(() =>
        [
          "2026-03-11T15:29:30Z", // 30 s ago
          "2026-03-11T14:30:20Z", // 59 min 40 s ago
          "2026-03-11T14:20:00Z",
          "2026-03-11T00:05:00Z",
          "2026-03-10T23:59:00Z",
          "2026-03-01T09:07:00Z",
          "not a time",
        ].map(when)
      );
      assert.deepEqual(out, ["just now", "60 min ago", "today 14:20", "today 00:05", "yesterday 23:59", "1 Mar 09:07", ""]);
    } finally {
      await done();
    }
  });

  test("upload lines, the first that applies", async () => {
    const { page, done } = await freshPage();
    try {
      const out = await page.evaluate(() =>
        [
          { offline: true, problem: "x", files: 2 },
          { problem: "<b>No room</b>", bytes_done: 0, files: 2, files_done: 0 },
          { problem: "late", files: 3, files_done: 1, bytes: 3e6, bytes_done: 1e6, saves: ["a"], sending: true },
          { files: 1, files_done: 0, bytes: 2e6, bytes_done: 0, saves: ["a"], sending: true },
          { files: 2, files_done: 2, saves: ["a"], sending: true },
          { files: 1, files_done: 0, bytes: 2e6, bytes_done: 0, saves: ["a"], sending: false },
          { files: 0, files_done: 0, saves: [] },
        ].map(upLine)
      );
      assert.deepEqual(out, [
        "You're offline. It goes up when you're back online.",
        "&lt;b&gt;No room&lt;/b&gt;",
        "Uploading 2 of 3 new files · 1.0 MB of 3.0 MB",
        "Uploading 1 of 1 new file · 0.0 MB of 2.0 MB",
        "Uploading the version",
        "Waiting to upload. Dovrel sends it in a moment.",
        "Handing back once your versions are up",
      ]);
    } finally {
      await done();
    }
  });

  test("setHTML replaces only changed mark-up, so a click between refreshes still lands", async () => {
    const { page, done } = await freshPage();
    try {
      const out = await page.evaluate(() => {
        const el = document.createElement("div");
        const first = setHTML(el, "<button>a</button>");
        const button = el.firstChild;
        const again = setHTML(el, "<button>a</button>");
        const kept = el.firstChild === button;
        const changed = setHTML(el, "<button>b</button>");
        return [first, again, kept, changed];
      });
      assert.deepEqual(out, [true, false, true, true]);
    } finally {
      await done();
    }
  });
});

describe("toast", () => {
  test("a new toast replaces the old, and its own delay counts from its showing", async () => {
    const { page, done } = await freshPage({ clock: true });
    try {
      const toastEl = page.locator("#toast");
      await page.evaluate(() => toast("Something broke."));
      assert.equal(await toastEl.getAttribute("class"), "");
      await page.clock.runFor(5000);
      await page.evaluate(() => toast("Saved.", true));
      assert.equal(await toastEl.textContent(), "Saved.");
      assert.equal(await toastEl.getAttribute("class"), "ok");
      await page.clock.runFor(2500); // 7500 ms after the first: the error's timer must not hide this
      assert.equal(await toastEl.isVisible(), true);
      await page.clock.runFor(200);
      assert.equal(await toastEl.isHidden(), true);
      assert.equal(await page.evaluate(() => lastError), "Something broke.");
      await page.evaluate(() => toast("Again."));
      await page.clock.runFor(6900);
      assert.equal(await toastEl.isVisible(), true);
      await page.clock.runFor(200);
      assert.equal(await toastEl.isHidden(), true);
    } finally {
      await done();
    }
  });
});

describe("calling commands", () => {
  test("a call disables the enabled buttons and gives back exactly those", async () => {
    const { page, done } = await freshPage();
    try {
      const out = await page.evaluate(async () => {
        $("home").insertAdjacentHTML("beforeend", '<button id="t-on">on</button><button id="t-off" disabled>off</button>');
        const pending = call("state");
        const during = [$("t-on").disabled, busy, document.body.classList.contains("busy")];
        $("home").insertAdjacentHTML("beforeend", '<button id="t-new" disabled>new</button>');
        await pending;
        return { during, after: [$("t-on").disabled, $("t-off").disabled, $("t-new").disabled, busy, document.body.classList.contains("busy")] };
      });
      assert.deepEqual(out.during, [true, true, true]);
      assert.deepEqual(out.after, [false, true, true, false, false]);
    } finally {
      await done();
    }
  });

  test("a refusal shows as an error toast without its FORK marker and reaches the caller", async () => {
    const { page, done } = await freshPage();
    try {
      const out = await page.evaluate(async () => {
        let caught;
        try {
          await call("no_such_command");
        } catch (refusal) {
          caught = refusal;
        }
        const quiet = await call("project", { name: "ghost" }, { quiet: true }).catch((r) => r);
        return {
          caught,
          toast: $("toast").textContent,
          quietToast: $("toast").textContent,
          quiet: typeof quiet,
          fork: refusalText("FORK: There are two versions right now. Pick which one continues before saving on top."),
          buttons: Array.from(document.querySelectorAll("button")).filter((b) => b.disabled).length,
        };
      });
      assert.equal(out.caught, "Command no_such_command not found");
      assert.equal(out.toast, "Command no_such_command not found");
      assert.equal(out.quietToast, out.toast);
      assert.equal(out.quiet, "string");
      assert.equal(out.fork, "There are two versions right now. Pick which one continues before saving on top.");
      assert.equal(out.buttons, 0);
    } finally {
      await done();
    }
  });
});

describe("dialog", () => {
  test("resolves the fields for a value, null for Cancel and Escape", async () => {
    const { page, done } = await freshPage();
    try {
      const form = `<h3>Pick</h3><label>Name<input name="n" value="Ana"></label>
        <label><input type="checkbox" name="a" value="yes" checked> a</label>
        <label><input type="checkbox" name="b" value="yes"> b</label>
        <div class="btns"><button value="">Cancel</button><button value="copy">Copy</button><button class="primary" value="ok">OK</button></div>`;
      const open = (html) => page.evaluate((h) => { window.__answer = dialog(h); }, html);
      const answer = () => page.evaluate(async () => [await window.__answer, $("dlg").returnValue]);

      await open(form);
      assert.equal(await page.evaluate(() => document.activeElement.name), "n");
      await page.getByRole("button", { name: "OK" }).click();
      assert.deepEqual(await answer(), [{ n: "Ana", a: "yes" }, "ok"]);

      await open(form);
      await page.getByRole("button", { name: "Copy" }).click();
      assert.deepEqual(await answer(), [{ n: "Ana", a: "yes" }, "copy"]);

      await open(form);
      await page.getByRole("button", { name: "Cancel" }).click();
      assert.deepEqual(await answer(), [null, ""]);

      await open(form);
      await page.keyboard.press("Escape");
      assert.deepEqual(await answer(), [null, ""]);

      // A dialog that gives way to a later one ends as cancelled; the later one's fields are its own.
      const both = await page.evaluate(async () => {
        const first = dialog('<input name="a" value="1"><button class="primary" value="ok">OK</button>');
        const second = dialog('<input name="b" value="2"><button class="primary" value="ok">OK</button>');
        await new Promise((r) => setTimeout(r, 50));
        document.querySelector("#dlg-form button.primary").click();
        return [await first, await second];
      });
      assert.deepEqual(both, [null, { b: "2" }]);
    } finally {
      await done();
    }
  });

  test("Escape closes the dialog alone, else the sheet before the panel", async () => {
    const { page, done } = await freshPage();
    try {
      await page.evaluate(() => {
        $("sheet").hidden = false;
        $("panel").hidden = false;
        window.__answer = dialog('<h3>x</h3><div class="btns"><button value="">Cancel</button></div>');
      });
      const state = () => page.evaluate(() => [$("dlg").open, $("sheet").hidden, $("panel").hidden]);
      await page.keyboard.press("Escape");
      assert.deepEqual(await state(), [false, false, false]);
      await page.keyboard.press("Escape");
      assert.deepEqual(await state(), [false, true, false]);
      await page.keyboard.press("Escape");
      assert.deepEqual(await state(), [false, true, true]);
    } finally {
      await done();
    }
  });
});

describe("start-up and identity", () => {
  test("a first start asks who you are; the picker opens near the field and fills it", async () => {
    const server = await startServer();
    const store = tempDir("dovrel-store-");
    const page = await openPage(browser, server);
    try {
      const dlg = page.locator("#dlg[open]");
      await dlg.waitFor();
      assert.equal(await dlg.locator("h3").textContent(), "Use a folder you sync");
      await shot(page, "first-start");
      await server.control("folders", [store]);
      await page.locator('input[name="root"]').fill("/nowhere/at/all");
      await page.getByRole("button", { name: "Choose…" }).click();
      await page.waitForFunction((s) => document.querySelector('input[name="root"]').value === s, store);
      assert.equal(await page.evaluate(() => $("dlg").open), true); // the picker doesn't close it
      await page.locator('input[name="user"]').fill("Ana");
      await page.getByRole("button", { name: "Save" }).click();
      await page.locator("#home .welcome .kicker").getByText("Welcome, Ana").waitFor();
      assert.equal(await page.evaluate(() => app.store_ok), true);
      assert.deepEqual((await server.seen()).asked, ["/"]); // the nearest folder that exists
      assert.deepEqual(page.errors, []);
      await shot(page, "home");
    } finally {
      await page.context().close();
      await server.stop();
      cleanup(server.configDir, store);
    }
  });

  test("an empty name is refused with its sentence", async () => {
    const server = await startServer();
    const page = await openPage(browser, server);
    try {
      await page.locator("#dlg[open]").waitFor();
      await page.locator('input[name="user"]').fill("   ");
      await page.getByRole("button", { name: "Save" }).click();
      await page.locator("#toast").getByText("Write your name, so the others know who saved what.", { exact: true }).waitFor();
      assert.equal(await page.evaluate(() => app.store_ok), false);
    } finally {
      await page.context().close();
      await server.stop();
      cleanup(server.configDir);
    }
  });

  test("other people's text enters the page as text, never as mark-up", async () => {
    const server = await startServer();
    const store = tempDir("dovrel-store-");
    const folder = tempDir("dovrel-song-");
    writeFileSync(path.join(folder, "Song.rpp"), "<REAPER_PROJECT\n>\n");
    const page = await openPage(browser, server);
    const hostile = `<img src=x onerror="window.__owned=1">`;
    // Project names can't hold < or >, but entities and quotes must come out as typed.
    const song = "Tom &lt;b&gt; & Jerry's mix";
    try {
      await page.locator("#dlg[open]").waitFor();
      await page.evaluate(() => $("dlg").close());
      await page.evaluate(async ([user, root]) => {
        await call("set_identity", { user, storeRoot: root });
      }, [hostile, store]);
      await page.evaluate(async ([name, p]) => {
        await call("add_project", { name, path: p, onSync: false });
        await loadApp();
      }, [song, folder]);
      await page.locator("#side .side-name").first().waitFor();
      const out = await page.evaluate(() => ({
        images: document.querySelectorAll("#side img:not([src='mark.svg']), #home img").length,
        side: document.querySelector("#side .side-name").textContent,
        greeting: $("home").querySelector("h1").textContent.replace(/^(Up late|Good morning|Good afternoon|Good evening), /, ""),
        owned: window.__owned === 1,
      }));
      assert.deepEqual(out, {
        images: 0,
        side: song,
        greeting: hostile,
        owned: false,
      });
      await page.locator("#side .side-name").first().click();
      await page.locator("#project .proj-name").waitFor();
      assert.equal(await page.locator("#project .proj-name").textContent(), song);
      assert.equal(await page.evaluate(() => window.__owned === 1), false);
      await shot(page, "project");
    } finally {
      await page.context().close();
      await server.stop();
      cleanup(server.configDir, store, folder);
    }
  });

  test("a project the commands refuse shows the refusal under a way back", async () => {
    const { page, done } = await freshPage();
    try {
      const refusal = await page.evaluate(() => invoke("project", { name: "ghost" }).catch((r) => r));
      await page.evaluate(() => select("ghost"));
      const banner = page.locator("#project .banner.bad");
      await banner.waitFor();
      assert.equal(await banner.textContent(), refusal);
      await page.locator("#home-btn").click();
      await page.locator("#home").waitFor();
      assert.deepEqual(await page.evaluate(() => [current, $("project").hidden]), [null, true]);
    } finally {
      await done();
    }
  });
});

describe("poll and refresh", () => {
  test("every 4 s while visible; only every fourth tick while hidden; 400 ms after coming back", async () => {
    const { page, done } = await freshPage({ clock: true });
    try {
      let states = 0;
      page.on("request", (r) => {
        if (r.url().endsWith("/ipc/state")) states += 1;
      });
      // The page's clock is stopped, so the wait for its requests to show runs on node's.
      const settle = async () => {
        await page.evaluate(() => 0);
        await new Promise((r) => setTimeout(r, 150));
      };
      await page.clock.runFor(4000);
      await settle();
      assert.equal(states, 1);
      await page.evaluate(() => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
      });
      const before = await page.evaluate(() => tick);
      // Hidden: of the next eight ticks, the two whose count is a multiple of 4 refresh.
      await page.clock.runFor(8 * 4000);
      await settle();
      assert.equal(await page.evaluate(() => tick), before + 8);
      assert.equal(states, 3);
      await page.evaluate(() => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
        document.dispatchEvent(new Event("visibilitychange"));
      });
      await page.clock.runFor(399);
      await settle();
      assert.equal(states, 3);
      await page.clock.runFor(2);
      await settle();
      assert.equal(states, 4);
    } finally {
      await done();
    }
  });

  test("a refresh names the answer it holds: unchanged leaves the page as it was, a save comes as its rows", async () => {
    const server = await startServer();
    const store = tempDir("dovrel-store-");
    const folder = tempDir("dovrel-song-");
    writeFileSync(path.join(folder, "Song.rpp"), "<REAPER_PROJECT\n>\n");
    const page = await openPage(browser, server);
    try {
      await page.locator("#dlg[open]").waitFor();
      await page.evaluate(() => $("dlg").close());
      await page.evaluate(async ([root, p]) => {
        await call("set_identity", { user: "Ann", storeRoot: root });
        await call("add_project", { name: "Song", path: p, onSync: false });
        await loadApp();
        await select("Song");
      }, [store, folder]);
      await page.locator("#thread .ver").first().waitFor();
      // Every answer of the project command the page gets from now on.
      await page.evaluate(() => {
        window.__answers = [];
        const real = invoke;
        invoke = async (name, args) => {
          const answer = await real(name, args);
          if (name === "project") window.__answers.push([args.have, answer]);
          return answer;
        };
      });
      const rest = await page.evaluate(async () => {
        const held = view;
        const card = $("thread").querySelector(".ver");
        await refresh();
        return { same: view === held, card: $("thread").querySelector(".ver") === card, answers: __answers.splice(0) };
      });
      assert.equal(rest.same, true);
      assert.equal(rest.card, true);
      const [have, answer] = rest.answers[0];
      assert.deepEqual(answer, { tag: have, since: have, unchanged: true });

      writeFileSync(path.join(folder, "Song.rpp"), "<REAPER_PROJECT 2\n>\n");
      const saved = await page.evaluate(async () => {
        await call("save", { name: "Song", message: "Second", allowFork: false });
        await refresh();
        return { answers: __answers.splice(0), held: view, whole: await invoke("project", { name: "Song" }) };
      });
      // A poll may have come first: one of the answers since the save brings the new row.
      const [, changes] = saved.answers.find(([, a]) => a.rows);
      assert.equal(changes.view, undefined);
      assert.deepEqual(changes.rows.map((r) => r.message).sort(), ["Second", "Start"]);
      // What the page put together from the changes is the view a whole answer gives.
      assert.deepEqual(saved.held, saved.whole);
      await waitText(page, "#thread .ver", "Second");

      // An answer the server doesn't know of gets the whole view.
      const unknown = await page.evaluate(() => invoke("project", { name: "Song", have: "an answer never given" }));
      assert.deepEqual(unknown.view, saved.whole);
    } finally {
      await page.context().close();
      await server.stop();
      cleanup(server.configDir, store, folder);
    }
  });

  test("a poll during a call does nothing", async () => {
    const { page, done } = await freshPage({ clock: true });
    try {
      const out = await page.evaluate(() => {
        busy = true;
        const t = tick;
        poll(true);
        busy = false;
        return tick - t;
      });
      assert.equal(out, 1);
    } finally {
      await done();
    }
  });
});

describe("look", () => {
  test("hidden regions stay hidden and reduced motion turns every animation off", async () => {
    const { page, done } = await freshPage({ reducedMotion: "reduce" });
    try {
      const out = await page.evaluate(() => {
        const display = (id) => getComputedStyle($(id)).display;
        $("home").hidden = true;
        const hidden = ["home", "project", "sheet", "panel", "tour", "toast"].map(display);
        $("home").hidden = false;
        $("home").classList.add("enter");
        return { hidden, shown: display("home"), animation: getComputedStyle($("home").firstElementChild).animationName };
      });
      assert.deepEqual(out.hidden, ["none", "none", "none", "none", "none", "none"]);
      assert.equal(out.shown, "flex");
      assert.equal(out.animation, "none");
    } finally {
      await done();
    }
  });

  test("the tokens and faces the page is drawn with", async () => {
    const { page, done } = await freshPage();
    try {
      const out = await page.evaluate(() => {
        const css = getComputedStyle(document.documentElement);
        const body = getComputedStyle(document.body);
        return {
          bg: body.backgroundColor,
          accent: css.getPropertyValue("--accent").trim(),
          button: css.getPropertyValue("--button").trim(),
          size: body.fontSize,
          side: getComputedStyle($("side")).width,
        };
      });
      assert.deepEqual(out, { bg: "rgb(13, 14, 18)", accent: "#8b5cff", button: "#7445f0", size: "13px", side: "216px" });
    } finally {
      await done();
    }
  });
});
