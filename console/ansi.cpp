// The console driver behind standard output.
#include "console/ansi.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/colours.h"
#include "console/console.h"

namespace Console {

namespace {

using enum AnsiState;

constexpr int MaxParam = 9999;

struct Screen {
  uint8_t* Cells;
  int Rows;
  int& Col;
  int& Row;
};

void Fill(const Screen& s, int from, int to, uint8_t attr) {  // cell indices, to exclusive
  for (int i = from; i < to; ++i) {
    s.Cells[i * 2] = ' ';
    s.Cells[i * 2 + 1] = attr;
  }
}

int Index(const Screen& s) {
  return (s.Row - 1) * Columns + (s.Col - 1);
}

void Line_Feed(const Screen& s, uint8_t attr) {
  if (s.Row < s.Rows) {
    ++s.Row;
    return;
  }
  std::memmove(s.Cells, s.Cells + Columns * 2, static_cast<size_t>((s.Rows - 1) * Columns * 2));
  Fill(s, (s.Rows - 1) * Columns, s.Rows * Columns, attr);
}

void Put_Char(const Screen& s, uint8_t c, uint8_t attr) {
  uint8_t* cell = s.Cells + Index(s) * 2;
  cell[0] = c;
  cell[1] = attr;
  if (++s.Col > Columns) {
    s.Col = 1;
    Line_Feed(s, attr);
  }
}

// The colours SGR works on: reverse video is applied only when the
// attribute is made.
struct SgrColours {
  int Fg;  // DOS colour numbers 0-7
  int Bg;
  bool Bold;
  bool Blink;
  bool Reverse;
};

SgrColours Unswapped(const AnsiDriver& d) {
  uint8_t a = d.Attr;
  if (d.Reverse) a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
  return {a & 0x07, (a >> 4) & 0x07, (a & 0x08) != 0, (a & 0x80) != 0, d.Reverse};
}

// 38 and 48 at p[i], the extended colours: 5;n or 2;r;g;b follow and are not
// SGR codes. The parameters they take; with another form after them, all
// that is left, since what it means is not known.
size_t Extended_Colour_Length(const std::vector<int>& p, size_t i) {
  const int form = i + 1 < p.size() ? p[i + 1] : -1;
  if (form == 5) return 3;
  if (form == 2) return 5;
  return p.size() - i;
}

// Applies the SGR code p[i]; the parameters it takes. Unknown codes change
// nothing.
size_t Apply_Sgr(SgrColours& c, const std::vector<int>& p, size_t i) {
  const int n = p[i];
  if (n >= 30 && n <= 37) {
    c.Fg = Dos_To_Ansi(static_cast<uint8_t>(n - 30));
  } else if (n >= 40 && n <= 47) {
    c.Bg = Dos_To_Ansi(static_cast<uint8_t>(n - 40));
  } else if (n == 38 || n == 48) {
    return Extended_Colour_Length(p, i);
  } else if (n == 0) {
    c = {7, 0, false, false, false};
  } else if (n == 1 || n == 22) {
    c.Bold = n == 1;
  } else if (n == 5 || n == 25) {
    c.Blink = n == 5;
  } else if (n == 7 || n == 27) {
    c.Reverse = n == 7;
  } else if (n == 39) {
    c.Fg = 7;
  } else if (n == 49) {
    c.Bg = 0;
  }
  return 1;
}

uint8_t Sgr_Attribute(const SgrColours& c) {
  const int bold = c.Bold ? 8 : 0;
  const int f = (c.Reverse ? c.Bg : c.Fg) | bold;
  const int b = c.Reverse ? c.Fg : c.Bg;
  return static_cast<uint8_t>((c.Blink ? 0x80 : 0) | (b << 4) | f);
}

void Select_Graphic_Rendition(AnsiDriver& d, const std::vector<int>& p) {
  SgrColours c = Unswapped(d);
  for (size_t i = 0; i < p.size();) i += Apply_Sgr(c, p, i);
  d.Reverse = c.Reverse;
  d.Attr = Sgr_Attribute(c);
}

void Dispatch(AnsiDriver& d, const Screen& s, uint8_t final_byte) {
  // Only plain numeric parameters are ours; anything with a private marker,
  // an intermediate byte or a sub-parameter is somebody else's and dropped.
  for (char ch : d.Params) {
    if (!(ch == ';' || (ch >= '0' && ch <= '9'))) return;
  }
  std::vector<int> p = Parameters(d.Params, MaxParam);
  if (p.empty()) p.push_back(0);  // no parameter is one of 0
  int n = std::max(1, p[0]);      // a count: missing or 0 means 1
  switch (final_byte) {
    case 'm':
      Select_Graphic_Rendition(d, p);
      break;
    case 'A':
      s.Row = std::max(1, s.Row - n);
      break;
    case 'B':
      s.Row = std::min(s.Rows, s.Row + n);
      break;
    case 'C':
      s.Col = std::min(Columns, s.Col + n);
      break;
    case 'D':
      s.Col = std::max(1, s.Col - n);
      break;
    case 'H':
    case 'f':
      s.Row = std::clamp(p[0], 1, s.Rows);
      s.Col = std::clamp(p.size() > 1 ? p[1] : 1, 1, Columns);
      break;
    case 's':
      d.SavedCol = s.Col;
      d.SavedRow = s.Row;
      break;
    case 'u':
      s.Col = std::clamp(d.SavedCol, 1, Columns);
      s.Row = std::clamp(d.SavedRow, 1, s.Rows);
      break;
    case 'K': {
      int line = (s.Row - 1) * Columns;
      if (p[0] == 0) Fill(s, Index(s), line + Columns, d.Attr);
      if (p[0] == 1) Fill(s, line, Index(s) + 1, d.Attr);
      if (p[0] == 2) Fill(s, line, line + Columns, d.Attr);
      break;
    }
    case 'J':
      if (p[0] == 0) Fill(s, Index(s), s.Rows * Columns, d.Attr);
      if (p[0] == 1) Fill(s, 0, Index(s) + 1, d.Attr);
      if (p[0] == 2) {
        Fill(s, 0, s.Rows * Columns, d.Attr);
        s.Col = s.Row = 1;
      }
      break;
    default:
      break;
  }
}

// A control byte outside of a sequence, or inside a CSI sequence.
void Control(const Screen& s, uint8_t c, uint8_t attr) {
  switch (c) {
    case '\r':
      s.Col = 1;
      break;
    case '\n':
      Line_Feed(s, attr);
      break;
    case '\b':
      if (s.Col > 1) --s.Col;
      break;
    case '\t':
      s.Col = std::min(Columns, (s.Col - 1) / 8 * 8 + 9);
      break;
    default:
      break;  // BEL and the rest: nothing to show
  }
}

// --- One function for each state: the byte c read in it.

void Ground_Byte(AnsiDriver& d, const Screen& s, uint8_t c) {
  if (c == Esc) {
    d.State = Escape;
  } else if (Is_C0(c)) {
    Control(s, c, d.Attr);
  } else {
    Put_Char(s, c, d.Attr);
  }
}

void Escape_Byte(AnsiDriver& d, const Screen& s, uint8_t c) {
  if (c == '[') {
    d.Params.clear();
    d.State = Csi;
  } else if (const StringKind string = String_Introducer(c); string != StringKind::None) {
    d.OpenString = string;
    d.State = String;
  } else if (c == Esc) {
    // a second ESC starts the sequence afresh
  } else if (Is_Intermediate(c)) {
    d.State = EscapeIgnore;
  } else if (Is_C0(c)) {
    d.State = Ground;  // a lone ESC before a control: the ESC is dropped
    Control(s, c, d.Attr);
  } else if (c >= 0x80) {
    d.State = Ground;
    Put_Char(s, c, d.Attr);
  } else {
    d.State = Ground;  // a two-byte sequence (ESC c, ESC 7 ...): dropped
  }
}

void Escape_Ignore_Byte(AnsiDriver& d, const Screen& s, uint8_t c) {
  if (c == Esc) {
    d.State = Escape;
  } else if (Is_Escape_Final(c)) {
    d.State = Ground;
  } else if (Is_C0(c)) {
    Control(s, c, d.Attr);
  } else if (c >= 0x80) {
    d.State = Ground;
    Put_Char(s, c, d.Attr);
  }
}

// States Csi and CsiIgnore: the bytes are the same, only Csi keeps them.
void Csi_Byte(AnsiDriver& d, const Screen& s, uint8_t c) {
  if (Is_Final(c)) {
    if (d.State == Csi) Dispatch(d, s, c);
    d.Params.clear();
    d.State = Ground;
  } else if (Is_Parameter(c) || Is_Intermediate(c)) {
    if (d.Params.size() >= MaxSequence) {
      d.State = CsiIgnore;
    } else if (d.State == Csi) {
      d.Params.push_back(static_cast<char>(c));
    }
  } else if (c == Esc) {
    d.Params.clear();
    d.State = Escape;
  } else if (c == Can || c == Sub) {  // the sequence is cancelled
    d.Params.clear();
    d.State = Ground;
  } else if (Is_C0(c)) {
    Control(s, c, d.Attr);  // executed in the middle of the sequence
  } else {
    d.Params.clear();  // 0x7F-0xFF end the sequence and are characters
    d.State = Ground;
    Put_Char(s, c, d.Attr);
  }
}

// ESC ends the string and starts a sequence; the backslash of the string
// terminator is then a two-byte sequence, dropped like others.
void String_Byte(AnsiDriver& d, uint8_t c) {
  const bool esc = c == Esc;
  if (!esc && !Ends_String(d.OpenString, c)) return;
  d.OpenString = StringKind::None;
  d.State = esc ? Escape : Ground;
}

}  // namespace

void Ansi_Write(AnsiDriver& d, uint8_t* cells, int rows, int& col, int& row, const uint8_t* data,
                size_t n) {
  if (rows < 1) return;
  Screen s{cells, rows, col, row};
  for (size_t i = 0; i < n; ++i) {
    // The cursor may have been put anywhere by the caller; keep it on the screen.
    col = std::clamp(col, 1, Columns);
    row = std::clamp(row, 1, rows);
    const uint8_t c = data[i];
    switch (d.State) {
      case Ground:
        Ground_Byte(d, s, c);
        break;
      case Escape:
        Escape_Byte(d, s, c);
        break;
      case EscapeIgnore:
        Escape_Ignore_Byte(d, s, c);
        break;
      case Csi:
      case CsiIgnore:
        Csi_Byte(d, s, c);
        break;
      case String:
        String_Byte(d, c);
        break;
    }
  }
}

}  // namespace Console
