// Writes a monitor log whose dates reach the ends of what the export reads,
// the years 1 to 9999, for a page that rpcsight-export writes from it:
//
//   node make_extreme_log.mjs OUT.log
//
// Three logs in one: a few entries at the first and last seconds, with the
// leap seconds beside them (the one that ends the year 0 is the first
// second of the year 1; the one that ends the year 9999 is no date the
// export reads, so its entry is undated); 600 daily entries from the
// year 1, whose points are weeks, the first of them starting in the year
// 0; and 600 weekly entries up to the last day of the year 9999, whose
// points are months.

import { writeFileSync } from "node:fs";

const DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function two(n) {
  return String(n).padStart(2, "0");
}

// The date as the monitor writes it; Date.UTC would take the years 0 to
// 99 for 1900 to 1999, so the year is set on its own.
function monitor_date(year, month, day, hour, minute, second) {
  const d = new Date(0);
  d.setUTCFullYear(year, month - 1, day);
  d.setUTCHours(hour, minute, Math.min(second, 59), 0);
  return `${DAYS[d.getUTCDay()]} ${MONTHS[month - 1]} ${String(day).padStart(2, " ")} ` +
    `${two(hour)}:${two(minute)}:${two(second)} ${String(year).padStart(4, "0")}`;
}

function entry(date, n) {
  return `# begin\n#\nDate: ${date}\n#\n# total packets  x\n#\nInterval Packets: ${100 + n % 7} 50 1\n` +
    `#\n# packet counters  x\n#\nNFS Read: ${10 + n % 5} 5% 10\n#\n` +
    `# nfs counters  x\n#\n/export/home: ${5 + n % 3} 1% 5 (1/2/3)\n#\n# end\n`;
}

function start(hosts) {
  return `# startlog\n#    Packets from: ${hosts}\n#    Packets to:   client7\n`;
}

function days_from(year, month, day, count, step) {
  const out = [];
  const d = new Date(0);
  d.setUTCFullYear(year, month - 1, day);
  d.setUTCHours(12, 0, 0, 0);
  for (let i = 0; i < count; i++) {
    out.push(monitor_date(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate(), 12, 0, 0));
    d.setUTCDate(d.getUTCDate() + step);
  }
  return out;
}

let log = start("the ends of time");
[
  monitor_date(1, 1, 1, 0, 0, 0),
  monitor_date(0, 12, 31, 23, 59, 60),
  monitor_date(1, 1, 1, 0, 0, 9),
  monitor_date(9999, 12, 31, 23, 59, 50),
  monitor_date(9999, 12, 31, 23, 59, 59),
  monitor_date(9999, 12, 31, 23, 59, 60),
].forEach((date, n) => { log += entry(date, n); });
log += "# endlog\n" + start("days of the year 1");
days_from(1, 1, 1, 600, 1).forEach((date, n) => { log += entry(date, n); });
log += "# endlog\n" + start("weeks to the year 10000");
// 600 weeks back from the last day of the year 9999.
const last = new Date(0);
last.setUTCFullYear(9999, 11, 31);
last.setUTCDate(last.getUTCDate() - 7 * 599);
days_from(last.getUTCFullYear(), last.getUTCMonth() + 1, last.getUTCDate(), 600, 7)
  .forEach((date, n) => { log += entry(date, n); });
log += "# endlog\n";

if (process.argv.length !== 3) {
  process.stderr.write("usage: make_extreme_log.mjs OUT.log\n");
  process.exit(2);
}
writeFileSync(process.argv[2], log);
