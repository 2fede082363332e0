// The renderer: turns the difference between the frame last sent and the next
// one into escape bytes. Pure: no file descriptor.
//
// The bytes it sends: glyphs (UTF-8 or ASCII), SGR with explicit colours (the
// terminal's default colours are never relied on; 24-bit ones on request) or,
// on a monochrome display, bold, underline and reverse alone; CUP, CUF, CUB,
// CUU, CUD, BS, EL 0 and, for a repaint, ESC [ 2 J (the erases only where the
// terminal fills them with the background colour and they end at the 80 x 25
// screen's edge), and SGR 0 with ESC [ H ESC [ 2 J for an ending's clear, the
// one place where the terminal's own colours are wanted; DECSCUSR and
// ESC [ ? 25 l / h for the cursor. No CR, no LF, and nothing is ever
// written while the cursor waits at the right margin, so the terminal never wraps or scrolls; the
// last cell (80, 25) is written like any other, which leaves the cursor there on terminals with
// pending-wrap margins (xterm, tmux, libvterm).
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"

namespace Terminal {

struct RenderCaps {
  bool Utf8 = true;         // code page 437 glyphs as UTF-8; ASCII stand-ins otherwise
  int Colours = 16;         // 16: bright foregrounds as SGR 90-97; 8: bold + 30-37
  bool CursorShape = true;  // DECSCUSR understood
  bool Bce = true;          // erasing (ED, EL) fills with the current background colour
  bool Monochrome = false;  // no colours: each attribute shown as a monochrome adapter does
  bool VgaPalette = false;  // the VGA's own colours as 24-bit SGR (38;2;R;G;B)
  // Without UTF-8: the bytes that show the pad character (code page 437 0xFA)
  // as the terminal's line-drawing bullet; empty: an underlined blank.
  std::string PadStandIn;
  // The terminal's size: an erase that would reach beyond the 80 x 25 screen
  // is not used.
  int TerminalCols = Console::Columns;
  int TerminalRows = Console::Rows;
};

// How a monochrome adapter shows attribute A: A in 0x00, 0x08, 0x80 and 0x88
// is blank (the character is not seen); otherwise (A AND 0x77) = 0x70 is
// reverse video, otherwise (A AND 0x07) = 1 underlined, otherwise normal; the
// intensity bit (0x08) makes any visible cell bold.
struct MonoLook {
  bool Blank = false;
  bool Reverse = false;
  bool Underline = false;
  bool Bold = false;
};
MonoLook Mono_Look(uint8_t attr);

// What the terminal is known to show. `Valid` false means unknown (first
// frame, after a resize or a notice): the next render repaints everything and
// sends the cursor's shape and visibility again. The caps must stay the same
// between renders while `Valid` holds.
struct TermScreen {
  bool Valid = false;
  // The cells as the terminal shows them (monochrome: as the looks).
  uint8_t Cells[Console::CellBytes] = {};
  int CursorCol = 1;       // where the terminal's cursor is; 0 unknown (it waits
  int CursorRow = 1;       // at the right margin after a write into column 80)
  int CursorShape = -1;    // DECSCUSR number last sent, -1 none
  int Attr = -1;           // attribute the terminal's SGR state stands at, -1 unknown
  int CursorVisible = -1;  // 1 shown, 0 hidden, -1 unknown
};

struct RenderInput {
  const uint8_t* Cells;
  int CursorCol;  // 0: the cursor may stay where the painting leaves it
  int CursorRow;
  int CursorShape;  // DECSCUSR number wanted (2 block, 4 underline), 0 default
  bool CursorVisible;
  // An ending's clear: SGR 0 and ED 2, the screen blank in the terminal's own
  // colours whatever the cells hold; `shown` is unknown afterwards.
  bool EndingClear = false;
};

// Appends to `out` the bytes that bring the terminal from `shown` to `next`,
// and updates `shown`. Appends nothing when nothing changed, and nothing for
// a frame whose cursor may wait while the screen is unknown and its blanks
// cannot be erased in their colour (no bce, a larger terminal, monochrome):
// that repaint waits for the next frame that places the cursor, so that each
// cell is painted once. Blank cells
// (characters 0, 32 and 255) that share a background look alike and count as
// unchanged whatever their foreground; `shown` keeps the colours they really
// have. The cell under a visible cursor always carries its exact colours
// (terminals draw the cursor in that cell's foreground).
void Render(TermScreen& shown, const RenderInput& next, const RenderCaps& caps, std::string& out);

}  // namespace Terminal
