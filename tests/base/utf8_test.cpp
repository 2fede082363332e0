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
                       {0x00, std::string(1, '\0')},
                       {0x7F, "\x7F"},
                       {0x80, "\xC2\x80"},
                       {0x7FF, "\xDF\xBF"},
                       {0x800, "\xE0\xA0\x80"},
                       {0xD7FF, "\xED\x9F\xBF"},  // the neighbours of the surrogates
                       {0xE000, "\xEE\x80\x80"},
                       {0xFFFD, "\xEF\xBF\xBD"},
                       {0xFFFF, "\xEF\xBF\xBF"},
                       {0x10000, "\xF0\x90\x80\x80"},
                       {0x1F600, "\xF0\x9F\x98\x80"},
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
                             "\xBF",
                             "\xC0\x80",  // overlong forms of NUL
                             "\xE0\x80\x80",
                             "\xF0\x80\x80\x80",
                             "\xC1\xBF",
                             "\xC2",
                             "\xC2\x41",
                             "\xE0\x9F\xBF",
                             "\xED\xA0\x80",  // the first surrogate and the last
                             "\xED\xBF\xBF",
                             "\xF0\x8F\xBF\xBF",
                             "\xF0\x9F\x98",  // a four-byte form cut short
                             "\xF4\x8F\xBF",  // the largest, cut short
                             "\xF4\x90\x80\x80",
                             "\xF5\x80\x80\x80",
                             "\xF8\x88\x80\x80\x80",  // five and six bytes
                             "\xFC\x84\x80\x80\x80\x80",
                             "\xFE",
                             "\xFF"};
  for (const std::string& b : bad) {
    uint32_t c = 0;
    EXPECT_EQ(Base::Utf8_Decode(b, 0, c), 0u) << Hex(static_cast<uint8_t>(b[0]));
  }
}

// How much of what is not a character each reading takes: the decoder drops
// that many bytes and reads on from the first that did not fit, and waits
// while a character is unfinished.
TEST(Utf8, PiecesEndWhereTheFirstByteDoesNotFit) {
  using P = Base::Utf8Piece;
  struct Case {
    const char* what;
    std::string bytes;
    P::PieceKind kind;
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
    EXPECT_EQ(piece.Kind, c.kind);
    EXPECT_EQ(piece.Length, c.length);
  }
  // Read from inside a text, the end that cuts a character short is the text's.
  const std::string text = "ab\xE2\x82";
  EXPECT_EQ(Base::Utf8_Next(text, 2).Kind, P::Unfinished);
  EXPECT_EQ(Base::Utf8_Next(text, 2).Length, 2u);
  EXPECT_EQ(Base::Utf8_Next(text, 1).CodePoint, uint32_t{'b'});
}

// How much of a text is UTF-8: it ends at the first byte of anything that
// is not a whole, well-formed character.
TEST(Utf8, ValidPrefixEndsBeforeTheFirstMalformedForm) {
  struct Case {
    const char* what;
    std::string text;
    size_t valid;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 3},
      {"every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 10},
      {"the largest code point", "\xF4\x8F\xBF\xBF", 4},
      {"a continuation byte", "a\x80z", 1},
      {"a character cut short at the end", "\xC3\xA9\xE2\x82", 2},
      {"a surrogate", "ab\xED\xA0\x80", 2},
      {"an overlong form", "a\xC0\xAF", 1},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Base::Utf8_Valid_Prefix(c.text), c.valid);
    EXPECT_EQ(Base::Is_Utf8(c.text), c.valid == c.text.size());
  }
}

// The first characters of a text, cut for a report: never inside a
// character; a byte that is not UTF-8 counts as one.
TEST(Utf8, PrefixTakesWholeCharacters) {
  struct Case {
    const char* what;
    std::string text;
    size_t characters;
    std::string prefix;
  } cases[] = {
      {"ASCII", "abc", 2, "ab"},
      {"all of it", "abc", 3, "abc"},
      {"fewer than asked for", "abc", 5, "abc"},
      {"none", "abc", 0, ""},
      {"empty", "", 3, ""},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x", 3,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"before a four-byte character", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x", 2,
       "\xC3\xA9\xE2\x82\xAC"},
      {"bytes that are not UTF-8", "a\x80\xFFz", 3, "a\x80\xFF"},
      {"a character cut short", "\xE2\x82", 1, "\xE2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Base::Utf8_Prefix(c.text, c.characters), c.prefix);
  }
}

}  // namespace
