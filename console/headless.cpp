/*
 * Stands in for the terminal in tests: input comes from queued groups, output goes into counters
 * and a string, and time is a number that pauses advance. The free functions reach one shared
 * backend object, which the console calls back through its Backend interface. A test calls Start
 * first, queues input and settings, runs the program, then reads the results. Screen contents are
 * read from the console's own cells, not from the frames presented.
 */
#include "console/headless.h"

#include <algorithm>
#include <deque>

namespace Console::Headless {
namespace {

class HeadlessBackend final : public Console::Backend {
 public:
  std::deque<std::vector<Console::Event>> Script;
  // Groups that arrive while the console takes input without waiting, after
  // the given number of such takes.
  std::deque<std::pair<unsigned, std::vector<Console::Event>>> AtPump;
  // Groups that arrive during a pause, this many milliseconds into it.
  std::deque<std::pair<unsigned, std::vector<Console::Event>>> InPause;
  // Only reported to the console; Write_Stdout captures its bytes whatever this says.
  bool StdoutIsScreen = true;
  bool Mouse = true;
  bool IsMonochrome = false;
  double Memory = -1;  // below 0: the system's figure
  std::string Captured;
  int FailError = 0;
  unsigned Bells = 0;
  int64_t Now = 0;
  unsigned Frames = 0;
  unsigned Waits = 0;

  bool EndingClear = false;

  void Present(const Console::Frame& f) override {
    ++Frames;
    EndingClear = f.EndingClear;
  }
  void Wait(int timeout_ms, std::vector<Console::Event>& out) override {
    if (timeout_ms == 0) {  // scripted input arrives at a real wait, unless it is due at a pump
      // The front group alone counts down. With a count of 2, two takes bring nothing and the
      // third delivers it; the next group's count starts only after that.
      if (!AtPump.empty() && AtPump.front().first-- == 0) {
        for (const auto& e : AtPump.front().second) out.push_back(e);
        AtPump.pop_front();
      }
      return;
    }
    // Counted before the script is checked, so a wait that ends in InputExhausted counts too. The
    // timeout's length is ignored and the clock does not move.
    ++Waits;
    if (Script.empty()) throw InputExhausted{};
    for (const auto& e : Script.front()) out.push_back(e);
    Script.pop_front();
  }
  void Bell() override { ++Bells; }
  // A group due within the pause arrives then; one that cuts it short ends it.
  void Pause(unsigned ms, std::vector<Console::Event>& out) override {
    // A group set for 300 ms stays queued through a pause of 200, and its 300 is not reduced: it
    // is measured afresh in the next pause.
    if (InPause.empty() || InPause.front().first > ms) {
      Now += ms;
      return;
    }
    // Copied, not referenced, because pop_front destroys the element.
    const auto [after, group] = InPause.front();
    InPause.pop_front();
    out.insert(out.end(), group.begin(), group.end());
    // With a group at 300 in a pause of 500, the clock gains 300 if an event cuts the pause short,
    // else the full 500.
    Now += std::any_of(group.begin(), group.end(), Console::Cuts_Pause_Short) ? after : ms;
  }
  bool Mouse_Available() override { return Mouse; }
  double Memory_Available() override {
    return Memory < 0 ? Console::System_Memory_Available() : Memory;
  }
  bool Monochrome() override { return IsMonochrome; }
  bool Stdout_Is_Screen() override { return StdoutIsScreen; }
  bool Write_Stdout(const void* data, size_t n, int& error) override {
    // The error stays in force until it is set back to 0, and a failed write captures nothing.
    if (FailError) {
      error = FailError;
      return false;
    }
    Captured.append(static_cast<const char*>(data), n);
    return true;
  }
  void Restore() override {}
  [[noreturn]] void Exit(int code, const std::string& report, const std::string& note) override {
    throw Halted{code, report, note};
  }
};

HeadlessBackend* Backend = nullptr;

// Creates the backend on first use, so no caller here meets a null pointer.
HeadlessBackend& B() {
  if (!Backend) Start();
  return *Backend;
}

Console::Event Key_Event(uint8_t ch, uint8_t scan) {
  Console::Event e;
  e.Kind = Console::Event::Key;
  e.Ch = ch;
  e.Scan = scan;
  return e;
}

}  // namespace

void Start() {
  // Discards queued input, settings and counters; a reference from Stdout_Capture ends here as
  // well.
  delete Backend;
  Backend = new HeadlessBackend();
  Console::Set_Backend(Backend);
  Console::Reset_State();
}

void Push_Key(uint8_t ch) {
  B().Script.push_back({Key_Event(ch, 0)});
}
void Push_Keys(const std::string& chars) {
  // One group per character, so "ab" takes two waits to arrive.
  for (char c : chars) Push_Key(static_cast<uint8_t>(c));
}
void Push_Extended(uint8_t scan) {
  B().Script.push_back({Key_Event(0, scan)});
}
void Push_Mouse(int col, int row, uint8_t buttons) {
  Console::Event e;
  e.Kind = Console::Event::Mouse;
  e.Col = static_cast<int16_t>(col);
  e.Row = static_cast<int16_t>(row);
  e.Buttons = buttons;
  B().Script.push_back({e});
}
void Push_Break() {
  Console::Event e;
  e.Kind = Console::Event::Break;
  B().Script.push_back({e});
}
void Push_Group(const std::vector<Console::Event>& group) {
  B().Script.push_back(group);
}
void Push_At_Pump(unsigned pumps_before, const std::vector<Console::Event>& group) {
  B().AtPump.emplace_back(pumps_before, group);
}
void Push_In_Pause(unsigned after_ms, const std::vector<Console::Event>& group) {
  B().InPause.emplace_back(after_ms, group);
}
size_t Pending_Groups() {
  // Counts only groups meant for blocking waits, not those queued for a pump or a pause.
  return B().Script.size();
}

void Set_Stdout_Is_Screen(bool on) {
  B().StdoutIsScreen = on;
}
const std::string& Stdout_Capture() {
  return B().Captured;
}
void Fail_Stdout(int error) {
  B().FailError = error;
}
void Set_Mouse(bool present) {
  B().Mouse = present;
}
void Set_Monochrome(bool on) {
  B().IsMonochrome = on;
}
void Set_Memory_Available(double bytes) {
  B().Memory = bytes;
}

unsigned Bells() {
  return B().Bells;
}
int64_t Now_Ms() {
  return B().Now;
}
unsigned Frames_Presented() {
  return B().Frames;
}
bool Last_Frame_Ending_Clear() {
  return B().EndingClear;
}
unsigned Waits() {
  return B().Waits;
}

uint8_t Char_At(int col, int row) {
  return Console::Cells()[Console::Cell_Offset(col, row)];
}
uint8_t Attr_At(int col, int row) {
  // A cell is two bytes, the character and then its attribute.
  return Console::Cells()[Console::Cell_Offset(col, row) + 1];
}
std::string Row_Text(int row, int from_col, int to_col) {
  std::string s;
  // Both ends are included: columns 3 to 5 give three raw code page 437 bytes, and a start beyond
  // the end gives an empty string.
  for (int c = from_col; c <= to_col; ++c) s.push_back(static_cast<char>(Char_At(c, row)));
  return s;
}

}  // namespace Console::Headless
