// The emulated console's state and the console-layer services over a backend.
#include "console/console.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "base/exit_codes.h"
#include "console/ansi.h"
#include "console/backend.h"

namespace Console {
namespace {

// Virtual mouse coordinates: 8 per cell, 640 x 200 on 80 x 25.
constexpr int MouseMaxX = Columns * 8 - 1;
constexpr int MouseMaxY = Rows * 8 - 1;

struct MouseDriver {
  int16_t x = 319;  // the emulated pointer, in virtual coordinates
  int16_t y = 99;
  bool real_known = false;  // the real pointer's cell, to follow its moves
  int16_t real_col = 0;
  int16_t real_row = 0;
  uint8_t buttons = 0;  // bit 0 left, bit 1 right
  uint16_t presses[2] = {0, 0};
  bool change_unseen = false;  // a button change that no state read has seen yet
};

// The emulated console's one state: the cells, the cursor, the key queue, the
// mouse driver, the standard-output driver and the input read from the
// backend. Reset_State puts it back to power-on, keeping the backend.
struct State {
  uint8_t cells[CellBytes];
  int col = 1;
  int row = 1;
  uint8_t attr = 0x07;
  uint8_t shape_top = 6;
  uint8_t shape_bottom = 7;
  std::deque<uint8_t> keys;  // PC form: a character, or 0 and a scan code
  bool break_pending = false;
  bool quit_asked = false;  // a Quit event came
  bool closed = false;
  bool ending_clear = false;  // the cells are the ending's clear, nothing written since
  MouseDriver mouse;
  AnsiDriver driver;
  Backend* backend = nullptr;  // installed by Set_Backend; not owned, and no reset takes it away
  std::vector<Event> events;
  // Events read but not yet applied. A change of the mouse buttons ends a batch,
  // so that a press and its release read together are still seen one at a time.
  std::deque<Event> unapplied;
  // Fresh input applied by a pump since the last wait: a caller that polled the
  // mouse before that pump has not seen it, so the next wait must not block.
  bool input_since_wait = false;
};

State state;

void Blank_Cells(uint8_t attr) {
  for (int i = 0; i < CellBytes; i += 2) {
    state.cells[i] = ' ';
    state.cells[i + 1] = attr;
  }
}

// Applies one event; true when it is new input that a waiting caller wants.
bool Apply(const Event& e) {
  switch (e.kind) {
    case Event::Quit:
      state.quit_asked = true;
      [[fallthrough]];
    case Event::Key:
      // A key ends a press whose release never came (the pointer left the
      // window, a terminal program dropped the report) as a release would:
      // the button is held no longer, and the key is read in its turn.
      state.mouse.buttons = 0;
      state.keys.push_back(e.ch);
      if (e.ch == 0) state.keys.push_back(e.scan);
      return true;
    case Event::Mouse: {
      MouseDriver& m = state.mouse;
      bool changed = false;
      if (m.real_known && (e.col != m.real_col || e.row != m.real_row)) {
        // A real pointer cannot be moved: the emulated one follows its moves.
        int nx = m.x + (e.col - m.real_col) * 8;
        int ny = m.y + (e.row - m.real_row) * 8;
        m.x = static_cast<int16_t>(std::clamp(nx, 0, MouseMaxX));
        m.y = static_cast<int16_t>(std::clamp(ny, 0, MouseMaxY));
        changed = true;
      }
      m.real_known = true;
      m.real_col = e.col;
      m.real_row = e.row;
      uint8_t pressed = static_cast<uint8_t>(e.buttons & ~m.buttons);
      if (pressed & 1) ++m.presses[0];
      if (pressed & 2) ++m.presses[1];
      if (e.buttons != m.buttons) changed = true;
      m.buttons = e.buttons & 3;
      return changed;
    }
    case Event::Break:
      state.break_pending = true;
      return true;
    case Event::Resize:
      return false;
    case Event::Closed:
      state.closed = true;
      return true;
  }
  return false;
}

bool Buttons_Change(const Event& e) {
  return e.kind == Event::Mouse && (e.buttons & 3) != state.mouse.buttons;
}

// Applies unapplied events up to and including the first change of the mouse
// buttons, which then stays until a state read has seen it, as a driver polled
// without pause would; true when any of them was fresh input.
bool Apply_Pending() {
  bool fresh = false;
  while (!state.unapplied.empty() && !state.mouse.change_unseen) {
    Event e = state.unapplied.front();
    state.unapplied.pop_front();
    bool stop = Buttons_Change(e);
    fresh = Apply(e) || fresh;
    if (stop) state.mouse.change_unseen = true;
  }
  if (fresh) state.input_since_wait = true;
  return fresh;
}

// A key waits in the queue or among the events not yet applied (behind a
// change of the buttons), or a break or the end of the input is there.
bool Key_Coming() {
  return !state.keys.empty() || state.break_pending || state.closed ||
         std::any_of(state.unapplied.begin(), state.unapplied.end(), Cuts_Pause_Short);
}

void Read_Backend(int timeout_ms) {
  state.events.clear();
  state.backend->Wait(timeout_ms, state.events);
  state.unapplied.insert(state.unapplied.end(), state.events.begin(), state.events.end());
}

// Takes what the backend has without waiting, like the PC's interrupts would.
void Pump() {
  if (!state.backend) return;
  if (state.unapplied.empty()) Read_Backend(0);
  Apply_Pending();
}

void Present(bool cursor_later) {
  if (!state.backend) return;
  Frame f;
  f.cells = state.cells;
  f.cursor_col = state.col;
  f.cursor_row = state.row;
  f.shape_top = state.shape_top;
  f.shape_bottom = state.shape_bottom;
  f.cursor_later = cursor_later;
  f.ending_clear = state.ending_clear;
  state.backend->Present(f);
}

// Ctrl-Break: the waiting keys are discarded, "^C" and a line end are written
// at the cursor, and the program ends with exit code 255.
void Check_Break() {
  if (state.closed) Halt(Base::TerminalGoneExitCode);
  if (!state.break_pending) return;
  state.keys.clear();
  static const uint8_t caret_c[] = {'^', 'C', '\r', '\n'};
  Ansi_Write(state.driver, state.cells, Rows, state.col, state.row, caret_c, sizeof caret_c);
  Flush();
  Halt_Report(Base::BreakExitCode, "", "^C");
}

}  // namespace

void Set_Backend(Backend* b) {
  state.backend = b;
}
Backend* Current_Backend() {
  return state.backend;
}

void Reset_State() {
  Backend* const installed = state.backend;
  // Made again in place: a fresh State assigned over it would pass through a
  // temporary, whose string GCC 12 at -O3 takes for uninitialised.
  state.~State();
  new (&state) State{};
  state.backend = installed;
  Blank_Cells(0x07);
}

uint8_t Video_Mode() {
  return state.backend && state.backend->Monochrome() ? MonochromeTextMode : ColourTextMode;
}

uint8_t* Cells() {
  return state.cells;
}

void Go_To(int col, int row) {
  if (col < 1 || col > Columns || row < 1 || row > Window_Bottom() + 1) return;
  state.col = col;
  state.row = row;
}
int Where_X() {
  return state.col;
}
int Where_Y() {
  return state.row;
}

void Text_Color(uint8_t fg) {
  state.attr = static_cast<uint8_t>((state.attr & 0x70) | (fg & 0x0F));
}
void Text_Background(uint8_t bg) {
  state.attr = static_cast<uint8_t>((state.attr & 0x0F) | ((bg & 0x07) << 4));
}

void Clr_Scr() {
  Blank_Cells(state.attr);
  state.col = 1;
  state.row = 1;
  state.ending_clear = false;
}

void Clr_Scr_At_End() {
  Clr_Scr();
  state.ending_clear = true;
}

int Window_Bottom() {
  return Rows - 1;
}

bool Key_Pressed() {
  Check_Break();
  if (state.keys.empty()) Pump();
  Check_Break();
  return !state.keys.empty();
}

uint8_t Read_Key() {
  Check_Break();
  while (state.keys.empty()) {
    Wait_Event();
    Check_Break();
  }
  uint8_t k = state.keys.front();
  state.keys.pop_front();
  return k;
}

bool Quit_Asked() {
  return state.quit_asked;
}

void Wait_Event() {
  Flush();
  if (!state.backend) return;
  state.mouse.change_unseen = false;  // whoever waits has looked
  if (state.input_since_wait) {
    state.input_since_wait = false;
    return;
  }
  for (;;) {
    if (state.unapplied.empty()) Read_Backend(-1);
    if (Apply_Pending()) break;
  }
  state.input_since_wait = false;
}

void Set_Cursor_Shape(uint8_t top, uint8_t bottom) {
  state.shape_top = top;
  state.shape_bottom = bottom;
}
void Cursor_Shape(uint8_t& top, uint8_t& bottom) {
  top = state.shape_top;
  bottom = state.shape_bottom;
}

bool Mouse_Vector_Set() {
  return state.backend && state.backend->Mouse_Available();
}
uint16_t Mouse_Reset() {
  if (!Mouse_Vector_Set()) return 0;
  MouseDriver& m = state.mouse;
  m.x = 319;
  m.y = 99;
  m.presses[0] = m.presses[1] = 0;
  return 0xFFFF;
}
void Mouse_State(uint16_t& buttons, int16_t& x, int16_t& y) {
  Pump();
  buttons = state.mouse.buttons;
  x = state.mouse.x;
  y = state.mouse.y;
  state.mouse.change_unseen = false;
}
void Mouse_Set_Position(int16_t x, int16_t y) {
  state.mouse.x = static_cast<int16_t>(std::clamp<int>(x, 0, MouseMaxX));
  state.mouse.y = static_cast<int16_t>(std::clamp<int>(y, 0, MouseMaxY));
}
uint16_t Mouse_Press_Count(uint16_t button) {
  Pump();
  if (button > 1) return 0;
  uint16_t n = state.mouse.presses[button];
  state.mouse.presses[button] = 0;
  return n;
}

void Sound(unsigned) {
  // A terminal has one tone: its bell, which lasts as long as the terminal says.
  if (state.backend) state.backend->Bell();
}
void No_Sound() {}
bool Delay_Until_Key(unsigned ms) {
  Flush();
  if (!state.backend) return false;
  if (!Key_Coming()) {
    state.events.clear();
    state.backend->Pause(ms, state.events);
    state.unapplied.insert(state.unapplied.end(), state.events.begin(), state.events.end());
  }
  return Key_Coming();
}

bool Stdout_Is_Console() {
  return state.backend && state.backend->Stdout_Is_Screen();
}

bool Stdout_Write(const void* data, size_t n, int& error) {
  error = 0;
  if (!state.backend) {
    error = ENODEV;  // no standard output device is installed
    return false;
  }
  if (state.backend->Stdout_Is_Screen()) {
    state.ending_clear = false;  // the cells hold more than the clear now
    Ansi_Write(state.driver, state.cells, Window_Bottom() + 1, state.col, state.row,
               static_cast<const uint8_t*>(data), n);
    Present(true);
    return true;
  }
  return state.backend->Write_Stdout(data, n, error);
}

void Flush() {
  Present(false);
}

double Memory_Available() {
  return state.backend ? state.backend->Memory_Available() : System_Memory_Available();
}

void Halt(int code) {
  Halt_Report(code, "", "");
}

void Halt_Report(int code, const std::string& report, const std::string& note) {
  if (state.backend) {
    Flush();
    state.backend->Exit(code, report, note);
  }
  std::exit(code);
}

}  // namespace Console
