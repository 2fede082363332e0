// Conversions between texts and numbers.
#include "screen/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using Screen::Text;

// Spare width is halved and an odd cell goes to the right: 55 characters in 80 leave 25, so 12
// blanks come before and 13 after. Cutting rounds the same way: seven letters to four lose one on
// the left and two on the right, giving "bcde".
TEST(PadCentred, PadsOrTakesTheMiddle) {
  struct Case {
    Text text;
    uint8_t width;
    char fill;
    Text want;
  };
  const Case cases[] = {
      {"abc", 8, '.', "..abc..."},
      {"abc", 3, '.', "abc"},
      {"abc", 4, '.', "abc."},
      {"abc", 5, '.', ".abc."},
      {"abcdefgh", 4, '.', "cdef"},
      {"abcdefg", 4, '.', "bcde"},
      {"abcde", 4, '.', "abcd"},
      {"abcdefgh", 1, '.', "d"},
      {"", 5, '-', "-----"},
      {"abc", 0, '.', ""},
      {"", 0, '.', ""},
      {std::string(55, 'm'), 80, ' ',
       std::string(12, ' ') + std::string(55, 'm') + std::string(13, ' ')},
  };
  for (const Case& c : cases) {
    // The width is cast to int because a stream would print a uint8_t as a character.
    EXPECT_EQ(Screen::Pad_Centred(c.text, c.width, c.fill), c.want)
        << "\"" << c.text << "\" to " << int(c.width);
  }
}

// 1e22 is exactly representable as a double, so its 23 digits can be compared as text.
TEST(RealText, FixedPointWithoutLeadingBlanks) {
  struct Case {
    double value;
    uint8_t decimals;
    Text want;
  };
  // The last one is wider than 20 characters and is not cut.
  const Case cases[] = {
      {40, 0, "40"},    {-5, 0, "-5"},      {0, 0, "0"},
      {2.5, 2, "2.50"}, {-1.5, 2, "-1.50"}, {1e22, 0, "10000000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Screen::Real_Text(c.value, c.decimals), c.want)
        << c.value << " with " << int(c.decimals) << " decimals";
  }
}

}  // namespace
