// The cards at the top of a report's section (report_cards.h).
#include "export/write/page/report_cards.h"

#include "export/text/numbers.h"
#include "export/text/text.h"
#include "export/write/page/page_text.h"

namespace rpcsight {

namespace {

// Builds a report's six cards as HTML, in a fixed order, through one lambda that fills the "card"
// fragment. Totals give the counts, average rates and shares; the peak table, where there is one,
// gives the fastest and the busiest bucket. Small helpers group digits, escape shares and wrap
// what must not break, and a missing figure becomes a dash or a few words instead of a number.
std::string grouped(std::uint64_t count) { return count_text(count, count_style::grouped); }

constexpr std::string_view DASH = "\xE2\x80\x93";

// A rate with its unit, which the card sets apart.
std::string rate_value(std::optional<double> rate) {
  // Returning here keeps the unit off the dash.
  if (!rate) return std::string(DASH);
  return rate_text(rate) + "<span class=\"card-unit\">/s</span>";
}

// A share as the page's text: the "<" of "<0.01%" would open a tag.
std::string share_html(double share) {
  std::string out;
  append_html_text(out, percent_text(share));
  return out;
}

// A number or a date that must not break, inside a card's detail.
std::string whole(const std::string& text) { return "<span class=\"whole\">" + text + "</span>"; }

std::string per_second(std::uint64_t count, std::int64_t covered_seconds) {
  const std::optional<double> rate = rate_of(count, covered_seconds);
  return rate ? whole(rate_text(rate)) + " per second" : "no time covered";
}

}  // namespace

std::optional<double> dropped_share(const figures& totals) {
  // A count wrapped below zero would be huge if read unsigned. Read signed, it is caught by the
  // next test, which also keeps zero out of the division. 24 dropped of 48,000 give 0.05.
  const auto network = static_cast<std::int64_t>(totals.network_packets);
  if (network <= 0) return std::nullopt;
  return 100.0 * static_cast<double>(static_cast<std::int64_t>(totals.dropped_packets)) /
         static_cast<double>(network);
}

void append_report_cards(std::string& out, const page_template& page, const figures& totals,
                         const peak_table* peaks, bucket_kind kind) {
  // The template puts values in as they are, so value and detail must already be HTML: text that
  // may hold a "<" goes through share_html first.
  const auto card = [&](std::string_view name, std::string_view title, const std::string& value,
                        const std::string& detail) {
    page.fill(out, "card",
              {{"name", name}, {"title", title}, {"value", value}, {"detail", detail}});
  };
  const std::int64_t covered = totals.covered_seconds;
  card("network", "Network packets", grouped(totals.network_packets),
       per_second(totals.network_packets, covered));
  card("to-host", "Packets to host", grouped(totals.host_packets),
       per_second(totals.host_packets, covered));
  const std::uint64_t nfs = nfs_packets(totals);
  // Both shares are of the packets to the host, and the RPC count takes in the NFS one: 5,000 NFS
  // and 1,000 other RPC packets of 20,000 give 25.0% and 30.0%.
  card("nfs", "NFS traffic", share_html(category_share(totals, nfs)),
       whole(grouped(nfs)) + " packets of those to the host; RPC traffic " +
           whole(share_html(category_share(totals, rpc_packets(totals)))));
  const std::string name = bucket_name(kind);
  // Stands in where there is no peak table, so the cards below test only the peak itself. It must
  // outlive the two references that may bind to it.
  const peak none;
  const peak& fastest = peaks != nullptr ? peaks->of_series(PACKET_SERIES) : none;
  // "the hour from 2026-12-19 16:00", "the entry of 2026-12-19 16:00:10"
  const std::string bucket =
      kind == bucket_kind::entry ? "the entry of " : "the " + name + " from ";
  card("peak", "Peak network rate", rate_value(fastest.rate()),
       fastest.rate() ? bucket + whole(bucket_start_text(fastest.bucket.start, kind)) +
                            (fastest.bucket.partial ? ", partial" : "")
                      : "no bucket covers time");
  // Busiest goes by count and fastest by rate, so they can differ: 36,000 packets in 3,600 seconds
  // are the most, but 12,000 in 600 seconds are faster, 20 a second against 10.
  const peak& busiest = peaks != nullptr ? peaks->busiest() : none;
  card("busiest", "Busiest " + name,
       busiest.found ? bucket_start_text(busiest.bucket.start, kind) : std::string(DASH),
       busiest.found ? whole(grouped(busiest.count)) + " network packets" : "no dated bucket");
  const std::optional<double> dropped = dropped_share(totals);
  // Without a share the count is still shown, but no longer said to be of the network packets.
  card("dropped", "Dropped packets", dropped ? share_html(*dropped) : std::string(DASH),
       whole(grouped(totals.dropped_packets)) +
           (dropped ? " packets, of the network packets" : " packets"));
}

}  // namespace rpcsight
