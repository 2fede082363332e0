// The console driver behind standard output: interprets ECMA-48 escape
// sequences and writes characters into the cells at the cursor in its own
// colour. Pure: no file descriptor, no clock.
//
// Understood: SGR 0 1 22 5 25 7 27 30-37 39 40-47 49 (38 and 48 are skipped
// with their arguments), CUU CUD CUF CUB, CUP and HVP, ESC [ s and ESC [ u,
// EL and ED 0 1 2 (ED 2 also homes the cursor, as the PC driver does), CR,
// LF, BS, TAB. Everything else, private sequences, the strings (OSC, DCS,
// SOS, PM, APC, up to their end: ST, CAN or SUB, and BEL for an OSC), lone
// ESC and the other control bytes, is read and dropped. Bytes 0x7F-0xFF are
// code page 437 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/ecma48.h"

namespace Console {

// The driver's parser states. A sequence may end in a later write, so the
// state and the bytes read so far live in the driver.
enum class AnsiState : uint8_t {
  Ground,
  Escape,        // after ESC
  EscapeIgnore,  // ESC and intermediate bytes: wait for the final byte, drop it
  Csi,           // after ESC [
  CsiIgnore,     // a control sequence too long to keep: dropped whole
  String,        // a string, up to its end (Ends_String) or an ESC
};

struct AnsiDriver {
  uint8_t Attr = 0x07;                       // the driver's current colour (DOS attribute)
  bool Reverse = false;                      // SGR 7 in force: attr holds fg and bg swapped
  AnsiState State = AnsiState::Ground;       // a sequence may be split across writes
  StringKind OpenString = StringKind::None;  // the string being read (state String)
  std::string Params;  // parameter and intermediate bytes of the sequence being read
  int SavedCol = 1;    // ESC [ s / ESC [ u
  int SavedRow = 1;
};

// Feeds n bytes. `cells` is Columns x rows cells; col and row (1-based) are the
// console's cursor, which the driver advances. Writing past column 80 goes on
// at column 1 of the next row; LF on the last row, and a wrap from it, scroll
// the screen up one row, the new row blank in the driver's colour.
void Ansi_Write(AnsiDriver& driver, uint8_t* cells, int rows, int& col, int& row,
                const uint8_t* data, size_t n);

}  // namespace Console
