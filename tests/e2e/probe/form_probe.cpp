// A small form on the terminal console for the end-to-end tests of the form
// engine. Three fields, linked in a ring:
//   1 name: text of 15 "!" at (10, 3), starting as ALPHA
//   2 rec:  integer 1..200, picture "###" at (10, 4), starting as 7
//   3 code: text through "##-##" at (10, 5), starting empty
// The leave hook counts the leaves on row 1. F10 ends the run; the program
// then ends with code 0 and writes "name=... rec=... code=... leaves=N" to
// standard output.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "fields/fields.h"
#include "screen/keys.h"
#include "screen/regions.h"
#include "screen/screen.h"

namespace {

uint8_t name[16];
int16_t rec = 7;
uint8_t code[16];
int leaves = 0;

void Count_Leave(uint8_t&, uint8_t&) {
  ++leaves;
  Screen::Put_Text(1, 1, 7, 0, "leaves " + std::to_string(leaves));
}

std::string Text_Of(const uint8_t* var) {
  return std::string(reinterpret_cast<const char*>(var + 1), var[0] > 15 ? 15 : var[0]);
}

}  // namespace

int main(int argc, char** argv) {
  Terminal::Options options;
  options.mouse = Terminal::Mouse_Wanted(argc, argv);
  std::string reason;
  if (!Terminal::Start(options, reason)) {
    std::string line = "form_probe: " + reason + "\n";
    (void)!write(2, line.data(), line.size());
    return Terminal::NoTerminalExitCode;
  }
  Screen::Init_Screen();
  Screen::Init_Input();
  Screen::Init_Regions();
  Fields::Init_Engine();

  name[0] = 5;
  std::memcpy(name + 1, "ALPHA", 5);
  code[0] = 0;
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
  Console::Halt_Report(0,
                       "name=" + Text_Of(name) + " rec=" + std::to_string(rec) +
                           " code=" + Text_Of(code) + " leaves=" + std::to_string(leaves) + "\n",
                       "");
}
