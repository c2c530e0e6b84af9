// The page's writer: the policy names what its scripts need and no more,
// and the newest report is kept even where it alone is over the budget.
#include "export/write/page/html_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/output.h"

namespace rpcsight {
namespace {

// 'unsafe-hashes' stands once before the style attributes' hashes, and
// only where a script sets any: without them, the styles are the page's
// own and no attribute may be set.
TEST(PolicyOfPage, NamesTheStyleAttributesBehindUnsafeHashesOnlyWhereThereAreAny) {
  struct row {
    const char* dygraphs_styles;
    const char* page_styles;
    const char* styles;
  };
  const row rows[] = {
      {"", "", "'c1' 'c2'"},
      {"'a1' 'a2'", "", "'c1' 'c2' 'unsafe-hashes' 'a1' 'a2'"},
      {"", "'a3'", "'c1' 'c2' 'unsafe-hashes' 'a3'"},
      {"'a1' 'a2'", "'a3'", "'c1' 'c2' 'unsafe-hashes' 'a1' 'a2' 'a3'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.styles);
    const policy_sources policy =
        policy_of_page({"'j1'", "'j2'", "'c1'", "'c2'", r.dygraphs_styles, r.page_styles});
    EXPECT_EQ(policy.scripts, "'j1' 'j2'");
    EXPECT_EQ(policy.styles, r.styles);
  }
}

// The ids of the report sections of a page, in order.
std::vector<std::string> sections_of(const std::string& page) {
  std::vector<std::string> ids;
  const std::string open = "<section class=\"report\" id=\"";
  for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    const std::size_t begin = at + open.size();
    ids.push_back(page.substr(begin, page.find('"', begin) - begin));
  }
  return ids;
}

// A report whose section alone takes more than the page's budget is still
// shown, the newest, and leaves no room for the older ones; the next
// report, small, leaves none for it either.
TEST(HtmlWriter, KeepsTheNewestReportEvenWhereItAloneTakesMoreThanTheBudget) {
  auto stats = std::make_unique<log_stats>();
  figures small, wide;
  small.entries = wide.entries = 1;
  counter_counts counts;
  counts.total = 18;
  counts.proc_counts.fill(1);
  for (counter_table* names : {&stats->nfs_counters, &stats->file_counters}) {
    for (std::size_t slot = 0; slot < NAMED_COUNTER_SLOTS; ++slot) {
      names->slots[slot].name = "/export/home/user/file" + std::to_string(slot);
    }
    names->used = NAMED_COUNTER_SLOTS;
  }
  // Two tables of 1024 counters, some 4 KiB each.
  for (std::size_t slot = 0; slot < NAMED_COUNTER_SLOTS; ++slot) {
    wide.nfs_counters.add(slot, counts);
    wide.file_counters.add(slot, counts);
  }
  struct row {
    const char* what;
    std::vector<const figures*> reports;
    std::vector<std::string> shown;
  };
  const row rows[] = {
      {"the wide one last", {&small, &small, &wide}, {"r3"}},
      {"the wide one before the last", {&small, &wide, &small}, {"r3"}},
      {"small ones alone", {&small, &small}, {"r1", "r2"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    output out;
    html_writer writer(out, writer_settings{}, bucket_kind::log, false);
    writer.begin_document();
    report_info info;
    for (const figures* totals : r.reports) {
      ++info.number;
      writer.begin_report(info, *totals, *stats);
      writer.end_report();
    }
    writer.end_document();
    const std::string& page = out.text();
    EXPECT_EQ(sections_of(page), r.shown);
    const std::string left_out = "This page shows only the newest 1 of the 3 reports";
    EXPECT_EQ(page.find(left_out) != std::string::npos, r.shown.size() == 1);
  }
}

}  // namespace
}  // namespace rpcsight
