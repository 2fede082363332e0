/*
 * Feeds byte strings through Ansi_Write into an in-memory cell array and compares the characters,
 * attributes, cursor and driver state that result. Screen bundles what a write changes, so a
 * sequence begun in one Write can finish in the next through the same driver. A table covers short
 * inputs one by one, and further tests cover erasing, scrolling, split input, random bytes and a
 * banner. Each test builds its own Screen or buffer, and the random generators have fixed seeds,
 * so a failing round comes up again on the next run.
 */
#include "console/ansi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "common/show_bytes.h"

namespace {

using Console::Ansi_Write;
using Console::AnsiDriver;
using Console::CellBytes;
using Console::Columns;
using Console::Rows;

// A screen of blanks in light grey on black, the cursor at (1, 1).
struct Screen {
  // Two bytes per cell, the character and then its attribute, row after row from the top left.
  uint8_t cells[CellBytes];
  AnsiDriver driver;
  int col = 1;
  int row = 1;
  // The window height handed to Ansi_Write. Lowering it leaves the array at full size, so the rows
  // below the window can still be checked.
  int rows = Rows;

  Screen() {
    for (int i = 0; i < CellBytes; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  // The cursor and the driver carry over from one call to the next, which the split tests depend
  // on.
  void Write(const std::string& s) {
    Ansi_Write(driver, cells, rows, col, row, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  // Columns and rows count from 1 and are not range-checked. Cell (5, 5) is index 4 * 80 + 4 =
  // 324, so its character is byte 648 and its attribute byte 649.
  uint8_t Ch(int c, int r) const { return cells[((r - 1) * Columns + (c - 1)) * 2]; }
  uint8_t At(int c, int r) const { return cells[((r - 1) * Columns + (c - 1)) * 2 + 1]; }
};

struct CellCheck {
  int col, row;
  uint8_t ch, attr;
};

// The input ends at its first NUL, so a case cannot contain that byte. With an empty cell list
// just the cursor, the colour and the parser state are checked.
struct DriverCase {
  const char* input;
  int col, row;  // the cursor afterwards
  uint8_t attr;  // the driver's colour afterwards
  std::vector<CellCheck> cells;
};

// ANSI colour numbers in SGR, DOS attributes in the cells: 31 red is 4, 34 blue 1.
const DriverCase Driver_Cases[] = {
    {"AB", 3, 1, 0x07, {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}, {3, 1, ' ', 0x07}}},
    {"\x1b[31mX", 2, 1, 0x04, {{1, 1, 'X', 0x04}}},
    {"\x1b[34;1mX", 2, 1, 0x09, {{1, 1, 'X', 0x09}}},
    {"\x1b[1;34mX", 2, 1, 0x09, {{1, 1, 'X', 0x09}}},
    {"\x1b[1;31m\x1b[34mX", 2, 1, 0x09, {{1, 1, 'X', 0x09}}},  // bold outlives a colour change
    {"\x1b[44;33mX", 2, 1, 0x16, {{1, 1, 'X', 0x16}}},         // 33 yellow is DOS brown
    {"\x1b[1;31m\x1b[22mX", 2, 1, 0x04, {{1, 1, 'X', 0x04}}},
    {"\x1b[5;32mX", 2, 1, 0x82, {{1, 1, 'X', 0x82}}},
    {"\x1b[5m\x1b[25mX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b[31;44m\x1b[7mX\x1b[27mY", 3, 1, 0x14, {{1, 1, 'X', 0x41}, {2, 1, 'Y', 0x14}}},
    {"\x1b[1;7mX\x1b[32mY", 3, 1, 0x28, {{1, 1, 'X', 0x78}, {2, 1, 'Y', 0x28}}},
    {"\x1b[7m\x1b[0mX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b[1;31;44;5m\x1b[mX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b[1;31;44m\x1b[;32mX", 2, 1, 0x02, {{1, 1, 'X', 0x02}}},  // an empty parameter is 0
    {"\x1b[1;31;44m\x1b[39;49mX", 2, 1, 0x0F, {{1, 1, 'X', 0x0F}}},
    {"\x1b[38;5;1mX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},  // 1 is a palette index, not bold
    {"\x1b[38;2;1;5;7;31mX", 2, 1, 0x04, {{1, 1, 'X', 0x04}}},
    {"\x1b[31;2;3;4mX", 2, 1, 0x04, {{1, 1, 'X', 0x04}}},  // unknown codes change nothing
    // Cursor position, 1-based, defaults 1, clamped to the screen.
    {"\x1b[5;10HX", 11, 5, 0x07, {{10, 5, 'X', 0x07}}},
    {"\x1b[5;10H\x1b[HX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b[;5HX", 6, 1, 0x07, {{5, 1, 'X', 0x07}}},
    {"\x1b[3fX", 2, 3, 0x07, {{1, 3, 'X', 0x07}}},
    {"\x1b[5;5H\x1b[0;0fX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b[99;999H", 80, 25, 0x07, {}},
    {"\x1b[99999999999999999999;5H", 5, 25, 0x07, {}},
    // Relative moves: a count of 0 or none is 1; they stop at the edges.
    {"\x1b[10;10H\x1b[3A", 10, 7, 0x07, {}},
    {"\x1b[10;10H\x1b[B", 10, 11, 0x07, {}},
    {"\x1b[10;10H\x1b[0C", 11, 10, 0x07, {}},
    {"\x1b[10;10H\x1b[4D", 6, 10, 0x07, {}},
    {"\x1b[10;10H\x1b[99A\x1b[99D", 1, 1, 0x07, {}},
    {"\x1b[10;10H\x1b[99B\x1b[99C", 80, 25, 0x07, {}},
    {"\x1b[5;5H\x1b[s\x1b[10;10H\x1b[uX", 6, 5, 0x07, {{5, 5, 'X', 0x07}}},
    // Control bytes.
    {"\tX", 10, 1, 0x07, {{9, 1, 'X', 0x07}}},
    {"\x1b[1;8H\tX", 10, 1, 0x07, {{9, 1, 'X', 0x07}}},
    {"\x1b[1;9H\tX", 18, 1, 0x07, {{17, 1, 'X', 0x07}}},
    {"\x1b[1;79H\t", 80, 1, 0x07, {}},
    {"AB\b\bC", 2, 1, 0x07, {{1, 1, 'C', 0x07}, {2, 1, 'B', 0x07}}},
    {"\b\bX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"AB\r\nC", 2, 2, 0x07, {{1, 2, 'C', 0x07}}},
    {"AB\nC", 4, 2, 0x07, {{3, 2, 'C', 0x07}}},  // LF keeps the column
    {"\x1b[1;80HXY", 2, 2, 0x07, {{80, 1, 'X', 0x07}, {1, 2, 'Y', 0x07}}},
    // Code page 437 bytes are characters.
    {"\xdb\xc4\x7f\xff",
     5,
     1,
     0x07,
     {{1, 1, 0xDB, 0x07}, {2, 1, 0xC4, 0x07}, {3, 1, 0x7F, 0x07}, {4, 1, 0xFF, 0x07}}},
    // Ignored, whole: nothing written, the cursor stays.
    {"\x1b[?25lX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b[>1;31mX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b[1:2mX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b[2 qX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b[12ZX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b]0;title\x07X", 2, 1, 0x07, {{1, 1, 'X', 0x07}, {2, 1, ' ', 0x07}}},
    {"\x1b]0;title\x1b\\X", 2, 1, 0x07, {{1, 1, 'X', 0x07}, {2, 1, ' ', 0x07}}},
    {"\x1bP1$r\x1b\\X", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    // BEL ends an OSC only: a DCS, SOS, PM or APC string reads on to ST (or CAN, SUB).
    {"\x1bPq\x07X\x1b\\Y", 2, 1, 0x07, {{1, 1, 'Y', 0x07}, {2, 1, ' ', 0x07}}},
    {"\x1bXs\x07X\x1b\\Y", 2, 1, 0x07, {{1, 1, 'Y', 0x07}, {2, 1, ' ', 0x07}}},
    {"\x1b^p\x07X\x18Y", 2, 1, 0x07, {{1, 1, 'Y', 0x07}, {2, 1, ' ', 0x07}}},
    {"\x1b_a\x07X\x1aY", 2, 1, 0x07, {{1, 1, 'Y', 0x07}, {2, 1, ' ', 0x07}}},
    {"\x1b"
     "cX",
     2,
     1,
     0x07,
     {{1, 1, 'X', 0x07}}},
    {"\x1b(BX", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},
    {"\x1b\x1b[31mX", 2, 1, 0x04, {{1, 1, 'X', 0x04}}},
    {"\x07\x01\x0b\x0c\x1a\x7f", 2, 1, 0x07, {{1, 1, 0x7F, 0x07}}},
    {"AB\x1b\rC", 2, 1, 0x07, {{1, 1, 'C', 0x07}}},      // ESC before a control is dropped
    {"AB\x1b[\r31mC", 2, 1, 0x04, {{1, 1, 'C', 0x04}}},  // a control inside CSI still acts
    {"\x1b[31\x18X", 2, 1, 0x07, {{1, 1, 'X', 0x07}}},   // CAN cancels the sequence
    {"\x1b[31\xdbX", 3, 1, 0x07, {{1, 1, 0xDB, 0x07}, {2, 1, 'X', 0x07}}},
};

TEST(AnsiDriver, SequencesTable) {
  for (const DriverCase& c : Driver_Cases) {
    SCOPED_TRACE(Show(c.input));
    // A fresh screen for each case, so no colour, saved position or half-read sequence leaks into
    // the next one.
    Screen s;
    s.Write(c.input);
    EXPECT_EQ(s.col, c.col);
    EXPECT_EQ(s.row, c.row);
    // This is the colour before reversal, while a cell holds the colour as shown. For 31;44 the
    // driver has 0x14; under 7 the X is stored as 0x41, and after 27 the Y is 0x14 again. The
    // bright bit does not move with the swap: 1;7 turns 0x0F into 0x78, not 0xF0.
    EXPECT_EQ(s.driver.Attr, c.attr);
    EXPECT_EQ(s.driver.State, Console::AnsiState::Ground) << "the parser is back at rest";
    for (const CellCheck& k : c.cells) {
      EXPECT_EQ(s.Ch(k.col, k.row), k.ch) << "cell " << k.col << "," << k.row;
      EXPECT_EQ(s.At(k.col, k.row), k.attr) << "cell " << k.col << "," << k.row;
    }
  }
}

TEST(AnsiDriver, SequenceLongerThanTheDriverKeepsIsDroppedWhole) {
  Screen s;
  // If the driver gave up in the middle of the sequence, the leftover digits and the m would be
  // printed and X would not land in the first cell.
  s.Write("\x1b[" + std::string(500, '1') + "mX");
  EXPECT_EQ(s.driver.Attr, 0x07);
  EXPECT_EQ(s.Ch(1, 1), 'X');
  // Bounds what the driver stores, so a sequence that never ends cannot make it grow with the
  // input.
  EXPECT_LE(s.driver.Params.size(), 64u);
}

// A row of 'x' in 0x07 on row 5, the cursor at column 5 of it, blue background.
Screen Erase_Fixture() {
  Screen s;
  // The x's start on row 4 and fill rows 4 to 6, so an erase that runs past row 5 in either
  // direction shows up. Blue is set after them: they stay 0x07, and cells erased in 0x17 stand
  // out.
  s.Write("\x1b[4;1H" + std::string(Columns * 3, 'x') + "\x1b[44m\x1b[5;5H");
  return s;
}

TEST(AnsiDriver, EraseInLineAndDisplayUseTheDriversColour) {
  struct Case {
    const char* seq;
    // Both ends are inclusive, and the cursor's own cell is erased in both directions: 1K blanks
    // indices 320 to 324, and K blanks 324 to 399.
    int first, last;  // the cells (as indices from (1, 1)) that become blank in 0x17
    // The cursor afterwards. It stays at (5, 5) except after 2J, which also sends it home.
    int col, row;
  };
  const int at = 4 * Columns + 4;  // cell (5, 5)
  const Case cases[] = {
      {"\x1b[K", at, 5 * Columns - 1, 5, 5},    {"\x1b[0K", at, 5 * Columns - 1, 5, 5},
      {"\x1b[1K", 4 * Columns, at, 5, 5},       {"\x1b[2K", 4 * Columns, 5 * Columns - 1, 5, 5},
      {"\x1b[J", at, Columns * Rows - 1, 5, 5}, {"\x1b[1J", 0, at, 5, 5},
      {"\x1b[2J", 0, Columns * Rows - 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.seq));
    Screen s = Erase_Fixture();
    Screen before = s;
    s.Write(c.seq);
    EXPECT_EQ(s.col, c.col);
    EXPECT_EQ(s.row, c.row);
    // Walks the whole screen, not just the erased range, so a cell changed by mistake anywhere
    // fails the case.
    for (int i = 0; i < Columns * Rows; ++i) {
      bool erased = i >= c.first && i <= c.last;
      uint8_t ch = erased ? ' ' : before.cells[i * 2];
      uint8_t attr = erased ? 0x17 : before.cells[i * 2 + 1];
      ASSERT_EQ(s.cells[i * 2], ch) << "cell index " << i;
      ASSERT_EQ(s.cells[i * 2 + 1], attr) << "cell index " << i;
    }
  }
}

TEST(AnsiDriver, LineFeedAndWrapOnTheLastRowScroll) {
  // Two ways to scroll: a line feed on the last row, and a character printed in the last cell,
  // which wraps at once without waiting for another one.
  for (const char* last : {"\n", "\x1b[25;80HZ"}) {
    SCOPED_TRACE(Show(last));
    Screen s;
    // Blue is switched on after the texts, so the scrolled rows must keep 0x07 while the row that
    // comes in takes the driver's current 0x17.
    s.Write("TOP\x1b[2;1HSECOND\x1b[25;1HBOTTOM\x1b[44m");
    s.Write(last);
    EXPECT_EQ(s.Ch(1, 1), 'S');
    EXPECT_EQ(s.Ch(1, 24), 'B');
    EXPECT_EQ(s.At(1, 24), 0x07);
    for (int c = 1; c <= Columns; ++c) {
      ASSERT_EQ(s.Ch(c, 25), ' ') << c;
      ASSERT_EQ(s.At(c, 25), 0x17) << c;
    }
    EXPECT_EQ(s.row, 25);
  }
}

TEST(AnsiDriver, ShorterWindowScrollsOnlyItsRows) {
  Screen s;
  s.rows = 10;
  // With ten rows, row 30 is clamped to 10 and the move down by 99 stays there. The line feed then
  // scrolls the window and carries the A from row 10 to row 9.
  s.Write("\x1b[30;1HA\x1b[99B\n");
  EXPECT_EQ(s.row, 10);
  EXPECT_EQ(s.Ch(1, 9), 'A');
  EXPECT_EQ(s.Ch(1, 10), ' ');
  EXPECT_EQ(s.Ch(1, 11), ' ');
}

// A script with every construct the driver knows and some it drops.
const std::string Split_Script =
    "\x1b[40m\r\n\x1b[39m\x1b[1C\x1b[0;34m\xc4\xc4\x1b[1m\xdb\xdb\xdc\x1b[34m\xc4\x1b[0;31m\xc4"
    "\x1b[1;5;44mHi\x1b[7mthere\x1b[27;25;22m\t!\x1b[10;70Hwrapping past the edge\x1b[s"
    "\x1b]2;a title\x07\x1b[?1049h\x1b[3;3H\x1b[2K\x1b[u\x1b[1K\x1b[38;5;200mok\x1b[2 q\x1b(B"
    "\x1b[12;12H\x1b[J\x1b[5A\x1b[7D\x1b[2B\x1b[3Cend\x1b]0;t\x1b\\\x1b[25;1H\n\n\x1b[m"
    "\x1b[1;32mlast\x1b[0;32m\xc4\xc4\b\bX\x1b[;H\x1b[0;1;31;40mY";

// Cuts must be ascending and lie within the script, since each piece runs from the previous cut to
// the next. {3, 10} writes bytes 0 to 2, 3 to 9 and then the rest; no cuts writes the script in
// one go.
Screen Feed(const std::vector<size_t>& cuts) {
  Screen s;
  size_t from = 0;
  for (size_t cut : cuts) {
    s.Write(Split_Script.substr(from, cut - from));
    from = cut;
  }
  s.Write(Split_Script.substr(from));
  return s;
}

// The saved cursor is not compared directly, but it shows in the cells because the script saves
// and restores it.
void Expect_Same(const Screen& a, const Screen& b) {
  EXPECT_EQ(std::memcmp(a.cells, b.cells, CellBytes), 0);
  EXPECT_EQ(a.col, b.col);
  EXPECT_EQ(a.row, b.row);
  EXPECT_EQ(a.driver.Attr, b.driver.Attr);
}

TEST(AnsiDriver, SequencesSplitAnywhereGiveTheSameScreen) {
  Screen whole = Feed({});
  // Every single cut.
  for (size_t cut = 1; cut < Split_Script.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Expect_Same(Feed({cut}), whole);
  }
  // Byte by byte.
  std::vector<size_t> every;
  for (size_t i = 1; i < Split_Script.size(); ++i) every.push_back(i);
  Expect_Same(Feed(every), whole);
  // Random splits.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<size_t> cuts;
    size_t at = 0;
    while (true) {
      // Steps of 1 to 6 bytes, never 0, keep the cuts strictly ascending and make the loop end.
      at += 1 + rng() % 6;
      // Leaving before the push keeps every cut inside the script, as Feed needs.
      if (at >= Split_Script.size()) break;
      cuts.push_back(at);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    Expect_Same(Feed(cuts), whole);
  }
}

TEST(AnsiDriver, GarbageNeverTouchesMemoryOutsideTheScreen) {
  std::mt19937 rng(11);
  const std::string alphabet = "\x1b[];?0123456789;;mHJKABCDsuf\r\n\b\t\x07\x18 x\xdb\xff";
  for (int round = 0; round < 300; ++round) {
    // 32 guard bytes stand on each side of the cells, so a write just outside the array changes a
    // known value instead of going unnoticed.
    std::vector<uint8_t> memory(CellBytes + 64, 0xAA);
    uint8_t* cells = memory.data() + 32;
    AnsiDriver d;
    int col = static_cast<int>(rng() % 200) - 50;  // the caller may leave it anywhere
    int row = static_cast<int>(rng() % 60) - 10;
    int rows = 1 + static_cast<int>(rng() % Rows);
    std::vector<uint8_t> data(400);
    for (uint8_t& b : data) {
      // About two bytes in three come from the alphabet, so that real sequences form often; the
      // rest can have any value.
      b = rng() % 3 ? static_cast<uint8_t>(alphabet[rng() % alphabet.size()])
                    : static_cast<uint8_t>(rng());
    }
    Ansi_Write(d, cells, rows, col, row, data.data(), data.size());
    SCOPED_TRACE("round " + std::to_string(round));
    for (int i = 0; i < 32; ++i) {
      ASSERT_EQ(memory[i], 0xAA);
      ASSERT_EQ(memory[memory.size() - 1 - i], 0xAA);
    }
    // Rows below the window belong to the array but are off limits too: with ten rows, nothing
    // from byte 1600 on may change.
    for (size_t i = static_cast<size_t>(rows * Columns * 2); i < CellBytes; ++i) {
      ASSERT_EQ(cells[i], 0xAA) << "below the window, index " << i;
    }
    // The start can be as far out as column -50 or row 49, yet the cursor has to end inside the
    // window.
    EXPECT_GE(col, 1);
    EXPECT_LE(col, Columns);
    EXPECT_GE(row, 1);
    EXPECT_LE(row, rows);
  }
}

// The start-up banner's sequences: each part comes out in the colour it is
// meant to have, and the driver is left at green on black on row 23. A
// leading blank takes the colour the line before left.
TEST(AnsiDriver, BannerColours) {
  Screen s;
  // Starting on row 14 puts the first banner line on row 15, because the banner opens with a line
  // end.
  s.Write("\x1b[14;1H");
  const std::string hline = "\xc4";
  std::string banner;
  banner += "\x1b[40m\r\n";
  banner += "\x1b[39m\x1b[1C\x1b[0;34m" + hline + "\x1b[1m\xdb\xdb\x1b[0;34m" + hline +
            "\x1b[0;31m" + hline + "\x1b[1m\xdc\xdc\x1b[0;31m" + hline + "\r\n";
  banner += " \x1b[34m" + hline + "\x1b[1m\xdb\x1b[0;34m" + hline + "\r\n";
  // Four line ends lead from row 17 to row 21, where the credit line is checked.
  banner += "\r\n\r\n\r\n\r\n";  // the rest of the logo is more of the same
  banner += " \x1b[32m";
  for (int i = 0; i < 5; ++i) banner += hline;
  banner += "\x1b[1mCredit\x1b[0;32m";
  for (int i = 0; i < 6; ++i) banner += hline;
  banner += "\r\n ";
  // 78 characters after the blank fill columns 2 to 79. One more would reach column 80 and wrap,
  // and the banner would end a row lower.
  for (int i = 0; i < 78; ++i) banner += hline;
  banner += "\r\n";
  s.Write(banner);

  // Bold adds 8 to the colour, so blue 1 becomes 0x09 and red 4 becomes 0x0C. The 0 that leads the
  // next colour change removes it again.
  const CellCheck checks[] = {
      {1, 14, ' ', 0x07},  {1, 15, ' ', 0x07},   {2, 15, 0xC4, 0x01},  {3, 15, 0xDB, 0x09},
      {4, 15, 0xDB, 0x09}, {5, 15, 0xC4, 0x01},  {6, 15, 0xC4, 0x04},  {7, 15, 0xDC, 0x0C},
      {9, 15, 0xC4, 0x04}, {1, 16, ' ', 0x04},   {2, 16, 0xC4, 0x01},  {3, 16, 0xDB, 0x09},
      {4, 16, 0xC4, 0x01}, {1, 21, ' ', 0x01},   {2, 21, 0xC4, 0x02},  {6, 21, 0xC4, 0x02},
      {7, 21, 'C', 0x0A},  {12, 21, 't', 0x0A},  {13, 21, 0xC4, 0x02}, {18, 21, 0xC4, 0x02},
      {2, 22, 0xC4, 0x02}, {79, 22, 0xC4, 0x02}, {80, 22, ' ', 0x07},
  };
  for (const CellCheck& k : checks) {
    EXPECT_EQ(s.Ch(k.col, k.row), k.ch) << "cell " << k.col << "," << k.row;
    EXPECT_EQ(s.At(k.col, k.row), k.attr) << "cell " << k.col << "," << k.row;
  }
  EXPECT_EQ(s.col, 1);
  EXPECT_EQ(s.row, 23);
  EXPECT_EQ(s.driver.Attr, 0x02);
}

}  // namespace
