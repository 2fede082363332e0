// The small form of the form engine's end-to-end tests, shared by the probe
// program (on the terminal) and the tests that run it on the headless console.
// Three fields, linked in a ring:
//   1 name: text of 15 "!" at (10, 3), starting as ALPHA
//   2 rec:  integer 1..200, picture "###" at (10, 4), starting as 7
//   3 code: text through "##-##" at (10, 5), starting empty
// The leave hook counts the leaves on row 1.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "fields/fields.h"
#include "screen/screen.h"

namespace Probe_Form {

inline uint8_t name[16];
inline int16_t rec = 7;
inline uint8_t code[16];
inline int leaves = 0;

inline void Count_Leave(uint8_t&, Fields::RefreshCode&) {
  ++leaves;
  Screen::Put_Text(1, 1, 7, 0, "leaves " + std::to_string(leaves));
}

inline std::string Text_Of(const uint8_t* var) {
  return std::string(reinterpret_cast<const char*>(var + 1), var[0] > 15 ? 15 : var[0]);
}

// Defines the form and runs it until F10; the toolkit and the engine have
// been started.
inline void Run() {
  name[0] = 5;
  std::memcpy(name + 1, "ALPHA", 5);
  code[0] = 0;
  rec = 7;
  leaves = 0;
  Screen::Put_Text(1, 2, 7, 0, "form ready");
  Fields::Create_Fields(3);
  Fields::Add_Field(1, 3, 2, 3, 2, 10, 3);
  Fields::Add_Field(2, 1, 3, 1, 3, 10, 4);
  Fields::Add_Field(3, 2, 1, 2, 1, 10, 5);
  Fields::String_Field(1, Fields::TextVar{name, 15}, std::string(15, '!'));
  Fields::Integer_Field(2, &rec, "###", 1, 200);
  Fields::String_Field(3, Fields::TextVar{code, 15}, "##-##");
  Fields::Assign_Leave_Hook(Count_Leave);
  Fields::Process_Input(1);
  Fields::Dispose_Fields();
}

inline std::string Result() {
  return "name=" + Text_Of(name) + " rec=" + std::to_string(rec) + " code=" + Text_Of(code) +
         " leaves=" + std::to_string(leaves) + "\n";
}

}  // namespace Probe_Form
