// Screen regions, the cursor and the one-line prompt box.
#include "screen/regions.h"

#include "console/console.h"
#include "screen/screen.h"

namespace Screen {

namespace {

// Copies the rectangle (x1, y1)-(x2, y2) between the screen and a buffer of
// W x H cells, rows one after another, each row left to right: into `save`
// when it is given, else out of `restore`. A width of 0 or less, or y1 > y2,
// copies nothing. Screen cells before the first or past the last cell of the
// screen are neither read nor written.
void Copy_Region(int x1, int y1, int x2, int y2, uint8_t* save, const uint8_t* restore) {
  if (!Toolkit.Screen_Memory) return;
  const int w = x2 - x1 + 1;
  if (w <= 0 || y1 > y2) return;
  for (int y = y1; y <= y2; ++y) {
    const int row_start = (y - y1) * w * 2;
    for (int i = 0; i < w; ++i) {
      const int offset = Console::Cell_Offset(x1 + i, y);
      if (offset < 0 || offset >= Console::CellBytes) continue;
      uint8_t* cell = Toolkit.Screen_Memory + offset;
      const int at = row_start + i * 2;
      if (save) {
        save[at] = cell[0];
        save[at + 1] = cell[1];
      } else {
        cell[0] = restore[at];
        cell[1] = restore[at + 1];
      }
    }
  }
}

}  // namespace

void Init_Regions() {
  Toolkit.Screen_Rows = static_cast<uint8_t>(Console::Window_Bottom() + 1);
}

void Save_Region(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t* buffer) {
  Copy_Region(x1, y1, x2, y2, buffer, nullptr);
}

void Restore_Region(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const uint8_t* buffer) {
  Copy_Region(x1, y1, x2, y2, nullptr, buffer);
}

void Place_Cursor(uint8_t col, uint8_t row) {
  // The console ignores a position outside its window.
  Console::Go_To(col, row);
}

void Cursor_Lines(uint8_t top, uint8_t bottom) {
  Console::Set_Cursor_Shape(top, bottom);
}

void Line_Cursor() {
  if (Toolkit.Monochrome)
    Cursor_Lines(12, 13);
  else
    Cursor_Lines(6, 7);
}

void Block_Cursor() {
  if (Toolkit.Monochrome)
    Cursor_Lines(0, 13);
  else
    Cursor_Lines(0, 7);
}

void Prompt_Box(uint8_t x, uint8_t y, uint8_t fg, uint8_t bg, const Text& text, KeyCode& key) {
  const Text shown = text.size() > Screen_Columns ? text.substr(0, Screen_Columns) : text;
  const int n = static_cast<int>(shown.size());
  // Exactly the cells that the text covers; the cursor stays where it is.
  uint8_t saved[Screen_Columns * 2];
  Copy_Region(x, y, x + n - 1, y, saved, nullptr);
  Put_Text(x, y, fg, bg, shown);
  key = Await_Key();
  Copy_Region(x, y, x + n - 1, y, nullptr, saved);
}

}  // namespace Screen
