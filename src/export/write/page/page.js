// The script of the HTML export's page. It reads the chart data that the
// export embedded, draws every chart into its place with dygraphs, shades
// the points of the buckets that the log begins or ends inside, adds a key
// of its lines and a tooltip with the exact counts of a bucket, and marks
// the page rendered once every chart has been drawn.
//
// The log's times carry no time zone, and the page must look the same on
// any machine: every time is made with Date.UTC, dygraphs is told to label
// in UTC, and no local-time or locale formatting is used anywhere. Names
// from the log are put into the page as text nodes only, never as markup.
(function () {
  "use strict";

  const SVG = "http://www.w3.org/2000/svg";

  // Hues of Okabe and Ito, darkened where needed to stand 3:1 against white.
  const BLUE = "#0072b2";
  const VERMILLION = "#d55e00";
  const GREEN = "#009e73";
  const PURPLE = "#b5679a";
  const OCHRE = "#b07a00";
  const GREY = "#767676";
  const HUES = [BLUE, VERMILLION, GREEN, PURPLE, OCHRE];
  const DASHED = [7, 3];
  const DOTTED = [2, 3];
  // Behind a partial point: grey, which no line has, and light enough for
  // the lines and the grid to show through.
  const PARTIAL_BAND = "rgba(118, 118, 118, 0.16)";

  // The styles of the lines by chart, so that a category or a packet total
  // looks the same in every report. Reads are blue and writes vermillion;
  // version 3 traffic is dashed beside version 2's solid line.
  const PACKET_STYLES = {
    "network": { colour: BLUE, width: 2 },
    "to host": { colour: GREEN, width: 2 },
    "dropped": { colour: VERMILLION, width: 1.5, axis: "y2" },
  };
  const RPC_STYLES = {
    "NFS Read": { colour: BLUE, width: 2.5 },
    "NFS Write": { colour: VERMILLION, width: 2.5 },
    "NFS3 Read": { colour: BLUE, width: 1.5, pattern: DASHED },
    "NFS3 Write": { colour: VERMILLION, width: 1.5, pattern: DASHED },
    "NFS Mount": { colour: GREEN, width: 1.5 },
    "Port Mapper": { colour: PURPLE, width: 1.5 },
    "RPC Authorization": { colour: OCHRE, width: 1.5 },
    "Other RPC Packets": { colour: GREY, width: 1.5, pattern: DOTTED },
  };
  // A counter chart shows the top counters and, when there are more, the
  // rest summed as one more series, always last.
  const TOP_COUNTERS = 10;

  // ---- Text ------------------------------------------------------------------

  function thousands(value) {
    const digits = String(Math.abs(Math.round(value))).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
    return value < 0 ? "-" + digits : digits;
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
  function date_text(ms) {
    const d = new Date(ms);
    const year = String(d.getUTCFullYear()).padStart(4, "0");
    return `${year}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}`;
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

  // The start of the point after the one that starts at `x`: a number of
  // seconds on, or of calendar months; null for a point per entry.
  function next_start(report, x) {
    if (report.bucket_seconds) return x + report.bucket_seconds * 1000;
    if (report.bucket_months) {
      const d = new Date(x);
      d.setUTCMonth(d.getUTCMonth() + report.bucket_months);
      return d.getTime();
    }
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
    if (series.axis === "y2") e.append(element("span", "axis-note", " (right axis)"));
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

  function line_swatch(series) {
    const svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("class", "line-swatch");
    svg.setAttribute("viewBox", "0 0 24 12");
    svg.setAttribute("aria-hidden", "true");
    const line = document.createElementNS(SVG, "line");
    line.setAttribute("x1", "0");
    line.setAttribute("y1", "6");
    line.setAttribute("x2", "24");
    line.setAttribute("y2", "6");
    line.setAttribute("stroke", series.colour);
    line.setAttribute("stroke-width", String(Math.max(2, series.width)));
    if (series.pattern) line.setAttribute("stroke-dasharray", series.pattern.join(" "));
    svg.append(line);
    return svg;
  }

  // ---- Series and rows -------------------------------------------------------

  function chart_kind(id) {
    const m = /-(packets|rpc|nfs|files)$/.exec(id);
    return m ? m[1] : "unknown";
  }

  function series_of(chart) {
    const kind = chart_kind(chart.id);
    const labels = chart.labels;
    // The data says when the last series is the summed rest: a counter may
    // itself be called "other".
    const has_rest = chart.rest === true && labels.length === TOP_COUNTERS + 1;
    return labels.map((label, k) => {
      let style = null;
      if (kind === "packets") style = PACKET_STYLES[label];
      if (kind === "rpc") style = RPC_STYLES[label];
      if (has_rest && k === TOP_COUNTERS) {
        style = { colour: GREY, width: 1.5, pattern: DOTTED };
      }
      if (!style) {
        style = { colour: HUES[k % HUES.length], width: 1.75, pattern: k < HUES.length ? null : DASHED };
      }
      return {
        // dygraphs keys its series by label, which must be unique; the
        // log's names need not be, nor be plain text.
        key: "s" + k,
        label,
        rest: has_rest && k === TOP_COUNTERS,
        colour: style.colour,
        width: style.width,
        pattern: style.pattern || null,
        axis: style.axis || "y",
      };
    });
  }

  // The rows for dygraphs, in time order. A log whose clock went back has
  // buckets out of order, some with the same start: those are drawn as one
  // point with their counts added. A bucket of known length that is
  // missing had no entry; a row of nulls there breaks the line rather than
  // draw a slope over the pause.
  function rows_of(report, chart) {
    if (chart.values.length !== report.times.length) {
      throw new Error(`${chart.values.length} rows for ${report.times.length} times`);
    }
    const by_time = new Map();
    report.times.forEach((text, i) => {
      const row = chart.values[i];
      if (!Array.isArray(row) || row.length !== chart.labels.length) {
        throw new Error(`row ${i + 1} has not ${chart.labels.length} values`);
      }
      const x = parse_time(text);
      const sum = by_time.get(x);
      if (sum) row.forEach((v, k) => { sum[k] += v; });
      else by_time.set(x, row.slice());
    });
    const times = [...by_time.keys()].sort((a, b) => a - b);
    const merged = times.length !== report.times.length;
    const rows = [];
    times.forEach((x, i) => {
      rows.push([new Date(x), ...by_time.get(x)]);
      const next = times[i + 1];
      const end = next_start(report, x);
      if (end !== null && next !== undefined && next > end) {
        rows.push([new Date(end), ...chart.labels.map(() => null)]);
      }
    });
    return { rows, merged, times, points: times.length, first: times[0], last: times[times.length - 1] };
  }

  // The times of the points that the export marked partial: the log begins
  // or ends inside their buckets, so that they hold less than their width.
  function partial_times(report) {
    const partial = new Set();
    for (const i of report.partial || []) {
      if (!Number.isInteger(i) || i < 0 || i >= report.times.length) {
        throw new Error(`no time for the partial point ${i}`);
      }
      partial.add(parse_time(report.times[i]));
    }
    return partial;
  }

  // A partial point's band reaches halfway to its neighbours, so that the
  // segments into and out of it lie on it and the dip at the edge of a log
  // is seen for what it is; but no further than a bucket from the point,
  // where a pause broke the line, and at least a few pixels either side,
  // where the points are dense.
  const PARTIAL_BAND_LEAST = 6;

  function shade_partial(context, area, graph, report, partial, times) {
    if (partial.size === 0) return;
    context.save();
    context.fillStyle = PARTIAL_BAND;
    times.forEach((x, i) => {
      if (!partial.has(x)) return;
      const end = next_start(report, x) ?? x;
      const here = graph.toDomXCoord(x);
      let left = i > 0 ? graph.toDomXCoord(Math.max((times[i - 1] + x) / 2, 2 * x - end)) : area.x;
      let right = i + 1 < times.length ? graph.toDomXCoord(Math.min((x + times[i + 1]) / 2, end))
        : area.x + area.w;
      left = Math.max(area.x, Math.min(left, here - PARTIAL_BAND_LEAST));
      right = Math.min(area.x + area.w, Math.max(right, here + PARTIAL_BAND_LEAST));
      if (right > left) context.fillRect(left, area.y, right - left, area.h);
    });
    context.restore();
  }

  // ---- The time axis ---------------------------------------------------------

  // dygraphs makes its ticks of dates with Date.UTC, which takes the years
  // 0 to 99 for 1900 to 1999: a chart that starts before the year 100 would
  // have none. It has ticks on whole months or years instead, as many as
  // dygraphs would give it, labelled as the page writes its dates.
  const YEAR_100 = parse_time("0100-01-01T00:00:00");
  const TICK_MONTHS = [1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200, 2400, 6000, 12000];

  function time_ticker(min, max, pixels, opts, graph, values) {
    if (min >= YEAR_100) return Dygraph.dateTicker(min, max, pixels, opts, graph, values);
    const month_of = (ms) => {
      const d = new Date(ms);
      return d.getUTCFullYear() * 12 + d.getUTCMonth();
    };
    const start_of = (month) => {
      const d = new Date(0);
      d.setUTCFullYear(Math.floor(month / 12), month % 12, 1);
      return d.getTime();
    };
    const most = Math.max(1, Math.floor(pixels / opts("pixelsPerLabel")));
    const span = month_of(max) - month_of(min) + 1;
    const step = TICK_MONTHS.find((s) => span / s <= most) ?? TICK_MONTHS[TICK_MONTHS.length - 1];
    const ticks = [];
    for (let m = Math.ceil(month_of(min) / step) * step; start_of(m) <= max; m += step) {
      if (start_of(m) < min) continue;
      const year = String(Math.floor(m / 12)).padStart(4, "0");
      ticks.push({ v: start_of(m), label: step % 12 === 0 ? year : `${year}-${two(m % 12 + 1)}` });
    }
    return ticks;
  }

  // ---- Tooltip and key -------------------------------------------------------

  function tooltip_formatter(report, series, partial) {
    return function (legend) {
      if (legend.x === undefined) return "";
      const x = legend.x;
      const end = next_start(report, x);
      const fragment = document.createDocumentFragment();
      fragment.append(element("div", "tooltip-time",
        end !== null ? span_text(x, end) : `Entry of ${span_text(x, x)}`));
      if (partial.has(x)) {
        fragment.append(element("div", "tooltip-partial", "The log begins or ends inside this bucket."));
      }
      const table = element("table", "tooltip-rows");
      legend.series.forEach((shown, k) => {
        if (!shown.isVisible || shown.y === undefined || shown.y === null || Number.isNaN(shown.y)) {
          return;
        }
        const tr = element("tr", shown.isHighlighted ? "is-highlighted" : "");
        const name = element("td", "tooltip-name");
        name.append(line_swatch(series[k]), series_name(series[k]));
        tr.append(name, element("td", "num", thousands(shown.y)));
        table.append(tr);
      });
      fragment.append(table);
      return fragment;
    };
  }

  // dygraphs sets the tooltip beside the point, flipped to its left near
  // the right edge; it is kept within the chart, where it is not cut off.
  function keep_tooltip_inside(place) {
    const tooltip = place.querySelector(".dygraph-legend");
    if (!tooltip || tooltip.style.display === "none") return;
    const clamp = (value, room) => Math.max(0, Math.min(value, room));
    tooltip.style.left = clamp(parseFloat(tooltip.style.left) || 0,
      place.clientWidth - tooltip.offsetWidth) + "px";
    tooltip.style.top = clamp(parseFloat(tooltip.style.top) || 0,
      place.clientHeight - tooltip.offsetHeight) + "px";
  }

  function fill_key(key_element, series, graph) {
    series.forEach((s, k) => {
      const button = element("button");
      button.type = "button";
      button.setAttribute("aria-pressed", "true");
      button.title = "Show or hide this line";
      button.append(line_swatch(s), series_name(s));
      button.addEventListener("click", () => {
        const shown = button.getAttribute("aria-pressed") !== "true";
        button.setAttribute("aria-pressed", String(shown));
        graph.setVisibility(k, shown);
      });
      key_element.append(button);
    });
  }

  // ---- Drawing ---------------------------------------------------------------

  const graphs = new Map();
  const drawn_charts = [];

  function draw_chart(report, chart, place, on_drawn) {
    const series = series_of(chart);
    const { rows, merged, times, points, first, last } = rows_of(report, chart);
    const partial = partial_times(report);
    const with_y2 = series.some((s) => s.axis === "y2");
    const options = {
      labels: ["time", ...series.map((s) => s.key)],
      labelsUTC: true,
      colors: series.map((s) => s.colour),
      series: Object.fromEntries(series.map((s) => [s.key, {
        strokeWidth: s.width, strokePattern: s.pattern, axis: s.axis,
      }])),
      legend: "follow",
      legendFormatter: tooltip_formatter(report, series, partial),
      highlightSeriesOpts: { strokeWidth: 3.5, highlightCircleSize: 4 },
      highlightSeriesBackgroundAlpha: 0.65,
      drawPoints: points <= 80,
      pointSize: 2,
      includeZero: true,
      axisLabelFontSize: 12,
      gridLineColor: "#dfe3e8",
      axisLineColor: "#8c959f",
      rightGap: 12,
      xlabel: report.bucket_seconds || report.bucket_months
        ? "Bucket start, on the log's clock" : "Entry date, on the log's clock",
      // dygraphs writes the axis labels as markup.
      ylabel: escape_markup(chart.unit),
      xLabelHeight: 16,
      yLabelWidth: 16,
      axes: {
        x: { axisLabelWidth: 64, pixelsPerLabel: 64, ticker: time_ticker },
        y: {
          axisLabelWidth: 48,
          axisLabelFormatter: compact,
          valueFormatter: thousands,
        },
      },
      // dygraphs tells its plugins of a selection last one first, so the
      // tooltip is moved once its own legend has placed it.
      plugins: [{
        activate: () => ({ select: () => queueMicrotask(() => keep_tooltip_inside(place)) }),
      }],
      underlayCallback: (context, area, graph) =>
        shade_partial(context, area, graph, report, partial, times),
      drawCallback: (graph, initial) => {
        if (initial) on_drawn();
      },
    };
    if (with_y2) {
      const y2 = series.filter((s) => s.axis === "y2").map((s) => s.label).join(", ");
      options.y2label = escape_markup(`${y2} ${chart.unit}`);
      options.axes.y2 = {
        axisLabelWidth: 40,
        axisLabelFormatter: compact,
        valueFormatter: thousands,
        independentTicks: true,
        drawGrid: false,
      };
    }
    place.classList.add("is-drawn");
    place.setAttribute("role", "img");
    place.setAttribute("aria-label", `${chart.title}: ${points} points from ` +
      `${span_text(first, first)} to ${span_text(last, last)}. The tables below hold the totals.`);
    const graph = new Dygraph(place, rows, options);
    graphs.set(chart.id, graph);
    drawn_charts.push({ graph, place });
    const key = document.getElementById(chart.id + "-key");
    if (key) fill_key(key, series, graph);
    return { merged };
  }

  // Said once a report, above its charts, as the times are the report's.
  function tell_clock_went_back(place) {
    const notes = place.closest("section.report")?.querySelector(".report-notes");
    if (!notes || notes.querySelector(".clock-note")) return;
    notes.append(element("p", "note clock-note",
      "The log's clock went back in this report: in the charts, buckets that start at the " +
      "same time are drawn as one point, their counts added."));
  }

  function tell_how_to_use_charts() {
    const header = document.querySelector(".page-header");
    const lead = header && header.querySelector(".page-lead");
    if (!lead) return;
    lead.after(element("p", "chart-hint",
      "In a chart, point at a line for the counts of its bucket; drag across the chart to " +
      "zoom in and double-click to zoom out; a name in the chart's key hides or shows its line."));
  }

  function escape_markup(text) {
    return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
  }

  function show_failure(place, message) {
    place.classList.remove("is-drawn");
    place.replaceChildren(element("p", "chart-failure", `This chart could not be drawn: ${message}`));
  }

  function draw_all() {
    let failed = false;
    let waiting = 0;
    let all_started = false;
    const finish = () => {
      if (all_started && waiting === 0) {
        document.body.dataset.rendered = failed ? "failed" : "true";
      }
    };

    let data = { reports: [] };
    try {
      data = JSON.parse(document.getElementById("rpcsight-data").textContent);
    } catch (error) {
      console.error("rpcsight: cannot read the chart data:", error);
      failed = true;
    }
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
        if (draw_chart(report, chart, place, drawn).merged) tell_clock_went_back(place);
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

  // The page's one global: the drawn charts by id, for whoever wants to
  // look at them from the browser's console or a test.
  window.rpcsight = Object.freeze({ charts: graphs });

  fill_report_nav();
  break_paths(document);
  draw_all();
  window.addEventListener("beforeprint", before_print);
  window.addEventListener("afterprint", after_print);
})();
