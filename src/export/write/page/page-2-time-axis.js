// The page's script, part 2 (see page-1-text.js): the ticks of the time
// axis and their labels.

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
const DAY_STEPS = [1, 2, 3, 7, 14].map((d) => d * DAY);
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
