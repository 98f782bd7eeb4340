// The page half of page_rest_bench: drives the page in Chromium at 1366x768 against the page
// server, over the projects that bench built in BENCH_DIR ("Long" and "Short"), and prints the
// figures with their spread. Run by build/page_rest_bench, which passes the environment.
import { spawnSync } from "node:child_process";
import { copyFileSync, readFileSync } from "node:fs";
import path from "node:path";
import { launch, openPage, startServer } from "../tests/page/harness.mjs";

const dir = process.env.BENCH_DIR;
const runs = Number(process.env.DOVREL_BENCH_RUNS) || 3;
const seconds = Number(process.env.DOVREL_BENCH_SECONDS) || 60;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function spread(values) {
  const v = [...values].sort((a, b) => a - b);
  const n = v.length;
  const median = n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return { median, low: v[0], high: v[n - 1] };
}
const fmt = (s, digits = 1) => `${s.median.toFixed(digits)} (${s.low.toFixed(digits)}-${s.high.toFixed(digits)})`;
const ratios = (a, b) => a.map((x, i) => x / Math.max(b[i], 1e-9));

// User and system time of a process so far, in seconds.
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  // utime and stime are fields 14 and 15; the state (field 3) comes first here.
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// The page's tasks over 50 ms as Chromium reports them (those before included), and the bytes of
// every command answer.
async function openAt1366(browser, server) {
  const page = await openPage(browser, server, { viewport: { width: 1366, height: 768 } });
  await page.evaluate(() => {
    window.__tasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__tasks.push([e.startTime, e.duration]);
    }).observe({ type: "longtask", buffered: true });
  });
  page.answers = { bytes: 0, project: 0 };
  page.on("response", async (response) => {
    if (!response.url().includes("/ipc/")) return;
    if (response.url().endsWith("/ipc/project")) page.answers.project += 1;
    try {
      const body = await response.body();
      page.answers.bytes += body.length;
      if (process.env.DOVREL_BENCH_VERBOSE && response.url().endsWith("/ipc/project")) {
        const a = JSON.parse(body.toString());
        console.error("project", a.view ? "whole" : a.unchanged ? "unchanged" : Object.keys(a.changed || {}).join(",") + ` rows ${(a.rows || []).length}`);
      }
    } catch (failure) {
      // A page closing meanwhile.
    }
  });
  if (await page.evaluate(() => $("dlg").open)) await page.evaluate(() => $("dlg").close());
  return page;
}

// Milliseconds from the click on the project in the sidebar until its versions show, and the
// longest task meanwhile (0 when none took over 50 ms).
async function open(page, name) {
  return page.evaluate(
    (name) =>
      new Promise((done) => {
        const item = [...document.querySelectorAll("#side .side-name")].find((e) => e.textContent === name);
        const start = performance.now();
        item.click();
        const look = () => {
          if (!document.querySelector("#thread .ver")) return requestAnimationFrame(look);
          const shown = performance.now() - start;
          setTimeout(() => {
            const longest = Math.max(0, ...window.__tasks.filter(([at]) => at >= start).map(([, d]) => d));
            done([shown, longest]);
          }, 300);
        };
        look();
      }),
    name,
  );
}

// The server's share of a core, the bytes per refresh and the longest task, over `span` s at rest.
async function atRest(page, server, span) {
  const cpu = cpuSeconds(server.pid);
  page.answers.bytes = 0;
  page.answers.project = 0;
  const from = await page.evaluate(() => performance.now());
  await pause(span * 1000);
  const tasks = await page.evaluate((from) => window.__tasks.filter(([at]) => at >= from), from);
  const longest = Math.max(0, ...tasks.map(([, d]) => d));
  if (process.env.DOVREL_BENCH_VERBOSE) console.error("long tasks", JSON.stringify(tasks.map(([at, d]) => [Math.round(at - from), d])));
  return {
    core: ((cpuSeconds(server.pid) - cpu) / span) * 100,
    bytes: page.answers.bytes / Math.max(page.answers.project, 1),
    longest,
  };
}

function cliView(name) {
  const start = process.hrtime.bigint();
  const run = spawnSync(process.env.DOVREL_BIN, ["cli", "view", name], { stdio: "ignore" });
  if (run.status !== 0) throw new Error(`dovrel cli view ${name} failed`);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const set = path.join(dir, "projects", "Long", "Song.als");
const original = path.join(dir, "original.als");
copyFileSync(set, original);

const browser = await launch();
const server = await startServer(process.env.DOVREL_CONFIG_DIR, { machine: "Bench" });
const got = { clean: [], unsaved: [], short: [], restClean: [], restUnsaved: [], openAt: [], openTask: [], view: [] };
let whole = {};
try {
  for (let r = 0; r < runs; r++) {
    const page = await openAt1366(browser, server);
    if (r === 0) {
      whole = await page.evaluate(async () => ({
        long: JSON.stringify(await invoke("project", { name: "Long" })).length,
        short: JSON.stringify(await invoke("project", { name: "Short" })).length,
      }));
    }
    const [shown, longest] = await open(page, "Long");
    got.openAt.push(shown);
    got.openTask.push(longest);
    got.view.push(cliView("Long"));
    await pause(8000);
    const clean = await atRest(page, server, seconds);
    got.clean.push(clean.core);
    got.restClean.push(clean.longest);
    got.short.push(clean.bytes);
    // Unsaved changes: the set edited in Live, then the window left alone.
    copyFileSync(path.join(dir, "edited.als"), set);
    await page.waitForFunction(() => view && view.local && (view.local.modified || []).includes("Song.als"), null, {
      timeout: 60000,
      polling: 500,
    });
    await pause(8000);
    const unsaved = await atRest(page, server, seconds);
    got.unsaved.push(unsaved.core);
    got.restUnsaved.push(unsaved.longest);
    copyFileSync(original, set);
    // The project of 40 saves, for the bytes of a refresh against the long one's.
    await open(page, "Short");
    await pause(6000);
    const short = await atRest(page, server, Math.max(12, seconds / 3));
    got.short[got.short.length - 1] = [clean.bytes, short.bytes];
    await page.context().close();
    await pause(6000);
  }
} finally {
  await browser.close();
  await server.stop();
}

const longBytes = got.short.map(([l]) => l);
const shortBytes = got.short.map(([, s]) => s);
console.log(
  `server CPU over ${seconds} s at rest, the project of the long history open: clean ${fmt(spread(got.clean), 2)} % of a core, ` +
    `with unsaved changes ${fmt(spread(got.unsaved), 2)} %: unsaved / clean ${fmt(spread(ratios(got.unsaved, got.clean)), 2)}x`,
);
console.log(
  `bytes of each refresh at rest (all commands per 4 s tick): long history ${fmt(spread(longBytes.map((b) => b / 1000)))} KB, ` +
    `40 saves ${fmt(spread(shortBytes.map((b) => b / 1000)))} KB: long / 40 saves ${fmt(spread(ratios(longBytes, shortBytes)), 2)}x; ` +
    `the whole view is ${(whole.long / 1000).toFixed(0)} KB (long) and ${(whole.short / 1000).toFixed(0)} KB (40 saves), ` +
    `a refresh at rest ${fmt(spread(longBytes.map((b) => b / whole.long)), 4)}x the whole view`,
);
console.log(
  `the page's longest task at rest: clean ${fmt(spread(got.restClean))} ms, with unsaved changes ` +
    `${fmt(spread(got.restUnsaved))} ms (0: none over 50 ms)`,
);
console.log(
  `opening the project of the long history: shows ${fmt(spread(got.openAt))} ms after the click, longest task ` +
    `${fmt(spread(got.openTask))} ms; dovrel cli view ${fmt(spread(got.view))} ms: open / view ${fmt(spread(ratios(got.openAt, got.view)), 2)}x`,
);
