#include "base/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

using Base::Cp437_To_Ascii;
using Base::Cp437_To_Unicode;
using Base::Unicode_To_Cp437;

// Pads to two digits but never cuts: 7 gives "0x07" and 0x1F600 gives "0x1F600". The longest
// 32-bit value needs 11 bytes with its terminator, so the buffer holds it.
std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

struct GlyphCase {
  uint8_t cp437;
  uint32_t unicode;
  char ascii;
};

// One or more from every range, and every frame character the screen uses.
const GlyphCase Glyph_Cases[] = {
    {0x00, 0x0020, ' '}, {0x01, 0x263A, '?'}, {0x07, 0x2022, '*'}, {0x10, 0x25BA, '>'},
    {0x1B, 0x2190, '<'}, {0x1F, 0x25BC, 'v'}, {0x20, 0x0020, ' '}, {0x41, 0x0041, 'A'},
    {0x7E, 0x007E, '~'}, {0x7F, 0x2302, '?'}, {0x80, 0x00C7, 'C'}, {0x82, 0x00E9, 'e'},
    {0x8E, 0x00C4, 'A'}, {0x9E, 0x20A7, 'P'}, {0xA5, 0x00D1, 'N'}, {0xA9, 0x2310, '-'},
    {0xB0, 0x2591, '#'}, {0xB2, 0x2593, '#'}, {0xB3, 0x2502, '|'}, {0xBA, 0x2551, '|'},
    {0xC4, 0x2500, '-'}, {0xCD, 0x2550, '-'}, {0xC5, 0x253C, '+'}, {0xCE, 0x256C, '+'},
    {0xDA, 0x250C, '+'}, {0xBF, 0x2510, '+'}, {0xC0, 0x2514, '+'}, {0xD9, 0x2518, '+'},
    {0xC9, 0x2554, '+'}, {0xBB, 0x2557, '+'}, {0xC8, 0x255A, '+'}, {0xBC, 0x255D, '+'},
    {0xD6, 0x2553, '+'}, {0xB7, 0x2556, '+'}, {0xD3, 0x2559, '+'}, {0xBD, 0x255C, '+'},
    {0xD5, 0x2552, '+'}, {0xB8, 0x2555, '+'}, {0xD4, 0x2558, '+'}, {0xBE, 0x255B, '+'},
    {0xDB, 0x2588, '#'}, {0xDC, 0x2584, '#'}, {0xDF, 0x2580, '#'}, {0xE0, 0x03B1, 'a'},
    {0xE1, 0x00DF, 'B'}, {0xE3, 0x03C0, '?'}, {0xF9, 0x2219, '.'}, {0xFA, 0x00B7, '.'},
    {0xFE, 0x25A0, '#'}, {0xFF, 0x00A0, ' '},
};

TEST(Glyphs, TableSpotChecks) {
  for (const GlyphCase& c : Glyph_Cases) {
    SCOPED_TRACE(Hex(c.cp437));
    EXPECT_EQ(Cp437_To_Unicode(c.cp437), c.unicode);
    EXPECT_EQ(Cp437_To_Ascii(c.cp437), c.ascii);
  }
}

TEST(Glyphs, EveryByteShowsADistinctGlyphAndAPrintableStandIn) {
  std::set<uint32_t> seen;
  // Starts at 1 because byte 0x00 shows as U+0020, the same as byte 0x20, and would fail the
  // distinctness check.
  for (int c = 1; c < 256; ++c) {
    SCOPED_TRACE(Hex(static_cast<unsigned>(c)));
    uint32_t u = Cp437_To_Unicode(static_cast<uint8_t>(c));
    // Refuses C0 controls, DEL and C1 controls; U+00A0 must pass, since byte 0xFF maps to it.
    EXPECT_TRUE(u >= 0x20 && (u < 0x7F || u >= 0xA0)) << "control code point " << Hex(u);
    EXPECT_TRUE(seen.insert(u).second) << "glyph shared with another byte";
    char a = Cp437_To_Ascii(static_cast<uint8_t>(c));
    // Holds whether char is signed or not: a byte above 0x7F fails the lower bound as a negative
    // value, or else the upper one.
    EXPECT_TRUE(a >= 0x20 && a <= 0x7E);
    if (c >= 0x20 && c <= 0x7E) {
      EXPECT_EQ(a, c);
    }
  }
  // The box drawing range stands in as lines and corners only.
  for (int c = 0xB3; c <= 0xDA; ++c) {
    char a = Cp437_To_Ascii(static_cast<uint8_t>(c));
    EXPECT_TRUE(a == '+' || a == '-' || a == '|') << Hex(static_cast<unsigned>(c));
  }
}

TEST(Glyphs, TypedCharactersMapBack) {
  // Bytes below 0x20 are left out because their picture glyphs are refused on the way back, as the
  // cases below show for 0x01 and 0x1B.
  for (int c = 0x20; c <= 0xFF; ++c) {
    uint8_t back = 0;
    ASSERT_TRUE(Unicode_To_Cp437(Cp437_To_Unicode(static_cast<uint8_t>(c)), back))
        << Hex(static_cast<unsigned>(c));
    EXPECT_EQ(back, c);
  }
  struct Case {
    uint32_t code_point;
    bool found;
    uint8_t cp437;
  };
  const Case cases[] = {
      {0x03B2, true, 0xE1},  // beta typed for the sharp s
      {0x03BC, true, 0xE6},  // Greek mu for the micro sign
      {0x0000, false, 0},    // controls are keys, not characters
      {0x000D, false, 0},   {0x001B, false, 0},
      {0x007F, false, 0},   {0x0080, false, 0},  // C1 control
      {0x263A, false, 0},                        // picture glyph of 0x01: would type a control key
      {0x2190, false, 0},                        // picture glyph of 0x1B (Esc)
      {0x20AC, false, 0},                        // euro sign: not in the code page
      {0x4E00, false, 0},   {0x1F600, false, 0},
  };
  for (const Case& c : cases) {
    uint8_t out = 0;
    EXPECT_EQ(Unicode_To_Cp437(c.code_point, out), c.found) << Hex(c.code_point);
    // For a refused code point only the result is checked, so this test says nothing about what is
    // left in out.
    if (c.found) {
      EXPECT_EQ(out, c.cp437) << Hex(c.code_point);
    }
  }
}

}  // namespace
