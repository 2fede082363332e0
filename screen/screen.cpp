// Screen writing: texts and frames stored straight into the screen cells.
#include "screen/screen.h"

#include <algorithm>

#include "console/console.h"
#include "screen/keys.h"
#include "screen/regions.h"

namespace Screen {

ToolkitState Toolkit;

namespace {

static_assert(Screen_Columns == Console::Columns);

// Stores the characters of `text` with `attr` into consecutive cells from
// cell (x, y) on. The cells form one linear array, so a text running past
// column 80 continues at column 1 of the next row. Offsets are reckoned in
// int: a cell before the first or beyond the last cell of the screen is
// skipped, never written.
void Store_Cells(int x, int y, uint8_t attr, const Text& text) {
  if (!Toolkit.Screen_Memory) return;
  int offset = Console::Cell_Offset(x, y);
  for (char ch : text) {
    if (offset >= Console::CellBytes) return;
    if (offset >= 0) {
      Toolkit.Screen_Memory[offset] = static_cast<uint8_t>(ch);
      Toolkit.Screen_Memory[offset + 1] = attr;
    }
    offset += 2;
  }
}

Text First_80(const Text& text) {
  return text.size() > Screen_Columns ? text.substr(0, Screen_Columns) : text;
}

// The six characters of a frame style.
struct FrameChars {
  uint8_t TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical;
};

FrameChars Frame_Chars(uint16_t style) {
  switch (style) {
    case 0:
      return {32, 32, 32, 32, 32, 32};
    case 1:
      return {218, 191, 192, 217, 196, 179};
    case 2:
      return {201, 187, 200, 188, 205, 186};
    case 3:
      return {214, 183, 211, 189, 196, 186};
    case 4:
      return {213, 184, 212, 190, 205, 179};
    default: {
      // Any other style draws the whole border with the character of its code.
      auto c = static_cast<uint8_t>(style & 0xFF);
      return {c, c, c, c, c, c};
    }
  }
}

Text One(uint8_t ch) {
  return Text(1, static_cast<char>(ch));
}

}  // namespace

void Init_Toolkit() {
  Toolkit = ToolkitState{};
  Init_Screen();
  Init_Input();
  Init_Regions();
}

void Init_Screen() {
  // The emulated console's cells serve both text modes, and no display waits
  // for a retrace; the monochrome mode picks the monochrome cursor shapes.
  Toolkit.Screen_Memory = Console::Cells();
  Toolkit.Monochrome = Console::Video_Mode() == Console::MonochromeTextMode;
}

uint8_t Colour_Attribute(uint8_t fg, uint8_t bg) {
  // Neither argument is masked: a background of 8-15 sets the blink bit.
  return static_cast<uint8_t>(((bg * 16) | fg) & 0xFF);
}

void Put_Cells(uint8_t x, uint8_t y, uint8_t attr, const Text& text) {
  Store_Cells(x, y, attr, text);
}

void Put_Text(uint8_t x, uint8_t y, uint8_t fg, uint8_t bg, const Text& text) {
  Put_Cells(x, y, Colour_Attribute(fg, bg), First_80(text));
}

void Put_Centred(uint8_t y, uint8_t fg, uint8_t bg, const Text& text) {
  Text t = First_80(text);
  // Odd lengths centre on column 40; a text of exactly 80 starts at column 0,
  // one cell before the row.
  int x = 40 - static_cast<int>(t.size() / 2);
  Store_Cells(x, y, Colour_Attribute(fg, bg), t);
}

Text Repeat_Char(uint8_t count, char ch) {
  return Text(count, ch);
}

void Draw_Frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t fg, uint8_t bg,
                uint16_t style) {
  const FrameChars f = Frame_Chars(style);
  const uint8_t attr = Colour_Attribute(fg, bg);
  // A frame narrower than two columns has no horizontal line between its
  // corners (the count is never allowed to wrap round to a long line).
  const int inner = std::clamp(x2 - x1 - 1, 0, 255);
  const Text line = Repeat_Char(static_cast<uint8_t>(inner), static_cast<char>(f.Horizontal));

  Store_Cells(x1, y1, attr, One(f.TopLeft));
  Store_Cells(x1 + 1, y1, attr, line);
  Store_Cells(x2, y1, attr, One(f.TopRight));
  for (int y = y1 + 1; y <= y2 - 1; ++y) {
    Store_Cells(x1, y, attr, One(f.Vertical));
    Store_Cells(x2, y, attr, One(f.Vertical));
  }
  Store_Cells(x1, y2, attr, One(f.BottomLeft));
  Store_Cells(x1 + 1, y2, attr, line);
  Store_Cells(x2, y2, attr, One(f.BottomRight));
}

}  // namespace Screen
