#include "bench/pty.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace Bench {
namespace {

int Screen_Prop(VTermProp prop, VTermValue* val, void* user) {
  auto* p = static_cast<Pty*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) p->visible_ = val->boolean != 0;
  if (prop == VTERM_PROP_CURSORSHAPE) p->shape_ = val->number;
  return 1;
}

int Screen_Bell(void* user) {
  ++static_cast<Pty*>(user)->bells_;
  return 1;
}

void Answer(const char* s, size_t len, void* user) {
  // What the emulator answers (reports) goes back as the terminal's input.
  int fd = *static_cast<int*>(user);
  while (len > 0) {
    ssize_t w = write(fd, s, len);
    if (w <= 0) return;
    s += w;
    len -= static_cast<size_t>(w);
  }
}

const VTermScreenCallbacks Callbacks = {
    nullptr, nullptr, nullptr, Screen_Prop, Screen_Bell, nullptr, nullptr, nullptr,
};

int Colour(const VTermColor& c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return 0x1000000 | (c.rgb.red << 16) | (c.rgb.green << 8) | c.rgb.blue;
}

void Utf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Read_Text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

long Field(const std::string& text, const char* name) {
  size_t at = text.find(name);
  if (at == std::string::npos) return 0;
  return std::strtol(text.c_str() + at + std::strlen(name), nullptr, 10);
}

}  // namespace

int64_t Now_Ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

ProcStats Read_Proc(pid_t pid) {
  ProcStats s;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::string stat = Read_Text(dir + "/stat");
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return s;
  std::istringstream fields(stat.substr(paren + 2));
  std::string f;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) s.ticks += std::atol(f.c_str());
    if (i == 15) s.ticks += std::atol(f.c_str());
  }
  std::string sched = Read_Text(dir + "/schedstat");
  if (!sched.empty()) s.run_ns = std::atoll(sched.c_str());
  if (DIR* d = opendir((dir + "/task").c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string st = Read_Text(dir + "/task/" + e->d_name + "/status");
      // The voluntary line comes first, before the nonvoluntary one that ends alike.
      s.switches +=
          Field(st, "voluntary_ctxt_switches:") + Field(st, "nonvoluntary_ctxt_switches:");
    }
    closedir(d);
  }
  std::string status = Read_Text(dir + "/status");
  s.hwm_kb = Field(status, "VmHWM:");
  std::string rollup = Read_Text(dir + "/smaps_rollup");
  s.private_kb = Field(rollup, "Private_Clean:") + Field(rollup, "Private_Dirty:");
  s.ok = !status.empty();
  return s;
}

Pty::Pty() {
  vt_ = vterm_new(Rows, Cols);
  vterm_set_utf8(vt_, 1);
  state_ = vterm_obtain_state(vt_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &Callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  vterm_output_set_callback(vt_, Answer, &master_);
}

Pty::~Pty() {
  if (pid_ > 0) Finish(0);
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

bool Pty::Start(const std::vector<std::string>& argv, const std::string& cwd, Step& step,
                std::string& error) {
  winsize ws{};
  ws.ws_col = Cols;
  ws.ws_row = Rows;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  step = Step{};
  step.sent_ns = Now_Ns();
  pid_t pid = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid < 0) {
    error = std::string("forkpty: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("TMUX");
    unsetenv("COLORTERM");
    execv(args[0], args.data());
    _exit(127);
  }
  pid_ = pid;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  return true;
}

bool Pty::Take(Step& step) {
  char buf[65536];
  const ssize_t n = read(master_, buf, sizeof buf);
  const int64_t at = Now_Ns();
  if (n > 0) {
    if (step.first_ns < 0) step.first_ns = at;
    step.last_ns = at;
    if (step.bell_ns < 0 && std::memchr(buf, '\a', static_cast<size_t>(n))) step.bell_ns = at;
    step.bytes.append(buf, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  step.ended = true;  // EIO: the program's side of the terminal is closed
  return false;
}

Step Pty::Send(const std::string& bytes) {
  Step step;
  step.sent_ns = Now_Ns();
  const int64_t give_up = step.sent_ns + int64_t(SendBoundMs) * 1000000;
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0 && !step.ended) {
    const ssize_t w = write(master_, p, n);
    if (w >= 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) break;
    // The terminal's input is full. Wait until the program reads it, and take
    // what it writes meanwhile: it may be waiting for its output to go first.
    const int64_t left_ns = give_up - Now_Ns();
    if (left_ns <= 0) break;
    pollfd pfd{master_, POLLIN | POLLOUT, 0};
    const int r = poll(&pfd, 1, static_cast<int>((left_ns + 999999) / 1000000));
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR))) Take(step);
  }
  return step;
}

void Pty::Sample(Watch& watch) {
  int value = 0;
  bool any = false;
  for (int c = watch.col; c <= Cols; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{watch.row - 1, c - 1}, &cell);
    uint32_t ch = cell.chars[0];
    if (ch < '0' || ch > '9') break;
    value = value * 10 + static_cast<int>(ch - '0');
    any = true;
  }
  if (!any) value = -1;
  if (value != watch.last && value >= 0) {
    watch.seen.insert(value);
    watch.frames.push_back(Screen());
  }
  watch.last = value;
}

void Pty::Feed(const char* data, size_t n, Watch* watch) {
  if (!watch) {
    vterm_input_write(vt_, data, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    // A frame of progress numbers starts with a move: a sequence or a BS.
    if (data[i] == '\x1b' || data[i] == '\b') Sample(*watch);
    vterm_input_write(vt_, data + i, 1);
  }
  Sample(*watch);
}

void Pty::Settle(Step& step, int settle_ms, int bound_ms, Watch* watch, bool wait_first) {
  // Reading comes first and alone, so that each byte's time is the time it
  // arrived; the emulator reads the bytes once the screen has settled.
  const int64_t settle_ns = int64_t(settle_ms) * 1000000;
  const int64_t give_up = step.sent_ns + int64_t(bound_ms) * 1000000;
  for (;;) {
    int64_t now = Now_Ns();
    int64_t since = step.last_ns >= 0 ? step.last_ns : wait_first ? now : step.sent_ns;
    int64_t wait_ns = since + settle_ns - now;
    if (wait_ns <= 0 || now >= give_up) break;
    if (now + wait_ns > give_up) wait_ns = give_up - now;
    pollfd pfd{master_, POLLIN, 0};
    const int r = poll(&pfd, 1, static_cast<int>((wait_ns + 999999) / 1000000));
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;  // the loop head decides whether it settled
    if (!Take(step)) break;
  }
  const int bells_before = bells_;
  Feed(step.bytes.data() + step.fed, step.bytes.size() - step.fed, watch);
  step.fed = step.bytes.size();
  step.bells += bells_ - bells_before;
}

int Pty::Finish(int bound_ms) {
  if (pid_ <= 0) return -1;
  int status = 0;
  const int64_t give_up = Now_Ns() + int64_t(bound_ms) * 1000000;
  // Waits block on the program's end (its pidfd) and on its output, until the
  // terminal closes; without a pidfd the end is looked for every 10 ms.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  bool terminal_open = true;
  char buf[4096];
  for (;;) {
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    const int64_t left_ns = give_up - Now_Ns();
    if (left_ns <= 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    int wait_ms = static_cast<int>((left_ns + 999999) / 1000000);
    if (pidfd < 0) wait_ms = std::min(wait_ms, 10);
    pollfd pfd[2] = {{pidfd, POLLIN, 0}, {terminal_open ? master_ : -1, POLLIN, 0}};
    if (poll(pfd, 2, wait_ms) <= 0) continue;
    if (pfd[1].revents != 0) {
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        vterm_input_write(vt_, buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        terminal_open = false;  // closed: only the program's end is left to wait for
      }
    }
  }
  if (pidfd >= 0) close(pidfd);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Shot Pty::Screen() const {
  Shot s;
  for (int r = 0; r < Rows; ++r) {
    for (int c = 0; c < Cols; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      Cell& out = s.cells[r][c];
      out.glyph.clear();
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
        Utf8(cell.chars[i], out.glyph);
      if (out.glyph.empty()) out.glyph = " ";
      out.pen.fg = Colour(cell.fg, false);
      out.pen.bg = Colour(cell.bg, true);
      out.pen.bold = cell.attrs.bold;
      out.pen.underline = cell.attrs.underline != 0;
      out.pen.italic = cell.attrs.italic;
      out.pen.blink = cell.attrs.blink;
      out.pen.reverse = cell.attrs.reverse;
      out.pen.strike = cell.attrs.strike;
    }
  }
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  s.row = pos.row + 1;
  s.col = pos.col + 1;
  s.visible = visible_;
  s.shape = shape_;
  VTermValue v;
  vterm_state_get_penattr(state_, VTERM_ATTR_BOLD, &v);
  s.pen.bold = v.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_UNDERLINE, &v);
  s.pen.underline = v.number != 0;
  vterm_state_get_penattr(state_, VTERM_ATTR_ITALIC, &v);
  s.pen.italic = v.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_BLINK, &v);
  s.pen.blink = v.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_REVERSE, &v);
  s.pen.reverse = v.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_STRIKE, &v);
  s.pen.strike = v.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &v);
  s.pen.fg = Colour(v.color, false);
  vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &v);
  s.pen.bg = Colour(v.color, true);
  return s;
}

std::string Pty::Screen_Text() const {
  Shot s = Screen();
  std::string out;
  for (const auto& row : s.cells) {
    for (const Cell& c : row) out += c.glyph;
    out += '\n';
  }
  return out;
}

}  // namespace Bench
