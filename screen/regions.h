// Screen regions, the cursor and the one-line prompt box.
#pragma once

#include <cstdint>

#include "screen/keys.h"
#include "screen/screen.h"

namespace Screen {

// Start-up step: the number of rows (Toolkit.Screen_Rows).
void Init_Regions();
// Copies the rectangle (x1, y1)-(x2, y2) into `buffer`, two bytes a cell, row
// after row; Restore_Region puts such a copy back. The caller sizes the buffer.
void Save_Region(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t* buffer);
void Restore_Region(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const uint8_t* buffer);
// Moves the cursor (1-based); a place outside the screen leaves it where it is.
void Place_Cursor(uint8_t col, uint8_t row);
// The cursor's shape in scan lines; Line_Cursor and Block_Cursor choose the
// lines for the display (colour or monochrome).
void Cursor_Lines(uint8_t top, uint8_t bottom);
void Line_Cursor();
void Block_Cursor();
// Shows `text` (at most a row) at (x, y), waits for a key into `key`, then puts
// back the cells it covered.
void Prompt_Box(uint8_t x, uint8_t y, uint8_t fg, uint8_t bg, const Text& text, KeyCode& key);

}  // namespace Screen
