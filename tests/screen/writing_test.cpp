// Texts and frames written straight into the screen cells.
#include <string>

#include "fixture.h"

namespace {

using Screen::Text;

// Adds nothing to ToolkitTest but a suite name of its own. The tests write through the Screen
// functions and read the result back from the headless console, either cell by cell or with
// Changed_Runs, which gives row:column:text for each run of changed cells. A loop that draws calls
// Start and Init_Toolkit again for every case, so that the runs of one case hold nothing of the
// case before.
class WritingTest : public ToolkitTest {};

TEST_F(WritingTest, StartsOnTheConsoleCellsInColour) {
  EXPECT_EQ(Screen::Toolkit.Screen_Memory, Console::Cells());
  EXPECT_FALSE(Screen::Toolkit.Monochrome);
}

// A display without colours reports the monochrome text mode: the toolkit
// then picks the monochrome cursor shapes, on the same cells.
TEST_F(WritingTest, MonochromeDisplayGivesTheMonochromeMode) {
  Console::Headless::Set_Monochrome(true);
  EXPECT_EQ(Console::Video_Mode(), Console::MonochromeTextMode);
  // Has to follow each switch of the display, because the toolkit's flag is picked from the video
  // mode here.
  Screen::Init_Screen();
  EXPECT_TRUE(Screen::Toolkit.Monochrome);
  EXPECT_EQ(Screen::Toolkit.Screen_Memory, Console::Cells());
  Screen::Line_Cursor();
  // Both start at 0, so the 12 and 13 below can only come from Cursor_Shape.
  uint8_t top = 0, bottom = 0;
  Console::Cursor_Shape(top, bottom);
  EXPECT_EQ(top, 12);
  EXPECT_EQ(bottom, 13);
  // Back to colour, so that the flag is seen to follow the mode in both directions.
  Console::Headless::Set_Monochrome(false);
  EXPECT_EQ(Console::Video_Mode(), Console::ColourTextMode);
  Screen::Init_Screen();
  EXPECT_FALSE(Screen::Toolkit.Monochrome);
}

// x is the column and y the row, both counted from 1, while runs names the row first: a text at x
// 3, y 2 is expected as "2:3:Name".
struct TextCase {
  int x, y;
  Text text;
  std::string runs;
};

// Ten digits from column 75 put six on row 5 and the other four at the start of row 6. Ninety
// characters from column 1 are cut to 80, so no b reaches row 4. On the last row "xyz" fills
// columns 78 to 80 and "12" is dropped.
TEST_F(WritingTest, PutTextWrapsCutsAndStopsAtTheLastCell) {
  const TextCase cases[] = {
      {3, 2, "Name", "2:3:Name"},
      {75, 5, "0123456789", "5:75:012345 6:1:6789"},
      {1, 3, std::string(80, 'a') + "bbbbbbbbbb", "3:1:" + std::string(80, 'a')},
      {78, 25, "xyz12", "25:78:xyz"},
      {80, 25, "q", "25:80:q"},
      {10, 10, "", ""},
  };
  for (const TextCase& c : cases) {
    Console::Headless::Start();
    Screen::Init_Toolkit();
    Screen::Put_Text(static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y), 14, 4, c.text);
    EXPECT_EQ(Changed_Runs(), c.runs)
        << "Put_Text(" << c.x << ", " << c.y << ", \"" << c.text << "\")";
    // An empty text writes no cell, so there is no attribute to look for.
    if (!c.text.empty()) {
      // Background 4 in the high half and foreground 14 in the low half: 4 * 16 + 14 = 0x4E.
      EXPECT_EQ(Console::Headless::Attr_At(c.x, c.y), 0x4E) << c.text;
    }
    // The console state that follows the cells in memory is untouched.
    EXPECT_EQ(Console::Where_X(), 1) << c.text;
    EXPECT_EQ(Console::Where_Y(), 1) << c.text;
  }
}

TEST_F(WritingTest, WritersNeitherUseNorMoveTheCursor) {
  // A place other than 1, 1, so that a writer sending the cursor home would be noticed.
  Console::Go_To(7, 9);
  Screen::Put_Text(1, 1, 7, 0, "abc");
  Screen::Put_Centred(2, 7, 0, "abc");
  Screen::Draw_Frame(1, 3, 10, 6, 7, 0, 1);
  EXPECT_EQ(Console::Where_X(), 7);
  EXPECT_EQ(Console::Where_Y(), 9);
}

TEST_F(WritingTest, EmptyTextChangesNoCellInAnyWriter) {
  // On a patterned screen even a written blank would show as a change.
  Fill_Pattern();
  const auto before = Cells_Copy();
  Screen::Put_Text(5, 5, 15, 1, "");
  Screen::Put_Centred(6, 15, 1, "");
  // Put_Cells takes the attribute ready made: 0x1F is the same 15 on 1 that Put_Text is given as
  // two numbers.
  Screen::Put_Cells(7, 7, 0x1F, "");
  EXPECT_EQ(Cells_Copy(), before);
}

struct CentredCase {
  int length;
  int row;
  std::string runs;
};

// The digit tells the position modulo 10, so a shifted or lost character changes the expected run.
std::string Digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + i % 10));
  return s;
}

// The first column is 40 - length / 2 in whole numbers: length 3 starts at 39, length 67 at 7,
// length 79 at 1, and length 80 at 0, one cell before the row.
TEST_F(WritingTest, PutCentredPositions) {
  const CentredCase cases[] = {
      {1, 4, "4:40:0"},
      {2, 4, "4:39:01"},
      {3, 4, "4:39:012"},
      {39, 4, "4:21:" + Digits(39)},
      {67, 4, "4:7:" + Digits(67)},
      {79, 4, "4:1:" + Digits(79)},
      // Exactly 80: from column 0, which is the last cell of the row above...
      {80, 4, "3:80:0 4:1:" + Digits(80).substr(1)},
      // ...and on the first row a cell before the screen, which is not written.
      {80, 1, "1:1:" + Digits(80).substr(1)},
      // Longer texts are cut to 80 first.
      {95, 4, "3:80:0 4:1:" + Digits(80).substr(1)},
  };
  for (const CentredCase& c : cases) {
    Console::Headless::Start();
    Screen::Init_Toolkit();
    Screen::Put_Centred(static_cast<uint8_t>(c.row), 15, 0, Digits(c.length));
    EXPECT_EQ(Changed_Runs(), c.runs) << "length " << c.length << " on row " << c.row;
  }
}

// The attribute is bg * 16 + fg, kept to one byte. Foreground 16 therefore spills into the
// background half and gives 0x10, while background 16 makes 256, of which the byte keeps 0.
TEST(ColourAttribute, ComposesWithoutMasking) {
  struct Case {
    uint8_t fg, bg, attr;
  };
  const Case cases[] = {
      {15, 0, 0x0F}, {0, 7, 0x70},   {14, 4, 0x4E}, {1, 0, 0x01},
      {7, 8, 0x87},  {15, 15, 0xFF}, {16, 0, 0x10}, {0, 16, 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Screen::Colour_Attribute(c.fg, c.bg), c.attr)
        << "fg " << int(c.fg) << " bg " << int(c.bg);
  }
}

TEST(RepeatChar, GivesCountCharacters) {
  EXPECT_EQ(Screen::Repeat_Char(0, '-'), "");
  EXPECT_EQ(Screen::Repeat_Char(3, 'x'), "xxx");
  EXPECT_EQ(Screen::Repeat_Char(80, '\xC4'), std::string(80, '\xC4'));
}

TEST_F(WritingTest, ProgramFrameKeepsTheInsideAndUsesBlueOnBlack) {
  Fill_Pattern();
  const auto before = Cells_Copy();
  Screen::Draw_Frame(1, 1, 80, 25, 1, 0, 1);
  // A row of 80 less its two corners.
  const std::string h(78, '\xC4');
  EXPECT_EQ(Console::Headless::Row_Text(1), "\xDA" + h + "\xBF");
  EXPECT_EQ(Console::Headless::Row_Text(25), "\xC0" + h + "\xD9");
  // Rows 1 and 25 are left out because their ends are corners; 179 is 0xB3, the upright line.
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(Console::Headless::Char_At(1, row), 179) << row;
    EXPECT_EQ(Console::Headless::Char_At(80, row), 179) << row;
    EXPECT_EQ(Console::Headless::Attr_At(1, row), 0x01) << row;
    EXPECT_EQ(Console::Headless::Attr_At(80, row), 0x01) << row;
  }
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(Console::Headless::Attr_At(col, 1), 0x01) << col;
    EXPECT_EQ(Console::Headless::Attr_At(col, 25), 0x01) << col;
  }
  const auto after = Cells_Copy();
  for (int row = 2; row <= 24; ++row) {
    for (int col = 2; col <= 79; ++col) {
      // A row is 160 bytes, 80 cells of a character byte and an attribute byte: column 2 of row 2
      // is at 160 + 2 = 162.
      const int at = (row - 1) * 160 + (col - 1) * 2;
      // ASSERT stops at the first cell that differs, instead of reporting up to 1794 of them.
      ASSERT_EQ(after[at], before[at]) << col << "," << row;
      ASSERT_EQ(after[at + 1], before[at + 1]) << col << "," << row;
    }
  }
}

TEST_F(WritingTest, FrameStyles) {
  struct Case {
    uint16_t style;
    std::string chars;  // top-left, top-right, bottom-left, bottom-right, H, V
  };
  // Styles 0 to 4 have character sets of their own; the larger codes here draw all six parts with
  // one character, 65 being 'A'.
  const Case cases[] = {
      {0, "      "},
      {1, "\xDA\xBF\xC0\xD9\xC4\xB3"},
      {2, "\xC9\xBB\xC8\xBC\xCD\xBA"},
      {3, "\xD6\xB7\xD3\xBD\xC4\xBA"},
      {4, "\xD5\xB8\xD4\xBE\xCD\xB3"},
      {65, "AAAAAA"},
      {0x142, "BBBBBB"},  // the low byte of the code
  };
  for (const Case& c : cases) {
    Console::Headless::Start();
    Screen::Init_Toolkit();
    Screen::Draw_Frame(10, 5, 14, 8, 15, 1, c.style);
    const std::string& k = c.chars;
    const std::string expected_top = std::string(1, k[0]) + std::string(3, k[4]) + k[1];
    const std::string expected_bottom = std::string(1, k[2]) + std::string(3, k[4]) + k[3];
    // The first character is made a string before adding, since a char plus a literal would move
    // the pointer instead of joining.
    const std::string side = std::string(1, k[5]) + "   " + k[5];
    EXPECT_EQ(Console::Headless::Row_Text(5, 10, 14), expected_top) << "style " << c.style;
    EXPECT_EQ(Console::Headless::Row_Text(6, 10, 14), side) << "style " << c.style;
    EXPECT_EQ(Console::Headless::Row_Text(7, 10, 14), side) << "style " << c.style;
    EXPECT_EQ(Console::Headless::Row_Text(8, 10, 14), expected_bottom) << "style " << c.style;
    EXPECT_EQ(Console::Headless::Attr_At(10, 5), 0x1F) << "style " << c.style;
    EXPECT_EQ(Console::Headless::Attr_At(12, 7), 0x07) << "inside untouched, style " << c.style;
  }
}

// The expected runs fix the order of writing: the bottom row after the top one, and the right end
// after the left, so that in a frame of one column the right-hand corners remain.
TEST_F(WritingTest, DegenerateFrames) {
  struct Case {
    int x1, y1, x2, y2;
    std::string runs;
  };
  const Case cases[] = {
      // Two rows and no sides.
      {10, 5, 14, 6, "5:10:\xDA\xC4\xC4\xC4\xBF 6:10:\xC0\xC4\xC4\xC4\xD9"},
      // One row: the bottom row is written over the top row.
      {10, 5, 14, 5, "5:10:\xC0\xC4\xC4\xC4\xD9"},
      // Corners side by side, no line between them.
      {10, 5, 11, 7, "5:10:\xDA\xBF 6:10:\xB3\xB3 7:10:\xC0\xD9"},
      // One column: no line runs off to the right.
      {10, 5, 10, 7, "5:10:\xBF 6:10:\xB3 7:10:\xD9"},
  };
  for (const Case& c : cases) {
    Console::Headless::Start();
    Screen::Init_Toolkit();
    Screen::Draw_Frame(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1),
                       static_cast<int16_t>(c.x2), static_cast<int16_t>(c.y2), 7, 0, 1);
    EXPECT_EQ(Changed_Runs(), c.runs)
        << "Draw_Frame(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
  }
}

}  // namespace
