/*
 * Starts a program on a pseudo-terminal, or with no terminal at all, and models with libvterm the
 * screen that its output draws. The two halves meet only in the caller: Spawn leaves the
 * terminal's master end in the Child, and bytes read from there go to Feed. Open must come before
 * Feed, Resize or a look at the screen, and Close ends the emulator's use. libvterm's callbacks
 * write titleless state such as cursor shape, mouse mode and bells straight into the Emulator
 * while Feed runs. Rows and columns are counted from 1 here and from 0 in libvterm.
 */
#include "pty/driver.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

extern char** environ;

namespace Pty_Driver {
namespace {

// `user` is the Emulator's address as Open registered it, so an Emulator must not move while it is
// open. Returning 1 tells libvterm that the property was taken.
int Set_Prop(VTermProp prop, VTermValue* val, void* user) {
  auto* e = static_cast<Emulator*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      e->cursor_visible = val->boolean != 0;
      break;
    case VTERM_PROP_ALTSCREEN:
      e->alt_screen = val->boolean != 0;
      break;
    case VTERM_PROP_MOUSE:
      e->mouse_mode = val->number;
      break;
    case VTERM_PROP_CURSORSHAPE:
      e->cursor_shape = val->number;
      break;
    case VTERM_PROP_CURSORBLINK:
      e->cursor_blink = val->boolean != 0;
      break;
    default:
      break;
  }
  return 1;
}

int Bell(void* user) {
  ++static_cast<Emulator*>(user)->bells;
  return 1;
}

// Sends the emulated terminal's replies to the program's queries. A negative answer_fd discards
// them; a short write goes on with the remainder, and a failure other than EINTR drops what is
// left.
void Answer(const char* s, size_t len, void* user) {
  const int fd = static_cast<Emulator*>(user)->answer_fd;
  while (fd >= 0 && len > 0) {
    ssize_t w = write(fd, s, len);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    len -= static_cast<size_t>(w);
  }
}

// The entries go by position in libvterm's struct: the fourth is for terminal properties, the
// fifth for the bell.
const VTermScreenCallbacks Callbacks = {
    nullptr, nullptr, nullptr, Set_Prop, Bell, nullptr, nullptr, nullptr,
};

Colour Colour_Of(const VTermColor& c, bool background) {
  Colour out;
  // Asked first because a default colour also carries a concrete value, and would otherwise be
  // reported as that indexed or RGB colour.
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return out;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.kind = Colour::Indexed;
    out.index = c.indexed.idx;
    return out;
  }
  out.kind = Colour::Rgb;
  out.red = c.rgb.red;
  out.green = c.rgb.green;
  out.blue = c.rgb.blue;
  return out;
}

// Where the UTF-8 character that `s` ends in without its last bytes begins;
// s.size() when s ends whole.
size_t Cut_Character_Start(std::string_view s) {
  // An unfinished character has at most 3 of its 4 bytes, so looking 3 back is enough. With E2 82
  // at the end, back is 2 and the lead byte wants 3, so the result is size - 2; with E2 82 AC,
  // back is 3 and nothing is cut.
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? s.size() - back : s.size();
  }
  return s.size();
}

}  // namespace

// The monotonic clock ignores changes to the wall time, so only differences between two results
// mean anything.
int64_t Now_Ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// U+20AC, for example, takes the three-byte branch and gives E2 82 AC.
void Append_Utf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Later settings win: the inherited variables without the dropped ones, then the fixed TERM and
// LANG, then `extra`. There "NAME=value" replaces a variable and a bare "NAME" removes it.
std::vector<std::string> Child_Environment(const std::vector<std::string>& extra) {
  static const char* const dropped[] = {"TERM",
                                        "LANG",
                                        "LC_ALL",
                                        "LC_CTYPE",
                                        "COLORTERM",
                                        "TMUX",
                                        "QUILVERMARCH_NO_MOUSE",
                                        "COLUMNS",
                                        "LINES",
                                        "NO_COLOR",
                                        "QUILVERMARCH_PALETTE",
                                        "ESCDELAY"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    bool drop = false;
    for (const char* d : dropped) {
      size_t n = std::strlen(d);
      // The '=' must follow at once, so that LANG does not also drop LANGUAGE.
      if (v.size() > n && v.substr(0, n) == d && v[n] == '=') drop = true;
    }
    if (!drop) env.emplace_back(v);
  }
  env.emplace_back("TERM=xterm-256color");
  env.emplace_back("LANG=C.UTF-8");
  for (const std::string& x : extra) {
    std::string name = x.substr(0, x.find('='));
    std::erase_if(
        env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (x.find('=') != std::string::npos) env.push_back(x);
  }
  return env;
}

// False means that openpty or fork failed. True does not mean that the program runs: a failed
// setup step shows later as exit status 126, a failed execve as 127.
bool Spawn(const Spawn_Options& o, Child& child, std::string& error) {
  child = Child{};
  if (!o.no_terminal) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(o.cols);
    ws.ws_row = static_cast<unsigned short>(o.rows);
    if (openpty(&child.master, &child.slave, nullptr, nullptr, &ws) != 0) {
      error = std::string("openpty: ") + std::strerror(errno);
      return false;
    }
    fcntl(child.master, F_SETFD, FD_CLOEXEC);
    fcntl(child.slave, F_SETFD, FD_CLOEXEC);
    // Non-blocking, so that a read with no output waiting returns instead of hanging.
    fcntl(child.master, F_SETFL, fcntl(child.master, F_GETFL) | O_NONBLOCK);
    child.have_termios = tcgetattr(child.slave, &child.termios_before) == 0;
  }

  // Everything the child needs is built before fork.
  std::vector<std::string> env = Child_Environment(o.env);
  std::vector<char*> envp;
  // envp and argv point into these strings, so env and args must stay unchanged until execve.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {o.path};
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  child.fork_ns = Now_Ns();
  child.pid = fork();
  if (child.pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (child.pid == 0) {
    if (o.no_terminal) {
      // A new session has no controlling terminal, so the program cannot reach the caller's
      // through /dev/tty.
      setsid();
      int in = open("/dev/null", O_RDONLY);
      int err = open(o.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(err, 2);
    } else {
      if (login_tty(child.slave) != 0) _exit(126);
    }
    // Comes after login_tty, which puts the terminal on descriptors 0 to 2 and would undo the
    // redirection.
    if (!o.stdout_path.empty()) {
      int out = open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(126);
      dup2(out, 1);
    }
    close_range(3, ~0U, 0);
    // Blocked and ignored signals outlast execve, so both are put back to the defaults.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    if (o.drop_root) {
      // The user goes last: once root is given up, the groups could no longer be changed.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    execve(o.path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return true;
}

// Also reopens an Emulator, freeing the old terminal. The bell count is not reset.
void Open(Emulator& e, int rows, int cols, bool alt_screen) {
  if (e.vt) vterm_free(e.vt);
  e.held.clear();
  e.rows = rows;
  e.cols = cols;
  e.vt = vterm_new(rows, cols);
  vterm_set_utf8(e.vt, 1);
  e.state = vterm_obtain_state(e.vt);
  e.screen = vterm_obtain_screen(e.vt);
  vterm_screen_set_callbacks(e.screen, &Callbacks, &e);
  vterm_screen_enable_altscreen(e.screen, alt_screen ? 1 : 0);
  vterm_output_set_callback(e.vt, Answer, &e);
  // libvterm needs a reset before first use; the callbacks are already set, so properties that it
  // sets reach `e`.
  vterm_screen_reset(e.screen, 1);
}

void Close(Emulator& e) {
  if (e.vt) vterm_free(e.vt);
  e.vt = nullptr;
  e.screen = nullptr;
  e.state = nullptr;
}

// A character split between two chunks is held back until its rest arrives: E2 82 waits in `held`,
// and a following AC completes it. `joined` must outlive `in`, which views it.
void Feed(Emulator& e, const char* data, size_t n) {
  std::string_view in(data, n);
  std::string joined;
  if (!e.held.empty()) {
    joined = e.held + std::string(in);
    in = joined;
  }
  const size_t whole = Cut_Character_Start(in);
  vterm_input_write(e.vt, in.data(), whole);
  e.held = std::string(in.substr(whole));
}

// Changes the emulator alone; the pseudo-terminal's own window size stays as it was.
void Resize(Emulator& e, int rows, int cols) {
  e.rows = rows;
  e.cols = cols;
  vterm_set_size(e.vt, rows, cols);
}

Look Cell_At(const Emulator& e, int col, int row) {
  VTermScreenCell c;
  vterm_screen_get_cell(e.screen, VTermPos{row - 1, col - 1}, &c);
  Look out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
    Append_Utf8(out.glyph, c.chars[i]);
  // An empty cell reads as a space, which keeps the columns of Row_Text in place.
  if (out.glyph.empty()) out.glyph.push_back(' ');
  out.width = c.width;
  out.fg = Colour_Of(c.fg, false);
  out.bg = Colour_Of(c.bg, true);
  out.bold = c.attrs.bold;
  out.underline = c.attrs.underline != 0;
  out.italic = c.attrs.italic;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  out.strike = c.attrs.strike;
  return out;
}

// Gives the look that the next printed character would take, not that of a cell on the screen. `v`
// is a union, so each value is read before the next call overwrites it.
Look Pen(const Emulator& e) {
  Look p;
  VTermValue v;
  vterm_state_get_penattr(e.state, VTERM_ATTR_BOLD, &v);
  p.bold = v.boolean;
  vterm_state_get_penattr(e.state, VTERM_ATTR_UNDERLINE, &v);
  p.underline = v.number != 0;
  vterm_state_get_penattr(e.state, VTERM_ATTR_ITALIC, &v);
  p.italic = v.boolean;
  vterm_state_get_penattr(e.state, VTERM_ATTR_BLINK, &v);
  p.blink = v.boolean;
  vterm_state_get_penattr(e.state, VTERM_ATTR_REVERSE, &v);
  p.reverse = v.boolean;
  vterm_state_get_penattr(e.state, VTERM_ATTR_STRIKE, &v);
  p.strike = v.boolean;
  vterm_state_get_penattr(e.state, VTERM_ATTR_FOREGROUND, &v);
  p.fg = Colour_Of(v.color, false);
  vterm_state_get_penattr(e.state, VTERM_ATTR_BACKGROUND, &v);
  p.bg = Colour_Of(v.color, true);
  return p;
}

std::string Row_Text(const Emulator& e, int row) {
  std::string s;
  for (int col = 1; col <= e.cols; ++col) {
    const Look l = Cell_At(e, col, row);
    s += l.glyph;
    // Skips the columns that a wide character covers: with width 2 at column 5, the next cell read
    // is 7.
    if (l.width > 1) col += l.width - 1;
  }
  return s;
}

void Cursor(const Emulator& e, int& col, int& row) {
  VTermPos pos;
  vterm_state_get_cursorpos(e.state, &pos);
  col = pos.col + 1;
  row = pos.row + 1;
}

}  // namespace Pty_Driver
