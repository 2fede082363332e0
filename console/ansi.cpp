// The console driver behind standard output.
#include "console/ansi.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/colours.h"
#include "console/console.h"

namespace Console {

namespace {

// Parser states. A sequence may end in a later write, so the state and the
// bytes read so far live in the driver.
enum State : int {
  Ground = 0,
  Escape,        // after ESC
  EscapeIgnore,  // ESC and intermediate bytes: wait for the final byte, drop it
  Csi,           // after ESC [
  CsiIgnore,     // a CSI sequence that is dropped whole (private, too long)
  String,        // OSC, DCS, SOS, PM, APC: up to BEL, or ESC (ESC backslash ends it)
};

constexpr uint8_t Esc = 0x1B;
constexpr size_t MaxParams = 64;  // longer parameter strings are not ours
constexpr int MaxParam = 9999;

struct Screen {
  uint8_t* cells;
  int rows;
  int& col;
  int& row;
};

void Fill(const Screen& s, int from, int to, uint8_t attr) {  // cell indices, to exclusive
  for (int i = from; i < to; ++i) {
    s.cells[i * 2] = ' ';
    s.cells[i * 2 + 1] = attr;
  }
}

int Index(const Screen& s) {
  return (s.row - 1) * Columns + (s.col - 1);
}

void Line_Feed(const Screen& s, uint8_t attr) {
  if (s.row < s.rows) {
    ++s.row;
    return;
  }
  std::memmove(s.cells, s.cells + Columns * 2, static_cast<size_t>((s.rows - 1) * Columns * 2));
  Fill(s, (s.rows - 1) * Columns, s.rows * Columns, attr);
}

void Put_Char(const Screen& s, uint8_t c, uint8_t attr) {
  uint8_t* cell = s.cells + Index(s) * 2;
  cell[0] = c;
  cell[1] = attr;
  if (++s.col > Columns) {
    s.col = 1;
    Line_Feed(s, attr);
  }
}

// The numbers of a parameter string; an empty parameter is 0.
std::vector<int> Numbers(const std::string& params) {
  std::vector<int> out(1, 0);
  for (char ch : params) {
    if (ch == ';') {
      out.push_back(0);
    } else {
      out.back() = std::min(MaxParam, out.back() * 10 + (ch - '0'));
    }
  }
  return out;
}

void Select_Graphic_Rendition(AnsiDriver& d, const std::vector<int>& p) {
  // Work on the unswapped colours; reverse video is applied at the end.
  uint8_t a = d.attr;
  if (d.reverse) a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
  int fg = a & 0x07;
  int bg = (a >> 4) & 0x07;
  bool bold = (a & 0x08) != 0;
  bool blink = (a & 0x80) != 0;
  for (size_t i = 0; i < p.size(); ++i) {
    int n = p[i];
    if (n == 0) {
      fg = 7;
      bg = 0;
      bold = blink = d.reverse = false;
    } else if (n == 1) {
      bold = true;
    } else if (n == 22) {
      bold = false;
    } else if (n == 5) {
      blink = true;
    } else if (n == 25) {
      blink = false;
    } else if (n == 7) {
      d.reverse = true;
    } else if (n == 27) {
      d.reverse = false;
    } else if (n >= 30 && n <= 37) {
      fg = Dos_To_Ansi(static_cast<uint8_t>(n - 30));
    } else if (n == 39) {
      fg = 7;
    } else if (n >= 40 && n <= 47) {
      bg = Dos_To_Ansi(static_cast<uint8_t>(n - 40));
    } else if (n == 49) {
      bg = 0;
    } else if (n == 38 || n == 48) {
      // Extended colours: 5;n or 2;r;g;b follow and are not SGR codes.
      if (i + 1 < p.size() && p[i + 1] == 5) {
        i += 2;
      } else if (i + 1 < p.size() && p[i + 1] == 2) {
        i += 4;
      } else {
        break;
      }
    }
  }
  int f = fg | (bold ? 8 : 0);
  int b = bg;
  if (d.reverse) {
    f = bg | (bold ? 8 : 0);
    b = fg;
  }
  d.attr = static_cast<uint8_t>((blink ? 0x80 : 0) | (b << 4) | f);
}

void Dispatch(AnsiDriver& d, const Screen& s, uint8_t final_byte) {
  // Only plain numeric parameters are ours; anything with a private marker,
  // an intermediate byte or a sub-parameter is somebody else's and dropped.
  for (char ch : d.params) {
    if (!(ch == ';' || (ch >= '0' && ch <= '9'))) return;
  }
  std::vector<int> p = Numbers(d.params);
  int n = std::max(1, p[0]);  // a count: missing or 0 means 1
  switch (final_byte) {
    case 'm':
      Select_Graphic_Rendition(d, p);
      break;
    case 'A':
      s.row = std::max(1, s.row - n);
      break;
    case 'B':
      s.row = std::min(s.rows, s.row + n);
      break;
    case 'C':
      s.col = std::min(Columns, s.col + n);
      break;
    case 'D':
      s.col = std::max(1, s.col - n);
      break;
    case 'H':
    case 'f':
      s.row = std::clamp(p[0], 1, s.rows);
      s.col = std::clamp(p.size() > 1 ? p[1] : 1, 1, Columns);
      break;
    case 's':
      d.saved_col = s.col;
      d.saved_row = s.row;
      break;
    case 'u':
      s.col = std::clamp(d.saved_col, 1, Columns);
      s.row = std::clamp(d.saved_row, 1, s.rows);
      break;
    case 'K': {
      int line = (s.row - 1) * Columns;
      if (p[0] == 0) Fill(s, Index(s), line + Columns, d.attr);
      if (p[0] == 1) Fill(s, line, Index(s) + 1, d.attr);
      if (p[0] == 2) Fill(s, line, line + Columns, d.attr);
      break;
    }
    case 'J':
      if (p[0] == 0) Fill(s, Index(s), s.rows * Columns, d.attr);
      if (p[0] == 1) Fill(s, 0, Index(s) + 1, d.attr);
      if (p[0] == 2) {
        Fill(s, 0, s.rows * Columns, d.attr);
        s.col = s.row = 1;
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
      s.col = 1;
      break;
    case '\n':
      Line_Feed(s, attr);
      break;
    case '\b':
      if (s.col > 1) --s.col;
      break;
    case '\t':
      s.col = std::min(Columns, (s.col - 1) / 8 * 8 + 9);
      break;
    default:
      break;  // BEL and the rest: nothing to show
  }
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
    uint8_t c = data[i];
    switch (d.state) {
      case Ground:
        if (c == Esc) {
          d.state = Escape;
        } else if (c < 0x20) {
          Control(s, c, d.attr);
        } else {
          Put_Char(s, c, d.attr);
        }
        break;
      case Escape:
        if (c == '[') {
          d.params.clear();
          d.state = Csi;
        } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
          d.state = String;
        } else if (c == Esc) {
          // a second ESC starts the sequence afresh
        } else if (c >= 0x20 && c <= 0x2F) {
          d.state = EscapeIgnore;
        } else if (c < 0x20) {
          d.state = Ground;  // a lone ESC before a control: the ESC is dropped
          Control(s, c, d.attr);
        } else if (c >= 0x80) {
          d.state = Ground;
          Put_Char(s, c, d.attr);
        } else {
          d.state = Ground;  // a two-byte sequence (ESC c, ESC 7 ...): dropped
        }
        break;
      case EscapeIgnore:
        if (c == Esc) {
          d.state = Escape;
        } else if (c >= 0x30 && c <= 0x7E) {
          d.state = Ground;
        } else if (c < 0x20) {
          Control(s, c, d.attr);
        } else if (c >= 0x80) {
          d.state = Ground;
          Put_Char(s, c, d.attr);
        }
        break;
      case Csi:
      case CsiIgnore:
        if (c >= 0x40 && c <= 0x7E) {
          if (d.state == Csi) Dispatch(d, s, c);
          d.params.clear();
          d.state = Ground;
        } else if (c >= 0x20 && c <= 0x3F) {
          if (d.params.size() >= MaxParams) {
            d.state = CsiIgnore;
          } else if (d.state == Csi) {
            d.params.push_back(static_cast<char>(c));
          }
        } else if (c == Esc) {
          d.params.clear();
          d.state = Escape;
        } else if (c == 0x18 || c == 0x1A) {  // CAN, SUB: the sequence is cancelled
          d.params.clear();
          d.state = Ground;
        } else if (c < 0x20) {
          Control(s, c, d.attr);  // executed in the middle of the sequence
        } else {
          d.params.clear();  // 0x7F-0xFF end the sequence and are characters
          d.state = Ground;
          Put_Char(s, c, d.attr);
        }
        break;
      case String:
        // ESC ends the string and starts a sequence; the backslash of the
        // string terminator is then a two-byte sequence, dropped like others.
        if (c == Esc) {
          d.state = Escape;
        } else if (c == 0x07 || c == 0x18 || c == 0x1A) {
          d.state = Ground;
        }
        break;
      default:
        d.state = Ground;
        break;
    }
  }
}

}  // namespace Console
