// What the page of the export must draw, read from `rpcsight-export --format
// json` of the same log and options: for each report, its dated buckets
// with their covered seconds, whether they are partial, each series' count
// and, with --compare, the counts of the bucket compared; the peak of each
// series; and the busiest bucket. A series is named as the page's charts
// name it: the chart's name and the series' label, as "packets\0network",
// "rpc\0NFS Read" or "nfs\0/export/home".
//
// The checks in the page turn the counts into rates on their own, as the
// manual tells: a count over the seconds covered, none where they are 0.

function counts_of(figures) {
  const counts = {
    "packets\0network": figures.packets.network,
    "packets\0to host": figures.packets.to_host,
    "dropped\0dropped": figures.packets.dropped,
  };
  for (const c of figures.categories) counts[`rpc\0${c.name}`] = c.count;
  for (const c of figures.nfs_counters) counts[`nfs\0${c.name}`] ??= c.count;
  for (const c of figures.file_counters) counts[`files\0${c.name}`] ??= c.count;
  return counts;
}

function peaks_of(peaks) {
  const out = {
    "packets\0network": peaks.packets.network,
    "packets\0to host": peaks.packets.to_host,
    "dropped\0dropped": peaks.packets.dropped,
  };
  for (const c of peaks.categories) out[`rpc\0${c.name}`] = c.peak;
  for (const c of peaks.nfs_counters) out[`nfs\0${c.name}`] ??= c.peak;
  for (const c of peaks.file_counters) out[`files\0${c.name}`] ??= c.peak;
  for (const key of Object.keys(out)) {
    if (out[key] !== null) out[key] = { start: out[key].start, rate: out[key].rate };
  }
  return out;
}

// The expectations of each report, by its number.
export function expected_of(json_text) {
  const document = JSON.parse(json_text);
  const reports = {};
  for (const r of document.reports) {
    if (!r.buckets) throw new Error("the JSON document has no buckets: run it with --bucket");
    reports[r.report] = {
      buckets: r.buckets.filter((b) => b.start !== null).map((b) => ({
        start: b.start,
        covered: b.covered_seconds,
        partial: b.partial,
        counts: counts_of(b),
        earlier: b.compared === undefined ? undefined
          : b.compared === null ? null
            : { covered: b.compared.covered_seconds, counts: counts_of(b.compared) },
      })),
      peaks: peaks_of(r.peaks),
      busiest: r.busiest_bucket ? r.busiest_bucket.start : null,
    };
  }
  return reports;
}
