// console/: the emulated PC text console, the machine every layer above runs
// on. It knows no terminal: what shows it is a backend (backend.h), either the
// real terminal (terminal/) or the headless console of the tests
// (headless.h). Beside the console itself (console.cpp, this header) it holds
// the standard output driver (ansi.h), the DOS colours as a terminal's
// (colours.h), the ending signals (endings.h), the trace writer (trace.h),
// writing to a descriptor (io.h), the memory the system can give (memory.cpp)
// and the layer's test seam (seam.h).
//
// The emulated PC text console: screen cell memory, the console layer (cursor,
// current colour, window, keyboard, Ctrl-Break), the mouse driver, the tone
// generator and the standard output device. Everything above console/ reaches
// the machine through these calls only; the backend behind them is either the
// real terminal or the headless console used by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Console {

constexpr int Columns = 80;
constexpr int Rows = 25;
constexpr int RowBytes = Columns * 2;
constexpr int CellBytes = RowBytes * Rows;

// Where cell (col, row), 1-based, starts in screen cell memory: the code page
// 437 character is at this byte, its colour attribute at the next. Cells run
// on from the end of one row to the start of the next.
constexpr int Cell_Offset(int col, int row) {
  return (row - 1) * RowBytes + (col - 1) * 2;
}

// Screen cell memory: CellBytes bytes, cell (col, row) at Cell_Offset.
uint8_t* Cells();

// --- The console layer -----------------------------------------------------

// The display's text mode, as the video BIOS reports it: the colour text mode,
// or the monochrome one on a display without colours (the same 80 x 25 cells).
constexpr uint8_t ColourTextMode = 3;
constexpr uint8_t MonochromeTextMode = 7;
uint8_t Video_Mode();

// Moves the one cursor (1-based). A position outside the window is ignored.
void Go_To(int col, int row);
int Where_X();
int Where_Y();

// The console layer's current colour; only Clr_Scr uses it.
void Text_Color(uint8_t fg);       // 0..15
void Text_Background(uint8_t bg);  // 0..7

// Every cell blank in the current colour; cursor to (1, 1).
void Clr_Scr();
// The clear of an ending: Clr_Scr, and a real terminal handed back blank in
// its own colours (SGR 0, then ED 2) before its modes go off, since the PC's
// black stands for the terminal's own background there. Only the ending
// follows; what the toolkit writes into the cells after it is not shown.
void Clr_Scr_At_End();

// Bottom row of the full-screen window, counted from 0 (24 on 80 x 25).
int Window_Bottom();

// The keyboard in PC form: a plain key is its character code, an extended key
// is 0 followed by its scan code. Key_Pressed never blocks; Read_Key blocks
// until a byte is there. Both end the program first when Ctrl-Break is pending.
bool Key_Pressed();
uint8_t Read_Key();

// Whether the program is asked to end through its usual shutdown, whatever
// its form holds: F10 came while the screen could not be shown (a Quit
// event). That F10 is in the keyboard's queue like any key; the request
// stays.
bool Quit_Asked();

// Blocks until new input has arrived (a key, or a change of the mouse state).
// Shows the screen first. Never spins.
void Wait_Event();

// Cursor shape in scan lines (video BIOS form: top, bottom; top bit 5 hides).
void Set_Cursor_Shape(uint8_t top, uint8_t bottom);
void Cursor_Shape(uint8_t& top, uint8_t& bottom);

// --- The mouse driver --------------------------------------------------------
// Positions are the driver's virtual coordinates, 8 per character cell.
bool Mouse_Vector_Set();  // a driver is installed (its vector is non-zero)
uint16_t Mouse_Reset();   // function 0: non-zero when the driver answers
void Mouse_State(uint16_t& buttons, int16_t& x, int16_t& y);  // function 3
void Mouse_Set_Position(int16_t x, int16_t y);                // function 4
uint16_t Mouse_Press_Count(uint16_t button);                  // function 5

// --- Tone generator and pause ---------------------------------------------
void Sound(unsigned hz);
void No_Sound();
// A pause of ms milliseconds that a key cuts short: it ends at once when a
// key waits or arrives (or a break, or the end of the input). True when one
// does: the key is read in its turn, and it has ended a held mouse button as
// a release would. Shows the screen first.
bool Delay_Until_Key(unsigned ms);

// --- Standard output device -------------------------------------------------
// When standard output is the terminal the screen is shown on, the bytes go
// through the console driver (ANSI escape sequences) into the cells at the
// cursor and are on the screen when the call returns; otherwise they go to
// standard output unchanged. False on failure, with the system's error number;
// before a backend is installed there is no device, and every write fails
// with ENODEV.
bool Stdout_Write(const void* data, size_t n, int& error);
bool Stdout_Is_Console();

// Shows the cells, the cursor and its shape now.
void Flush();

// --- Memory ---------------------------------------------------------------------
// Bytes of memory the system can still give: what it counts as available
// without swapping (page cache included), else its free RAM; 0 when it tells
// neither. The headless console can give a fixed figure instead.
double Memory_Available();

// --- Endings --------------------------------------------------------------
// Every ending restores the terminal first. Halt_Report then writes `report`
// to standard output (readable in the shell afterwards) and `note` to standard
// error; either may be empty.
[[noreturn]] void Halt(int code);
[[noreturn]] void Halt_Report(int code, const std::string& report, const std::string& note);

}  // namespace Console
