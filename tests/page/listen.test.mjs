// The player against the real commands, on two computers sharing one folder: attaching a bounce
// and stems from real WAV and AIFF files, waveforms drawn from the native peaks, playing through
// Web Audio, seeking and dragging the playhead, notes at a moment seen on the other computer,
// replies and done marks, and a file the browser cannot decode.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { gunzipSync, gzipSync } from "node:zlib";
import { cleanup, corpus, launch, openComputer, pageErrors, shot, tempDir, waitText } from "./harness.mjs";

// A Live 9 set at 135 BPM with three locators.
const SET = path.join(corpus, "als/dawtool/live9-live9-patch-2-0point.als");
const BOUNCE = path.join(corpus, "wav/bitwig-white-glasses.wav"); // 3.1 s, 16-bit stereo
const STEM_LONG = path.join(corpus, "aiff/music-metadata/M1F1-int8-AFsp.aif"); // 2.9 s, 8-bit
const STEM_SHORT = path.join(corpus, "aiff/cpython-3.11/pluck-pcm16.aiff"); // 0.3 s
const SONG = "Night Drive";

let browser;
before(async () => {
  browser = await launch({ args: ["--autoplay-policy=no-user-gesture-required"] });
});
after(async () => {
  await browser.close();
});

// The set with its locators moved to beats 0, 2 and 4, so that the song's parts fall inside the
// bounce: at 135 BPM they start at 0, 0.89 and 1.78 s.
function setWithParts() {
  const xml = gunzipSync(readFileSync(SET)).toString("utf8");
  const start = xml.indexOf("<Locators>");
  const end = xml.indexOf("</Locators>", start);
  const times = { 32: 0, 64: 2, 128: 4 };
  const inner = xml.slice(start, end).replace(/<Time Value="(\d+)" \/>/g, (m, t) => `<Time Value="${times[t]}" />`);
  return gzipSync(Buffer.from(xml.slice(0, start) + inner + xml.slice(end), "utf8"));
}

// Every file of the side one hears has loaded, or failed to.
async function loaded(page, count) {
  await page.waitForFunction(
    (n) => listening && activeTracks().length === n && activeTracks().every((t) => t.buf || t.error),
    count
  );
}

async function openTab(page, tab) {
  await page.locator(`#phead [data-mode="${tab}"]`).click();
  await page.waitForFunction((m) => mode === m, tab);
}

// Where a fraction of the song lies on the screen, over a row's waveform.
async function spot(page, rowSelector, fraction) {
  const box = await page.locator(`${rowSelector} .lwave canvas`).boundingBox();
  return { x: box.x + box.width * fraction, y: box.y + box.height / 2 };
}

describe("the player on two computers", () => {
  let store;
  let anaFolder;
  let benFolder;
  let ana;
  let ben;
  let first;

  before(async () => {
    store = tempDir("dovrel-store-");
    anaFolder = tempDir("dovrel-ana-");
    benFolder = tempDir("dovrel-ben-");
    writeFileSync(path.join(anaFolder, SONG + ".als"), setWithParts());
    ana = await openComputer(browser, "Ana", "ana-laptop", store);
    ben = await openComputer(browser, "Ben", "ben-studio", store);
    first = await ana.page.evaluate(async (p) => {
      await call("add_project", { name: "Night Drive", path: p, onSync: false });
      await loadApp();
      const v = await invoke("project", { name: "Night Drive" });
      return v.timeline[0].id;
    }, anaFolder);
    await ben.page.evaluate(async (p) => {
      await call("import_project", { name: "Night Drive", parent: p });
      await loadApp();
    }, benFolder);
  });
  after(async () => {
    await ana.done();
    await ben.done();
    cleanup(store, anaFolder, benFolder);
  });

  test("times, bars and the ruler's numbering", async () => {
    const out = await ana.page.evaluate(() => {
      const at120 = { tempo: 120 };
      return {
        clocks: [0, 5.3, 59.96, 61.25, 760].map((s) => clock(s)),
        bars: [0, 1.99, 2, 9.5, 300].map((s) => barOf(s, at120)),
        steps: [[300, 120], [98, 120], [96, 120], [8, 135]].map(([seconds, tempo]) => {
          const bars = Math.ceil(seconds / (240 / tempo));
          const every = rulerStep(bars);
          return [bars, [0, 1, 2].map((i) => i * every + 1)];
        }),
      };
    });
    assert.deepEqual(out.clocks, ["0:00.0", "0:05.3", "1:00.0", "1:01.3", "12:40.0"]);
    assert.deepEqual(out.bars, ["1.1", "1.4", "2.1", "5.4", "151.1"]);
    // 150 bars number 1, 17, 33; 49 bars 1, 9, 17; 48 bars 1, 5, 9.
    assert.deepEqual(out.steps, [[150, [1, 17, 33]], [49, [1, 9, 17]], [48, [1, 5, 9]], [5, [1, 5, 9]]]);
  });

  test("the page's own peaks, for files the native side can't read: every fourth sample, loudest of the channels", async () => {
    const peaks = await ana.page.evaluate(() => {
      // 8 frames per bucket; samples at indexes that aren't a multiple of 4 are not looked at.
      const buf = new AudioBuffer({ numberOfChannels: 2, length: 1600 * 8, sampleRate: 8000 });
      const [left, right] = [buf.getChannelData(0), buf.getChannelData(1)];
      left[0] = 0.5; // bucket 0
      right[4] = -0.875; // bucket 0 again, louder, on the other channel
      left[5 * 8 + 1] = 1; // bucket 5, skipped
      left[7 * 8 + 4] = -0.75; // bucket 7
      right[1599 * 8 + 4] = 1.5; // the last bucket, clipped
      const out = peaksOf(buf);
      return [out.length, out[0], out[5], out[7], out[1599], out.filter((v) => v > 0).length];
    });
    // 0.875 × 255 = 223.1 and 0.75 × 255 = 191.25, rounded.
    assert.deepEqual(peaks, [1600, 223, 0, 191, 255, 3]);
  });

  test("attaching a WAV bounce and AIFF stems: the toasts, the rows and the stems folded on the overview", async () => {
    const { page, server } = ana;
    await page.locator(".tile").filter({ hasText: SONG }).click();
    await page.locator("#vlisten .lempty").waitFor();
    const empty = await page.evaluate(() => ({
      title: document.querySelector(".lempty h3").textContent,
      text: document.querySelector(".lempty p").textContent,
      steps: [...document.querySelectorAll(".lempty .lsteps li")].map((li) => li.textContent),
      bar: $("lbar").innerHTML,
      foot: [...document.querySelectorAll(".lfoot button")].map((b) => b.textContent),
      bars: !!document.querySelector(".lfoot .nothing"),
    }));
    assert.deepEqual(empty, {
      title: "Nothing to listen to yet",
      text: "Attach a bounce and everyone can listen to this version without opening Live, and leave notes at a moment in the song.",
      steps: [
        "Export the song (File › Export Audio/Video), all of it or each track",
        "Attach the bounce or the stems to this version, below",
        "Listen together and leave notes at a bar",
      ],
      bar: "",
      foot: ["Attach bounce…", "Attach stems…"],
      bars: false,
    });
    await shot(page, "listen-empty");

    await server.control("files", [[BOUNCE]]);
    await page.locator("#attach-main").click();
    await waitText(page, "#toast.ok", "Attached 1 file. The others get it once they've synced.");
    await loaded(page, 1);
    await server.control("files", [[STEM_LONG, STEM_SHORT]]);
    await page.locator("#attach-stems").click();
    await waitText(page, "#toast.ok", "Attached 2 files. The others get them once they've synced.");
    await loaded(page, 3);
    await server.control("files", [[BOUNCE]]);
    await page.locator("#attach-main").click();
    await waitText(page, "#toast.ok", "bitwig-white-glasses.wav is attached already.");
    // A cancelled picker says nothing: the toast of before stays as it was.
    await page.evaluate(() => ($("toast").textContent = "—"));
    await page.locator("#attach-stems").click();
    await page.waitForFunction(() => !busy);
    assert.equal(await page.locator("#toast").textContent(), "—");

    const overview = await page.evaluate(() => ({
      rows: [...document.querySelectorAll("#ltracks .lrow[data-i]")].map((r) => [r.className, r.querySelector(".nm").textContent, r.querySelector(".by").textContent]),
      toggle: $("stems-toggle").textContent,
      tempo: document.querySelector(".lfoot .nothing").textContent,
      parts: [...document.querySelectorAll("#lparts span")].map((p) => [p.textContent, p.dataset.from, p.dataset.to]),
      buttons: [...$("lbar").querySelectorAll("button")].map((b) => b.getAttribute("aria-label") || b.textContent),
    }));
    assert.deepEqual(overview.rows, [["lrow main", "bitwig-white-glasses", "bounce · Ana"]]);
    assert.equal(overview.toggle, "Show 2 stems");
    assert.equal(overview.tempo, "Bars assume 4/4 at 135 BPM, starting at bar 1.");
    const sec = (beat) => String((beat * 60) / 135);
    assert.deepEqual(overview.parts, [
      ["Live9Marker", "0", sec(2)],
      ["Live9Marker2", sec(2), sec(4)],
      ["Live9Marker3", sec(4), ""],
    ]);
    assert.deepEqual(overview.buttons, ["Play", "+ Note here"]);
    await page.locator("#stems-toggle").click();
    await waitText(page, "#stems-toggle", "Hide stems");
    const names = () => page.evaluate(() => [...document.querySelectorAll("#ltracks .lrow[data-i] .nm")].map((n) => n.textContent));
    assert.deepEqual(await names(), ["bitwig-white-glasses", "M1F1-int8-AFsp", "pluck-pcm16"]);
    await shot(page, "listen-overview");

    await openTab(page, "listen");
    assert.deepEqual(await names(), ["bitwig-white-glasses", "M1F1-int8-AFsp", "pluck-pcm16"]);
    assert.equal(await page.locator("#stems-toggle").count(), 0);
    assert.deepEqual(pageErrors(page), []);
  });

  test("each waveform is drawn from the peaks the native side answers, a shorter file over a shorter width", async () => {
    const { page } = ana;
    // The bytes wait until every track has its peaks, so the native peaks are the ones drawn.
    await page.route("**/ipc/audio_bytes", async (route) => {
      await page.waitForFunction(() => listening && activeTracks().length === 3 && activeTracks().every((t) => t.peaks));
      await route.continue();
    });
    await page.evaluate(() => {
      stopListening();
      renderProject();
    });
    await loaded(page, 3);
    await page.unroute("**/ipc/audio_bytes");
    const rows = await page.evaluate(async () => {
      const total = duration();
      const out = [];
      for (const row of document.querySelectorAll("#ltracks .lrow[data-i]")) {
        const tr = activeTracks()[Number(row.dataset.i)];
        const answer = await invoke("audio_peaks", { name: current, hash: tr.hash });
        const canvas = row.querySelector("canvas");
        const { width, height } = canvas;
        const pixels = canvas.getContext("2d").getImageData(0, 0, width, height).data;
        const k = window.devicePixelRatio || 1;
        const reach = (width * tr.seconds) / total;
        const n = answer.peaks.length;
        const misses = [];
        let tallest = 0;
        let bars = 0;
        for (let x = 0; x < reach; x += 4 * k) {
          const want = Math.max(2.5 * k, (answer.peaks[Math.min(n - 1, Math.floor((x / reach) * n))] / 255) * 0.9 * height);
          const col = Math.floor(x + 1.25 * k);
          let drawn = 0;
          for (let y = 0; y < height; y++) if (pixels[(y * width + col) * 4 + 3] > 20) drawn++;
          if (Math.abs(drawn - want) > 2) misses.push([x, Math.round(want), drawn]);
          tallest = Math.max(tallest, drawn);
          bars++;
        }
        // Nothing is drawn past the file's end.
        let past = 0;
        for (let x = Math.ceil(reach + 4 * k); x < width; x++) for (let y = 0; y < height; y++) if (pixels[(y * width + x) * 4 + 3] > 0) past++;
        out.push({ name: tr.name, same: JSON.stringify(tr.peaks) === JSON.stringify(answer.peaks), n, bars, tallest, misses: misses.slice(0, 5), past, height });
      }
      return out;
    });
    assert.equal(rows.length, 3);
    for (const r of rows) {
      assert.equal(r.n, 1600, r.name);
      assert.equal(r.same, true, r.name);
      assert.deepEqual(r.misses, [], r.name);
      assert.ok(r.tallest > r.height / 3, `${r.name} has a real waveform`);
      assert.equal(r.past, 0, r.name);
    }
    const [bounce, , short] = rows;
    // The 0.3 s pluck covers about a tenth of the width of the 3.1 s bounce.
    const share = short.bars / bounce.bars;
    assert.ok(share > 0.07 && share < 0.14, `${short.bars} of ${bounce.bars}`);
    assert.deepEqual(pageErrors(page), []);
  });

  test("play and pause, seeking by a click, dragging the playhead, Space, and play at the end", async () => {
    const { page } = ana;
    const state = () =>
      page.evaluate(() => ({
        playing: listening.playing,
        t: listening.t,
        label: $("lplay").getAttribute("aria-label"),
        time: $("ltime").textContent,
      }));
    await page.locator("#lplay").click();
    await page.waitForFunction(() => listening.playing && listening.t > 0.3);
    let s = await state();
    assert.equal(s.label, "Pause");
    assert.ok(s.t < 3, "still inside the song");
    await page.locator("#lplay").click();
    s = await state();
    assert.equal(s.playing, false);
    assert.equal(s.label, "Play");
    // Paused, the playhead stays where it stopped however long one waits.
    const stopped = s.t;
    await page.waitForTimeout(300);
    assert.equal((await state()).t, stopped);
    assert.equal(await page.evaluate(() => activeTracks().filter((t) => t.src).length), 0);

    // A plain click on a stem's waveform jumps there at once and picks that row.
    const half = await spot(page, '.lrow[data-i="1"]', 0.5);
    await page.mouse.click(half.x, half.y);
    s = await state();
    const total = await page.evaluate(() => duration());
    assert.ok(Math.abs(s.t - total / 2) < total / 100, `${s.t} near ${total / 2}`);
    assert.equal(s.time, await page.evaluate((t) => `${clock(t)} · bar ${barOf(t)}`, s.t));
    // The part under the playhead lights up: 1.55 s lies in the second.
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("#lparts span.here")].map((p) => p.textContent)), ["Live9Marker2"]);
    const picked = await page.evaluate(() => [listening.sel === activeTracks()[1].hash, [...document.querySelectorAll(".lwave.sel")].length]);
    assert.deepEqual(picked, [true, 1]);
    const head = await page.evaluate(() => {
      const wave = document.querySelector('.lrow[data-i="1"] .lwave').getBoundingClientRect();
      return [$("lplayhead").getBoundingClientRect().left + $("lplayhead").offsetWidth / 2, wave.left + wave.width / 2];
    });
    assert.ok(Math.abs(head[0] - head[1]) < 2, JSON.stringify(head));

    // A drag moves only the drawn playhead, with its label, until the button is let go.
    const from = await spot(page, '.lrow[data-i="0"]', 0.1);
    const to = await spot(page, '.lrow[data-i="0"]', 0.9);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 5 });
    const dragging = await page.evaluate(() => ({
      t: listening.t,
      drag: listening.drag,
      cls: $("lplayhead").className,
      label: $("lplayhead").dataset.label,
      want: `bar ${barOf(listening.drag)} · ${clock(listening.drag)}`,
      scrubbing: document.body.classList.contains("scrubbing"),
    }));
    assert.ok(Math.abs(dragging.t - s.t) < 1e-9, "the playhead itself has not moved");
    assert.equal(dragging.cls, "lplayhead dragging flip");
    assert.equal(dragging.label, dragging.want);
    assert.equal(dragging.scrubbing, true);
    await shot(page, "listen-dragging");
    await page.mouse.up();
    s = await state();
    assert.ok(Math.abs(s.t - dragging.drag) < 1e-9);
    assert.deepEqual(
      await page.evaluate(() => [$("lplayhead").className, document.body.classList.contains("scrubbing")]),
      ["lplayhead flip", false]
    );

    // Space toggles play outside the fields.
    await page.locator("#ltime").click();
    await page.keyboard.press("Space");
    await page.waitForFunction(() => listening.playing);
    await page.keyboard.press("Space");
    await page.waitForFunction(() => !listening.playing);

    // At the end, play starts from the top.
    await page.evaluate(() => seek(duration()));
    await page.locator("#lplay").click();
    await page.waitForFunction(() => listening.playing && listening.t < 1);
    await page.locator("#lplay").click();
    assert.deepEqual(pageErrors(page), []);
  });

  test("playing on through another tab: the now bar, and Show comes back to the player", async () => {
    const { page } = ana;
    await page.locator("#lplay").click();
    await openTab(page, "changes");
    await page.locator("#nowbar:not([hidden])").waitFor();
    const bar = await page.evaluate(() => ({
      title: document.querySelector(".nb-t b").textContent,
      who: document.querySelector(".nb-t span").textContent,
      play: $("nb-play").getAttribute("aria-label"),
      time: $("nb-time").textContent,
    }));
    assert.deepEqual([bar.title, bar.who, bar.play], ["Start", "Your version", "Pause"]);
    assert.match(bar.time, /^0:0\d\.\d \/ 0:03\.1$/);
    await page.waitForFunction(() => parseFloat($("nb-fill").style.width) > 0);
    await shot(page, "listen-nowbar");
    await page.locator("#nb-play").click();
    await page.waitForFunction(() => !listening.playing && $("nb-play").getAttribute("aria-label") === "Play");
    await page.locator("#nb-open").click();
    await page.waitForFunction(() => mode === "thread");
    assert.equal(await page.locator("#nowbar").isHidden(), true);
    assert.equal(await page.locator("#ltracks").isVisible(), true);
    await openTab(page, "listen");
  });

  test("a note at the playhead on a stem reaches the other computer's waveform; a reply and a done mark come back", async () => {
    const { page } = ana;
    const hostile = "Kick <b>too</b> loud <img src=x onerror=alert(1)>";
    // Pressing the long stem's waveform picks its row and the moment.
    const at = await spot(page, '.lrow[data-i="1"]', 0.25);
    await page.mouse.click(at.x, at.y);
    const moment = await page.evaluate(() => listening.t);
    await page.locator("#note-new").click();
    const composer = await page.evaluate(() => ({
      meta: document.querySelector(".composer .meta").firstChild.textContent,
      want: `At ${clock(listening.t)} · bar ${barOf(listening.t)} · `,
      stem: $("note-stem").selectedOptions[0].textContent,
      options: [...$("note-stem").options].map((o) => o.textContent),
      focused: document.activeElement === $("note-text"),
      noteNew: !!$("note-new"),
    }));
    assert.equal(composer.meta, composer.want);
    assert.equal(composer.stem, "M1F1-int8-AFsp");
    assert.deepEqual(composer.options, ["the whole song", "M1F1-int8-AFsp", "pluck-pcm16"]);
    assert.equal(composer.focused, true);
    assert.equal(composer.noteNew, false);
    // Only blanks: nothing is sent.
    await page.keyboard.type("   ");
    await page.locator("#note-save").click();
    await waitText(page, "#toast", "Write what you hear first.");
    assert.equal(await page.evaluate(() => (listening.data.a.notes || []).length), 0);
    // Space types a space in the text; it does not start the player.
    await page.locator("#note-text").fill("");
    await page.keyboard.type(hostile);
    assert.deepEqual(await page.evaluate(() => [listening.playing, $("note-text").value]), [false, hostile]);
    await page.keyboard.press("Control+Enter");
    await waitText(page, "#vlisten .notes h3", "Notes · 1 open");
    const mine = await page.evaluate(() => {
      const li = document.querySelector("#vlisten li.note");
      const pin = document.querySelector('.lrow[data-i="1"] .pin');
      return {
        at: li.querySelector(".at").textContent,
        want: `bar ${barOf(listening.data.a.notes[0].at)} · M1F1-int8-AFsp`,
        text: li.querySelector(".nt").textContent,
        markup: li.querySelectorAll(".nt *").length,
        pin: pin && [pin.textContent, pin.style.getPropertyValue("--c").trim(), pin.title],
        saved: listening.data.a.notes[0].at,
        composer: !!document.querySelector(".composer"),
      };
    });
    assert.equal(mine.at, mine.want);
    assert.equal(mine.text, hostile);
    assert.equal(mine.markup, 0);
    assert.ok(Math.abs(mine.saved - moment) < 1e-6, "the note sits at the moment of the click");
    assert.deepEqual(mine.pin, ["A", "var(--you)", `Ana · bar ${await page.evaluate((t) => barOf(t), moment)}: ${hostile}`]);
    assert.equal(mine.composer, false);
    await shot(page, "listen-note");

    // Ben opens the Listen tab: the newest open note of someone else takes him to its moment.
    const b = ben.page;
    await b.evaluate(() => select("Night Drive", { tab: "listen" }));
    await loaded(b, 3);
    const seen = await b.evaluate(() => {
      const pin = document.querySelector('.lrow[data-i="1"] .pin');
      return {
        t: listening.t,
        save: listening.save.id,
        pin: pin && [pin.textContent, pin.style.getPropertyValue("--c").trim()],
        pinLeft: pin && parseFloat(pin.style.left),
        want: (listening.data.a.notes[0].at / duration()) * 100,
        text: document.querySelector("li.note .nt").textContent,
        who: document.querySelector("li.note .nh b").textContent,
        off: document.querySelectorAll("[data-detach]").length,
      };
    });
    assert.ok(Math.abs(seen.t - moment) < 1e-6, `opened at ${seen.t}`);
    assert.equal(seen.save, first);
    assert.deepEqual(seen.pin, ["A", "var(--them)"]);
    assert.ok(Math.abs(seen.pinLeft - seen.want) < 0.01);
    assert.equal(seen.text, hostile);
    assert.equal(seen.who, "Ana");
    assert.equal(seen.off, 0, "only the one who attached a file can take it off");
    // A click on the pin jumps there and lights the note up.
    await b.evaluate(() => seek(0));
    await b.locator('.lrow[data-i="1"] .pin').click();
    assert.deepEqual(await b.evaluate(() => [listening.t, document.querySelector("li.note").classList.contains("focus")]), [moment, true]);

    await b.locator("li.note .nact input").fill("On it, <i>now</i>");
    await b.locator("li.note .nact input").press("Enter");
    await waitText(b, "li.note .replies .nt", "On it, <i>now</i>");
    await b.locator("li.note [data-done]").click();
    await waitText(b, "#vlisten .notes h3", "Notes · 0 open");
    const done = await b.evaluate(() => ({
      cls: document.querySelector("li.note").className,
      line: document.querySelector("li.note .meta.ok").textContent,
      button: document.querySelector("li.note [data-done]").textContent,
      pin: document.querySelector(".pin").className,
      replyAt: listening.data.a.notes[0].replies[0].at,
      replyStem: listening.data.a.notes[0].replies[0].stem,
      stem: listening.data.a.notes[0].stem,
    }));
    assert.equal(done.cls, "note done focus");
    assert.equal(done.line, "✓ Done · Ben");
    assert.equal(done.button, "Open again");
    assert.equal(done.pin, "pin done");
    assert.deepEqual([done.replyAt, done.replyStem], [moment, done.stem]);
    await shot(b, "listen-note-done");

    // Back on Ana's computer, the reply and the done mark after her notes are read again.
    await page.evaluate(() => reloadNotes());
    await waitText(page, "#vlisten .notes h3", "Notes · 0 open");
    const back = await page.evaluate(() => ({
      reply: document.querySelector("li.note .replies .nt").textContent,
      by: document.querySelector("li.note .replies .nh b").textContent,
      line: document.querySelector("li.note .meta.ok").textContent,
    }));
    assert.deepEqual(back, { reply: "On it, <i>now</i>", by: "Ben", line: "✓ Done · Ben" });
    // Opening it again brings the count back.
    await page.locator("li.note [data-done]").click();
    await waitText(page, "#vlisten .notes h3", "Notes · 1 open");
    assert.deepEqual(pageErrors(page), []);
    assert.deepEqual(pageErrors(b), []);
  });

  // From the window's smallest size up, each waveform has room to be seen and clicked, and the
  // notes stay beside it or go below it (1101 px is the narrowest with the notes beside).
  test("the waveforms take the width there is at every window size", async () => {
    const { page } = ana;
    for (const [width, height] of [[860, 600], [1024, 700], [1101, 700], [1366, 768]]) {
      await page.setViewportSize({ width, height });
      await page.evaluate(() => drawListen());
      const seen = await page.evaluate(() => {
        const box = (el) => el.getBoundingClientRect();
        const canvases = [...document.querySelectorAll("#ltracks .lwave canvas")].map((c) => Math.round(box(c).width));
        const tracks = box($("ltracks"));
        const notes = box(document.querySelector("#vlisten .notes"));
        const beside = notes.left >= tracks.right - 1;
        const below = notes.top >= tracks.bottom - 1;
        return { canvases, room: Math.round(tracks.width), apart: beside || below, out: document.documentElement.scrollWidth - innerWidth };
      });
      assert.ok(seen.canvases.length >= 3, JSON.stringify(seen));
      for (const w of seen.canvases) assert.ok(w >= seen.room * 0.5 && w >= 250, `${width}x${height}: ${JSON.stringify(seen)}`);
      assert.ok(seen.apart, `${width}x${height}: the notes overlap the waveforms`);
      assert.equal(seen.out, 0, `${width}x${height}: the page is wider than the window`);
      // The note's buttons keep their words on one line.
      await page.locator("#note-new").click();
      const [leave, cancel] = await page.evaluate(() => [$("note-save"), $("note-cancel")].map((b) => b.getBoundingClientRect().height));
      assert.ok(leave <= cancel + 1, `${width}x${height}: "Leave note" is ${leave} px high, "Cancel" ${cancel} px`);
      await shot(page, `listen-${width}x${height}`);
      await page.locator("#note-cancel").click();
    }
    await page.setViewportSize({ width: 1180, height: 820 });
    assert.deepEqual(pageErrors(page), []);
  });

  test("A/B against a later version: both sides play on one clock, switches follow the name, notes go to the side heard", async () => {
    const { page, server } = ana;
    writeFileSync(path.join(anaFolder, "Lyrics.txt"), "second verse");
    const later = await page.evaluate(async () => {
      await call("take", { name: current }).catch(() => {});
      await call("save", { name: current, message: "Louder bass", branch: null, allowFork: false });
      await refresh();
      return view.timeline.find((s) => s.message === "Louder bass").id;
    });
    await openTab(page, "thread");
    await page.locator(`#thread [data-sel="${later}"]`).click();
    await page.locator("#vlisten .lempty").waitFor();
    await server.control("files", [[BOUNCE], [STEM_LONG]]);
    await page.locator("#attach-main").click();
    await waitText(page, "#toast.ok", "Attached 1 file.");
    await loaded(page, 1);
    await page.locator("#attach-stems").click();
    await loaded(page, 2);

    // The Listen tab offers both versions; the older one still has an open note.
    await openTab(page, "listen");
    const pick = await page.evaluate(() => ({
      label: document.querySelector(".lpick > span").textContent,
      buttons: [...document.querySelectorAll(".lpick button")].map((b) => [b.textContent, b.classList.contains("on")]),
    }));
    assert.equal(pick.label, "Versions with a bounce");
    assert.deepEqual(pick.buttons, [["ALouder bass", true], ["AStart1", false]]);
    await page.locator(`.lpick [data-sel="${first}"]`).click();
    await page.waitForFunction((id) => listening && listening.save.id === id, first);
    await loaded(page, 3);
    const options = await page.evaluate(() => [...$("ab-other").options].map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, [["", "nothing"], [later, "Ana: Louder bass · just now"]]);
    await page.locator("#ab-other").selectOption(later);
    await page.locator(".abswitch").waitFor();
    await page.waitForFunction(() => listening.tracks.b.length === 2 && listening.tracks.b.every((t) => t.buf));

    const mix = () =>
      page.evaluate(() => Object.fromEntries(["a", "b"].map((s) => [s, listening.tracks[s].map((t) => `${t.name}${t.audible ? " heard" : ""}${t.solo ? " solo" : ""}${t.mute ? " mute" : ""}`)])));
    await page.locator('.lrow[data-i="1"] [data-solo]').click();
    await page.locator('.lrow[data-i="0"] [data-mute]').click();
    // Solo beats mute: only the soloed stem is heard, and nothing of B.
    assert.deepEqual(await mix(), {
      a: ["bitwig-white-glasses.wav mute", "M1F1-int8-AFsp.aif heard solo", "pluck-pcm16.aiff"],
      b: ["bitwig-white-glasses.wav", "M1F1-int8-AFsp.aif"],
    });
    await page.locator("#lplay").click();
    await page.waitForFunction(() => listening.playing && allTracks(listening).every((t) => t.src));
    const marked = await page.evaluate(() => allTracks(listening).map((t, i) => ((t.src.mark = i), i)));
    await page.locator('.abswitch [data-side="b"]').click();
    const switched = await page.evaluate(() => ({
      same: allTracks(listening).every((t, i) => t.src && t.src.mark === i),
      on: document.querySelector(".abswitch .on").textContent,
      rows: [...document.querySelectorAll("#ltracks .lrow[data-i] .nm")].map((n) => n.textContent),
      attach: !!$("attach-main"),
    }));
    assert.deepEqual(switched, { same: true, on: "B", rows: ["bitwig-white-glasses", "M1F1-int8-AFsp"], attach: false });
    assert.equal(marked.length, 5);
    assert.deepEqual((await mix()).b, ["bitwig-white-glasses.wav mute", "M1F1-int8-AFsp.aif heard solo"]);
    assert.deepEqual((await mix()).a.filter((t) => t.includes("heard")), []);
    await page.locator("#lplay").click();
    await shot(page, "listen-ab");

    // A note while B is heard belongs to the later version.
    await page.locator("#note-new").click();
    await page.locator("#note-text").fill("Better, the bass sits now");
    await page.locator("#note-save").click();
    await waitText(page, "#vlisten .notes h3", "Notes · 1 open");
    const notes = await page.evaluate(async ([a, b]) => {
      const [older, newer] = await Promise.all([a, b].map((save) => invoke("listen", { name: current, save })));
      return [older.notes.map((n) => n.text), newer.notes.map((n) => n.text), [...document.querySelectorAll("li.note .nt")].map((n) => n.textContent)];
    }, [first, later]);
    assert.deepEqual(notes[1], ["Better, the bass sits now"]);
    assert.ok(!notes[0].includes("Better, the bass sits now"));
    assert.deepEqual(notes[2], ["Better, the bass sits now"]);
    // "nothing" ends the comparison.
    await page.locator("#ab-other").selectOption("");
    await page.waitForFunction(() => !listening.data.b && listening.side === "a" && !document.querySelector(".abswitch"));
    assert.deepEqual(pageErrors(page), []);
  });

  test("a file the browser cannot decode keeps its row with the reason, and never counts as loading", async () => {
    const { page, server } = ana;
    const odd = tempDir("dovrel-odd-");
    try {
      const broken = path.join(odd, "Broken take.mp3");
      writeFileSync(broken, Buffer.alloc(4096, "not audio at all "));
      await server.control("files", [[broken]]);
      await page.locator("#attach-stems").click();
      await waitText(page, "#toast.ok", "Attached 1 file. The others get it once they've synced.");
      await loaded(page, 4);
      const row = await page.evaluate(() => {
        const i = activeTracks().findIndex((t) => t.name === "Broken take.mp3");
        const el = document.querySelector(`.lrow[data-i="${i}"]`);
        return {
          err: el.querySelector(".lwave .err").textContent,
          name: el.querySelector(".nm").textContent,
          loading: loading(),
          time: $("ltime").textContent,
        };
      });
      assert.deepEqual([row.err, row.name, row.loading], ["Can't play this file here.", "Broken take", false]);
      assert.doesNotMatch(row.time, /loading/);
      // The others still play.
      await page.locator("#lplay").click();
      await page.waitForFunction(() => listening.playing && listening.t > 0.1);
      await page.locator("#lplay").click();
      await shot(page, "listen-undecodable");

      // The one who attached it takes it off again, after saying so.
      await page.locator(".lrow").filter({ hasText: "Broken take" }).locator("[data-detach]").click();
      const dlg = page.locator("#dlg[open]");
      await dlg.waitFor();
      assert.deepEqual(await dlg.evaluate((d) => [d.querySelector("h3").textContent, d.querySelector("p").textContent, [...d.querySelectorAll("button")].map((b) => b.textContent)]), [
        "Take “Broken take.mp3” off this save?",
        "Notes on it stay. The file stays in the Dovrel folder for other saves that use it.",
        ["Cancel", "Take it off"],
      ]);
      await dlg.locator("button.danger").click();
      await loaded(page, 3);
      assert.equal(await page.locator(".lrow").filter({ hasText: "Broken take" }).count(), 0);
      assert.deepEqual(pageErrors(page), []);
    } finally {
      cleanup(odd);
    }
  });

  test("a file whose content has not arrived yet gets no row, and the player says how many are still syncing", async () => {
    const b = ben.page;
    // Ana's second stem, as Ben's computer sees it before the shared folder brought its content.
    const hash = await b.evaluate(async (save) => (await invoke("listen", { name: current, save })).audio.find((a) => a.name === "pluck-pcm16.aiff").hash, first);
    const stored = path.join(store, SONG, "files", hash.slice(0, 2), hash);
    const content = readFileSync(stored);
    rmSync(stored);
    try {
      await b.evaluate(() => {
        stopListening();
        renderProject();
      });
      await loaded(b, 2);
      const shown = await b.evaluate(() => ({
        rows: [...document.querySelectorAll("#ltracks .lrow[data-i] .nm")].map((n) => n.textContent),
        waiting: document.querySelector(".listen-in > p.nothing").textContent,
      }));
      assert.deepEqual(shown, { rows: ["bitwig-white-glasses", "M1F1-int8-AFsp"], waiting: "Waiting for the Dovrel folder: 1 file(s) still syncing…" });
      await shot(b, "listen-syncing");
    } finally {
      writeFileSync(stored, content);
    }
    assert.deepEqual(pageErrors(b), []);
  });
});
