// The console driver behind standard output: interprets ECMA-48 escape
// sequences and writes characters into the cells at the cursor in its own
// colour. Pure: no file descriptor, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Console {

struct AnsiDriver {
  uint8_t attr = 0x07;   // the driver's current colour (DOS attribute)
  int state = 0;         // parser state; a sequence may be split across writes
  std::string params;    // parameter bytes of the sequence being read
  int saved_col = 1;     // ESC [ s / ESC [ u
  int saved_row = 1;
};

// Feeds n bytes. `cells` is Columns x rows cells; col and row (1-based) are the
// console's cursor, which the driver advances. LF on the last row scrolls.
void Ansi_Write(AnsiDriver& driver, uint8_t* cells, int rows, int& col, int& row,
                const uint8_t* data, size_t n);

}  // namespace Console
