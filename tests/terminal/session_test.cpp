// The terminal session on a real pseudo-terminal: each case runs in a child
// process that has the terminal as its controlling one (the session opens
// /dev/tty and installs signal handlers, which a test process must not keep).
// The child tells what it found on standard error, one "name=value" a line.
#include "terminal/session.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/signals.h"
#include "console/backend.h"
#include "console/console.h"
#include "terminal/terminal.h"

namespace {

// Only keeps a broken child from hanging the test; not a timing. Room for a
// sanitizer build on a small loaded machine: a passing test never waits it out.
constexpr int BoundMs = 30000;

struct Child_End {
  bool ended = false;
  int status = 0;
  std::string told;  // the child's standard error
  bool termios_as_before = false;
};

void Tell(const std::string& line) {
  std::string l = line + "\n";
  (void)!write(STDERR_FILENO, l.data(), l.size());
}

int64_t Now_Ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The terminal's other end, as the child sees it: what the child writes there
// is what the user types.
int user_side = -1;

// Runs `body` in a child whose controlling terminal is a new 80 x 25
// pseudo-terminal, reading what the child writes to it meanwhile.
Child_End On_A_Terminal(void (*body)()) {
  Child_End end;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return end;
  user_side = master;
  const std::string slave_name = ptsname(master);
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ioctl(master, TIOCSWINSZ, &ws);
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios before{};
  tcgetattr(slave, &before);
  int told[2];
  if (pipe2(told, O_CLOEXEC) != 0) return end;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) _exit(126);
    dup2(tty, STDIN_FILENO);
    dup2(tty, STDOUT_FILENO);
    dup2(told[1], STDERR_FILENO);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    for (const char* name : {"LC_ALL", "LC_CTYPE", "TMUX", "COLORTERM", "NO_COLOR"}) unsetenv(name);
    body();
    _exit(0);
  }
  close(told[1]);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(told[0], F_SETFL, fcntl(told[0], F_GETFL) | O_NONBLOCK);
  const int64_t until = Now_Ms() + BoundMs;
  char buf[4096];
  while (!end.ended && Now_Ms() < until) {
    pollfd p[2] = {{master, POLLIN, 0}, {told[0], POLLIN, 0}};
    poll(p, 2, 20);
    while (read(master, buf, sizeof buf) > 0) {
    }
    for (ssize_t n; (n = read(told[0], buf, sizeof buf)) > 0;)
      end.told.append(buf, static_cast<size_t>(n));
    end.ended = waitpid(pid, &end.status, WNOHANG) == pid;
  }
  if (!end.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (ssize_t n; (n = read(told[0], buf, sizeof buf)) > 0;)
    end.told.append(buf, static_cast<size_t>(n));
  termios now{};
  end.termios_as_before = tcgetattr(slave, &now) == 0 && now.c_lflag == before.c_lflag &&
                          now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag;
  close(told[0]);
  close(slave);
  close(master);
  return end;
}

bool Exited_With(const Child_End& e, int code) {
  return e.ended && WIFEXITED(e.status) && WEXITSTATUS(e.status) == code;
}

// --- Terminal calls that fail -------------------------------------------------

// Refuses the raw mode (no ICANON); the mode as found is taken.
int Refuse_Raw(int fd, int when, const termios* t) {
  if ((t->c_lflag & ICANON) == 0) {
    errno = EIO;
    return -1;
  }
  return tcsetattr(fd, when, t);
}

// Refuses the first write, then writes as usual.
bool Refuse_First_Write(int fd, const void* data, size_t n) {
  static bool refused = false;
  if (!refused) {
    refused = true;
    errno = ENOSPC;
    return false;
  }
  return Console::Write_All(fd, data, n);
}

bool Refuse_Writes(int, const void*, size_t) {
  errno = EAGAIN;
  return false;
}

std::string sent;  // what Capture_Writes was given
bool Capture_Writes(int fd, const void* data, size_t n) {
  sent.append(static_cast<const char*>(data), n);
  return Console::Write_All(fd, data, n);
}

void Start_Or_Fail() {
  std::string reason;
  if (!Terminal::Start(Terminal::Options{}, reason)) {
    Tell("start failed: " + reason);
    _exit(125);
  }
}

// --- Cases ----------------------------------------------------------------------

TEST(TerminalSession, AStartTheTerminalRefusesIsNoTerminalAndChangesNothing) {
  struct Case {
    const char* what;
    void (*refuse)();
    const char* error;
  };
  const Case cases[] = {
      {"raw mode refused", [] { Terminal::Seam.Tty.SetAttributes = Refuse_Raw; },
       "Input/output error"},
      {"mode bytes refused", [] { Terminal::Seam.Tty.WriteAll = Refuse_First_Write; },
       "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static void (*refuse)();
    refuse = c.refuse;
    Child_End e = On_A_Terminal([] {
      refuse();
      std::string reason;
      const bool started = Terminal::Start(Terminal::Options{}, reason);
      struct sigaction pipe_now {};
      sigaction(SIGPIPE, nullptr, &pipe_now);
      Tell(std::string("started=") + (started ? "1" : "0"));
      Tell("reason=" + reason);
      Tell(std::string("pipe=") + (pipe_now.sa_handler == SIG_DFL ? "as before" : "changed"));
    });
    ASSERT_TRUE(Exited_With(e, 0)) << e.told;
    EXPECT_NE(e.told.find("started=0\n"), std::string::npos) << e.told;
    EXPECT_NE(
        e.told.find(std::string("reason=no terminal to run on: /dev/tty (") + c.error + ")\n"),
        std::string::npos)
        << e.told;
    EXPECT_NE(e.told.find("pipe=as before\n"), std::string::npos) << e.told;
    EXPECT_TRUE(e.termios_as_before);
  }
}

// --- Every call of the set-up, refused in turn ---------------------------------

// The kinds of call the set-up makes through the seam.
enum Call_Kind { Open, Get_Modes, Set_Modes, Write, Pipe, Alt_Stack, Action, Call_Kinds };
const char* const Call_Names[Call_Kinds] = {"open",  "tcgetattr",   "tcsetattr", "write",
                                            "pipe2", "sigaltstack", "sigaction"};
int calls[Call_Kinds];      // made so far, of each kind
int refuse_at[Call_Kinds];  // the call of each kind that is refused (1 the first; 0 none)

// Counts the call; true when it is the one to refuse, with errno EIO.
bool Refused(Call_Kind kind) {
  if (++calls[kind] != refuse_at[kind]) return false;
  errno = EIO;
  return true;
}
int Counted_Open(const char* path, int flags) {
  return Refused(Open) ? -1 : Terminal::Open_Path(path, flags);
}
int Counted_Get_Modes(int fd, termios* t) {
  return Refused(Get_Modes) ? -1 : tcgetattr(fd, t);
}
int Counted_Set_Modes(int fd, int when, const termios* t) {
  return Refused(Set_Modes) ? -1 : tcsetattr(fd, when, t);
}
bool Counted_Write(int fd, const void* data, size_t n) {
  return !Refused(Write) && Console::Write_All(fd, data, n);
}
int Counted_Pipe(int fds[2], int flags) {
  return Refused(Pipe) ? -1 : pipe2(fds, flags);
}
int Counted_Alt_Stack(const stack_t* stack, stack_t* old) {
  return Refused(Alt_Stack) ? -1 : sigaltstack(stack, old);
}
int Counted_Action(int sig, const struct sigaction* action, struct sigaction* old) {
  return Refused(Action) ? -1 : sigaction(sig, action, old);
}
void Count_Calls() {
  Terminal::Seam.Tty.OpenPath = Counted_Open;
  Terminal::Seam.Tty.GetAttributes = Counted_Get_Modes;
  Terminal::Seam.Tty.SetAttributes = Counted_Set_Modes;
  Terminal::Seam.Tty.WriteAll = Counted_Write;
  Terminal::Seam.Tty.MakePipe = Counted_Pipe;
  Console::Seam.Signals.AltStack = Counted_Alt_Stack;
  Console::Seam.Signals.SetAction = Counted_Action;
}

// What a start may change, one line each: the terminal's modes, every
// signal's action, the alternate signal stack, the blocked signals, the open
// descriptors and the character set's locale.
std::vector<std::string> State_Now() {
  std::vector<std::string> lines;
  termios t{};
  tcgetattr(STDIN_FILENO, &t);
  lines.push_back("termios " + std::to_string(t.c_iflag) + " " + std::to_string(t.c_oflag) + " " +
                  std::to_string(t.c_cflag) + " " + std::to_string(t.c_lflag));
  const auto members = [](const sigset_t& set) {
    std::string s;
    for (int sig = 1; sig < NSIG; ++sig) s += sigismember(&set, sig) == 1 ? '1' : '0';
    return s;
  };
  // The C library marks every action it sets with its own return path
  // (SA_RESTORER), which no program sees.
  constexpr unsigned LibraryRestorer = 0x04000000;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0) continue;
    char line[128];
    std::snprintf(line, sizeof line, "%s: handler %p flags %x mask ",
                  Test_Signals::Signal_Name(sig).c_str(), reinterpret_cast<void*>(now.sa_handler),
                  static_cast<unsigned>(now.sa_flags) & ~LibraryRestorer);
    lines.push_back(line + members(now.sa_mask));
  }
  stack_t ss{};
  sigaltstack(nullptr, &ss);
  char line[128];
  std::snprintf(line, sizeof line, "alternate stack %p size %zu flags %d", ss.ss_sp, ss.ss_size,
                ss.ss_flags);
  lines.push_back(line);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  lines.push_back("blocked " + members(blocked));
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(dir)) continue;
    char target[256] = {};
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    (void)!readlink(path.c_str(), target, sizeof target - 1);
    lines.push_back(std::string("fd ") + entry->d_name + " " + target);
  }
  if (dir) closedir(dir);
  std::sort(lines.begin(), lines.end());
  lines.push_back(std::string("LC_CTYPE ") + std::setlocale(LC_CTYPE, nullptr));
  return lines;
}

// Starts the session and tells how it went and what it left changed.
void Start_And_Tell_What_Changed() {
  const std::vector<std::string> before = State_Now();
  std::string reason;
  const bool started = Terminal::Start(Terminal::Options{}, reason);
  Tell(std::string("started=") + (started ? "1" : "0"));
  Tell("reason=" + reason);
  const std::vector<std::string> after = State_Now();
  std::string changed;
  for (const std::string& line : after)
    if (std::find(before.begin(), before.end(), line) == before.end()) changed += " {" + line + "}";
  for (const std::string& line : before)
    if (std::find(after.begin(), after.end(), line) == after.end())
      changed += " {was " + line + "}";
  Tell("changed:" + changed);
}

// Each call the set-up makes, refused in turn (the first, the second... of
// each kind a start makes): the start ends as no terminal, tells why, and
// leaves everything it touched as it found it. One child tries them all,
// the session reset before each start.
TEST(TerminalSession, EachCallOfTheStartRefusedInTurnLeavesAllAsFound) {
  Child_End e = On_A_Terminal([] {
    Count_Calls();
    Start_Or_Fail();
    int made[Call_Kinds];
    std::copy(std::begin(calls), std::end(calls), made);
    std::string line = "calls=";
    for (int k = 0; k < Call_Kinds; ++k) line += " " + std::to_string(made[k]);
    Tell(line);
    Console::Current_Backend()->Restore();
    Terminal::Reset_Session();
    for (int k = 0; k < Call_Kinds; ++k) {
      for (int n = 1; n <= made[k]; ++n) {
        std::fill(std::begin(calls), std::end(calls), 0);
        std::fill(std::begin(refuse_at), std::end(refuse_at), 0);
        refuse_at[k] = n;
        Tell(std::string("case ") + Call_Names[k] + " call " + std::to_string(n) + " refused");
        Start_And_Tell_What_Changed();
        Terminal::Reset_Session();
      }
    }
    Tell("case end");
  });
  ASSERT_TRUE(Exited_With(e, 0)) << e.told;
  EXPECT_TRUE(e.termios_as_before);
  const size_t at = e.told.find("calls=");
  ASSERT_NE(at, std::string::npos) << e.told;
  int made[Call_Kinds] = {};
  std::istringstream numbers(e.told.substr(at + 6));
  for (int& n : made) numbers >> n;
  for (int k = 0; k < Call_Kinds; ++k) {
    // A kind the start makes no call of would be a call past the seam.
    EXPECT_GT(made[k], 0) << Call_Names[k];
    for (int n = 1; n <= made[k]; ++n) {
      const std::string name =
          std::string(Call_Names[k]) + " call " + std::to_string(n) + " refused";
      SCOPED_TRACE(name);
      const size_t from = e.told.find("case " + name + "\n");
      ASSERT_NE(from, std::string::npos) << e.told;
      const size_t to = e.told.find("case ", from + 5);
      const std::string told = e.told.substr(from, to - from);
      EXPECT_NE(told.find("started=0\n"), std::string::npos) << told;
      EXPECT_NE(told.find("reason=no terminal to run on: "), std::string::npos) << told;
      EXPECT_NE(told.find("(Input/output error)\n"), std::string::npos) << told;
      EXPECT_NE(told.find("changed:\n"), std::string::npos) << told;
    }
  }
  // The first step, before any call: a terminal that cannot address the
  // cursor.
  Child_End dumb = On_A_Terminal([] {
    setenv("TERM", "dumb", 1);
    Start_And_Tell_What_Changed();
  });
  ASSERT_TRUE(Exited_With(dumb, 0)) << dumb.told;
  EXPECT_NE(dumb.told.find("reason=no terminal to run on: TERM=dumb cannot address the cursor\n"),
            std::string::npos)
      << dumb.told;
  EXPECT_NE(dumb.told.find("changed:\n"), std::string::npos) << dumb.told;
}

TEST(TerminalSession, AResumeTheTerminalRefusesEndsAsNoTerminal) {
  Child_End e = On_A_Terminal([] {
    Start_Or_Fail();
    Terminal::Seam.Tty.SetAttributes = Refuse_Raw;
    // This child leads its own session, so the kernel drops the stop itself
    // and the handler goes straight on to taking the terminal again.
    raise(SIGTSTP);
    Console::Key_Pressed();
    Tell("went on");
  });
  EXPECT_TRUE(Exited_With(e, Terminal::NoTerminalExitCode)) << e.told;
  EXPECT_NE(e.told.find(": no terminal to run on: /dev/tty (Input/output error)\n"),
            std::string::npos)
      << e.told;
  EXPECT_EQ(e.told.find("went on"), std::string::npos) << e.told;
  EXPECT_TRUE(e.termios_as_before);
}

TEST(TerminalSession, AFrameTheTerminalDidNotTakeIsSentAgain) {
  Child_End e = On_A_Terminal([] {
    Start_Or_Fail();
    uint8_t* cell = Console::Cells() + Console::Cell_Offset(40, 12);
    cell[0] = 'A';
    Console::Flush();
    Terminal::Seam.Tty.WriteAll = Refuse_Writes;
    cell[0] = 'B';
    Console::Flush();  // lost on the way
    Terminal::Seam.Tty.WriteAll = Capture_Writes;
    Console::Flush();
    Tell(std::string("repainted=") + (sent.find('B') != std::string::npos ? "1" : "0"));
    Console::Halt(0);
  });
  EXPECT_TRUE(Exited_With(e, 0)) << e.told;
  EXPECT_NE(e.told.find("repainted=1\n"), std::string::npos) << e.told;
  EXPECT_TRUE(e.termios_as_before);
}

// A terminal that takes cursor styles but never answers the question about
// them: a stop hands the terminal back without reading the input, so what was
// typed ahead is still there when the program goes on.
TEST(TerminalSession, AStopKeepsWhatWasTypedAhead) {
  Child_End e = On_A_Terminal([] {
    Start_Or_Fail();
    Tell(std::string("awaiting=") + (Terminal::Session.AwaitingStyle ? "1" : "0"));
    const char typed[] = "typed";
    (void)!write(user_side, typed, sizeof typed - 1);
    // This child leads its own session: the kernel drops the stop itself.
    raise(SIGTSTP);
    std::string found;
    const int64_t until = Now_Ms() + BoundMs / 2;  // within the bound the test waits
    while (found.size() < sizeof typed - 1 && Now_Ms() < until) {
      pollfd p{Terminal::Session.TtyFd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(until - Now_Ms())) <= 0) break;
      char buf[64];
      ssize_t n = read(Terminal::Session.TtyFd, buf, sizeof buf);
      if (n <= 0) break;
      found.append(buf, static_cast<size_t>(n));
    }
    Tell("after the stop=" + found);
    Console::Current_Backend()->Restore();
  });
  EXPECT_TRUE(Exited_With(e, 0)) << e.told;
  EXPECT_NE(e.told.find("awaiting=1\n"), std::string::npos) << e.told;
  EXPECT_NE(e.told.find("after the stop=typed\n"), std::string::npos) << e.told;
}

// The user types as soon as the terminal is handed back at the end: the
// first thing the restore writes. Those keys are for the shell, so the
// restore must not read them away while it looks for the style answer.
bool Type_When_Handed_Back(int fd, const void* data, size_t n) {
  const bool written = Console::Write_All(fd, data, n);
  static bool typed = false;
  if (!typed) {
    typed = true;
    const char line[] = "typed\n";
    (void)!write(user_side, line, sizeof line - 1);
  }
  return written;
}

TEST(TerminalSession, TheEndingLeavesWhatIsTypedAfterItToTheShell) {
  Child_End e = On_A_Terminal([] {
    Start_Or_Fail();
    Tell(std::string("awaiting=") + (Terminal::Session.AwaitingStyle ? "1" : "0"));
    Terminal::Seam.Tty.WriteAll = Type_When_Handed_Back;
    Console::Current_Backend()->Restore();
    std::string found;
    const int64_t until = Now_Ms() + BoundMs / 2;  // within the bound the test waits
    while (found.find('\n') == std::string::npos && Now_Ms() < until) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(until - Now_Ms())) <= 0) break;
      char buf[64];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      found.append(buf, static_cast<size_t>(n));
    }
    Tell("after the end=" + found);
  });
  EXPECT_TRUE(Exited_With(e, 0)) << e.told;
  EXPECT_NE(e.told.find("awaiting=1\n"), std::string::npos) << e.told;
  EXPECT_NE(e.told.find("after the end=typed\n"), std::string::npos) << e.told;
}

void Noted(int) {}

TEST(TerminalSession, TheRestorePutsBackTheHandlersOfPipeAndFileSize) {
  Child_End e = On_A_Terminal([] {
    signal(SIGPIPE, Noted);
    signal(SIGXFSZ, Noted);
    Start_Or_Fail();
    Console::Current_Backend()->Restore();
    for (int sig : {SIGPIPE, SIGXFSZ}) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      Tell(std::string(sig == SIGPIPE ? "pipe=" : "xfsz=") +
           (now.sa_handler == Noted ? "ours" : "other"));
    }
  });
  EXPECT_TRUE(Exited_With(e, 0)) << e.told;
  EXPECT_NE(e.told.find("pipe=ours\n"), std::string::npos) << e.told;
  EXPECT_NE(e.told.find("xfsz=ours\n"), std::string::npos) << e.told;
}

// A handler installed before the session's, as a sanitizer installs its own:
// it tells whether the terminal was already put back, and what it was given.
void Before_Us(int sig, siginfo_t* info, void*) {
  termios t{};
  const bool restored = tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ICANON) != 0;
  char line[] = "before us: restored=0 info=0\n";
  line[20] = restored ? '1' : '0';
  line[27] = info != nullptr && info->si_signo == sig ? '1' : '0';
  (void)!write(STDERR_FILENO, line, sizeof line - 1);
}

TEST(TerminalSession, AFatalSignalReachesTheHandlerBeforeOursAfterTheRestore) {
  for (int sig : {SIGUSR1, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    static int chosen;
    chosen = sig;
    Child_End e = On_A_Terminal([] {
      struct sigaction sa {};
      sa.sa_flags = SA_SIGINFO;
      sa.sa_sigaction = Before_Us;
      sigaction(chosen, &sa, nullptr);
      Start_Or_Fail();
      raise(chosen);
      Tell("lived on");
    });
    ASSERT_TRUE(e.ended);
    EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == sig) << e.told;
    EXPECT_NE(e.told.find("before us: restored=1 info=1\n"), std::string::npos) << e.told;
    EXPECT_EQ(e.told.find("lived on"), std::string::npos) << e.told;
    EXPECT_TRUE(e.termios_as_before);
  }
}

// Every signal whose default action ends the process, sent while the
// session runs: the terminal is put back before it ends the process; SIGINT
// is the Ctrl-Break, noted for the next key, and SIGPIPE and SIGXFSZ are
// ignored, so the writes they come with fail. A signal ignored when the
// program started is taken all the same (nohup ignores SIGHUP).
TEST(TerminalSession, EveryEndingSignalPutsTheTerminalBack) {
  struct Case {
    int sig;
    bool ignored_at_start;
  };
  std::vector<Case> cases;
  for (int sig : Test_Signals::Signals_That_End_A_Process()) cases.push_back({sig, false});
  cases.push_back({SIGHUP, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(Test_Signals::Signal_Name(c.sig) +
                 (c.ignored_at_start ? ", ignored at start" : ""));
    static Case chosen;
    chosen = c;
    Child_End e = On_A_Terminal([] {
      // As a program starts: the default action (no sanitizer's handler
      // before ours), or ignored.
      signal(chosen.sig, chosen.ignored_at_start ? SIG_IGN : SIG_DFL);
      Start_Or_Fail();
      // The terminal tells its cursor style at once: no ending waits for it.
      const char style[] = "\x1bP1$r2 q\x1b\\";
      (void)!write(user_side, style, sizeof style - 1);
      raise(chosen.sig);
      termios t{};
      tcgetattr(STDIN_FILENO, &t);
      Tell(std::string("lived on: raw=") + ((t.c_lflag & ICANON) == 0 ? "1" : "0") +
           " break=" + (Terminal::Session.BreakFlag ? "1" : "0"));
      Console::Current_Backend()->Restore();
    });
    ASSERT_TRUE(e.ended) << e.told;
    if (c.sig == SIGINT || c.sig == SIGPIPE || c.sig == SIGXFSZ) {
      EXPECT_TRUE(Exited_With(e, 0)) << e.told;
      EXPECT_NE(e.told.find(std::string("lived on: raw=1 break=") + (c.sig == SIGINT ? "1" : "0")),
                std::string::npos)
          << e.told;
    } else {
      EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == c.sig)
          << "status " << e.status << ": " << e.told;
      EXPECT_EQ(e.told.find("lived on"), std::string::npos) << e.told;
    }
    EXPECT_TRUE(e.termios_as_before) << "the terminal was left raw";
  }
}

// The handlers the program found for the ending signals are there again
// after the restore, whatever the session took them for.
TEST(TerminalSession, TheRestorePutsBackTheHandlerOfEveryEndingSignal) {
  Child_End e = On_A_Terminal([] {
    const std::vector<int> ending = Test_Signals::Signals_That_End_A_Process();
    for (int sig : ending) signal(sig, Noted);
    Start_Or_Fail();
    Console::Current_Backend()->Restore();
    std::string other;
    for (int sig : ending) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      if (now.sa_handler != Noted || (now.sa_flags & SA_SIGINFO))
        other += " " + Test_Signals::Signal_Name(sig);
    }
    Tell("not put back:" + other);
  });
  EXPECT_TRUE(Exited_With(e, 0)) << e.told;
  EXPECT_NE(e.told.find("not put back:\n"), std::string::npos) << e.told;
}

TEST(TerminalSession, TheRestoreSendsAResetStringOfAnyLengthWhole) {
  Child_End e = On_A_Terminal([] {
    Start_Or_Fail();
    // An entry whose way out of the full screen is long (harmless bytes).
    std::string longest;
    while (longest.size() < 2000) longest += "\x1b[0m";
    longest += "\x1b[?1049l";
    Terminal::Session.Caps.AltScreenOff = longest;
    Terminal::Cursor_Style_Found(2);  // the strings are made anew
    Terminal::Seam.Tty.WriteAll = Capture_Writes;
    Console::Current_Backend()->Restore();
    Tell(std::string("whole=") + (sent.find(longest) != std::string::npos ? "1" : "0"));
  });
  EXPECT_TRUE(Exited_With(e, 0)) << e.told;
  EXPECT_NE(e.told.find("whole=1\n"), std::string::npos) << e.told;
}

// The locale's name gives the terminal's character set and nothing else: no
// locale is set, so the system's error texts in every report stay the same,
// with a screen or without (the batch modes never set a locale either).
TEST(TerminalSession, TheLocaleNamesTheCharacterSetOnly) {
  Child_End e = On_A_Terminal([] {
    setenv("LANG", "C.UTF-8", 1);
    Start_Or_Fail();
    Tell(std::string("utf8=") + (Terminal::Session.Caps.Render.Utf8 ? "1" : "0"));
    Tell(std::string("ctype=") + std::setlocale(LC_CTYPE, nullptr));
    Tell(std::string("messages=") + std::setlocale(LC_MESSAGES, nullptr));
    Tell(std::string("numeric=") + std::setlocale(LC_NUMERIC, nullptr));
    Console::Current_Backend()->Restore();
  });
  EXPECT_TRUE(Exited_With(e, 0)) << e.told;
  EXPECT_NE(e.told.find("utf8=1\n"), std::string::npos) << e.told;
  EXPECT_NE(e.told.find("ctype=C\n"), std::string::npos) << e.told;
  EXPECT_NE(e.told.find("messages=C\n"), std::string::npos) << e.told;
  EXPECT_NE(e.told.find("numeric=C\n"), std::string::npos) << e.told;
}

}  // namespace
