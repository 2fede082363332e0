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
  int16_t X = 319;  // the emulated pointer, in virtual coordinates
  int16_t Y = 99;
  bool RealKnown = false;  // the real pointer's cell, to follow its moves
  int16_t RealCol = 0;
  int16_t RealRow = 0;
  uint8_t Buttons = 0;  // bit 0 left, bit 1 right
  uint16_t Presses[2] = {0, 0};
  bool ChangeUnseen = false;  // a button change that no state read has seen yet
};

// The emulated console's one state: the cells, the cursor, the key queue, the
// mouse driver, the standard-output driver and the input read from the
// backend. Reset_State puts it back to power-on, keeping the backend.
struct ConsoleState {
  uint8_t Cells[CellBytes];
  int Col = 1;
  int Row = 1;
  uint8_t Attr = 0x07;
  uint8_t ShapeTop = 6;
  uint8_t ShapeBottom = 7;
  std::deque<uint8_t> Keys;  // PC form: a character, or 0 and a scan code
  bool BreakPending = false;
  bool QuitAsked = false;  // a Quit event came
  bool Closed = false;
  bool EndingClear = false;  // the cells are the ending's clear, nothing written since
  MouseDriver Mouse;
  AnsiDriver Driver;
  // Installed by Set_Backend; not owned, and no reset takes it away.
  Backend* InstalledBackend = nullptr;
  std::vector<Event> Events;
  // Events read but not yet applied. A change of the mouse buttons ends a batch,
  // so that a press and its release read together are still seen one at a time.
  std::deque<Event> Unapplied;
  // Fresh input applied by a pump since the last wait: a caller that polled the
  // mouse before that pump has not seen it, so the next wait must not block.
  bool InputSinceWait = false;
};

ConsoleState State;

void Blank_Cells(uint8_t attr) {
  for (int i = 0; i < CellBytes; i += 2) {
    State.Cells[i] = ' ';
    State.Cells[i + 1] = attr;
  }
}

// Applies one event; true when it is new input that a waiting caller wants.
bool Apply(const Event& e) {
  switch (e.Kind) {
    case Event::Quit:
      State.QuitAsked = true;
      [[fallthrough]];
    case Event::Key:
      // A key ends a press whose release never came (the pointer left the
      // window, a terminal program dropped the report) as a release would:
      // the button is held no longer, and the key is read in its turn.
      State.Mouse.Buttons = 0;
      State.Keys.push_back(e.Ch);
      if (e.Ch == 0) State.Keys.push_back(e.Scan);
      return true;
    case Event::Mouse: {
      MouseDriver& m = State.Mouse;
      bool changed = false;
      if (m.RealKnown && (e.Col != m.RealCol || e.Row != m.RealRow)) {
        // A real pointer cannot be moved: the emulated one follows its moves.
        int nx = m.X + (e.Col - m.RealCol) * 8;
        int ny = m.Y + (e.Row - m.RealRow) * 8;
        m.X = static_cast<int16_t>(std::clamp(nx, 0, MouseMaxX));
        m.Y = static_cast<int16_t>(std::clamp(ny, 0, MouseMaxY));
        changed = true;
      }
      m.RealKnown = true;
      m.RealCol = e.Col;
      m.RealRow = e.Row;
      uint8_t pressed = static_cast<uint8_t>(e.Buttons & ~m.Buttons);
      if (pressed & 1) ++m.Presses[0];
      if (pressed & 2) ++m.Presses[1];
      if (e.Buttons != m.Buttons) changed = true;
      m.Buttons = e.Buttons & 3;
      return changed;
    }
    case Event::Break:
      State.BreakPending = true;
      return true;
    case Event::Resize:
      return false;
    case Event::Closed:
      State.Closed = true;
      return true;
  }
  return false;
}

bool Buttons_Change(const Event& e) {
  return e.Kind == Event::Mouse && (e.Buttons & 3) != State.Mouse.Buttons;
}

// Applies unapplied events up to and including the first change of the mouse
// buttons, which then stays until a state read has seen it, as a driver polled
// without pause would; true when any of them was fresh input.
bool Apply_Pending() {
  bool fresh = false;
  while (!State.Unapplied.empty() && !State.Mouse.ChangeUnseen) {
    Event e = State.Unapplied.front();
    State.Unapplied.pop_front();
    bool stop = Buttons_Change(e);
    fresh = Apply(e) || fresh;
    if (stop) State.Mouse.ChangeUnseen = true;
  }
  if (fresh) State.InputSinceWait = true;
  return fresh;
}

// A key waits in the queue or among the events not yet applied (behind a
// change of the buttons), or a break or the end of the input is there.
bool Key_Coming() {
  return !State.Keys.empty() || State.BreakPending || State.Closed ||
         std::any_of(State.Unapplied.begin(), State.Unapplied.end(), Cuts_Pause_Short);
}

void Read_Backend(int timeout_ms) {
  State.Events.clear();
  State.InstalledBackend->Wait(timeout_ms, State.Events);
  State.Unapplied.insert(State.Unapplied.end(), State.Events.begin(), State.Events.end());
}

// Takes what the backend has without waiting, like the PC's interrupts would.
void Pump() {
  if (!State.InstalledBackend) return;
  if (State.Unapplied.empty()) Read_Backend(0);
  Apply_Pending();
}

void Present(bool cursor_later) {
  if (!State.InstalledBackend) return;
  Frame f;
  f.Cells = State.Cells;
  f.CursorCol = State.Col;
  f.CursorRow = State.Row;
  f.ShapeTop = State.ShapeTop;
  f.ShapeBottom = State.ShapeBottom;
  f.CursorLater = cursor_later;
  f.EndingClear = State.EndingClear;
  State.InstalledBackend->Present(f);
}

// Ctrl-Break: the waiting keys are discarded, "^C" and a line end are written
// at the cursor, and the program ends with exit code 255.
void Check_Break() {
  if (State.Closed) Halt(Base::TerminalGoneExitCode);
  if (!State.BreakPending) return;
  State.Keys.clear();
  static const uint8_t caret_c[] = {'^', 'C', '\r', '\n'};
  Ansi_Write(State.Driver, State.Cells, Rows, State.Col, State.Row, caret_c, sizeof caret_c);
  Flush();
  Halt_Report(Base::BreakExitCode, "", "^C");
}

}  // namespace

void Set_Backend(Backend* b) {
  State.InstalledBackend = b;
}
Backend* Current_Backend() {
  return State.InstalledBackend;
}

void Reset_State() {
  Backend* const installed = State.InstalledBackend;
  // Made again in place: a fresh State assigned over it would pass through a
  // temporary, whose string GCC 12 at -O3 takes for uninitialised.
  State.~ConsoleState();
  new (&State) ConsoleState{};
  State.InstalledBackend = installed;
  Blank_Cells(0x07);
}

uint8_t Video_Mode() {
  return State.InstalledBackend && State.InstalledBackend->Monochrome() ? MonochromeTextMode
                                                                        : ColourTextMode;
}

uint8_t* Cells() {
  return State.Cells;
}

void Go_To(int col, int row) {
  if (col < 1 || col > Columns || row < 1 || row > Window_Bottom() + 1) return;
  State.Col = col;
  State.Row = row;
}
int Where_X() {
  return State.Col;
}
int Where_Y() {
  return State.Row;
}

void Text_Color(uint8_t fg) {
  State.Attr = static_cast<uint8_t>((State.Attr & 0x70) | (fg & 0x0F));
}
void Text_Background(uint8_t bg) {
  State.Attr = static_cast<uint8_t>((State.Attr & 0x0F) | ((bg & 0x07) << 4));
}

void Clr_Scr() {
  Blank_Cells(State.Attr);
  State.Col = 1;
  State.Row = 1;
  State.EndingClear = false;
}

void Clr_Scr_At_End() {
  Clr_Scr();
  State.EndingClear = true;
}

int Window_Bottom() {
  return Rows - 1;
}

bool Key_Pressed() {
  Check_Break();
  if (State.Keys.empty()) Pump();
  Check_Break();
  return !State.Keys.empty();
}

uint8_t Read_Key() {
  Check_Break();
  while (State.Keys.empty()) {
    Wait_Event();
    Check_Break();
  }
  uint8_t k = State.Keys.front();
  State.Keys.pop_front();
  return k;
}

bool Quit_Asked() {
  return State.QuitAsked;
}

void Wait_Event() {
  Flush();
  if (!State.InstalledBackend) return;
  State.Mouse.ChangeUnseen = false;  // whoever waits has looked
  if (State.InputSinceWait) {
    State.InputSinceWait = false;
    return;
  }
  for (;;) {
    if (State.Unapplied.empty()) Read_Backend(-1);
    if (Apply_Pending()) break;
  }
  State.InputSinceWait = false;
}

void Set_Cursor_Shape(uint8_t top, uint8_t bottom) {
  State.ShapeTop = top;
  State.ShapeBottom = bottom;
}
void Cursor_Shape(uint8_t& top, uint8_t& bottom) {
  top = State.ShapeTop;
  bottom = State.ShapeBottom;
}

bool Mouse_Vector_Set() {
  return State.InstalledBackend && State.InstalledBackend->Mouse_Available();
}
uint16_t Mouse_Reset() {
  if (!Mouse_Vector_Set()) return 0;
  MouseDriver& m = State.Mouse;
  m.X = 319;
  m.Y = 99;
  m.Presses[0] = m.Presses[1] = 0;
  return 0xFFFF;
}
void Mouse_State(uint16_t& buttons, int16_t& x, int16_t& y) {
  Pump();
  buttons = State.Mouse.Buttons;
  x = State.Mouse.X;
  y = State.Mouse.Y;
  State.Mouse.ChangeUnseen = false;
}
void Mouse_Set_Position(int16_t x, int16_t y) {
  State.Mouse.X = static_cast<int16_t>(std::clamp<int>(x, 0, MouseMaxX));
  State.Mouse.Y = static_cast<int16_t>(std::clamp<int>(y, 0, MouseMaxY));
}
uint16_t Mouse_Press_Count(uint16_t button) {
  Pump();
  if (button > 1) return 0;
  uint16_t n = State.Mouse.Presses[button];
  State.Mouse.Presses[button] = 0;
  return n;
}

void Sound(unsigned) {
  // A terminal has one tone: its bell, which lasts as long as the terminal says.
  if (State.InstalledBackend) State.InstalledBackend->Bell();
}
void No_Sound() {}
bool Delay_Until_Key(unsigned ms) {
  Flush();
  if (!State.InstalledBackend) return false;
  if (!Key_Coming()) {
    State.Events.clear();
    State.InstalledBackend->Pause(ms, State.Events);
    State.Unapplied.insert(State.Unapplied.end(), State.Events.begin(), State.Events.end());
  }
  return Key_Coming();
}

bool Stdout_Is_Console() {
  return State.InstalledBackend && State.InstalledBackend->Stdout_Is_Screen();
}

bool Stdout_Write(const void* data, size_t n, int& error) {
  error = 0;
  if (!State.InstalledBackend) {
    error = ENODEV;  // no standard output device is installed
    return false;
  }
  if (State.InstalledBackend->Stdout_Is_Screen()) {
    State.EndingClear = false;  // the cells hold more than the clear now
    Ansi_Write(State.Driver, State.Cells, Window_Bottom() + 1, State.Col, State.Row,
               static_cast<const uint8_t*>(data), n);
    Present(true);
    return true;
  }
  return State.InstalledBackend->Write_Stdout(data, n, error);
}

void Flush() {
  Present(false);
}

double Memory_Available() {
  return State.InstalledBackend ? State.InstalledBackend->Memory_Available()
                                : System_Memory_Available();
}

void Halt(int code) {
  Halt_Report(code, "", "");
}

void Halt_Report(int code, const std::string& report, const std::string& note) {
  if (State.InstalledBackend) {
    Flush();
    State.InstalledBackend->Exit(code, report, note);
  }
  std::exit(code);
}

}  // namespace Console
