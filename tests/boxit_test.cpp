// Boxes: frames, titles, fill and shadows, checked on our local screen and
// against what an outside terminal emulator makes of the caller's bytes.
#include <gtest/gtest.h>

#include "screen/boxit.h"
#include "screen/clearing.h"
#include "screen/display.h"
#include "support/fakes.h"
#include "support/oracle.h"

namespace vestibar {
namespace {

using testing::MakeRemoteAnsiCaller;
using testing::TestDoor;

class BoxItTest : public ::testing::Test {
 protected:
  BoxItTest() { MakeRemoteAnsiCaller(t.door); }
  std::string Row(int row, int from, int count) {
    return t.door.screen.RowText(row).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
  }
  TestDoor t;
};

TEST_F(BoxItTest, TitleFitsTheInnerWidth) {
  struct Case {
    const char* title;
    std::string top;  // the whole top row of a box with inner width 10
  };
  const Case cases[] = {
      {"SIXSIX", "\xC9\xB5 SIXSIX \xC6\xBB"},
      {"FIVE5", "\xC9\xB5 FIVE5 \xC6\xCD\xBB"},
      {"SEVEN77", "\xC9" + std::string(10, '\xCD') + "\xBB"},
      {"", "\xC9" + std::string(10, '\xCD') + "\xBB"},
      {"AB", "\xC9\xCD\xCD\xB5 AB \xC6\xCD\xCD\xBB"},
  };
  for (const Case& c : cases) {
    BoxIt(t.door, {.top = 2, .left = 5, .bottom = 4, .right = 16, .style = 2, .title = c.title});
    EXPECT_EQ(Row(2, 5, 12), c.top) << c.title;
  }
}

TEST_F(BoxItTest, StylesAndColours) {
  BoxIt(t.door, {.top = 1, .left = 1, .bottom = 3, .right = 4, .style = 1, .border_fg = 12,
                 .border_bg = 1, .fill_fg = 4, .fill_bg = 7, .fill_char = 0xB0});
  EXPECT_EQ(Row(1, 1, 4), "\xDA\xC4\xC4\xBF");
  EXPECT_EQ(Row(2, 1, 4), "\xB3\xB0\xB0\xB3");
  EXPECT_EQ(Row(3, 1, 4), "\xC0\xC4\xC4\xD9");
  EXPECT_EQ(t.door.screen.At(1, 1).attr, 0x1C);
  EXPECT_EQ(t.door.screen.At(2, 2).attr, 0x74);

  BoxIt(t.door, {.top = 5, .left = 1, .bottom = 7, .right = 3, .style = 3});
  EXPECT_EQ(Row(5, 1, 3) + Row(6, 1, 1) + Row(7, 1, 3), "\xD6\xC4\xB7\xBA\xD3\xC4\xBD");
  BoxIt(t.door, {.top = 5, .left = 5, .bottom = 7, .right = 7, .style = 4});
  EXPECT_EQ(Row(5, 5, 3) + Row(6, 5, 1) + Row(7, 5, 3), "\xD5\xCD\xB8\xB3\xD4\xCD\xBE");
  Display(t.door, "zzz", {.row = 9, .col = 1});
  BoxIt(t.door, {.top = 9, .left = 1, .bottom = 10, .right = 3, .style = 9});
  EXPECT_EQ(Row(9, 1, 3), "   ") << "an unknown style draws blanks";
}

TEST_F(BoxItTest, NoFillLeavesTheInterior) {
  Display(t.door, "keep me", {.row = 3, .col = 3});
  BoxIt(t.door, {.top = 2, .left = 1, .bottom = 4, .right = 12, .style = 1});
  EXPECT_EQ(Row(3, 1, 12), "\xB3 keep me  \xB3");
}

TEST_F(BoxItTest, ShadowDarkensWhatLiesUnder) {
  for (int row = 1; row <= 23; ++row) Display(t.door, std::string(80, 'a' + row % 26), {.fg = 14, .row = row, .col = 1});
  BoxIt(t.door, {.top = 2, .left = 10, .bottom = 5, .right = 20, .style = 1, .shadow = 1});
  // Right of the box: two cells per row, the old characters in 14 - 8 = 6 on blue.
  EXPECT_EQ(Row(3, 21, 2), std::string(2, 'a' + 3 % 26));
  EXPECT_EQ(t.door.screen.At(3, 21).attr, 0x16);
  EXPECT_EQ(t.door.screen.At(3, 23).attr, 0x0E) << "the shadow is two columns wide";
  // Under the box: from two right of its left edge to two past its right.
  EXPECT_EQ(t.door.screen.At(6, 11).attr, 0x0E);
  for (int col = 12; col <= 22; ++col) EXPECT_EQ(t.door.screen.At(6, col).attr, 0x16) << col;
  EXPECT_EQ(Row(6, 12, 11), std::string(11, 'a' + 6 % 26));
}

TEST_F(BoxItTest, ShadowColourOfDimCells) {
  Display(t.door, "ab", {.fg = 7, .row = 3, .col = 21});
  BoxIt(t.door, {.top = 2, .left = 10, .bottom = 3, .right = 20, .style = 1, .shadow = 2});
  EXPECT_EQ(t.door.screen.At(3, 21).attr, 0x28) << "7 - 8 is below 1: grey";
}

TEST_F(BoxItTest, NoShadowForOtherColours) {
  for (int shadow : {0, 8, -1}) {
    TestDoor fresh;
    MakeRemoteAnsiCaller(fresh.door);
    BoxIt(fresh.door, {.top = 2, .left = 10, .bottom = 4, .right = 20, .style = 1, .shadow = shadow});
    EXPECT_EQ(fresh.door.screen.At(3, 21), Cell{}) << shadow;
    EXPECT_EQ(fresh.door.screen.At(5, 15), Cell{}) << shadow;
  }
}

TEST_F(BoxItTest, ShadowAtTheRightEdgeIsCut) {
  BoxIt(t.door, {.top = 2, .left = 60, .bottom = 4, .right = 79, .style = 1, .shadow = 1});
  EXPECT_EQ(t.door.screen.At(3, 80).attr & 0x70, 0x10);
  BoxIt(t.door, {.top = 10, .left = 60, .bottom = 12, .right = 80, .style = 1, .shadow = 1});
  EXPECT_EQ(Row(11, 60, 21), "\xB3" + std::string(19, ' ') + "\xB3") << "nothing spills onto the frame";
  EXPECT_EQ(t.door.screen.At(13, 80).attr & 0x70, 0x10);
}

TEST_F(BoxItTest, ShadowBelowTheTextAreaIsNotDrawnOnRow23) {
  Display(t.door, "last row", {.fg = 7, .row = 23, .col = 1});
  BoxIt(t.door, {.top = 20, .left = 1, .bottom = 23, .right = 30, .style = 1, .shadow = 1});
  EXPECT_EQ(Row(23, 1, 2), "\xC0\xC4") << "the bottom frame stays";
  EXPECT_EQ(t.door.screen.At(24, 5), Cell{}) << "status rows untouched";
}

TEST_F(BoxItTest, DegenerateBoxesDoNotCrash) {
  BoxIt(t.door, {.top = 5, .left = 40, .bottom = 5, .right = 30, .style = 2, .fill_fg = 1, .shadow = 1,
                 .title = "title"});
  BoxIt(t.door, {.top = 30, .left = 90, .bottom = 40, .right = 120, .style = 2, .shadow = 3});
  BoxIt(t.door, {.top = -5, .left = -5, .bottom = 0, .right = 0, .style = 1});
  EXPECT_EQ(t.door.state.CursorRow >= 1 && t.door.state.CursorRow <= 23, true);
}

// The caller's terminal and our local screen must show the same box.
TEST_F(BoxItTest, CallerAndLocalScreensAgree) {
  DoorCls(t.door, 1);
  for (int row = 1; row <= 20; ++row)
    Display(t.door, "Line ^" + std::to_string(row) + "^ of the {old} text @under@ the box, *~dim~ too",
            {.fg = 7 + row % 8, .bg = row % 8, .row = row, .col = row % 7 + 1, .markup = 1});
  BoxIt(t.door, {.top = 4, .left = 10, .bottom = 12, .right = 50, .style = 2, .border_fg = 12,
                 .border_bg = 15, .fill_fg = 4, .fill_bg = 15, .fill_char = ' ', .shadow = 1,
                 .title = "Main Board News", .title_fg = 14, .title_bg = 4});
  BoxIt(t.door, {.top = 14, .left = 45, .bottom = 19, .right = 79, .style = 1, .border_fg = 10,
                 .border_bg = 0, .shadow = 3, .title = "A title far too long for this box", .title_fg = 14});

  std::string why;
  auto caller = testing::RenderWithPyte(t.link->sent, &why);
  ASSERT_TRUE(caller) << why;
  int differences = 0;
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Cell local = t.door.screen.At(row, col);
      const Cell remote = (*caller)[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
      if (local.ch != remote.ch || (local.attr & 0x7F) != remote.attr) {
        if (++differences <= 10)
          ADD_FAILURE() << "row " << row << " col " << col << ": local " << int(local.ch) << "/"
                        << int(local.attr) << ", caller " << int(remote.ch) << "/" << int(remote.attr);
      }
    }
  }
  EXPECT_EQ(differences, 0);
  // And the picture is what we meant: a title on the frame, a shadow beside it.
  EXPECT_EQ(Row(4, 10, 41).find(" Main Board News "), 12u);
  EXPECT_EQ(t.door.screen.At(8, 51).attr & 0x70, 0x10);
}

}  // namespace
}  // namespace vestibar
