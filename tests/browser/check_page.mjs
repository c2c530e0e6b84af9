// Checks a page of the HTML export in headless Chromium, driven through the
// DevTools protocol over a pipe (file descriptors 3 and 4, one JSON message
// per NUL byte), so that nothing but Node and the browser is needed.
//
//   node check_page.mjs PAGE.html [--json EXPORT.json] [--screenshot OUT.png]
//                       [--narrow-screenshot OUT.png] [--screenshots PREFIX]
//                       [--expect-note TEXT]... [--expect-text TEXT]...
//                       [--injected-script GLOBAL]
//
// Every expectation about the charts comes from the page's own chart data,
// and with --json from `rpcsight-export --format json` of the same log and
// options too: the page is loaded from file:// with the network off,
// twice, with TZ set to UTC and to America/New_York, and in each load
//   - no request leaves file:// and data:, no console message is an error
//     or a warning, no exception is uncaught and no dialog opens;
//   - the body is marked data-rendered="true";
//   - every chart of the data has its place, its rates are its counts
//     over the seconds covered, and its drawing holds one point for each
//     time of the data at the data's rates, with labels on its time axis;
//     the comparison's lines are drawn at the earlier rates, and each
//     series' peak is its highest rate, first on a tie, and dotted;
//   - the points the data marks partial are times of the data, each is
//     shaded on the drawn canvas and ringed, no other point is shaded,
//     and the report has a note that says why;
//   - with --json, the points are the document's buckets, with their
//     covered seconds, counts and rates, partial where they are, their
//     comparison, the peaks where the document puts them, and the cards
//     show its peak and busiest bucket (chart_checks.mjs);
//   - no name from the log ran as script or became markup, and no
//     {{key}} of the template was left unfilled;
//   - the page's Content-Security-Policy lets no inline script run but
//     those it names by their hashes, nor any style apply but its own, and
//     the page broke none of it;
//   - a report without charts says why in a note;
// the two screenshots (1280×2000) must be the same pixels (when they are
// not, a second load in each zone may match one of the first, since a
// loaded browser may draw an edge a pixel apart) and the tooltip of the
// first chart must read the same; at 360, 800 and 1400 px the page must
// not scroll sideways, no number may break over lines and no text may
// overlap another, and the time axes must name the later year of a span
// that crosses one and a daily chart's last day; the range buttons and a
// range dragged must set every chart of their report, and the tables'
// headings sort them, by the mouse and the keyboard; and without JavaScript
// the tables and the charts' placeholders must show. --screenshots writes
// the whole page at each of those widths to PREFIX-WIDTH.png.
// --expect-note and --expect-text add texts that a note, or the page, must
// show. --injected-script tells of an inline script more, put in as if
// markup had got into the page, that sets the global GLOBAL: the policy
// must have stopped it, and the browser must have said so.
//
// Exit status: 0 when every check passed, 1 when one failed, 77 when
// Chromium is missing (which fails instead where CI is "true").

import { spawn } from "node:child_process";
import { accessSync, constants, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { inflateSync } from "node:zlib";

import { page_charts, page_controls, page_layout } from "./chart_checks.mjs";
import { expected_of } from "./expected_figures.mjs";

const SKIPPED = 77;
const WIDE = { width: 1280, height: 2000 };
// The widths the layout is held at: a phone's, a tablet's and a desktop's.
const LAYOUT_WIDTHS = [360, 800, 1400];
// Guards against a page or browser that hangs; no check depends on speed.
const HANG_GUARD_MS = 30000;
const ALLOWED_GLOBALS = new Set(["Dygraph", "rpcsight"]);
const BASELINE_GLOBAL = "__rpcsight_check_globals";
// The page's breaches of its policy, as the browser tells the page itself.
const VIOLATIONS_GLOBAL = "__rpcsight_check_violations";

class check_failure extends Error {}

// ---- The browser over the pipe ---------------------------------------------

function find_on_path(name) {
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    if (!dir) continue;
    const path = join(dir, name);
    try {
      accessSync(path, constants.X_OK);
      return path;
    } catch {
      // not in this folder
    }
  }
  return null;
}

class browser {
  static async launch(chromium, time_zone) {
    const profile = mkdtempSync(join(tmpdir(), "rpcsight-chromium-"));
    const args = [
      "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      `--user-data-dir=${profile}`, "--remote-debugging-pipe",
      "--hide-scrollbars", "--force-color-profile=srgb", "--disable-extensions",
      "--mute-audio",
    ];
    // The sandbox needs an unprivileged user; only root goes without it.
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    args.push("about:blank");
    const child = spawn(chromium, args, {
      stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"],
      env: { ...process.env, TZ: time_zone },
    });
    return new browser(child, profile);
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.next_id = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.stderr = "";
    this.exited = false;
    let buffer = Buffer.alloc(0);
    child.stderr.on("data", (chunk) => {
      this.stderr = (this.stderr + chunk.toString()).slice(-4000);
    });
    child.stdio[4].on("data", (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const message = JSON.parse(buffer.subarray(0, end).toString("utf8"));
        buffer = buffer.subarray(end + 1);
        this.receive(message);
      }
    });
    child.on("exit", () => {
      this.exited = true;
      for (const { reject, method } of this.pending.values()) {
        reject(new check_failure(`the browser ended during ${method}:\n${this.stderr}`));
      }
      this.pending.clear();
    });
    child.on("error", (error) => {
      this.exited = true;
      for (const { reject } of this.pending.values()) reject(error);
      this.pending.clear();
    });
  }

  receive(message) {
    if (message.id !== undefined) {
      const call = this.pending.get(message.id);
      if (!call) return;
      this.pending.delete(message.id);
      if (message.error) {
        call.reject(new check_failure(`${call.method}: ${message.error.message}`));
      } else {
        call.resolve(message.result);
      }
      return;
    }
    for (const listener of this.listeners) listener(message);
  }

  send(method, params = {}, session_id = undefined) {
    if (this.exited) return Promise.reject(new check_failure(`the browser has ended:\n${this.stderr}`));
    const id = this.next_id++;
    const message = { id, method, params };
    if (session_id) message.sessionId = session_id;
    return new Promise((resolve_call, reject) => {
      this.pending.set(id, { resolve: resolve_call, reject, method });
      this.child.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }

  async close() {
    if (!this.exited) {
      const ended = new Promise((r) => this.child.once("exit", r));
      this.send("Browser.close").catch(() => {});
      const guard = setTimeout(() => this.child.kill("SIGKILL"), 5000);
      await ended;
      clearTimeout(guard);
    }
    rmSync(this.profile, { recursive: true, force: true });
  }
}

// One tab with the page, the problems it reported, and what it showed.
class tab {
  static async open(b, { viewport, scripts = true }) {
    const { targetId } = await b.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await b.send("Target.attachToTarget", { targetId, flatten: true });
    const t = new tab(b, targetId, sessionId);
    await t.send("Page.enable");
    await t.send("Runtime.enable");
    await t.send("Log.enable");
    await t.send("Network.enable");
    await t.send("Network.emulateNetworkConditions", {
      offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1,
    });
    await t.resize(viewport);
    if (scripts) {
      await t.send("Page.addScriptToEvaluateOnNewDocument", {
        source: `Object.defineProperty(window, ${JSON.stringify(BASELINE_GLOBAL)}, ` +
          "{ value: Object.getOwnPropertyNames(window), enumerable: false });" +
          `Object.defineProperty(window, ${JSON.stringify(VIOLATIONS_GLOBAL)}, ` +
          "{ value: [], enumerable: false });" +
          "document.addEventListener('securitypolicyviolation', (e) => " +
          `window[${JSON.stringify(VIOLATIONS_GLOBAL)}].push({ directive: e.effectiveDirective, ` +
          "blocked: e.blockedURI, sample: e.sample }));",
      });
    } else {
      await t.send("Emulation.setScriptExecutionDisabled", { value: true });
    }
    return t;
  }

  constructor(b, target_id, session_id) {
    this.browser = b;
    this.target_id = target_id;
    this.session_id = session_id;
    this.problems = [];
    this.requests = new Map();
    this.waiters = [];
    this.listener = (message) => {
      if (message.sessionId !== session_id) return;
      this.event(message.method, message.params);
    };
    b.listeners.add(this.listener);
  }

  send(method, params) {
    return this.browser.send(method, params, this.session_id);
  }

  event(method, params) {
    if (method === "Runtime.consoleAPICalled") {
      if (["error", "warning", "assert"].includes(params.type)) {
        const text = params.args.map((a) => a.value ?? a.description ?? a.type).join(" ");
        this.problems.push(`console ${params.type}: ${text}`);
      }
    } else if (method === "Runtime.exceptionThrown") {
      const d = params.exceptionDetails;
      this.problems.push(`uncaught exception: ${d.exception?.description ?? d.text}`);
    } else if (method === "Log.entryAdded") {
      if (["error", "warning"].includes(params.entry.level)) {
        this.problems.push(`browser ${params.entry.level}: ${params.entry.text} ${params.entry.url ?? ""}`);
      }
    } else if (method === "Network.requestWillBeSent") {
      const url = params.request.url;
      this.requests.set(params.requestId, url);
      if (!url.startsWith("file:") && !url.startsWith("data:")) {
        this.problems.push(`request to the network: ${url}`);
      }
    } else if (method === "Network.loadingFailed") {
      const url = this.requests.get(params.requestId) ?? "an unknown address";
      this.problems.push(`failed request for ${url}: ${params.errorText || params.blockedReason || "no reason given"}`);
    } else if (method === "Page.javascriptDialogOpening") {
      this.problems.push(`a dialog opened: ${params.type} "${params.message}"`);
      this.send("Page.handleJavaScriptDialog", { accept: false }).catch(() => {});
    }
    this.waiters = this.waiters.filter((w) => !(w.method === method && (w.resolve(params), true)));
  }

  wait_for(method) {
    return new Promise((resolve_wait) => this.waiters.push({ method, resolve: resolve_wait }));
  }

  async resize(viewport) {
    await this.send("Emulation.setDeviceMetricsOverride", {
      width: viewport.width, height: viewport.height, deviceScaleFactor: 1, mobile: false,
    });
  }

  async navigate(url) {
    const loaded = this.wait_for("Page.loadEventFired");
    const { errorText } = await this.send("Page.navigate", { url });
    if (errorText) throw new check_failure(`cannot load ${url}: ${errorText}`);
    await guarded(loaded, "the page's load event");
  }

  // Runs `fn` in the page with JSON arguments and returns its JSON value.
  async call(fn, ...args) {
    const result = await this.send("Runtime.evaluate", {
      expression: `(${fn.toString()})(...${JSON.stringify(args)})`,
      awaitPromise: true,
      returnByValue: true,
    });
    if (result.exceptionDetails) {
      const d = result.exceptionDetails;
      throw new check_failure(`check in the page failed: ${d.exception?.description ?? d.text}`);
    }
    return result.result.value;
  }

  async screenshot() {
    const { data } = await this.send("Page.captureScreenshot", { format: "png" });
    return Buffer.from(data, "base64");
  }

  async close() {
    this.browser.listeners.delete(this.listener);
    await this.browser.send("Target.closeTarget", { targetId: this.target_id });
  }
}

function guarded(promise, what) {
  let timer;
  const guard = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new check_failure(`no ${what} after ${HANG_GUARD_MS / 1000} s`)),
      HANG_GUARD_MS);
  });
  return Promise.race([promise, guard]).finally(() => clearTimeout(timer));
}

// ---- Checks that run in the page -------------------------------------------

// Resolves with the body's data-rendered value once it is set, and after two
// frames, so that whatever the setting scheduled is on the screen.
function page_rendered() {
  const settled = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return new Promise((resolve_rendered) => {
    const done = () => settled().then(() => resolve_rendered(document.body.dataset.rendered));
    if (document.body.dataset.rendered !== undefined) return done();
    new MutationObserver((_, observer) => {
      if (document.body.dataset.rendered !== undefined) {
        observer.disconnect();
        done();
      }
    }).observe(document.body, { attributes: true, attributeFilter: ["data-rendered"] });
  });
}

// What the page shows besides its charts' drawing (chart_checks.mjs): the
// names of its series as text, its scripts, its policy and its globals.
function page_facts(baseline_global, violations_global, allowed_globals, injected_global) {
  const problems = [];
  const data = JSON.parse(document.getElementById("rpcsight-data").textContent);
  const labels_in_data = data.reports.flatMap((r) => r.charts.flatMap((c) => c.labels));
  for (const report of data.reports) {
    const section = document.getElementById(report.id);
    if (!section) continue;
    for (const chart of report.charts) {
      for (const label of chart.labels) {
        if (label !== "" && !section.textContent.includes(label)) {
          problems.push(`the name ${JSON.stringify(label)} of chart ${chart.id} is not shown as text`);
        }
      }
    }
  }
  // Names from the log must have stayed text.
  const scripts = [...document.scripts];
  const injected = injected_global ? 1 : 0;
  if (scripts.length !== 3 + injected || scripts[injected].id !== "rpcsight-data") {
    problems.push(`${scripts.length} script elements, not the data and two scripts`);
  }
  // The policy names each script and style by its hash; 'unsafe-inline'
  // beside a hash would be ignored, and alone would let any run.
  const policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
  const directives = new Map((policy ? policy.content : "").split(";")
    .map((d) => d.trim().split(/\s+/)).filter((d) => d[0]).map((d) => [d[0], d.slice(1)]));
  for (const name of ["script-src", "style-src"]) {
    const sources = directives.get(name) || [];
    if (sources.includes("'unsafe-inline'") || !sources.some((s) => s.startsWith("'sha256-"))) {
      problems.push(`the page's policy has ${name} ${sources.join(" ") || "missing"}, not the hashes of its own`);
    }
  }
  if ((directives.get("default-src") || []).join(" ") !== "'none'") {
    problems.push("the page's policy does not set default-src 'none'");
  }
  const violations = window[violations_global] || [];
  const blocked = violations.filter((v) => v.directive === "script-src-elem" && v.blocked === "inline");
  for (const v of violations) {
    if (injected && blocked.length === 1 && v === blocked[0]) continue;
    problems.push(`the page broke its policy: ${v.directive} ${v.blocked} "${v.sample}"`);
  }
  if (injected) {
    if (window[injected_global] !== undefined) {
      problems.push(`the injected inline script ran: window.${injected_global} is set`);
    }
    if (blocked.length !== 1) {
      problems.push(`the browser told of ${blocked.length} inline scripts blocked, not the one injected`);
    }
  }
  for (const e of document.querySelectorAll("*")) {
    for (const attribute of e.getAttributeNames()) {
      if (attribute.startsWith("on")) problems.push(`a <${e.localName}> has the attribute ${attribute}`);
    }
  }
  const foreign = document.querySelectorAll(
    "img, iframe, frame, object, embed, link, base, form, audio, video, source, meta[http-equiv=refresh]");
  if (foreign.length > 0) problems.push(`${foreign.length} elements that load or run things, first <${foreign[0].localName}>`);
  for (const svg of document.querySelectorAll("svg")) {
    if (!svg.classList.contains("line-swatch")) problems.push("an <svg> that the page did not draw");
  }
  const baseline = new Set(window[baseline_global] || []);
  const globals = Object.getOwnPropertyNames(window)
    .filter((name) => !baseline.has(name) && !allowed_globals.includes(name) &&
      name !== baseline_global && name !== violations_global);
  if (globals.length > 0) problems.push(`globals set: ${globals.join(", ")}`);
  // A {{key}} in the page that no name holds was left unfilled.
  const named = new Set(labels_in_data.flatMap((l) => l.match(/\{\{[a-z_]+\}\}/g) || []));
  const html = document.documentElement.outerHTML
    .replace(document.getElementById("rpcsight-data").outerHTML, "");
  for (const key of new Set(html.match(/\{\{[a-z_]+\}\}/g) || [])) {
    if (!named.has(key)) problems.push(`the template key ${key} was left unfilled`);
  }
  return {
    problems,
    notes: [...document.querySelectorAll(".note")].map((e) => e.textContent.trim()),
    text: document.body.innerText,
    time_zone_offset: new Date(Date.UTC(2026, 11, 18, 12)).getTimezoneOffset(),
  };
}

// Without scripts: the figures are in the tables, and every chart's place
// says that it needs JavaScript.
function page_without_scripts() {
  const problems = [];
  const shown = (e) => e && e.getClientRects().length > 0 && e.offsetHeight > 0;
  if (document.body.dataset.rendered !== undefined) problems.push("the body is marked rendered without scripts");
  const sections = document.querySelectorAll("section.report");
  const reports = JSON.parse(document.getElementById("rpcsight-data").textContent).reports;
  if (sections.length !== reports.length) {
    problems.push(`${sections.length} report sections for ${reports.length} reports`);
  }
  for (const section of sections) {
    const tables = section.querySelectorAll("table.categories, table.counters, .empty-text");
    if (!shown(section.querySelector("table.categories"))) problems.push(`${section.id}: no category table shown`);
    for (const t of tables) if (!shown(t)) problems.push(`${section.id}: a table is hidden`);
    for (const place of section.querySelectorAll(".chart-plot")) {
      const text = place.textContent;
      if (!shown(place) || !/JavaScript/.test(text)) problems.push(`${place.id}: no text that the chart needs JavaScript`);
    }
  }
  return problems;
}

// ---- Screenshots ------------------------------------------------------------

// The pixels of a PNG as Chromium writes it: 8-bit RGB or RGBA, not
// interlaced.
function png_pixels(png) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString("latin1", offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || ![2, 6].includes(body[9])) {
        throw new check_failure("a screenshot in a PNG form this check does not read");
      }
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 4, 255);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; x++) {
      line.copy(out, (y * width + x) * 4, x * channels, x * channels + channels);
    }
    previous = line;
  }
  return { width, height, pixels: out };
}

function compare_screenshots(first, second) {
  if (first.equals(second)) return null;
  const a = png_pixels(first);
  const b = png_pixels(second);
  if (a.width !== b.width || a.height !== b.height) {
    return `screenshots of ${a.width}×${a.height} and ${b.width}×${b.height}`;
  }
  let differing = 0;
  const box = { x0: Infinity, y0: Infinity, x1: -1, y1: -1 };
  for (let i = 0; i < a.pixels.length; i += 4) {
    if (a.pixels.readUInt32BE(i) !== b.pixels.readUInt32BE(i)) {
      differing += 1;
      const x = (i / 4) % a.width;
      const y = Math.floor(i / 4 / a.width);
      box.x0 = Math.min(box.x0, x);
      box.y0 = Math.min(box.y0, y);
      box.x1 = Math.max(box.x1, x);
      box.y1 = Math.max(box.y1, y);
    }
  }
  if (differing === 0) return null;
  return `${differing} pixels differ, within (${box.x0}, ${box.y0})–(${box.x1}, ${box.y1})`;
}

// ---- The run ----------------------------------------------------------------

function parse_arguments(argv) {
  const options = {
    page: null, screenshot: null, narrow_screenshot: null, shots: null, json: null, notes: [],
    texts: [], injected: null,
  };
  for (let i = 0; i < argv.length; i++) {
    const word = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new check_failure(`${word} needs a value`);
      return argv[++i];
    };
    if (word === "--screenshot") options.screenshot = value();
    else if (word === "--narrow-screenshot") options.narrow_screenshot = value();
    else if (word === "--screenshots") options.shots = value();
    else if (word === "--json") options.json = value();
    else if (word === "--expect-note") options.notes.push(value());
    else if (word === "--expect-text") options.texts.push(value());
    else if (word === "--injected-script") options.injected = value();
    else if (!word.startsWith("--") && options.page === null) options.page = word;
    else throw new check_failure(`unexpected argument "${word}"`);
  }
  if (options.page === null) {
    throw new check_failure("usage: check_page.mjs PAGE.html [--json EXPORT.json] " +
      "[--screenshot OUT.png] [--narrow-screenshot OUT.png] [--screenshots PREFIX] " +
      "[--expect-note TEXT]... [--expect-text TEXT]... [--injected-script GLOBAL]");
  }
  return options;
}

// The problems a tab saw, less the browser's one message that it blocked
// the injected script, which is the policy at work.
function tab_problems(t, options) {
  if (!options.injected) return t.problems;
  const refusal = t.problems.findIndex((p) =>
    /^browser error: .*inline script.*Content Security Policy/i.test(p));
  return t.problems.filter((_, i) => i !== refusal);
}

// Loads the page in a browser whose clock is in `time_zone` and runs the
// checks of a load with scripts; returns the problems and the screenshot.
async function check_in_zone(chromium, url, time_zone, expected_offset, options, extra) {
  const b = await browser.launch(chromium, time_zone);
  try {
    const t = await tab.open(b, { viewport: WIDE });
    await t.navigate(url);
    const problems = [];
    // The page's script names its global first thing: without it, it never
    // ran, and the page will never be marked rendered.
    const script_ran = await t.call(() => window.rpcsight !== undefined);
    const rendered = script_ran
      ? await guarded(t.call(page_rendered), "data-rendered on the body")
      : undefined;
    if (rendered !== "true") {
      problems.push(script_ran ? `the body is marked data-rendered="${rendered}", not "true"`
        : "the page's script did not run");
      problems.push(...tab_problems(t, options));
      await t.close();
      return { problems, screenshot: null, tooltip: null, chart_count: 0 };
    }
    const facts = await t.call(page_facts, BASELINE_GLOBAL, VIOLATIONS_GLOBAL, [...ALLOWED_GLOBALS],
      options.injected);
    problems.push(...facts.problems);
    const drawn = await t.call(page_charts, options.expected);
    problems.push(...drawn.problems);
    facts.chart_count = drawn.chart_count;
    if (facts.time_zone_offset !== expected_offset) {
      problems.push(`the browser's clock is ${-facts.time_zone_offset} minutes from UTC, ` +
        `not ${-expected_offset}: TZ=${time_zone} was not applied`);
    }
    for (const note of options.notes) {
      if (!facts.notes.includes(note)) {
        problems.push(`no note "${note}"; the notes are ${JSON.stringify(facts.notes)}`);
      }
    }
    for (const text of options.texts) {
      if (!facts.text.includes(text)) problems.push(`the text ${JSON.stringify(text)} is not shown`);
    }
    const screenshot = await settled_screenshot(t);
    const tooltip = facts.chart_count > 0 ? await hover_first_chart(t, problems) : null;
    if (extra) await extra(t, problems);
    if (extra) problems.push(...await check_controls(t));
    problems.push(...tab_problems(t, options));
    await t.close();
    return { problems, screenshot, tooltip, chart_count: facts.chart_count };
  } finally {
    await b.close();
  }
}

// A screenshot of the page once two taken a frame apart are the same: on a
// loaded machine a chart may still be drawn a frame late, and only a page
// at rest says how it looks.
async function settled_screenshot(t) {
  let previous = await t.screenshot();
  for (let tries = 0; tries < 20; ++tries) {
    await t.call(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const next = await t.screenshot();
    if (next.equals(previous)) return next;
    previous = next;
  }
  return previous;
}

// Points at the middle of the first chart and returns the text of its
// tooltip, which must be there and tell the same time in any time zone.
async function hover_first_chart(t, problems) {
  const box = await t.call(() => {
    const place = document.querySelector(".chart-plot.is-drawn");
    const r = place.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await t.send("Input.dispatchMouseEvent", { type: "mouseMoved", x: box.x, y: box.y });
  const text = await t.call(() => new Promise((r) => requestAnimationFrame(() => {
    const tooltip = document.querySelector(".chart-plot.is-drawn .dygraph-legend");
    r(tooltip && tooltip.style.display !== "none" ? tooltip.textContent : "");
  })));
  await t.send("Input.dispatchMouseEvent", { type: "mouseMoved", x: 0, y: 0 });
  if (!text) problems.push("pointing at the first chart shows no tooltip");
  return text;
}

// The controls, by the mouse in the page and by the keyboard: a table
// sorted with the Enter key on its first heading's button, which has the
// focus, and then the controls as page_controls() uses them.
async function check_controls(t) {
  const problems = [];
  const focused = await t.call(() => {
    const button = document.querySelector("table.sortable thead button");
    if (!button) return null;
    button.focus();
    return document.activeElement === button;
  });
  if (focused === false) problems.push("a table's sort button takes no focus");
  if (focused) {
    for (const type of ["keyDown", "keyUp"]) {
      await t.send("Input.dispatchKeyEvent", { type, key: "Enter", code: "Enter",
        windowsVirtualKeyCode: 13, ...(type === "keyDown" ? { text: "\r" } : {}) });
    }
    const sorted = await t.call(() =>
      document.querySelector("table.sortable thead th").getAttribute("aria-sort"));
    if (sorted !== "ascending") problems.push(`the Enter key on a sort button left it ${sorted}`);
  }
  problems.push(...await t.call(page_controls));
  return problems;
}

// The page at each of the layout's widths, and without scripts.
async function check_widths_and_without_scripts(t, url, options, problems) {
  for (const width of LAYOUT_WIDTHS) {
    await t.resize({ width, height: 1000 });
    await t.call(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    problems.push(...(await t.call(page_layout)).map((p) => `${width} px wide: ${p}`));
    if (options.shots) await write_full_page(t, width, `${options.shots}-${width}.png`);
    if (width === LAYOUT_WIDTHS[0] && options.narrow_screenshot) {
      writeFileSync(options.narrow_screenshot, await t.screenshot());
    }
  }
  await t.resize(WIDE);
  const plain = await tab.open(t.browser, { viewport: WIDE, scripts: false });
  await plain.navigate(url);
  const without = await plain.call(page_without_scripts);
  problems.push(...without.map((p) => `without JavaScript: ${p}`));
  problems.push(...tab_problems(plain, options).map((p) => `without JavaScript: ${p}`));
  await plain.close();
}

// A screenshot of the whole page at `width`, for a person to look at.
async function write_full_page(t, width, path) {
  const height = await t.call(() => document.documentElement.scrollHeight);
  await t.resize({ width, height: Math.min(height, 16384) });
  await t.call(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  writeFileSync(path, await t.screenshot());
  await t.resize({ width, height: 1000 });
}

async function main(argv) {
  const options = parse_arguments(argv);
  const path = resolve(options.page);
  const source = readFileSync(path, "utf8");
  const url = pathToFileURL(path).href;
  const chromium = find_on_path("chromium") || find_on_path("chromium-browser");
  if (!chromium) {
    const message = "chromium is not on PATH";
    if (process.env.CI === "true") throw new check_failure(`${message} (required where CI is true)`);
    process.stdout.write(`check_page: ${message}; skipped\n`);
    return SKIPPED;
  }
  const problems = [];
  if (/<body[^>]*\bdata-rendered\b/i.test(source)) problems.push("the body carries data-rendered before any script ran");

  options.expected = options.json ? expected_of(readFileSync(options.json, "utf8")) : null;
  const utc = await check_in_zone(chromium, url, "UTC", 0, options,
    (t, p) => check_widths_and_without_scripts(t, url, options, p));
  const new_york = await check_in_zone(chromium, url, "America/New_York", 300, options, null);
  // A problem seen in both loads is told once.
  problems.push(...utc.problems.map((p) => new_york.problems.includes(p) ? p : `TZ=UTC: ${p}`));
  problems.push(...new_york.problems.filter((p) => !utc.problems.includes(p))
    .map((p) => `TZ=America/New_York: ${p}`));
  let difference = utc.screenshot && new_york.screenshot
    ? compare_screenshots(utc.screenshot, new_york.screenshot) : null;
  // A loaded machine's browser may lay the edge of a bar a pixel apart
  // from one load to the next, while a difference the time zone makes is
  // there at every load. So the zones are loaded once more each, and the
  // pages count as the same once a load in one zone matches one in the
  // other, in up to three more loads of each.
  if (difference) {
    const again = async (zone, offset) =>
      (await check_in_zone(chromium, url, zone, offset, options, null)).screenshot;
    const matches = (a, b) => a && b && compare_screenshots(a, b) === null;
    const utc_shots = [utc.screenshot], new_york_shots = [new_york.screenshot];
    for (let round = 0; round < 3 && difference; ++round) {
      new_york_shots.push(await again("America/New_York", 300));
      utc_shots.push(await again("UTC", 0));
      if (utc_shots.some((a) => new_york_shots.some((b) => matches(a, b)))) difference = null;
    }
  }
  if (difference) problems.push(`the page looks different under TZ=America/New_York: ${difference}`);
  if (utc.tooltip !== new_york.tooltip) {
    problems.push(`the tooltip reads "${utc.tooltip}" under TZ=UTC and "${new_york.tooltip}" ` +
      "under TZ=America/New_York");
  }
  if (options.screenshot && utc.screenshot) {
    writeFileSync(options.screenshot, utc.screenshot);
    if (difference) writeFileSync(options.screenshot.replace(/(\.png)?$/, ".new-york.png"), new_york.screenshot);
  }

  const unique = [...new Set(problems)];
  if (unique.length > 0) {
    process.stdout.write(`check_page: ${options.page}: ${unique.length} problems\n`);
    for (const p of unique) process.stdout.write(`  - ${p}\n`);
    return 1;
  }
  process.stdout.write(`check_page: ${options.page}: ${utc.chart_count} charts drawn, ` +
    "same pixels under both time zones, no problem found\n");
  return 0;
}

export { browser, tab, find_on_path, guarded, page_rendered };

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).then(
    (status) => process.exit(status),
    (error) => {
      process.stdout.write(`check_page: ${error instanceof check_failure ? error.message : error.stack}\n`);
      process.exit(1);
    });
}
