// A small program on the terminal console for the end-to-end tests of the
// platform layer. It shows "probe ready" on row 1, corner marks in the four
// corners, and for each key read the key in PC form on row 3 ("key 0 59" for
// F1) and the bytes the terminal sent on row 4. Keys with a meaning:
//   q  ends with code 0          r  ends with a report and a note (code 7)
//   x  crashes (a null write)    p  writes "printed " and 219 to standard output
//   b / u / h  block, underline, hidden cursor
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "terminal/terminal.h"

namespace {

void Put(int col, int row, const std::string& text, uint8_t attr = 0x07) {
  uint8_t* cells = Console::Cells();
  for (int c = 1; c <= Console::Columns; ++c) {
    if (c < col) continue;
    size_t i = static_cast<size_t>(c - col);
    int at = (row - 1) * 160 + (c - 1) * 2;
    cells[at] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    cells[at + 1] = attr;
  }
}

std::string Hex(const std::string& bytes) {
  std::string s;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", b);
    s += buf;
  }
  return s;
}

// A real fault, SIGSEGV: a store through an address the compiler cannot see
// is null. Not instrumented, so that sanitizer builds fault the same way.
__attribute__((no_sanitize("address", "undefined"))) void Crash(const char* name) {
  *reinterpret_cast<volatile int*>(std::strtoul(name + std::strlen(name), nullptr, 10)) = 1;
}

}  // namespace

int main(int argc, char** argv) {
  Terminal::Options options;
  options.Mouse = !Terminal::Mouse_Opted_Out_By_Environment();
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-mouse") == 0) options.Mouse = false;
  std::string reason;
  if (!Terminal::Start(options, reason)) {
    std::string line = "console_probe: " + reason + "\n";
    (void)!write(2, line.data(), line.size());
    return Terminal::NoTerminalExitCode;
  }
  Put(1, 1, "probe ready");
  Put(2, 2, "colour", 0x1E);  // yellow on blue
  Console::Cells()[(Console::Rows - 1) * 160] = '<';
  Console::Cells()[Console::CellBytes - 2] = '>';
  Console::Cells()[158] = '^';
  Console::Go_To(10, 12);
  for (;;) {
    uint8_t k = Console::Read_Key();
    std::string shown = "key " + std::to_string(k);
    if (k == 0) shown += " " + std::to_string(Console::Read_Key());
    Put(1, 3, shown);
    Put(1, 4, "bytes " + Hex(Terminal::Last_Input_Bytes()));
    switch (k) {
      case 'q':
        Console::Halt(0);
      case 'r':
        Console::Halt_Report(7, "report text\n", "note text");
      case 'x':
        Crash(argv[0]);
        break;
      case 'p': {
        int error = 0;
        Console::Stdout_Write("printed \xdb", 9, error);  // 219: a full block
        break;
      }
      case 'b':
        Console::Set_Cursor_Shape(0, 7);
        break;
      case 'u':
        Console::Set_Cursor_Shape(6, 7);
        break;
      case 'h':
        Console::Set_Cursor_Shape(0x20, 7);
        break;
      default:
        break;
    }
  }
}
