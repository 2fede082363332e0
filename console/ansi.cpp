// Placeholder until the full driver lands: printable bytes, CR and LF only.
#include "console/ansi.h"

#include "console/console.h"

namespace Console {

void Ansi_Write(AnsiDriver& d, uint8_t* cells, int rows, int& col, int& row, const uint8_t* data,
                size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = data[i];
    if (c == '\r') {
      col = 1;
    } else if (c == '\n') {
      if (row < rows) ++row;
    } else if (c >= 32) {
      uint8_t* cell = cells + (row - 1) * 160 + (col - 1) * 2;
      cell[0] = c;
      cell[1] = d.attr;
      if (++col > Columns) {
        col = 1;
        if (row < rows) ++row;
      }
    }
  }
}

}  // namespace Console
