// The renderer: turns the difference between the frame last sent and the next
// one into escape bytes. Pure: no file descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"

namespace Console {

struct RenderCaps {
  bool utf8 = true;     // code page 437 glyphs as UTF-8; ASCII stand-ins otherwise
  int colours = 16;     // 16: bright foregrounds as SGR 90-97; 8: bold + 30-37
  bool cursor_shape = true;  // DECSCUSR understood
};

// What the terminal is known to show. `valid` false means unknown (first
// frame, after a resize or a notice): the next render repaints everything.
struct TermScreen {
  bool valid = false;
  uint8_t cells[CellBytes] = {};
  int cursor_col = 1;
  int cursor_row = 1;
  int cursor_shape = -1;  // DECSCUSR number last sent, -1 none
  int attr = -1;          // attribute the terminal's SGR state stands at, -1 unknown
};

struct RenderInput {
  const uint8_t* cells;
  int cursor_col;
  int cursor_row;
  int cursor_shape;  // DECSCUSR number wanted (2 block, 4 underline), 0 default
  bool cursor_visible;
};

// Appends to `out` the bytes that bring the terminal from `shown` to `next`,
// and updates `shown`. Appends nothing when nothing changed.
void Render(TermScreen& shown, const RenderInput& next, const RenderCaps& caps, std::string& out);

}  // namespace Console
