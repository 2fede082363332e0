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

SessionState Session;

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
  if (Session.WakePipe[1] >= 0) (void)!write(Session.WakePipe[1], &b, 1);
  errno = saved_errno;
}

void On_Interrupt(int) {
  Session.BreakFlag = 1;
  Wake();
}

void On_Resize(int) {
  Session.ResizeFlag = 1;
  Wake();
}

// A stop (kill -TSTP, or Ctrl-Z through Suspend) hands the terminal back as it
// was found; on continuing, the modes go on again and the whole screen is
// repainted.
void On_Stop(int) {
  int saved_errno = errno;
  Console::Trace::Signal(SIGTSTP, "SIGTSTP");
  bool was_active = Session.Active;
  Restore_Terminal(LateAnswer::Skip);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // the process stops here until SIGCONT
  sigaction(SIGTSTP, &Session.StopAction, nullptr);
  if (was_active) {
    if (Seam.Tty.SetAttributes(Session.TtyFd, TCSANOW, &Session.RawTermios) != 0) {
      Session.LostError = errno;  // still as found: nothing to put back
    } else {
      Session.Active = 1;
      Console::Trace::Bytes("modes", Session.OnBytes, Session.OnLength);
      if (!Seam.Tty.WriteAll(Session.TtyFd, Session.OnBytes, Session.OnLength)) {
        Session.LostError = errno;
        Restore_Terminal();
      } else {
        Session.ResizeFlag = 1;  // the terminal may show anything now: repaint
      }
    }
    Wake();
  }
  errno = saved_errno;
}

// The prepared strings from the mode table, with every signal held off.
void Prepare_Strings(int found_style) {
  std::string on, off;
  Mode_Strings(Mode_Table(Session.Caps, Session.Mouse, found_style), on, off);
  // The strings before go with `on` and `off`, once the signals can come again.
  Console::SignalsHeld held;
  Session.ResetString.swap(off);
  Session.OnString.swap(on);
  Session.ResetBytes = Session.ResetString.data();
  Session.ResetLength = Session.ResetString.size();
  Session.OnBytes = Session.OnString.data();
  Session.OnLength = Session.OnString.size();
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::vector<ModeRow> Mode_Table(const Capabilities& caps, bool mouse, int found_style) {
  std::vector<ModeRow> t;
  // The full-screen mode keeps the user's screen aside; where the terminal has
  // none, the form is cleared away at the end.
  if (!caps.AltScreenOn.empty())
    t.push_back({caps.AltScreenOn, caps.AltScreenOff, "the alternate screen"});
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
  if (caps.Render.CursorShape) {
    // The style the user had: as the terminal told it, else the entry's
    // usual one; none at all where the terminal has no cursor styles.
    std::string ask = caps.AskCursorStyle ? "\x1bP$q q\x1b\\" : "";
    std::string back = caps.CursorStyleReset;
    if (found_style != NoCursorStyle) back = "\x1b[" + std::to_string(found_style) + " q";
    t.push_back({ask, back, "the cursor style (DECRQSS asks for it)"});
  }
  t.push_back({"", "\x1b[?25h", "the cursor visible"});
  t.push_back({"", "\x1b[0m", "colours and attributes back"});
  return t;
}

void Mode_Strings(const std::vector<ModeRow>& table, std::string& on, std::string& off) {
  on.clear();
  off.clear();
  for (const ModeRow& row : table) on += row.On;
  for (auto row = table.rbegin(); row != table.rend(); ++row) off += row->Off;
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
  const int64_t until = Session.StartedMs + AnswerMs;
  for (;;) {
    if (Find_Cursor_Style_Answer(std::string_view(buf, have), style)) return true;
    const int64_t left = std::max<int64_t>(0, until - Now_Ms());
    pollfd p{Session.TtyFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    if (have == sizeof buf) {  // keep the newest half: the answer may be there
      std::memmove(buf, buf + sizeof buf / 2, sizeof buf / 2);
      have = sizeof buf / 2;
    }
    ssize_t n = read(Session.TtyFd, buf + have, sizeof buf - have);
    if (n <= 0) return false;
    Console::Trace::Left_Out_Bytes("read", static_cast<size_t>(n));  // what a terminal answers
    have += static_cast<size_t>(n);
  }
}

}  // namespace

void Restore_Terminal(LateAnswer late) {
  if (!Session.Active) return;
  Session.Active = 0;
  int saved_errno = errno;
  // The late answer is looked for while the screen is still the editor's:
  // once the reset string has handed the terminal back, what comes is typed
  // for the shell and must not be read away.
  int style = 0;
  const bool told = late == LateAnswer::Take && Session.AwaitingStyle &&
                    Take_Late_Style_Answer(style) && style >= 0 && style < 10;
  Console::Trace::Bytes("reset", Session.ResetBytes, Session.ResetLength);
  Seam.Tty.WriteAll(Session.TtyFd, Session.ResetBytes, Session.ResetLength);
  if (told) {
    // After the reset string's usual style: the one the terminal told.
    char back[] = "\x1b[0 q";
    back[2] = static_cast<char>('0' + style);
    Console::Trace::Bytes("reset", back, sizeof back - 1);
    Seam.Tty.WriteAll(Session.TtyFd, back, sizeof back - 1);
  }
  Seam.Tty.SetAttributes(Session.TtyFd, TCSANOW, &Session.SavedTermios);
  errno = saved_errno;
}

void Restore_Handlers() {
  Console::Release_Ending_Signals();
  if (Session.WinchTaken) sigaction(SIGWINCH, &Session.OldWinch, nullptr);
  if (Session.StopTaken) sigaction(SIGTSTP, &Session.OldStop, nullptr);
  Session.WinchTaken = Session.StopTaken = false;
}

void Cursor_Style_Found(int style) {
  Session.AwaitingStyle = false;
  Prepare_Strings(style);
}

bool Job_Control() {
  return !Session.StopIgnored && getsid(0) != getpid();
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
  Options Asked;
  Environment Env;  // what the environment says of the terminal
  Capabilities Caps;
  int Fd = -1;  // /dev/tty
  termios Original{};
  int PipeFds[2] = {-1, -1};
  std::string Reason;  // why a step was refused
};

std::string Refused(const char* what, int error) {
  return std::string("no terminal to run on: ") + what + " (" + std::strerror(error) + ")";
}

// The locale's name tells the terminal's character set (UTF-8 or not) and
// nothing else: no locale is set, so the system's error texts in the reports
// stay untranslated, as they are in the batch modes. The terminal must be
// able to address the cursor.
bool Choose_Terminal(Setup& s) {
  Environment& env = s.Env;
  env.Term = Env("TERM");
  env.Colorterm = Env("COLORTERM");
  env.Tmux = std::getenv("TMUX") != nullptr;
  env.NoColor = *Env("NO_COLOR") != '\0';
  env.Utf8 = Locale_Is_Utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  s.Caps = Choose_Capabilities(Read_Terminfo(env.Term), env);
  if (s.Caps.Addressable) return true;
  s.Reason = env.Term.empty()
                 ? "no terminal to run on: TERM is not set"
                 : "no terminal to run on: TERM=" + env.Term + " cannot address the cursor";
  return false;
}

bool Open_Tty(Setup& s) {
  s.Fd = Seam.Tty.OpenPath("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (s.Fd >= 0) return true;
  s.Reason = Refused("cannot open /dev/tty", errno);
  return false;
}
void Close_Tty(Setup& s) {
  close(s.Fd);
}

bool Read_Modes(Setup& s) {
  if (Seam.Tty.GetAttributes(s.Fd, &s.Original) == 0) return true;
  s.Reason = Refused("/dev/tty", errno);
  return false;
}

// The handlers' way to wake the waiting poll().
bool Make_Wake_Pipe(Setup& s) {
  if (Seam.Tty.MakePipe(s.PipeFds, O_CLOEXEC | O_NONBLOCK) == 0) return true;
  s.Reason = Refused("cannot make the pipe that wakes the input's wait", errno);
  return false;
}
void Close_Wake_Pipe(Setup& s) {
  close(s.PipeFds[0]);
  close(s.PipeFds[1]);
}

// The session's state, the prepared strings, and the raw mode: every byte as
// typed, no signals from keys (Ctrl-C is key 3), no flow control, no output
// processing (the renderer sends explicit moves). Refused never.
bool Prepare_Session(Setup& s) {
  if (s.Asked.VgaPalette) {
    if (s.Caps.Truecolour) {
      s.Caps.Render.VgaPalette = true;
    } else {
      // Written before the full screen goes on, so it is read afterwards.
      std::string note = std::string(program_invocation_short_name) +
                         ": the terminal takes no 24-bit colour; the VGA palette falls back to "
                         "the terminal's own colours\n";
      Write_All(STDERR_FILENO, note.data(), note.size());
    }
  }
  Session.TtyFd = s.Fd;
  Session.Caps = s.Caps;
  Session.Mouse = s.Asked.Mouse && s.Caps.Mouse;
  Session.AwaitingStyle = s.Caps.AskCursorStyle;
  Session.StartedMs = Now_Ms();
  if (Console::Trace::On())
    Console::Trace::Line("capabilities", Capabilities_Text(s.Caps, s.Env, Session.Mouse));
  Prepare_Strings(NoCursorStyle);

  termios raw = s.Original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  Session.SavedTermios = s.Original;
  Session.RawTermios = raw;
  Session.WakePipe[0] = s.PipeFds[0];
  Session.WakePipe[1] = s.PipeFds[1];
  Session.BreakFlag = 0;
  Session.ResizeFlag = 0;
  return true;
}
void Clear_Session(Setup&) {
  Session.WakePipe[0] = Session.WakePipe[1] = -1;
  Session.TtyFd = -1;
  Session.Caps = Capabilities{};
  Session.Mouse = false;
  Session.AwaitingStyle = false;
  Session.StartedMs = 0;
}

void Remove_Handlers(Setup&) {
  Restore_Handlers();
  Console::Set_Ending_Job(Console::EndingJob::RestoreTerminal, nullptr);
}

// SIGHUP, or "signal 40" where the C library has no name for it.
std::string Signal_Name(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// Sets the action of `sig`, or only asks for it (`action` nullptr), keeping
// the one it had in `was` and noting that it is to be put back.
Console::SignalRefusal Take_Action(int sig, const struct sigaction* action, struct sigaction& was,
                                   bool& taken) {
  if (Console::Seam.Signals.SetAction(sig, action, &was) != 0) return {errno, sig};
  taken = true;
  return {};
}

// Every ending signal as its table says (console/endings.h), SIGWINCH for a
// resize and SIGTSTP for a stop. A shell without job control starts programs
// with SIGTSTP ignored: then it stays ignored, and Ctrl-Z stays a key.
bool Install_Handlers(Setup& s) {
  Console::Set_Ending_Job(Console::EndingJob::RestoreTerminal, Restore_On_Ending);
  Console::SignalRefusal refused =
      Console::Guard_Ending_Signals(Console::EndingMode::Terminal, On_Interrupt);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = On_Resize;
  if (refused.Error == 0)
    refused = Take_Action(SIGWINCH, &sa, Session.OldWinch, Session.WinchTaken);
  if (refused.Error == 0)
    refused = Take_Action(SIGTSTP, nullptr, Session.OldStop, Session.StopTaken);
  if (refused.Error == 0) {
    Session.StopIgnored = Session.OldStop.sa_handler == SIG_IGN;
    sa.sa_handler = On_Stop;
    Session.StopAction = sa;
    if (!Session.StopIgnored && Console::Seam.Signals.SetAction(SIGTSTP, &sa, nullptr) != 0)
      refused = {errno, SIGTSTP};
  }
  if (refused.Error == 0) return true;
  Remove_Handlers(s);
  const std::string what = refused.Signal == 0
                               ? std::string("the system refused the signal stack")
                               : "the system refused the handler of " + Signal_Name(refused.Signal);
  s.Reason = Refused(what.c_str(), refused.Error);
  return false;
}

// A terminal that refuses the raw mode is no terminal to run on. From here on
// every ending restores the terminal.
bool Enter_Raw_Mode(Setup& s) {
  if (Seam.Tty.SetAttributes(s.Fd, TCSANOW, &Session.RawTermios) != 0) {
    s.Reason = Refused("/dev/tty", errno);
    return false;
  }
  Session.Active = 1;
  return true;
}
// The one restore path: the reset string, which also takes back mode bytes
// however few of them went out, then the modes as found.
void Leave_Raw_Mode(Setup&) {
  Restore_Terminal(LateAnswer::Skip);
}

// The mode bytes; refused, they are taken back by the raw mode's undo.
bool Switch_Modes_On(Setup& s) {
  Console::Trace::Bytes("modes", Session.OnBytes, Session.OnLength);
  if (Seam.Tty.WriteAll(s.Fd, Session.OnBytes, Session.OnLength)) return true;
  s.Reason = Refused("/dev/tty", errno);
  Session.AwaitingStyle = false;  // the question may not have gone out
  return false;
}

bool Start_Backend(Setup&) {
  Install_Backend();
  return true;
}

struct SetupStep {
  bool (*Run)(Setup& s);   // false with s.reason, having changed nothing
  void (*Undo)(Setup& s);  // nullptr: nothing to undo
};

// The handlers go on before the terminal changes, so that no signal finds it
// changed and unguarded.
constexpr SetupStep Steps[] = {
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
  Restore_Terminal(LateAnswer::Skip);
  Restore_Handlers();
  Console::Set_Ending_Job(Console::EndingJob::RestoreTerminal, nullptr);
  if (Console::Current_Backend() == Session.InstalledBackend.get()) Console::Set_Backend(nullptr);
  for (int fd : {Session.TtyFd, Session.WakePipe[0], Session.WakePipe[1]})
    if (fd >= 0) close(fd);
  Session = SessionState{};
}

bool Start(const Options& options, std::string& reason) {
  if (Console::Current_Backend() && Session.TtyFd >= 0) return true;
  Setup s;
  s.Asked = options;
  for (size_t done = 0; done < std::size(Steps); ++done) {
    if (Steps[done].Run(s)) continue;
    while (done-- > 0)
      if (Steps[done].Undo) Steps[done].Undo(s);
    reason = s.Reason;
    return false;
  }
  return true;
}

}  // namespace Terminal
