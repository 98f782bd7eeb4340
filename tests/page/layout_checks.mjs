// Checks that run inside the page, in Chromium and in the real window alike: every character the
// page's scripts and style sheet can show has a glyph, and the compare sheet's ruler and locator
// names never print over each other. Each check is a function's source, run with its arguments.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../ui");

// Every character beyond ASCII in the page's scripts, mark-up and style sheet, comments left out.
export function pageMarks() {
  const marks = new Set();
  for (const file of readdirSync(ui).filter((f) => /\.(js|html|css)$/.test(f))) {
    const text = readFileSync(path.join(ui, file), "utf8")
      .replace(/\/\*[\s\S]*?\*\//g, "")
      .replace(/^\s*\/\/.*$/gm, "")
      .replace(/<!--[\s\S]*?-->/g, "");
    for (const ch of text) if (ch.codePointAt(0) > 0x7f) marks.add(ch);
  }
  return [...marks].sort();
}

// In the page's own font: the marks drawn as the missing-glyph box. A mark as wide as the box is
// drawn on a canvas beside it, so that a real glyph of the same width is not taken for one.
export const missingGlyphs = `(marks) => {
  const family = getComputedStyle(document.body).fontFamily;
  const font = "32px " + family;
  const probe = document.createElement("span");
  probe.style.cssText = "position:absolute;left:-9999px;top:0;white-space:pre;font:" + font;
  document.body.append(probe);
  const width = (ch) => {
    probe.textContent = ch;
    return probe.getBoundingClientRect().width;
  };
  const canvas = document.createElement("canvas");
  canvas.width = 64;
  canvas.height = 64;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  const pixels = (ch) => {
    ctx.clearRect(0, 0, 64, 64);
    ctx.font = font;
    ctx.fillText(ch, 8, 44);
    return ctx.getImageData(0, 0, 64, 64).data.join(",");
  };
  const box = "\\u{10FFFD}";
  const boxWidth = width(box);
  const boxPixels = pixels(box);
  const missing = marks.filter((ch) => Math.abs(width(ch) - boxWidth) < 0.01 && pixels(ch) === boxPixels);
  probe.remove();
  return { missing, boxWidth };
}`;

// Draws the compare sheet's overview of a song of the given bars with the given locators at each
// width, and answers, per width, the labels that touch or leave the drawing, and what shows.
export const rulerClashes = `async ([bars, locators, widths]) => {
  const clip = { start: 0, length: bars * 4, name: "All", sample: null };
  const sc = { a: null, b: { tempo: 120, locators, tracks: [] }, lines: [] };
  const rows = [{ status: "same", clips: [{ clip, status: "same" }] }];
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;left:0;top:0;background:#000;z-index:99";
  document.body.append(host);
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const out = [];
  for (const width of widths) {
    host.style.width = width + "px";
    host.innerHTML = overviewDrawing(sc, rows);
    await frame();
    await frame();
    const w = host.querySelector(".ovw");
    const edge = w.getBoundingClientRect();
    const seen = (sel) =>
      [...w.querySelectorAll(sel)]
        .filter((e) => !e.hidden && e.getBoundingClientRect().width > 0)
        .map((e) => {
          const r = e.getBoundingClientRect();
          // The text's own extent: a name cut short ends where its box ends.
          return { text: e.textContent, left: r.left, right: r.right, top: r.top, bottom: r.bottom };
        });
    const numbers = seen(".ruler .bar");
    const names = seen(".locs .locn");
    const clashes = [];
    const all = [...numbers, ...names];
    for (let i = 0; i < all.length; i++) {
      const a = all[i];
      if (a.left < edge.left - 0.5 || a.right > edge.right + 0.5) clashes.push("outside: " + a.text);
      for (let j = i + 1; j < all.length; j++) {
        const b = all[j];
        const apart = a.right + 2 <= b.left || b.right + 2 <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        if (!apart) clashes.push(a.text + " / " + b.text);
      }
    }
    out.push({ width, clashes, numbers: numbers.map((n) => n.text), names: names.map((n) => n.text) });
  }
  host.remove();
  return out;
}`;
