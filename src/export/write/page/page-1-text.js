// The script of the HTML export's page. It reads the chart data that the
// export embedded and draws every chart into its place with dygraphs: the
// packets and the dropped packets as lines, and the RPC categories and the
// named counters as a panel each, every series at its rate per second. It
// shades the points of the buckets that the log begins or ends inside and
// rings them, marks each series' peak, draws the comparison's dashed
// lines, adds a key and a tooltip with the exact figures of a bucket,
// keeps the charts of a report on one range of time (dragged, or chosen
// by its buttons), makes the tables sortable, fits the cards' numbers to
// their cards, and marks the page rendered once every chart has been
// drawn.
//
// The log's times carry no time zone, and the page must look the same on
// any machine: every time is made with Date.UTC or its setters, dygraphs
// is told to label in UTC, the time axis is labelled here, and no
// local-time or locale formatting is used anywhere. Names from the log
// are put into the page as text nodes only, never as markup.
//
// The script is in five parts, page-1-text.js to page-5-start.js, which
// the build joins in the order of their names into one function in strict
// mode, the page's one script of its own: each part declares what the
// later ones use, and only the last starts anything. This first part holds
// the colours, the units of time, and the text of numbers, times and
// names.

const SVG = "http://www.w3.org/2000/svg";

// Hues of Okabe and Ito, darkened where needed to stand 3:1 against white.
const BLUE = "#0072b2";
const VERMILLION = "#d55e00";
const GREEN = "#009e73";
const GREY = "#767676";
// The rest of the counters, apart from the others' blue; bluish, so that
// its edges are not taken for the grey band of a partial point.
const SLATE = "#5f6b78";
// The comparison's lines are dashed; no line of the figures themselves is.
const DASHED = [6, 4];
// Behind a partial point: grey, which no line has, and light enough for
// the lines and the grid to show through.
const PARTIAL_BAND = "rgba(118, 118, 118, 0.16)";

const STYLES = {
  "packets": { "network": BLUE, "to host": GREEN },
  "dropped": { "dropped": VERMILLION },
};

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const WEEK = 7 * DAY;
const MONTH_NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
  "Nov", "Dec"];

// ---- Text ------------------------------------------------------------------

function thousands(value) {
  const digits = String(Math.abs(Math.round(value))).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return value < 0 ? "-" + digits : digits;
}

// A rate as the cards and tables write it: grouped from 100 up, and in
// a few digits below.
function rate_text(value) {
  if (value === null || value === undefined || !Number.isFinite(value)) return "–";
  const size = Math.abs(value);
  if (size >= 1e15) return String(Number(value.toPrecision(3)));
  if (size >= 99.5) return thousands(value);
  if (size >= 9.995) return value.toFixed(1);
  if (size >= 0.9995 || size === 0) return value.toFixed(2);
  return String(Number(value.toPrecision(3)));
}

// Axis labels are short: 1.5k, 20M.
function compact(value) {
  const size = Math.abs(value);
  const units = [[1e12, "T"], [1e9, "G"], [1e6, "M"], [1e3, "k"]];
  for (const [scale, unit] of units) {
    if (size >= scale) return String(Number((value / scale).toPrecision(3))) + unit;
  }
  return String(Number(value.toPrecision(3)));
}

function two(n) {
  return String(n).padStart(2, "0");
}

// Years in four digits, as the export writes them: 0001, not 1.
function year_text(d) {
  return String(d.getUTCFullYear()).padStart(4, "0");
}

function date_text(ms) {
  const d = new Date(ms);
  return `${year_text(d)}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}`;
}

function clock_text(ms, seconds) {
  const d = new Date(ms);
  const text = `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;
  return seconds ? `${text}:${two(d.getUTCSeconds())}` : text;
}

// A bucket as "2026-12-18 12:00 to 13:00"; the end's date only where it
// differs, seconds only where either time has them.
function span_text(start, end) {
  const seconds = start % 60000 !== 0 || end % 60000 !== 0;
  const first = `${date_text(start)} ${clock_text(start, seconds)}`;
  if (end === start) return first;
  const last = date_text(end) === date_text(start)
    ? clock_text(end, seconds) : `${date_text(end)} ${clock_text(end, seconds)}`;
  return `${first} to ${last}`;
}

// "2026-12-18T12:00:00", a wall-clock time without zone, as the number
// that dygraphs shows, with labelsUTC, as that same wall-clock time. The
// export writes the years 0 to 9999 (a point of a week or of years may
// start in the year 0); Date.UTC would take the years 0 to 99 for 1900
// to 1999, so the year is set on its own.
function parse_time(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/.exec(text);
  if (!m) throw new Error(`bad time "${text}"`);
  const d = new Date(0);
  d.setUTCFullYear(+m[1], +m[2] - 1, +m[3]);
  d.setUTCHours(+m[4], +m[5], +m[6], 0);
  return d.getTime();
}

// The start of the month `months` after the one that holds `x`.
function months_later(x, months) {
  const d = new Date(x);
  d.setUTCMonth(d.getUTCMonth() + months, 1);
  d.setUTCHours(0, 0, 0, 0);
  return d.getTime();
}

// The start of the point after the one that starts at `x`: a number of
// seconds on, or of calendar months; null for a point per entry.
function next_start(report, x) {
  if (report.bucket_seconds) return x + report.bucket_seconds * 1000;
  if (report.bucket_months) return months_later(x, report.bucket_months);
  return null;
}

function element(name, class_name, text) {
  const e = document.createElement(name);
  if (class_name) e.className = class_name;
  if (text !== undefined) e.textContent = text;
  return e;
}

// A series' name as text; the empty name and the summed rest are set
// apart, as neither is a name from the log that one could read.
function series_name(series) {
  if (series.rest) {
    const e = element("span", "key-name unnamed", series.label);
    e.title = "the calls of all other counters, summed";
    return e;
  }
  if (series.label === "") return element("span", "key-name unnamed", "(empty name)");
  const e = element("span", "key-name");
  e.append(breakable_text(series.label));
  return e;
}

// Paths break into lines after their slashes rather than anywhere, but
// never after a leading one.
function breakable_text(text) {
  const fragment = document.createDocumentFragment();
  const parts = text.split("/");
  let so_far = "";
  parts.forEach((part, i) => {
    const piece = i < parts.length - 1 ? part + "/" : part;
    if (piece === "") return;
    if (/[^/]/.test(so_far)) fragment.append(document.createElement("wbr"));
    fragment.append(document.createTextNode(piece));
    so_far += piece;
  });
  return fragment;
}

function break_paths(root) {
  for (const e of root.querySelectorAll(".counter-name")) {
    if (e.childNodes.length === 1 && e.firstChild.nodeType === Node.TEXT_NODE) {
      e.replaceChildren(breakable_text(e.textContent));
    }
  }
}

function line_swatch(colour, width, pattern) {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("class", "line-swatch");
  svg.setAttribute("viewBox", "0 0 24 12");
  svg.setAttribute("aria-hidden", "true");
  const line = document.createElementNS(SVG, "line");
  line.setAttribute("x1", "0");
  line.setAttribute("y1", "6");
  line.setAttribute("x2", "24");
  line.setAttribute("y2", "6");
  line.setAttribute("stroke", colour);
  line.setAttribute("stroke-width", String(Math.max(2, width)));
  if (pattern) line.setAttribute("stroke-dasharray", pattern.join(" "));
  svg.append(line);
  return svg;
}
