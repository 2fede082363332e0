// Code page 437 as a terminal shows it: the character each byte shows, an
// ASCII stand-in for terminals without UTF-8, and the way back.
#pragma once

#include <cstdint>

namespace Base {

// The Unicode code point that shows code page 437 character c (0 as a blank).
uint32_t Cp437_To_Unicode(uint8_t c);
// A readable ASCII stand-in for c, for terminals without UTF-8.
char Cp437_To_Ascii(uint8_t c);
// The code page 437 character of a Unicode code point; false when it has none.
bool Unicode_To_Cp437(uint32_t code_point, uint8_t& out);

}  // namespace Base
