// Runs the page in Debian's Chromium against the test page server (tests/page/page_server.cpp),
// which links the real dispatcher and command bodies. Each server is one computer with its own
// configuration folder; the browser gets the shell's bridge script before the page's own, as the
// window does, plus an event stream in place of the window's script calls.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "../..");
const build = process.env.DOVREL_BUILD_DIR || path.join(root, "build");
const serverBinary = process.env.DOVREL_PAGE_SERVER || path.join(build, "dovrel_page_server");
export const shotDir = path.join(build, "page-shots");
mkdirSync(shotDir, { recursive: true });

// The real files written by others that the tests read in place.
export const corpus = process.env.DOVREL_CORPUS_DIR || path.resolve(root, "../shared/corpus");

// A fixed moment for tests that control the clock: a Wednesday afternoon in London.
export const NOW = new Date("2026-03-11T15:30:00Z");

export function tempDir(prefix) {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

// The real command line, for setting up what a computer has before its page loads.
export function cli(configDir, args, env = {}) {
  const binary = process.env.DOVREL_BIN || path.join(build, "dovrel");
  const run = spawnSync(binary, ["cli", ...args], {
    env: { ...process.env, DOVREL_CONFIG_DIR: configDir, ...env },
    encoding: "utf8",
  });
  if (run.status !== 0) throw new Error(`dovrel cli ${args.join(" ")}: ${run.stderr}`);
  return run.stdout;
}

// `machine` names the computer, so that two servers on one shared folder are two computers.
// `env` adds to the environment, for instance the addresses of the outside services.
export async function startServer(configDir = tempDir("dovrel-page-"), { machine = "test-computer", env = {} } = {}) {
  const child = spawn(serverBinary, [], {
    env: { ...process.env, DOVREL_CONFIG_DIR: configDir, DOVREL_MACHINE: machine, ...env },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise((resolve, reject) => {
    let seen = "";
    child.once("exit", (code) => reject(new Error(`page server ended with ${code}`)));
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const m = /listening on (\S+)/.exec(seen);
      if (m) resolve(m[1]);
    });
  });
  const control = async (what, body) => {
    const res = await fetch(url + "test/" + what, { method: "POST", body: JSON.stringify(body) });
    if (!res.ok) throw new Error(await res.text());
    return res.json();
  };
  return {
    url,
    configDir,
    pid: child.pid,
    control,
    seen: async () => (await fetch(url + "test/seen", { method: "POST" })).json(),
    async stop() {
      child.kill();
      await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
    },
  };
}

// `args` adds to Chromium's switches (the player's tests let audio start without a gesture).
export async function launch({ args = [] } = {}) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--font-render-hinting=none", ...args],
  });
}

const events = `(() => {
  const source = new EventSource("/events");
  source.onopen = () => { window.__eventsOpen = true; };
  source.onmessage = (e) => {
    const m = JSON.parse(e.data);
    window.__DOVREL__.emit(m.event, m.payload);
  };
})();`;

const seenTour = `try { localStorage.setItem("dovrel.intro", "1"); } catch (failure) {}`;

// Opens the page of `server`. `clock` stops the page's clock at NOW before its scripts start
// their timers. The page's errors are collected in page.errors.
// `clock: "running"` installs a clock at the real time that tests move forward themselves.
// The guided tour starts by itself on the first project opened; tests other than the tour's own
// (`intro: true`) open the page as a computer that has seen it already.
export async function openPage(browser, server, { clock = false, colorScheme, reducedMotion, viewport, intro = false } = {}) {
  const context = await browser.newContext({
    viewport: viewport || { width: 1180, height: 820 },
    locale: "en-GB",
    timezoneId: "Europe/London",
    colorScheme,
    reducedMotion,
  });
  const bridge = await (await fetch(server.url + "bridge.js")).text();
  await context.addInitScript({ content: bridge });
  await context.addInitScript({ content: events });
  if (!intro) await context.addInitScript({ content: seenTour });
  const page = await context.newPage();
  page.errors = [];
  page.stacks = []; // where each uncaught error was thrown, for the failure's message
  page.on("pageerror", (e) => {
    page.errors.push(String(e));
    page.stacks.push(e.stack);
  });
  page.on("console", (m) => {
    if (m.type() === "error") page.errors.push(m.text());
  });
  if (clock === "running") {
    await page.clock.install();
  } else if (clock) {
    // Paused before the page starts its timers: they run only when a test moves the clock.
    await page.clock.install({ time: new Date(NOW.getTime() - 1000) });
    await page.clock.pauseAt(NOW);
  }
  await page.goto(server.url);
  await page.waitForFunction(() => window.__eventsOpen === true && app !== null);
  return page;
}

// The screenshot waits (at most 2 s) for the page's finite animations, such as a screen fading in,
// so that it shows what the musician ends up looking at.
export async function shot(page, name) {
  await page.evaluate(() => {
    const ending = document
      .getAnimations()
      .filter((a) => a.effect && a.effect.getComputedTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => {}));
    return Promise.race([Promise.all(ending), new Promise((done) => setTimeout(done, 2000))]);
  });
  await page.screenshot({ path: path.join(shotDir, name + ".png") });
}

export function cleanup(...dirs) {
  for (const d of dirs) rmSync(d, { recursive: true, force: true });
}

// The loopback outside services (tests/page/services_server.cpp): the sign-in service, Dovrel
// Sync's code request and the hub. `env` points a page server at them; `code(email)` is the code
// the service "mailed" to that address.
export async function startServices() {
  const binary = process.env.DOVREL_PAGE_SERVICES || path.join(build, "dovrel_page_services");
  const child = spawn(binary, [], { stdio: ["ignore", "pipe", "inherit"] });
  const [base, side] = await new Promise((resolve, reject) => {
    let seen = "";
    child.once("exit", (code) => reject(new Error(`page services ended with ${code}`)));
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const m = /services (\S+) control (\S+)/.exec(seen);
      if (m) resolve([m[1], m[2]]);
    });
  });
  const control = async (what, body = {}) => {
    const res = await fetch(side + "/" + what, { method: "POST", body: JSON.stringify(body) });
    if (!res.ok) throw new Error(await res.text());
    return res.json();
  };
  return {
    env: {
      DOVREL_SUPABASE_URL: base,
      DOVREL_SUPABASE_KEY: "sb_publishable_fake_test_key_for_loopback_000",
      DOVREL_SYNC_URL: base + "/v1",
      DOVREL_HUB: base,
    },
    control,
    code: (email) => control("code", { email }),
    async stop() {
      child.kill();
      await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
    },
  };
}

// Signs the computer in by e-mail code through the commands the sign-in dialog calls.
export async function signIn(page, services, email) {
  await page.evaluate((e) => call("send_code", { email: e }), email);
  const code = await services.code(email);
  await page.evaluate(async ([e, c]) => {
    await call("check_code", { email: e, code: c });
    await loadApp();
  }, [email, code]);
}

// One computer: its own page server and configuration folder, a person's name and, when given,
// the shared folder. The first start's identity dialog, where there is one, is closed. `env`
// goes to the page server (the outside services' addresses, say); the other options to openPage.
export async function openComputer(browser, name, machine, store, { env = {}, ...options } = {}) {
  const server = await startServer(undefined, { machine, env });
  const page = await openPage(browser, server, options);
  page.setDefaultTimeout(8000);
  page.dialogs = [];
  page.on("dialog", (d) => {
    page.dialogs.push(d.message());
    d.dismiss();
  });
  const asks = await page.evaluate(() => !app.store_ok && !app.sync_ready && !(app.sign_in && app.sign_in.available));
  if (asks) {
    await page.locator("#dlg[open]").waitFor();
    await page.evaluate(() => $("dlg").close());
  }
  if (store)
    await page.evaluate(async ([user, root]) => {
      await call("set_identity", { user, storeRoot: root });
      await loadApp();
    }, [name, store]);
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

// What the page logged as errors, leaving out resources the tests' servers don't serve.
export function pageErrors(page) {
  return page.errors.filter((e) => !e.startsWith("Failed to load resource"));
}

// Waits for an element matching selector that holds text; the failure says what those elements
// read instead.
export async function waitText(page, selector, text) {
  try {
    await page.locator(selector).filter({ hasText: text }).first().waitFor({ state: "attached" });
  } catch (failure) {
    const seen = await page.locator(selector).allTextContents();
    throw new Error(`${selector} never read "${text}"; it reads ${JSON.stringify(seen)}`);
  }
}

// Waits for the toast to show exactly text.
export async function toastSays(page, text) {
  await page.locator("#toast:not([hidden])").getByText(text, { exact: true }).waitFor();
}

// A folder of plug-ins by name, as Audio Units are installed.
export function pluginFolder(names) {
  const dir = tempDir("dovrel-plugins-");
  for (const n of names) mkdirSync(path.join(dir, n + ".component"));
  return dir;
}

// The environment that makes a computer see only the plug-ins in dir.
export function pluginEnv(dir) {
  return { DOVREL_PLUGIN_DIRS: dir, DOVREL_PLUGIN_DIRS_ONLY: "1" };
}

// Gets a copy of a shared project on that computer's page into parent, as its "Get a copy" does,
// and answers the folder it went to.
export async function getCopy(page, name, parent) {
  return page.evaluate(
    async ([n, p]) => {
      await loadApp();
      await call("import_project", { name: n, parent: p });
      await loadApp();
      return (await invoke("project", { name: n })).local_path;
    },
    [name, parent],
  );
}
