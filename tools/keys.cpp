// The key inspector: shows the key code of every key press and mouse action,
// its name and the bytes the terminal sent, one line each, newest at the
// bottom. Esc three times in a row ends it. Each line reads
//   code <decimal> <name> [bytes <hex> ...]
// e.g. "code 187 F1 bytes 1b 4f 50"; names are those of the key code table
// ("F1", "Shift-Tab", "Alt-E", "Mouse up", "a", "Space").
#include "screen/keys.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>

#include "console/console.h"
#include "terminal/terminal.h"
#include "screen/regions.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t TitleRow = 1;
constexpr uint8_t FirstLogRow = 3;
constexpr int EscsToEnd = 3;
using namespace Screen::Colour;

std::deque<std::string> Log_Lines;  // the lines on the screen, oldest first

// The name of a key code, following the key code table.
std::string Key_Name(Screen::KeyCode code) {
  namespace Key = Screen::Key;
  static const char* const Mouse[] = {"Mouse up",    "Mouse down",         "Mouse left",
                                      "Mouse right", "Mouse right button", "Mouse left button"};
  static const char* const FromAlt9[] = {"Alt-9",     "Alt-0",    "Alt-minus", "Alt-equals",
                                         "Ctrl-PgUp", "F11",      "F12",       "Shift-F11",
                                         "Shift-F12", "Shift-Tab"};  // Shift-Tab is Ctrl-F11 too
  static const char RowQ[] = "QWERTYUIOP";
  static const char RowA[] = "ASDFGHJKL";
  static const char RowZ[] = "ZXCVBNM";
  static const struct {
    Screen::KeyCode code;
    const char* name;
  } Single[] = {
      {Key::Backspace, "Backspace"},
      {Key::Tab, "Tab"},
      {Key::Enter, "Enter"},
      {Key::Esc, "Esc"},
      {Key::Space, "Space"},
      {Key::CtrlBackspace, "Ctrl-Backspace"},
      {Key::Home, "Home"},
      {Key::Up, "Up"},
      {Key::PgUp, "PgUp"},
      {Key::Left, "Left"},
      {Key::Right, "Right"},
      {Key::End, "End"},
      {Key::Down, "Down"},
      {Key::PgDn, "PgDn"},
      {Key::Ins, "Ins"},
      {Key::Del, "Del"},
      {Key::CtrlPrtSc, "Ctrl-PrtSc"},
      {Key::CtrlLeft, "Ctrl-Left"},
      {Key::CtrlRight, "Ctrl-Right"},
      {Key::CtrlEnd, "Ctrl-End"},
      {Key::CtrlPgDn, "Ctrl-PgDn"},
      {Key::CtrlHome, "Ctrl-Home"},
  };
  if (code == Key::NonAsciiChar) return "a character above 127";
  for (const auto& s : Single) {
    if (code == s.code) return s.name;
  }
  const auto in = [code](Screen::KeyCode first, size_t count) {
    return code >= first && code < first + count;
  };
  const auto f = [code](const char* prefix, Screen::KeyCode first) {
    return prefix + std::to_string(code - first + 1);
  };
  // The other control characters in caret form: Ctrl-A for 1, Ctrl-\ for 28.
  if (code >= 1 && code <= 31) return std::string("Ctrl-") + static_cast<char>('@' + code);
  if (code > Key::Space && code < Key::CtrlBackspace)
    return std::string(1, static_cast<char>(code));
  if (in(Key::MouseUp, std::size(Mouse))) return Mouse[code - Key::MouseUp];
  if (in(Key::Alt9, std::size(FromAlt9))) return FromAlt9[code - Key::Alt9];
  if (in(Key::AltQ, std::size(RowQ) - 1)) return std::string("Alt-") + RowQ[code - Key::AltQ];
  if (in(Key::AltA, std::size(RowA) - 1)) return std::string("Alt-") + RowA[code - Key::AltA];
  if (in(Key::AltZ, std::size(RowZ) - 1)) return std::string("Alt-") + RowZ[code - Key::AltZ];
  if (in(Key::F1, 10)) return f("F", Key::F1);
  if (in(Key::ShiftF1, 10)) return f("Shift-F", Key::ShiftF1);
  if (in(Key::CtrlF1, 10)) return f("Ctrl-F", Key::CtrlF1);
  if (in(Key::AltF1, 10)) return f("Alt-F", Key::AltF1);
  if (code >= Key::Alt1) return f("Alt-", Key::Alt1);
  return "Char-" + std::to_string(code);  // no key gives these
}

std::string Hex_Bytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::string Log_Line(Screen::KeyCode code, const std::string& bytes) {
  std::string line = "code " + std::to_string(code) + " " + Key_Name(code);
  if (!bytes.empty()) line += " bytes " + Hex_Bytes(bytes);
  if (line.size() > Console::Columns) {
    // Whole bytes only: cut at the last space that fits.
    line.resize(line.rfind(' ', Console::Columns));
  }
  return line;
}

Screen::Text Padded(const std::string& s) {
  Screen::Text t = s;
  t.resize(Console::Columns, ' ');
  return t;
}

void Show_Log() {
  uint8_t row = FirstLogRow;
  for (const std::string& line : Log_Lines) {
    Screen::Put_Text(1, row, LightGrey, Black, Padded(line));
    ++row;
  }
}

void Add_Line(const std::string& line) {
  const size_t room = static_cast<size_t>(Screen::Toolkit.Screen_Rows - FirstLogRow + 1);
  Log_Lines.push_back(line);
  while (Log_Lines.size() > room) Log_Lines.pop_front();
  Show_Log();
}

}  // namespace

int main(int argc, char** argv) {
  Terminal::Options options;
  options.Mouse = !Terminal::Mouse_Opted_Out_By_Environment();
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-mouse") == 0) options.Mouse = false;
  std::string reason;
  if (!Terminal::Start(options, reason)) {
    std::fprintf(stderr, "quilvermarch-keys: %s\n", reason.c_str());
    return Terminal::NoTerminalExitCode;
  }
  Screen::Init_Toolkit();

  Console::Text_Color(LightGrey);
  Console::Text_Background(Black);
  Console::Clr_Scr();
  Screen::Put_Text(1, TitleRow, Yellow, Blue,
                   Padded(" Key inspector: press keys or use the mouse. Esc three times "
                          "in a row ends."));
  Screen::Place_Cursor(1, TitleRow);

  int escs = 0;
  for (;;) {
    const Screen::KeyCode code = Screen::Await_Key();
    Add_Line(Log_Line(code, Terminal::Last_Input_Bytes()));
    escs = code == Screen::Key::Esc ? escs + 1 : 0;
    if (escs == EscsToEnd) {
      Console::Flush();
      Console::Halt(0);
    }
  }
}
