// The least bytes a terminal needs to go from one screen to another.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Bench {

constexpr int Cols = 80;
constexpr int Rows = 25;

// Colours: -1 the terminal's default, 0-255 a palette index, 0x1000000 | rgb.
struct Pen {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool blink = false;
  bool reverse = false;
  bool strike = false;
  bool operator==(const Pen&) const = default;
};

struct Cell {
  std::string glyph = " ";  // UTF-8
  Pen pen;
};

struct Shot {
  std::array<std::array<Cell, Cols>, Rows> cells;
  int row = 1;  // cursor, 1-based
  int col = 1;
  bool pending_wrap = false;  // the cursor waits at the right margin
  bool visible = true;
  int shape = 0;  // the terminal's cursor shape property
  Pen pen;        // the terminal's current SGR state
};

bool Is_Blank(const Cell& c);
// Whether the two cells look the same: blanks compare by their background only.
bool Looks_Same(const Cell& a, const Cell& b);

// Shortest SGR sequence that takes the terminal from `from` to `to`; 0 when equal.
int Sgr_Cost(const Pen& from, const Pen& to);
// Shortest cursor movement (CUP, CHA, VPA, CUU/CUD/CUF/CUB, CR, LF, BS) between
// two cells; `pending` is the state after a write into column 80.
int Move_Cost(int row, int col, bool pending, int to_row, int to_col);

// The least bytes that bring the screen `before` to `after`: for each run of
// changed cells a shortest move to it, the glyph bytes, the shortest SGR at each
// colour change, an erase where erasing is shorter (ED, EL), the bells, and the
// final cursor placement (unless `place_cursor` is false), visibility and shape.
// Without `bce` (back-colour erase) an erase leaves the terminal's own
// background, so it is counted only where the blanks have that one.
long Lower_Bound(const Shot& before, const Shot& after, int bells, bool place_cursor = true,
                 bool bce = true);

}  // namespace Bench
