// Numbers as text: a value's decimal digits, and the one decimal scanner with
// the front ends that every layer reads a number through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

namespace Base {

// The decimal digits of a value, a minus sign first when it is negative.
Text Integer_Text(int32_t value);

// --- Decimal numbers ----------------------------------------------------------
// One scanner reads every decimal text; its front ends differ only in the
// syntax they allow and in what they make of a text it refuses and of a
// magnitude beyond 32 bits.

// The largest magnitude the scanner keeps: one past 2147483647, so that
// -2147483648 is still told from anything larger.
constexpr uint32_t DecimalMagnitudeCap = 2147483648U;

// What a decimal text may hold besides the digits 0 to 9. Group and Point
// are neither digits, signs nor "e", and differ.
struct DecimalSyntax {
  bool Sign = true;       // a leading "-"
  char Group = 0;         // a thousands separator after a digit of the whole
                          // part: one to three digits, then groups of three; 0: none
  char Point = 0;         // the decimal separator, digits or none after it; 0: none
  bool Exponent = false;  // "e" or "E", a sign or none, one digit or more
  size_t MaxDigits = 0;   // the whole part's digits read at most; 0: any number
};

// A decimal text as the scanner reads it. Well formed is what the syntax
// allows with one digit at least (before or after the point); without Point,
// Group and Exponent that is an optional minus sign and one or more digits,
// nothing else: no blanks, no plus sign.
struct Decimal {
  bool WellFormed = false;
  bool Negative = false;     // the text starts with "-"
  bool Grouped = false;      // it holds a thousands separator
  bool LeadingZero = false;  // its whole part starts with 0, more digits after it
  bool HasPoint = false;     // it holds the decimal separator
  bool HasExponent = false;  // it ends with an exponent
  // The whole part without its sign and separators, held at
  // DecimalMagnitudeCap when it is larger (leading zeros count for nothing).
  uint32_t Magnitude = 0;
  size_t Digits = 0;    // of the whole part
  size_t Decimals = 0;  // the digits after the point
  size_t End = 0;       // the first byte after what was read
};
// The whole text as a number: well formed only when nothing follows it.
Decimal Scan_Decimal(std::string_view text, DecimalSyntax syntax = {});
// The number that starts at `at` in `text`, as far as the syntax takes it:
// it ends at End, before the first byte that cannot go on with it (before an
// "e" that no digit follows). Wrong groups make it no number.
Decimal Scan_Decimal_At(std::string_view text, size_t at, DecimalSyntax syntax = {});
// A well-formed text in the form strtod reads in the C locale: its groups
// left out, its point ".": "-1234.5e3" of "-1 234,5e3". "" when the text is
// no number of that syntax.
std::string Plain_Decimal(std::string_view text, DecimalSyntax syntax);

// The store's front end: a well-formed number of at most 2147483647 in
// magnitude as its low 16 bits; 0 for anything else (so "-2147483648" and
// "2147483648" are 0, "65537" is 1 and "32768" is -32768).
int16_t Text_To_Integer(const Text& text);

// The form's front end, which validation uses: the number of a number
// field's text, an optional leading "-" and one or more digits, nothing
// else; false for any other text. A value beyond the 32-bit range is held as
// the nearest 32-bit bound, which lies outside every field range. What the
// field stores is Text_To_Integer of the same text.
bool Read_Number(const Text& text, int32_t& value);

// The tables' front end: a number written with decimals or an exponent, as
// spreadsheets and scripts write whole numbers. "110.0", "1.1e2", "-.5e1" and
// "110.00000000000001" (within 1e-9 of a whole number) are Whole with the
// number in `whole`; "1.5" and an exact half are a Fraction; a value beyond
// 2147483647 in magnitude is Beyond. NotDecimal for every other text, plain
// digits ("110") among them: those are Read_Number's.
enum class DecimalKind : uint8_t { NotDecimal, Whole, Fraction, Beyond };
DecimalKind Read_Whole_Decimal(std::string_view text, int32_t& whole);

// Digits only: the value of a text of one or more digits 0 to 9 and nothing
// else, when it is at most `max` (below DecimalMagnitudeCap); false, and
// `value` left alone, for any other text.
bool Read_Digits(std::string_view text, uint32_t max, uint32_t& value);
// The digits that start at `at` in `text`, `max_digits` of them at most (1 to
// 9): how many there are, their value in `value` (0 when there are none).
size_t Digits_At(std::string_view text, size_t at, size_t max_digits, long& value);

}  // namespace Base
