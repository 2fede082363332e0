// Conversions between texts and numbers.
#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace Screen {

// The text centred in `width` characters of `fill`; a longer text keeps its
// middle `width` characters.
Text Pad_Centred(const Text& text, uint8_t width, char fill);
// The decimal digits of a value, a minus sign first when it is negative.
Text Integer_Text(int32_t value);
// A value with `decimals` places after the point, no leading blanks.
Text Real_Text(double value, uint8_t decimals);
// A strict decimal number (an optional minus sign, digits only, at most
// 2147483647 in magnitude) as its low 16 bits; 0 for anything else.
int16_t Text_To_Integer(const Text& text);

}  // namespace Screen
