// The narrow interface between the emulated console and what shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace Console {

// One input event, already decoded from whatever the backend reads.
struct Event {
  enum EventKind : uint8_t {
    Key,     // ch != 0: a plain key; ch == 0: an extended key with `Scan`
    Mouse,   // the pointer is over cell (col, row); buttons bit 0 left, bit 1 right
    Break,   // Ctrl-Break (SIGINT)
    Resize,  // the terminal changed size; the backend repaints by itself
    Closed,  // the input is gone (terminal hung up, end of file)
    // A key (ch, scan as for Key) that also asks the program to end: F10
    // while the screen cannot be shown (a terminal too small for it), whose
    // notice says that F10 quits.
    Quit,
  };
  EventKind Kind = Key;
  uint8_t Ch = 0;
  uint8_t Scan = 0;
  int16_t Col = 0;
  int16_t Row = 0;
  uint8_t Buttons = 0;
};

// A key, a quit, a break or the end of the input: what ends a pause at once,
// so that it is acted on before anything the pause holds back.
inline bool Cuts_Pause_Short(const Event& e) {
  return e.Kind == Event::Key || e.Kind == Event::Quit || e.Kind == Event::Break ||
         e.Kind == Event::Closed;
}

// What the screen shows: the cells, the cursor and its shape.
struct Frame {
  const uint8_t* Cells = nullptr;  // CellBytes bytes
  int CursorCol = 1;               // 1-based
  int CursorRow = 1;
  uint8_t ShapeTop = 6;
  uint8_t ShapeBottom = 7;
  // The cells must be shown now, the cursor only by the next frame: standard
  // output's writes (a counter, say) need not park the cursor after each one.
  bool CursorLater = false;
  // The cells are an ending's clear (Clr_Scr_At_End): shown as a blank
  // screen in the terminal's own colours.
  bool EndingClear = false;
};

// The system's own figure for Memory_Available, read from the system.
double System_Memory_Available();

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the frame (only what changed since the last one).
  virtual void Present(const Frame& frame) = 0;
  // Waits up to timeout_ms (-1: without limit, 0: only what is there) and
  // appends the events that arrived. Blocks; never spins.
  virtual void Wait(int timeout_ms, std::vector<Event>& out) = 0;
  virtual void Bell() = 0;
  // Waits ms milliseconds, or less when an event that cuts a pause short
  // (Cuts_Pause_Short) arrives first, and appends the events that arrived.
  virtual void Pause(unsigned ms, std::vector<Event>& out) = 0;
  // Whether the mouse reports arrive (a mouse driver is "installed").
  virtual bool Mouse_Available() = 0;
  // Whether the display shows no colours (a monochrome adapter's text mode).
  virtual bool Monochrome() { return false; }
  // Bytes of memory the system can still give.
  virtual double Memory_Available() { return System_Memory_Available(); }
  // Whether standard output is the terminal that the screen is shown on.
  virtual bool Stdout_Is_Screen() = 0;
  // Writes bytes to standard output as they are (a file or a pipe).
  virtual bool Write_Stdout(const void* data, size_t n, int& error) = 0;
  // Undoes every terminal mode and puts back the signal handlers found at
  // the start; safe to call twice.
  virtual void Restore() = 0;
  // Ends the process after Restore (the headless backend throws instead).
  [[noreturn]] virtual void Exit(int code, const std::string& report, const std::string& note) = 0;
};

// Installs the backend that the console uses; the console does not own it.
void Set_Backend(Backend* backend);
Backend* Current_Backend();

// Puts the emulated console back to its power-on state: blank cells in
// light grey on black, cursor at (1, 1), empty key queue, mouse centred, no
// input waiting; the installed backend stays.
void Reset_State();

}  // namespace Console
