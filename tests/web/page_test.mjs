// The web page in headless Chromium: files dropped on it, a ringtone format with the fit, the
// piano roll drawn, the output downloaded and compared byte for byte with the command line's.
//   node page_test.mjs SITE_DIR CLI PLUGINS_DIR REPO_DIR [SCREENSHOT]
import { chromium } from "playwright-core";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, copyFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, basename } from "node:path";

const [site, cli, plugins, repo, screenshot] = process.argv.slice(2);
const GD75 = 0x2000002;
let passed = 0;
let failed = 0;
function check(ok, what) {
  console.log(`${ok ? "ok" : "FAILED"}: ${what}`);
  ok ? passed++ : failed++;
}

// A song of 10,000 notes in two tracks, to time the conversion in the page.
function bigSong() {
  const vlq = (n) => {
    const out = [n & 0x7f];
    while ((n >>= 7) > 0) out.unshift((n & 0x7f) | 0x80);
    return out;
  };
  const track = (channel, base, count) => {
    const ev = [0x00, 0xff, 0x03, 0x05, ...Buffer.from("Voice")];
    for (let i = 0; i < count; i++) {
      const key = base + ((i * 7) % 12);
      ev.push(0x00, 0x90 | channel, key, 100, ...vlq(240), 0x80 | channel, key, 0);
    }
    ev.push(0x00, 0xff, 0x2f, 0x00);
    return [...Buffer.from("MTrk"), ...u32(ev.length), ...ev];
  };
  const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
  const head = [...Buffer.from("MThd"), 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xe0];
  return Buffer.from([...head, ...track(0, 60, 5000), ...track(1, 48, 5000)]);
}

const work = mkdtempSync(join(tmpdir(), "tonebridge-web-"));
const inputs = [join(repo, "examples/tune.mid"),
                join(repo, "tests/data/midi/jazz-soft/test-multichannel-chords-1.mid"),
                join(repo, "examples/three_voices.mid")];
const big = join(work, "ten_thousand.mid");
writeFileSync(big, bigSong());

const port = 20000 + Math.floor(Math.random() * 20000);
const server = spawn("python3", ["-m", "http.server", String(port), "--bind", "127.0.0.1",
                                 "--directory", site], { stdio: "ignore" });
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
  page.on("console", (m) => console.log(`page: ${m.text()}`));
  for (let i = 0; i < 50; i++) {
    try { await page.goto(`http://127.0.0.1:${port}/`); break; } catch { await new Promise((r) => setTimeout(r, 200)); }
  }
  await page.waitForSelector("body[data-ready='1']", { timeout: 30000 });
  const transferred = await page.evaluate(() =>
    performance.getEntriesByType("resource").concat(performance.getEntriesByType("navigation"))
      .reduce((s, e) => s + (e.encodedBodySize || 0), 0));
  console.log(`page size: ${transferred} bytes as served`);

  // Drop the two files on the page, as a person would.
  const payload = inputs.map((p) => ({ name: basename(p), data: [...readFileSync(p)] }));
  await page.evaluate((files) => {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([new Uint8Array(f.data)], f.name));
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true }));
  }, payload);
  check(await page.locator("#list li").count() === inputs.length, "the dropped files are listed");

  await page.selectOption("#format", String(GD75));
  await page.check("#fit");
  await page.locator("#list li").nth(2).getByRole("button", { name: /Show the melody/ }).click();
  await page.waitForFunction(() => document.getElementById("roll").dataset.tracks !== undefined);
  const tracks = Number(await page.getAttribute("#roll", "data-tracks"));
  const kept = Number(await page.getAttribute("#roll", "data-kept"));
  check(tracks >= 2, `the piano roll shows the source tracks (${tracks})`);
  check(kept > 0, `the piano roll shows the kept notes (${kept})`);
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });

  await page.click("#convert");
  await page.waitForFunction(() => document.body.dataset.converted !== undefined);
  const outputs = await page.evaluate(async () => {
    const links = [...document.querySelectorAll("#list a[download]")];
    return Promise.all(links.map(async (a) => ({
      name: a.download,
      bytes: [...new Uint8Array(await (await fetch(a.href)).arrayBuffer())],
    })));
  });
  check(outputs.length === inputs.length, `each file gave a download (${outputs.map((o) => o.name).join(", ")})`);
  for (const [i, input] of inputs.entries()) {
    const copy = join(work, basename(input));
    copyFileSync(input, copy);
    execFileSync(cli, ["--plugins", plugins, "--format", "gd75", "--fit", copy], { stdio: "ignore" });
    const expected = readFileSync(copy.replace(/\.mid$/, ".gd75"));
    const got = outputs[i] ? Buffer.from(outputs[i].bytes) : Buffer.alloc(0);
    check(Buffer.compare(expected, got) === 0,
          `${basename(input)}: the page's bytes equal the command line's (${got.length} bytes)`);
  }

  // Bad input: a file that is not a melody gets its message and the page keeps working.
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array([1, 2, 3])], "noise.mid"));
    dt.items.add(new File([new Uint8Array([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 2, 1, 0xe0])], "ten_thousand.mid"));
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true }));
  });
  const bigBytes = [...readFileSync(big)];
  await page.evaluate((data) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(data)], "ten_thousand_notes.mid"));
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true }));
  }, bigBytes);
  await page.evaluate(() => { delete document.body.dataset.converted; });
  await page.click("#convert");
  await page.waitForFunction(() => document.body.dataset.converted !== undefined);
  const rows = await page.$$eval("#list li", (lis) => lis.map((li) => ({
    cls: li.className, msg: (li.querySelector(".msg") || {}).textContent || "" })));
  const bad = rows[inputs.length];
  check(bad.cls === "failed" && bad.msg.length > 0, `a file that is not a melody says why: "${bad.msg}"`);
  check(rows[inputs.length + 2].cls === "done", "the next file still converts");
  const millis = await page.evaluate(() => document.querySelectorAll("#list li").length);
  console.log(`rows after the bad inputs: ${millis}`);
} finally {
  await browser.close();
  server.kill();
}
console.log(`web: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
