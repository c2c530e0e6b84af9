// The page's script, part 5 (see page-1-text.js): every chart drawn from
// the page's data, the sortable tables, the cards' numbers fitted to their
// cards, the list of reports and the charts on paper; and the start.

function show_failure(place, message) {
  place.classList.remove("is-drawn", "panel-grid");
  place.replaceChildren(element("p", "chart-failure", `This chart could not be drawn: ${message}`));
}

function read_data() {
  try {
    return { data: JSON.parse(document.getElementById("rpcsight-data").textContent), failed: false };
  } catch (error) {
    console.error("rpcsight: cannot read the chart data:", error);
    return { data: { reports: [] }, failed: true };
  }
}

function draw_all() {
  let { data, failed } = read_data();
  let waiting = 0;
  let all_started = false;
  const finish = () => {
    if (all_started && waiting === 0) {
      document.body.dataset.rendered = failed ? "failed" : "true";
    }
  };
  const charts = [];
  const placed = new Set();
  for (const report of data.reports || []) {
    for (const chart of report.charts || []) {
      const place = document.getElementById(chart.id);
      if (place && place.classList.contains("chart-plot")) {
        charts.push({ report, chart, place });
        placed.add(place);
      } else {
        console.error(`rpcsight: no place for the chart "${chart.id}"`);
        failed = true;
      }
    }
  }
  for (const place of document.querySelectorAll(".chart-plot")) {
    if (!placed.has(place)) {
      console.error(`rpcsight: no data for the chart "${place.id}"`);
      show_failure(place, "its figures are missing from the page");
      failed = true;
    }
  }
  for (const report of data.reports || []) {
    if (!report.charts || report.charts.length === 0) continue;
    try {
      const view = report_view(report);
      report_views.set(report.id, view);
      const section = document.getElementById(report.id);
      if (section) fill_range_buttons(section, view);
    } catch (error) {
      console.error(`rpcsight: report "${report.id}":`, error);
      failed = true;
    }
  }
  for (const { report, chart, place } of charts) {
    waiting += 1;
    let counted = false;
    const drawn = () => {
      if (counted) return;
      counted = true;
      waiting -= 1;
      finish();
    };
    try {
      if (!report_views.has(report.id)) throw new Error("its report's times cannot be read");
      draw_chart(report, chart, place, drawn);
    } catch (error) {
      console.error(`rpcsight: chart "${chart.id}":`, error);
      show_failure(place, error.message);
      failed = true;
      drawn();
    }
  }
  if (charts.length > 0) tell_how_to_use_charts();
  all_started = true;
  finish();
}

function tell_how_to_use_charts() {
  const header = document.querySelector(".page-header");
  const lead = header && header.querySelector(".page-lead");
  if (!lead) return;
  lead.after(element("p", "chart-hint",
    "Charts show rates per second. Point at a chart for the figures of its bucket; drag across " +
    "it to zoom in and double-click to zoom out; a name in a chart's key hides or shows its " +
    "line. A dot marks a series' peak, a ring a bucket that the log begins or ends inside."));
}

// ---- Tables ----------------------------------------------------------------

// The text a cell is sorted by: a number where the column holds numbers,
// its grouping commas and per cent sign left out, none as the lowest.
function sort_key(cell, numeric) {
  const rate = cell.querySelector(".peak-rate");
  const text = (rate || cell).textContent.trim();
  if (!numeric) return text;
  const value = parseFloat(text.replace(/,/g, "").replace(/^</, ""));
  return Number.isNaN(value) ? -Infinity : value;
}

function sort_table(table, column, numeric, button, buttons) {
  const body = table.tBodies[0];
  if (!body) return;
  const was = button.closest("th").getAttribute("aria-sort");
  const descending = was === "none" ? numeric : was === "ascending";
  const rows = [...body.rows].map((row) => ({ row, key: sort_key(row.cells[column], numeric) }));
  rows.sort((a, b) => {
    const order = a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
    return descending ? -order : order;
  });
  body.append(...rows.map((r) => r.row));
  for (const other of buttons) other.closest("th").setAttribute("aria-sort", "none");
  button.closest("th").setAttribute("aria-sort", descending ? "descending" : "ascending");
  table.classList.remove("in-log-order");
}

// A button in each heading of a sortable table but the bars': a first
// press sorts the names of the first column from A and the numbers of
// the others from the highest, the next the other way.
function make_sortable(table) {
  const head = table.tHead && table.tHead.rows[0];
  if (!head) return;
  const buttons = [];
  [...head.cells].forEach((th, column) => {
    if (th.classList.contains("procedures-heading")) return;
    const numeric = column > 0;
    const button = element("button", "sort-button");
    button.type = "button";
    button.append(...th.childNodes, element("span", "sort-mark"));
    button.title = `Sort by ${th.textContent.toLowerCase()}`;
    th.append(button);
    th.setAttribute("aria-sort", "none");
    button.addEventListener("click", () => sort_table(table, column, numeric, button, buttons));
    buttons.push(button);
  });
}

// ---- Cards -----------------------------------------------------------------

// A card's value stays on one line: one too wide for its card at the
// style's size is set smaller, to fit.
function fit_card_values() {
  for (const value of document.querySelectorAll(".card-value")) {
    value.style.fontSize = "";
    const room = value.clientWidth;
    const needed = value.scrollWidth;
    if (room > 0 && needed > room) {
      const size = parseFloat(getComputedStyle(value).fontSize);
      value.style.fontSize = `${Math.max(8, Math.floor((size * room * 2) / needed) / 2)}px`;
    }
  }
}

// ---- The page around the charts -------------------------------------------

function fill_report_nav() {
  const nav = document.getElementById("report-nav");
  const reports = document.querySelectorAll("section.report");
  if (!nav || reports.length < 2) return;
  for (const report of reports) {
    const heading = report.querySelector("h2");
    const link = element("a", "", heading ? heading.textContent : report.id);
    link.href = "#" + report.id;
    nav.append(link);
  }
  nav.hidden = false;
}

// Paper is narrower than most windows: the charts are drawn to its width,
// then put back. The tables of procedures print as the reader left them.
const PRINT_WIDTH = 640;

function before_print() {
  for (const { graph, place } of drawn_charts) {
    graph.resize(Math.min(PRINT_WIDTH, place.clientWidth), place.clientHeight);
  }
}

function after_print() {
  for (const { graph, place } of drawn_charts) {
    place.style.width = "";
    place.style.height = "";
    graph.resize();
  }
}

// The page's one global: the drawn charts by id, each a list of its
// graphs and the series that each draws, for whoever wants to look at
// them from the browser's console or a test.
window.rpcsight = Object.freeze({ charts: graphs });

fill_report_nav();
break_paths(document);
for (const table of document.querySelectorAll("table.sortable")) make_sortable(table);
fit_card_values();
window.addEventListener("resize", fit_card_values);
draw_all();
window.addEventListener("beforeprint", before_print);
window.addEventListener("afterprint", after_print);
