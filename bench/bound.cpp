#include "bench/bound.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

namespace Bench {
namespace {

constexpr int Never = INT_MAX / 4;

int Digits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Length of the SGR parameter that sets a foreground (base 30) or background (base 40).
int Colour_Param(int colour, bool background) {
  if (colour < 0) return 2;                     // 39 / 49
  if (colour < 8) return 2;                     // 3x / 4x
  if (colour < 16) return background ? 3 : 2;   // 10x / 9x
  if (colour < 256) return 5 + Digits(colour);  // 38;5;n
  const int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  return 7 + Digits(r) + Digits(g) + Digits(b);  // 38;2;r;g;b
}

// The parameters that change `from` into `to`: their total length and count.
void Params(const Pen& from, const Pen& to, int& length, int& count) {
  length = 0;
  count = 0;
  auto add = [&](int n) {
    length += n;
    ++count;
  };
  if (from.fg != to.fg) add(Colour_Param(to.fg, false));
  if (from.bg != to.bg) add(Colour_Param(to.bg, true));
  if (from.bold != to.bold) add(to.bold ? 1 : 2);
  if (from.underline != to.underline) add(to.underline ? 1 : 2);
  if (from.italic != to.italic) add(to.italic ? 1 : 2);
  if (from.blink != to.blink) add(to.blink ? 1 : 2);
  if (from.reverse != to.reverse) add(to.reverse ? 1 : 2);
  if (from.strike != to.strike) add(to.strike ? 1 : 2);
}

int Horizontal(int col, bool pending, int to_col) {
  const int dc = to_col - col;
  if (dc == 0) return pending ? 3 + Digits(to_col) : 0;  // CHA
  const int n = dc < 0 ? -dc : dc;
  int best = 3 + (n > 1 ? Digits(n) : 0);                        // CUF / CUB
  best = std::min(best, 3 + (to_col > 1 ? Digits(to_col) : 0));  // CHA
  if (dc < 0 && !pending) best = std::min(best, n);              // BS
  if (to_col == 1)
    best = std::min(best, 1);  // CR
  else
    best = std::min(best, 1 + 3 + (to_col > 2 ? Digits(to_col - 1) : 0));  // CR CUF
  return best;
}

int Vertical(int row, int to_row) {
  const int dr = to_row - row;
  if (dr == 0) return 0;
  const int n = dr < 0 ? -dr : dr;
  int best = 3 + (n > 1 ? Digits(n) : 0);                        // CUU / CUD
  best = std::min(best, 3 + (to_row > 1 ? Digits(to_row) : 0));  // VPA
  if (dr > 0) best = std::min(best, n);                          // LF
  return best;
}

struct Cursor {
  int row = 1;
  int col = 1;
  bool pending = false;
};

// The pen that writes `cell` from pen `p`, changing as little as a blank allows.
Pen Target(const Cell& cell, const Pen& p) {
  if (!Is_Blank(cell) || cell.pen.underline || cell.pen.strike) return cell.pen;
  const int need = cell.pen.reverse ? cell.pen.fg : cell.pen.bg;
  if (!p.underline && !p.strike && (p.reverse ? p.fg : p.bg) == need) return p;
  Pen t = p;
  t.underline = false;
  t.strike = false;
  t.reverse = false;
  t.bg = need;
  return t;
}

// Writes one cell; returns its cost.
int Write(const Cell& cell, Pen& pen, Cursor& cur) {
  const Pen t = Target(cell, pen);
  const int cost = Sgr_Cost(pen, t) + static_cast<int>(cell.glyph.size());
  pen = t;
  if (cur.pending) {
    cur.row += 1;
    cur.col = 1;
    cur.pending = false;
  }
  if (cur.col == Cols)
    cur.pending = true;
  else
    cur.col += 1;
  return cost;
}

int Go(Cursor& cur, int row, int col) {
  const int cost = Move_Cost(cur.row, cur.col, cur.pending, row, col);
  cur.row = row;
  cur.col = col;
  cur.pending = false;
  return cost;
}

using Grid = std::array<std::array<Cell, Cols>, Rows>;

// Cost of the changed cells of one row from column `from` (1-based) on, run by run.
long Row_Rest(const Grid& shown, const Grid& want, int row, int from, Pen& pen, Cursor& cur,
              bool allow_erase, bool bce) {
  const auto& s = shown[row - 1];
  const auto& w = want[row - 1];
  auto changed = [&](int c) { return !Looks_Same(s[c - 1], w[c - 1]); };
  long cost = 0;
  int c = from;
  while (c <= Cols && !changed(c)) ++c;
  if (c > Cols) return 0;
  bool first = true;
  while (c <= Cols) {
    // Erase to the end of the row when the rest of it is blank in one background.
    if (allow_erase) {
      const Cell& head = w[c - 1];
      bool blank_rest = Is_Blank(head) && !head.pen.underline && !head.pen.strike;
      const int need = head.pen.reverse ? head.pen.fg : head.pen.bg;
      for (int k = c; blank_rest && k <= Cols; ++k) {
        const Cell& x = w[k - 1];
        blank_rest = Is_Blank(x) && !x.pen.underline && !x.pen.strike &&
                     (x.pen.reverse ? x.pen.fg : x.pen.bg) == need;
      }
      // Without back-colour erase EL leaves the terminal's own background.
      if (blank_rest && (bce || need < 0)) {
        Pen p2 = pen;
        Cursor c2 = cur;
        long plain = (first || c2.row != row || c2.col != c || c2.pending) ? Go(c2, row, c) : 0;
        plain += Row_Rest(shown, want, row, c, p2, c2, false, bce);
        Pen p3 = pen;
        Cursor c3 = cur;
        long erase = Go(c3, row, c);
        Pen t = p3;
        t.underline = t.strike = t.reverse = false;
        t.bg = need;
        erase += Sgr_Cost(p3, t) + 3;  // EL
        if (erase < plain) {
          pen = t;
          cur = c3;
          return cost + erase;
        }
      }
    }
    if (first || cur.row != row || cur.col != c || cur.pending) cost += Go(cur, row, c);
    first = false;
    cost += Write(w[c - 1], pen, cur);
    int next = c + 1;
    while (next <= Cols && !changed(next)) ++next;
    if (next > Cols) break;
    if (next > c + 1) {
      // The gap: rewrite its cells as they are, or move over them.
      Pen p2 = pen;
      Cursor c2 = cur;
      long bridge = 0;
      for (int k = c + 1; k < next; ++k) bridge += Write(w[k - 1], p2, c2);
      Cursor c3 = cur;
      long move = Go(c3, row, next);
      if (bridge <= move) {
        cost += bridge;
        pen = p2;
        cur = c2;
      } else {
        cost += move;
        cur = c3;
      }
    }
    c = next;
  }
  return cost;
}

// The final cursor placement.
int Place(const Cursor& cur, const Shot& after) {
  if (cur.row == after.row && cur.col == after.col && cur.pending == after.pending_wrap) return 0;
  return Move_Cost(cur.row, cur.col, cur.pending, after.row, after.col);
}

long Paint(const Grid& shown, const Grid& want, Pen& pen, Cursor& cur, bool bce) {
  long cost = 0;
  for (int row = 1; row <= Rows; ++row) cost += Row_Rest(shown, want, row, 1, pen, cur, true, bce);
  return cost;
}

}  // namespace

bool Is_Blank(const Cell& c) {
  return c.glyph.empty() || c.glyph == " " || c.glyph == "\xc2\xa0";
}

bool Looks_Same(const Cell& a, const Cell& b) {
  const bool plain_a = Is_Blank(a) && !a.pen.underline && !a.pen.strike;
  const bool plain_b = Is_Blank(b) && !b.pen.underline && !b.pen.strike;
  if (plain_a && plain_b)
    return (a.pen.reverse ? a.pen.fg : a.pen.bg) == (b.pen.reverse ? b.pen.fg : b.pen.bg);
  return a.glyph == b.glyph && a.pen == b.pen;
}

int Sgr_Cost(const Pen& from, const Pen& to) {
  if (from == to) return 0;
  int length = 0, count = 0;
  Params(from, to, length, count);
  const int change = 2 + length + count;  // ESC [ p;p;p m
  Params(Pen{}, to, length, count);
  const int reset = count == 0 ? 3 : 3 + length + count;  // ESC [ m or ESC [ ; p;p m
  return std::min(change, reset);
}

int Move_Cost(int row, int col, bool pending, int to_row, int to_col) {
  if (!pending && row == to_row && col == to_col) return 0;
  if (pending && to_row == row + 1 && to_col == 1 && row < Rows) return 0;  // the wrap itself
  int best = 2 + (to_row > 1 ? Digits(to_row) : 0) + (to_col > 1 ? 1 + Digits(to_col) : 0) + 1;
  const int v = Vertical(row, to_row);
  // A vertical move ends a pending wrap.
  const int h = Horizontal(col, pending && to_row == row, to_col);
  return std::min(best, v + h);
}

long Lower_Bound(const Shot& before, const Shot& after, int bells, bool place_cursor, bool bce) {
  Cursor start{before.row, before.col, before.pending_wrap};
  Pen pen = before.pen;
  Cursor cur = start;
  long best = Paint(before.cells, after.cells, pen, cur, bce);
  if (place_cursor && after.visible) best += Place(cur, after);

  // Erasing the whole screen first (ED 2) in one of the backgrounds of the
  // blanks; without back-colour erase only in the terminal's own.
  std::map<int, int> backgrounds;
  for (const auto& row : after.cells)
    for (const Cell& c : row)
      if (Is_Blank(c)) ++backgrounds[c.pen.reverse ? c.pen.fg : c.pen.bg];
  if (!bce) std::erase_if(backgrounds, [](const auto& b) { return b.first >= 0; });
  std::vector<std::pair<int, int>> by_count;
  for (auto [bg, n] : backgrounds) by_count.push_back({n, bg});
  std::sort(by_count.rbegin(), by_count.rend());
  if (by_count.size() > 3) by_count.resize(3);
  for (auto [n, bg] : by_count) {
    (void)n;
    Pen p = before.pen;
    p.reverse = p.underline = p.strike = false;
    p.bg = bg;
    long cost = Sgr_Cost(before.pen, p) + 4;
    Grid erased;
    for (auto& row : erased)
      for (Cell& c : row) c.pen = p;
    Cursor c2 = start;
    c2.pending = false;
    cost += Paint(erased, after.cells, p, c2, bce);
    if (place_cursor && after.visible) cost += Place(c2, after);
    best = std::min(best, cost);
  }
  best += bells;
  if (before.visible != after.visible) best += 6;                               // ESC [ ? 25 h / l
  if (place_cursor && after.visible && before.shape != after.shape) best += 5;  // ESC [ n SP q
  return best;
}

}  // namespace Bench
