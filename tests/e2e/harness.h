// End-to-end harness: runs a built program in a pseudo-terminal and reads the
// screen back through a real terminal emulator (libvterm), so that rendering,
// key decoding and terminal modes are tested as a user meets them.
//
//   E2e::Session s;
//   ASSERT_TRUE(s.Start_Ready({.program = "quilvermarch", .args = {"items.dat"}}, "Record #"))
//       << s.Error();
//   s.Send("\x1b[21~");  // F10
//   E2e::ExitStatus st = s.Wait_Exit();
//   EXPECT_EQ(st.code, 0);
//   EXPECT_EQ(s.Terminal_Left_Clean(), "");
//
// The waits poll the pseudo-terminal up to a generous bound (Bound_Ms); they
// are not timings, they only keep a broken program from hanging the test. The
// bound leaves room for a sanitizer build on a small machine under load: a
// passing test never waits for it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "pty/driver.h"

namespace E2e {

constexpr int Bound_Ms = 30000;

// The build directory (QV_BUILD_DIR, else the test program's own directory).
std::string Build_Dir();
// Path of a built program in the build directory; empty when it is not built.
std::string Built(const std::string& name);

// Every member has a default, so that a call names only the ones it sets
// ({.env = {"TERM=screen"}}).
struct RunOptions {
  std::string program{};            // a name in the build directory, or a path with a '/'
  std::vector<std::string> args{};  // argv[1..]
  std::string cwd{};                // empty: the test's own
  std::vector<std::string> env{};   // "NAME=value" sets, "NAME" alone removes
  std::string stdout_file{};        // non-empty: standard output goes to this file (created)
  bool as_nobody = false;           // run as user and group 65534 when the test runs as root
  bool no_terminal = false;         // new session without a controlling terminal; stdin /dev/null,
                                    // stdout and stderr to files (read them with Output/Errors)
  int cols = 80;
  int rows = 25;
  bool alt_screen = true;  // false: the terminal has no alternate screen (GNU screen's default)
};

struct ExitStatus {
  bool ended = false;   // false: still running when the bound passed
  bool exited = false;  // ended by exit(): `code` holds the exit code
  int code = -1;
  int signal = 0;  // ended by a signal: its number
  int Shell_Status() const { return exited ? code : 128 + signal; }
};

struct Cell {
  std::string text;  // the glyph as UTF-8, " " for an empty cell
  int fg = -1;       // ANSI palette index 0-15, -1 the terminal's default, -2 RGB
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

// ANSI colour index to DOS colour number (bits 0 and 2 swap, both ways).
int Ansi_To_Dos(int ansi);

class Session {
 public:
  Session();
  ~Session();  // kills a program still running
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the program; false with `Error()` set when it could not be started.
  bool Start(const RunOptions& options);
  const std::string& Error() const { return error_; }
  // Starts the program and waits until the screen shows `ready` (not looked
  // for on a terminal smaller than 80 x 25, which shows the size notice) and
  // the terminal is raw; false with `Error()` telling what did not come.
  bool Start_Ready(const RunOptions& options, const std::string& ready);
  pid_t Pid() const { return pid_; }

  // Keys: the bytes a terminal would send.
  void Send(std::string_view bytes);

  // Reads what arrived (up to wait_ms for the first bytes) into the emulator.
  void Pump(int wait_ms);
  // Waits until the screen shows `text` somewhere in one row.
  bool Wait_For_Text(const std::string& text, int bound_ms = Bound_Ms);
  // Waits until the predicate holds; the screen is brought up to date before each test.
  bool Wait_Until(const std::function<bool()>& done, int bound_ms = Bound_Ms);
  // Waits until the program has put its terminal into raw mode (no ICANON,
  // no ECHO), so that what is sent now is read as keys.
  bool Wait_Raw(int bound_ms = Bound_Ms);
  // Waits until the program has drawn all it had to draw: it sleeps waiting
  // for input, it has read every key sent, and the screen holds all it wrote.
  // A program writes a frame in one go, but the terminal may hand it over in
  // pieces: text seen on the screen does not mean that the rest of its frame
  // has come.
  bool Wait_Idle(int bound_ms = Bound_Ms);

  // The screen (rows and columns 1-based).
  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  std::string Row_Text(int row) const;  // the whole row, UTF-8, trailing blanks kept
  std::string Screen_Text() const;      // all rows, each ended by '\n'
  bool Screen_Contains(const std::string& text) const;
  Cell Cell_At(int col, int row) const;
  void Cursor(int& col, int& row) const;
  bool Cursor_Visible() const { return emu_.cursor_visible; }
  bool Alt_Screen() const { return emu_.alt_screen; }
  int Mouse_Mode() const { return emu_.mouse_mode; }  // libvterm's VTERM_PROP_MOUSE
  int Cursor_Shape_Prop() const { return emu_.cursor_shape; }

  // The raw bytes the program wrote to the terminal, and their count.
  const std::string& Raw() const { return raw_; }
  size_t Bytes_Received() const { return raw_.size(); }
  // The last state that the raw bytes set for DEC private mode `mode`
  // (CSI ? mode h / l, and s / r saving and restoring it): 1 on, 0 off, -1
  // never touched or put back untouched.
  int Private_Mode(int mode) const;
  // The last DECSCUSR number sent (CSI n SP q), -1 none.
  int Last_Cursor_Style() const;

  // Waits for the program to end and reaps it; the emulator has read all its output.
  ExitStatus Wait_Exit(int bound_ms = Bound_Ms);

  // What the ending left: an empty string when the terminal is as it was found
  // (termios as before the start, main screen, mouse and Alt modes off or as
  // saved, cursor visible with the shape it had, cursor keys and keypad
  // normal), otherwise
  // a description of each difference.
  std::string Terminal_Left_Clean() const;
  bool Termios_As_Before() const;

  // Standard output when it went to a file, and standard error with no_terminal.
  std::string Output() const;
  std::string Errors() const;

  // Resizes the terminal (the kernel sends SIGWINCH) and the emulator with it.
  void Resize(int cols, int rows);
  void Signal(int sig);
  // Stops the program (SIGSTOP) and waits until it has stopped, with all it
  // wrote read into the emulator: the screen holds still, and what is sent
  // meanwhile is there to be read at once when it goes on (Continue). False
  // when the program ended instead.
  bool Stop();
  // Stops the program while it waits for input (Stop), not amid a step
  // between two waits: what it drew for its last step is all on the screen,
  // and what is sent now is read at the next wait. False when it ended or
  // came to no wait within the bound.
  bool Stop_Waiting(int bound_ms = Bound_Ms);
  void Continue();
  // Closes the terminal's master side: the program's terminal hangs up.
  void Close_Terminal();

 private:
  void Feed(const char* data, size_t n);
  bool Reap();  // true when the program ended just now
  bool Waiting_For_Input() const;
  bool In_Input_Call() const;
  void Reset_Emulator();

  std::string error_;
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  bool have_before_ = false;
  ExitStatus status_;
  int cols_ = 80;
  int rows_ = 25;
  bool alt_screen_ = true;
  Pty_Driver::Emulator emu_;
  std::string raw_;
  int found_shape_ = 0;  // the cursor as the terminal had it before the program
  bool found_blink_ = false;
  std::string stdout_path_;
  std::string stderr_path_;
  std::string tmp_dir_;
};

// Starts the console probe (tests/e2e/probe) and waits until it shows its
// screen and reads keys.
::testing::AssertionResult Start_Probe(Session& s, RunOptions o = {});

// The ways the mouse is asked for or turned off, the same for every program
// on the console: by option, by environment, the default, and a terminal
// whose entry has no mouse.
struct Mouse_Setting {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  bool mouse;  // whether the program takes the mouse
};
const std::vector<Mouse_Setting>& Mouse_Settings();

// Whether the programs are built with AddressSanitizer (as these tests are):
// its handler, installed before the program's own, then ends a crash (SIGSEGV
// and SIGBUS, sent or real) with its report once the terminal is put back,
// instead of the signal's own status.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizerBuild = true;
#else
constexpr bool SanitizerBuild = false;
#endif
#else
constexpr bool SanitizerBuild = false;
#endif
// True when an ending with this shell status is the sanitizer's to report.
constexpr bool Sanitizer_Reports(int status) {
  return SanitizerBuild && (status == 128 + SIGSEGV || status == 128 + SIGBUS);
}

// A file's bytes, and a file made of bytes.
using Test_Files::Read_File;
using Test_Files::Write_File;

// The glyphs of `len` cells from (col, row) on, as UTF-8.
std::string Cells(const Session& s, int col, int row, int len);

// The bytes that an xterm sends for the keys the tests press.
namespace Keys {
constexpr const char* F1 = "\x1bOP";
constexpr const char* F4 = "\x1bOS";
constexpr const char* F10 = "\x1b[21~";
constexpr const char* PgUp = "\x1b[5~";
constexpr const char* AltD =
    "\x1b"
    "d";
}  // namespace Keys

// A scratch directory for one test, removed with its files by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The editor on dalvex.dat in `dir`: `o` with the program and the directory
// set and the file name after o's own arguments.
RunOptions Editor_Options(const TempDir& dir, RunOptions o = {});
// Starts the editor and waits until the form shows "Record #" (on a terminal
// of at least 80 x 25) and the terminal is raw (Session::Start_Ready).
::testing::AssertionResult Start_Editor(Session& s, const RunOptions& o);
// Starts the editor on dalvex.dat in `dir` (Editor_Options) and waits for the form.
::testing::AssertionResult Start_Editor(Session& s, const TempDir& dir, RunOptions o = {});

// F10, and the ending the editor gives it: ended with status 0, the
// terminal as it was found.
::testing::AssertionResult Quit_Clean(Session& s);

}  // namespace E2e
