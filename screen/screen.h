// Screen writing: texts and frames straight into the screen cells. These
// writes neither use nor move the cursor.
#pragma once

#include <cstdint>
#include <string>

namespace Screen {

// Texts are length-prefixed strings of at most 255 characters; here a
// std::string of code page 437 bytes.
using Text = std::string;

// Columns of every row; the rows are Screen_Rows (regions.h). A text writer
// takes at most this many characters, a row's worth.
constexpr uint8_t Screen_Columns = 80;

extern uint8_t* Screen_Memory;  // cell (X, Y) at byte Console::Cell_Offset(X, Y)
extern bool Snow_Guard;         // false: a terminal needs no retrace wait
extern bool Monochrome;         // Screen_Memory stands at the monochrome segment

void Init_Screen();
uint8_t Colour_Attribute(uint8_t fg, uint8_t bg);
void Put_Cells(uint8_t x, uint8_t y, uint8_t attr, const Text& text);
void Put_Text(uint8_t x, uint8_t y, uint8_t fg, uint8_t bg, const Text& text);
void Put_Centred(uint8_t y, uint8_t fg, uint8_t bg, const Text& text);
void Draw_Frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t fg, uint8_t bg,
                uint16_t style);
Text Repeat_Char(uint8_t count, char ch);

}  // namespace Screen
