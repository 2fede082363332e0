// Conversions between texts and numbers.
#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace Screen {

Text Pad_Centred(const Text& text, uint8_t width, char fill);
Text Integer_Text(int32_t value);
Text Real_Text(double value, uint8_t decimals);
int16_t Text_To_Integer(const Text& text);

}  // namespace Screen
