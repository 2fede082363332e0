// The terminal session: the controlling terminal opened and put into raw
// mode, the modes switched on from one table, and the one way back.
//
// Every mode switched on is put back by one prepared reset string, built from
// the same table as the string that switches the modes on. One restore path
// (Restore_Terminal) serves normal endings, fatal signals, stops and crashes;
// it makes only async-signal-safe calls (write, poll, read, tcsetattr), so the
// signal handlers can call it.
#include "terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/backend.h"
#include "console/console.h"
#include "console/endings.h"
#include "console/io.h"
#include "console/trace.h"
#include "terminal/trace_terminal.h"

namespace Terminal {

Session session;

using Console::Write_All;

namespace {

// Every signal whose default action ends the process, but SIGKILL, which no
// program can catch, is taken as the table of ending signals
// (console/endings.h) says: SIGINT is the Ctrl-Break, SIGPIPE and SIGXFSZ are
// ignored (a write fails with its error), and every other one puts the
// terminal back first, through the one ending handler.

// The terminal's job in the one ending path.
void Restore_On_Ending() {
  Restore_Terminal();
}

void Wake() {
  int saved_errno = errno;
  char b = 0;
  if (session.wake_pipe[1] >= 0) (void)!write(session.wake_pipe[1], &b, 1);
  errno = saved_errno;
}

void On_Interrupt(int) {
  session.break_flag = 1;
  Wake();
}

void On_Resize(int) {
  session.resize_flag = 1;
  Wake();
}

// A stop (kill -TSTP, or Ctrl-Z through Suspend) hands the terminal back as it
// was found; on continuing, the modes go on again and the whole screen is
// repainted.
void On_Stop(int) {
  int saved_errno = errno;
  Console::Trace::Signal(SIGTSTP, "SIGTSTP");
  bool was_active = session.active;
  Restore_Terminal(Late_Answer::Skip);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // the process stops here until SIGCONT
  sigaction(SIGTSTP, &session.stop_action, nullptr);
  if (was_active) {
    if (seam.tty.set_attributes(session.tty_fd, TCSANOW, &session.raw_termios) != 0) {
      session.lost_error = errno;  // still as found: nothing to put back
    } else {
      session.active = 1;
      Console::Trace::Bytes("modes", session.on_bytes, session.on_length);
      if (!seam.tty.write_all(session.tty_fd, session.on_bytes, session.on_length)) {
        session.lost_error = errno;
        Restore_Terminal();
      } else {
        session.resize_flag = 1;  // the terminal may show anything now: repaint
      }
    }
    Wake();
  }
  errno = saved_errno;
}

// The prepared strings from the mode table, with every signal held off.
void Prepare_Strings(int found_style) {
  std::string on, off;
  Mode_Strings(Mode_Table(session.caps, session.mouse, found_style), on, off);
  // The strings before go with `on` and `off`, once the signals can come again.
  Console::SignalsHeld held;
  session.reset_string.swap(off);
  session.on_string.swap(on);
  session.reset_bytes = session.reset_string.data();
  session.reset_length = session.reset_string.size();
  session.on_bytes = session.on_string.data();
  session.on_length = session.on_string.size();
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::vector<Mode_Row> Mode_Table(const Capabilities& caps, bool mouse, int found_style) {
  std::vector<Mode_Row> t;
  // The full-screen mode keeps the user's screen aside; where the terminal has
  // none, the form is cleared away at the end.
  if (!caps.alt_screen_on.empty())
    t.push_back({caps.alt_screen_on, caps.alt_screen_off, "the alternate screen"});
  else
    t.push_back({"", "\x1b[H\x1b[2J", "no alternate screen: the screen cleared at the end"});
  t.push_back({"\x1b[?1l", "\x1b[?1l", "cursor keys send CSI A..D"});
  t.push_back({"\x1b>", "", "the numeric keypad"});
  // The user's own setting is saved and put back (XTSAVE, XTRESTORE), not
  // forced off.
  t.push_back({"\x1b[?1036s\x1b[?1036h", "\x1b[?1036r", "Alt+key sends ESC and the key"});
  if (mouse) {
    t.push_back({"\x1b[?1003h", "\x1b[?1003l", "report every pointer motion"});
    t.push_back({"\x1b[?1006h", "\x1b[?1006l", "... in SGR form: CSI < b ; x ; y M/m"});
  }
  if (caps.render.cursor_shape) {
    // The style the user had: as the terminal told it, else the entry's
    // usual one; none at all where the terminal has no cursor styles.
    std::string ask = caps.ask_cursor_style ? "\x1bP$q q\x1b\\" : "";
    std::string back = caps.cursor_style_reset;
    if (found_style != NoCursorStyle) back = "\x1b[" + std::to_string(found_style) + " q";
    t.push_back({ask, back, "the cursor style (DECRQSS asks for it)"});
  }
  t.push_back({"", "\x1b[?25h", "the cursor visible"});
  t.push_back({"", "\x1b[0m", "colours and attributes back"});
  return t;
}

void Mode_Strings(const std::vector<Mode_Row>& table, std::string& on, std::string& off) {
  on.clear();
  off.clear();
  for (const Mode_Row& row : table) on += row.on;
  for (auto row = table.rbegin(); row != table.rend(); ++row) off += row->off;
}

bool Find_Cursor_Style_Answer(std::string_view bytes, int& style) {
  for (size_t at = bytes.find("\x1bP"); at != std::string_view::npos;
       at = bytes.find("\x1bP", at + 1)) {
    std::string_view s = bytes.substr(at + 2);
    if (s.size() < 3 || (s[0] != '0' && s[0] != '1') || s.substr(1, 2) != "$r") continue;
    size_t i = 3;
    int n = 0;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 3) {
      n = n * 10 + (s[i++] - '0');
      ++digits;
    }
    if (digits == 0 || s.substr(i, 2) != " q") continue;
    i += 2;
    if (s.substr(i, 2) == "\x1b\\" || s.substr(i, 1) == "\a") {
      style = n;
      return true;
    }
  }
  return false;
}

int64_t Now_Ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

// An ending that comes before the input was read (a quit key typed at once,
// a signal) looks for the cursor style's answer in what the terminal sent;
// async-signal-safe. What else was typed is not needed any more.
bool Take_Late_Style_Answer(int& style) {
  // A terminal that answers does so within this time of the question; after
  // it only what is already there is looked at.
  constexpr int AnswerMs = 200;
  char buf[256];
  size_t have = 0;
  const int64_t until = session.started_ms + AnswerMs;
  for (;;) {
    if (Find_Cursor_Style_Answer(std::string_view(buf, have), style)) return true;
    const int64_t left = std::max<int64_t>(0, until - Now_Ms());
    pollfd p{session.tty_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    if (have == sizeof buf) {  // keep the newest half: the answer may be there
      std::memmove(buf, buf + sizeof buf / 2, sizeof buf / 2);
      have = sizeof buf / 2;
    }
    ssize_t n = read(session.tty_fd, buf + have, sizeof buf - have);
    if (n <= 0) return false;
    Console::Trace::Left_Out_Bytes("read", static_cast<size_t>(n));  // what a terminal answers
    have += static_cast<size_t>(n);
  }
}

}  // namespace

void Restore_Terminal(Late_Answer late) {
  if (!session.active) return;
  session.active = 0;
  int saved_errno = errno;
  // The late answer is looked for while the screen is still the editor's:
  // once the reset string has handed the terminal back, what comes is typed
  // for the shell and must not be read away.
  int style = 0;
  const bool told = late == Late_Answer::Take && session.awaiting_style &&
                    Take_Late_Style_Answer(style) && style >= 0 && style < 10;
  Console::Trace::Bytes("reset", session.reset_bytes, session.reset_length);
  seam.tty.write_all(session.tty_fd, session.reset_bytes, session.reset_length);
  if (told) {
    // After the reset string's usual style: the one the terminal told.
    char back[] = "\x1b[0 q";
    back[2] = static_cast<char>('0' + style);
    Console::Trace::Bytes("reset", back, sizeof back - 1);
    seam.tty.write_all(session.tty_fd, back, sizeof back - 1);
  }
  seam.tty.set_attributes(session.tty_fd, TCSANOW, &session.saved_termios);
  errno = saved_errno;
}

void Restore_Handlers() {
  Console::Release_Ending_Signals();
  if (session.winch_taken) sigaction(SIGWINCH, &session.old_winch, nullptr);
  if (session.stop_taken) sigaction(SIGTSTP, &session.old_stop, nullptr);
  session.winch_taken = session.stop_taken = false;
}

void Cursor_Style_Found(int style) {
  session.awaiting_style = false;
  Prepare_Strings(style);
}

bool Job_Control() {
  return !session.stop_ignored && getsid(0) != getpid();
}

void Suspend() {
  // The whole job stops, as the shell's own Ctrl-Z would stop it.
  kill(0, SIGTSTP);
}

bool Mouse_Opted_Out_By_Environment() {
  const char* env = std::getenv("QUILVERMARCH_NO_MOUSE");
  return env && *env && std::strcmp(env, "0") != 0;
}

bool Vga_Palette_Asked_By_Environment() {
  return std::strcmp(Env("QUILVERMARCH_PALETTE"), "vga") == 0;
}

namespace {

// --- The set-up, in steps. Each step does its whole job or, refused, leaves
// nothing of its own changed and says why; Start runs them in order and after
// a refusal undoes the steps done, the last first: the one way back.

// What the steps found and made so far, handed from one step to the next.
struct Setup {
  Options options;
  Environment env;            // what the environment says of the terminal
  Capabilities caps;
  int fd = -1;  // /dev/tty
  termios original{};
  int pipe_fds[2] = {-1, -1};
  std::string reason;  // why a step was refused
};

std::string Refused(const char* what, int error) {
  return std::string("no terminal to run on: ") + what + " (" + std::strerror(error) + ")";
}

// The locale's name tells the terminal's character set (UTF-8 or not) and
// nothing else: no locale is set, so the system's error texts in the reports
// stay untranslated, as they are in the batch modes. The terminal must be
// able to address the cursor.
bool Choose_Terminal(Setup& s) {
  Environment& env = s.env;
  env.term = Env("TERM");
  env.colorterm = Env("COLORTERM");
  env.tmux = std::getenv("TMUX") != nullptr;
  env.no_color = *Env("NO_COLOR") != '\0';
  env.utf8 = Locale_Is_Utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  s.caps = Choose_Capabilities(Read_Terminfo(env.term), env);
  if (s.caps.addressable) return true;
  s.reason = env.term.empty()
                 ? "no terminal to run on: TERM is not set"
                 : "no terminal to run on: TERM=" + env.term + " cannot address the cursor";
  return false;
}

bool Open_Tty(Setup& s) {
  s.fd = seam.tty.open_path("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (s.fd >= 0) return true;
  s.reason = Refused("cannot open /dev/tty", errno);
  return false;
}
void Close_Tty(Setup& s) {
  close(s.fd);
}

bool Read_Modes(Setup& s) {
  if (seam.tty.get_attributes(s.fd, &s.original) == 0) return true;
  s.reason = Refused("/dev/tty", errno);
  return false;
}

// The handlers' way to wake the waiting poll().
bool Make_Wake_Pipe(Setup& s) {
  if (seam.tty.make_pipe(s.pipe_fds, O_CLOEXEC | O_NONBLOCK) == 0) return true;
  s.reason = Refused("cannot make the pipe that wakes the input's wait", errno);
  return false;
}
void Close_Wake_Pipe(Setup& s) {
  close(s.pipe_fds[0]);
  close(s.pipe_fds[1]);
}

// The session's state, the prepared strings, and the raw mode: every byte as
// typed, no signals from keys (Ctrl-C is key 3), no flow control, no output
// processing (the renderer sends explicit moves). Refused never.
bool Prepare_Session(Setup& s) {
  if (s.options.vga_palette) {
    if (s.caps.truecolour) {
      s.caps.render.vga_palette = true;
    } else {
      // Written before the full screen goes on, so it is read afterwards.
      std::string note = std::string(program_invocation_short_name) +
                         ": the terminal takes no 24-bit colour; the VGA palette falls back to "
                         "the terminal's own colours\n";
      Write_All(STDERR_FILENO, note.data(), note.size());
    }
  }
  session.tty_fd = s.fd;
  session.caps = s.caps;
  session.mouse = s.options.mouse && s.caps.mouse;
  session.awaiting_style = s.caps.ask_cursor_style;
  session.started_ms = Now_Ms();
  if (Console::Trace::On())
    Console::Trace::Line("capabilities", Capabilities_Text(s.caps, s.env, session.mouse));
  Prepare_Strings(NoCursorStyle);

  termios raw = s.original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  session.saved_termios = s.original;
  session.raw_termios = raw;
  session.wake_pipe[0] = s.pipe_fds[0];
  session.wake_pipe[1] = s.pipe_fds[1];
  session.break_flag = 0;
  session.resize_flag = 0;
  return true;
}
void Clear_Session(Setup&) {
  session.wake_pipe[0] = session.wake_pipe[1] = -1;
  session.tty_fd = -1;
  session.caps = Capabilities{};
  session.mouse = false;
  session.awaiting_style = false;
  session.started_ms = 0;
}

void Remove_Handlers(Setup&) {
  Restore_Handlers();
  Console::Set_Ending_Job(Console::Ending_Job::Restore_Terminal, nullptr);
}

// SIGHUP, or "signal 40" where the C library has no name for it.
std::string Signal_Name(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// Sets the action of `sig`, or only asks for it (`action` nullptr), keeping
// the one it had in `was` and noting that it is to be put back.
Console::Signal_Refusal Take_Action(int sig, const struct sigaction* action, struct sigaction& was,
                                    bool& taken) {
  if (Console::seam.signals.set_action(sig, action, &was) != 0) return {errno, sig};
  taken = true;
  return {};
}

// Every ending signal as its table says (console/endings.h), SIGWINCH for a
// resize and SIGTSTP for a stop. A shell without job control starts programs
// with SIGTSTP ignored: then it stays ignored, and Ctrl-Z stays a key.
bool Install_Handlers(Setup& s) {
  Console::Set_Ending_Job(Console::Ending_Job::Restore_Terminal, Restore_On_Ending);
  Console::Signal_Refusal refused =
      Console::Guard_Ending_Signals(Console::Ending_Mode::Terminal, On_Interrupt);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = On_Resize;
  if (refused.error == 0)
    refused = Take_Action(SIGWINCH, &sa, session.old_winch, session.winch_taken);
  if (refused.error == 0)
    refused = Take_Action(SIGTSTP, nullptr, session.old_stop, session.stop_taken);
  if (refused.error == 0) {
    session.stop_ignored = session.old_stop.sa_handler == SIG_IGN;
    sa.sa_handler = On_Stop;
    session.stop_action = sa;
    if (!session.stop_ignored && Console::seam.signals.set_action(SIGTSTP, &sa, nullptr) != 0)
      refused = {errno, SIGTSTP};
  }
  if (refused.error == 0) return true;
  Remove_Handlers(s);
  const std::string what = refused.signal == 0
                               ? std::string("the system refused the signal stack")
                               : "the system refused the handler of " + Signal_Name(refused.signal);
  s.reason = Refused(what.c_str(), refused.error);
  return false;
}

// A terminal that refuses the raw mode is no terminal to run on. From here on
// every ending restores the terminal.
bool Enter_Raw_Mode(Setup& s) {
  if (seam.tty.set_attributes(s.fd, TCSANOW, &session.raw_termios) != 0) {
    s.reason = Refused("/dev/tty", errno);
    return false;
  }
  session.active = 1;
  return true;
}
// The one restore path: the reset string, which also takes back mode bytes
// however few of them went out, then the modes as found.
void Leave_Raw_Mode(Setup&) {
  Restore_Terminal(Late_Answer::Skip);
}

// The mode bytes; refused, they are taken back by the raw mode's undo.
bool Switch_Modes_On(Setup& s) {
  Console::Trace::Bytes("modes", session.on_bytes, session.on_length);
  if (seam.tty.write_all(s.fd, session.on_bytes, session.on_length)) return true;
  s.reason = Refused("/dev/tty", errno);
  session.awaiting_style = false;  // the question may not have gone out
  return false;
}

bool Start_Backend(Setup&) {
  Install_Backend();
  return true;
}

struct Setup_Step {
  bool (*run)(Setup& s);   // false with s.reason, having changed nothing
  void (*undo)(Setup& s);  // nullptr: nothing to undo
};

// The handlers go on before the terminal changes, so that no signal finds it
// changed and unguarded.
constexpr Setup_Step Steps[] = {
    {Choose_Terminal, nullptr},           // the locale's name, TERM and its entry
    {Open_Tty, Close_Tty},                // /dev/tty
    {Read_Modes, nullptr},                // its modes as found
    {Make_Wake_Pipe, Close_Wake_Pipe},    // the handlers' wake-up
    {Prepare_Session, Clear_Session},     // the session and the prepared strings
    {Install_Handlers, Remove_Handlers},  // the signals, the alternate stack
    {Enter_Raw_Mode, Leave_Raw_Mode},     // raw mode; undone by the one restore path
    {Switch_Modes_On, nullptr},           // the mode bytes, taken back by that restore
    {Start_Backend, nullptr},             // the event loop's backend
};

}  // namespace

void Reset_Session() {
  Restore_Terminal(Late_Answer::Skip);
  Restore_Handlers();
  Console::Set_Ending_Job(Console::Ending_Job::Restore_Terminal, nullptr);
  if (Console::Current_Backend() == session.backend.get()) Console::Set_Backend(nullptr);
  for (int fd : {session.tty_fd, session.wake_pipe[0], session.wake_pipe[1]})
    if (fd >= 0) close(fd);
  session = Session{};
}

bool Start(const Options& options, std::string& reason) {
  if (Console::Current_Backend() && session.tty_fd >= 0) return true;
  Setup s;
  s.options = options;
  for (size_t done = 0; done < std::size(Steps); ++done) {
    if (Steps[done].run(s)) continue;
    while (done-- > 0)
      if (Steps[done].undo) Steps[done].undo(s);
    reason = s.reason;
    return false;
  }
  return true;
}

}  // namespace Terminal
