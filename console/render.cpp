// The renderer: the shortest bytes that bring the terminal from the frame it
// shows to the next one.
#include "console/render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/glyphs.h"

namespace Console {

namespace {

struct GlyphTable {
  std::array<std::array<char, 4>, 256> bytes;
  std::array<uint8_t, 256> len;
};

GlyphTable Build_Glyphs(bool utf8) {
  GlyphTable t{};
  for (int c = 0; c < 256; ++c) {
    auto& b = t.bytes[c];
    uint8_t ch = static_cast<uint8_t>(c);
    if (!utf8) {
      b[0] = Cp437_To_Ascii(ch);
      t.len[c] = 1;
      continue;
    }
    uint32_t u = Cp437_To_Unicode(ch);
    if (u < 0x80) {
      b[0] = static_cast<char>(u);
      t.len[c] = 1;
    } else if (u < 0x800) {
      b[0] = static_cast<char>(0xC0 | (u >> 6));
      b[1] = static_cast<char>(0x80 | (u & 0x3F));
      t.len[c] = 2;
    } else {
      b[0] = static_cast<char>(0xE0 | (u >> 12));
      b[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      b[2] = static_cast<char>(0x80 | (u & 0x3F));
      t.len[c] = 3;
    }
  }
  return t;
}

const GlyphTable& Glyphs(bool utf8) {
  static const GlyphTable utf8_table = Build_Glyphs(true);
  static const GlyphTable ascii_table = Build_Glyphs(false);
  return utf8 ? utf8_table : ascii_table;
}

bool Blank(uint8_t c) {
  return c == 0x00 || c == 0x20 || c == 0xFF;
}

int Background(int attr) {
  return attr & 0x70;
}

// Whether two cells look the same on the terminal.
bool Looks_Same(uint8_t c1, uint8_t a1, uint8_t c2, uint8_t a2, const GlyphTable& g) {
  if (Blank(c1) && Blank(c2)) return Background(a1) == Background(a2);
  if (a1 != a2) return false;
  if (c1 == c2) return true;
  return g.len[c1] == g.len[c2] &&
         std::memcmp(g.bytes[c1].data(), g.bytes[c2].data(), g.len[c1]) == 0;
}

int Digits(int n) {
  return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

void Append_Number(std::string& out, int n) {
  char buf[8];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(buf[--len]);
}

// ESC [ r ; c H, with the parts the defaults make unneeded left out.
int Cup_Cost(int col, int row) {
  if (col == 1) return row == 1 ? 3 : 3 + Digits(row);
  return 4 + Digits(row) + Digits(col);
}

// ESC [ n X for one axis, n left out when it is 1; 0 when there is no distance.
int Step_Cost(int distance) {
  if (distance == 0) return 0;
  int n = distance < 0 ? -distance : distance;
  return n == 1 ? 3 : 3 + Digits(n);
}

void Append_Step(std::string& out, int distance, char forward, char backward) {
  if (distance == 0) return;
  out += "\x1b[";
  int n = distance < 0 ? -distance : distance;
  if (n > 1) Append_Number(out, n);
  out.push_back(distance < 0 ? backward : forward);
}

// The SGR parameters for one attribute, after a reset.
void Append_Param(std::string& params, int code) {
  if (!params.empty()) params.push_back(';');
  Append_Number(params, code);
}

// The shortest SGR parameter string that takes the terminal from attribute
// `from` (-1 unknown) to `to`. Colours are always explicit: after a reset the
// colours are set again, since the terminal's default colours may be any.
std::string Sgr_Params(int from, int to, const RenderCaps& caps) {
  bool eight = caps.colours < 16;
  int fg = to & 0x0F;
  int bg = (to >> 4) & 0x07;
  bool blink = (to & 0x80) != 0;
  auto fg_code = [&](int f) {
    int a = Dos_To_Ansi(static_cast<uint8_t>(f));
    if (eight) return 30 + (a & 7);
    return a < 8 ? 30 + a : 90 + a - 8;
  };
  int bg_code = 40 + Dos_To_Ansi(static_cast<uint8_t>(bg));

  std::string reset = "0";
  if (eight && (fg & 8)) Append_Param(reset, 1);
  Append_Param(reset, fg_code(fg));
  Append_Param(reset, bg_code);
  if (blink) Append_Param(reset, 5);
  if (from < 0) return reset;

  std::string direct;
  int old_fg = from & 0x0F;
  if (eight) {
    if ((fg & 8) != (old_fg & 8)) Append_Param(direct, (fg & 8) ? 1 : 22);
    if ((fg & 7) != (old_fg & 7)) Append_Param(direct, fg_code(fg));
  } else if (fg != old_fg) {
    Append_Param(direct, fg_code(fg));
  }
  if (bg != ((from >> 4) & 0x07)) Append_Param(direct, bg_code);
  if (blink != ((from & 0x80) != 0)) Append_Param(direct, blink ? 5 : 25);
  return direct.size() <= reset.size() ? direct : reset;
}

// One pass of painting: the terminal's cursor and SGR state as the bytes so
// far leave them.
struct Painter {
  const RenderCaps& caps;
  const GlyphTable& glyphs;
  const uint8_t* next;  // the cells wanted
  std::string& out;
  int col;  // 0: unknown
  int row;
  int attr;  // -1: unknown

  uint8_t Ch(int c, int r) const { return next[((r - 1) * Columns + (c - 1)) * 2]; }
  uint8_t At(int c, int r) const { return next[((r - 1) * Columns + (c - 1)) * 2 + 1]; }

  void Set_Attr(int to) {
    if (to == attr) return;
    std::string params = Sgr_Params(attr, to, caps);
    attr = to;
    if (params.empty()) return;
    out += "\x1b[";
    out += params;
    out.push_back('m');
  }

  // The colour that cell (c, r) can be written in: its own, or for a blank
  // anything with its background, preferably the colour already set.
  int Attr_For(int c, int r) const {
    uint8_t a = At(c, r);
    if (!Blank(Ch(c, r)) || attr < 0) return a;
    return (attr & 0x8F) | Background(a);
  }

  void Put(int c, int r) {
    Set_Attr(Attr_For(c, r));
    uint8_t ch = Ch(c, r);
    out.append(glyphs.bytes[ch].data(), glyphs.len[ch]);
    // After column 80 the cursor waits at the margin; where the next write
    // would go differs between terminals, so it counts as unknown.
    col = c < Columns ? c + 1 : 0;
    row = c < Columns ? r : 0;
  }

  // Brings the cursor to (c, r): not at all, by writing the cells in between
  // again when they need no colour change and that is shorter, or by the
  // shortest move.
  void Go_To(int c, int r) {
    if (col == c && row == r) return;
    int move = Cup_Cost(c, r);
    bool relative = false;
    if (col > 0) {
      int steps = Step_Cost(c - col) + Step_Cost(r - row);
      if (steps < move) {
        move = steps;
        relative = true;
      }
    }
    // Back along the row, BS costs a byte a column.
    if (col > 0 && row == r && c < col && col - c < move) {
      out.append(static_cast<size_t>(col - c), '\b');
      col = c;
      return;
    }
    if (col > 0 && row == r && col < c && c - col <= move && attr >= 0) {
      int bridge = 0;
      for (int x = col; x < c && bridge < move; ++x) {
        uint8_t ch = Ch(x, r);
        if (!Looks_Same(ch, static_cast<uint8_t>(attr), ch, At(x, r), glyphs)) {
          bridge = move;
          break;
        }
        bridge += glyphs.len[ch];
      }
      if (bridge < move) {
        for (int x = col; x < c; ++x) {
          uint8_t ch = Ch(x, r);
          out.append(glyphs.bytes[ch].data(), glyphs.len[ch]);
        }
        col = c;
        return;
      }
    }
    if (relative) {
      Append_Step(out, r - row, 'B', 'A');
      Append_Step(out, c - col, 'C', 'D');
    } else {
      out += "\x1b[";
      if (r > 1 || c > 1) Append_Number(out, r);
      if (c > 1) {
        out.push_back(';');
        Append_Number(out, c);
      }
      out.push_back('H');
    }
    col = c;
    row = r;
  }
};

// Paints every cell of `next` that does not look like the same cell of
// `shown` (every cell when `shown` is null), row by row.
void Paint(Painter& p, const uint8_t* shown) {
  auto changed = [&](int c, int r) {
    if (!shown) return true;
    size_t i = static_cast<size_t>(((r - 1) * Columns + (c - 1)) * 2);
    return !Looks_Same(shown[i], shown[i + 1], p.next[i], p.next[i + 1], p.glyphs);
  };
  for (int r = 1; r <= Rows; ++r) {
    const size_t row_bytes = Columns * 2;
    if (shown &&
        std::memcmp(shown + (r - 1) * row_bytes, p.next + (r - 1) * row_bytes, row_bytes) == 0)
      continue;
    // The row's trailing blanks of one background can be erased with EL when
    // enough of them changed.
    int erase_from = Columns + 1;
    if (p.caps.bce) {
      int tail_bg = Background(p.At(Columns, r));
      int start = Columns + 1;
      while (start > 1 && Blank(p.Ch(start - 1, r)) && Background(p.At(start - 1, r)) == tail_bg) {
        --start;
      }
      int count = 0;
      int first = 0;
      for (int c = start; c <= Columns; ++c) {
        if (!changed(c, r)) continue;
        if (!first) first = c;
        ++count;
      }
      if (first) {
        int sgr = 0;
        if (p.attr < 0 || Background(p.attr) != tail_bg) {
          int to = p.attr < 0 ? p.At(first, r) : (p.attr & 0x8F) | tail_bg;
          sgr = 3 + static_cast<int>(Sgr_Params(p.attr, to, p.caps).size());
        }
        if (count > 3 + sgr) erase_from = first;
      }
    }
    for (int c = 1; c <= Columns; ++c) {
      if (c == erase_from) {
        p.Go_To(c, r);
        p.Set_Attr(p.Attr_For(c, r));
        p.out += "\x1b[K";
        break;
      }
      if (!changed(c, r)) continue;
      p.Go_To(c, r);
      p.Put(c, r);
    }
  }
}

// The first paint, or a repaint: either a clear screen in the most common
// background and then the cells that differ from it, or every cell; the
// shorter one.
void Repaint(Painter& p) {
  std::string cleared;
  int clear_attr = -1;
  if (p.caps.bce) {
    int blanks[8] = {};
    int attrs[256] = {};
    for (int i = 0; i < Columns * Rows; ++i) {
      uint8_t a = p.next[i * 2 + 1];
      ++attrs[a];
      if (Blank(p.next[i * 2])) ++blanks[Background(a) >> 4];
    }
    int bg = static_cast<int>(std::max_element(blanks, blanks + 8) - blanks) << 4;
    for (int a = 0; a < 256; ++a) {
      if (Background(a) != bg) continue;
      if (clear_attr < 0 || attrs[a] > attrs[clear_attr]) clear_attr = a;
    }
    Painter q{p.caps, p.glyphs, p.next, cleared, 0, 0, -1};
    q.Go_To(1, 1);
    q.Set_Attr(clear_attr);
    cleared += "\x1b[2J";
    std::array<uint8_t, CellBytes> blank;
    for (int i = 0; i < Columns * Rows; ++i) {
      blank[i * 2] = ' ';
      blank[i * 2 + 1] = static_cast<uint8_t>(clear_attr);
    }
    Paint(q, blank.data());
    std::string full;
    Painter f{p.caps, p.glyphs, p.next, full, 0, 0, -1};
    Paint(f, nullptr);
    if (cleared.size() <= full.size()) {
      p.out += cleared;
      p.col = q.col;
      p.row = q.row;
      p.attr = q.attr;
      return;
    }
    p.out += full;
    p.col = f.col;
    p.row = f.row;
    p.attr = f.attr;
    return;
  }
  p.col = p.row = 0;
  p.attr = -1;
  Paint(p, nullptr);
}

}  // namespace

void Render(TermScreen& shown, const RenderInput& next, const RenderCaps& caps, std::string& out) {
  if (!shown.valid) {
    shown.cursor_col = shown.cursor_row = 0;
    shown.attr = -1;
    shown.cursor_shape = -1;
    shown.cursor_visible = -1;
  }
  // Hidden first, so that painting does not show the cursor running about.
  if (!next.cursor_visible && shown.cursor_visible != 0) {
    out += "\x1b[?25l";
    shown.cursor_visible = 0;
  }
  Painter p{caps,      Glyphs(caps.utf8), next.cells, out, shown.cursor_col, shown.cursor_row,
            shown.attr};
  if (shown.valid) {
    Paint(p, shown.cells);
  } else {
    Repaint(p);
  }
  if (next.cursor_visible && next.cursor_col > 0) {
    p.Go_To(std::clamp(next.cursor_col, 1, Columns), std::clamp(next.cursor_row, 1, Rows));
  }
  int shape = std::max(0, next.cursor_shape);
  if (caps.cursor_shape && shape != shown.cursor_shape) {
    out += "\x1b[";
    Append_Number(out, shape);
    out += " q";
    shown.cursor_shape = shape;
  }
  if (next.cursor_visible && shown.cursor_visible != 1) {
    out += "\x1b[?25h";
    shown.cursor_visible = 1;
  }
  std::memcpy(shown.cells, next.cells, CellBytes);
  shown.cursor_col = p.col;
  shown.cursor_row = p.row;
  shown.attr = p.attr;
  shown.valid = true;
}

}  // namespace Console
