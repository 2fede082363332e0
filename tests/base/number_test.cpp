// Numbers as text: the integer text, and the scanner's two front ends.
#include "base/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using Base::Text;

TEST(IntegerText, Decimal) {
  struct Case {
    int32_t value;
    Text want;
  };
  const Case cases[] = {
      {-32768, "-32768"},
      {0, "0"},
      {7, "7"},
      {200, "200"},
      {2147483647, "2147483647"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(Base::Integer_Text(c.value), c.want) << c.value;
}

TEST(TextToInteger, StrictSyntaxAndLow16Bits) {
  struct Case {
    Text text;
    int16_t want;
  };
  const Case cases[] = {
      {"12", 12},
      {"007", 7},
      {"-7", -7},
      {"-0", 0},
      {"-", 0},
      {"", 0},
      {"1.5", 0},
      {"1E2", 0},
      {"2-", 0},
      {"--1", 0},
      {"32767", 32767},
      {"-32768", -32768},
      {"32768", -32768},
      {"65537", 1},
      {"65535", -1},
      {"-65536", 0},
      {"2147483647", -1},
      {"-2147483647", 1},
      {"2147483648", 0},  // beyond the 32-bit reading
      {"-2147483648", 0},
      {"99999999999999999999", 0},
      {"00000000000000000000000012", 12},
      {"+5", 0},  // no plus sign,
      {" 5", 0},  // no blanks,
      {"5 ", 0},
      {"$1F", 0},  // no hexadecimal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base::Text_To_Integer(c.text), c.want) << "\"" << c.text << "\"";
  }
}

// One scanner, two front ends: what validation reads (Read_Number, clamped to
// 32 bits) and what the store writes (Text_To_Integer, the low 16 bits or 0)
// of the same texts, the bounds of both on either side.
TEST(NumberTexts, ValidationAndTheStoreReadEachTextTheirOwnWay) {
  struct Case {
    std::string text;
    bool number;     // Read_Number takes it
    int32_t read;    // what Read_Number gives
    int16_t stored;  // what Text_To_Integer gives
  } cases[] = {
      {"0", true, 0, 0},
      {"-0", true, 0, 0},
      {"007", true, 7, 7},
      {"-42", true, -42, -42},
      {"32767", true, 32767, 32767},
      {"32768", true, 32768, -32768},
      {"-32768", true, -32768, -32768},
      {"-32769", true, -32769, 32767},
      {"65535", true, 65535, -1},
      {"65537", true, 65537, 1},
      {"2147483647", true, INT32_MAX, -1},
      {"-2147483647", true, -INT32_MAX, 1},
      {"2147483648", true, INT32_MAX, 0},  // beyond 32 bits: held, and stored as 0
      {"-2147483648", true, INT32_MIN, 0},
      {"-2147483649", true, INT32_MIN, 0},
      {"4294967296", true, INT32_MAX, 0},
      {"99999999999999999999", true, INT32_MAX, 0},
      {"-99999999999999999999", true, INT32_MIN, 0},
      {"000000000000000000002147483647", true, INT32_MAX, -1},  // zeros count for nothing
      {"000000000000000000000000065537", true, 65537, 1},
      {"", false, 0, 0},
      {"-", false, 0, 0},
      {"--1", false, 0, 0},
      {"2-", false, 0, 0},
      {"+5", false, 0, 0},
      {" 5", false, 0, 0},
      {"5 ", false, 0, 0},
      {"1.5", false, 0, 0},
      {"1E2", false, 0, 0},
      {"$1F", false, 0, 0},
      {"9999999999999999999x", false, 0, 0},  // refused after the digits
      {"\xd9\xa3", false, 0, 0},              // a digit of another script
      {std::string("1\0", 2), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    int32_t read = 12345;
    EXPECT_EQ(Base::Read_Number(c.text, read), c.number);
    EXPECT_EQ(read, c.number ? c.read : 12345) << "a refused text leaves the value alone";
    EXPECT_EQ(Base::Text_To_Integer(c.text), c.stored);
  }
}

}  // namespace
