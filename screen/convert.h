// Conversions between texts and numbers: a text centred, a value with
// decimals, and the integer texts of the base.
#pragma once

#include <cstdint>

#include "base/number.h"
#include "screen/screen.h"

namespace Screen {

// The integer text and the store's reading of a number are the toolkit's
// routines; the base holds them, below the record file and the tables.
using Base::Integer_Text;
using Base::Text_To_Integer;

// The text centred in `width` characters of `fill`; a longer text keeps its
// middle `width` characters.
Text Pad_Centred(const Text& text, uint8_t width, char fill);
// A value with `decimals` places after the point, no leading blanks.
Text Real_Text(double value, uint8_t decimals);

}  // namespace Screen
