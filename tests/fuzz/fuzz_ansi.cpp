// The console driver behind standard output under arbitrary bytes.
//
// Input: byte 0 chooses the number of rows (1 to 64), bytes 1 and 2 the
// cursor the caller left (any column and row, even off the screen). The rest
// is a sequence of writes: a length byte, then (length % 64) + 1 bytes.
//
// Checked: every cell write stays inside the rows x 80 cells (the cells are
// a heap block of exactly that size, so AddressSanitizer sees one byte too
// far); after every write the cursor is on the screen; the parameter buffer
// stays bounded; and the same bytes written in one call leave the same cells,
// cursor and colour as when they are written one byte per call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/ansi.h"
#include "console/console.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "console driver invariant broken: %s\n", what);
  std::abort();
}

void Check_Cursor(int col, int row, int rows) {
  if (col < 1 || col > Console::Columns) Fail("cursor column off the screen");
  if (row < 1 || row > rows) Fail("cursor row off the screen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int rows = (data[0] % 64) + 1;
  const size_t cell_bytes = static_cast<size_t>(rows) * Console::Columns * 2;
  std::unique_ptr<uint8_t[]> whole(new uint8_t[cell_bytes]);
  std::unique_ptr<uint8_t[]> bytewise(new uint8_t[cell_bytes]);
  for (size_t i = 0; i < cell_bytes; i += 2) {
    whole[i] = bytewise[i] = ' ';
    whole[i + 1] = bytewise[i + 1] = 0x07;
  }
  Console::AnsiDriver dw, db;
  // The caller's cursor: any value, the driver keeps it on the screen.
  int cw = static_cast<int8_t>(data[1]), rw = static_cast<int8_t>(data[2]);
  int cb = cw, rb = rw;
  size_t i = 3;
  while (i < size) {
    size_t n = static_cast<size_t>(data[i++] % 64) + 1;
    if (n > size - i) n = size - i;
    if (n == 0) break;
    Console::Ansi_Write(dw, whole.get(), rows, cw, rw, data + i, n);
    for (size_t k = 0; k < n; ++k)
      Console::Ansi_Write(db, bytewise.get(), rows, cb, rb, data + i + k, 1);
    i += n;
    Check_Cursor(cw, rw, rows);
    Check_Cursor(cb, rb, rows);
    if (dw.Params.size() > 256) Fail("the parameter buffer grows without bound");
    if (cw != cb || rw != rb) Fail("the cursor depends on how the bytes were split");
    if (dw.Attr != db.Attr || dw.Reverse != db.Reverse || dw.State != db.State)
      Fail("the colour or state depends on how the bytes were split");
    if (std::memcmp(whole.get(), bytewise.get(), cell_bytes) != 0)
      Fail("the cells depend on how the bytes were split");
  }
  return 0;
}
