/*
 * Checks that Dos_To_Ansi swaps the red and blue bits, 1 becoming 4, and that applying it twice
 * restores the number.
 */
#include "console/colours.h"

#include <gtest/gtest.h>

namespace {

using Console::Dos_To_Ansi;

TEST(DosColours, SwapRedAndBlue) {
  const uint8_t ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (uint8_t dos = 0; dos < 16; ++dos) {
    EXPECT_EQ(Dos_To_Ansi(dos), ansi[dos]) << int{dos};
    EXPECT_EQ(Dos_To_Ansi(ansi[dos]), dos) << int{dos};
  }
}

}  // namespace
