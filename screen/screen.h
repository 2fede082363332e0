// screen/: the text-screen toolkit over the console: texts and frames
// written into the cells (this header), regions, the cursor and the prompt
// box (regions.h), keyboard and mouse as one stream of key codes (keys.h),
// and texts to numbers and back (convert.h).
//
// Screen writing: texts and frames straight into the screen cells. These
// writes neither use nor move the cursor.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

namespace Screen {

// Texts are length-prefixed strings of at most 255 characters of code page
// 437 (base/text.h).
using Base::Text;

// The sixteen colours of a foreground; the first eight serve as backgrounds.
namespace Colour {
constexpr uint8_t Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
                  LightGrey = 7;
constexpr uint8_t DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11, LightRed = 12,
                  LightMagenta = 13, Yellow = 14, White = 15;
}  // namespace Colour

// Columns of every row; the rows are Toolkit.Screen_Rows. A text writer
// takes at most this many characters, a row's worth.
constexpr uint8_t Screen_Columns = 80;

// The toolkit's state: set by its start-up steps, only read afterwards
// (the tests set Monochrome to try the monochrome cursor shapes).
struct ToolkitState {
  uint8_t* Screen_Memory = nullptr;  // cell (X, Y) at byte Console::Cell_Offset(X, Y)
  bool Monochrome = false;           // Screen_Memory stands at the monochrome segment
  bool Mouse_Present = false;        // Init_Input found a mouse driver
  int16_t Mouse_Threshold = 0;       // columns the pointer must move for a left or right code
  uint8_t Screen_Rows = 0;           // rows of the screen, from the console's window
};
extern ToolkitState Toolkit;

// The toolkit's start-up: Init_Screen, Init_Input and Init_Regions in this
// order, from a state with nothing set. Also puts the toolkit back for tests.
void Init_Toolkit();

// Start-up step: the screen's cell memory.
void Init_Screen();
// (bg * 16) | fg, neither masked: a background of 8-15 sets the blink bit.
uint8_t Colour_Attribute(uint8_t fg, uint8_t bg);
// Writes the text's characters with one attribute from cell (x, y) on; a text
// past column 80 runs on into the next row, and nothing past the last cell
// is written.
void Put_Cells(uint8_t x, uint8_t y, uint8_t attr, const Text& text);
// As Put_Cells, in the colours fg on bg, with at most Screen_Columns characters.
void Put_Text(uint8_t x, uint8_t y, uint8_t fg, uint8_t bg, const Text& text);
// As Put_Text, centred on row y.
void Put_Centred(uint8_t y, uint8_t fg, uint8_t bg, const Text& text);
// A frame with corners (x1, y1) and (x2, y2): style 0 blanks, 1 single lines,
// 2 double, 3 double sides, 4 double top and bottom; any other style draws
// every border cell with the character of its low byte.
void Draw_Frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t fg, uint8_t bg,
                uint16_t style);
// `count` copies of `ch`.
Text Repeat_Char(uint8_t count, char ch);

}  // namespace Screen
