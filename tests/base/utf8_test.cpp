#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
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
    char out[Base::Utf8MaxBytes];
    const size_t n = Base::Utf8_Encode(g.code, out);
    EXPECT_EQ(std::string(out, n), g.bytes) << Hex(g.code);
    uint32_t c = 0;
    EXPECT_EQ(Base::Utf8_Decode(g.bytes, 0, c), g.bytes.size()) << Hex(g.code);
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
    EXPECT_EQ(Base::Utf8_Decode(b, 0, c), 0u) << Hex(static_cast<uint8_t>(b[0]));
  }
}

// How much of what is not a character each reading takes: the decoder drops
// that many bytes and reads on from the first that did not fit, and waits
// while a character is unfinished.
TEST(Utf8, PiecesEndWhereTheFirstByteDoesNotFit) {
  using P = Base::Utf8_Piece;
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
    const P piece = Base::Utf8_Next(c.bytes, 0);
    EXPECT_EQ(piece.kind, c.kind);
    EXPECT_EQ(piece.length, c.length);
  }
  // Read from inside a text, the end that cuts a character short is the text's.
  const std::string text = "ab\xE2\x82";
  EXPECT_EQ(Base::Utf8_Next(text, 2).kind, P::Unfinished);
  EXPECT_EQ(Base::Utf8_Next(text, 2).length, 2u);
  EXPECT_EQ(Base::Utf8_Next(text, 1).code_point, uint32_t{'b'});
}

}  // namespace
