// The page's script, part 3 (see page-1-text.js): a chart's series and
// its rows for dygraphs, the marks on its plot (the bands and rings of the
// partial points, the dots of the peaks), its tooltip and its key.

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
