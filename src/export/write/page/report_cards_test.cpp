// The report's cards: the model's rates, shares, peak and busiest bucket,
// and what a card says where it has no figure.
#include "export/write/page/report_cards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rpcsight {
namespace {

// The title, value and detail of each card, in order.
std::vector<std::vector<std::string>> cards_of(const std::string& html) {
  std::vector<std::vector<std::string>> cards;
  const auto part = [&](std::size_t& at, const std::string& open, const std::string& close) {
    const std::size_t begin = html.find(open, at) + open.size();
    at = html.find(close, begin);
    return html.substr(begin, at - begin);
  };
  for (std::size_t at = html.find("<dt>"); at != std::string::npos; at = html.find("<dt>", at)) {
    std::vector<std::string> card;
    card.push_back(part(at, "<dt>", "</dt>"));
    card.push_back(part(at, "<span class=\"card-value\">", "</span> <span class=\"card-detail\">"));
    card.push_back(part(at, "<span class=\"card-detail\">", "</span></dd>"));
    cards.push_back(card);
  }
  return cards;
}

// The peak is the bucket of the highest rate, a partial one here, and the
// busiest the one of the most network packets; the shares are of the
// packets to the host and, for the dropped ones, of the network packets.
TEST(ReportCards, GiveTheModelsRatesSharesPeakAndBusiestBucket) {
  figures totals, whole, partial;
  totals.covered_seconds = 4200;
  totals.network_packets = 48000;
  totals.host_packets = 20000;
  totals.dropped_packets = 24;
  totals.categories[2] = 5000;  // NFS Read
  totals.categories[5] = 1000;  // Port Mapper, RPC only
  whole.covered_seconds = 3600;
  whole.network_packets = 36000;
  partial.covered_seconds = 600;
  partial.network_packets = 12000;
  peak_table peaks;
  const wall_seconds noon = parse_iso_time("2026-12-18T12:00").value();
  peaks.add({true, noon, noon + 3600, noon, noon, false}, whole);
  peaks.add({true, noon + 3600, noon + 7200, noon + 3600, noon + 3600, true}, partial);
  std::string html;
  append_report_cards(html, page_template(PAGE_HTML), totals, &peaks, bucket_kind::hour);
  const std::string unit = "<span class=\"card-unit\">/s</span>";
  const auto whole_text = [](const std::string& text) {
    return "<span class=\"whole\">" + text + "</span>";
  };
  EXPECT_EQ(cards_of(html),
            (std::vector<std::vector<std::string>>{
                {"Network packets", "48,000", whole_text("11.4") + " per second"},
                {"Packets to host", "20,000", whole_text("4.76") + " per second"},
                {"NFS traffic", "25.0%",
                 whole_text("5,000") + " packets of those to the host; RPC traffic " +
                     whole_text("30.0%")},
                {"Peak network rate", "20.0" + unit,
                 "the hour from " + whole_text("2026-12-18 13:00") + ", partial"},
                {"Busiest hour", "2026-12-18 12:00", whole_text("36,000") + " network packets"},
                {"Dropped packets", "0.05%", whole_text("24") + " packets, of the network packets"},
            }));
}

// A share below the least shown is "<0.01%", which the page must write as
// text: a bare "<" would open a tag.
TEST(ReportCards, WriteTheSmallestSharesAsText) {
  figures totals;
  totals.covered_seconds = 60;
  totals.network_packets = 2'100'000'000;
  totals.host_packets = 2'000'000;
  totals.dropped_packets = 2;
  totals.categories[2] = 1;  // NFS Read
  std::string html;
  append_report_cards(html, page_template(PAGE_HTML), totals, nullptr, bucket_kind::hour);
  const std::vector<std::vector<std::string>> cards = cards_of(html);
  ASSERT_EQ(cards.size(), 6u);
  EXPECT_EQ(cards[2][1], "&lt;0.01%");
  EXPECT_NE(cards[2][2].find("RPC traffic <span class=\"whole\">&lt;0.01%</span>"),
            std::string::npos);
  EXPECT_EQ(cards[5][1], "&lt;0.01%");
  EXPECT_EQ(html.find("<0"), std::string::npos);
}

TEST(ReportCards, SayWhatTheyHaveNoFigureFor) {
  figures totals;
  std::string html;
  append_report_cards(html, page_template(PAGE_HTML), totals, nullptr, bucket_kind::entry);
  const std::vector<std::vector<std::string>> cards = cards_of(html);
  ASSERT_EQ(cards.size(), 6u);
  EXPECT_EQ(cards[0][2], "no time covered");
  EXPECT_EQ(cards[2][1], "0%");
  EXPECT_EQ(cards[3], (std::vector<std::string>{"Peak network rate", "\xE2\x80\x93",
                                                "no bucket covers time"}));
  EXPECT_EQ(cards[4],
            (std::vector<std::string>{"Busiest entry", "\xE2\x80\x93", "no dated bucket"}));
  EXPECT_EQ(cards[5][1], "\xE2\x80\x93");
  EXPECT_EQ(dropped_share(totals), std::nullopt);
}

}  // namespace
}  // namespace rpcsight
