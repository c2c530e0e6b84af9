// Writes sample pages of the HTML export from hand-made figures, filling the
// page's template by the same rules as the export's writer: fragments cut
// at their marker lines, each {{key}} replaced once with a value escaped for
// its place, and the style and scripts inlined, so that the page can be
// tried and tested in a browser without the program.
//
//   node make_sample_page.mjs [--page-dir DIR] [--dygraphs DIR] [--faults] OUT_DIR
//
// writes OUT_DIR/sample.html (three reports: hourly buckets with a pause,
// per-entry buckets without file counters, ten-minute buckets compared
// with an hour before), hostile.html (names that try to break out of the page),
// no-dates.html, single-entry.html, empty.html (an empty log),
// extreme-dates.html (points of months, weeks and 50 years at the ends of
// the years 0 to 9999) and injected-script.html (the sample page with one
// more inline script, which the page's policy must stop); with --faults
// also fault-escaping.html, fault-time-zone.html, fault-counts.html (a
// script that draws counts instead of rates) and fault-inline-script.html
// (the injected script under a policy that lets inline scripts run), which
// the browser check must reject.

import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const PROCEDURE_KEYS = [
  "nullproc", "getattr", "setattr", "getroot", "lookup", "readlink",
  "read", "wcache", "write", "create", "remove", "rename",
  "link", "symlink", "mkdir", "rmdir", "readdir", "statfs",
];

const CATEGORY_NAMES = [
  "NFS3 Read", "NFS3 Write", "NFS Read", "NFS Write", "NFS Mount", "Port Mapper",
  "RPC Authorization", "Other RPC Packets", "TCP Packets", "UDP Packets", "ICMP Packets",
  "Routing Control", "Address Resolution", "Reverse Addr Resol", "Ethernet Broadcast",
  "Other Packets",
];

// The RPC chart's order: the two NFS version 2 categories first.
const RPC_CHART_CATEGORIES = [2, 3, 0, 1, 4, 5, 6, 7];

const TOP_COUNTERS = 8;

// ---- Filling the template ---------------------------------------------------

export function parse_fragments(template) {
  const fragments = new Map();
  let name = null;
  let lines = [];
  for (const line of template.split(/(?<=\n)/)) {
    const marker = /^<!--@([a-z_]+)-->\n?$/.exec(line);
    if (marker) {
      if (name !== null) fragments.set(name, lines.join(""));
      name = marker[1];
      lines = [];
    } else if (name !== null) {
      lines.push(line);
    }
  }
  if (name !== null) fragments.set(name, lines.join(""));
  return fragments;
}

export function escape_html(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({
    "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;",
  })[c]);
}

export function json_for_script(value) {
  return JSON.stringify(value).replace(/[<>&\u2028\u2029]/g,
    (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
}

// One pass over the fragment, so that a value holding "{{key}}" stays as it
// is. A key the fragment names but the caller does not give is an error of
// the caller, as is a value given for a key the fragment lacks.
function fill(fragments, name, values) {
  const text = fragments.get(name);
  if (text === undefined) throw new Error(`no fragment "${name}"`);
  const used = new Set();
  const out = text.replace(/\{\{([a-z_]+)\}\}/g, (whole, key) => {
    if (!(key in values)) throw new Error(`fragment "${name}" needs {{${key}}}`);
    used.add(key);
    return values[key];
  });
  for (const key of Object.keys(values)) {
    if (!used.has(key)) throw new Error(`fragment "${name}" has no {{${key}}}`);
  }
  return out;
}

// The Content-Security-Policy source of a script's or a style's text, as a
// browser hashes the text of its element.
export function csp_hash(text) {
  return `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
}

// The style attributes that a script sets with setAttribute("style", "..."),
// found as the export's build finds them, so that the policy can let them
// apply.
function set_style_attributes(script) {
  const found = new Set();
  for (const m of script.matchAll(/setAttribute\( *["']style["'] *, *"([^"\\]*)" *\)/g)) found.add(m[1]);
  return [...found];
}

// The policy's sources as the export's writer gives them: the hashes of
// the two scripts, and of the two styles and the style attributes set by
// a script.
export function policy_sources(files) {
  const attributes = [files.dygraphs_js, files.page_js].flatMap(set_style_attributes);
  return {
    script: `${csp_hash(files.dygraphs_js)} ${csp_hash(files.page_js)}`,
    style: [csp_hash(files.dygraphs_css), csp_hash(files.page_css),
      ...(attributes.length > 0 ? ["'unsafe-hashes'", ...attributes.map(csp_hash)] : [])].join(" "),
  };
}

// Raw text for a <script> or <style> element: it must not end the element.
function raw_element_text(text, element) {
  if (new RegExp(`</${element}`, "i").test(text) || text.includes("<!--")) {
    throw new Error(`text for <${element}> would end the element`);
  }
  return text;
}

export function thousands(n) {
  const digits = String(Math.abs(Math.round(n))).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return n < 0 ? "-" + digits : digits;
}

function share_of(count, divisor) {
  if (divisor === 0) return 0;
  return Math.fround(Math.fround(count) / Math.fround(divisor)) * 100;
}

function share_text(count, divisor) {
  return Math.round(share_of(count, divisor)) + "%";
}

// A rate as the page's cards and tables write it.
function rate_text(rate) {
  if (rate === null) return "–";
  const size = Math.abs(rate);
  if (size >= 99.5) return thousands(rate);
  if (size >= 9.995) return rate.toFixed(1);
  if (size >= 0.9995 || size === 0) return rate.toFixed(2);
  return String(Number(rate.toPrecision(3)));
}

function percent_text(share) {
  if (share === 0) return "0%";
  if (Math.abs(share) < 0.01) return "<0.01%";
  return Math.abs(share) < 0.995 ? `${share.toFixed(2)}%` : `${share.toFixed(1)}%`;
}

function bar_classes(share) {
  const hundredths = Math.min(10000, Math.max(0, Math.round(share * 100)));
  return { whole: String(Math.floor(hundredths / 100)), hundredths: String(hundredths % 100) };
}

function peak_cell(fragments, peak, start_text) {
  return fill(fragments, "peak_cell", {
    rate: rate_text(peak ? peak.rate : null), start: peak ? start_text(peak.start) : "",
  });
}

const COLOURED_PROCEDURES = 7;

function fill_counter_table(fragments, kind, title, counters, divisor, text, report) {
  if (counters.length === 0) {
    return fill(fragments, "empty_table", {
      title: text(title),
      text: text(`No ${kind === "nfs" ? "NFS" : "file"} counters in this report.`),
    });
  }
  // The procedures with the most calls over the table have colours of
  // their own, the first most; the others share one.
  const calls = PROCEDURE_KEYS.map((_, p) => counters.reduce((sum, c) => sum + Math.max(0, c.procedures[p]), 0));
  const ranked = PROCEDURE_KEYS.map((_, p) => p).sort((a, b) => calls[b] - calls[a] || a - b);
  const colour = PROCEDURE_KEYS.map(() => COLOURED_PROCEDURES);
  ranked.slice(0, COLOURED_PROCEDURES).forEach((p, rank) => { colour[p] = rank; });
  const rows = counters.map((counter) => {
    // A log's total and its list of calls need not agree: the parts are
    // shares of the listed calls, so that the bar is always whole.
    const listed = counter.procedures.reduce((sum, count) => sum + Math.max(0, count), 0);
    const by_colour = new Array(COLOURED_PROCEDURES + 1).fill(0);
    counter.procedures.forEach((count, p) => { if (count > 0) by_colour[colour[p]] += count; });
    const bar = by_colour.map((count, c) => {
      if (count === 0) return "";
      // The width in hundredths of a per cent, as two classes.
      const hundredths = Math.round((count / listed) * 10000);
      return fill(fragments, "procedure_part", {
        colour: String(c),
        key: c < COLOURED_PROCEDURES ? PROCEDURE_KEYS[ranked[c]] : "other procedures",
        count: thousands(count),
        whole: String(Math.floor(hundredths / 100)),
        hundredths: String(hundredths % 100),
      });
    }).join("");
    const procedures = counter.procedures.map((count, p) =>
      fill(fragments, "procedure_cell", {
        colour: String(colour[p]), key: PROCEDURE_KEYS[p], count: thousands(count),
      })).join("");
    return fill(fragments, "counter_row", {
      name: text(counter.name),
      count: thousands(counter.count),
      share: share_text(counter.count, divisor),
      rate: rate_text(report.rate(counter.count)),
      peak: peak_cell(fragments, counter.peak, report.start_text),
      bar,
      procedures,
    });
  }).join("");
  const legend = [...ranked.slice(0, COLOURED_PROCEDURES).map((p, rank) =>
    fill(fragments, "procedure_key", { colour: String(rank), key: PROCEDURE_KEYS[p] })),
  fill(fragments, "procedure_key", { colour: String(COLOURED_PROCEDURES), key: "other procedures" })]
    .join("");
  return fill(fragments, "counter_table", {
    title: text(title), kind, rows, legend, left_out: "",
  });
}

function fill_cards(fragments, report) {
  const whole = (t) => `<span class="whole">${t}</span>`;
  const per_second = (count) => (report.rate(count) === null ? "no time covered"
    : `${whole(rate_text(report.rate(count)))} per second`);
  const nfs = report.categories.slice(0, 5).reduce((a, b) => a + b, 0);
  const rpc = report.categories.slice(0, 8).reduce((a, b) => a + b, 0);
  const share = (count) => (report.network === 0 || report.to_host === 0 ? 0 : share_of(count, report.to_host));
  const peak = report.peaks.network;
  const busiest = report.busiest;
  const name = report.bucket_name;
  const cards = [
    ["network", "Network packets", thousands(report.network), per_second(report.network)],
    ["to-host", "Packets to host", thousands(report.to_host), per_second(report.to_host)],
    ["nfs", "NFS traffic", percent_text(share(nfs)),
      `${whole(thousands(nfs))} packets of those to the host; RPC traffic ${whole(percent_text(share(rpc)))}`],
    ["peak", "Peak network rate",
      peak ? `${rate_text(peak.rate)}<span class="card-unit">/s</span>` : "–",
      peak ? `${name === "entry" ? "the entry of" : `the ${name} from`} ${whole(report.start_text(peak.start))}${peak.partial ? ", partial" : ""}`
        : "no bucket covers time"],
    ["busiest", `Busiest ${name}`, busiest ? report.start_text(busiest.start) : "–",
      busiest ? `${whole(thousands(busiest.count))} network packets` : "no dated bucket"],
    ["dropped", "Dropped packets", report.network > 0 ? percent_text((100 * report.dropped) / report.network) : "–",
      `${whole(thousands(report.dropped))}${report.network > 0 ? " packets, of the network packets" : " packets"}`],
  ];
  return cards.map(([card, title, value, detail]) =>
    fill(fragments, "card", { name: card, title, value, detail })).join("");
}

// A report of the data set, as the writer sees it, becomes its section and
// its entry of the chart data.
function fill_report(fragments, report, text) {
  const totals = report.categories;
  const divisor = totals[2] + totals[3];
  const share = (count) => (report.network === 0 || report.to_host === 0 ? 0 : share_of(count, report.to_host));
  const categories = CATEGORY_NAMES.map((name, i) => fill(fragments, "category_row", {
    group: i < 5 ? "nfs" : i < 8 ? "rpc" : "other",
    name: text(name),
    count: thousands(totals[i]),
    share: `${Math.round(share(totals[i]))}%`,
    ...bar_classes(share(totals[i])),
    rate: rate_text(report.rate(totals[i])),
    peak: peak_cell(fragments, report.peaks.categories[i], report.start_text),
  })).join("");
  const traffic = [["RPC traffic", 8, report.peaks.rpc], ["NFS traffic", 5, report.peaks.nfs]]
    .map(([name, n, peak]) => {
      const count = totals.slice(0, n).reduce((a, b) => a + b, 0);
      return fill(fragments, "traffic_row", {
        name, count: thousands(count), share: `${Math.round(share(count))}%`, ...bar_classes(share(count)),
        rate: rate_text(report.rate(count)), peak: peak_cell(fragments, peak, report.start_text),
      });
    }).join("");
  const charts = report.charts.map((chart) => fill(fragments, "chart", {
    id: text(chart.id), title: text(chart.title), unit: text(chart.unit), kind: chart.kind,
  })).join("");
  const notes = report.notes.map((note) => fill(fragments, "note", { text: text(note) }))
    .join("");
  const section = fill(fragments, "report", {
    number: String(report.number),
    id: report.id,
    host: "",
    hosts: text(report.hosts),
    span: text(report.span),
    entries: thousands(report.entries),
    covered: text(report.covered_text),
    bucket: text(report.bucket),
    cards: fill_cards(fragments, report),
    notes,
    charts,
    category_rows: categories,
    traffic_rows: traffic,
    nfs_table: fill_counter_table(fragments, "nfs", "NFS counters", report.nfs, divisor, text, report),
    file_table: fill_counter_table(fragments, "file", "File counters", report.files, divisor, text, report),
  });
  const data = {
    report: report.number,
    id: report.id,
    bucket_seconds: report.bucket_seconds,
    ...(report.bucket_months ? { bucket_months: report.bucket_months } : {}),
    times: report.times,
    covered: report.covered,
    partial: report.partial ?? [],
    ...(report.compare_seconds ? { compare_seconds: report.compare_seconds } : {}),
    charts: report.charts,
  };
  return { section, data };
}

// `escaping` is for the checks of the checks: a writer that forgot to escape.
export function fill_page(files, data_set, escaping = { text: escape_html, json: json_for_script }) {
  const fragments = parse_fragments(files.template);
  const filled = data_set.reports.map((report) => fill_report(fragments, report, escaping.text));
  const sources = policy_sources(files);
  return fill(fragments, "page", {
    title: escaping.text(data_set.title),
    version: escaping.text(data_set.version),
    script_sources: sources.script,
    style_sources: sources.style,
    notes: (data_set.notes ?? []).map((note) => fill(fragments, "note", { text: escaping.text(note) }))
      .join(""),
    dygraphs_css: raw_element_text(files.dygraphs_css, "style"),
    page_css: raw_element_text(files.page_css, "style"),
    reports: filled.map((f) => f.section).join(""),
    data: escaping.json({ reports: filled.map((f) => f.data) }),
    dygraphs_js: raw_element_text(files.dygraphs_js, "script"),
    page_js: raw_element_text(files.page_js, "script"),
  });
}

// The page's files as the export's build embeds them: its style and script
// joined from their parts in the order of their names, the script's parts
// in one function in strict mode (cmake/embed.cmake).
export function read_page_files(page_dir, dygraphs_dir) {
  const read = (path) => readFileSync(path, "utf8");
  const parts = (suffix) => readdirSync(page_dir).filter((name) => /^page-\d+-/.test(name) &&
    name.endsWith(suffix)).sort().map((name) => read(join(page_dir, name))).join("");
  return {
    template: read(join(page_dir, "page.html")),
    page_css: parts(".css"),
    page_js: `(function () {\n"use strict";\n\n${parts(".js")}})();\n`,
    dygraphs_css: read(join(dygraphs_dir, "dygraph.min.css")),
    dygraphs_js: read(join(dygraphs_dir, "dygraph.min.js")),
  };
}

// ---- The hand-made figures --------------------------------------------------

// The same figures on every run, so that the screenshots can be compared.
function random_numbers(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function iso_time(seconds) {
  return new Date(seconds * 1000).toISOString().slice(0, 19);
}

function span_text(first, last) {
  return `${iso_time(first).replace("T", " ")} to ${iso_time(last).replace("T", " ")}`;
}

const EPOCH_2026_12_18_NOON = Date.UTC(2026, 11, 18, 12) / 1000;

// Splits a counter's calls over the procedures, most of them to the few
// that clients call most.
const PROCEDURE_WEIGHTS = [1, 30, 3, 0, 22, 2, 18, 0, 12, 2, 2, 1, 0.5, 0.5, 0.5, 0.3, 5, 1];

function split_calls(total, random) {
  const weights = PROCEDURE_WEIGHTS.map((w) => w * (0.5 + random()));
  const sum = weights.reduce((a, b) => a + b, 0);
  const parts = weights.map((w) => Math.floor((total * w) / sum));
  parts[1] += total - parts.reduce((a, b) => a + b, 0);
  return parts;
}

// The seconds a point that starts at `time` covers when whole.
function whole_seconds(plan, time) {
  if (plan.bucket_seconds) return plan.bucket_seconds;
  if (plan.bucket_months) {
    const d = new Date(Date.parse(time + "Z"));
    const start = d.getTime();
    d.setUTCMonth(d.getUTCMonth() + plan.bucket_months, 1);
    return (d.getTime() - start) / 1000;
  }
  return plan.step ?? 30;
}

// Seconds in their two largest units, as the writer gives the seconds a
// report covers: "2 days 10 hours".
function duration_text(seconds) {
  const units = [[86400, "day"], [3600, "hour"], [60, "minute"], [1, "second"]];
  const parts = [];
  let left = seconds;
  for (const [size, name] of units) {
    const n = Math.floor(left / size);
    if (n === 0) {
      if (parts.length > 0) break;
      continue;
    }
    parts.push(`${thousands(n)} ${name}${n === 1 ? "" : "s"}`);
    left -= n * size;
    if (parts.length === 2 || left === 0) break;
  }
  return parts.length > 0 ? parts.join(" ") : "0 seconds";
}

// The start of a bucket as the page's cards and tables write it.
function start_text_of(plan) {
  return (iso) => {
    const text = iso.replace("T", " ");
    if (plan.bucket_months) return text.slice(0, 7);
    if (plan.bucket_seconds && plan.bucket_seconds % 86400 === 0) return text.slice(0, 10);
    if (plan.bucket_seconds) return text.slice(0, 16);
    return text;
  };
}

// The highest rate of each column of `rates`, the first on a tie.
function peaks_of(rates, columns) {
  return Array.from({ length: columns }, (_, k) => {
    let best = null;
    rates.forEach((row, i) => {
      if (row[k] !== null && (best === null || row[k] > rates[best][k])) best = i;
    });
    return best === null ? null : { point: best, rate: rates[best][k] };
  });
}

// A chart of `labels` from each point's counts, with their rates, peaks
// and, with a comparison, the rates of the points compared.
function chart_of(plan, id, name, title, unit, kind, labels, counts, covered, extra = {}) {
  const rates = counts.map((row, i) => row.map((c) => (covered[i] > 0 ? c / covered[i] : null)));
  const chart = { id: `${id}-${name}`, title, unit, kind, labels, ...extra, values: counts, rates };
  if (plan.compare_seconds) {
    const at = new Map(plan.times.map((t, i) => [Date.parse(t + "Z"), i]));
    chart.earlier = plan.times.map((t) => {
      const j = at.get(Date.parse(t + "Z") - plan.compare_seconds * 1000);
      return j === undefined ? null : rates[j];
    });
  }
  chart.peaks = peaks_of(rates, labels.length);
  if (extra.rest) chart.peaks[labels.length - 1] = null;
  return chart;
}

// Builds a report from per-bucket figures: the tables are their sums, the
// charts their rows, as the writer gives them.
export function make_report(plan) {
  const random = random_numbers(plan.seed);
  const n = plan.times.length;
  const packets = [];
  const categories = [];
  const nfs_rows = [];
  const file_rows = [];
  const covered = [];
  // A partial bucket holds the given part of what a whole one would, and
  // covers that part of its seconds.
  const part_of = new Map(plan.partial ?? []);
  for (let i = 0; i < n; i++) {
    const part = part_of.get(i) ?? 1;
    covered.push(Math.round(whole_seconds(plan, plan.times[i]) * part));
    const wave = (1 + 0.6 * Math.sin((i / Math.max(1, plan.period)) * 2 * Math.PI)) * part;
    const network = Math.round(plan.scale * wave * (0.9 + 0.2 * random()));
    const to_host = Math.round(network * (0.5 + 0.1 * random()));
    const dropped = random() < 0.1 ? Math.round(40 + 200 * random()) : Math.round(8 * random());
    packets.push([network, to_host, dropped]);
    const row = CATEGORY_NAMES.map((_, c) => {
      const weight = [0.04, 0.02, 0.22, 0.08, 0.01, 0.01, 0.005, 0.02][c] ?? 0.07;
      return Math.round(to_host * weight * (0.7 + 0.6 * random()));
    });
    categories.push(row);
    const nfs_calls = row[2] + row[3];
    nfs_rows.push(plan.nfs_names.map((_, k) =>
      Math.round((nfs_calls / (k + 1.5)) * 0.4 * (0.6 + 0.8 * random()))));
    file_rows.push(plan.file_names.map((_, k) =>
      Math.round((nfs_calls / (k + 3)) * 0.1 * (0.5 + random()))));
  }
  const sum_columns = (rows, width) =>
    Array.from({ length: width }, (_, c) => rows.reduce((a, r) => a + r[c], 0));
  const category_totals = sum_columns(categories, 16);
  const packet_totals = sum_columns(packets, 3);
  const total_covered = covered.reduce((a, b) => a + b, 0);
  const bucket_peaks = (rows, columns) => peaks_of(
    rows.map((r, i) => r.map((c) => (covered[i] > 0 ? c / covered[i] : null))), columns)
    .map((p) => (p === null ? null : { start: plan.times[p.point], rate: p.rate,
      partial: part_of.has(p.point) }));
  const counters = (names, rows) => {
    const totals = sum_columns(rows, names.length);
    const peaks = bucket_peaks(rows, names.length);
    return names.map((name, k) => ({
      name, count: totals[k], procedures: split_calls(totals[k], random), peak: peaks[k],
    }));
  };
  const nfs = counters(plan.nfs_names, nfs_rows);
  const files = counters(plan.file_names, file_rows);

  // The top counters by calls, in the table's order, and the rest summed.
  const top_chart = (table, rows) => {
    const order = table.map((c, k) => k).sort((a, b) => table[b].count - table[a].count || a - b);
    const top = order.slice(0, TOP_COUNTERS).sort((a, b) => a - b);
    const rest = order.slice(TOP_COUNTERS);
    const labels = top.map((k) => table[k].name);
    if (rest.length > 0) labels.push("other");
    const values = rows.map((r) => {
      const row = top.map((k) => r[k]);
      if (rest.length > 0) row.push(rest.reduce((a, k) => a + r[k], 0));
      return row;
    });
    return { labels, values, extra: rest.length > 0 ? { rest: true, rest_count: rest.length } : {} };
  };

  const id = `r${plan.number}`;
  const charts = [];
  if (n >= 2) {
    const unit = "packets per second";
    charts.push(chart_of(plan, id, "packets", "Packets", unit, "lines", ["network", "to host"],
      packets.map((r) => r.slice(0, 2)), covered));
    charts.push(chart_of(plan, id, "dropped", "Dropped packets", unit, "lines", ["dropped"],
      packets.map((r) => [r[2]]), covered));
    charts.push(chart_of(plan, id, "rpc", "RPC traffic", unit, "panels",
      RPC_CHART_CATEGORIES.map((c) => CATEGORY_NAMES[c]),
      categories.map((r) => RPC_CHART_CATEGORIES.map((c) => r[c])), covered));
    for (const [name, title, table, rows] of [["nfs", "NFS counters", nfs, nfs_rows],
      ["files", "File counters", files, file_rows]]) {
      if (table.length === 0) continue;
      const top = top_chart(table, rows);
      charts.push(chart_of(plan, id, name, title, "calls per second", "panels", top.labels,
        top.values, covered, top.extra));
    }
  }
  const seconds = plan.times.map((t) => Date.parse(t + "Z") / 1000);
  const category_peaks = bucket_peaks(categories, 16);
  const busiest = packets.reduce((b, r, i) => (b === null || r[0] > packets[b][0] ? i : b), null);
  const group = (count) => categories.map((r) => [r.slice(0, count).reduce((a, b) => a + b, 0)]);
  return {
    number: plan.number,
    id,
    hosts: plan.hosts,
    span: plan.span ?? span_text(Math.min(...seconds), Math.max(...seconds)),
    entries: plan.entries ?? n,
    covered_text: duration_text(total_covered),
    network: packet_totals[0],
    to_host: packet_totals[1],
    dropped: packet_totals[2],
    bucket: plan.bucket,
    bucket_name: plan.bucket_name ?? "hour",
    bucket_seconds: plan.bucket_seconds,
    bucket_months: plan.bucket_months,
    notes: plan.notes ?? [],
    categories: category_totals,
    rate: (count) => (total_covered > 0 ? count / total_covered : null),
    start_text: start_text_of(plan),
    peaks: {
      network: bucket_peaks(packets, 1)[0],
      categories: category_peaks,
      rpc: bucket_peaks(group(8), 1)[0],
      nfs: bucket_peaks(group(5), 1)[0],
    },
    busiest: busiest === null ? null : { start: plan.times[busiest], count: packets[busiest][0] },
    nfs,
    files,
    times: n >= 2 ? plan.times : [],
    covered: n >= 2 ? covered : [],
    ...(plan.partial && n >= 2 ? { partial: plan.partial.map(([i]) => i) } : {}),
    ...(plan.compare_seconds ? { compare_seconds: plan.compare_seconds } : {}),
    charts,
  };
}

export function times_every(start, step, count, skip = () => false) {
  const times = [];
  for (let i = 0, t = start; times.length < count; i++, t += step) {
    if (!skip(i)) times.push(iso_time(t));
  }
  return times;
}

// The starts of `count` points of `months` calendar months from the year
// and month given, as the export writes them.
export function months_every(year, month, months, count, skip = () => false) {
  const times = [];
  for (let i = 0; times.length < count; i++) {
    const d = new Date(0);
    d.setUTCFullYear(year, month - 1 + i * months, 1);
    if (!skip(i)) times.push(iso_time(d.getTime() / 1000));
  }
  return times;
}

const EXPORTS = ["/export/home", "/export/src", "/export/scratch", "/var/mail", "/export/build",
  "/export/projects", "/export/web", "/export/db", "/export/backup", "/export/media",
  "/export/tmp", "/export/archive"];

const FILES = Array.from({ length: 24 }, (_, k) =>
  ["/export/home/ann/thesis.tex", "/export/src/kernel/sched.c", "/var/mail/root",
   "/export/home/bob/.profile", "/export/build/out.o", "/export/db/orders.dat"][k % 6]
    .replace(/(\.[a-z]+)?$/, (ext) => (k < 6 ? ext : `-${k}${ext}`)));

const VERSION = "rpcsight-export (sample page)";

export const DATA_SETS = {
  sample: {
    title: "rpcsight report: fileserver.example.net to client7.example.net",
    version: VERSION,
    reports: [
      make_report({
        number: 1, seed: 1, hosts: "fileserver.example.net → client7.example.net",
        bucket: "1 hour", bucket_seconds: 3600, scale: 90000, period: 24,
        // The monitor was stopped for three hours: no buckets there. The
        // log begins 40 minutes into its first hour and ends 25 minutes
        // into its last.
        times: times_every(EPOCH_2026_12_18_NOON, 3600, 60, (i) => i >= 20 && i < 23),
        partial: [[0, 1 / 3], [59, 5 / 12]],
        notes: ["The log begins or ends inside the shaded points: they hold only part of their " +
          "hour, and are drawn at the rate of the part they hold."],
        entries: 21360, nfs_names: EXPORTS, file_names: FILES,
      }),
      make_report({
        number: 2, seed: 2, hosts: "fileserver.example.net → client7.example.net",
        bucket: "entry", bucket_name: "entry", bucket_seconds: null, scale: 2400, period: 12,
        times: times_every(EPOCH_2026_12_18_NOON + 4 * 86400, 30, 36, (i) => i % 7 === 3),
        nfs_names: EXPORTS.slice(0, 4), file_names: [],
      }),
      make_report({
        number: 3, seed: 3, hosts: "fileserver.example.net → client7.example.net",
        bucket: "10 minutes", bucket_name: "10 minutes", bucket_seconds: 600, scale: 20000,
        period: 9,
        // Compared with an hour before, which the log reaches back to from
        // the seventh point on.
        compare_seconds: 3600,
        times: times_every(EPOCH_2026_12_18_NOON + 5 * 86400 + 3600, 600, 18),
        notes: ["The dashed lines are the same series 1 hour earlier. The logs do not reach " +
          "back so far from 6 of the 18 points, the first at 2026-12-23 13:00:00: they have none."],
        nfs_names: EXPORTS.slice(0, 3), file_names: FILES.slice(0, 5),
      }),
    ],
  },
  hostile: {
    title: "rpcsight report: </script><script>window.rpcsightHostile=1;alert(1)</script> " +
      "to <img src=x onerror=\"window.rpcsightHostile=2;alert(2)\">",
    version: VERSION,
    reports: [
      make_report({
        number: 1, seed: 4,
        hosts: "</script><script>window.rpcsightHostile=1;alert(1)</script> → " +
          "<img src=x onerror=\"window.rpcsightHostile=2;alert(2)\">",
        bucket: "1 hour", bucket_seconds: 3600, scale: 5000, period: 6,
        times: times_every(EPOCH_2026_12_18_NOON, 3600, 6),
        nfs_names: [
          "</script><script>window.rpcsightHostile=3;alert(3)</script>",
          "<img src=x onerror=\"window.rpcsightHostile=4;alert(4)\">",
          "\"quoted\" 'single' & ampersand &amp; &lt;b&gt;",
          "<!--<script>window.rpcsightHostile=5</script>",
          "{{data}} {{title}}",
          "",
          "line\u2028separator\u2029and paragraph",
          "/export/" + "very-long-name-without-any-space-".repeat(6),
        ],
        file_names: [
          "<svg onload=\"window.rpcsightHostile=6;alert(6)\">",
          "javascript:alert(7)",
          "a\"b'c&d<e>f",
        ],
      }),
    ],
  },
  "no-dates": {
    title: "rpcsight report: fileserver to client7",
    version: VERSION,
    reports: [
      make_report({
        number: 1, seed: 5, hosts: "fileserver → client7",
        span: "no dates", bucket: "", bucket_seconds: null, scale: 3000, period: 4,
        times: ["2026-12-18T12:00:00", "2026-12-18T13:00:00", "2026-12-18T14:00:00"],
        entries: 3, nfs_names: EXPORTS.slice(0, 2), file_names: FILES.slice(0, 2),
        notes: ["This report has no dated entries, so there is nothing to draw over time."],
      }),
    ],
  },
  "single-entry": {
    title: "rpcsight report: fileserver to client7",
    version: VERSION,
    reports: [
      make_report({
        number: 1, seed: 6, hosts: "fileserver → client7",
        bucket: "1 hour", bucket_seconds: 3600, scale: 3000, period: 4,
        times: ["2026-12-18T12:00:00"], entries: 1,
        nfs_names: EXPORTS.slice(0, 2), file_names: FILES.slice(0, 2),
        notes: ["This report has a single dated bucket, so there is nothing to draw over time."],
      }),
    ],
  },
  // The ends of the dates that the export reads, the years 1 to 9999, and
  // the points that start before them: a week of the year 1 starts in the
  // year 0, and so does the first point of 50 years.
  "extreme-dates": {
    title: "rpcsight report: fileserver to client7",
    version: VERSION,
    reports: [
      make_report({
        number: 1, seed: 8, hosts: "fileserver → client7",
        bucket: "1 month", bucket_seconds: null, bucket_months: 1, scale: 4000, period: 12,
        // No entries in three months of the year 2.
        times: months_every(1, 1, 1, 30, (i) => i >= 14 && i < 17),
        nfs_names: EXPORTS.slice(0, 3), file_names: FILES.slice(0, 3),
      }),
      make_report({
        number: 2, seed: 9, hosts: "fileserver → client7",
        bucket: "1 week", bucket_seconds: 604800, scale: 4000, period: 8,
        times: times_every(Date.parse("0000-12-28T00:00:00Z") / 1000, 604800, 40),
        nfs_names: EXPORTS.slice(0, 2), file_names: [],
      }),
      make_report({
        number: 3, seed: 10, hosts: "fileserver → client7",
        bucket: "50 years", bucket_seconds: null, bucket_months: 600, scale: 9000, period: 50,
        times: months_every(0, 1, 600, 200),
        nfs_names: EXPORTS.slice(0, 4), file_names: FILES.slice(0, 2),
      }),
      make_report({
        number: 4, seed: 11, hosts: "fileserver → client7",
        bucket: "entry", bucket_seconds: null, scale: 300, period: 3,
        times: times_every(Date.parse("9999-12-31T23:59:00Z") / 1000, 10, 6),
        nfs_names: EXPORTS.slice(0, 2), file_names: [],
      }),
    ],
  },
  empty: {
    title: "rpcsight report",
    version: VERSION,
    reports: [
      make_report({
        number: 1, seed: 7, hosts: "no host lines", span: "no dates", bucket: "",
        bucket_seconds: null, scale: 0, period: 1, times: [], entries: 0,
        nfs_names: [], file_names: [],
        notes: ["This report has no entries.",
                "This report has no dated entries, so there is nothing to draw over time."],
      }),
    ],
  },
};

// The figures of a report without dates still come from its entries; only
// the charts and times go, as the writer has none to give.
for (const name of ["no-dates", "single-entry"]) {
  for (const report of DATA_SETS[name].reports) {
    report.charts = [];
    report.times = [];
    report.covered = [];
  }
}

// ---- Command line -----------------------------------------------------------

function main(argv) {
  const here = dirname(fileURLToPath(import.meta.url));
  let page_dir = resolve(here, "../../src/export/write/page");
  let dygraphs_dir = "/usr/share/javascript/dygraphs";
  let out_dir = null;
  let faults = false;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--page-dir") page_dir = argv[++i];
    else if (argv[i] === "--faults") faults = true;
    else if (argv[i] === "--dygraphs") dygraphs_dir = argv[++i];
    else if (out_dir === null && !argv[i].startsWith("--")) out_dir = argv[i];
    else throw new Error(`unexpected argument "${argv[i]}"`);
  }
  if (out_dir === null) {
    throw new Error("usage: make_sample_page.mjs [--page-dir DIR] [--dygraphs DIR] [--faults] OUT_DIR");
  }
  const files = read_page_files(page_dir, dygraphs_dir);
  mkdirSync(out_dir, { recursive: true });
  for (const [name, data_set] of Object.entries(DATA_SETS)) {
    writeFileSync(join(out_dir, `${name}.html`), fill_page(files, data_set));
  }
  // The sample page with an inline script more, as if markup had got in:
  // the page's policy must keep it from running.
  const injected = inject_script(fill_page(files, DATA_SETS.sample));
  writeFileSync(join(out_dir, "injected-script.html"), injected);
  if (faults) {
    // Pages with a fault that the browser check must find: names put in as
    // they are, a script that labels the charts in local time, one that
    // draws counts, and a policy that lets inline scripts run, as the
    // page's once did.
    writeFileSync(join(out_dir, "fault-escaping.html"), fill_page(files, DATA_SETS.hostile,
      { text: (t) => String(t), json: (v) => JSON.stringify(v) }));
    // A script that draws the counts of a bucket rather than its rates, as
    // the page once did, so that a partial bucket dips.
    const counts = files.page_js.replace("row.push(chart.rates[i][k])", "row.push(chart.values[i][k])");
    if (counts === files.page_js) throw new Error("the script no longer draws chart.rates");
    writeFileSync(join(out_dir, "fault-counts.html"), fill_page({ ...files, page_js: counts }, DATA_SETS.sample));
    // The time of day of the machine's zone, as a script that used the
    // local getters would show it.
    const local_time = files.page_js.replace("labelsUTC: true", "labelsUTC: false")
      .replace(/getUTCHours\(\)/g, "getHours()");
    if (!/getUTCHours\(\)/.test(files.page_js)) throw new Error("the script no longer reads getUTCHours()");
    writeFileSync(join(out_dir, "fault-time-zone.html"),
      fill_page({ ...files, page_js: local_time }, DATA_SETS.sample));
    const open_policy = injected.replace(/script-src [^;]*; style-src [^;]*;/,
      "script-src 'unsafe-inline'; style-src 'unsafe-inline';");
    if (open_policy === injected) throw new Error("the page's policy has no script-src and style-src");
    writeFileSync(join(out_dir, "fault-inline-script.html"), open_policy);
  }
}

// The global that the injected script sets, which check_page.mjs is told
// of with --injected-script.
export const INJECTED_GLOBAL = "rpcsightInjected";

function inject_script(page) {
  const script = `<script>window.${INJECTED_GLOBAL} = true;</script>`;
  if (!page.includes("<body>\n")) throw new Error("the page has no <body>");
  return page.replace("<body>\n", `<body>\n${script}\n`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    main(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`make_sample_page.mjs: ${error.message}\n`);
    process.exit(1);
  }
}
