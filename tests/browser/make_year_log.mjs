// Writes a monitor log across New Year for the pages that rpcsight-export
// writes from it, whose charts the browser check holds to the export's
// JSON of the same log:
//
//   node make_year_log.mjs OUT.log
//
// An entry every ten minutes from Wed 2026-12-30 08:25 to Mon 2027-01-04
// 15:35, so that the first and last hours and days are partial, with the
// monitor stopped for five hours on New Year's Eve; traffic that rises and
// falls with the time of day, so that every series has a peak of its own;
// ten NFS counters and eleven file counters, more than a chart draws on
// their own. The same bytes on every run.

import { writeFileSync } from "node:fs";

const DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const CATEGORIES = [
  "NFS3 Read", "NFS3 Write", "NFS Read", "NFS Write", "NFS Mount", "Port Mapper",
  "RPC Authorization", "Other RPC Packets", "TCP Packets", "UDP Packets", "ICMP Packets",
  "Routing Control", "Address Resolution", "Reverse Addr Resol", "Ethernet Broadcast",
  "Other Packets",
];
// Each category's part of the packets to the host.
const WEIGHTS = [0.03, 0.02, 0.3, 0.12, 0.01, 0.015, 0.01, 0.02, 0.2, 0.1, 0.01, 0.005, 0.02,
  0.005, 0.03, 0.1];

function two(n) {
  return String(n).padStart(2, "0");
}

function monitor_date(ms) {
  const d = new Date(ms);
  return `${DAYS[d.getUTCDay()]} ${MONTHS[d.getUTCMonth()]} ${String(d.getUTCDate()).padStart(2, " ")} ` +
    `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())} ${d.getUTCFullYear()}`;
}

// The same numbers on every run.
function random_numbers(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function counter_lines(names, calls, random) {
  return names.map((name, k) => {
    const total = Math.round(calls * (0.3 + 0.7 * random()) / (k + 1));
    const procedures = Array.from({ length: 18 }, (_, p) => Math.round(total * [0.02, 0.3, 0.03,
      0, 0.2, 0.01, 0.18, 0, 0.12, 0.03, 0.02, 0.01, 0.005, 0.005, 0.005, 0.005, 0.05, 0.01][p]));
    return `${name}: ${total} 1% ${total} (${procedures.join("/")})\n`;
  }).join("");
}

function entry(ms, random, nfs, files) {
  const d = new Date(ms);
  const hour = d.getUTCHours() + d.getUTCMinutes() / 60;
  // Busy in the working day, quiet at night, a little busier each day.
  const day = Math.floor((ms - Date.UTC(2026, 11, 30)) / 86400000);
  const wave = (1 + 0.8 * Math.sin(((hour - 9) / 24) * 2 * Math.PI)) * (1 + 0.05 * day);
  const network = Math.round(60000 * wave * (0.9 + 0.2 * random()));
  const to_host = Math.round(network * (0.55 + 0.1 * random()));
  const dropped = random() < 0.2 ? Math.round(50 * random()) : 0;
  let text = `# begin\n#\nDate: ${monitor_date(ms)}\n#\n# total packets  x\n#\n` +
    `Interval Packets: ${network} ${to_host} ${dropped}\n#\n# packet counters  x\n#\n`;
  const counts = WEIGHTS.map((w) => Math.round(to_host * w * (0.7 + 0.6 * random())));
  CATEGORIES.forEach((name, i) => { text += `${name}: ${counts[i]} 1% ${counts[i]}\n`; });
  text += "#\n# nfs counters  x\n#\n" + counter_lines(nfs, counts[2] + counts[3], random);
  text += "#\n# file counters  x\n#\n" + counter_lines(files, (counts[2] + counts[3]) / 3, random);
  return text + "#\n# end\n";
}

const nfs = ["/export/home", "/export/src", "/export/scratch", "/var/mail", "/export/build",
  "/export/projects", "/export/web", "/export/db", "/export/backup", "/export/media"];
const files = Array.from({ length: 11 }, (_, k) => `/export/home/user${k}/notes.txt`);
const random = random_numbers(2027);
let log = "# startlog\n#    Packets from: fileserver.example.net\n#    Packets to:   client7.example.net\n";
const first = Date.UTC(2026, 11, 30, 8, 25);
const last = Date.UTC(2027, 0, 4, 15, 35);
const pause = [Date.UTC(2026, 11, 31, 18, 5), Date.UTC(2026, 11, 31, 23, 5)];
for (let ms = first; ms <= last; ms += 600000) {
  if (ms >= pause[0] && ms < pause[1]) continue;
  log += entry(ms, random, nfs, files);
}
log += "# endlog\n";

if (process.argv.length !== 3) {
  process.stderr.write("usage: make_year_log.mjs OUT.log\n");
  process.exit(2);
}
writeFileSync(process.argv[2], log);
