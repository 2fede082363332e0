// Code page 437 and the DOS colours, mapped onto what a terminal shows.
#pragma once

#include <cstdint>

namespace Console {

// The Unicode code point that shows code page 437 character c (0 as a blank).
uint32_t Cp437_To_Unicode(uint8_t c);
// A readable ASCII stand-in for c, for terminals without UTF-8.
char Cp437_To_Ascii(uint8_t c);
// The code page 437 character of a Unicode code point; false when it has none.
bool Unicode_To_Cp437(uint32_t code_point, uint8_t& out);
// DOS colour number (0..15) to ANSI colour number (0..15): bits 0 and 2 swap.
uint8_t Dos_To_Ansi(uint8_t dos);

}  // namespace Console
