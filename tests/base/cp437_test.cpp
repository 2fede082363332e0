#include "console/glyphs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

using Console::Cp437_To_Ascii;
using Console::Cp437_To_Unicode;
using Console::Dos_To_Ansi;
using Console::Unicode_To_Cp437;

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
  for (int c = 1; c < 256; ++c) {
    SCOPED_TRACE(Hex(static_cast<unsigned>(c)));
    uint32_t u = Cp437_To_Unicode(static_cast<uint8_t>(c));
    EXPECT_TRUE(u >= 0x20 && (u < 0x7F || u >= 0xA0)) << "control code point " << Hex(u);
    EXPECT_TRUE(seen.insert(u).second) << "glyph shared with another byte";
    char a = Cp437_To_Ascii(static_cast<uint8_t>(c));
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
    if (c.found) {
      EXPECT_EQ(out, c.cp437) << Hex(c.code_point);
    }
  }
}

TEST(Glyphs, DosColoursSwapRedAndBlue) {
  const uint8_t ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (uint8_t dos = 0; dos < 16; ++dos) {
    EXPECT_EQ(Dos_To_Ansi(dos), ansi[dos]) << int{dos};
    EXPECT_EQ(Dos_To_Ansi(ansi[dos]), dos) << int{dos};
  }
}

// Each character's UTF-8 form decodes to the same character and length; the
// forms that are not UTF-8 decode to nothing.
TEST(Utf8, EncodesAndDecodesEveryLengthAndRefusesMalformedForms) {
  struct Case {
    uint32_t code;
    std::string bytes;
  };
  const Case good[] = {{0x41, "A"},
                       {0x80, "\xC2\x80"},
                       {0x7FF, "\xDF\xBF"},
                       {0x800, "\xE0\xA0\x80"},
                       {0xFFFD, "\xEF\xBF\xBD"},
                       {0x10000, "\xF0\x90\x80\x80"},
                       {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const Case& g : good) {
    char out[Console::Utf8MaxBytes];
    const size_t n = Console::Utf8_Encode(g.code, out);
    EXPECT_EQ(std::string(out, n), g.bytes) << Hex(g.code);
    uint32_t c = 0;
    EXPECT_EQ(Console::Utf8_Decode(g.bytes, 0, c), g.bytes.size()) << Hex(g.code);
    EXPECT_EQ(c, g.code);
  }
  const std::string bad[] = {"\x80",
                             "\xC1\xBF",
                             "\xC2",
                             "\xC2\x41",
                             "\xE0\x9F\xBF",
                             "\xED\xA0\x80",
                             "\xF0\x8F\xBF\xBF",
                             "\xF4\x90\x80\x80",
                             "\xF5\x80\x80\x80"};
  for (const std::string& b : bad) {
    uint32_t c = 0;
    EXPECT_EQ(Console::Utf8_Decode(b, 0, c), 0u) << Hex(static_cast<uint8_t>(b[0]));
  }
}

// How much of what is not a character each reading takes: the decoder drops
// that many bytes and reads on from the first that did not fit, and waits
// while a character is unfinished.
TEST(Utf8, PiecesEndWhereTheFirstByteDoesNotFit) {
  using P = Console::Utf8_Piece;
  struct Case {
    const char* what;
    std::string bytes;
    P::Kind kind;
    size_t length;
  } cases[] = {
      {"a character with more after it",
       "\xE2\x82\xAC"
       "a",
       P::Character, 3},
      {"a four-byte character", "\xF0\x9F\x98\x80", P::Character, 4},
      {"a lead alone", "\xE2", P::Unfinished, 1},
      {"two of three", "\xE2\x82", P::Unfinished, 2},
      {"three of four", "\xF0\x9F\x98", P::Unfinished, 3},
      {"the lowest four-byte start", "\xF0\x90", P::Unfinished, 2},
      {"a continuation byte", "\x80\x80", P::Invalid, 1},
      {"a lead never valid", "\xFF", P::Invalid, 1},
      {"an overlong two-byte lead", "\xC0\x80", P::Invalid, 1},
      {"a lead before a character",
       "\xE2"
       "a",
       P::Invalid, 1},
      {"two fitting bytes, then a new lead", "\xE2\x82\xC3\xA9", P::Invalid, 2},
      {"three fitting bytes, then ASCII",
       "\xF0\x9F\x98"
       "a",
       P::Invalid, 3},
      {"an overlong three-byte form", "\xE0\x9F\xBF", P::Invalid, 1},
      {"a surrogate", "\xED\xA0\x80", P::Invalid, 1},
      {"an overlong four-byte form", "\xF0\x8F\xBF", P::Invalid, 1},
      {"past U+10FFFF", "\xF4\x90", P::Invalid, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const P piece = Console::Utf8_Next(c.bytes, 0);
    EXPECT_EQ(piece.kind, c.kind);
    EXPECT_EQ(piece.length, c.length);
  }
  // Read from inside a text, the end that cuts a character short is the text's.
  const std::string text = "ab\xE2\x82";
  EXPECT_EQ(Console::Utf8_Next(text, 2).kind, P::Unfinished);
  EXPECT_EQ(Console::Utf8_Next(text, 2).length, 2u);
  EXPECT_EQ(Console::Utf8_Next(text, 1).code_point, uint32_t{'b'});
}

}  // namespace
