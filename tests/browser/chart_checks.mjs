// The checks of the page's charts and layout that run inside the page, for
// check_page.mjs. Each function is sent to the browser as its source text,
// so it uses nothing from outside its own body; each returns its problems.
//
// page_charts(expected) holds every chart to the page's own data: the
// rates are the counts over the covered seconds, each graph draws at each
// point exactly the data's rates (and with --compare the earlier rates),
// the partial points are shaded and ringed, and each series' peak is the
// highest rate, first on a tie, and marked with a dot where the data puts
// it. With `expected` (expected_figures.mjs) it holds them to the export's
// JSON document as well: the buckets' times, covered seconds, counts and
// rates, the partial buckets, the comparison, the peaks and the cards.
//
// page_layout() holds the page at the window's width: it does not scroll
// sideways, no number breaks over lines, no two texts overlap, and every
// chart's time axis names a later year where its span crosses one, and a
// daily chart's its last day.

export function page_charts(expected) {
  const problems = [];
  const data = JSON.parse(document.getElementById("rpcsight-data").textContent);
  // Date.UTC would take the years 0 to 99 for 1900 to 1999.
  const as_utc = (text) => {
    const [date, clock] = text.split("T");
    const [y, mo, d] = date.split("-").map(Number);
    const [h, mi, s] = clock.split(":").map(Number);
    const time = new Date(0);
    time.setUTCFullYear(y, mo - 1, d);
    time.setUTCHours(h, mi, s, 0);
    return time.getTime();
  };
  const same = (a, b) => a === b || (typeof a === "number" && typeof b === "number" &&
    Math.abs(a - b) <= 1e-12 * Math.max(Math.abs(a), Math.abs(b)));
  const shown = (v) => (v === null || v === undefined || Number.isNaN(v) ? null : v);
  const rate_of = (count, covered) => (covered > 0 ? count / covered : null);
  const charts = window.rpcsight && window.rpcsight.charts;
  let chart_count = 0;
  // The pixels of a graph's canvas, read once: shaded(x) is the share of
  // the plot's column `x` pixels from the graph's left that is light grey
  // of equal channels once laid on white, the band behind a partial
  // point (no line of the page is grey, and the grid is bluish); at(x, y)
  // is the colour there.
  const canvas_of = (graph) => {
    const canvas = graph.hidden_ || graph.graphDiv.querySelector("canvas");
    const ratio = canvas.width / canvas.getBoundingClientRect().width;
    const pixels = canvas.getContext("2d", { willReadFrequently: true })
      .getImageData(0, 0, canvas.width, canvas.height).data;
    const at = (x, y) => {
      const px = Math.min(canvas.width - 1, Math.max(0, Math.round(x * ratio)));
      const py = Math.min(canvas.height - 1, Math.max(0, Math.round(y * ratio)));
      const p = (py * canvas.width + px) * 4;
      return [0, 1, 2].map((c) =>
        Math.round((pixels[p + c] * pixels[p + 3] + 255 * (255 - pixels[p + 3])) / 255));
    };
    const area = graph.getArea();
    const shaded = (x) => {
      let grey = 0;
      const rows = Math.max(1, Math.round(area.h));
      for (let row = 0; row < rows; row++) {
        const [r, g, b] = at(x, area.y + row);
        if (r === g && g === b && r >= 215 && r <= 245) grey += 1;
      }
      return grey / rows;
    };
    return { at, shaded };
  };
  const hex = (colour) => [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 3 - 1), 16));
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 48);
  const chart_name = (chart) => chart.id.replace(/^.*-/, "");

  for (const report of data.reports) {
    const section = document.getElementById(report.id);
    if (!section) {
      problems.push(`no section for report ${report.id}`);
      continue;
    }
    const places = [...section.querySelectorAll(".chart-plot")].map((e) => e.id);
    const wanted = report.charts.map((c) => c.id);
    if (places.join(" ") !== wanted.join(" ")) {
      problems.push(`report ${report.id} has chart places [${places}] for charts [${wanted}]`);
    }
    if (report.charts.length === 0 && section.querySelectorAll(".note").length === 0) {
      problems.push(`report ${report.id} has no charts and no note that says why`);
    }
    const xs = report.times.map(as_utc);
    if (xs.some((x, i) => i > 0 && x <= xs[i - 1])) {
      problems.push(`report ${report.id} has times out of order`);
    }
    const covered = report.covered ?? [];
    if (covered.length !== xs.length) {
      problems.push(`report ${report.id} has ${covered.length} covered seconds for ${xs.length} times`);
    }
    const partial = report.partial ?? [];
    const partial_ok = Array.isArray(partial) && partial.every((i, k) =>
      Number.isInteger(i) && i >= 0 && i < xs.length && (k === 0 || i > partial[k - 1]));
    if (!partial_ok) {
      problems.push(`report ${report.id} marks [${partial}] partial, not places in its ${xs.length} times`);
    }
    const partial_set = new Set(partial_ok ? partial : []);
    if (partial_set.size > 0 && report.charts.length > 0 &&
        ![...section.querySelectorAll(".note")].some((n) => /shaded/.test(n.textContent))) {
      problems.push(`report ${report.id} has partial points and no note that says why`);
    }
    let want = expected ? expected[report.report] : null;
    const bucket_at = new Map();
    if (want) {
      for (const b of want.buckets) bucket_at.set(as_utc(b.start), b);
      if (report.charts.length > 0 && (bucket_at.size !== xs.length || xs.some((x) => !bucket_at.has(x)))) {
        problems.push(`report ${report.id}: its ${xs.length} points are not the JSON's ${bucket_at.size} buckets`);
        want = null;
        bucket_at.clear();
      }
    }
    if (want) {
      xs.forEach((x, i) => {
        const b = bucket_at.get(x);
        if (!b) return;
        if (covered[i] !== b.covered) {
          problems.push(`report ${report.id} at ${report.times[i]}: ${covered[i]} seconds covered, the JSON's ${b.covered}`);
        }
        if (b.partial !== partial_set.has(i)) {
          problems.push(`report ${report.id} at ${report.times[i]}: partial ${partial_set.has(i)}, in the JSON ${b.partial}`);
        }
      });
    }
    for (const chart of report.charts) {
      chart_count += 1;
      const told = new Set();
      const tell = (text) => {
        if (told.size < 6) problems.push(`chart ${chart.id}: ${text}`);
        told.add(text);
      };
      const k_all = chart.labels.map((_, k) => k);
      // The data's own rule: a rate is a count over the seconds covered.
      xs.forEach((_, i) => k_all.forEach((k) => {
        const rate = rate_of(chart.values[i][k], covered[i]);
        if (!same(chart.rates[i][k], rate)) tell(`at ${report.times[i]} ${chart.labels[k]} has the rate ${chart.rates[i][k]} for ${chart.values[i][k]} over ${covered[i]} seconds`);
      }));
      // A peak is the highest rate of its series, the first on a tie.
      if (chart.peaks) {
        chart.peaks.forEach((p, k) => {
          if (p === null) return;
          const best = xs.reduce((b, _, i) => (chart.rates[i][k] !== null &&
            (b === null || chart.rates[i][k] > chart.rates[b][k]) ? i : b), null);
          if (best !== p.point || !same(chart.rates[p.point][k], p.rate)) {
            tell(`the peak of ${chart.labels[k]} is at ${p.point}, ${p.rate}, the highest rate at ${best}`);
          }
        });
      }
      const drawn = charts && charts.get(chart.id);
      if (!Array.isArray(drawn) || drawn.length === 0) {
        tell("it was not drawn");
        continue;
      }
      const drawn_series = drawn.flatMap((d) => d.series).sort((a, b) => a - b);
      if (drawn_series.join() !== k_all.join()) tell(`it draws the series [${drawn_series}] of ${k_all.length}`);
      for (const { graph, series } of drawn) {
        const columns = series.length * (chart.earlier ? 2 : 1);
        if (graph.numColumns() !== columns + 1) {
          tell(`a graph has ${graph.numColumns() - 1} lines for ${columns}`);
          continue;
        }
        if (graph.graphDiv.querySelectorAll(".dygraph-axis-label-x").length === 0) {
          tell("a graph has no labels on its time axis");
        }
        // Each time of the data is a row with its rates; any other row is
        // all null, where a pause breaks the lines.
        const rows = new Map();
        for (let row = 0; row < graph.numRows(); row++) {
          const values = [];
          for (let c = 1; c <= columns; c++) values.push(shown(graph.getValue(row, c)));
          const x = graph.getValue(row, 0);
          if (xs.includes(x)) rows.set(x, values);
          else if (values.some((v) => v !== null)) tell(`a point at ${new Date(x).toISOString()}, a time not in the data`);
        }
        xs.forEach((x, i) => {
          const values = rows.get(x);
          if (!values) {
            tell(`no row at ${report.times[i]}`);
            return;
          }
          series.forEach((k, n) => {
            if (!same(values[n], chart.rates[i][k])) tell(`at ${report.times[i]} ${chart.labels[k]} is drawn at ${values[n]}, its rate ${chart.rates[i][k]}`);
            if (chart.earlier) {
              const earlier = chart.earlier[i] ? chart.earlier[i][k] : null;
              const at = values[series.length + n];
              if (!same(at, earlier)) tell(`at ${report.times[i]} ${chart.labels[k]} earlier is drawn at ${at}, its rate ${earlier}`);
            }
            const b = bucket_at.get(x);
            if (!b || chart.rest && k === chart.labels.length - 1) return;
            const key = `${chart_name(chart)}\0${chart.labels[k]}`;
            const count = b.counts[key] ?? 0;
            if (chart.values[i][k] !== count) tell(`at ${report.times[i]} ${chart.labels[k]} counts ${chart.values[i][k]}, the JSON's ${count}`);
            if (!same(values[n], rate_of(count, b.covered))) tell(`at ${report.times[i]} ${chart.labels[k]} is drawn at ${values[n]}, the JSON's rate ${rate_of(count, b.covered)}`);
            if (b.earlier !== undefined && chart.earlier) {
              const before = b.earlier === null ? null : rate_of(b.earlier.counts[key] ?? 0, b.earlier.covered);
              if (!same(values[series.length + n], before)) tell(`at ${report.times[i]} ${chart.labels[k]} earlier is drawn at ${values[series.length + n]}, the JSON's ${before}`);
            }
          });
        });
        // The band of a partial point covers the plot's whole height just
        // beside the point, on the side away from the chart's edge; a whole
        // point's own place, away from partial ones, has none. A partial
        // point is ringed, and a peak dotted, in the line's colour.
        const area = graph.getArea();
        const pixels = canvas_of(graph);
        const partial_at = xs.filter((_, i) => partial_set.has(i)).map((x) => graph.toDomXCoord(x));
        xs.forEach((x, i) => {
          const at = graph.toDomXCoord(x);
          if (partial_set.has(i)) {
            const share = pixels.shaded(at + 2 < area.x + area.w - 1 ? at + 2 : at - 2);
            if (share < 0.25) tell(`the partial point at ${report.times[i]} is not shaded (${Math.round(share * 100)}%)`);
          } else if (at > area.x + 1 && at < area.x + area.w - 1 &&
                     partial_at.every((p) => Math.abs(p - at) > 12)) {
            const share = pixels.shaded(at);
            if (share > 0.05) tell(`the whole point at ${report.times[i]} is shaded (${Math.round(share * 100)}%)`);
          }
        });
        const colours = graph.getColors();
        series.forEach((k, n) => {
          const colour = hex(colours[n]);
          const peak = chart.peaks && chart.peaks[k];
          const dot = peak ? graph.toDomCoords(xs[peak.point], peak.rate) : null;
          for (const i of partial_set) {
            if (chart.rates[i][k] === null) continue;
            const [cx, cy] = graph.toDomCoords(xs[i], chart.rates[i][k]);
            // The dot of a peak beside it is drawn over it.
            if (dot && Math.hypot(dot[0] - cx, dot[1] - cy) < 10) continue;
            if (!near(pixels.at(cx, cy), [255, 255, 255]) ||
                ![3, 4].some((r) => near(pixels.at(cx + r, cy), colour))) {
              tell(`the partial point of ${chart.labels[k]} at ${report.times[i]} is not ringed`);
            }
          }
          if (!peak) return;
          const [cx, cy] = graph.toDomCoords(xs[peak.point], peak.rate);
          const ring = [[2, 0], [-2, 0], [0, 2], [0, -2], [1, 1], [-1, 1], [1, -1], [-1, -1]];
          if (!ring.every(([dx, dy]) => near(pixels.at(cx + dx, cy + dy), colour))) {
            tell(`the peak of ${chart.labels[k]} at ${report.times[peak.point]} has no dot`);
          }
        });
      }
      // The export's peaks, at the points of their buckets.
      if (want) {
        chart.labels.forEach((label, k) => {
          if (chart.rest && k === chart.labels.length - 1) return;
          const peak = want.peaks[`${chart_name(chart)}\0${label}`];
          if (peak === undefined) return;
          const mine = chart.peaks ? chart.peaks[k] : undefined;
          if (peak === null) {
            if (mine) tell(`${label} has a peak the JSON has not`);
            return;
          }
          const point = xs.indexOf(as_utc(peak.start));
          if (!mine || mine.point !== point || !same(mine.rate, peak.rate) ||
              !same(chart.rates[point][k], peak.rate)) {
            tell(`${label}'s peak is ${JSON.stringify(mine)}, the JSON's ${peak.rate} at ${peak.start}`);
          }
        });
      }
    }
    if (want) {
      const value = (name) => section.querySelector(`.card-${name} .card-value`)?.textContent ?? "";
      const busiest = want.busiest ? want.busiest.replace("T", " ") : null;
      if (busiest && !busiest.startsWith(value("busiest"))) {
        problems.push(`report ${report.id}: the busiest bucket's card says "${value("busiest")}", the JSON ${busiest}`);
      }
      const peak = want.peaks["packets\0network"];
      const detail = section.querySelector(".card-peak .card-detail .whole")?.textContent ?? "";
      if (peak && (!detail || !peak.start.replace("T", " ").startsWith(detail))) {
        problems.push(`report ${report.id}: the peak's card names "${detail}", the JSON ${peak.start}`);
      }
      const shown_rate = parseFloat(value("peak").replace(/,/g, ""));
      if (peak && !(Math.abs(shown_rate - peak.rate) <= Math.max(0.5, 0.005 * peak.rate))) {
        problems.push(`report ${report.id}: the peak's card shows ${value("peak")}, the JSON ${peak.rate}`);
      }
    }
  }
  return { problems, chart_count };
}

export function page_layout() {
  const problems = [];
  const width = document.documentElement.clientWidth;
  if (document.documentElement.scrollWidth > width) {
    let widest = null;
    for (const e of document.body.querySelectorAll("*")) {
      const right = e.getBoundingClientRect().right;
      if (right > width + 0.5 && (!widest || right > widest.right)) {
        widest = { right, what: `<${e.localName} class="${e.className}">` };
      }
    }
    problems.push(`the page is ${document.documentElement.scrollWidth} px wide` +
      (widest ? `; widest: ${widest.what}` : ""));
  }
  // The lines a text takes: its boxes that share no height are on lines
  // of their own.
  const line_tops = (node) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0)
      .sort((a, b) => a.top - b.top);
    let lines = 0;
    let bottom = -Infinity;
    for (const r of rects) {
      if (r.top >= bottom - 1) lines += 1;
      bottom = Math.max(bottom, r.bottom);
    }
    return lines;
  };
  // Numbers and dates, which must each stay on one line.
  const whole = ".card-value, .card-detail .whole, td.num:not(.peak), .peak-rate, .peak-start, " +
    ".share-text, .panel-note, .tick-main, .tick-under, .key-peak, .chart-range button, " +
    ".dygraph-axis-label-y";
  let broken = 0;
  for (const e of document.querySelectorAll(whole)) {
    if (e.getClientRects().length === 0 || !e.textContent.trim()) continue;
    const lines = line_tops(e);
    if (lines > 1 && broken++ < 6) problems.push(`"${e.textContent.trim()}" breaks over ${lines} lines`);
    if (e.matches(".card-value") && e.scrollWidth > e.clientWidth + 1 && broken++ < 6) {
      problems.push(`"${e.textContent.trim()}" is wider than its card`);
    }
  }
  // No two texts overlap: of the headers, cards, charts and table headings.
  const boxes = [];
  const roots = document.querySelectorAll(".report-header, .report-charts, .report-notes, thead, .procedure-keys");
  for (const root of roots) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim() || node.parentElement.closest(".dygraph-legend, .visually-hidden")) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      // A text is seen only within the boxes that clip it.
      let clip = null;
      for (let e = node.parentElement; e && e !== root.parentElement; e = e.parentElement) {
        if (getComputedStyle(e).overflowX !== "visible") {
          const b = e.getBoundingClientRect();
          clip = clip ? { left: Math.max(clip.left, b.left), right: Math.min(clip.right, b.right),
            top: Math.max(clip.top, b.top), bottom: Math.min(clip.bottom, b.bottom) } : b;
        }
      }
      for (const whole of range.getClientRects()) {
        const r = clip ? { left: Math.max(whole.left, clip.left), right: Math.min(whole.right, clip.right),
          top: Math.max(whole.top, clip.top), bottom: Math.min(whole.bottom, clip.bottom) } : whole;
        if (r.right - r.left >= 2 && r.bottom - r.top >= 2) boxes.push({ r, node, text: node.textContent.trim() });
      }
    }
  }
  let overlaps = 0;
  for (let a = 0; a < boxes.length && overlaps < 6; a++) {
    for (let b = a + 1; b < boxes.length && overlaps < 6; b++) {
      if (boxes[a].node === boxes[b].node) continue;
      const p = boxes[a].r, q = boxes[b].r;
      const w = Math.min(p.right, q.right) - Math.max(p.left, q.left);
      const h = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
      if (w > 1 && h > 2) {
        overlaps += 1;
        problems.push(`"${boxes[a].text}" overlaps "${boxes[b].text}"`);
      }
    }
  }
  // The time axes: the later year where a span crosses one, and a daily
  // chart's last day.
  const data = JSON.parse(document.getElementById("rpcsight-data").textContent);
  const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  for (const report of data.reports) {
    if (report.charts.length === 0) continue;
    const [first, last] = [report.times[0], report.times[report.times.length - 1]];
    const last_day = `${Number(last.slice(8, 10))} ${months[Number(last.slice(5, 7)) - 1]}`;
    for (const chart of report.charts) {
      for (const { graph } of window.rpcsight.charts.get(chart.id) ?? []) {
        const labels = [...graph.graphDiv.querySelectorAll(".dygraph-axis-label-x")].map((e) => e.textContent);
        const later = (l) => (l.match(/\d{4}/g) || []).some((y) => y > first.slice(0, 4));
        if (first.slice(0, 4) !== last.slice(0, 4) && !labels.some(later)) {
          problems.push(`chart ${chart.id}: no year after ${first.slice(0, 4)} among the labels [${labels}]`);
        }
        if (report.bucket_seconds === 86400 && !labels.some((l) => l.startsWith(last_day))) {
          problems.push(`chart ${chart.id}: no label for the last day, ${last_day}, among [${labels}]`);
        }
      }
    }
  }
  return problems;
}

// The page's controls, used as a reader would: the range buttons set every
// chart of their report to the last day or week and back to all of it, a
// range dragged in one chart is taken by the others, and a table's
// heading buttons sort its rows, the numbers from the highest first.
export function page_controls() {
  const problems = [];
  const data = JSON.parse(document.getElementById("rpcsight-data").textContent);
  const as_utc = (text) => {
    const [date, clock] = text.split("T");
    const [y, mo, d] = date.split("-").map(Number);
    const [h, mi, s] = clock.split(":").map(Number);
    const time = new Date(0);
    time.setUTCFullYear(y, mo - 1, d);
    time.setUTCHours(h, mi, s, 0);
    return time.getTime();
  };
  for (const report of data.reports) {
    if (report.charts.length === 0) continue;
    const section = document.getElementById(report.id);
    const graphs = report.charts.flatMap((c) => (window.rpcsight.charts.get(c.id) ?? []).map((d) => d.graph));
    const last = as_utc(report.times[report.times.length - 1]);
    const first = as_utc(report.times[0]);
    const buttons = [...section.querySelectorAll(".chart-range button")];
    const named = (text) => buttons.find((b) => b.textContent === text);
    const all = named("All");
    const shorter = last - first <= 86400000;
    if (!all !== shorter) {
      problems.push(`report ${report.id} has ${all ? "a" : "no"} button for all of its range`);
      continue;
    }
    // A range of the last `length`, at most a little past the last point,
    // or all of the report.
    const ranges = (want) => graphs.every((g) => {
      const [a, b] = g.xAxisRange();
      if (!want) return a <= first && b >= last;
      if (want.length === 1) return a <= last - want[0] && b >= last && b - a <= want[0] * 1.05;
      return a === want[0] && b === want[1];
    });
    for (const [text, length] of all ? [["Last day", 86400000], ["Last week", 7 * 86400000]] : []) {
      const button = named(text);
      if (last - first <= length) {
        if (button) problems.push(`report ${report.id} offers "${text}" for a shorter span`);
        continue;
      }
      if (!button) {
        problems.push(`report ${report.id} has no button "${text}"`);
        continue;
      }
      button.click();
      if (!ranges([length])) problems.push(`report ${report.id}: "${text}" did not set every chart to it`);
      if (button.getAttribute("aria-pressed") !== "true" || all.getAttribute("aria-pressed") !== "false") {
        problems.push(`report ${report.id}: "${text}" is not shown pressed`);
      }
      all.click();
      if (!ranges(null)) problems.push(`report ${report.id}: "All" did not show all of every chart`);
    }
    // A range set in one chart, as dragging it does, is taken by all, and
    // a double-click goes back to all of it.
    const middle = [first + (last - first) / 4, last - (last - first) / 4];
    graphs[0].updateOptions({ dateWindow: middle });
    if (!ranges(middle)) problems.push(`report ${report.id}: a range set in one chart is not in the others`);
    if (all && all.getAttribute("aria-pressed") !== "false") problems.push(`report ${report.id}: "All" stays pressed on a part`);
    graphs[graphs.length - 1].resetZoom();
    if (!ranges(null)) problems.push(`report ${report.id}: zooming out of one chart leaves others zoomed`);
  }
  for (const table of document.querySelectorAll("table.sortable")) {
    const headings = [...table.tHead.rows[0].cells];
    const key = (row, column) => {
      const cell = row.cells[column];
      const text = (cell.querySelector(".peak-rate") || cell).textContent.trim();
      return column === 0 ? text : parseFloat(text.replace(/,/g, "").replace(/^</, ""));
    };
    for (const column of [1, 0]) {
      const button = headings[column].querySelector("button");
      if (!button) {
        problems.push(`a sortable table's heading "${headings[column].textContent}" has no button`);
        continue;
      }
      button.click();
      const keys = [...table.tBodies[0].rows].map((row) => key(row, column))
        .filter((k) => !Number.isNaN(k));
      const sorted = [...keys].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
      if (column > 0) sorted.reverse();
      const want = column > 0 ? "descending" : "ascending";
      if (keys.join("\n") !== sorted.join("\n") || headings[column].getAttribute("aria-sort") !== want) {
        problems.push(`sorting by "${headings[column].textContent}" gave [${keys.slice(0, 5)}...], ${headings[column].getAttribute("aria-sort")}`);
      }
    }
  }
  return problems;
}
