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
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "screen/regions.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t TitleRow = 1;
constexpr uint8_t FirstLogRow = 3;
constexpr int EscsToEnd = 3;
constexpr uint8_t LightGrey = 7, Black = 0, Yellow = 14, Blue = 1;

std::deque<std::string> Log_Lines;  // the lines on the screen, oldest first

// The name of a key code, following the key code table.
std::string Key_Name(Screen::KeyCode code) {
  static const char* const Mouse[] = {"Mouse up",    "Mouse down",         "Mouse left",
                                      "Mouse right", "Mouse right button", "Mouse left button"};
  static const char* const From134[] = {"Alt-9",     "Alt-0",    "Alt-minus", "Alt-equals",
                                        "Ctrl-PgUp", "F11",      "F12",       "Shift-F11",
                                        "Shift-F12", "Shift-Tab"};  // 134..143; 143 is Ctrl-F11 too
  static const char Row1[] = "QWERTYUIOP";                          // 144..153
  static const char Row2[] = "ASDFGHJKL";                           // 158..166
  static const char Row3[] = "ZXCVBNM";                             // 172..178
  const int c = code;
  switch (c) {
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 13:
      return "Enter";
    case 27:
      return "Esc";
    case 28:
      return "Ctrl-\\";
    case 29:
      return "Ctrl-]";
    case 30:
      return "Ctrl-^";
    case 31:
      return "Ctrl-_";
    case 32:
      return "Space";
    case 127:
      return "Ctrl-Backspace";
    case 199:
      return "Home";
    case 200:
      return "Up";
    case 201:
      return "PgUp";
    case 203:
      return "Left";
    case 205:
      return "Right";
    case 207:
      return "End";
    case 208:
      return "Down";
    case 209:
      return "PgDn";
    case 210:
      return "Ins";
    case 211:
      return "Del";
    case 242:
      return "Ctrl-PrtSc";
    case 243:
      return "Ctrl-Left";
    case 244:
      return "Ctrl-Right";
    case 245:
      return "Ctrl-End";
    case 246:
      return "Ctrl-PgDn";
    case 247:
      return "Ctrl-Home";
    default:
      break;
  }
  if (c >= 1 && c <= 26) return std::string("Ctrl-") + static_cast<char>('A' + c - 1);
  if (c >= 33 && c <= 126) return std::string(1, static_cast<char>(c));
  if (c >= 128 && c <= 133) return Mouse[c - 128];
  if (c >= 134 && c <= 143) return From134[c - 134];
  if (c >= 144 && c <= 153) return std::string("Alt-") + Row1[c - 144];
  if (c >= 158 && c <= 166) return std::string("Alt-") + Row2[c - 158];
  if (c >= 172 && c <= 178) return std::string("Alt-") + Row3[c - 172];
  if (c >= 187 && c <= 196) return "F" + std::to_string(c - 186);
  if (c >= 212 && c <= 221) return "Shift-F" + std::to_string(c - 211);
  if (c >= 222 && c <= 231) return "Ctrl-F" + std::to_string(c - 221);
  if (c >= 232 && c <= 241) return "Alt-F" + std::to_string(c - 231);
  if (c >= 248) return "Alt-" + std::to_string(c - 247);
  return "Char-" + std::to_string(c);  // only a typed character gives these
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
  const size_t room = static_cast<size_t>(Screen::Screen_Rows - FirstLogRow + 1);
  Log_Lines.push_back(line);
  while (Log_Lines.size() > room) Log_Lines.pop_front();
  Show_Log();
}

}  // namespace

int main(int argc, char** argv) {
  Terminal::Options options;
  options.mouse = !Terminal::Mouse_Opted_Out_By_Environment();
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-mouse") == 0) options.mouse = false;
  std::string reason;
  if (!Terminal::Start(options, reason)) {
    std::fprintf(stderr, "quilvermarch-keys: %s\n", reason.c_str());
    return Terminal::NoTerminalExitCode;
  }
  Screen::Init_Screen();
  Screen::Init_Input();
  Screen::Init_Regions();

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
