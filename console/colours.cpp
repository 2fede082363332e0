// The DOS colour numbers as a terminal's ANSI colours.
#include "console/colours.h"

namespace Console {

uint8_t Dos_To_Ansi(uint8_t dos) {
  return static_cast<uint8_t>((dos & 0x0A) | ((dos & 1) << 2) | ((dos >> 2) & 1));
}

}  // namespace Console
