// Smoke tests of the real window under a virtual display (run by test.sh through xvfb-run),
// driven through WebKitWebDriver. The program opts into automation only with DOVREL_AUTOMATION=1.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { missingGlyphs, pageMarks, rulerClashes } from "../page/layout_checks.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const build = process.env.DOVREL_BUILD_DIR || path.join(root, "build");
const dovrel = process.env.DOVREL_BIN || path.join(build, "dovrel");
const shots = path.join(build, "page-shots");
mkdirSync(shots, { recursive: true });

const freePort = () =>
  new Promise((resolve) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One computer's folders; `guard` leaves DOVREL_CONFIG_DIR unset so the single-instance guard runs.
function computer({ guard = false } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), "dovrel-window-"));
  for (const d of ["config", "data", "cache", "runtime", "bin"]) mkdirSync(path.join(home, d));
  chmodSync(path.join(home, "runtime"), 0o700);
  // The opener the program starts is this script, which notes what it was asked to open.
  const opener = path.join(home, "bin", "xdg-open");
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$*" >> "${home}/opened"\n`);
  chmodSync(opener, 0o755);
  const env = {
    ...process.env,
    PATH: `${path.join(home, "bin")}:${process.env.PATH}`,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
    DOVREL_AUTOMATION: "1",
    MESA_SHADER_CACHE_DISABLE: "true",
    LANG: "C.UTF-8",
  };
  if (guard) delete env.DOVREL_CONFIG_DIR;
  else env.DOVREL_CONFIG_DIR = path.join(home, "config", "dovrel-own");
  return {
    home,
    env,
    opened: () => {
      try {
        return readFileSync(path.join(home, "opened"), "utf8").trim().split("\n");
      } catch {
        return [];
      }
    },
    // The web view's helper processes may still be writing their caches for a moment.
    remove: () => rmSync(home, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 }),
  };
}

const corpus = process.env.DOVREL_CORPUS_DIR || path.resolve(root, "../shared/corpus");

// A computer with a shared folder, an empty song folder and its command line, whose answers
// are read as JSON.
function withSong() {
  const who = computer();
  const song = path.join(who.home, "song");
  mkdirSync(path.join(who.home, "store"));
  mkdirSync(song);
  who.env.DOVREL_STORE = path.join(who.home, "store");
  const cli = (...args) => {
    const run = spawnSync(dovrel, ["cli", ...args], { env: who.env, encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
  };
  return { who, song, cli };
}

// A WebDriver session on a freshly started window.
async function openWindow(who, args = []) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: who.env, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  const send = async (method, url, body) => {
    const res = await fetch(base + url, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await res.json();
    if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  for (let i = 0; ; i++) {
    try {
      await fetch(base + "/status");
      break;
    } catch (e) {
      if (i > 100) throw e;
      await sleep(50);
    }
  }
  const session = await send("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: dovrel, args } } },
  });
  const id = session.sessionId;
  const s = (method, url, body) => send(method, `/session/${id}${url}`, body);
  const w = {
    send: s,
    run: (script, ...a) => s("POST", "/execute/sync", { script, args: a }),
    runAsync: (script, ...a) => s("POST", "/execute/async", { script, args: a }),
    // The program the driver started: the driver's child.
    pid() {
      const kids = readdirSync(`/proc/${driver.pid}/task`).flatMap((t) =>
        readFileSync(`/proc/${driver.pid}/task/${t}/children`, "utf8").trim().split(/\s+/).filter(Boolean)
      );
      return Number(kids[0]);
    },
    async until(script, ...a) {
      for (let i = 0; i < 200; i++) {
        const v = await w.run(script, ...a);
        if (v) return v;
        await sleep(50);
      }
      throw new Error("never true: " + script);
    },
    async shot(name) {
      const png = await s("GET", "/screenshot");
      writeFileSync(path.join(shots, name + ".png"), Buffer.from(png, "base64"));
    },
    async quit() {
      let program = 0;
      try {
        program = w.pid();
      } catch {
        program = 0;
      }
      await send("DELETE", `/session/${id}`).catch(() => {});
      for (let i = 0; i < 100 && program && existsPid(program); i++) await sleep(50);
      if (program && existsPid(program)) process.kill(program, "SIGKILL");
      driver.kill();
      await new Promise((r) => (driver.exitCode !== null ? r() : driver.once("exit", r)));
    },
  };
  await w.until("return document.readyState === 'complete' && typeof app !== 'undefined' && app !== null");
  return w;
}

describe("the real window", () => {
  let who;
  let w;
  before(async () => {
    who = computer();
    w = await openWindow(who, ["dovrel://join/at-start"]);
  });
  after(async () => {
    await w.quit();
    who.remove();
  });

  test("opens titled Dovrel at 1180 x 820 and can't be made smaller than 860 x 600", async () => {
    assert.equal(await w.send("GET", "/title"), "Dovrel");
    const rect = await w.send("GET", "/window/rect");
    assert.deepEqual([rect.width, rect.height], [1180, 820]);
    // The first state answer paints the home page; a picture before that shows an empty frame.
    await w.until("return !$('home').hidden && $('home').textContent.trim() !== '' && $('side').textContent.trim() !== ''");
    await w.shot("window");
    await w.send("POST", "/window/rect", { width: 500, height: 400 });
    const small = await w.send("GET", "/window/rect");
    assert.ok(small.width >= 860 && small.height >= 600, JSON.stringify(small));
    await w.send("POST", "/window/rect", { width: 1300, height: 900 });
    const large = await w.send("GET", "/window/rect");
    assert.deepEqual([large.width, large.height], [1300, 900]);
  });

  test("the scheme serves all 24 page files with their content types", async () => {
    const types = await w.runAsync(`
      const done = arguments[arguments.length - 1];
      const keys = ["index.html", "style.css", "mark.svg", "fonts/funnel-display.woff2", "fonts/OFL.txt",
        ...["app","account","side","notes","files","home","thread","panel","listen","changes","names",
            "story","workflow","stems","together","now","line","suggest","tour"].map((s) => s + ".js")];
      Promise.all(keys.map(async (k) => {
        const r = await fetch(k);
        return [k, r.status, (r.headers.get("content-type") || "").split(";")[0], (await r.arrayBuffer()).byteLength > 0];
      })).then(done);`);
    assert.equal(types.length, 24);
    const want = { html: "text/html", css: "text/css", js: "text/javascript", svg: "image/svg+xml", woff2: "font/woff2", txt: "text/plain" };
    for (const [key, status, type, filled] of types) {
      assert.deepEqual([status, type, filled], [200, want[key.split(".").pop()], true], key);
    }
  });

  test("state answers through the real bridge, a refusal as its sentence", async () => {
    const out = await w.runAsync(`
      const done = arguments[arguments.length - 1];
      Promise.all([
        __DOVREL__.invoke("state"),
        __DOVREL__.invoke("no_such_command").catch((r) => "refused: " + r),
      ]).then(done);`);
    assert.equal(typeof out[0].install, "string");
    assert.equal(out[0].store_ok, false);
    assert.equal(out[1], "refused: Command no_such_command not found");
  });

  test("a join link given at start reaches the page's join flow", async () => {
    // This copy can't sign in to Dovrel Sync, so the join flow explains that and goes no further.
    const title = await w.until("return document.querySelector('#dlg[open] h3')?.textContent");
    assert.equal(title, "Join a project on Dovrel Sync");
    await w.shot("window-join");
  });

  test("the view stays on its own page: no file, no other address; https goes to the browser", async () => {
    await w.run("$('dlg').close()");
    const before = await w.send("GET", "/url");
    // A file dropped onto a web view navigates to it; that navigation is refused like this one.
    await w.run("location.href = 'file:///etc/hostname'");
    await sleep(300);
    await w.run("location.href = 'http://127.0.0.1:9/'");
    await sleep(300);
    assert.equal(await w.send("GET", "/url"), before);
    await w.run(`
      for (const [i, href] of ["https://example.org/help", "http://example.org/plain"].entries()) {
        const a = document.createElement("a");
        a.href = href;
        a.textContent = href;
        a.className = "t-link";
        a.style = "position: fixed; top: 4px; z-index: 99; left: " + (300 + 300 * i) + "px";
        document.body.append(a);
      }`);
    const links = await w.send("POST", "/elements", { using: "css selector", value: "a.t-link" });
    for (const link of links) await w.send("POST", `/element/${Object.values(link)[0]}/click`, {});
    await sleep(500);
    assert.equal(await w.send("GET", "/url"), before);
    assert.deepEqual(who.opened(), ["https://example.org/help"]);
  });
});

describe("what the real window draws", () => {
  let who;
  let w;
  before(async () => {
    who = computer();
    w = await openWindow(who);
  });
  after(async () => {
    await w.quit();
    who.remove();
  });

  test("every mark the page can show has a glyph in WebKit too", async () => {
    const { missing } = await w.run(`return (${missingGlyphs})(arguments[0]);`, pageMarks());
    assert.deepEqual(missing.map((ch) => `U+${ch.codePointAt(0).toString(16).toUpperCase()} ${ch}`), []);
  });

  test("a long song's ruler and locator names never touch, at any width", async () => {
    const locators = [[0, "Intro"], [4, "Verse"], [8, "Verse 2"], [64, "Chorus"], [68, "Post chorus with a very long name"], [1600, "Bridge"], [1604, "Break"], [3328, "End"]];
    const seen = await w.runAsync(
      `const done = arguments[arguments.length - 1]; (${rulerClashes})(arguments[0]).then(done);`,
      [833, locators, [320, 760, 1100]]
    );
    for (const one of seen) {
      assert.deepEqual(one.clashes, [], `at ${one.width} px`);
      assert.equal(one.numbers[0], "1");
      assert.ok(one.names.length >= 3, `at ${one.width} px only ${one.names}`);
    }
  });
});

describe("second launch and restarts", () => {
  test("a second launch hands its link to the open window and ends", async () => {
    const who = computer({ guard: true });
    const w = await openWindow(who);
    try {
      await w.until("return document.querySelector('#dlg[open]')"); // the first start's question
      const second = spawnSync(dovrel, ["dovrel://join/from-second"], { env: who.env, timeout: 20000 });
      assert.equal(second.status, 0);
      const title = await w.until(
        "return document.querySelector('#dlg[open] h3')?.textContent === 'Join a project on Dovrel Sync'"
      );
      assert.equal(title, true);
    } finally {
      await w.quit();
      who.remove();
    }
  });

  test("local storage survives a restart, and closing the window writes dovrel.seen", async () => {
    const who = computer();
    let w = await openWindow(who);
    try {
      await w.run("localStorage.setItem('t-kept', 'yes')");
      assert.equal(await w.run("return localStorage.getItem('dovrel.seen')"), null);
      // Closed as a desktop session closes it: the page's unload handlers run first.
      const pid = w.pid();
      process.kill(pid, "SIGTERM");
      for (let i = 0; i < 200 && existsPid(pid); i++) await sleep(50);
      assert.equal(existsPid(pid), false, "the window closed");
      await w.quit();
      w = await openWindow(who);
      const out = await w.run("return [localStorage.getItem('t-kept'), localStorage.getItem('dovrel.seen')]");
      assert.equal(out[0], "yes");
      assert.match(out[1] || "", /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    } finally {
      await w.quit();
      who.remove();
    }
  });
});

describe("the player in the real window", () => {
  test("a WAV bounce decodes and plays through WebKit's own Web Audio", async () => {
    const { who, song, cli } = withSong();
    writeFileSync(path.join(song, "Song.rpp"), "<REAPER_PROJECT\n>\n");
    cli("add", "Song", song);
    const id = cli("view", "Song").timeline[0].id;
    cli("attach", "Song", id, "main", path.join(corpus, "wav/bitwig-white-glasses.wav"));
    const w = await openWindow(who);
    try {
      // As a computer that has had the tour and the first start's question already.
      await w.run("localStorage.setItem('dovrel.intro', '1'); if ($('dlg').open) $('dlg').close(); select('Song', { tab: 'listen' });");
      const track = await w.until(
        "const t = listening && activeTracks()[0]; return t && (t.buf || t.error) && { error: t.error, seconds: t.seconds, peaks: t.peaks && t.peaks.length };"
      );
      assert.equal(track.error, null);
      assert.ok(Math.abs(track.seconds - 3.0968) < 0.01, String(track.seconds));
      assert.equal(track.peaks, 1600);
      // A click of the play button, as a person's: the web view lets audio start only then.
      await w.run("if ($('dlg').open) $('dlg').close();");
      const [button] = await w.send("POST", "/elements", { using: "css selector", value: "#lplay" });
      await w.send("POST", `/element/${Object.values(button)[0]}/click`, {});
      const heard = await w.until(
        "return listening.playing && listening.t > 0.3 && { state: listening.ctx.state, label: $('lplay').getAttribute('aria-label'), src: !!activeTracks()[0].src };"
      );
      assert.deepEqual(heard, { state: "running", label: "Pause", src: true });
      await w.shot("window-listen");
      await w.run("pause()");
      assert.equal(await w.run("return listening.playing || !!activeTracks()[0].src"), false);
      // From the window's smallest size up, the waveform has the width there is.
      for (const [width, height] of [[860, 600], [1024, 700], [1366, 768]]) {
        await w.send("POST", "/window/rect", { width, height });
        const seen = await w.until(
          `drawListen(); const c = document.querySelector('#ltracks .lwave canvas').getBoundingClientRect(); const t = $('ltracks').getBoundingClientRect();
           return innerWidth <= ${width} && innerWidth > ${width} - 80 && { canvas: Math.round(c.width), room: Math.round(t.width), inner: innerWidth };`
        );
        assert.ok(seen.canvas >= 300 && seen.canvas >= seen.room * 0.5, `${width}x${height}: ${JSON.stringify(seen)}`);
        await w.shot(`window-listen-${width}x${height}`);
      }
    } finally {
      await w.quit();
      who.remove();
    }
  });
});

describe("an own line in the real window", () => {
  test("going to the start and back to the newest stays on the musician's line", async () => {
    const { who, song, cli } = withSong();
    who.env.DOVREL_USER = "Ana";
    mkdirSync(path.join(song, "Samples"));
    writeFileSync(path.join(song, "Song.als"), readFileSync(path.join(corpus, "als/alex7kom/Project.als")));
    cli("add", "Song", song);
    const line = cli("line", "Song");
    writeFileSync(path.join(song, "Samples", "kick.wav"), "kick");
    cli("save", "Song", "Kick");
    const view = cli("view", "Song");
    const start = view.timeline.find((t) => t.message !== "Kick" && t.branch === "main" && !t.merged_from);
    const w = await openWindow(who);
    try {
      await w.run("localStorage.setItem('dovrel.intro', '1'); localStorage.setItem('dovrel.fnw.Song', '1'); if ($('dlg').open) $('dlg').close();");
      await w.runAsync(
        `const done = arguments[arguments.length - 1];
         (async () => { await select('Song'); await call('restore', { name: 'Song', id: arguments[0], discard: false }); await refresh(); })().then(done);`,
        start.id
      );
      await w.until("return view.went_back && document.querySelector('#top [data-go]')");
      await w.shot("window-went-back-on-line");
      await w.run("document.querySelector('#top [data-go]').click()");
      await w.until("return document.querySelector('#dlg[open] button.primary')");
      await w.run("document.querySelector('#dlg[open] button.primary').click()");
      const after = await w.until(
        "return !view.went_back && view.base !== arguments[0] && { branch: view.branch, chip: document.querySelector('#phead .chip.branch') && document.querySelector('#phead .chip.branch').textContent, band: !!document.querySelector('#top [data-go]') };",
        start.id
      );
      assert.deepEqual(after, { branch: line, chip: "your line", band: false });
      const settings = JSON.parse(readFileSync(path.join(who.env.DOVREL_CONFIG_DIR, "settings.json"), "utf8"));
      assert.equal(settings.projects.Song.branch, line);
    } finally {
      await w.quit();
      who.remove();
    }
  });
});

function existsPid(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, "utf8").split(" ")[2].startsWith("Z");
  } catch {
    return false;
  }
}
