// Shared set-up for the engine's tests: the headless console with the
// toolkit started, scripted key codes, text variables and recording hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "fields/fields.h"
#include "screen/key_script.h"
#include "screen/keys.h"
#include "screen/regions.h"
#include "screen/screen.h"

namespace FieldsTest {

using Fields::Field;
using Fields::Table;
namespace Key = Screen::Key;

constexpr uint8_t Pad = 250;
constexpr uint8_t CurrentAttr = 0x1F;  // white on blue
constexpr uint8_t OtherAttr = 0x71;    // blue on light grey
constexpr uint8_t MessageAttr = 0x4E;  // yellow on red

inline void Start_All() {
  Console::Headless::Start();
  Screen::Init_Toolkit();
  Fields::Init_Engine();
  KeyScript::Reset_Mouse();
}

using KeyScript::Push_Code;
using KeyScript::Push_Codes;

// A text variable of the application: length byte, characters, then spare
// bytes filled with '~' so that writes beyond it show.
struct TextBuf {
  uint8_t bytes[300];
  uint8_t capacity;
  explicit TextBuf(uint8_t cap, const std::string& text = "") : capacity(cap) {
    std::memset(bytes, '~', sizeof bytes);
    Set(text);
  }
  void Set(const std::string& text) {
    bytes[0] = static_cast<uint8_t>(text.size());
    std::memcpy(bytes + 1, text.data(), text.size());
  }
  std::string Get() const {
    size_t n = bytes[0] > capacity ? capacity : bytes[0];
    return std::string(reinterpret_cast<const char*>(bytes + 1), n);
  }
  // Every byte from 1 + capacity on, which no store may touch.
  bool Beyond_Untouched() const {
    for (size_t i = 1U + capacity; i < sizeof bytes; ++i) {
      if (bytes[i] != '~') return false;
    }
    return true;
  }
  Fields::TextVar Var() { return Fields::TextVar{bytes, capacity}; }
};

// Recording hooks: every call is logged, then the optional behaviour runs.
inline std::vector<std::string> Calls;
inline std::function<void(Screen::KeyCode&, uint8_t&, Fields::RefreshCode&)> On_Key;
inline std::function<void(uint8_t&, Fields::RefreshCode&)> On_Leave;

inline void Key_Hook(Screen::KeyCode& key, uint8_t& field_no, Fields::RefreshCode& refresh) {
  Calls.push_back("key " + std::to_string(key) + " f" + std::to_string(field_no) + " r" +
                  std::to_string(refresh));
  if (On_Key) On_Key(key, field_no, refresh);
}
inline void Leave_Hook(uint8_t& field_no, Fields::RefreshCode& refresh) {
  Calls.push_back("leave f" + std::to_string(field_no) + " r" + std::to_string(refresh));
  if (On_Leave) On_Leave(field_no, refresh);
}

inline std::string Screen_Text(int col, int row, int len) {
  return Console::Headless::Row_Text(row, col, col + len - 1);
}
inline std::string Pads(size_t n) {
  return std::string(n, static_cast<char>(Pad));
}

// The standard test form, four fields in a ring (right/down forward,
// left/up back):
//   1 name: text, capacity 15, picture of 15 "!"  at (10, 3)
//   2 rec:  integer 1..200, picture "####"       at (10, 4)
//   3 code: text, capacity 15, picture "##-##"   at (10, 5)
//   4 small: integer -10..10, default picture    at (10, 6)
class Form : public ::testing::Test {
 protected:
  TextBuf name{15, "ALPHA"};
  int16_t rec = 7;
  TextBuf code{15, ""};
  int16_t small = -5;

  void SetUp() override { Reset(); }
  // The console, the toolkit and the engine started again, the variables
  // and hooks as a new test finds them: one call for each case of a table.
  void Reset() {
    Start_All();
    name = TextBuf(15, "ALPHA");
    rec = 7;
    code = TextBuf(15, "");
    small = -5;
    Calls.clear();
    On_Key = nullptr;
    On_Leave = nullptr;
  }
  void TearDown() override {
    On_Key = nullptr;
    On_Leave = nullptr;
  }
  void Build(bool hooks = true) {
    Fields::Create_Fields(4);
    Fields::Add_Field(1, 4, 2, 4, 2, 10, 3);
    Fields::Add_Field(2, 1, 3, 1, 3, 10, 4);
    Fields::Add_Field(3, 2, 4, 2, 4, 10, 5);
    Fields::Add_Field(4, 3, 1, 3, 1, 10, 6);
    Fields::String_Field(1, name.Var(), std::string(15, '!'));
    Fields::Integer_Field(2, &rec, "####", 1, 200);
    Fields::String_Field(3, code.Var(), "##-##");
    Fields::Integer_Field(4, &small, "", -10, 10);
    if (hooks) {
      Fields::Assign_Key_Hook(Key_Hook);
      Fields::Assign_Leave_Hook(Leave_Hook);
    }
  }
  // Runs the form from `start` on the scripted codes; the script must end it.
  void Run(const std::vector<Screen::KeyCode>& codes, uint8_t start = 1) {
    Push_Codes(codes);
    Fields::Process_Input(start);
  }
  uint8_t Current() { return Table().Settings.CurrentField; }
};

}  // namespace FieldsTest
