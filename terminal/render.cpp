// The renderer: the shortest bytes that bring the terminal from the frame it
// shows to the next one.
#include "terminal/render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/cp437.h"
#include "base/utf8.h"
#include "console/colours.h"

namespace Terminal {

using Console::Cell_Offset;
using Console::CellBytes;
using Console::Columns;
using Console::Dos_To_Ansi;
using Console::RowBytes;
using Console::Rows;

namespace {

struct GlyphTable {
  std::array<std::array<char, 4>, 256> Bytes;
  std::array<uint8_t, 256> Len;
};

GlyphTable Build_Glyphs(bool utf8) {
  GlyphTable t{};
  for (int c = 0; c < 256; ++c) {
    auto& b = t.Bytes[c];
    uint8_t ch = static_cast<uint8_t>(c);
    if (!utf8) {
      b[0] = Base::Cp437_To_Ascii(ch);
      t.Len[c] = 1;
      continue;
    }
    t.Len[c] = static_cast<uint8_t>(Base::Utf8_Encode(Base::Cp437_To_Unicode(ch), b.data()));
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

constexpr uint8_t PadChar = 0xFA;

// What two blanks must share to look alike: their background; on a
// monochrome display (the cells in their look form, see Mono_Cell) also the
// underline, which a blank shows.
int Blank_Key(int attr, bool mono) {
  return mono ? (attr & 0x70) | ((attr & 0x07) == 1 ? 1 : 0) : attr & 0x70;
}

// The pad character without UTF-8 has bytes of its own, not a glyph.
bool Pad_Stand_In(uint8_t c, bool utf8) {
  return c == PadChar && !utf8;
}

// Whether two cells look the same on the terminal.
bool Looks_Same(uint8_t c1, uint8_t a1, uint8_t c2, uint8_t a2, const GlyphTable& g,
                const RenderCaps& caps) {
  if (Blank(c1) && Blank(c2))
    return Blank_Key(a1, caps.Monochrome) == Blank_Key(a2, caps.Monochrome);
  if (a1 != a2) return false;
  if (c1 == c2) return true;
  if (Pad_Stand_In(c1, caps.Utf8) || Pad_Stand_In(c2, caps.Utf8)) return false;
  return g.Len[c1] == g.Len[c2] &&
         std::memcmp(g.Bytes[c1].data(), g.Bytes[c2].data(), g.Len[c1]) == 0;
}

// A cell in its monochrome look form: blank cells as a space in 0x00, the
// others with the attribute 0x70 (reverse), 0x01 (underline) or 0x07
// (normal), each with 0x08 when bold. Blink is not shown.
void Mono_Cell(uint8_t& ch, uint8_t& attr) {
  MonoLook look = Mono_Look(attr);
  if (look.Blank) {
    ch = ' ';
    attr = 0x00;
    return;
  }
  attr = static_cast<uint8_t>((look.Reverse     ? 0x70
                               : look.Underline ? 0x01
                                                : 0x07) |
                              (look.Bold ? 0x08 : 0x00));
}

// The VGA's own RGB values of the 16 colours, in DOS order.
constexpr uint32_t VgaRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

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

// 38;2;R;G;B or 48;2;R;G;B for a DOS colour.
void Append_Rgb(std::string& params, int selector, int dos) {
  uint32_t rgb = VgaRgb[dos & 0x0F];
  Append_Param(params, selector);
  Append_Param(params, 2);
  Append_Param(params, static_cast<int>(rgb >> 16));
  Append_Param(params, static_cast<int>((rgb >> 8) & 0xFF));
  Append_Param(params, static_cast<int>(rgb & 0xFF));
}

// The choice between the two ways to a new attribute: a reset followed by the
// attribute's parameters (`reset`, the only way when the attribute shown is
// unknown, `from` < 0), or the changes from `from` alone, which
// `add_changes` appends to an empty string. The shorter is taken, the direct change
// at equal length.
template <typename Changes>
std::string Reset_Or_Direct(int from, const std::string& reset, Changes add_changes) {
  if (from < 0) return reset;
  std::string direct;
  add_changes(direct);
  return direct.size() <= reset.size() ? direct : reset;
}

// The monochrome form of Sgr_Params: bold, underline and reverse, no colour.
std::string Mono_Sgr_Params(int from, int to) {
  auto bold = [](int a) { return (a & 0x08) != 0; };
  auto underline = [](int a) { return (a & 0x77) == 0x01; };
  auto reverse = [](int a) { return (a & 0x70) == 0x70; };
  std::string reset = "0";
  if (bold(to)) Append_Param(reset, 1);
  if (underline(to)) Append_Param(reset, 4);
  if (reverse(to)) Append_Param(reset, 7);
  return Reset_Or_Direct(from, reset, [&](std::string& direct) {
    if (bold(to) != bold(from)) Append_Param(direct, bold(to) ? 1 : 22);
    if (underline(to) != underline(from)) Append_Param(direct, underline(to) ? 4 : 24);
    if (reverse(to) != reverse(from)) Append_Param(direct, reverse(to) ? 7 : 27);
  });
}

// The shortest SGR parameter string that takes the terminal from attribute
// `from` (-1 unknown) to `to`. Colours are always explicit: after a reset the
// colours are set again, since the terminal's default colours may be any.
std::string Sgr_Params(int from, int to, const RenderCaps& caps) {
  if (caps.Monochrome) return Mono_Sgr_Params(from, to);
  if (caps.VgaPalette) {
    std::string reset = "0";
    Append_Rgb(reset, 38, to & 0x0F);
    Append_Rgb(reset, 48, (to >> 4) & 0x07);
    if (to & 0x80) Append_Param(reset, 5);
    return Reset_Or_Direct(from, reset, [&](std::string& direct) {
      if ((to & 0x0F) != (from & 0x0F)) Append_Rgb(direct, 38, to & 0x0F);
      if ((to & 0x70) != (from & 0x70)) Append_Rgb(direct, 48, (to >> 4) & 0x07);
      if ((to & 0x80) != (from & 0x80)) Append_Param(direct, (to & 0x80) ? 5 : 25);
    });
  }
  bool eight = caps.Colours < 16;
  int fg = to & 0x0F;
  int bg = (to >> 4) & 0x07;
  bool blink = (to & 0x80) != 0;
  auto fg_code = [&](int f) {
    int a = Console::Dos_To_Ansi(static_cast<uint8_t>(f));
    if (eight) return 30 + (a & 7);
    return a < 8 ? 30 + a : 90 + a - 8;
  };
  int bg_code = 40 + Console::Dos_To_Ansi(static_cast<uint8_t>(bg));

  std::string reset = "0";
  if (eight && (fg & 8)) Append_Param(reset, 1);
  Append_Param(reset, fg_code(fg));
  Append_Param(reset, bg_code);
  if (blink) Append_Param(reset, 5);
  return Reset_Or_Direct(from, reset, [&](std::string& direct) {
    int old_fg = from & 0x0F;
    if (eight) {
      if ((fg & 8) != (old_fg & 8)) Append_Param(direct, (fg & 8) ? 1 : 22);
      if ((fg & 7) != (old_fg & 7)) Append_Param(direct, fg_code(fg));
    } else if (fg != old_fg) {
      Append_Param(direct, fg_code(fg));
    }
    if (bg != ((from >> 4) & 0x07)) Append_Param(direct, bg_code);
    if (blink != ((from & 0x80) != 0)) Append_Param(direct, blink ? 5 : 25);
  });
}

// One pass of painting: the terminal's cursor and SGR state as the bytes so
// far leave them, and the cells as they are then shown.
struct Painter {
  const RenderCaps& Caps;
  const GlyphTable& Glyphs;
  const uint8_t* Next;  // the cells wanted
  std::string& Out;
  uint8_t* Now;  // the cells the terminal shows, with the colours they really have
  int Col;       // 0: unknown
  int Row;
  int Attr;  // -1: unknown

  static size_t Index(int c, int r) { return static_cast<size_t>(Cell_Offset(c, r)); }
  uint8_t Ch(int c, int r) const { return Next[Index(c, r)]; }
  uint8_t At(int c, int r) const { return Next[Index(c, r) + 1]; }

  void Shows(int c, int r, uint8_t ch, int a) {
    Now[Index(c, r)] = ch;
    Now[Index(c, r) + 1] = static_cast<uint8_t>(a);
  }

  void Set_Attr(int to) {
    if (to == Attr) return;
    std::string params = Sgr_Params(Attr, to, Caps);
    Attr = to;
    if (params.empty()) return;
    Out += "\x1b[";
    Out += params;
    Out.push_back('m');
  }

  // The colour that cell (c, r) can be written in: its own, or for a blank
  // anything with its background, preferably the colour already set. On a
  // monochrome display the foreground carries the underline: always its own.
  int Attr_For(int c, int r) const {
    uint8_t a = At(c, r);
    if (!Blank(Ch(c, r)) || Attr < 0 || Caps.Monochrome) return a;
    return (Attr & 0x8F) | Background(a);
  }

  void Put_Glyph(uint8_t ch) {
    if (!Pad_Stand_In(ch, Caps.Utf8)) {
      Out.append(Glyphs.Bytes[ch].data(), Glyphs.Len[ch]);
    } else if (!Caps.PadStandIn.empty()) {
      Out += Caps.PadStandIn;
    } else if (Caps.Monochrome && (Attr & 0x77) == 0x01) {
      Out.push_back(' ');  // underlined already
    } else {
      Out += "\x1b[4m \x1b[24m";
    }
  }

  void Put_In(int c, int r, int a) {
    Set_Attr(a);
    uint8_t ch = Ch(c, r);
    Put_Glyph(ch);
    Shows(c, r, ch, Attr);
    // After column 80 the cursor waits at the margin; where the next write
    // would go differs between terminals, so it counts as unknown.
    Col = c < Columns ? c + 1 : 0;
    Row = c < Columns ? r : 0;
  }

  void Put(int c, int r) { Put_In(c, r, Attr_For(c, r)); }

  // Brings the cursor to (c, r): not at all, by writing the cells in between
  // again when they need no colour change and that is shorter, or by the
  // shortest move.
  void Go_To(int c, int r) {
    if (Col == c && Row == r) return;
    int move = Cup_Cost(c, r);
    bool relative = false;
    if (Col > 0) {
      int steps = Step_Cost(c - Col) + Step_Cost(r - Row);
      if (steps < move) {
        move = steps;
        relative = true;
      }
    }
    // Back along the row, BS costs a byte a column.
    if (Col > 0 && Row == r && c < Col && Col - c < move) {
      Out.append(static_cast<size_t>(Col - c), '\b');
      Col = c;
      return;
    }
    if (Col > 0 && Row == r && Col < c && c - Col <= move && Attr >= 0) {
      int bridge = 0;
      for (int x = Col; x < c && bridge < move; ++x) {
        uint8_t ch = Ch(x, r);
        if (Pad_Stand_In(ch, Caps.Utf8) ||
            !Looks_Same(ch, static_cast<uint8_t>(Attr), ch, At(x, r), Glyphs, Caps)) {
          bridge = move;
          break;
        }
        bridge += Glyphs.Len[ch];
      }
      if (bridge < move) {
        for (int x = Col; x < c; ++x) {
          uint8_t ch = Ch(x, r);
          Out.append(Glyphs.Bytes[ch].data(), Glyphs.Len[ch]);
          Shows(x, r, ch, Attr);
        }
        Col = c;
        return;
      }
    }
    if (relative) {
      Append_Step(Out, r - Row, 'B', 'A');
      Append_Step(Out, c - Col, 'C', 'D');
    } else {
      Out += "\x1b[";
      if (r > 1 || c > 1) Append_Number(Out, r);
      if (c > 1) {
        Out.push_back(';');
        Append_Number(Out, c);
      }
      Out.push_back('H');
    }
    Col = c;
    Row = r;
  }
};

// EL may be used: it fills with the background colour and ends at column 80.
bool May_Erase_Line(const RenderCaps& caps) {
  return caps.Bce && !caps.Monochrome && caps.TerminalCols == Columns;
}

// ED 2 may be used: it fills with the background colour and covers only the
// 80 x 25 screen.
bool May_Erase_Screen(const RenderCaps& caps) {
  return May_Erase_Line(caps) && caps.TerminalRows == Rows;
}

// Paints every cell of `next` that does not look like the same cell of
// `shown` (every cell when `shown` is null), row by row.
void Paint(Painter& p, const uint8_t* shown) {
  auto changed = [&](int c, int r) {
    if (!shown) return true;
    size_t i = Painter::Index(c, r);
    return !Looks_Same(shown[i], shown[i + 1], p.Next[i], p.Next[i + 1], p.Glyphs, p.Caps);
  };
  for (int r = 1; r <= Rows; ++r) {
    const size_t row = static_cast<size_t>(Cell_Offset(1, r));
    if (shown && std::memcmp(shown + row, p.Next + row, RowBytes) == 0) continue;
    // The row's trailing blanks of one background can be erased with EL when
    // enough of them changed.
    int erase_from = Columns + 1;
    if (May_Erase_Line(p.Caps)) {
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
        if (p.Attr < 0 || Background(p.Attr) != tail_bg) {
          int to = p.Attr < 0 ? p.At(first, r) : (p.Attr & 0x8F) | tail_bg;
          sgr = 3 + static_cast<int>(Sgr_Params(p.Attr, to, p.Caps).size());
        }
        if (count > 3 + sgr) erase_from = first;
      }
    }
    for (int c = 1; c <= Columns; ++c) {
      if (c == erase_from) {
        p.Go_To(c, r);
        p.Set_Attr(p.Attr_For(c, r));
        p.Out += "\x1b[K";
        for (int x = c; x <= Columns; ++x) p.Shows(x, r, ' ', p.Attr);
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
// shorter one. The painter comes with the cursor and the colour unknown:
// Render forgets them when the screen is not known.
void Repaint(Painter& p) {
  if (May_Erase_Screen(p.Caps)) {
    int blanks[8] = {};
    int attrs[256] = {};
    for (int i = 0; i < Columns * Rows; ++i) {
      uint8_t a = p.Next[i * 2 + 1];
      ++attrs[a];
      if (Blank(p.Next[i * 2])) ++blanks[Background(a) >> 4];
    }
    int bg = static_cast<int>(std::max_element(blanks, blanks + 8) - blanks) << 4;
    int clear_attr = -1;
    for (int a = 0; a < 256; ++a) {
      if (Background(a) != bg) continue;
      if (clear_attr < 0 || attrs[a] > attrs[clear_attr]) clear_attr = a;
    }
    std::string cleared;
    std::array<uint8_t, CellBytes> cleared_cells;
    Painter q{p.Caps, p.Glyphs, p.Next, cleared, cleared_cells.data(), 0, 0, -1};
    q.Go_To(1, 1);
    q.Set_Attr(clear_attr);
    cleared += "\x1b[2J";
    for (int i = 0; i < Columns * Rows; ++i) {
      cleared_cells[i * 2] = ' ';
      cleared_cells[i * 2 + 1] = static_cast<uint8_t>(clear_attr);
    }
    Paint(q, cleared_cells.data());  // in place, as Render paints
    std::string full;
    std::array<uint8_t, CellBytes> full_cells;
    Painter f{p.Caps, p.Glyphs, p.Next, full, full_cells.data(), 0, 0, -1};
    Paint(f, nullptr);
    const Painter& best = cleared.size() <= full.size() ? q : f;
    p.Out += best.Out;
    std::memcpy(p.Now, best.Now, CellBytes);
    p.Col = best.Col;
    p.Row = best.Row;
    p.Attr = best.Attr;
    return;
  }
  Paint(p, nullptr);
}

}  // namespace

MonoLook Mono_Look(uint8_t attr) {
  MonoLook look;
  if (attr == 0x00 || attr == 0x08 || attr == 0x80 || attr == 0x88) {
    look.Blank = true;
    return look;
  }
  if ((attr & 0x77) == 0x70) {
    look.Reverse = true;
  } else if ((attr & 0x07) == 1) {
    look.Underline = true;
  }
  look.Bold = (attr & 0x08) != 0;
  return look;
}

void Render(TermScreen& shown, const RenderInput& next, const RenderCaps& caps, std::string& out) {
  if (next.EndingClear) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    shown.Valid = false;
    return;
  }
  // Where every blank is a painted space (no erase fills it with its colour),
  // a repaint waits for a frame that places the cursor: the frames before it
  // (standard output's writes at the start, the banner) would paint each
  // blank once more under what the next frames draw over it. Nothing is sent
  // meanwhile, and the screen stays unknown.
  if (!shown.Valid && next.CursorCol <= 0 && !May_Erase_Screen(caps)) return;
  if (!shown.Valid) {
    shown.CursorCol = shown.CursorRow = 0;
    shown.Attr = -1;
    shown.CursorShape = -1;
    shown.CursorVisible = -1;
  }
  const uint8_t* cells = next.Cells;
  std::array<uint8_t, CellBytes> looks;
  if (caps.Monochrome) {
    std::memcpy(looks.data(), next.Cells, CellBytes);
    for (int i = 0; i < CellBytes; i += 2) Mono_Cell(looks[i], looks[i + 1]);
    cells = looks.data();
  }
  // Hidden first, so that painting does not show the cursor running about.
  if (!next.CursorVisible && shown.CursorVisible != 0) {
    out += "\x1b[?25l";
    shown.CursorVisible = 0;
  }
  // A cell is compared with what `shown` holds before it is painted, so the
  // painting notes what the terminal shows in `shown` itself.
  uint8_t* now = shown.Cells;
  Painter p{caps, Glyphs(caps.Utf8), cells, out, now, shown.CursorCol, shown.CursorRow, shown.Attr};
  if (shown.Valid) {
    Paint(p, shown.Cells);
  } else {
    Repaint(p);
  }
  if (next.CursorVisible && next.CursorCol > 0) {
    const int c = std::clamp(next.CursorCol, 1, Columns);
    const int r = std::clamp(next.CursorRow, 1, Rows);
    // The cell under the cursor in its exact colours, whatever a blank's
    // foreground may be elsewhere.
    const size_t i = Painter::Index(c, r);
    if (now[i] != cells[i] || now[i + 1] != cells[i + 1]) {
      p.Go_To(c, r);
      p.Put_In(c, r, cells[i + 1]);
    }
    p.Go_To(c, r);
  }
  int shape = std::max(0, next.CursorShape);
  if (caps.CursorShape && shape != shown.CursorShape) {
    out += "\x1b[";
    Append_Number(out, shape);
    out += " q";
    shown.CursorShape = shape;
  }
  if (next.CursorVisible && shown.CursorVisible != 1) {
    out += "\x1b[?25h";
    shown.CursorVisible = 1;
  }
  shown.CursorCol = p.Col;
  shown.CursorRow = p.Row;
  shown.Attr = p.Attr;
  shown.Valid = true;
}

}  // namespace Terminal
