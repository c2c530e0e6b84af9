// The procedures' two spellings: each heading is its key in upper case,
// right-aligned.
#include "stats/procedures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace rpcsight {
namespace {

// The two spellings are written out, so that both read as they are
// printed; they must still name the same procedure, and the heading must
// fill its column.
TEST(NfsProcedures, EachHeadingIsItsKeyInUpperCaseRightAligned) {
  for (const procedure_name& procedure : NFS_PROCEDURES) {
    SCOPED_TRACE(std::string(procedure.key));
    ASSERT_LE(procedure.key.size(), 8u);
    std::string heading(8 - procedure.key.size(), ' ');
    for (char c : procedure.key) {
      heading += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(procedure.heading, heading);
  }
}

}  // namespace
}  // namespace rpcsight
