// The benchmark's lower bound: an erase counts only where it leaves the
// colour wanted.
#include "bench/bound.h"

#include <gtest/gtest.h>

namespace {

using Bench::Lower_Bound;
using Bench::Shot;

// A screen of blanks on background `bg` (-1: the terminal's own), the cursor
// at (1, 1); row 12 has a word in the middle when `word` is set.
Shot Blanks(int bg, bool word = false) {
  Shot s;
  for (auto& row : s.cells)
    for (Bench::Cell& c : row) c.pen.bg = bg;
  if (word)
    for (int c = 38; c < 43; ++c) s.cells[11][c].glyph = "W";
  return s;
}

TEST(BenchBound, WithoutBackColourEraseBlanksInAColourArePainted) {
  struct Case {
    const char* name;
    int bg;      // of the blanks wanted
    bool bce;    // the terminal's
    long least;  // the bound is at least this
    long most;   // and at most this
  } cases[] = {
      {"black blanks with bce: one erase in black", 0, true, 8, 12},
      {"black blanks without bce: 2,000 spaces", 0, false, 2000, 2100},
      {"blanks in the terminal's own colours: an erase without bce too", -1, false, 4, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long bound = Lower_Bound(Blanks(-1, true), Blanks(c.bg), 0, true, c.bce);
    EXPECT_GE(bound, c.least);
    EXPECT_LE(bound, c.most);
  }
}

}  // namespace
