// The page's script, part 4 (see page-1-text.js): a chart drawn as lines
// or as a panel a series, and the one range of time that all the charts
// of a report show.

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
// charts; a range no shorter than the report's own is left out, and all
// of it with them, where none is left.
function fill_range_buttons(section, view) {
  const charts = section.querySelector(".report-charts");
  if (!charts) return;
  const bar = element("div", "chart-range");
  const presets = [["Last day", DAY], ["Last week", WEEK]]
    .filter(([, length]) => view.last - view.first > length)
    // A little past the last point, whose ring and dot show whole.
    .map(([text, length]) => [text, [view.last - length, view.last + length / 60]]);
  if (presets.length > 0) {
    bar.setAttribute("role", "group");
    bar.setAttribute("aria-label", "Range of time of the charts");
    bar.append(element("span", "chart-range-label", "Show"));
    for (const [text, range] of [...presets, ["All", null]]) {
      const button = element("button", "", text);
      button.type = "button";
      button.addEventListener("click", () => view.set(range));
      view.buttons.push({ button, range });
      bar.append(button);
    }
  }
  bar.append(element("span", "chart-range-hint", presets.length > 0
    ? "or drag across a chart to zoom in; double-click to zoom out."
    : "Drag across a chart to zoom in; double-click to zoom out."));
  charts.prepend(bar);
  view.show_pressed();
}
