// Code page 437 and the DOS colours, mapped onto what a terminal shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Console {

// The Unicode code point that shows code page 437 character c (0 as a blank).
uint32_t Cp437_To_Unicode(uint8_t c);
// A readable ASCII stand-in for c, for terminals without UTF-8.
char Cp437_To_Ascii(uint8_t c);
// The code page 437 character of a Unicode code point; false when it has none.
bool Unicode_To_Cp437(uint32_t code_point, uint8_t& out);
// DOS colour number (0..15) to ANSI colour number (0..15): bits 0 and 2 swap.
uint8_t Dos_To_Ansi(uint8_t dos);

// The longest UTF-8 form of one character.
constexpr size_t Utf8MaxBytes = 4;
// Writes the UTF-8 form of code point c (at most 0x10FFFF) into out; returns
// its length (1 to Utf8MaxBytes).
size_t Utf8_Encode(uint32_t c, char* out);
// The length of the well-formed UTF-8 character that starts at `at` in s, its
// code point in c; 0 when the bytes there are not UTF-8 (overlong forms,
// surrogates, beyond 0x10FFFF, cut short).
size_t Utf8_Decode(std::string_view s, size_t at, uint32_t& c);

}  // namespace Console
