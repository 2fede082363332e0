#include "console/headless.h"

#include <algorithm>
#include <deque>

namespace Console::Headless {
namespace {

class HeadlessBackend final : public Console::Backend {
 public:
  std::deque<std::vector<Console::Event>> script;
  // Groups that arrive while the console takes input without waiting, after
  // the given number of such takes.
  std::deque<std::pair<unsigned, std::vector<Console::Event>>> at_pump;
  // Groups that arrive during a pause, this many milliseconds into it.
  std::deque<std::pair<unsigned, std::vector<Console::Event>>> in_pause;
  bool stdout_is_screen = true;
  bool mouse = true;
  bool monochrome = false;
  double memory = -1;  // below 0: the system's figure
  std::string captured;
  int fail_error = 0;
  unsigned bells = 0;
  int64_t now = 0;
  unsigned frames = 0;
  unsigned waits = 0;

  bool ending_clear = false;

  void Present(const Console::Frame& f) override {
    ++frames;
    ending_clear = f.ending_clear;
  }
  void Wait(int timeout_ms, std::vector<Console::Event>& out) override {
    if (timeout_ms == 0) {  // scripted input arrives at a real wait, unless it is due at a pump
      if (!at_pump.empty() && at_pump.front().first-- == 0) {
        for (const auto& e : at_pump.front().second) out.push_back(e);
        at_pump.pop_front();
      }
      return;
    }
    ++waits;
    if (script.empty()) throw Input_Exhausted{};
    for (const auto& e : script.front()) out.push_back(e);
    script.pop_front();
  }
  void Bell() override { ++bells; }
  // A group due within the pause arrives then; one that cuts it short ends it.
  void Pause(unsigned ms, std::vector<Console::Event>& out) override {
    if (in_pause.empty() || in_pause.front().first > ms) {
      now += ms;
      return;
    }
    const auto [after, group] = in_pause.front();
    in_pause.pop_front();
    out.insert(out.end(), group.begin(), group.end());
    now += std::any_of(group.begin(), group.end(), Console::Cuts_Pause_Short) ? after : ms;
  }
  bool Mouse_Available() override { return mouse; }
  double Memory_Available() override {
    return memory < 0 ? Console::System_Memory_Available() : memory;
  }
  bool Monochrome() override { return monochrome; }
  bool Stdout_Is_Screen() override { return stdout_is_screen; }
  bool Write_Stdout(const void* data, size_t n, int& error) override {
    if (fail_error) {
      error = fail_error;
      return false;
    }
    captured.append(static_cast<const char*>(data), n);
    return true;
  }
  void Restore() override {}
  [[noreturn]] void Exit(int code, const std::string& report, const std::string& note) override {
    throw Halted{code, report, note};
  }
};

HeadlessBackend* backend = nullptr;

HeadlessBackend& B() {
  if (!backend) Start();
  return *backend;
}

Console::Event Key_Event(uint8_t ch, uint8_t scan) {
  Console::Event e;
  e.kind = Console::Event::Key;
  e.ch = ch;
  e.scan = scan;
  return e;
}

}  // namespace

void Start() {
  delete backend;
  backend = new HeadlessBackend();
  Console::Set_Backend(backend);
  Console::Reset_State();
}

void Push_Key(uint8_t ch) {
  B().script.push_back({Key_Event(ch, 0)});
}
void Push_Keys(const std::string& chars) {
  for (char c : chars) Push_Key(static_cast<uint8_t>(c));
}
void Push_Extended(uint8_t scan) {
  B().script.push_back({Key_Event(0, scan)});
}
void Push_Mouse(int col, int row, uint8_t buttons) {
  Console::Event e;
  e.kind = Console::Event::Mouse;
  e.col = static_cast<int16_t>(col);
  e.row = static_cast<int16_t>(row);
  e.buttons = buttons;
  B().script.push_back({e});
}
void Push_Break() {
  Console::Event e;
  e.kind = Console::Event::Break;
  B().script.push_back({e});
}
void Push_Group(const std::vector<Console::Event>& group) {
  B().script.push_back(group);
}
void Push_At_Pump(unsigned pumps_before, const std::vector<Console::Event>& group) {
  B().at_pump.emplace_back(pumps_before, group);
}
void Push_In_Pause(unsigned after_ms, const std::vector<Console::Event>& group) {
  B().in_pause.emplace_back(after_ms, group);
}
size_t Pending_Groups() {
  return B().script.size();
}

void Set_Stdout_Is_Screen(bool on) {
  B().stdout_is_screen = on;
}
const std::string& Stdout_Capture() {
  return B().captured;
}
void Fail_Stdout(int error) {
  B().fail_error = error;
}
void Set_Mouse(bool present) {
  B().mouse = present;
}
void Set_Monochrome(bool on) {
  B().monochrome = on;
}
void Set_Memory_Available(double bytes) {
  B().memory = bytes;
}

unsigned Bells() {
  return B().bells;
}
int64_t Now_Ms() {
  return B().now;
}
unsigned Frames_Presented() {
  return B().frames;
}
bool Last_Frame_Ending_Clear() {
  return B().ending_clear;
}
unsigned Waits() {
  return B().waits;
}

uint8_t Char_At(int col, int row) {
  return Console::Cells()[Console::Cell_Offset(col, row)];
}
uint8_t Attr_At(int col, int row) {
  return Console::Cells()[Console::Cell_Offset(col, row) + 1];
}
std::string Row_Text(int row, int from_col, int to_col) {
  std::string s;
  for (int c = from_col; c <= to_col; ++c) s.push_back(static_cast<char>(Char_At(c, row)));
  return s;
}

}  // namespace Console::Headless
