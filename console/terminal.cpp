// The terminal backend: the emulated console shown on the controlling terminal.
//
// Every mode this file switches on is switched off by one prepared reset
// string, built next to the string that switches the modes on. One restore
// path (Restore_Terminal) serves normal endings, fatal signals and crashes; it
// uses only write() and tcsetattr(), so the signal handlers can call it.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "console/backend.h"
#include "console/keydecode.h"
#include "console/render.h"

namespace Terminal {
namespace {

// --- State the signal handlers touch: plain data, written before they are installed.

int tty_fd = -1;
termios saved_termios;
volatile sig_atomic_t active = 0;  // modes are on and not yet restored
char reset_bytes[128];
size_t reset_length = 0;
int wake_pipe[2] = {-1, -1};  // the handlers write one byte to wake poll()
volatile sig_atomic_t break_flag = 0;
volatile sig_atomic_t resize_flag = 0;
void (*volatile ending_hook)() = nullptr;  // called by the ending signals

// Every signal whose default action ends the process, but SIGINT (the
// Ctrl-Break), SIGPIPE and SIGXFSZ (ignored: a write fails with its error).
constexpr int FatalSignals[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGSEGV, SIGBUS,  SIGFPE,
                                SIGILL,  SIGABRT, SIGTRAP,   SIGSYS,  SIGXCPU, SIGALRM,
                                SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
struct sigaction old_fatal[sizeof FatalSignals / sizeof FatalSignals[0]];
struct sigaction old_int, old_winch, old_pipe, old_xfsz, old_stop;
struct sigaction stop_action;
termios raw_termios;
char on_bytes[128];
size_t on_length = 0;
char alt_stack[64 * 1024];  // a crash by stack overflow still reaches the handler

void Write_All(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: the one way back to the terminal as it was found.
void Restore_Terminal() {
  if (!active) return;
  active = 0;
  int saved_errno = errno;
  Write_All(tty_fd, reset_bytes, reset_length);
  tcsetattr(tty_fd, TCSANOW, &saved_termios);
  errno = saved_errno;
}

void On_Fatal_Signal(int sig) {
  Restore_Terminal();
  if (ending_hook) ending_hook();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered when the handler returns: the status is 128 + sig
}

void Wake() {
  int saved_errno = errno;
  char b = 0;
  if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], &b, 1);
  errno = saved_errno;
}

void On_Interrupt(int) {
  break_flag = 1;
  Wake();
}

void On_Resize(int) {
  resize_flag = 1;
  Wake();
}

// A stop (kill -TSTP; the key Ctrl-Z is a plain key in raw mode) hands the
// terminal back as it was found; on continuing, the modes go on again and the
// whole screen is repainted.
void On_Stop(int) {
  int saved_errno = errno;
  bool was_active = active;
  Restore_Terminal();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // the process stops here until SIGCONT
  sigaction(SIGTSTP, &stop_action, nullptr);
  if (was_active) {
    tcsetattr(tty_fd, TCSANOW, &raw_termios);
    Write_All(tty_fd, on_bytes, on_length);
    active = 1;
    resize_flag = 1;  // the terminal may show anything now: repaint
    Wake();
  }
  errno = saved_errno;
}

// --- Terminal facts --------------------------------------------------------

bool Starts_With(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Terminal types that cannot address the cursor.
bool Cannot_Address_Cursor(std::string_view term) {
  return term.empty() || term == "dumb" || term == "unknown" || term == "network" ||
         term == "dialup" || term == "lpr" || term == "printer";
}

int Colour_Count(std::string_view term) {
  const char* colorterm = std::getenv("COLORTERM");
  if (Contains(term, "256color") || Contains(term, "16color") || Contains(term, "direct") ||
      (colorterm && *colorterm))
    return 16;
  // These know only SGR 30-37: a bright foreground is bold.
  if (Starts_With(term, "xterm") || Starts_With(term, "screen") || Starts_With(term, "linux") ||
      Starts_With(term, "vt") || Starts_With(term, "ansi") || Starts_With(term, "cons"))
    return 8;
  return 16;
}

bool Is_Vt_Like(std::string_view term) {
  return term == "linux" || Starts_With(term, "linux-") || Starts_With(term, "vt") ||
         Starts_With(term, "ansi") || Starts_With(term, "cons");
}

// DECSCUSR: the Linux console and the screen program do not take it.
bool Knows_Cursor_Shape(std::string_view term) {
  if (Is_Vt_Like(term)) return false;
  if (Starts_With(term, "screen")) return std::getenv("TMUX") != nullptr;
  return true;
}

int64_t Now_Ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Video BIOS cursor shape (scan lines) to the DECSCUSR number: bit 5 of the
// top line hides the cursor; a cursor that starts in the upper half is a block.
void Map_Cursor_Shape(uint8_t top, uint8_t bottom, int& shape, bool& visible) {
  visible = (top & 0x20) == 0;
  shape = (top & 0x1F) <= (bottom & 0x1F) / 2 ? 2 : 4;
}

std::string last_input;

class TerminalBackend final : public Console::Backend {
 public:
  Console::RenderCaps caps;
  Console::KeyDecoder decoder;
  Console::TermScreen shown;
  bool mouse = false;
  bool stdout_is_screen = false;
  bool closed = false;
  bool bell = false;
  int cols = 80;
  int rows = 25;
  bool notice_shown = false;
  bool clear_first = true;    // the next frame starts from an erased screen
  std::string pending_input;  // bytes fed to the decoder since its last event
  // The last frame, kept to repaint it after a resize.
  bool have_frame = false;
  uint8_t cells[Console::CellBytes] = {};
  Console::Frame frame;
  std::string out;

  void Read_Size() {
    winsize ws{};
    if (ioctl(tty_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols = ws.ws_col;
      rows = ws.ws_row;
    }
  }

  // Sends `out` in one write (a partial write is continued); a terminal that
  // went away ends the input too.
  void Send() {
    const char* p = out.data();
    size_t n = out.size();
    while (n > 0) {
      ssize_t w = write(tty_fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EIO) closed = true;
        break;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    out.clear();
  }

  void Draw() {
    out.clear();
    if (bell) out.push_back('\a');
    bell = false;
    if (cols < MinColumns || rows < MinRows) {
      if (!notice_shown) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        std::string notice = Size_Notice(cols, rows);
        for (char c : notice) {
          if (c == '\n') out += "\r";
          out.push_back(c);
        }
        notice_shown = true;
        shown.valid = false;
        clear_first = true;
      }
    } else if (have_frame) {
      notice_shown = false;
      if (clear_first || !shown.valid) {
        out += "\x1b[0m\x1b[H\x1b[2J";  // what lies outside the 80 x 25 screen is blank
        shown.valid = false;
        shown.attr = -1;
        clear_first = false;
      }
      Console::RenderInput in;
      in.cells = cells;
      in.cursor_col = frame.cursor_later ? 0 : frame.cursor_col;
      in.cursor_row = frame.cursor_row;
      bool visible = true;
      int shape = 0;
      Map_Cursor_Shape(frame.shape_top, frame.shape_bottom, shape, visible);
      in.cursor_shape = caps.cursor_shape ? shape : 0;
      in.cursor_visible = visible;
      Console::Render(shown, in, caps, out);
    }
    if (!out.empty()) Send();
  }

  void Present(const Console::Frame& f) override {
    std::memcpy(cells, f.cells, sizeof cells);
    frame = f;
    frame.cells = cells;
    have_frame = true;
    Draw();
  }

  // Handles what the signal handlers noted; true when something came.
  void Take_Signals(std::vector<Console::Event>& events) {
    char buf[64];
    while (read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
    if (resize_flag) {
      resize_flag = 0;
      Read_Size();
      shown.valid = false;
      notice_shown = false;
      clear_first = true;
      Draw();
      Console::Event e;
      e.kind = Console::Event::Resize;
      events.push_back(e);
    }
    if (break_flag) {
      break_flag = 0;
      Console::Event e;
      e.kind = Console::Event::Break;
      events.push_back(e);
    }
  }

  void Note_Events(size_t before, const std::vector<Console::Event>& events) {
    if (events.size() == before) return;
    // The decoder keeps the bytes of an unfinished sequence; they belong to
    // the next event.
    size_t keep = std::min(decoder.pending.size(), pending_input.size());
    last_input = pending_input.substr(0, pending_input.size() - keep);
    pending_input.erase(0, pending_input.size() - keep);
  }

  void Wait(int timeout_ms, std::vector<Console::Event>& events) override {
    const size_t first = events.size();
    const int64_t start = Now_Ms();
    bool polled = false;
    for (;;) {
      if (closed) {
        Console::Event e;
        e.kind = Console::Event::Closed;
        events.push_back(e);
        return;
      }
      Take_Signals(events);
      int64_t now = Now_Ms();
      int deadline = Console::Decode_Deadline(decoder, now);
      if (deadline == 0) {
        size_t before = events.size();
        Console::Decode_Idle(decoder, now, events);
        Note_Events(before, events);
        deadline = Console::Decode_Deadline(decoder, now);
        if (deadline == 0) deadline = -1;  // nothing more can come of waiting
      }
      if (events.size() > first) return;
      int wait = -1;
      if (timeout_ms >= 0) {
        int64_t left = timeout_ms - (now - start);
        if (polled && left <= 0) return;
        wait = left > 0 ? static_cast<int>(left) : 0;
      }
      if (deadline >= 0 && (wait < 0 || deadline < wait)) wait = deadline;
      pollfd fds[2] = {{tty_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
      int r = poll(fds, 2, wait);
      polled = true;
      if (r < 0) {
        if (errno == EINTR) continue;
        closed = true;
        continue;
      }
      if (fds[0].revents & POLLIN) {
        uint8_t buf[4096];
        ssize_t n = read(tty_fd, buf, sizeof buf);
        if (n > 0) {
          // One byte at a time, so that each event's own bytes are known.
          const int64_t at = Now_Ms();
          for (ssize_t i = 0; i < n; ++i) {
            pending_input.push_back(static_cast<char>(buf[i]));
            size_t before = events.size();
            Console::Decode_Bytes(decoder, &buf[i], 1, at, events);
            Note_Events(before, events);
          }
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          closed = true;
        }
      } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        closed = true;
      }
    }
  }

  void Bell() override { bell = true; }

  void Sleep_Ms(unsigned ms) override {
    if (bell) Draw();
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }

  bool Mouse_Available() override { return mouse; }
  bool Stdout_Is_Screen() override { return stdout_is_screen; }

  bool Write_Stdout(const void* data, size_t n, int& error) override {
    const char* p = static_cast<const char*>(data);
    error = 0;
    while (n > 0) {
      ssize_t w = write(STDOUT_FILENO, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  void Restore() override {
    Restore_Terminal();
    for (size_t i = 0; i < sizeof FatalSignals / sizeof FatalSignals[0]; ++i)
      sigaction(FatalSignals[i], &old_fatal[i], nullptr);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGWINCH, &old_winch, nullptr);
    sigaction(SIGTSTP, &old_stop, nullptr);
  }

  [[noreturn]] void Exit(int code, const std::string& report, const std::string& note) override {
    Restore();
    if (!report.empty()) {
      int error = 0;
      if (!Write_Stdout(report.data(), report.size(), error))
        Write_All(STDERR_FILENO, report.data(), report.size());
    }
    if (!note.empty()) {
      std::string line = note + "\n";
      Write_All(STDERR_FILENO, line.data(), line.size());
    }
    std::fflush(nullptr);
    _exit(code);
  }
};

TerminalBackend* backend = nullptr;

void Append(std::string& s, const char* part) {
  s += part;
}

}  // namespace

std::string Size_Notice(int cols, int rows) {
  return "Quilvermarch needs a terminal of at least " + std::to_string(MinColumns) + " x " +
         std::to_string(MinRows) + ";\nthis one is " + std::to_string(cols) + " x " +
         std::to_string(rows) + ".";
}

void Set_Ending_Hook(void (*hook)()) {
  ending_hook = hook;
}

bool Mouse_Opted_Out_By_Environment() {
  const char* env = std::getenv("QUILVERMARCH_NO_MOUSE");
  return env && *env && std::strcmp(env, "0") != 0;
}

bool Mouse_Wanted(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-mouse") == 0) return false;
  return !Mouse_Opted_Out_By_Environment();
}

const std::string& Last_Input_Bytes() {
  return last_input;
}

bool Start(const Options& options, std::string& reason) {
  if (backend) return true;
  const char* term_env = std::getenv("TERM");
  std::string term = term_env ? term_env : "";
  if (Cannot_Address_Cursor(term)) {
    reason = term.empty() ? "no terminal to run on: TERM is not set"
                          : "no terminal to run on: TERM=" + term + " cannot address the cursor";
    return false;
  }
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason =
        std::string("no terminal to run on: cannot open /dev/tty (") + std::strerror(errno) + ")";
    return false;
  }
  termios original;
  if (tcgetattr(fd, &original) != 0) {
    reason = std::string("no terminal to run on: /dev/tty (") + std::strerror(errno) + ")";
    close(fd);
    return false;
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    reason = std::string("cannot start the terminal: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  for (int p : pipe_fds) {
    fcntl(p, F_SETFD, FD_CLOEXEC);
    fcntl(p, F_SETFL, fcntl(p, F_GETFL) | O_NONBLOCK);
  }

  auto* b = new TerminalBackend();
  std::setlocale(LC_ALL, "");
  b->caps.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  b->caps.colours = Colour_Count(term);
  b->caps.cursor_shape = Knows_Cursor_Shape(term);
  b->decoder.utf8 = b->caps.utf8;
  b->mouse = options.mouse && !Is_Vt_Like(term);

  // Standard output is the screen when it is this process's controlling
  // terminal (/dev/tty itself is a different device node, so compare sessions).
  b->stdout_is_screen = isatty(STDOUT_FILENO) && tcgetsid(STDOUT_FILENO) != -1;

  // The modes, switched on in this order and off in the reverse order.
  std::string on, off;
  Append(on, "\x1b[?1049h");  // alternate screen
  Append(on, "\x1b[?1l");     // cursor keys send CSI A..D
  Append(on, "\x1b>");        // numeric keypad
  Append(on, "\x1b[?1036h");  // Alt+key sends ESC and the key
  if (b->mouse) {
    Append(on, "\x1b[?1003h");  // report every pointer motion
    Append(on, "\x1b[?1006h");  // ... in SGR form: CSI < b ; x ; y M/m
    Append(off, "\x1b[?1006l\x1b[?1003l");
  }
  Append(off, "\x1b[?1036l");
  if (b->caps.cursor_shape) Append(off, "\x1b[0 q");  // the terminal's own cursor shape
  Append(off, "\x1b[?25h");                           // cursor visible
  Append(off, "\x1b[0m");                             // colours and attributes back
  Append(off, "\x1b[?1049l");                         // main screen back, with what it showed
  Append(off, "\x1b[?1l");                            // cursor keys normal
  static_assert(sizeof reset_bytes > 80 && sizeof on_bytes > 60);
  std::memcpy(reset_bytes, off.data(), off.size());
  reset_length = off.size();
  std::memcpy(on_bytes, on.data(), on.size());
  on_length = on.size();

  // Raw mode: every byte as typed, no signals from keys (Ctrl-C is key 3), no
  // flow control, no output processing (the renderer sends explicit moves).
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  tty_fd = fd;
  saved_termios = original;
  raw_termios = raw;
  wake_pipe[0] = pipe_fds[0];
  wake_pipe[1] = pipe_fds[1];
  break_flag = 0;
  resize_flag = 0;

  // Handlers first, so that no signal finds the terminal changed and unguarded.
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  sa.sa_handler = On_Fatal_Signal;
  for (size_t i = 0; i < sizeof FatalSignals / sizeof FatalSignals[0]; ++i)
    sigaction(FatalSignals[i], &sa, &old_fatal[i]);
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = On_Interrupt;
  sigaction(SIGINT, &sa, &old_int);
  sa.sa_handler = On_Resize;
  sigaction(SIGWINCH, &sa, &old_winch);
  sa.sa_handler = On_Stop;
  stop_action = sa;
  sigaction(SIGTSTP, &sa, &old_stop);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, &old_pipe);  // a closed pipe is a write error, reported as such
  sigaction(SIGXFSZ, &sa, &old_xfsz);  // so is the file size limit (EFBIG)

  active = 1;
  tcsetattr(fd, TCSANOW, &raw);
  Write_All(fd, on.data(), on.size());

  b->Read_Size();
  backend = b;
  Console::Set_Backend(b);
  Console::Reset_State();
  return true;
}

}  // namespace Terminal
