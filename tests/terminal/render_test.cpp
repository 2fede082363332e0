/*
 * Tests Render, which takes a grid of character and attribute bytes plus a cursor and produces the
 * escape sequences that bring a terminal to that picture. A TermScreen is passed from one call to
 * the next and holds what the terminal already shows, so the order of the calls decides which
 * bytes come out. One group of tests compares the output with exact strings. The other feeds the
 * output to RefTerm, a small terminal model that records faults, and then has Difference compare
 * the model's cells and cursor with the frame. The exact strings pin down how short an update is,
 * while the model tests only that the picture is right.
 */
#include "terminal/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "common/show_bytes.h"
#include "console/colours.h"
#include "console/console.h"

namespace {

using Console::CellBytes;
using Console::Columns;
using Console::Rows;
using Terminal::Render;
using Terminal::RenderCaps;
using Terminal::RenderInput;
using Terminal::TermScreen;

// A frame: blank cells in light grey on black, the cursor visible at (1, 1).
struct Frame {
  // Two bytes a cell, character then attribute, row after row. Column 10 of row 5 starts at ((5 -
  // 1) * 80 + 9) * 2 = 658.
  uint8_t cells[CellBytes];
  // Columns and rows count from 1. Some frames set col to 0, which asks for no particular place,
  // and the cursor then stays where the painting ends.
  int col = 1;
  int row = 1;
  int shape = 0;
  bool visible = true;

  Frame() { Fill(0x07); }
  void Fill(uint8_t attr) {
    for (int i = 0; i < CellBytes; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = attr;
    }
  }
  // There is no clipping: text that passes column 80 runs on into the next row, and text that
  // passes the last cell would write outside the array. Callers keep within the grid.
  void Put(int c, int r, const std::string& text, uint8_t attr = 0x07) {
    for (unsigned char ch : text) {
      size_t i = static_cast<size_t>(((r - 1) * Columns + (c - 1)) * 2);
      cells[i] = ch;
      cells[i + 1] = attr;
      ++c;
    }
  }
  RenderInput Input() const { return RenderInput{cells, col, row, shape, visible}; }
};

// The defaults describe the most capable terminal in these tests, so a case names only what it
// takes away. The helpers below take the caps by value and return the changed copy, which lets
// them be nested, as in Acs_Pad(Caps(false)).
RenderCaps Caps(bool utf8 = true, int colours = 16, bool shape = true, bool bce = true) {
  RenderCaps caps;
  caps.Utf8 = utf8;
  caps.Colours = colours;
  caps.CursorShape = shape;
  caps.Bce = bce;
  return caps;
}

RenderCaps Mono(RenderCaps caps) {
  caps.Monochrome = true;
  return caps;
}
RenderCaps Vga_Colours(RenderCaps caps) {
  caps.VgaPalette = true;
  return caps;
}
RenderCaps Acs_Pad(RenderCaps caps) {
  caps.PadStandIn = "\x1b(0~\x1b(B";
  return caps;
}
RenderCaps Larger(RenderCaps caps, int cols, int rows) {
  caps.TerminalCols = cols;
  caps.TerminalRows = rows;
  return caps;
}

struct UpdateCase {
  const char* name;
  RenderCaps caps;
  std::function<void(Frame&)> before;  // applied to the blank frame
  // Because it starts from a copy, a cursor or attribute set in `before` stays in force unless
  // this changes it.
  std::function<void(Frame&)> after;   // applied to a copy of `before`
  std::string bytes;                   // what bringing the terminal from one to the other sends
};

void Nothing(Frame&) {}

// The parentheses matter: with braces the string would be the two characters 80 and 'x'.
const std::string Row_Of_80_X(80, 'x');

// Expected bytes start from the state the first render left: cursor at (1, 1) and pen in light
// grey on black, unless `before` changed them. That is why most painting cases end in ESC[H, which
// takes the cursor home, and why a cell in 0x07 usually needs no colour sequence.
const UpdateCase Update_Cases[] = {
    {"nothing changed", Caps(), Nothing, Nothing, ""},
    {"blanks that differ only in foreground look alike", Caps(), Nothing,
     [](Frame& f) { f.Put(5, 5, std::string(" \0\xff", 3), 0x0F); }, ""},
    {"one cell", Caps(), Nothing, [](Frame& f) { f.Put(10, 5, "A"); }, "\x1b[5;10HA\x1b[H"},
    {"a run", Caps(), Nothing, [](Frame& f) { f.Put(10, 5, "ABC"); }, "\x1b[5;10HABC\x1b[H"},
    {"a cursor that may wait stays where the painting ends", Caps(), Nothing,
     [](Frame& f) {
       f.Put(10, 5, "ABC");
       f.col = 0;
     },
     "\x1b[5;10HABC"},
    {"a small gap is written over", Caps(), Nothing,
     [](Frame& f) {
       // After the A the cursor is in column 11, two cells short of the B. Two blanks cost two
       // bytes, ESC[2C would cost four.
       f.Put(10, 5, "A");
       f.Put(13, 5, "B");
     },
     "\x1b[5;10HA  B\x1b[H"},
    {"a wider gap is moved over", Caps(), Nothing,
     [](Frame& f) {
       // Here nine cells lie between the cursor and the B, so the four bytes of ESC[9C win over
       // nine blanks.
       f.Put(10, 5, "A");
       f.Put(20, 5, "B");
     },
     "\x1b[5;10HA\x1b[9CB\x1b[H"},
    {"a gap in another colour is moved over", Caps(), [](Frame& f) { f.Put(11, 5, "xy", 0x1E); },
     [](Frame& f) {
       // The first render painted "xy" last and left the pen in yellow on blue, so the A needs
       // 37;40 first. Writing the gap again would mean changing colours twice more, so the cursor
       // steps over it.
       f.Put(10, 5, "A");
       f.Put(13, 5, "B");
     },
     "\x1b[5;10H\x1b[37;40mA\x1b[2CB\x1b[H"},
    {"a cell just behind the cursor: BS", Caps(),
     [](Frame& f) {
       // The cursor stands at column 21. One BS brings it to 20 and writing the digit brings it
       // back to 21, where the frame wants it, so no closing move is sent.
       f.Put(20, 3, "1");
       f.col = 21;
       f.row = 3;
     },
     [](Frame& f) { f.Put(20, 3, "2"); }, "\b2"},
    {"two cells behind the cursor", Caps(),
     [](Frame& f) {
       f.Put(20, 3, "99");
       f.col = 22;
       f.row = 3;
     },
     [](Frame& f) { f.Put(20, 3, "10"); }, "\b\b10"},
    {"colour change", Caps(), Nothing, [](Frame& f) { f.Put(10, 5, "A", 0x1E); },
     "\x1b[5;10H\x1b[93;44mA\x1b[H"},
    {"bright foreground on 8 colours is bold", Caps(true, 8), Nothing,
     [](Frame& f) { f.Put(10, 5, "A", 0x1E); }, "\x1b[5;10H\x1b[1;33;44mA\x1b[H"},
    {"bright and back on 16 colours", Caps(), Nothing,
     [](Frame& f) {
       // With 16 colours bright white and light grey are separate codes, 97 and 37, and bold is
       // not involved.
       f.Put(10, 5, "A", 0x0F);
       f.Put(11, 5, "B", 0x07);
     },
     "\x1b[5;10H\x1b[97mA\x1b[37mB\x1b[H"},
    {"bright and back on 8 colours", Caps(true, 8), Nothing,
     [](Frame& f) {
       // With 8 colours both cells have foreground 37 and differ only in bold, so 1 and 22 are
       // enough.
       f.Put(10, 5, "A", 0x0F);
       f.Put(11, 5, "B", 0x07);
     },
     "\x1b[5;10H\x1b[1mA\x1b[22mB\x1b[H"},
    {"blink on and off", Caps(), Nothing,
     [](Frame& f) {
       // The top bit of the attribute is blink: 0x87 is 0x07 with blink, so 5 and 25 switch it
       // without touching the colours.
       f.Put(10, 5, "A", 0x87);
       f.Put(11, 5, "B", 0x07);
     },
     "\x1b[5;10H\x1b[5mA\x1b[25mB\x1b[H"},
    {"a reset when it is shorter", Caps(), Nothing,
     [](Frame& f) {
       // From blinking white on blue back to 0x07, the changes one by one would be 37;40;25. A
       // reset with both colours, 0;37;40, is one byte shorter. The colours must follow the 0,
       // since a reset leaves the terminal's own defaults.
       f.Put(10, 5, "A", 0x9F);
       f.Put(11, 5, "B", 0x07);
     },
     "\x1b[5;10H\x1b[97;44;5mA\x1b[0;37;40mB\x1b[H"},
    {"glyphs as UTF-8", Caps(), Nothing, [](Frame& f) { f.Put(10, 5, "\xc4\xda\xfa"); },
     "\x1b[5;10H\xe2\x94\x80\xe2\x94\x8c\xc2\xb7\x1b[H"},
    {"glyphs as ASCII stand-ins", Caps(false), Nothing,
     [](Frame& f) { f.Put(10, 5, "\xc4\xda\xfa"); }, "\x1b[5;10H-+\x1b[4m \x1b[24m\x1b[H"},
    {"cursor only", Caps(), Nothing,
     [](Frame& f) {
       f.col = 40;
       f.row = 12;
     },
     "\x1b[12;40H"},
    {"cursor one right writes the cell again", Caps(), Nothing, [](Frame& f) { f.col = 2; }, " "},
    {"cursor one down", Caps(), Nothing, [](Frame& f) { f.row = 2; }, "\x1b[B"},
    {"cursor shape", Caps(), Nothing, [](Frame& f) { f.shape = 2; }, "\x1b[2 q"},
    {"cursor shape without DECSCUSR", Caps(true, 16, false), Nothing, [](Frame& f) { f.shape = 2; },
     ""},
    {"hidden cursor is not moved", Caps(), Nothing,
     [](Frame& f) {
       // The column changes too, but a hidden cursor's place can't be seen, so only the hiding is
       // sent.
       f.visible = false;
       f.col = 40;
     },
     "\x1b[?25l"},
    {"cursor shown again", Caps(), [](Frame& f) { f.visible = false; },
     [](Frame& f) { f.visible = true; }, "\x1b[?25h"},
    {"a cleared row is erased", Caps(), [](Frame& f) { f.Put(1, 5, Row_Of_80_X); },
     [](Frame& f) { f.Put(1, 5, std::string(80, ' ')); }, "\x1b[5H\x1b[K\x1b[H"},
    {"a row cleared to another background", Caps(), [](Frame& f) { f.Put(1, 5, Row_Of_80_X); },
     [](Frame& f) { f.Put(1, 5, std::string(80, ' '), 0x17); }, "\x1b[5H\x1b[44m\x1b[K\x1b[H"},
    {"no erasing without background colour erase", Caps(true, 16, true, false),
     [](Frame& f) { f.Put(1, 5, Row_Of_80_X); },
     [](Frame& f) { f.Put(1, 5, std::string(80, ' ')); },
     "\x1b[5H" + std::string(80, ' ') + "\x1b[H"},
    {"on a wider terminal a row is not erased", Larger(Caps(), 100, 40),
     [](Frame& f) { f.Put(1, 5, Row_Of_80_X, 0x4E); },
     [](Frame& f) { f.Put(1, 5, std::string(80, ' '), 0x07); },
     "\x1b[5H" + std::string(80, ' ') + "\x1b[H"},
    {"the cell under the cursor gets its exact colours", Caps(),
     [](Frame& f) { f.Put(10, 5, "A", 0x1E); },
     [](Frame& f) {
       // The pen is still yellow on blue from the first render. Both blanks go out in it, as a
       // blank shows only its background. The cursor, now in column 12, goes back to 11, where the
       // blank is written again in white because the cell under a visible cursor must have its
       // real foreground, and a last BS returns to it.
       f.Put(10, 5, " ", 0x1F);
       f.Put(11, 5, " ", 0x1F);
       f.col = 11;
       f.row = 5;
     },
     "\x1b[5;10H  \b\x1b[97m \b"},
    {"a blank elsewhere keeps the foreground it has", Caps(),
     [](Frame& f) { f.Put(10, 5, "A", 0x1E); }, [](Frame& f) { f.Put(10, 5, " ", 0x1F); },
     "\x1b[5;10H \x1b[H"},
    {"the VGA's own colours", Vga_Colours(Caps()), Nothing,
     [](Frame& f) { f.Put(10, 5, "A", 0x1E); },
     "\x1b[5;10H\x1b[38;2;255;255;85;48;2;0;0;170mA\x1b[H"},
    {"the pad as the line-drawing bullet", Acs_Pad(Caps(false)), Nothing,
     [](Frame& f) { f.Put(10, 5, "\xfa\xfa."); }, "\x1b[5;10H\x1b(0~\x1b(B\x1b(0~\x1b(B.\x1b[H"},
    {"a full stop after a pad is a change", Acs_Pad(Caps(false)),
     [](Frame& f) { f.Put(10, 5, "\xfa"); }, [](Frame& f) { f.Put(10, 5, "."); },
     "\x1b[5;10H.\x1b[H"},
    {"monochrome: the current field bold, the others underlined", Mono(Caps()), Nothing,
     [](Frame& f) {
       // The blank between the two is written in bold, which doesn't show. Then 0;4 leaves bold
       // and starts underline in one byte less than 22;4.
       f.Put(10, 5, "A", 0x1F);
       f.Put(12, 5, "B", 0x71);
     },
     "\x1b[5;10H\x1b[1mA \x1b[0;4mB\x1b[H"},
    {"the last cell", Caps(), Nothing, [](Frame& f) { f.Put(80, 25, "Z"); }, "\x1b[25;80HZ\x1b[H"},
    {"after the right margin only an absolute move", Caps(), Nothing,
     [](Frame& f) {
       // Writing column 80 leaves the cursor waiting at the margin, so the next row is reached by
       // ESC[6H and not by relying on the wrap.
       f.Put(80, 5, "A");
       f.Put(1, 6, "B");
     },
     "\x1b[5;80HA\x1b[6HB\x1b[H"},
};

TEST(Render, UpdateTable) {
  for (const UpdateCase& c : Update_Cases) {
    SCOPED_TRACE(c.name);
    Frame before;
    c.before(before);
    Frame after = before;
    c.after(after);
    TermScreen shown;
    std::string first;
    // Brings `shown` to the starting frame; these bytes aren't checked here. Only the second call,
    // with the same `shown`, gives the update under test.
    Render(shown, before.Input(), c.caps, first);
    std::string out;
    Render(shown, after.Input(), c.caps, out);
    EXPECT_EQ(Show(out), Show(c.bytes));
    std::string again;
    Render(shown, after.Input(), c.caps, again);
    EXPECT_EQ(Show(again), "") << "a second render of the same frame sends nothing";
  }
}

TEST(Render, FirstPaint) {
  struct Case {
    const char* name;
    RenderCaps caps;
    std::function<void(Frame&)> setup;
    std::string bytes;
  };
  // The output expected when the terminal can't erase in colour: all 25 rows as 80 blanks. Rows
  // after the first get their own absolute move, since the 80th blank leaves the cursor at the
  // margin.
  std::string no_erase = "\x1b[H\x1b[0;37;40m";
  for (int r = 1; r <= Rows; ++r) {
    if (r > 1) no_erase += "\x1b[" + std::to_string(r) + "H";
    no_erase += std::string(80, ' ');
  }
  no_erase += "\x1b[H\x1b[0 q\x1b[?25h";
  const Case cases[] = {
      {"blank screen", Caps(), Nothing, "\x1b[H\x1b[0;37;40m\x1b[2J\x1b[0 q\x1b[?25h"},
      {"the clear takes the most common background", Caps(),
       [](Frame& f) {
         // Blue is the background of all cells but one, so the clear is done in 0;37;44. The clear
         // leaves the cursor at home, so the A follows with no move and changes only the
         // foreground to 97.
         f.Fill(0x17);
         f.Put(1, 1, "A", 0x1F);
         f.Put(1, 2, "B", 0x70);
         f.shape = 2;
       },
       "\x1b[H\x1b[0;37;44m\x1b[2J\x1b[97mA\x1b[2H\x1b[30;47mB\x1b[H\x1b[2 q\x1b[?25h"},
      {"no erase: every cell", Caps(true, 16, true, false), Nothing, no_erase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    c.setup(f);
    TermScreen shown;
    std::string out;
    Render(shown, f.Input(), c.caps, out);
    EXPECT_EQ(Show(out), Show(c.bytes));
  }
}

// An ending's clear hands the screen back blank in the terminal's own colours,
// whatever the cells hold and whatever the terminal erases with; what the
// terminal shows is not known afterwards.
TEST(Render, AnEndingsClearIsInTheTerminalsOwnColours) {
  // The four differ in colour count, erasing, monochrome and size, yet one string is expected for
  // all of them.
  const RenderCaps all_caps[] = {Caps(), Caps(true, 8, false, false), Mono(Caps()),
                                 Larger(Caps(), 100, 40)};
  for (const RenderCaps& caps : all_caps) {
    Frame form;
    // Leaves colours or bold in force, so that the reset in the expected bytes has something to
    // undo.
    form.Put(10, 5, "Record #", 0x1F);
    Frame cleared;
    cleared.Fill(0x01);
    TermScreen shown;
    std::string out;
    Render(shown, form.Input(), caps, out);
    // Empties the string so that the comparison sees the ending's bytes alone.
    out.clear();
    RenderInput end = cleared.Input();
    end.EndingClear = true;
    Render(shown, end, caps, out);
    // The reset has to come before the clear: a terminal with background colour erase fills the
    // screen with the colours in force at that moment.
    EXPECT_EQ(Show(out), Show("\x1b[0m\x1b[H\x1b[2J"));
    EXPECT_FALSE(shown.Valid);
  }
}

// How a monochrome adapter shows each attribute, and what that sends.
TEST(Render, MonochromeLooks) {
  // In this table an attribute whose low three bits are 1 is underlined, whatever its background:
  // 0x01, 0x71 and 0x11. Bit 3 adds bold unless the cell is blank, and bit 7 changes nothing, so
  // 0xF0 looks like 0x70. Reverse needs foreground 0 on background 7; 0x10 has foreground 0 too
  // but looks normal.
  struct Case {
    uint8_t attr;
    const char* look;  // b blank, r reverse, u underline, n normal; + bold
    const char* sgr;   // the SGR of an "A" in it, after plain blanks (0: none)
  } cases[] = {
      {0x00, "b", ""},   {0x08, "b", ""},   {0x80, "b", ""},     {0x88, "b", ""},
      {0x07, "n", ""},   {0x0F, "n+", "1"}, {0x70, "r", "7"},    {0x78, "r+", "1;7"},
      {0xF0, "r", "7"},  {0x01, "u", "4"},  {0x09, "u+", "1;4"}, {0x71, "u", "4"},
      {0x1F, "n+", "1"}, {0x4E, "n+", "1"}, {0x17, "n", ""},     {0x10, "n", ""},
      {0x77, "n", ""},   {0x11, "u", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attr));
    Terminal::MonoLook m = Terminal::Mono_Look(c.attr);
    std::string look = m.Blank ? "b" : m.Reverse ? "r" : m.Underline ? "u" : "n";
    if (m.Bold) look += "+";
    EXPECT_EQ(look, c.look);
    Frame f;
    f.Put(10, 5, "A", c.attr);
    TermScreen shown;
    std::string out;
    Render(shown, f.Input(), Mono(Caps(false)), out);
    if (m.Blank) {
      // Searches the whole output, so a cursor-up sequence, which ends in 'A', would fail here as
      // well.
      EXPECT_EQ(out.find('A'), std::string::npos) << Show(out);
    } else {
      std::string sgr = *c.sgr ? "\x1b[" + std::string(c.sgr) + "m" : "";
      // On a monochrome display the first paint writes the cells and does not erase, so the blanks
      // of columns 1 to 9 come directly before the SGR and the A in column 10. Including them
      // proves that nothing else is sent in between.
      EXPECT_NE(out.find("         " + sgr + "A"), std::string::npos) << Show(out);
    }
  }
}

// --- A reference terminal ----------------------------------------------------
// Interprets only what the renderer may send and reports everything else; it
// has pending-wrap margins, background colour erase and unknown default colours
// (-1), so a frame that relies on the defaults or writes past the margin fails.
// It may be larger than 80 x 25, where an erase would reach past the screen.

constexpr uint32_t AcsBullet = 0x2022;  // what the line-drawing set shows for '~'
// Indexed by DOS colour number, as 0xRRGGBB. Entry 1 is blue while ANSI colour 1 is red, so an
// index found here must go through Dos_To_Ansi before it is compared.
constexpr uint32_t Vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Serves as a screen cell and as the pen. Its defaults are the state after SGR 0, with both
// colours unknown; known colours are ANSI numbers 0 to 15.
struct RefCell {
  uint32_t glyph = '?';
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;
};

// 38;2;R;G;B at p[i]: the ANSI index of the VGA colour, -2 when none is.
int Rgb_Colour(const std::vector<int>& p, size_t& i) {
  if (i + 4 >= p.size() || p[i + 1] != 2) {
    // Moves the index to the end so that the caller's loop stops and doesn't read the rest as
    // separate SGR codes.
    i = p.size();
    return -2;
  }
  uint32_t rgb = static_cast<uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
  // Stops on the last component, because the caller's loop adds one more. In
  // 38;2;255;255;85;48;2;0;0;170 the index goes from 0 to 4, and the loop then finds the 48 at 5.
  i += 4;
  for (int d = 0; d < 16; ++d)
    if (Vga[d] == rgb) return Console::Dos_To_Ansi(static_cast<uint8_t>(d));
  return -2;
}

// Feed is the way in: it splits the bytes into characters and sequences and hands them to Print,
// Move or Csi, which change the cells, cursor and pen. Faults are collected rather than thrown, so
// a test must look at `faults` as well as at the cells. State lasts between calls to Feed, but a
// sequence must arrive whole in one call.
struct RefTerm {
  RenderCaps caps;
  RefCell cells[Rows][Columns];
  int col = 1;
  int row = 1;
  bool pending = false;  // the cursor waits at the right margin
  RefCell pen;           // the SGR state; glyph unused
  bool visible = true;
  // Starts at a value no frame has, so even shape 0 must be sent explicitly before Difference
  // accepts it.
  int shape = -1;
  bool acs = false;  // the line-drawing set is in use
  // Erasing doesn't count, which lets a test tell painted cells from cleared ones.
  int printed = 0;   // cells written
  std::vector<std::string> faults;

  void Fault(const std::string& what) { faults.push_back(what); }

  void Print(uint32_t glyph) {
    if (pending) {
      Fault("a write past the right margin");
      return;
    }
    // With 16 colours bright foregrounds have their own codes, 90 to 97; bold on top could change
    // the colour or the weight.
    if (caps.Colours >= 16 && !caps.Monochrome && pen.bold) Fault("bold on a 16-colour terminal");
    RefCell& cell = cells[row - 1][col - 1];
    ++printed;
    // The pen's glyph is copied too, so the real glyph has to be set afterwards.
    cell = pen;
    cell.glyph = glyph;
    if (acs) cell.glyph = glyph == '~' ? AcsBullet : '?';
    // Column 80 keeps the cursor in place and only marks it as waiting; a further character before
    // a move is a fault.
    if (col == Columns) {
      pending = true;
    } else {
      ++col;
    }
  }

  // A forbidden erase is recorded and still carried out. Being one column too wide, as at 81 x 25,
  // already rules out erasing a row; extra rows matter only when the whole screen is erased.
  void Erase(int from, int to, bool whole_screen) {  // cell indices, inclusive
    if (!caps.Bce) Fault("erase without background colour erase");
    if (caps.Monochrome) Fault("erase on a monochrome display");
    if (caps.TerminalCols > Columns) Fault("an erase past column 80");
    if (whole_screen && caps.TerminalRows > Rows) Fault("an erase below row 25");
    for (int i = from; i <= to; ++i) {
      // Erased cells take the pen's colours (with bce, as xterm does).
      RefCell& cell = cells[i / Columns][i % Columns];
      cell = pen;
      cell.glyph = ' ';
      // Underline is dropped because Difference rejects an underlined blank in colour, while the
      // background in force must stay.
      cell.underline = false;
    }
  }

  // A real terminal would stop at the edge without complaint, so a wrong move is reported before
  // it is clamped. A move also ends the wait at the margin.
  void Move(int c, int r) {
    if (c < 1 || c > Columns || r < 1 || r > Rows) Fault("a move off the screen");
    col = std::clamp(c, 1, Columns);
    row = std::clamp(r, 1, Rows);
    pending = false;
  }

  void Csi(const std::string& params, const std::string& inter, char final_byte) {
    // Handled before the parameters are parsed, because '?' would count as a bad parameter byte
    // there.
    if (params == "?25" && inter.empty() && (final_byte == 'h' || final_byte == 'l')) {
      visible = final_byte == 'h';
      return;
    }
    std::vector<int> p(1, -1);  // -1: left out
    for (char ch : params) {
      if (ch == ';') {
        p.push_back(-1);
      } else if (ch >= '0' && ch <= '9') {
        // The first digit turns the -1 of a left-out parameter into 0: "12" gives 1, then 12. A
        // lone ESC[m keeps its single -1.
        p.back() = std::max(0, p.back()) * 10 + (ch - '0');
      } else {
        Fault("parameter byte " + std::string(1, ch));
        return;
      }
    }
    // For moves, a left-out or zero parameter means 1, so ESC[H is row 1 and ESC[B is one row
    // down.
    int n = p[0] < 1 ? 1 : p[0];
    if (inter == " " && final_byte == 'q') {
      shape = std::max(0, p[0]);
      return;
    }
    if (!inter.empty()) {
      Fault("intermediate bytes");
      return;
    }
    switch (final_byte) {
      case 'm':
        for (size_t i = 0; i < p.size(); ++i) {
          const int code = p[i];
          const bool colour = (code >= 30 && code <= 49) || (code >= 90 && code <= 97);
          if (colour && caps.Monochrome) Fault("a colour on a monochrome display");
          if (colour && caps.VgaPalette && code != 38 && code != 48)
            Fault("a palette colour instead of the VGA's");
          if (code == 38 || code == 48) {
            int c = Rgb_Colour(p, i);
            if (c == -2) Fault("not a VGA colour");
            (code == 38 ? pen.fg : pen.bg) = c;
            continue;
          }
          // Covers a left-out code as well as 0. Both colours become unknown, so text written
          // before new colours are set fails the comparison.
          if (code <= 0) {
            pen = RefCell{};
          } else if (code == 1) {
            pen.bold = true;
          } else if (code == 22) {
            pen.bold = false;
          } else if (code == 5) {
            pen.blink = true;
          } else if (code == 25) {
            pen.blink = false;
          } else if (code == 4 || code == 24) {
            // Reverse is accepted only for a monochrome display; in colour, 7 and 27 fall through
            // to the fault at the end of the chain.
            pen.underline = code == 4;
          } else if ((code == 7 || code == 27) && caps.Monochrome) {
            pen.reverse = code == 7;
          } else if (code >= 30 && code <= 37) {
            pen.fg = code - 30;
          } else if (code >= 90 && code <= 97 && caps.Colours >= 16) {
            pen.fg = code - 90 + 8;
          } else if (code >= 40 && code <= 47) {
            pen.bg = code - 40;
          } else {
            Fault("SGR " + std::to_string(code));
          }
        }
        break;
      case 'H':
        // The sequence gives the row first and Move takes the column first: ESC[5;10H becomes
        // Move(10, 5).
        Move(p.size() > 1 && p[1] > 0 ? p[1] : 1, n);
        if (p.size() > 2) Fault("CUP with three parameters");
        break;
      case 'A':
        Move(col, row - n);
        break;
      case 'B':
        Move(col, row + n);
        break;
      case 'C':
        Move(col + n, row);
        break;
      case 'D':
        Move(col - n, row);
        break;
      case 'K':
        if (p[0] > 0) Fault("EL other than 0");
        // From the cursor to the end of its row: at column 1 of row 5 these are cells 320 to 399.
        // The cursor doesn't move.
        Erase((row - 1) * Columns + col - 1, row * Columns - 1, false);
        break;
      case 'J':
        if (p[0] != 2) Fault("ED other than 2");
        Erase(0, Rows * Columns - 1, true);
        break;
      default:
        Fault("CSI final " + std::string(1, final_byte));
    }
  }

  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      uint8_t c = static_cast<uint8_t>(bytes[i]);
      // The character set switch must be tested before the general ESC branch, which accepts only
      // '[' as the next byte.
      if (c == 0x1B && i + 2 < bytes.size() && bytes[i + 1] == '(' &&
          (bytes[i + 2] == '0' || bytes[i + 2] == 'B')) {
        acs = bytes[i + 2] == '0';
        i += 3;
      } else if (c == 0x1B) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
          Fault("ESC without [");
          return;
        }
        std::string params, inter;
        size_t j = i + 2;
        while (j < bytes.size() && bytes[j] >= 0x30 && bytes[j] <= 0x3F) params += bytes[j++];
        while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x2F) inter += bytes[j++];
        if (j >= bytes.size()) {
          Fault("unfinished sequence");
          return;
        }
        Csi(params, inter, bytes[j]);
        i = j + 1;
      } else if (c == 0x08) {
        if (pending) Fault("BS while the cursor waits at the margin");
        Move(col - 1, row);
        ++i;
      } else if (c < 0x20 || c == 0x7F) {
        // Carriage return and line feed end here too, so the renderer has to position the cursor
        // with sequences and BS.
        Fault("control byte " + std::to_string(c));
        ++i;
      } else if (c < 0x80) {
        Print(c);
        ++i;
      } else {
        if (!caps.Utf8) Fault("a byte above 0x7F on an ASCII terminal");
        // Two and three byte forms are enough for the characters of code page 437. E2 94 80 starts
        // as 2, becomes 0x94 and then 0x2500, the horizontal line.
        int len = c >= 0xE0 ? 3 : 2;
        uint32_t u = c & (len == 3 ? 0x0F : 0x1F);
        for (int k = 1; k < len && i + k < bytes.size(); ++k) {
          u = (u << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
        }
        Print(u);
        i += static_cast<size_t>(len);
      }
    }
  }
};

// Whether a monochrome display shows cell `cell` as attribute `attr` shows
// character `ch`; the difference otherwise.
std::string Mono_Difference(const RefCell& cell, uint8_t ch, uint8_t attr, bool utf8) {
  Terminal::MonoLook look = Terminal::Mono_Look(attr);
  bool blank = look.Blank || ch == 0x00 || ch == 0x20 || ch == 0xFF;
  // Compared before the pad and blank exits below, since reverse shows even on a cell without a
  // glyph.
  if (cell.reverse != look.Reverse) return "reverse";
  if (ch == 0xFA && !utf8 && !look.Blank) return "";  // the pad's stand-in, checked apart
  if (cell.underline != look.Underline) return "underline";
  // Bold isn't compared on a blank, so the renderer may leave it on across a gap. 0xA0 is allowed
  // because character 0xFF is a no-break space in Unicode.
  if (blank) return cell.glyph == ' ' || cell.glyph == 0xA0 ? "" : "not blank";
  if (cell.bold != look.Bold) return "bold";
  if (cell.blink) return "blink";
  uint32_t glyph =
      utf8 ? Base::Cp437_To_Unicode(ch) : static_cast<uint32_t>(Base::Cp437_To_Ascii(ch));
  return cell.glyph == glyph ? "" : "glyph";
}

// Whether the reference terminal shows `f`; the first difference otherwise.
std::string Difference(const RefTerm& t, const Frame& f) {
  for (int r = 1; r <= Rows; ++r) {
    for (int c = 1; c <= Columns; ++c) {
      size_t i = static_cast<size_t>(((r - 1) * Columns + (c - 1)) * 2);
      uint8_t ch = f.cells[i];
      uint8_t attr = f.cells[i + 1];
      const RefCell& cell = t.cells[r - 1][c - 1];
      std::string where = "cell " + std::to_string(c) + "," + std::to_string(r) + ": ";
      const bool pad = ch == 0xFA && !t.caps.Utf8;
      if (pad && !Terminal::Mono_Look(attr).Blank) {
        // The pad without UTF-8: the line-drawing bullet, or an underlined blank.
        bool acs = !t.caps.PadStandIn.empty();
        if (acs ? cell.glyph != AcsBullet : (cell.glyph != ' ' || !cell.underline))
          return where + "pad stand-in";
      }
      if (t.caps.Monochrome) {
        std::string d = Mono_Difference(cell, ch, attr, t.caps.Utf8);
        if (!d.empty()) return where + d;
        if (cell.fg != -1 || cell.bg != -1) return where + "a colour";
        continue;
      }
      // The background takes bits 4 to 6 only, since bit 7 is blink: 0x9F gives (0x9F >> 4) & 7 =
      // 1, blue.
      int bg = Console::Dos_To_Ansi((attr >> 4) & 7);
      if (cell.bg != bg) return where + "background";
      const bool under_cursor = f.visible && c == f.col && r == f.row;
      if (ch == 0x00 || ch == 0x20 || ch == 0xFF) {
        if (cell.glyph != ' ' && cell.glyph != 0xA0) return where + "not blank";
        if (cell.underline) return where + "underlined";
        int fg = cell.fg;
        // With 8 colours a bright foreground is sent as bold plus a base colour: 1;33 gives 3 + 8
        // = 11, the same number that 93 gives with 16 colours.
        if (t.caps.Colours < 16 && cell.bold && fg >= 0 && fg < 8) fg += 8;
        // Elsewhere a blank's foreground and blink may differ from the frame, which lets the
        // renderer skip colour changes. Under a visible cursor they must match.
        if (under_cursor &&
            (fg != Console::Dos_To_Ansi(attr & 15) || cell.blink != ((attr & 0x80) != 0)))
          return where + "the cell under the cursor not in its exact colours";
        continue;
      }
      if (pad) continue;
      if (cell.underline) return where + "underlined";
      uint32_t glyph = t.caps.Utf8 ? Base::Cp437_To_Unicode(ch)
                                   : static_cast<uint32_t>(Base::Cp437_To_Ascii(ch));
      if (cell.glyph != glyph) return where + "glyph";
      int fg = cell.fg;
      if (t.caps.Colours < 16 && cell.bold && fg >= 0 && fg < 8) fg += 8;
      if (fg < 0 || fg != Console::Dos_To_Ansi(attr & 15)) return where + "foreground";
      if (cell.blink != ((attr & 0x80) != 0)) return where + "blink";
    }
  }
  if (t.visible != f.visible) return "cursor visibility";
  // A hidden cursor may be anywhere. A visible one in column 80 must have been moved there: one
  // still waiting after a write to that column doesn't count.
  if (f.visible && (t.pending || t.col != f.col || t.row != f.row)) return "cursor position";
  if (t.caps.CursorShape && t.shape != f.shape) return "cursor shape";
  return "";
}

// The start as the editor makes it: a clear in black, then standard output's
// writes (the cursor may wait), then the form with the cursor placed. Where
// the blanks cannot be erased in their colour, each cell is painted once, in
// the end; where they can, the clear is sent at once.
TEST(Render, AStartPaintsEachCellOnce) {
  struct Case {
    const char* name;
    RenderCaps caps;
    bool clear_at_once;
  } cases[] = {
      {"no bce", Caps(true, 8, false, false), false},
      {"a larger terminal", Larger(Caps(), 100, 40), false},
      {"monochrome", Mono(Caps()), false},
      {"bce", Caps(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame cleared;  // the cursor may wait: standard output's frames
    cleared.col = 0;
    Frame banner = cleared;
    banner.Put(2, 14, std::string(20, '\xdb'), 0x09);
    Frame form = banner;
    form.Put(1, 1, std::string(80, '\xc4'), 0x01);
    form.Put(2, 3, "Record #", 0x0F);
    form.Put(10, 3, "1\xfa\xfa", 0x1F);
    form.col = 10;
    form.row = 3;
    // One terminal and one TermScreen live through all three frames, as in a real start, so work
    // put off in the first two shows up in the third.
    RefTerm term;
    term.caps = c.caps;
    TermScreen shown;
    size_t sent_before_the_form = 0;
    for (const Frame* f : {&cleared, &banner, &form}) {
      std::string out;
      Render(shown, f->Input(), c.caps, out);
      if (f != &form) sent_before_the_form += out.size();
      term.Feed(out);
    }
    // The text after << is evaluated only when the check fails, so faults[0] is never read from an
    // empty list.
    ASSERT_TRUE(term.faults.empty()) << term.faults[0];
    EXPECT_EQ(Difference(term, form), "");
    EXPECT_EQ(sent_before_the_form > 0, c.clear_at_once);
    if (!c.clear_at_once) {
      // 80 * 25 = 2000 writes for 2000 cells. As the model also shows the form correctly, none was
      // painted twice.
      EXPECT_EQ(term.printed, Columns * Rows);
    }
  }
}

// Random frames of the kind the editor shows: a few colours, texts, boxes and
// cleared rows; every frame is rendered and fed to the reference terminal,
// which must then show it.
TEST(Render, RandomFramesReachTheTerminal) {
  const uint8_t palette[] = {0x07, 0x0F, 0x1E, 0x4E, 0x70, 0x87, 0x01, 0x0C, 0x02, 0x0A, 0x17};
  const RenderCaps all_caps[] = {Caps(),
                                 Caps(false),
                                 Caps(true, 8),
                                 Caps(false, 8, false),
                                 Caps(true, 16, true, false),
                                 Caps(true, 8, false, false),
                                 Mono(Caps()),
                                 Mono(Caps(false, 8, false, false)),
                                 Vga_Colours(Caps()),
                                 Acs_Pad(Caps(false)),
                                 Larger(Caps(), 100, 40),
                                 Larger(Caps(false, 8), 81, 25)};
  for (size_t k = 0; k < std::size(all_caps); ++k) {
    const RenderCaps& caps = all_caps[k];
    // A fixed seed for each set of caps, so a failing step comes back when the same program runs
    // again. Changing the number or order of the pick calls changes all later frames.
    std::mt19937 rng(static_cast<unsigned>(100 + k));
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    RefTerm term;
    term.caps = caps;
    // Fills the model with letters, so a cell the first paint forgets doesn't pass for a blank.
    for (auto& row : term.cells) {
      for (RefCell& cell : row) cell.glyph = 'a' + static_cast<uint32_t>(pick(26));
    }
    TermScreen shown;
    // The frame is kept from step to step and each step edits it, so most renders are updates of
    // an earlier picture rather than full paints.
    Frame f;
    for (int step = 0; step < 150; ++step) {
      int edits = 1 + pick(6);
      for (int e = 0; e < edits; ++e) {
        uint8_t attr = palette[pick(static_cast<int>(std::size(palette)))];
        int r = 1 + pick(Rows);
        switch (pick(5)) {
          case 0: {  // a text, possibly to the last column
            int c = 1 + pick(Columns);
            std::string text;
            // The length runs from 1 to the cells left in the row: at column 80 it is 1, at column
            // 71 at most 10. The text therefore never leaves its row.
            for (int n = 1 + pick(Columns - c + 1); n > 0; --n) {
              // Two in three are printable ASCII, 0x20 to 0x7E. The rest are drawn from all 256
              // bytes, which brings in line drawing, pads and the other two blank codes.
              text.push_back(static_cast<char>(pick(3) ? 0x20 + pick(0x5F) : pick(256)));
            }
            f.Put(c, r, text, attr);
            break;
          }
          case 1:  // single cells anywhere
            for (int n = 0; n < 10; ++n) {
              f.Put(1 + pick(Columns), 1 + pick(Rows), std::string(1, static_cast<char>(pick(256))),
                    attr);
            }
            break;
          case 2:  // a row cleared, in some background
            // The 40 blanks start in columns 1 to 40, so they end by column 79, and the next call
            // covers 41 to 80. Starting at 11, columns 1 to 10 keep their text, which tests
            // erasing from the middle of a row.
            f.Put(1 + pick(Columns / 2), r, std::string(Columns, ' ').substr(0, Columns / 2), attr);
            f.Put(Columns / 2 + 1, r, std::string(Columns / 2, ' '), attr);
            break;
          case 3:  // the whole screen cleared
            if (pick(4) == 0) f.Fill(attr);
            break;
          default:  // the screen moves up a row
            // Source and destination overlap, which memcpy doesn't allow. The last row isn't
            // touched, so it then appears in rows 24 and 25.
            std::memmove(f.cells, f.cells + Columns * 2, (Rows - 1) * Columns * 2);
            break;
        }
      }
      f.col = 1 + pick(Columns);
      f.row = 1 + pick(Rows);
      f.visible = pick(5) != 0;
      f.shape = pick(3) * 2;
      if (pick(20) == 0) shown.Valid = false;  // a resize: the terminal's contents are unknown
      std::string out;
      Render(shown, f.Input(), caps, out);
      term.Feed(out);
      SCOPED_TRACE("caps " + std::to_string(k) + " step " + std::to_string(step));
      // Faults come first because they name the offending sequence, where a difference shows only
      // its result. Both checks end the test at once, as later steps would build on a model that
      // is already wrong.
      ASSERT_TRUE(term.faults.empty()) << term.faults[0];
      ASSERT_EQ(Difference(term, f), "");
    }
  }
}

}  // namespace
