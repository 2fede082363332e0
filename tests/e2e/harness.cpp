/*
 * Runs a program on a pseudo-terminal and answers questions about its screen, its terminal modes
 * and its process. Start spawns the child and keeps both ends of the terminal. Pump is where the
 * child's output comes in, and Feed gives each piece to raw_ and to the emulator. Screen queries
 * read the emulator and mode queries scan raw_, so both are only as fresh as the last Pump. The
 * waits are built on Wait_Until, which pumps, tests a condition and reaps the child if it ended.
 * status_.ended marks a reaped child, whose pid must not be signalled or waited for again.
 */
#include "e2e/harness.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace E2e {
namespace {

int64_t Now_Ms() {
  using namespace std::chrono;
  // The steady clock keeps deadlines right when the system time is set during a test.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ANSI palette index 0-15, -1 the terminal's default, -2 RGB.
int Colour_Index(const Pty_Driver::Colour& c) {
  if (c.kind == Pty_Driver::Colour::Default) return -1;
  if (c.kind == Pty_Driver::Colour::Indexed) return c.index;
  return -2;
}

// How the program ended, from its wait status.
void Note_End(ExitStatus& status, int st) {
  // An exit with 3 gives code 3 and signal 0. A death by SIGKILL gives code -1 and signal 9, which
  // Shell_Status turns into 137.
  status.ended = true;
  status.exited = WIFEXITED(st);
  status.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  status.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
}

// Whether a process blocked in system call `nr` is waiting for input.
bool Is_Input_Wait(long nr) {
  // Some architectures, arm64 among them, have no poll, select or epoll_wait system call, so those
  // numbers are compiled in only where they exist.
  switch (nr) {
    case SYS_read:
    case SYS_ppoll:
    case SYS_pselect6:
    case SYS_epoll_pwait:
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string Build_Dir() {
  // A variable that is set but empty counts as unset. The error_code overload makes an unreadable
  // link yield an empty path instead of an exception.
  if (const char* d = std::getenv("QV_BUILD_DIR"); d && *d) return d;
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

std::string Built(const std::string& name) {
  std::string path = Build_Dir() + "/" + name;
  return access(path.c_str(), X_OK) == 0 ? path : "";
}

int Ansi_To_Dos(int ansi) {
  if (ansi < 0) return ansi;
  // 0x0A keeps bits 1 and 3 in place while bits 0 and 2 change places. ANSI 1 becomes 4, and ANSI
  // 11 becomes 10 + 4 = 14. Negative values mark colours outside the palette and pass through
  // unchanged.
  return (ansi & 0x0A) | ((ansi & 1) << 2) | ((ansi & 4) >> 2);
}

Session::Session() = default;

Session::~Session() {
  // The blocking waitpid after SIGKILL leaves no zombie, and makes sure the child is gone before
  // its directory is removed below.
  if (pid_ > 0 && !status_.ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  Pty_Driver::Close(emu_);
  if (!tmp_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tmp_dir_, ec);
  }
}

void Session::Reset_Emulator() {
  Pty_Driver::Open(emu_, rows_, cols_, alt_screen_);
  // The cursor as it is before the program runs is the reference that Terminal_Left_Clean compares
  // with at the end.
  found_shape_ = emu_.cursor_shape;
  found_blink_ = emu_.cursor_blink;
}

bool Session::Start(const RunOptions& o) {
  cols_ = o.cols;
  alt_screen_ = o.alt_screen;
  rows_ = o.rows;
  Reset_Emulator();
  std::string path =
      o.program.find('/') == std::string::npos ? Build_Dir() + "/" + o.program : o.program;
  path = std::filesystem::absolute(path).string();  // the child may change directory
  if (access(path.c_str(), X_OK) != 0) {
    error_ = path + " is not built";
    return false;
  }
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/qv-session-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "mkdtemp failed";
    return false;
  }
  tmp_dir_ = tmpl;
  // mkdtemp creates the directory with mode 0700; user nobody must be able to enter it to run the
  // copy made below.
  chmod(tmp_dir_.c_str(), 0755);
  stderr_path_ = o.no_terminal ? tmp_dir_ + "/stderr" : "";
  // A file named by the caller wins. Without one, output is captured only when there is no
  // terminal; otherwise the path stays empty and Output returns an empty string.
  stdout_path_ = o.stdout_file.empty() && o.no_terminal ? tmp_dir_ + "/stdout" : o.stdout_file;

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

  Pty_Driver::Spawn_Options spawn;
  spawn.path = path;
  spawn.args = o.args;
  spawn.cwd = o.cwd;
  spawn.env = o.env;
  spawn.cols = cols_;
  spawn.rows = rows_;
  spawn.no_terminal = o.no_terminal;
  spawn.stdout_path = stdout_path_;
  spawn.stderr_path = stderr_path_;
  spawn.drop_root = drop_root;
  Pty_Driver::Child child;
  const bool started = Pty_Driver::Spawn(spawn, child, error_);
  // The descriptors and the pid are taken over before the result is looked at, so the destructor
  // also releases what a failed start filled in.
  master_ = child.master;
  slave_ = child.slave;
  pid_ = child.pid;
  emu_.answer_fd = master_;
  have_before_ = child.have_termios;
  before_ = child.termios_before;
  return started;
}

bool Session::Start_Ready(const RunOptions& o, const std::string& ready) {
  if (!Start(o)) return false;
  if (o.cols >= 80 && o.rows >= 25 && !Wait_For_Text(ready)) {
    error_ = "no \"" + ready + "\" on the screen:\n" + Screen_Text();
    return false;
  }
  // Raw mode has to come before the idle test: Wait_Idle accepts any sleep in an input call,
  // including one from before the program set up its terminal.
  if (!Wait_Raw()) {
    error_ = "the terminal never went raw";
    return false;
  }
  if (!Wait_Idle()) {
    error_ = "the program never came to wait for keys:\n" + Screen_Text();
    return false;
  }
  return true;
}

::testing::AssertionResult Start_Probe(Session& s, RunOptions o) {
  o.program = "console_probe";
  if (!s.Start_Ready(o, "probe ready")) return ::testing::AssertionFailure() << s.Error();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Quit_Clean(Session& s) {
  s.Send(Keys::F10);
  // Wait_Exit also drains the last output, which holds the sequences that restore the terminal.
  // Terminal_Left_Clean gives a true answer only after that.
  const ExitStatus st = s.Wait_Exit();
  if (!st.ended) return ::testing::AssertionFailure() << "still running:\n" << s.Screen_Text();
  if (st.Shell_Status() != 0)
    return ::testing::AssertionFailure() << "ended with status " << st.Shell_Status() << ":\n"
                                         << s.Screen_Text();
  if (const std::string left = s.Terminal_Left_Clean(); !left.empty())
    return ::testing::AssertionFailure() << "the terminal was left: " << left;
  return ::testing::AssertionSuccess();
}

const std::vector<Mouse_Setting>& Mouse_Settings() {
  // Each row gives name, arguments, environment and whether the mouse is expected. The value 0 is
  // expected to leave the mouse on, so a mere presence test of the variable would fail that row.
  static const std::vector<Mouse_Setting> settings = {
      {"default", {}, {}, true},
      {"--no-mouse", {"--no-mouse"}, {}, false},
      {"QUILVERMARCH_NO_MOUSE=1", {}, {"QUILVERMARCH_NO_MOUSE=1"}, false},
      {"QUILVERMARCH_NO_MOUSE=0", {}, {"QUILVERMARCH_NO_MOUSE=0"}, true},
      {"TERM=linux, whose entry has no mouse", {}, {"TERM=linux"}, false},
  };
  return settings;
}

RunOptions Editor_Options(const TempDir& dir, RunOptions o) {
  o.program = "quilvermarch";
  o.args.push_back("dalvex.dat");
  // The data file is passed as a bare name, so it is found only because the program starts in this
  // directory.
  o.cwd = dir.Path();
  return o;
}

::testing::AssertionResult Start_Editor(Session& s, const RunOptions& o) {
  if (!s.Start_Ready(o, "Record #")) return ::testing::AssertionFailure() << s.Error();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Start_Editor(Session& s, const TempDir& dir, RunOptions o) {
  return Start_Editor(s, Editor_Options(dir, std::move(o)));
}

void Session::Send(std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  int64_t until = Now_Ms() + Bound_Ms;
  while (n > 0 && master_ >= 0 && Now_Ms() < until) {
    // A write may take only part of the bytes, so the pointer and the count advance by what was
    // accepted. An error other than EAGAIN or EINTR drops the rest without a report; a test
    // notices it when the expected screen does not come.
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
  Pty_Driver::Feed(emu_, data, n);  // answers to the program's queries go back as its input
}

void Session::Pump(int wait_ms) {
  if (master_ < 0) {
    // With the terminal closed there is nothing to poll. Sleeping for the same time keeps loops
    // such as Wait_Until and Wait_Exit from spinning.
    if (wait_ms > 0) usleep(static_cast<useconds_t>(wait_ms) * 1000);
    return;
  }
  pollfd p = {master_, POLLIN, 0};
  // wait_ms bounds only the wait for the first bytes. After that the loop reads until nothing is
  // left, which relies on the master being non-blocking: otherwise the read after the last piece
  // would hang.
  if (poll(&p, 1, wait_ms) <= 0) return;
  char buf[8192];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    Feed(buf, static_cast<size_t>(n));
  }
}

bool Session::Reap() {
  // A pid can be reaped once only, so later calls return false and the recorded status stands.
  if (status_.ended || pid_ <= 0) return false;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
  Note_End(status_, st);
  return true;
}

bool Session::Wait_Until(const std::function<bool()>& done, int bound_ms) {
  int64_t until = Now_Ms() + bound_ms;
  for (;;) {
    // Output is taken in and the condition tested before the deadline is looked at, so even a
    // bound of 0 gives one full test. When the program has ended, the wait gives its final answer
    // at once instead of using up the bound.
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
        // Terminal settings belong to the device, not to a descriptor, so the slave end held here
        // shows what the program set through its own. Both flags must be clear.
        return slave_ >= 0 && tcgetattr(slave_, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
      },
      bound_ms);
}

// The process sleeps in a system call that waits for input. Where the
// kernel does not tell the system call, sleeping is taken for waiting.
bool Session::Waiting_For_Input() const {
  if (pid_ <= 0 || status_.ended) return false;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name stands in parentheses and may itself hold spaces or a ')', so the last ')' is
  // the one to search for. In "12 (a) b) S 1" the state letter stands two characters after it.
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size() || line[name_end + 2] != 'S')
    return false;
  return In_Input_Call();
}

// The system call the process is in (a stopped one: the call it was stopped
// in) waits for input; true where the kernel does not tell.
bool Session::In_Input_Call() const {
  std::ifstream call("/proc/" + std::to_string(pid_) + "/syscall");
  std::string first;
  // The file starts with a system call number, or with "running" when the process is not blocked.
  // A process blocked outside a system call shows -1, which is no input wait.
  if (!(call >> first)) return true;
  if (first == "running") return false;
  char* end = nullptr;
  const long nr = std::strtol(first.c_str(), &end, 10);
  return end != first.c_str() && *end == '\0' && Is_Input_Wait(nr);
}

bool Session::Wait_Idle(int bound_ms) {
  return Wait_Until(
      [&] {
        // Polling the terminal's side hands over what is still on its way
        // to it, which a byte count would miss: nothing there, every key sent
        // has been read.
        pollfd in = {slave_, POLLIN, 0};
        if (slave_ < 0 || poll(&in, 1, 0) != 0) return false;
        // The order matters. A program found asleep after its input was seen empty has read every
        // key and come back to its wait. Tested the other way round, it could wake and take a key
        // between the two tests, and would pass for idle while still drawing.
        if (!Waiting_For_Input()) return false;
        // It slept with nothing to read: what it wrote before is there now.
        Pump(0);
        return true;
      },
      bound_ms);
}

std::string Session::Row_Text(int row) const {
  return Pty_Driver::Row_Text(emu_, row);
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
  const Pty_Driver::Look l = Pty_Driver::Cell_At(emu_, col, row);
  Cell out;
  out.text = l.glyph;
  out.fg = Colour_Index(l.fg);
  out.bg = Colour_Index(l.bg);
  out.bold = l.bold;
  out.blink = l.blink;
  out.reverse = l.reverse;
  out.underline = l.underline;
  return out;
}

void Session::Cursor(int& col, int& row) const {
  Pty_Driver::Cursor(emu_, col, row);
}

// Replays every private mode sequence in raw_ from the start, so the result follows the order in
// which the program sent them. For one mode, h, s, l, r gives 1, saves 1, gives 0 and puts 1 back.
// An r without an earlier s gives -1.
int Session::Private_Mode(int mode) const {
  int state = -1;
  int saved = -1;  // CSI ? mode s saves the state, CSI ? mode r puts it back
  for (size_t i = 0; i + 2 < raw_.size(); ++i) {
    if (raw_[i] != '\x1b' || raw_[i + 1] != '[' || raw_[i + 2] != '?') continue;
    size_t j = i + 3;
    // The list starts with one 0 so that the first digit has a number to build on. "?1000;1006h"
    // becomes 1000 and 1006, and both are switched on.
    std::vector<int> params(1, 0);
    while (j < raw_.size() &&
           (std::isdigit(static_cast<unsigned char>(raw_[j])) || raw_[j] == ';')) {
      if (raw_[j] == ';')
        params.push_back(0);
      else
        params.back() = params.back() * 10 + (raw_[j] - '0');
      ++j;
    }
    // A sequence cut off at the end of raw_ counts for nothing yet; a later call sees it whole.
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
    // Only a number followed by a space and q counts, so other CSI sequences fall through. ESC [ 4
    // SP q gives 4, and without digits the style is 0.
    if (j + 1 < raw_.size() && raw_[j] == ' ' && raw_[j + 1] == 'q') style = n;
  }
  return style;
}

ExitStatus Session::Wait_Exit(int bound_ms) {
  int64_t until = Now_Ms() + bound_ms;
  while (!status_.ended && pid_ > 0) {
    // Reading goes on during the wait, because a program blocked on a full terminal buffer could
    // never reach its exit.
    Pump(0);
    if (Reap()) break;
    // The status returned here still has ended false, which is how callers tell a timeout from an
    // ending.
    if (Now_Ms() >= until) return status_;
    Pump(20);
  }
  // The program is gone; what it wrote is in the master's buffer.
  size_t before;
  // Pumps until a pass adds nothing, so that no tail of the output is missed.
  do {
    before = raw_.size();
    Pump(0);
  } while (raw_.size() != before);
  return status_;
}

bool Session::Termios_As_Before() const {
  termios now;
  if (!have_before_ || slave_ < 0 || tcgetattr(slave_, &now) != 0) return false;
  // The fields are compared one by one, since padding in the structure need not match. Settings
  // that cannot be read count as a difference.
  return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
         now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
         std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
}

std::string Session::Terminal_Left_Clean() const {
  std::string faults;
  if (!Termios_As_Before()) faults += "termios not restored; ";
  if (emu_.alt_screen) faults += "alternate screen still on; ";
  if (emu_.mouse_mode != 0) faults += "mouse reporting still on; ";
  // These modes are looked up in the raw bytes, apart from the emulator's own state above. Only 1
  // is a fault: -1 means that the program never touched the mode or put it back as it was.
  for (int mode : {1000, 1002, 1003, 1006, 1036, 1049})
    if (Private_Mode(mode) == 1) faults += "mode ?" + std::to_string(mode) + " left on; ";
  if (Private_Mode(1) == 1) faults += "application cursor keys left on; ";
  if (!emu_.cursor_visible || Private_Mode(25) == 0) faults += "cursor left hidden; ";
  if (emu_.cursor_shape != found_shape_ || emu_.cursor_blink != found_blink_)
    faults += "cursor shape not as found; ";
  size_t app_keypad = raw_.rfind("\x1b=");
  size_t num_keypad = raw_.rfind("\x1b>");
  // The later of the two sequences decides. The keypad is left in application mode when ESC = has
  // no ESC > after it.
  if (app_keypad != std::string::npos &&
      (num_keypad == std::string::npos || num_keypad < app_keypad))
    faults += "application keypad left on; ";
  // The pen is what the next character would be drawn with, so colours left set here would spill
  // into whatever is printed after the program.
  const Pty_Driver::Look pen = Pty_Driver::Pen(emu_);
  if (pen.fg.kind != Pty_Driver::Colour::Default || pen.bg.kind != Pty_Driver::Colour::Default ||
      pen.bold || pen.blink || pen.reverse)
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
  // The file is read anew at each call, so it is sure to be complete only after Wait_Exit.
  return Text_Of(stdout_path_);
}
std::string Session::Errors() const {
  return Text_Of(stderr_path_);
}

void Session::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  // The emulator changes size before the kernel is told, so that the redraw prompted by SIGWINCH
  // is drawn at the new size. The driver takes rows first, unlike this method.
  Pty_Driver::Resize(emu_, rows, cols);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

void Session::Signal(int sig) {
  if (pid_ > 0 && !status_.ended) kill(pid_, sig);
}

bool Session::Stop() {
  if (pid_ <= 0 || status_.ended) return false;
  kill(pid_, SIGSTOP);
  int st = 0;
  pid_t r;
  // WUNTRACED makes waitpid report a stop as well as an ending. An interrupted call is simply
  // repeated.
  while ((r = waitpid(pid_, &st, WUNTRACED)) < 0 && errno == EINTR) {
  }
  if (r != pid_) return false;
  // The program may have ended before the stop took effect. This waitpid has then reaped it, so
  // the ending must be recorded here or it would be lost.
  if (!WIFSTOPPED(st)) {
    Note_End(status_, st);
    return false;
  }
  size_t before;
  do {
    before = raw_.size();
    Pump(0);
  } while (raw_.size() != before);
  return true;
}

bool Session::Stop_Waiting(int bound_ms) {
  const int64_t until = Now_Ms() + bound_ms;
  for (;;) {
    // All rounds share one deadline: if the first takes 200 ms of 1000, the next gets at most 800.
    const int64_t left = until - Now_Ms();
    if (left <= 0 || !Wait_Idle(static_cast<int>(left)) || !Stop()) return false;
    // The program can wake between the idle test and the stop signal, so the call is looked at
    // again once it can no longer move.
    if (In_Input_Call()) return true;
    Continue();  // it had just woken: let it come to its next wait
  }
}

void Session::Continue() {
  if (pid_ > 0 && !status_.ended) kill(pid_, SIGCONT);
}

void Session::Close_Terminal() {
  // The emulator must forget the descriptor before it is closed, or a later answer could go to
  // another file that got the same number.
  emu_.answer_fd = -1;
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  // With -1 in both, Pump, Send, the waits and the destructor treat the terminal as gone, and
  // nothing is closed twice.
  master_ = slave_ = -1;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/qv-e2e-XXXXXX";
  path_ = mkdtemp(tmpl) ? tmpl : "/tmp";
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  // The shared directory is only the fallback for a failed mkdtemp and was not made here, so it
  // must not be deleted.
  if (path_ == "/tmp") return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string Cells(const Session& s, int col, int row, int len) {
  std::string t;
  // len counts cells, not bytes: three cells that each show a two-byte glyph give a string of six
  // bytes.
  for (int c = col; c < col + len; ++c) t += s.Cell_At(c, row).text;
  return t;
}

}  // namespace E2e
