// A fresh headless console with the toolkit started on it, and a readable
// picture of the cells that differ from the power-on screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "screen/keys.h"
#include "screen/regions.h"
#include "screen/screen.h"

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  // The console and the toolkit started again, as a new test finds them.
  static void Restart() {
    Console::Headless::Start();
    Screen::Init_Toolkit();
  }
};

// The runs of cells that are not a blank in light grey on black, as
// "row:col:text" separated by blanks, e.g. "5:75:012345 6:1:6789".
inline std::string Changed_Runs() {
  std::string out;
  for (int row = 1; row <= Console::Rows; ++row) {
    int start = 0;
    std::string run;
    for (int col = 1; col <= Console::Columns + 1; ++col) {
      const bool changed =
          col <= Console::Columns && (Console::Headless::Char_At(col, row) != ' ' ||
                                      Console::Headless::Attr_At(col, row) != 0x07);
      if (changed) {
        if (run.empty()) start = col;
        run.push_back(static_cast<char>(Console::Headless::Char_At(col, row)));
      } else if (!run.empty()) {
        if (!out.empty()) out += ' ';
        out += std::to_string(row) + ":" + std::to_string(start) + ":" + run;
        run.clear();
      }
    }
  }
  return out;
}

inline std::vector<uint8_t> Cells_Copy() {
  return std::vector<uint8_t>(Console::Cells(), Console::Cells() + Console::CellBytes);
}

// Fills the whole screen with a pattern of distinct characters and colours.
inline void Fill_Pattern() {
  uint8_t* c = Console::Cells();
  for (int i = 0; i < Console::CellBytes / 2; ++i) {
    c[i * 2] = static_cast<uint8_t>('!' + i % 90);
    c[i * 2 + 1] = static_cast<uint8_t>(i % 251);
  }
}
