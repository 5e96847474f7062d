// The real program started by a BBS that leaves DORINFOx.DEF, CALLINFO.BBS
// or CHAIN.TXT: the caller reaches the menu, leaves with X, and the drop
// file is what the BBS gets back.
#include <gtest/gtest.h>

#include <string>

#include "support/drop_file_test.h"

namespace vestibar {
namespace {

using testing::ClockNow;
using testing::DataFile;
using testing::JoinLines;
using testing::Lines;
using testing::OneOf;
using testing::ReadFile;
using testing::SplitCrLf;

class DropKindsE2ETest : public testing::DropFileE2ETest {};

TEST_F(DropKindsE2ETest, DorInfoIsWrittenBack) {
  const std::string fixture = DataFile("dorinfo/DORINFO1.DEF");
  UseDropFile("DORINFO1.DEF", fixture);
  CallerVisitsAndLeaves();

  Lines written = SplitCrLf(ReadFile(Path("DORINFO1.DEF")));
  Lines expected = SplitCrLf(fixture);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(OneOf(written[12 - 1], " 45", " 44")) << "the time left, with its sign place";
  expected[11 - 1] = " 30";
  expected[12 - 1] = written[12 - 1];
  EXPECT_EQ(written, expected) << "every other line as the BBS wrote it";
}

TEST_F(DropKindsE2ETest, CallInfoIsWrittenBack) {
  Lines fixture = SplitCrLf(DataFile("callinfo/CALLINFO.BBS"));
  fixture[11 - 1] = ClockNow() + " 03/15/93";  // the caller logged on just now
  UseDropFile("CALLINFO.BBS", JoinLines(fixture));
  CallerVisitsAndLeaves();

  Lines written = SplitCrLf(ReadFile(Path("CALLINFO.BBS")));
  ASSERT_EQ(written.size(), 36u);
  EXPECT_EQ(written[2 - 1], "0") << "the speed code";
  EXPECT_TRUE(OneOf(written[5 - 1], "60", "59")) << "the time left";
  EXPECT_TRUE(OneOf(written[9 - 1], "0", "1")) << "the minutes used";
  Lines expected = fixture;
  expected[5 - 1] = written[5 - 1];
  expected[9 - 1] = written[9 - 1];
  EXPECT_EQ(written, expected) << "every other line as the BBS wrote it";
}

TEST_F(DropKindsE2ETest, ChainTxtIsLeftAlone) {
  const std::string fixture = DataFile("chaintxt/CHAIN.TXT");
  UseDropFile("CHAIN.TXT", fixture);
  CallerVisitsAndLeaves();
  EXPECT_EQ(ReadFile(Path("CHAIN.TXT")), fixture);
}

}  // namespace
}  // namespace vestibar
