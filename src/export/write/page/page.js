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
(function () {
  "use strict";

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

  // ---- Series and rows -------------------------------------------------------

  // The series of a chart, with their colours; the data says when the last
  // is the summed rest, as a counter may itself be called "other".
  function series_of(chart) {
    const labels = chart.labels;
    const styles = STYLES[chart.id.replace(/^.*-/, "")] || {};
    return labels.map((label, k) => {
      const rest = chart.rest === true && k === labels.length - 1;
      return {
        index: k,
        label,
        rest,
        colour: rest ? SLATE : styles[label] || BLUE,
        width: chart.kind === "panels" ? 1.5 : 2,
        peak: (chart.peaks && chart.peaks[k]) || null,
      };
    });
  }

  // The report's points in time order, as the export writes them, with
  // the seconds each covers.
  function points_of(report) {
    const xs = report.times.map(parse_time);
    xs.forEach((x, i) => {
      if (i > 0 && x <= xs[i - 1]) throw new Error(`the time ${report.times[i]} is out of order`);
    });
    if (report.covered && report.covered.length !== xs.length) {
      throw new Error(`${report.covered.length} covered seconds for ${xs.length} times`);
    }
    const index = new Map(xs.map((x, i) => [x, i]));
    return { xs, index, first: xs[0], last: xs[xs.length - 1] };
  }

  function check_rows(chart, points, name) {
    const rows = chart[name];
    if (!Array.isArray(rows) || rows.length !== points.xs.length) {
      throw new Error(`${rows ? rows.length : 0} rows of ${name} for ${points.xs.length} times`);
    }
    rows.forEach((row, i) => {
      if (row !== null && (!Array.isArray(row) || row.length !== chart.labels.length)) {
        throw new Error(`row ${i + 1} of ${name} has not ${chart.labels.length} values`);
      }
    });
  }

  // The rows for dygraphs of the chart's series `shown`: each point's time,
  // the series' rates and, with a comparison, the rates of the buckets
  // compared. A point of known length that is missing had no entry; a row
  // of nulls there breaks the lines rather than draw a slope over the
  // pause.
  function rows_of(report, chart, points, shown) {
    const rows = [];
    const earlier = chart.earlier || null;
    const width = shown.length * (earlier ? 2 : 1);
    points.xs.forEach((x, i) => {
      const row = [new Date(x)];
      for (const k of shown) row.push(chart.rates[i][k]);
      if (earlier) for (const k of shown) row.push(earlier[i] ? earlier[i][k] : null);
      rows.push(row);
      const next = points.xs[i + 1];
      const end = next_start(report, x);
      if (end !== null && next !== undefined && next > end) {
        rows.push([new Date(end), ...new Array(width).fill(null)]);
      }
    });
    return rows;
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

  // ---- Marks on a chart ------------------------------------------------------

  // A partial point's band reaches halfway to its neighbours, so that the
  // segments into and out of it lie on it and its point is seen for what it
  // is; but no further than a bucket from the point, where a pause broke
  // the line, and at least a few pixels either side, where the points are
  // dense.
  const PARTIAL_BAND_LEAST = 7;

  function shade_partial(context, area, graph, report, partial, xs) {
    if (partial.size === 0) return;
    context.save();
    context.fillStyle = PARTIAL_BAND;
    xs.forEach((x, i) => {
      if (!partial.has(x)) return;
      const end = next_start(report, x) ?? x;
      const here = graph.toDomXCoord(x);
      let left = i > 0 ? graph.toDomXCoord(Math.max((xs[i - 1] + x) / 2, 2 * x - end)) : area.x;
      let right = i + 1 < xs.length ? graph.toDomXCoord(Math.min((x + xs[i + 1]) / 2, end))
        : area.x + area.w;
      left = Math.max(area.x, Math.min(left, here - PARTIAL_BAND_LEAST));
      right = Math.min(area.x + area.w, Math.max(right, here + PARTIAL_BAND_LEAST));
      if (right > left) context.fillRect(left, area.y, right - left, area.h);
    });
    context.restore();
  }

  // Over the lines: a ring at each partial point, which is drawn at its
  // rate like any other, and a dot at each series' peak.
  function mark_points(context, graph, drawn) {
    const area = graph.getArea();
    const inside = (x, y) => x >= area.x - 0.5 && x <= area.x + area.w + 0.5 &&
      y >= area.y - 0.5 && y <= area.y + area.h + 0.5;
    context.save();
    drawn.lines.forEach((s, column) => {
      if (!graph.visibility()[column]) return;
      const at = (i) => {
        const rate = drawn.chart.rates[i][s.index];
        if (rate === null) return null;
        const [x, y] = graph.toDomCoords(drawn.points.xs[i], rate);
        return inside(x, y) ? [x, y] : null;
      };
      context.lineWidth = 2;
      context.strokeStyle = s.colour;
      context.fillStyle = "#fff";
      for (const i of drawn.report.partial || []) {
        const p = at(i);
        if (!p) continue;
        context.beginPath();
        context.arc(p[0], p[1], 4, 0, 2 * Math.PI);
        context.fill();
        context.stroke();
      }
      if (s.peak) {
        const p = at(s.peak.point);
        if (!p) return;
        context.beginPath();
        context.fillStyle = s.colour;
        context.strokeStyle = "#fff";
        context.lineWidth = 1.5;
        context.arc(p[0], p[1], 4.5, 0, 2 * Math.PI);
        context.fill();
        context.stroke();
      }
    });
    context.restore();
  }

  // ---- The time axis ---------------------------------------------------------

  // The ticks of the time axis, as many as its width takes, and their
  // labels: the clock with the day under it where the day changes, days
  // or months with the year under them where the year changes, or years.
  // The first tick names its year, and a span that crosses into a new
  // year has a tick at its first day. Days are counted back from the
  // last, so that a daily chart labels its last day. The years 0 to 9999
  // are all made with the setters, as Date.UTC would take 0 to 99 for 1900
  // to 1999.
  const CLOCK_STEPS = [1, 2, 5, 10, 15, 30].map((s) => s * SECOND)
    .concat([1, 2, 5, 10, 15, 30].map((m) => m * MINUTE), [1, 2, 3, 6, 12].map((h) => h * HOUR));
  const DAY_STEPS = [1, 2, 7, 14].map((d) => d * DAY);
  const MONTH_STEPS = [1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200, 2400, 6000, 12000, 24000,
    60000, 120000];
  // The export's dates run from the year 0 to 9999.
  const LAST_MONTH = 9999 * 12 + 11;

  function month_of(ms) {
    const d = new Date(ms);
    return d.getUTCFullYear() * 12 + d.getUTCMonth();
  }

  function month_start(month) {
    const d = new Date(0);
    d.setUTCFullYear(Math.floor(month / 12), month % 12, 1);
    return d.getTime();
  }

  function day_month(ms) {
    const d = new Date(ms);
    return `${d.getUTCDate()} ${MONTH_NAMES[d.getUTCMonth()]}`;
  }

  function tick_label(main, under) {
    return under ? `<span class="tick-main">${main}</span><span class="tick-under">${under}</span>`
      : `<span class="tick-main">${main}</span>`;
  }

  // The first days of the years after the one `min` is in, up to `max`,
  // in the ticks, and no tick closer to one than `gap`; but the tick
  // `keep` stays, and a new year too close to it is left out, as the tick
  // names its year anyway.
  function with_new_years(values, min, max, gap, keep = null) {
    let out = values;
    for (let year = new Date(min).getUTCFullYear() + 1; ; ++year) {
      const v = month_start(year * 12);
      if (v > max) break;
      if (v <= min || out.includes(v)) continue;
      if (keep !== null && Math.abs(keep - v) < gap) continue;
      out = out.filter((t) => Math.abs(t - v) >= gap);
      out.push(v);
    }
    return out.sort((a, b) => a - b);
  }

  function label_ticks(values, kind) {
    let previous = null;
    return values.map((v) => {
      const d = new Date(v);
      const year = year_text(d);
      const new_year = previous === null || year !== year_text(new Date(previous));
      let label;
      if (kind === "clock" || kind === "seconds") {
        let under = "";
        if (new_year) under = `${day_month(v)} ${year}`;
        else if (date_text(v) !== date_text(previous)) under = day_month(v);
        label = tick_label(clock_text(v, kind === "seconds"), under);
      } else if (kind === "days") {
        label = tick_label(day_month(v), new_year ? year : "");
      } else if (kind === "months") {
        label = tick_label(MONTH_NAMES[d.getUTCMonth()], new_year ? year : "");
      } else {
        label = tick_label(year, "");
      }
      previous = v;
      return { v, label };
    });
  }

  function every(first, max, step) {
    const values = [];
    for (let v = first; v <= max; v += step) values.push(v);
    return values;
  }

  function time_ticker(min, max, pixels, opts) {
    const spacing = opts("pixelsPerLabel");
    const most = Math.max(2, Math.floor(pixels / spacing));
    const span = max - min;
    const gap = pixels > 0 ? (0.9 * spacing * span) / pixels : 0;
    const clock = CLOCK_STEPS.find((step) => span / step <= most);
    if (clock !== undefined) {
      const values = every(Math.ceil(min / clock) * clock, max, clock);
      return label_ticks(with_new_years(values, min, max, gap), clock < MINUTE ? "seconds" : "clock");
    }
    const days = DAY_STEPS.find((step) => span / step <= most);
    if (days !== undefined) {
      const last = Math.floor(max / DAY) * DAY;
      const values = every(last - Math.floor((last - min) / days) * days, max, days);
      return label_ticks(with_new_years(values, min, max, gap, last), "days");
    }
    // Of the years that the export writes only, which the ticks are in.
    const months = Math.min(month_of(max), LAST_MONTH) - Math.max(month_of(min), 0) + 1;
    const step = MONTH_STEPS.find((s) => months / s <= most) ?? MONTH_STEPS[MONTH_STEPS.length - 1];
    const values = [];
    for (let m = Math.max(0, Math.ceil(month_of(min) / step) * step);
      m <= LAST_MONTH && month_start(m) <= max; m += step) {
      if (month_start(m) >= min) values.push(month_start(m));
    }
    return label_ticks(values, step >= 12 ? "years" : "months");
  }

  // ---- Tooltip and key -------------------------------------------------------

  function change_text(now, before) {
    if (now === null || before === null || before === 0) return "";
    const change = (100 * now) / before - 100;
    return ` (${change >= 0 ? "+" : ""}${change.toFixed(1)}%)`;
  }

  function tooltip_formatter(drawn) {
    const { report, chart, points, lines, partial } = drawn;
    return function (legend) {
      if (legend.x === undefined) return "";
      const x = legend.x;
      const i = points.index.get(x);
      const fragment = document.createDocumentFragment();
      const end = next_start(report, x);
      fragment.append(element("div", "tooltip-time",
        end !== null ? span_text(x, end) : `Entry of ${span_text(x, x)}`));
      if (i === undefined) return fragment;
      if (partial.has(x)) {
        fragment.append(element("div", "tooltip-partial",
          "The log begins or ends inside this bucket: its rate is that of the part it holds."));
      }
      const covered = report.covered ? report.covered[i] : null;
      const table = element("table", "tooltip-rows");
      lines.forEach((s, column) => {
        if (!legend.series[column] || !legend.series[column].isVisible) return;
        const tr = element("tr", legend.series[column].isHighlighted ? "is-highlighted" : "");
        const name = element("td", "tooltip-name");
        name.append(line_swatch(s.colour, s.width, null), series_name(s));
        const rate = chart.rates[i][s.index];
        tr.append(name, element("td", "num", `${rate_text(rate)}/s`),
          element("td", "num tooltip-count", thousands(chart.values[i][s.index])));
        table.append(tr);
        if (chart.earlier) {
          const row = chart.earlier[i];
          const before = row ? row[s.index] : null;
          const earlier = element("tr", "tooltip-earlier");
          earlier.append(element("td", "tooltip-name", `${drawn.earlier_text}`),
            element("td", "num", row ? `${rate_text(before)}/s` : "none"),
            element("td", "num", change_text(rate, before)));
          table.append(earlier);
        }
      });
      fragment.append(table);
      if (covered !== null) {
        fragment.append(element("div", "tooltip-covered",
          `Rates over ${thousands(covered)} seconds covered; counts of the bucket at the right.`));
      }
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

  // The start of a point, as precisely as its width needs: a day's or a
  // week's date, a month's, or the time of day as well.
  function point_text(report, x) {
    if (report.bucket_months) return date_text(x).slice(0, report.bucket_months % 12 ? 7 : 4);
    if (report.bucket_seconds && report.bucket_seconds % 86400 === 0) return date_text(x);
    return span_text(x, x);
  }

  function peak_words(report, s) {
    if (!s.peak) return "";
    return `peak ${rate_text(s.peak.rate)}/s, ${point_text(report, parse_time(report.times[s.peak.point]))}`;
  }

  // A button of a chart's key, which shows or hides what `toggle` does.
  function key_button(content, title, toggle) {
    const button = element("button");
    button.type = "button";
    button.setAttribute("aria-pressed", "true");
    button.title = title;
    button.append(...content);
    button.addEventListener("click", () => {
      const shown = button.getAttribute("aria-pressed") !== "true";
      button.setAttribute("aria-pressed", String(shown));
      toggle(shown);
    });
    return button;
  }

  // The key of a chart of lines: a button a series, and one for the
  // comparison's lines.
  function fill_line_key(key_element, drawn) {
    const { graph, lines } = drawn;
    lines.forEach((s, column) => {
      const content = [line_swatch(s.colour, s.width, null), series_name(s)];
      if (s.peak) content.push(element("span", "key-peak", peak_words(drawn.report, s)));
      key_element.append(key_button(content, "Show or hide this line",
        (shown) => graph.setVisibility(column, shown)));
    });
    if (drawn.chart.earlier) {
      key_element.append(earlier_button(drawn.earlier_text, [drawn]));
    }
  }

  function earlier_button(text, all) {
    return key_button([line_swatch(GREY, 1.5, DASHED), element("span", "key-name", text)],
      "Show or hide the dashed lines of the comparison", (shown) => {
        for (const drawn of all) {
          const columns = drawn.lines.map((_, k) => drawn.lines.length + k);
          drawn.graph.setVisibility(columns, shown);
        }
      });
  }

  // ---- Drawing ---------------------------------------------------------------

  const graphs = new Map();
  const drawn_charts = [];
  const report_views = new Map();

  // The options of a dygraph of `drawn.lines`, in a panel or a chart of
  // lines.
  function graph_options(drawn, panel, on_drawn) {
    const { report, chart, lines, points, partial } = drawn;
    const earlier = chart.earlier ? lines : [];
    const keys = [...lines.map((s) => "s" + s.index), ...earlier.map((s) => "e" + s.index)];
    const styles = [...lines.map((s) => ({ strokeWidth: s.width, strokePattern: null })),
      ...earlier.map(() => ({ strokeWidth: 1.25, strokePattern: DASHED }))];
    const view = report_views.get(report.id);
    return {
      // dygraphs keys its series by label, which must be unique; the
      // log's names need not be, nor be plain text.
      labels: ["time", ...keys],
      labelsUTC: true,
      colors: [...lines.map((s) => s.colour), ...earlier.map((s) => s.colour)],
      series: Object.fromEntries(keys.map((key, k) => [key, styles[k]])),
      legend: "follow",
      legendFormatter: tooltip_formatter(drawn),
      highlightSeriesOpts: lines.length > 1 ? { strokeWidth: 3, highlightCircleSize: 4 } : undefined,
      highlightSeriesBackgroundAlpha: lines.length > 1 ? 0.7 : 1,
      drawPoints: points.xs.length <= 80,
      pointSize: 2,
      includeZero: true,
      // Rates of 0 lie a little above the axis, where their rings show.
      yRangePad: 6,
      axisLabelFontSize: panel ? 11 : 12,
      gridLineColor: "#dfe3e8",
      axisLineColor: "#8c959f",
      // The first and last points lie inside the plot, where their labels,
      // rings and dots show whole.
      xRangePad: 8,
      rightGap: 6,
      xAxisHeight: 34,
      dateWindow: view.range,
      // The unit is in the chart's caption.
      xlabel: panel ? undefined : "Bucket start, on the log's clock",
      xLabelHeight: 16,
      axes: {
        x: { axisLabelWidth: 80, pixelsPerLabel: panel ? 84 : 72, ticker: time_ticker },
        y: {
          axisLabelWidth: panel ? 40 : 48,
          axisLabelFormatter: compact,
          valueFormatter: rate_text,
          pixelsPerLabel: panel ? 24 : 30,
        },
      },
      // dygraphs tells its plugins of a selection last one first, so the
      // tooltip is moved once its own legend has placed it.
      plugins: [{
        activate: () => ({
          select: () => queueMicrotask(() => keep_tooltip_inside(drawn.place)),
          didDrawChart: (e) => mark_points(e.drawingContext, e.dygraph, drawn),
        }),
      }],
      underlayCallback: (context, area, graph) =>
        shade_partial(context, area, graph, report, partial, points.xs),
      zoomCallback: () => view.follow(drawn.graph),
      drawCallback: (graph, initial) => {
        if (initial) on_drawn();
        else view.follow(graph);
      },
    };
  }

  function new_graph(drawn, panel, on_drawn) {
    const rows = rows_of(drawn.report, drawn.chart, drawn.points, drawn.lines.map((s) => s.index));
    drawn.graph = new Dygraph(drawn.place, rows, graph_options(drawn, panel, on_drawn));
    drawn_charts.push(drawn);
    report_views.get(drawn.report.id).graphs.push(drawn.graph);
    return drawn.graph;
  }

  function label_place(place, chart, points, what) {
    place.setAttribute("role", "img");
    place.setAttribute("aria-label", `${what}, in ${chart.unit}: ${points.xs.length} points from ` +
      `${span_text(points.first, points.first)} to ${span_text(points.last, points.last)}. ` +
      "The tables below hold the totals.");
  }

  function draw_lines(base, place, on_drawn) {
    const drawn = { ...base, place, lines: series_of(base.chart) };
    place.classList.add("is-drawn");
    label_place(place, base.chart, base.points, base.chart.title);
    new_graph(drawn, false, on_drawn);
    graphs.set(base.chart.id, [{ graph: drawn.graph, series: drawn.lines.map((s) => s.index) }]);
    const key = document.getElementById(base.chart.id + "-key");
    if (key) fill_line_key(key, drawn);
  }

  // A panel a series, each on its own scale, so that no series hides
  // another, and the rest of the counters crushes none.
  function draw_panels(base, place, on_drawn) {
    const all = series_of(base.chart);
    place.classList.add("is-drawn", "panel-grid");
    place.replaceChildren();
    const drawn_panels = [];
    all.forEach((s) => {
      const panel = element("div", "panel");
      const head = element("div", "panel-head");
      const name = series_name(s);
      name.classList.add("panel-name");
      if (!s.rest) name.title = s.label;
      head.append(name);
      if (s.rest && base.chart.rest_count) {
        head.append(element("span", "panel-note", `${thousands(base.chart.rest_count)} counters`));
      }
      if (s.peak) head.append(element("span", "panel-note", peak_words(base.report, s)));
      const plot = element("div", "panel-plot");
      plot.id = `${base.chart.id}-${s.index}`;
      label_place(plot, base.chart, base.points, s.rest ? "The other counters" : s.label);
      panel.append(head, plot);
      place.append(panel);
      const drawn = { ...base, place: plot, lines: [s] };
      drawn_panels.push(drawn);
    });
    // Each waits for its own first drawing.
    let left = drawn_panels.length;
    for (const drawn of drawn_panels) {
      new_graph(drawn, true, () => {
        left -= 1;
        if (left === 0) on_drawn();
      });
    }
    graphs.set(base.chart.id, drawn_panels.map((d) => ({ graph: d.graph, series: [d.lines[0].index] })));
    const key = document.getElementById(base.chart.id + "-key");
    if (key && base.chart.earlier) key.append(earlier_button(base.earlier_text, drawn_panels));
  }

  function draw_chart(report, chart, place, on_drawn) {
    const points = points_of(report);
    for (const name of ["values", "rates"]) check_rows(chart, points, name);
    if (chart.earlier) check_rows(chart, points, "earlier");
    const base = {
      report, chart, points, partial: partial_times(report),
      earlier_text: `${duration_words(report.compare_seconds)} earlier`,
    };
    if (chart.kind === "panels") draw_panels(base, place, on_drawn);
    else draw_lines(base, place, on_drawn);
  }

  function duration_words(seconds) {
    if (!seconds) return "";
    const units = [[604800, "week"], [86400, "day"], [3600, "hour"], [60, "minute"]];
    for (const [size, name] of units) {
      if (seconds % size === 0) {
        const n = seconds / size;
        return `${n} ${name}${n === 1 ? "" : "s"}`;
      }
    }
    return `${seconds} seconds`;
  }

  // ---- The range of a report's charts ---------------------------------------

  // All the charts of a report show one range of time: the one chosen by
  // its buttons, or dragged in any of them; a double-click goes back to
  // all of it.
  function report_view(report) {
    const xs = report.times.map(parse_time);
    const view = {
      graphs: [],
      range: null,
      buttons: [],
      syncing: false,
      first: xs[0],
      last: xs[xs.length - 1],
    };
    view.set = (range) => {
      view.range = range;
      view.syncing = true;
      for (const g of view.graphs) g.updateOptions({ dateWindow: range });
      view.syncing = false;
      view.show_pressed();
    };
    view.follow = (graph) => {
      if (view.syncing || !graph) return;
      const [min, max] = graph.xAxisRange();
      const whole = graph.xAxisExtremes();
      const range = min <= whole[0] && max >= whole[1] ? null : [min, max];
      const same = (a, b) => (a === null && b === null) ||
        (a !== null && b !== null && a[0] === b[0] && a[1] === b[1]);
      if (same(range, view.range)) return;
      view.range = range;
      view.syncing = true;
      for (const g of view.graphs) if (g !== graph) g.updateOptions({ dateWindow: range });
      view.syncing = false;
      view.show_pressed();
    };
    view.show_pressed = () => {
      for (const { button, range } of view.buttons) {
        const pressed = range === null ? view.range === null
          : view.range !== null && view.range[0] === range[0] && view.range[1] === range[1];
        button.setAttribute("aria-pressed", String(pressed));
      }
    };
    return view;
  }

  // The buttons of the last day, the last week and all, above a report's
  // charts; a range no shorter than the report's own is left out.
  function fill_range_buttons(section, view) {
    const charts = section.querySelector(".report-charts");
    if (!charts) return;
    const bar = element("div", "chart-range");
    bar.setAttribute("role", "group");
    bar.setAttribute("aria-label", "Range of time of the charts");
    bar.append(element("span", "chart-range-label", "Show"));
    const presets = [["Last day", DAY], ["Last week", WEEK], ["All", null]];
    for (const [text, length] of presets) {
      if (length !== null && view.last - view.first <= length) continue;
      const range = length === null ? null : [view.last - length, view.last];
      const button = element("button", "", text);
      button.type = "button";
      button.addEventListener("click", () => view.set(range));
      view.buttons.push({ button, range });
      bar.append(button);
    }
    bar.append(element("span", "chart-range-hint",
      "or drag across a chart to zoom in; double-click to zoom out."));
    charts.prepend(bar);
    view.show_pressed();
  }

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
})();
