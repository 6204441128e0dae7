// The page: files in, ringtones out, through the converter's own plug-ins built to WebAssembly
// (tonebridge.js). It holds no conversion logic of its own: it hands bytes to the module's entry
// layer and shows what comes back.
"use strict";

const MAX_INPUT_BYTES = 50 * 1024 * 1024;
const IN_DIR = "/in";
const OUT_DIR = "/out";
const COLOURS = ["#4e79a7", "#f28e2b", "#59a14f", "#76b7b2", "#edc948", "#b07aa1", "#ff9da7",
                 "#9c755f", "#bab0ac", "#86bcb6"];
const KEPT_COLOUR = "#d62728";

const $ = (id) => document.getElementById(id);
const state = { module: null, formats: null, files: [], current: null, audio: null };

function call(name, ...args) {
  const types = args.map((a) => (typeof a === "number" ? "number" : "string"));
  return JSON.parse(state.module.ccall(name, "string", types, args));
}

function describe(coder) {
  const parts = [];
  if (coder.voices !== undefined) {
    parts.push(coder.voices === 1 ? "one voice" : `up to ${coder.voices} voices`);
    if (coder.budget > 0) parts.push(`at most ${coder.budget} bytes`);
    if (coder.ringtone > 0) parts.push(`${coder.ringtone} s ringtone`);
    if (coder.anyTiming && coder.voices > 1) parts.push("keeps the song's timing");
  } else {
    parts.push("any song");
  }
  return `${coder.name} (${coder.ext}): ${parts.join(", ")}`;
}

function setupFormats() {
  const f = state.formats;
  $("readable").textContent = [...new Set(f.inputs)].sort().map((e) => "." + e).join(" ");
  const select = $("format");
  const coders = [...f.coders].sort((a, b) => a.name.localeCompare(b.name));
  for (const c of coders) {
    const o = document.createElement("option");
    o.value = String(c.id);
    o.textContent = `${c.name} (${c.ext})`;
    select.append(o);
  }
  // A ringtone format first: the first that has a byte budget.
  const phone = coders.find((c) => c.budget > 0) || coders[0];
  if (phone) select.value = String(phone.id);
  select.addEventListener("change", () => { updateFormatHelp(); refreshView(); });
  updateFormatHelp();
  const filter = f.filters[0];
  if (!filter) {
    $("fit").checked = false;
    $("fit").disabled = true;
    $("options").hidden = true;
    return;
  }
  $("filter-name").textContent = filter.name;
  const box = $("options");
  for (const opt of filter.options) {
    const label = document.createElement("label");
    label.title = opt.help;
    label.append(opt.name);
    let input;
    if (opt.type === "choice") {
      input = document.createElement("select");
      for (const choice of opt.choices.split("|")) {
        const o = document.createElement("option");
        o.value = choice;
        o.textContent = choice;
        input.append(o);
      }
      input.value = opt.default;
    } else {
      input = document.createElement("input");
      input.type = "number";
      input.min = opt.min;
      input.max = opt.max;
      input.step = 1;
      input.placeholder = opt.default === "" ? "auto" : opt.default;
    }
    input.dataset.option = opt.name;
    input.dataset.default = opt.default;
    input.setAttribute("aria-describedby", `help-${opt.name}`);
    const help = document.createElement("small");
    help.id = `help-${opt.name}`;
    help.className = "hint";
    help.textContent = opt.help;
    input.addEventListener("change", refreshView);
    label.append(input, help);
    box.append(label);
  }
  $("fit").addEventListener("change", () => { box.disabled = !$("fit").checked; refreshView(); });
}

function updateFormatHelp() {
  const id = Number($("format").value);
  const c = state.formats.coders.find((x) => x.id === id);
  $("format-help").textContent = c ? describe(c) : "";
  $("format").title = $("format-help").textContent;
}

/// The options text from the fields, checked against their ranges; throws on a bad value.
function optionsText() {
  const pairs = [];
  for (const input of $("options").querySelectorAll("[data-option]")) {
    const v = input.value.trim();
    if (v === "" || v === input.dataset.default) continue;
    if (input.type === "number") {
      const n = Number(v);
      if (!Number.isInteger(n) || n < Number(input.min) || n > Number(input.max)) {
        throw new Error(`${input.dataset.option} must be a whole number from ${input.min} to ${input.max}`);
      }
    }
    pairs.push(`${input.dataset.option}=${v}`);
  }
  return pairs.join(" ");
}

function filterId() {
  return $("fit").checked && state.formats.filters[0] ? state.formats.filters[0].id : 0;
}

// ---- Files --------------------------------------------------------------------------------

function addFiles(list) {
  let refused = 0;
  for (const file of list) {
    const entry = { file, name: file.name, outputs: [], status: "", failed: false };
    if (file.size > MAX_INPUT_BYTES) {
      entry.failed = true;
      entry.status = `not read: ${(file.size / 1048576).toFixed(1)} MB is more than the 50 MB a ringtone source may have`;
      refused++;
    }
    state.files.push(entry);
  }
  $("drop-note").textContent = refused ? `${refused} file(s) too large to read.` : "";
  renderList();
}

function renderList() {
  const ul = $("list");
  ul.replaceChildren();
  state.files.forEach((entry, index) => {
    const li = document.createElement("li");
    li.className = entry.failed ? "failed" : entry.outputs.length ? "done" : "";
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = entry.name;
    li.append(name);
    const show = document.createElement("button");
    show.type = "button";
    show.textContent = "Melody";
    show.setAttribute("aria-label", `Show the melody of ${entry.name}`);
    show.disabled = entry.file.size > MAX_INPUT_BYTES;
    show.addEventListener("click", () => showMelody(index));
    li.append(show);
    for (const out of entry.outputs) {
      const a = document.createElement("a");
      a.href = out.url;
      a.download = out.name;
      a.textContent = `${out.name} (${out.bytes.length} bytes)`;
      li.append(a);
    }
    if (entry.status) {
      const msg = document.createElement("span");
      msg.className = "msg";
      msg.textContent = entry.status;
      li.append(msg);
    }
    ul.append(li);
  });
  $("convert").disabled = state.files.length === 0;
  $("zip").disabled = !state.files.some((f) => f.outputs.length);
}

async function putInput(entry) {
  const bytes = new Uint8Array(await entry.file.arrayBuffer());
  const FS = state.module.FS;
  const path = `${IN_DIR}/${entry.name.replace(/\//g, "_")}`;
  FS.writeFile(path, bytes);
  return path;
}

function clearDir(dir) {
  const FS = state.module.FS;
  for (const n of FS.readdir(dir)) if (n !== "." && n !== "..") FS.unlink(`${dir}/${n}`);
}

async function convertAll() {
  let options;
  try {
    options = filterId() ? optionsText() : "";
  } catch (e) {
    $("drop-note").textContent = e.message;
    return;
  }
  $("convert").disabled = true;
  const coder = Number($("format").value);
  const FS = state.module.FS;
  for (const entry of state.files) {
    if (entry.file.size > MAX_INPUT_BYTES) continue;
    for (const o of entry.outputs) URL.revokeObjectURL(o.url);
    entry.outputs = [];
    const path = await putInput(entry);
    const began = performance.now();
    const r = call("tb_web_convert", path, coder, filterId(), options);
    entry.millis = performance.now() - began;
    console.log(`converted ${entry.name} in ${entry.millis.toFixed(1)} ms`);
    for (const out of r.outputs) {
      const bytes = FS.readFile(out);
      const name = out.slice(out.lastIndexOf("/") + 1);
      const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
      entry.outputs.push({ name, bytes, url });
    }
    entry.failed = !r.converted;
    entry.status = r.status || (r.converted ? "converted" : "not converted");
    clearDir(IN_DIR);
    clearDir(OUT_DIR);
    renderList();
  }
  document.body.dataset.converted = String(Date.now());
  $("convert").disabled = false;
}

function downloadAll() {
  const files = state.files.flatMap((f) => f.outputs.map((o) => ({ name: o.name, bytes: o.bytes })));
  const a = document.createElement("a");
  a.href = URL.createObjectURL(makeZip(files));
  a.download = "ringtones.zip";
  a.click();
}

// ---- The melody view ------------------------------------------------------------------------

function windowOf(status) {
  const m = /(\d+):(\d\d)(?:\.\d+)?-(\d+):(\d\d)/.exec(status || "");
  return m ? { start: +m[1] * 60 + +m[2], end: +m[3] * 60 + +m[4] } : null;
}

async function showMelody(index) {
  state.current = index;
  $("view").hidden = false;
  await refreshView();
  $("view").scrollIntoView({ behavior: "smooth", block: "nearest" });
}

async function refreshView() {
  if (state.current === null) return;
  stop();
  const entry = state.files[state.current];
  let options = "";
  try {
    options = filterId() ? optionsText() : "";
  } catch (e) {
    $("view-status").textContent = e.message;
    return;
  }
  const path = await putInput(entry);
  const r = call("tb_web_notes", path, Number($("format").value), filterId(), options);
  clearDir(IN_DIR);
  $("view-name").textContent = entry.name;
  const win = filterId() ? windowOf(r.status) : null;
  state.view = { source: r.source || [], kept: r.kept || [], window: win };
  $("view-status").textContent = r.status;
  draw(null);
  const legend = $("legend");
  legend.replaceChildren();
  state.view.source.forEach((t, i) => {
    const li = document.createElement("li");
    const sw = document.createElement("span");
    sw.style.background = COLOURS[i % COLOURS.length];
    li.append(sw, `${i + 1}. ${t.name || "(no name)"} — ${t.notes.length} notes`);
    legend.append(li);
  });
  if (state.view.kept.length) {
    const li = document.createElement("li");
    const sw = document.createElement("span");
    sw.style.background = KEPT_COLOUR;
    li.append(sw, "kept for the ringtone");
    legend.append(li);
  }
  $("roll").dataset.tracks = String(state.view.source.length);
  $("roll").dataset.kept = String(state.view.kept.reduce((s, t) => s + t.notes.length, 0));
}

function keptNotes() {
  const offset = state.view.window ? state.view.window.start : 0;
  return state.view.kept.flatMap((t) => t.notes.map((n) => [n[0] + offset, n[1], n[2]]));
}

function draw(cursor) {
  const v = state.view;
  const canvas = $("roll");
  const all = v.source.flatMap((t) => t.notes).concat(keptNotes());
  const end = all.reduce((m, n) => Math.max(m, n[0] + n[1]), 1);
  let low = 127, high = 0;
  for (const n of all) { low = Math.min(low, n[2]); high = Math.max(high, n[2]); }
  if (low > high) { low = 60; high = 72; }
  const pxPerSec = Math.max(20, Math.min(120, 900 / end));
  const width = Math.min(30000, Math.ceil(end * pxPerSec) + 40);
  if (canvas.width !== width) canvas.width = width;
  const h = canvas.height - 20;
  const rowH = h / (high - low + 1);
  const ctx = canvas.getContext("2d");
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  if (v.window) {
    ctx.fillStyle = "#fff4d6";
    ctx.fillRect(v.window.start * pxPerSec, 0, (v.window.end - v.window.start) * pxPerSec, h);
  }
  const y = (key) => h - (key - low + 1) * rowH;
  v.source.forEach((t, i) => {
    ctx.fillStyle = COLOURS[i % COLOURS.length];
    ctx.globalAlpha = v.kept.length ? 0.6 : 0.9;
    for (const n of t.notes) ctx.fillRect(n[0] * pxPerSec, y(n[2]), Math.max(1, n[1] * pxPerSec), Math.max(1, rowH));
  });
  // The kept notes outlined over the source's colours (at their own pitch when transposed).
  ctx.globalAlpha = 1;
  ctx.strokeStyle = KEPT_COLOUR;
  ctx.lineWidth = 2;
  for (const n of keptNotes()) ctx.strokeRect(n[0] * pxPerSec + 1, y(n[2]) + 1, Math.max(2, n[1] * pxPerSec - 2), Math.max(2, rowH - 2));
  ctx.fillStyle = "#5b6475";
  ctx.font = "11px system-ui, sans-serif";
  const step = end > 120 ? 30 : end > 30 ? 10 : 2;
  for (let s = 0; s <= end; s += step) {
    ctx.fillRect(s * pxPerSec, h, 1, 4);
    ctx.fillText(`${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, "0")}`, s * pxPerSec + 2, h + 15);
  }
  if (cursor !== null) {
    ctx.fillStyle = "#111";
    ctx.fillRect(cursor * pxPerSec, 0, 2, h);
  }
  state.pxPerSec = pxPerSec;
}

function play() {
  if (!state.view) return;
  stop();
  const notes = state.view.kept.length ? keptNotes() : state.view.source.flatMap((t) => t.notes);
  if (!notes.length) return;
  const ctx = new AudioContext();
  const master = ctx.createGain();
  master.gain.value = 0.15;
  master.connect(ctx.destination);
  const from = Math.min(...notes.map((n) => n[0]));
  const t0 = ctx.currentTime + 0.1;
  const limit = 600; // seconds played at most
  for (const n of notes) {
    const at = n[0] - from;
    if (at > limit) continue;
    const osc = ctx.createOscillator();
    const env = ctx.createGain();
    osc.type = "square";
    osc.frequency.value = 440 * Math.pow(2, (n[2] - 69) / 12);
    const len = Math.max(0.03, n[1]);
    env.gain.setValueAtTime(0, t0 + at);
    env.gain.linearRampToValueAtTime(1, t0 + at + 0.005);
    env.gain.setValueAtTime(1, t0 + at + len - 0.01);
    env.gain.linearRampToValueAtTime(0, t0 + at + len);
    osc.connect(env).connect(master);
    osc.start(t0 + at);
    osc.stop(t0 + at + len + 0.01);
  }
  const end = Math.max(...notes.map((n) => n[0] + n[1])) - from;
  state.audio = { ctx, t0, from, end };
  $("play").disabled = true;
  $("stop").disabled = false;
  const tick = () => {
    if (!state.audio) return;
    const t = state.audio.ctx.currentTime - state.audio.t0;
    if (t > state.audio.end + 0.2) { stop(); return; }
    draw(Math.max(0, t) + state.audio.from);
    state.audio.frame = requestAnimationFrame(tick);
  };
  tick();
}

function stop() {
  if (state.audio) {
    cancelAnimationFrame(state.audio.frame);
    state.audio.ctx.close();
    state.audio = null;
    if (state.view) draw(null);
  }
  $("play").disabled = false;
  $("stop").disabled = true;
}

// ---- Wiring -------------------------------------------------------------------------------

function wire() {
  const drop = $("drop");
  $("files").addEventListener("change", (e) => { addFiles(e.target.files); e.target.value = ""; });
  drop.addEventListener("keydown", (e) => {
    if (e.key === "Enter" || e.key === " ") { e.preventDefault(); $("files").click(); }
  });
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    const files = e.dataTransfer && e.dataTransfer.files;
    if (!files || files.length === 0) {
      $("drop-note").textContent = "Only files can be dropped here: save the text or link as a file first.";
      return;
    }
    addFiles(files);
  });
  $("convert").addEventListener("click", convertAll);
  $("zip").addEventListener("click", downloadAll);
  $("play").addEventListener("click", play);
  $("stop").addEventListener("click", stop);
  $("view").addEventListener("keydown", (e) => {
    if (e.key === " " && e.target.tagName !== "BUTTON") {
      e.preventDefault();
      state.audio ? stop() : play();
    }
  });
  $("view").tabIndex = -1;
}

async function start() {
  wire();
  state.module = await createTonebridge({ locateFile: (p) => p });
  const FS = state.module.FS;
  FS.mkdir(IN_DIR);
  FS.mkdir(OUT_DIR);
  state.formats = call("tb_web_formats");
  setupFormats();
  document.body.dataset.ready = "1";
  if ("serviceWorker" in navigator && location.protocol.startsWith("http")) {
    navigator.serviceWorker.register("sw.js").catch(() => {});
  }
}

start().catch((e) => {
  $("drop-note").textContent = `The converter could not start: ${e.message}`;
});
