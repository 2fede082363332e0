// A program in a pseudo-terminal, shown on a terminal emulator (libvterm):
// the driver that the end-to-end harness and the benchmark share.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace Pty_Driver {

// --- The program in the pseudo-terminal ---------------------------------------

// The environment a program meets here: the caller's own, with the terminal
// type (xterm-256color) and the locale (C.UTF-8) fixed and the settings that
// would change what is drawn removed; then `extra`, in which "NAME=value"
// sets and "NAME" alone removes.
std::vector<std::string> Child_Environment(const std::vector<std::string>& extra);

struct Spawn_Options {
  std::string path;               // the program
  std::vector<std::string> args;  // argv[1..]
  std::string cwd;                // empty: the caller's own
  std::vector<std::string> env;   // added to Child_Environment
  int cols = 80;
  int rows = 25;
  bool no_terminal = false;  // a new session without a controlling terminal, stdin /dev/null
  std::string stdout_path;   // non-empty: standard output goes to this file (created)
  std::string stderr_path;   // with no_terminal: standard error goes to this file
  bool drop_root = false;    // run as user and group 65534
};

struct Child {
  pid_t pid = -1;
  int master = -1;      // non-blocking; -1 with no_terminal
  int slave = -1;       // kept open for the caller (its termios); close it to see EIO at the end
  int64_t fork_ns = 0;  // the monotonic clock just before the fork
  bool have_termios = false;  // the terminal's termios as the program found it
  termios termios_before{};
};

// Starts the program on a new pseudo-terminal of the size asked for, with
// every signal at its default and no descriptor but 0, 1 and 2 inherited.
// False with `error` when it could not be started.
bool Spawn(const Spawn_Options& options, Child& child, std::string& error);

// The monotonic clock in nanoseconds.
int64_t Now_Ns();

// --- The emulator -----------------------------------------------------------------

// What the emulator shows, kept up to date by its callbacks. It must stay
// where it is between Open and Close (the callbacks hold its address).
struct Emulator {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  int answer_fd = -1;  // the emulator's answers (reports) go here as the terminal's input
  int rows = 25;
  int cols = 80;
  bool cursor_visible = true;
  bool alt_screen = false;
  int mouse_mode = 0;    // VTERM_PROP_MOUSE
  int cursor_shape = 0;  // VTERM_PROP_CURSORSHAPE
  bool cursor_blink = false;
  int bells = 0;
  std::string held;  // the start of a UTF-8 character whose end has not come yet
};

// A fresh UTF-8 emulator, reset; with the alternate screen unless
// `alt_screen` is false (as GNU screen has it by default: ?1049h and ?1049l
// then change nothing).
void Open(Emulator& e, int rows, int cols, bool alt_screen = true);
void Close(Emulator& e);
// Feeds what the program wrote, in the pieces the terminal handed over; a
// character that a piece cuts in two goes in whole with the next piece (the
// emulator would draw each half as a character of its own).
void Feed(Emulator& e, const char* data, size_t n);
void Resize(Emulator& e, int rows, int cols);

struct Colour {
  enum Kind : uint8_t { Default, Indexed, Rgb };
  Kind kind = Default;
  int index = 0;  // Indexed: the palette entry
  uint8_t red = 0, green = 0, blue = 0;
};

struct Look {
  std::string glyph;  // UTF-8; " " for an empty cell
  int width = 1;
  Colour fg, bg;
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool blink = false;
  bool reverse = false;
  bool strike = false;
};

// Cell (col, row), 1-based.
Look Cell_At(const Emulator& e, int col, int row);
// The pen the emulator writes with now (no glyph).
Look Pen(const Emulator& e);
// The whole row as UTF-8, trailing blanks kept.
std::string Row_Text(const Emulator& e, int row);
// The cursor, 1-based.
void Cursor(const Emulator& e, int& col, int& row);

void Append_Utf8(std::string& s, uint32_t cp);

}  // namespace Pty_Driver
