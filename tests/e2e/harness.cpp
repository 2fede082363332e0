#include "e2e/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace E2e {
namespace {

int64_t Now_Ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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

int Colour_Index(const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // a direct RGB colour
}

// The environment a program meets in the harness: the test's own, with the
// terminal type and locale fixed and settings that would change what is
// drawn removed; then the test's additions.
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
                                        "QUILVERMARCH_PALETTE"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    bool drop = false;
    for (const char* d : dropped) {
      size_t n = std::strlen(d);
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

}  // namespace

struct HarnessCallbacks {
  static int Set_Term_Prop(VTermProp prop, VTermValue* val, void* user) {
    auto* s = static_cast<Session*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        s->cursor_visible_ = val->boolean != 0;
        break;
      case VTERM_PROP_ALTSCREEN:
        s->alt_screen_ = val->boolean != 0;
        break;
      case VTERM_PROP_MOUSE:
        s->mouse_mode_ = val->number;
        break;
      case VTERM_PROP_CURSORSHAPE:
        s->cursor_shape_ = val->number;
        break;
      case VTERM_PROP_CURSORBLINK:
        s->cursor_blink_ = val->boolean != 0;
        break;
      default:
        break;
    }
    return 1;
  }
};

namespace {
VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr, nullptr, &HarnessCallbacks::Set_Term_Prop, nullptr, nullptr, nullptr, nullptr,
};
}  // namespace

std::string Build_Dir() {
  if (const char* d = std::getenv("QV_BUILD_DIR"); d && *d) return d;
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

std::string Source_Dir() {
  if (const char* d = std::getenv("QV_SOURCE_DIR"); d && *d) return d;
  return Build_Dir() + "/..";
}

std::string Built(const std::string& name) {
  std::string path = Build_Dir() + "/" + name;
  return access(path.c_str(), X_OK) == 0 ? path : "";
}

int Ansi_To_Dos(int ansi) {
  if (ansi < 0) return ansi;
  return (ansi & 0x0A) | ((ansi & 1) << 2) | ((ansi & 4) >> 2);
}

Session::Session() = default;

Session::~Session() {
  if (pid_ > 0 && !status_.ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (vt_) vterm_free(vt_);
  if (!tmp_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tmp_dir_, ec);
  }
}

void Session::Reset_Emulator() {
  if (vt_) vterm_free(vt_);
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
  vterm_screen_reset(screen_, 1);
  found_shape_ = cursor_shape_;
  found_blink_ = cursor_blink_;
}

bool Session::Start(const RunOptions& o) {
  cols_ = o.cols;
  rows_ = o.rows;
  Reset_Emulator();
  std::string path =
      o.program.find('/') == std::string::npos ? Build_Dir() + "/" + o.program : o.program;
  path = std::filesystem::absolute(path).string();  // the child may change directory
  if (access(path.c_str(), X_OK) != 0) {
    error_ = path + " is not built";
    return false;
  }
  char tmpl[] = "/tmp/qv-session-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "mkdtemp failed";
    return false;
  }
  tmp_dir_ = tmpl;
  chmod(tmp_dir_.c_str(), 0755);
  stderr_path_ = o.no_terminal ? tmp_dir_ + "/stderr" : "";
  stdout_path_ = o.stdout_file.empty() && o.no_terminal ? tmp_dir_ + "/stdout" : o.stdout_file;

  if (!o.no_terminal) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols_);
    ws.ws_row = static_cast<unsigned short>(rows_);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
      error_ = std::string("openpty: ") + std::strerror(errno);
      return false;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    have_before_ = tcgetattr(slave_, &before_) == 0;
  }

  const bool drop_root = o.as_nobody && geteuid() == 0;
  if (drop_root) {
    // The build directory may lie where user nobody cannot reach (under
    // /root, say): that user runs a copy from the session's own directory.
    const std::string copy = tmp_dir_ + "/" + std::filesystem::path(path).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || chmod(copy.c_str(), 0755) != 0) {
      error_ = "cannot copy " + path + " for user nobody: " + ec.message();
      return false;
    }
    path = copy;
  }

  // Everything the child needs is built before fork.
  std::vector<std::string> env = Child_Environment(o.env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {path};
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    if (o.no_terminal) {
      setsid();
      int in = open("/dev/null", O_RDONLY);
      int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(err, 2);
    } else {
      if (login_tty(slave_) != 0) _exit(126);
    }
    if (!stdout_path_.empty()) {
      int out = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(126);
      dup2(out, 1);
    }
    close_range(3, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    if (drop_root) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return true;
}

void Session::Send(std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  int64_t until = Now_Ms() + Bound_Ms;
  while (n > 0 && master_ >= 0 && Now_Ms() < until) {
    ssize_t w = write(master_, p, n);
    if (w < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        Pump(10);  // the program reads when its output can go somewhere
        continue;
      }
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void Session::Feed(const char* data, size_t n) {
  raw_.append(data, n);
  vterm_input_write(vt_, data, n);
  // Answers to the program's queries go back as the terminal's input.
  char answer[256];
  size_t a;
  while ((a = vterm_output_read(vt_, answer, sizeof answer)) > 0) {
    if (master_ >= 0) (void)!write(master_, answer, a);
  }
}

void Session::Pump(int wait_ms) {
  if (master_ < 0) {
    if (wait_ms > 0) usleep(static_cast<useconds_t>(wait_ms) * 1000);
    return;
  }
  pollfd p = {master_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return;
  char buf[8192];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    Feed(buf, static_cast<size_t>(n));
  }
}

bool Session::Reap() {
  if (status_.ended || pid_ <= 0) return false;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
  status_.ended = true;
  status_.exited = WIFEXITED(st);
  status_.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  status_.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  return true;
}

bool Session::Wait_Until(const std::function<bool()>& done, int bound_ms) {
  int64_t until = Now_Ms() + bound_ms;
  for (;;) {
    Pump(0);
    if (done()) return true;
    if (Now_Ms() >= until) return false;
    if (Reap()) continue;  // take the last output, test once more
    if (status_.ended) {
      Pump(0);
      return done();
    }
    Pump(20);
  }
}

bool Session::Wait_For_Text(const std::string& text, int bound_ms) {
  return Wait_Until([&] { return Screen_Contains(text); }, bound_ms);
}

bool Session::Wait_Raw(int bound_ms) {
  return Wait_Until(
      [&] {
        termios t;
        return slave_ >= 0 && tcgetattr(slave_, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
      },
      bound_ms);
}

std::string Session::Row_Text(int row) const {
  std::string s;
  for (int col = 1; col <= cols_; ++col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    if (cell.chars[0] == 0) {
      s.push_back(' ');
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
      Append_Utf8(s, cell.chars[i]);
    if (cell.width > 1) col += cell.width - 1;
  }
  return s;
}

std::string Session::Screen_Text() const {
  std::string s;
  for (int row = 1; row <= rows_; ++row) s += Row_Text(row) + "\n";
  return s;
}

bool Session::Screen_Contains(const std::string& text) const {
  for (int row = 1; row <= rows_; ++row)
    if (Row_Text(row).find(text) != std::string::npos) return true;
  return false;
}

Cell Session::Cell_At(int col, int row) const {
  VTermScreenCell c;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  Cell out;
  out.text.clear();
  if (c.chars[0] == 0) out.text = " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
    Append_Utf8(out.text, c.chars[i]);
  out.fg = Colour_Index(c.fg, true);
  out.bg = Colour_Index(c.bg, false);
  out.bold = c.attrs.bold;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  return out;
}

void Session::Cursor(int& col, int& row) const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  col = pos.col + 1;
  row = pos.row + 1;
}

int Session::Private_Mode(int mode) const {
  int state = -1;
  int saved = -1;  // CSI ? mode s saves the state, CSI ? mode r puts it back
  for (size_t i = 0; i + 2 < raw_.size(); ++i) {
    if (raw_[i] != '\x1b' || raw_[i + 1] != '[' || raw_[i + 2] != '?') continue;
    size_t j = i + 3;
    std::vector<int> params(1, 0);
    while (j < raw_.size() &&
           (std::isdigit(static_cast<unsigned char>(raw_[j])) || raw_[j] == ';')) {
      if (raw_[j] == ';')
        params.push_back(0);
      else
        params.back() = params.back() * 10 + (raw_[j] - '0');
      ++j;
    }
    if (j >= raw_.size()) continue;
    const char f = raw_[j];
    if (f != 'h' && f != 'l' && f != 's' && f != 'r') continue;
    for (int p : params) {
      if (p != mode) continue;
      if (f == 's') saved = state;
      if (f == 'r') state = saved;
      if (f == 'h' || f == 'l') state = f == 'h' ? 1 : 0;
    }
  }
  return state;
}

int Session::Last_Cursor_Style() const {
  int style = -1;
  for (size_t i = 0; i + 1 < raw_.size(); ++i) {
    if (raw_[i] != '\x1b' || raw_[i + 1] != '[') continue;
    size_t j = i + 2;
    int n = 0;
    while (j < raw_.size() && std::isdigit(static_cast<unsigned char>(raw_[j])))
      n = n * 10 + (raw_[j++] - '0');
    if (j + 1 < raw_.size() && raw_[j] == ' ' && raw_[j + 1] == 'q') style = n;
  }
  return style;
}

ExitStatus Session::Wait_Exit(int bound_ms) {
  int64_t until = Now_Ms() + bound_ms;
  while (!status_.ended && pid_ > 0) {
    Pump(0);
    if (Reap()) break;
    if (Now_Ms() >= until) return status_;
    Pump(20);
  }
  // The program is gone; what it wrote is in the master's buffer.
  size_t before;
  do {
    before = raw_.size();
    Pump(0);
  } while (raw_.size() != before);
  return status_;
}

bool Session::Termios_As_Before() const {
  termios now;
  if (!have_before_ || slave_ < 0 || tcgetattr(slave_, &now) != 0) return false;
  return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
         now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
         std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
}

std::string Session::Terminal_Left_Clean() const {
  std::string faults;
  if (!Termios_As_Before()) faults += "termios not restored; ";
  if (alt_screen_) faults += "alternate screen still on; ";
  if (mouse_mode_ != 0) faults += "mouse reporting still on; ";
  for (int mode : {1000, 1002, 1003, 1006, 1036, 1049})
    if (Private_Mode(mode) == 1) faults += "mode ?" + std::to_string(mode) + " left on; ";
  if (Private_Mode(1) == 1) faults += "application cursor keys left on; ";
  if (!cursor_visible_ || Private_Mode(25) == 0) faults += "cursor left hidden; ";
  if (cursor_shape_ != found_shape_ || cursor_blink_ != found_blink_)
    faults += "cursor shape not as found; ";
  size_t app_keypad = raw_.rfind("\x1b=");
  size_t num_keypad = raw_.rfind("\x1b>");
  if (app_keypad != std::string::npos &&
      (num_keypad == std::string::npos || num_keypad < app_keypad))
    faults += "application keypad left on; ";
  VTermValue fg, bg, bold, blink, reverse;
  VTermState* state = vterm_obtain_state(vt_);
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&fg.color) || !VTERM_COLOR_IS_DEFAULT_BG(&bg.color) ||
      bold.boolean || blink.boolean || reverse.boolean)
    faults += "colours or attributes not reset; ";
  return faults;
}

// The file's bytes as text; empty when there is no file.
static std::string Text_Of(const std::string& path) {
  if (path.empty()) return "";
  const std::vector<uint8_t> b = Read_File(path);
  return std::string(b.begin(), b.end());
}

std::string Session::Output() const {
  return Text_Of(stdout_path_);
}
std::string Session::Errors() const {
  return Text_Of(stderr_path_);
}

void Session::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

void Session::Signal(int sig) {
  if (pid_ > 0 && !status_.ended) kill(pid_, sig);
}

void Session::Close_Terminal() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/qv-e2e-XXXXXX";
  path_ = mkdtemp(tmpl) ? tmpl : "/tmp";
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  if (path_ == "/tmp") return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

void Write_File(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string Cells(const Session& s, int col, int row, int len) {
  std::string t;
  for (int c = col; c < col + len; ++c) t += s.Cell_At(c, row).text;
  return t;
}

}  // namespace E2e
