// The terminal session, inside the platform layer: the modes switched on and
// off, the signal handlers and the one restore path; the event loop
// (event_loop.cpp) works on the terminal the session holds.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/io.h"
#include "console/seam.h"
#include "terminal/capabilities.h"
#include "terminal/seam.h"
#include "terminal/terminal.h"

namespace Terminal {

// One mode of the session: the bytes that switch it on at the start (and
// again after a stop), the bytes that put it back at every ending, and why.
struct ModeRow {
  std::string On;
  std::string Off;
  const char* What;
};

// No cursor style was told by the terminal.
constexpr int NoCursorStyle = -1;

// The modes for these capabilities, in the order they go on; `found_style`
// is the cursor style the terminal answered, or NoCursorStyle.
std::vector<ModeRow> Mode_Table(const Capabilities& caps, bool mouse, int found_style);
// The on bytes in table order, the off bytes in the reverse order.
void Mode_Strings(const std::vector<ModeRow>& table, std::string& on, std::string& off);

// The DECRQSS answer for the cursor style (ESC P 1 $ r Ps SP q, ended by
// ESC \ or BEL) within `bytes`: true with the style when a whole one is there.
bool Find_Cursor_Style_Answer(std::string_view bytes, int& style);

// The session's one state: what the event loop works on, what the signal
// handlers touch, and the event loop's own. One value of it exists,
// `Session`; Reset_Session puts it back.
struct SessionState {
  // --- What the event loop reads.
  int TtyFd = -1;
  Capabilities Caps;
  bool Mouse = false;
  bool AwaitingStyle = false;  // the cursor style was asked and has not been answered
  int64_t StartedMs = 0;       // when the question went out (monotonic clock)
  // Set by the handlers, taken by the event loop.
  volatile sig_atomic_t BreakFlag = 0;
  volatile sig_atomic_t ResizeFlag = 0;
  // The error number of a failed return to the modes after a stop (tcsetattr
  // or the mode bytes refused); 0 while the terminal is usable.
  volatile sig_atomic_t LostError = 0;

  // --- What the signal handlers touch: plain data, written before they are
  // installed, or with every signal blocked.
  termios SavedTermios{};
  termios RawTermios{};
  volatile sig_atomic_t Active = 0;  // modes are on and not yet restored
  // The prepared strings, whole whatever the terminal's entry holds; the
  // handlers read them through the pointers and lengths, which change only
  // while every signal is held off.
  std::string ResetString, OnString;
  const char* ResetBytes = "";
  size_t ResetLength = 0;
  const char* OnBytes = "";
  size_t OnLength = 0;
  // The handlers write one byte to [1] to wake poll(); [0] is readable then.
  int WakePipe[2] = {-1, -1};
  bool StopIgnored = false;  // SIGTSTP was ignored when the program started
  struct sigaction OldWinch {
  }, OldStop{};
  bool WinchTaken = false, StopTaken = false;  // OldWinch and OldStop hold what to put back
  struct sigaction StopAction {};

  // --- The event loop's (event_loop.cpp).
  std::string LastInput;  // the bytes of the last key read, for the key logger
  std::unique_ptr<Console::Backend> InstalledBackend;  // installed by Install_Backend
};
extern SessionState Session;

// Puts the session back to before Start, for the tests: the terminal and the
// handlers as found, /dev/tty and the wake pipe closed, the backend freed.
void Reset_Session();

// Milliseconds on the monotonic clock; async-signal-safe.
int64_t Now_Ms();

// Whether the restore looks for the cursor style's late answer in the input.
enum class LateAnswer { Take, Skip };
// The terminal as it was found: async-signal-safe, so every ending uses it. A
// stop skips the late answer, which would take what was typed ahead with it:
// the question is asked again on continuing.
void Restore_Terminal(LateAnswer late = LateAnswer::Take);
// Puts back the handlers that were there before the session (SIGPIPE and
// SIGXFSZ too, which the session ignores) and the alternate signal stack.
void Restore_Handlers();
// The terminal told its cursor style: the endings put that one back.
void Cursor_Style_Found(int style);
// Ctrl-Z can stop the program: SIGTSTP was not ignored at the start and the
// program does not lead its own session (where a stop could never be undone).
bool Job_Control();
// Hands the terminal back and stops like any job; on `fg` the modes go on
// again and the whole screen is repainted.
void Suspend();

// Installs the event loop's backend on the started session.
void Install_Backend();

}  // namespace Terminal
