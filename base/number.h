// Numbers as text: a value's decimal digits, and the decimal scanner with
// the front ends the form's validation and its store read a number through.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace Base {

// The decimal digits of a value, a minus sign first when it is negative.
Text Integer_Text(int32_t value);

// --- Decimal numbers ----------------------------------------------------------
// One scanner reads every decimal text; its front ends differ only in what they
// make of a text it refuses and of a magnitude beyond 32 bits.

// The largest magnitude the scanner keeps: one past 2147483647, so that
// -2147483648 is still told from anything larger.
constexpr uint32_t DecimalMagnitudeCap = 2147483648U;

// A decimal text as the scanner reads it. Well formed is an optional minus
// sign and then one or more digits 0 to 9, nothing else: no blanks, no plus
// sign, no point. `magnitude` is the value without its sign, held at
// DecimalMagnitudeCap when it is larger (leading zeros count for nothing).
struct Decimal {
  bool well_formed = false;
  bool negative = false;
  uint32_t magnitude = 0;
};
Decimal Scan_Decimal(const Text& text);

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

}  // namespace Base
