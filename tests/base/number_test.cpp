// Numbers as text: the integer text, the one decimal scanner, and each of
// its front ends.
#include "base/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using Base::DecimalSyntax;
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

// The syntaxes the front ends read: the form's (a minus sign and digits), the
// tables' number cells (a point and an exponent) and the conversion guard's
// spreadsheet readings (no sign of its own: the guard takes the affixes).
constexpr DecimalSyntax Form{};
constexpr DecimalSyntax Cell{.Point = '.', .Exponent = true};
constexpr DecimalSyntax English{.Sign = false, .Group = ',', .Point = '.', .Exponent = true};
constexpr DecimalSyntax German{.Sign = false, .Group = '.', .Point = ',', .Exponent = true};
constexpr DecimalSyntax Swedish{.Sign = false, .Group = ' ', .Point = ',', .Exponent = true};

// What the scanner found beyond the digits, one letter each: "-" negative,
// "G" grouped, "Z" a leading zero, "P" a point, "E" an exponent.
std::string Features(const Base::Decimal& d) {
  std::string f;
  if (d.Negative) f += '-';
  if (d.Grouped) f += 'G';
  if (d.LeadingZero) f += 'Z';
  if (d.HasPoint) f += 'P';
  if (d.HasExponent) f += 'E';
  return f;
}

// A whole text read in each syntax: what is a number there, its whole part
// (held at the cap), its digits on either side of the point, what it holds
// beyond them, and its plain form for strtod ("" for no number).
TEST(ScanDecimal, EachSyntaxTakesItsOwnTexts) {
  struct Case {
    const char* what;
    std::string text;
    DecimalSyntax syntax;
    bool well_formed;
    uint32_t magnitude = 0;
    size_t digits = 0, decimals = 0;
    std::string features = "", plain = "";
  } cases[] = {
      {"form", "0", Form, true, 0, 1, 0, "", "0"},
      {"form", "-0", Form, true, 0, 1, 0, "-", "-0"},
      {"form", "007", Form, true, 7, 3, 0, "Z", "007"},
      {"form", "2147483647", Form, true, 2147483647, 10, 0, "", "2147483647"},
      {"form, held at the cap", "2147483648", Form, true, Base::DecimalMagnitudeCap, 10, 0, "",
       "2147483648"},
      {"form, held at the cap", "-99999999999999999999", Form, true, Base::DecimalMagnitudeCap, 20,
       0, "-", "-99999999999999999999"},
      {"form, empty", "", Form, false},
      {"form, a lone sign", "-", Form, false},
      {"form, no point", "1.5", Form, false},
      {"form, no exponent", "1e5", Form, false},
      {"form, no plus", "+5", Form, false},
      {"form, no groups", "1,000", Form, false},
      {"form, no blanks", "5 ", Form, false},
      {"cell", "110.0", Cell, true, 110, 3, 1, "P", "110.0"},
      {"cell, nothing after the point", "5.", Cell, true, 5, 1, 0, "P", "5."},
      {"cell, nothing before it", "-.5e1", Cell, true, 0, 0, 1, "-PE", "-.5e1"},
      {"cell", "1E5", Cell, true, 1, 1, 0, "E", "1E5"},
      {"cell", "1e+05", Cell, true, 1, 1, 0, "E", "1e+05"},
      {"cell", "1.5e-3", Cell, true, 1, 1, 1, "PE", "1.5e-3"},
      {"cell, a lone point", ".", Cell, false},
      {"cell, a lone point", "-.e5", Cell, false},
      {"cell, an exponent without digits", "1e", Cell, false},
      {"cell, an exponent without digits", "1.5e+", Cell, false},
      {"cell, an exponent alone", "e5", Cell, false},
      {"cell, two points", "1.2.3", Cell, false},
      {"cell, two exponents", "1e2e3", Cell, false},
      {"cell, no group", "1,5", Cell, false},
      {"English", "1,234", English, true, 1234, 4, 0, "G", "1234"},
      {"English", "12,345,678.9e2", English, true, 12345678, 8, 1, "GPE", "12345678.9e2"},
      {"English, a zero before a group", "0,123", English, true, 123, 4, 0, "GZ", "0123"},
      {"English, a short group", "1,23", English, false},
      {"English, a long group", "1,2345", English, false},
      {"English, a long first group", "1234,567", English, false},
      {"English, two separators", "1,,234", English, false},
      {"English, a separator last", "1,", English, false},
      {"English, a separator first", ",123", English, false},
      {"English, a separator before the point", "1,.5", English, false},
      {"English, no sign", "-5", English, false},
      {"German", "1.234,5", German, true, 1234, 4, 1, "GP", "1234.5"},
      {"German", "1,5", German, true, 1, 1, 1, "P", "1.5"},
      {"German, a point is a group", "1.5", German, false},
      {"Swedish", "1 234 567,5", Swedish, true, 1234567, 7, 1, "GP", "1234567.5"},
      {"Swedish, two blanks", "1  234", Swedish, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": \"" + c.text + "\"");
    const Base::Decimal d = Base::Scan_Decimal(c.text, c.syntax);
    EXPECT_EQ(d.WellFormed, c.well_formed);
    EXPECT_EQ(Base::Plain_Decimal(c.text, c.syntax), c.plain);
    if (!c.well_formed) continue;  // no front end reads the parts of a refused text
    EXPECT_EQ(d.Magnitude, c.magnitude);
    EXPECT_EQ(d.Digits, c.digits);
    EXPECT_EQ(d.Decimals, c.decimals);
    EXPECT_EQ(Features(d), c.features);
    EXPECT_EQ(d.End, c.text.size());
  }
}

// A number read from inside a text ends before the first byte that cannot go
// on with it; what follows is the caller's.
TEST(ScanDecimalAt, ANumberEndsWhereItsSyntaxDoes) {
  constexpr DecimalSyntax TwoDigits{.Sign = false, .MaxDigits = 2};
  struct Case {
    std::string text;
    size_t at;
    DecimalSyntax syntax;
    bool well_formed;
    uint32_t magnitude = 0;
    size_t end = 0;
  } cases[] = {
      {"12:30", 0, Form, true, 12, 2},
      {"12:30", 3, Form, true, 30, 5},
      {"x-7y", 1, Form, true, 7, 3},
      {"1.5x", 0, Cell, true, 1, 3},
      {"1e", 0, Cell, true, 1, 1},    // the "e" is no exponent: left
      {"2e+x", 0, Cell, true, 2, 1},  // nor is "e+"
      {"12345", 0, TwoDigits, true, 12, 2},
      {"12345", 3, TwoDigits, true, 45, 5},
      {"x1", 0, Form, false},
      {"1", 1, Form, false},          // at the end
      {"1,2345", 0, English, false},  // wrong groups are no number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\" at " + std::to_string(c.at));
    const Base::Decimal d = Base::Scan_Decimal_At(c.text, c.at, c.syntax);
    EXPECT_EQ(d.WellFormed, c.well_formed);
    if (!c.well_formed) continue;
    EXPECT_EQ(d.Magnitude, c.magnitude);
    EXPECT_EQ(d.End, c.end);
  }
}

// The tables' number cells: whole numbers with decimals or an exponent, as
// spreadsheets and scripts write them. The scanner decides what is a number
// before strtod reads it: hexadecimal, "inf", "nan" and blanks, which strtod
// would take, are no decimal here; plain digits are Read_Number's.
TEST(ReadWholeDecimal, WholeNumbersWithDecimalsOrAnExponent) {
  using K = Base::DecimalKind;
  struct Case {
    std::string text;
    K kind;
    int32_t whole;
  } cases[] = {
      {"110.0", K::Whole, 110},
      {"1.1e2", K::Whole, 110},
      {"1.1E+2", K::Whole, 110},
      {"110.00000000000001", K::Whole, 110},  // within 1e-9
      {"109.99999999999999", K::Whole, 110},
      {"5.", K::Whole, 5},
      {".5e1", K::Whole, 5},
      {"-0.0", K::Whole, 0},
      {"1e-400", K::Whole, 0},
      {"-7.000", K::Whole, -7},
      {"2147483647.0", K::Whole, INT32_MAX},
      {"-2147483647.0", K::Whole, -INT32_MAX},
      {"1.5", K::Fraction, 0},
      {"2.5", K::Fraction, 0},  // an exact half rounds neither way
      {"-2.5", K::Fraction, 0},
      {"110.000001", K::Fraction, 0},
      {"2147483648.0", K::Beyond, 0},
      {"-2147483648.0", K::Beyond, 0},
      {"1e400", K::Beyond, 0},
      {"-1e400", K::Beyond, 0},
      {"110", K::NotDecimal, 0},
      {"-7", K::NotDecimal, 0},
      {"", K::NotDecimal, 0},
      {".", K::NotDecimal, 0},
      {"+1.0", K::NotDecimal, 0},
      {"1,0", K::NotDecimal, 0},
      {"1.5e", K::NotDecimal, 0},
      {"1.0 ", K::NotDecimal, 0},
      {" 1.0", K::NotDecimal, 0},
      {"0x1p3", K::NotDecimal, 0},
      {"inf", K::NotDecimal, 0},
      {"nan", K::NotDecimal, 0},
      {"1e5x", K::NotDecimal, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    int32_t whole = 12345;
    EXPECT_EQ(Base::Read_Whole_Decimal(c.text, whole), c.kind);
    EXPECT_EQ(whole, c.kind == K::Whole ? c.whole : 12345) << "only a whole number is given";
  }
}

// Digits only, the whole text: no sign, no blank, nothing above the bound.
TEST(ReadDigits, DigitsUpToABound) {
  struct Case {
    std::string text;
    uint32_t max;
    bool read;
    uint32_t value;
  } cases[] = {
      {"0", 5, true, 0},
      {"5", 5, true, 5},
      {"6", 5, false, 0},
      {"0005", 5, true, 5},
      {"2147483647", INT32_MAX, true, INT32_MAX},
      {"2147483648", INT32_MAX, false, 0},
      {"99999999999999999999", INT32_MAX, false, 0},  // held at the cap, still above
      {"", 5, false, 0},
      {"-1", 5, false, 0},
      {"+1", 5, false, 0},
      {" 1", 5, false, 0},
      {"1x", 5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\" up to " + std::to_string(c.max));
    uint32_t value = 77;
    EXPECT_EQ(Base::Read_Digits(c.text, c.max, value), c.read);
    EXPECT_EQ(value, c.read ? c.value : 77u);
  }
}

// The digits at a place, as many as asked for at most: a caller that allows
// two reads three to tell "123" from "12".
TEST(DigitsAt, AtMostTheDigitsAskedFor) {
  struct Case {
    std::string text;
    size_t at, max_digits;
    size_t digits;
    long value;
  } cases[] = {
      {"12:30", 0, 3, 2, 12}, {"12:30", 3, 3, 2, 30},     {"123", 0, 3, 3, 123},
      {"1234", 0, 3, 3, 123}, {"2027-01", 0, 5, 4, 2027}, {"202701", 0, 5, 5, 20270},
      {"007", 0, 5, 3, 7},    {":30", 0, 3, 0, 0},        {"-5", 0, 3, 0, 0},  // no sign
      {"5", 1, 3, 0, 0},                                                       // at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\" at " + std::to_string(c.at));
    long value = 77;
    EXPECT_EQ(Base::Digits_At(c.text, c.at, c.max_digits, value), c.digits);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
