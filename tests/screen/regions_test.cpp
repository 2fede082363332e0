// Region save and restore, the cursor, and the prompt box.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

// The inherited SetUp restarts the console and the toolkit before each test, so no cells, cursor
// position or queued input carry over from the one before.
class RegionsTest : public ToolkitTest {};

// Fills buffers before a call so that untouched bytes can be told from written ones.
// Fill_Pattern's characters run from 0x21 to 0x7A, so a stray character byte can't pass for it.
constexpr uint8_t Sentinel = 0xA5;

uint8_t Char_Of(int col, int row) {
  return Console::Headless::Char_At(col, row);
}
uint8_t Attr_Of(int col, int row) {
  return Console::Headless::Attr_At(col, row);
}

TEST_F(RegionsTest, StandardScreenHas25Rows) {
  EXPECT_EQ(Screen::Toolkit.Screen_Rows, 25);
}

// A cell takes two bytes, character then colour, so 80 columns fill bytes 0 to 159 and column 80
// starts at 79 * 2 = 158. The last four bytes are a guard against writing too far.
TEST_F(RegionsTest, SavedFullRowLayout) {
  Fill_Pattern();
  std::vector<uint8_t> buf(164, Sentinel);
  Screen::Save_Region(1, 24, 80, 24, buf.data());
  EXPECT_EQ(buf[0], Char_Of(1, 24));
  EXPECT_EQ(buf[1], Attr_Of(1, 24));
  EXPECT_EQ(buf[158], Char_Of(80, 24));
  EXPECT_EQ(buf[159], Attr_Of(80, 24));
  for (size_t i = 160; i < buf.size(); ++i) EXPECT_EQ(buf[i], Sentinel) << "byte " << i;
}

// Three columns by two rows make 12 bytes, packed row after row with no gap for the rest of the
// screen line; bytes 12 and 13 are the guard.
TEST_F(RegionsTest, SavedRectangleRowsFollowEachOther) {
  Fill_Pattern();
  std::vector<uint8_t> buf(14, Sentinel);
  Screen::Save_Region(10, 5, 12, 6, buf.data());
  const int order[6][2] = {{10, 5}, {11, 5}, {12, 5}, {10, 6}, {11, 6}, {12, 6}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(buf[i * 2], Char_Of(order[i][0], order[i][1])) << "cell " << i;
    EXPECT_EQ(buf[i * 2 + 1], Attr_Of(order[i][0], order[i][1])) << "cell " << i;
  }
  EXPECT_EQ(buf[12], Sentinel);
  EXPECT_EQ(buf[13], Sentinel);
}

// The buffer holds 20 columns by 4 rows at two bytes a cell. Comparing the whole screen also
// catches a restore that writes outside the rectangle.
TEST_F(RegionsTest, RestoreBringsBackCharactersAndColours) {
  Fill_Pattern();
  const auto before = Cells_Copy();
  std::vector<uint8_t> buf(20 * 4 * 2);
  Screen::Save_Region(30, 10, 49, 13, buf.data());
  Screen::Draw_Frame(30, 10, 49, 13, 14, 4, 2);
  Screen::Put_Text(31, 11, 15, 1, "overwritten text");
  Screen::Restore_Region(30, 10, 49, 13, buf.data());
  EXPECT_EQ(Cells_Copy(), before);
}

TEST_F(RegionsTest, EmptyRectanglesCopyNothing) {
  struct Case {
    uint8_t x1, y1, x2, y2;
  };
  // The third case has width 3 - 10 + 1 = -6, which would become 250 if kept in eight bits and
  // overrun the small buffer.
  const Case cases[] = {
      {10, 5, 9, 5},   // width 0
      {10, 6, 12, 5},  // upside down
      {10, 5, 3, 5},   // right edge well left of the left edge: no wrapped width
      {1, 5, 0, 5},
  };
  for (const Case& c : cases) {
    Fill_Pattern();
    const auto before = Cells_Copy();
    std::array<uint8_t, 8> buf;
    buf.fill(Sentinel);
    Screen::Save_Region(c.x1, c.y1, c.x2, c.y2, buf.data());
    // The buffer still holds the sentinel here, so a restore that copied anything would put 0xA5
    // on the screen and fail the comparison below.
    Screen::Restore_Region(c.x1, c.y1, c.x2, c.y2, buf.data());
    for (uint8_t b : buf)
      EXPECT_EQ(b, Sentinel) << int(c.x1) << "," << int(c.y1) << "-" << int(c.x2) << ","
                             << int(c.y2);
    EXPECT_EQ(Cells_Copy(), before)
        << int(c.x1) << "," << int(c.y1) << "-" << int(c.x2) << "," << int(c.y2);
  }
}

TEST_F(RegionsTest, PlaceCursorInsideMovesOutsideLeaves) {
  struct Case {
    uint8_t col, row;
    int want_col, want_row;
  };
  const Case cases[] = {
      {5, 7, 5, 7}, {80, 25, 80, 25}, {81, 1, 3, 4}, {0, 1, 3, 4}, {1, 26, 3, 4}, {1, 0, 3, 4},
  };
  for (const Case& c : cases) {
    // Starting from a cell that no case asks for tells an ignored call from a clamped one: column
    // 81 clamped would end at 80,1, not 3,4.
    Console::Go_To(3, 4);
    Screen::Place_Cursor(c.col, c.row);
    EXPECT_EQ(Console::Where_X(), c.want_col) << int(c.col) << "," << int(c.row);
    EXPECT_EQ(Console::Where_Y(), c.want_row) << int(c.col) << "," << int(c.row);
  }
}

TEST_F(RegionsTest, CursorShapes) {
  struct Case {
    bool mono;
    void (*set)();
    const char* name;
    uint8_t top, bottom;
  };
  const Case cases[] = {
      {false, Screen::Line_Cursor, "line, colour", 6, 7},
      {false, Screen::Block_Cursor, "block, colour", 0, 7},
      {true, Screen::Line_Cursor, "line, monochrome", 12, 13},
      {true, Screen::Block_Cursor, "block, monochrome", 0, 13},
  };
  for (const Case& c : cases) {
    // No case expects 1 and 2, so a setter that does nothing can't pass on the shape left by the
    // previous case.
    Console::Set_Cursor_Shape(1, 2);
    Screen::Toolkit.Monochrome = c.mono;
    c.set();
    uint8_t top = 0, bottom = 0;
    Console::Cursor_Shape(top, bottom);
    EXPECT_EQ(top, c.top) << c.name;
    EXPECT_EQ(bottom, c.bottom) << c.name;
  }
  // The pair goes through unchanged even though the top line is greater than the bottom one.
  Screen::Cursor_Lines(32, 0);
  uint8_t top = 0, bottom = 0;
  Console::Cursor_Shape(top, bottom);
  EXPECT_EQ(top, 32);
  EXPECT_EQ(bottom, 0);
}

TEST_F(RegionsTest, PromptBoxCoversOnlyItsCellsWhileWaiting) {
  Fill_Pattern();
  const auto before = Cells_Copy();
  Console::Go_To(5, 20);
  Screen::KeyCode key = 0;
  // No input: the wait ends the test while the box is still shown.
  EXPECT_THROW(Screen::Prompt_Box(30, 12, 14, 4, "Hello", key), Console::Headless::InputExhausted);
  EXPECT_EQ(Console::Headless::Row_Text(12, 30, 34), "Hello");
  // 0x4E is background 4 times 16 plus foreground 14, the two colours passed to the box.
  for (int col = 30; col <= 34; ++col) EXPECT_EQ(Attr_Of(col, 12), 0x4E) << col;
  // Outside the box's cells, columns 30-34 of row 12, nothing changed.
  const auto shown = Cells_Copy();
  const auto box = static_cast<std::ptrdiff_t>(Console::Cell_Offset(30, 12));
  // Column 35 is the first cell after the five letters, so the two comparisons cover every byte
  // except the box's own ten.
  const auto after_box = static_cast<std::ptrdiff_t>(Console::Cell_Offset(35, 12));
  EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + box, before.begin())) << "before the box";
  EXPECT_TRUE(std::equal(shown.begin() + after_box, shown.end(), before.begin() + after_box))
      << "after the box";
  EXPECT_EQ(Console::Where_X(), 5);
  EXPECT_EQ(Console::Where_Y(), 20);
}

TEST_F(RegionsTest, PromptBoxPutsTheScreenBackAndReturnsTheKey) {
  struct Case {
    uint8_t x, y;
    std::string text;
  };
  // Ninety characters from column 1 would run ten cells into row 25, and the full comparison would
  // show them if they were not put back. An empty text still waits for its key.
  const Case cases[] = {
      {30, 12, "Hello"},
      {1, 24, std::string(80, '*')},
      {1, 24, std::string(90, '#')},  // cut to 80: row 25 stays
      {40, 3, ""},
  };
  for (const Case& c : cases) {
    Fill_Pattern();
    const auto before = Cells_Copy();
    Console::Go_To(9, 9);
    // The key must be queued before the call, since a wait with no input left throws
    // InputExhausted.
    Console::Headless::Push_Key('y');
    Screen::KeyCode key = 0;
    Screen::Prompt_Box(c.x, c.y, 14, 4, c.text, key);
    EXPECT_EQ(key, 'y') << c.text;
    EXPECT_EQ(Cells_Copy(), before) << c.text;
    EXPECT_EQ(Console::Where_X(), 9) << c.text;
    EXPECT_EQ(Console::Where_Y(), 9) << c.text;
  }
}

TEST_F(RegionsTest, PromptBoxTakesWhateverComesFirst) {
  Screen::KeyCode key = 0;
  // No release is queued, so this single report answers both prompts.
  Console::Headless::Push_Mouse(40, 13, 1);
  Screen::Prompt_Box(1, 24, 14, 4, "Press a key", key);
  EXPECT_EQ(key, Screen::Key::MouseLeftButton);
  // Still held: the next wait gives the button again at once.
  Screen::Prompt_Box(1, 24, 14, 4, "Press a key", key);
  EXPECT_EQ(key, Screen::Key::MouseLeftButton);

  // Without the restart the held button would answer the next prompt before the queued reports
  // were looked at.
  Restart();
  Console::Headless::Push_Mouse(40, 13, 0);
  Console::Headless::Push_Mouse(40, 14, 0);  // one row: no code
  // Scan code 68 gives key code 68 + 128 = 196, which is F10. The prompt gets this far because a
  // move of one row gives no code and the wait goes on.
  Console::Headless::Push_Extended(68);
  Screen::Prompt_Box(1, 24, 14, 4, "Press a key", key);
  EXPECT_EQ(key, Screen::Key::F10);
}

}  // namespace
