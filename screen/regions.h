// Screen regions, the cursor and the one-line prompt box.
#pragma once

#include <cstdint>

#include "screen/keys.h"
#include "screen/screen.h"

namespace Screen {

// Start-up step: the number of rows (Toolkit.Screen_Rows).
void Init_Regions();
void Save_Region(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t* buffer);
void Restore_Region(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const uint8_t* buffer);
void Place_Cursor(uint8_t col, uint8_t row);
void Cursor_Lines(uint8_t top, uint8_t bottom);
void Line_Cursor();
void Block_Cursor();
void Prompt_Box(uint8_t x, uint8_t y, uint8_t fg, uint8_t bg, const Text& text, KeyCode& key);

}  // namespace Screen
