#include "bench/pty.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Bench {
namespace {

// A colour as the lower bound's pens hold it: -1 the default, the palette
// index, or 0x1000000 with the RGB value.
int Colour(const Pty_Driver::Colour& c) {
  if (c.kind == Pty_Driver::Colour::Default) return -1;
  if (c.kind == Pty_Driver::Colour::Indexed) return c.index;
  return 0x1000000 | (c.red << 16) | (c.green << 8) | c.blue;
}

void Copy_Look(const Pty_Driver::Look& l, Pen& pen) {
  pen.fg = Colour(l.fg);
  pen.bg = Colour(l.bg);
  pen.bold = l.bold;
  pen.underline = l.underline;
  pen.italic = l.italic;
  pen.blink = l.blink;
  pen.reverse = l.reverse;
  pen.strike = l.strike;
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
  Pty_Driver::Open(emu_, Rows, Cols);
}

Pty::~Pty() {
  if (pid_ > 0) Finish(0);
  if (master_ >= 0) close(master_);
  Pty_Driver::Close(emu_);
}

bool Pty::Start(const std::vector<std::string>& argv, const std::string& cwd, Step& step,
                std::string& error, const std::string& term) {
  Pty_Driver::Spawn_Options o;
  o.path = argv[0];
  o.args.assign(argv.begin() + 1, argv.end());
  o.cwd = cwd;
  o.env = {"TERM=" + term};
  o.cols = Cols;
  o.rows = Rows;
  Pty_Driver::Child child;
  step = Step{};
  if (!Pty_Driver::Spawn(o, child, error)) return false;
  step.sent_ns = child.fork_ns;
  // Only the program holds its side open, so its end reads as EIO here.
  close(child.slave);
  pid_ = child.pid;
  master_ = child.master;
  emu_.answer_fd = master_;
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
    const char ch = Pty_Driver::Cell_At(emu_, c, watch.row).glyph[0];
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
    Pty_Driver::Feed(emu_, data, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    // A frame of progress numbers starts with a move: a sequence or a BS.
    if (data[i] == '\x1b' || data[i] == '\b') Sample(*watch);
    Pty_Driver::Feed(emu_, data + i, 1);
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
  const int bells_before = emu_.bells;
  Feed(step.bytes.data() + step.fed, step.bytes.size() - step.fed, watch);
  step.fed = step.bytes.size();
  step.bells += emu_.bells - bells_before;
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
        Pty_Driver::Feed(emu_, buf, static_cast<size_t>(n));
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
      const Pty_Driver::Look l = Pty_Driver::Cell_At(emu_, c + 1, r + 1);
      Cell& out = s.cells[r][c];
      out.glyph = l.glyph;
      Copy_Look(l, out.pen);
    }
  }
  Pty_Driver::Cursor(emu_, s.col, s.row);
  s.visible = emu_.cursor_visible;
  s.shape = emu_.cursor_shape;
  Copy_Look(Pty_Driver::Pen(emu_), s.pen);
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
