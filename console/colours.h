// The DOS colour numbers as a terminal's ANSI colours.
#pragma once

#include <cstdint>

namespace Console {

// DOS colour number (0..15) to ANSI colour number (0..15): bits 0 and 2 swap.
uint8_t Dos_To_Ansi(uint8_t dos);

}  // namespace Console
