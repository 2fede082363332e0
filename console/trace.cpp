// The trace writer: lines put together on the stack and written with write(2)
// alone, so that the signal handlers may trace as the program does.
#include "console/trace.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "console/endings.h"
#include "console/io.h"

namespace Console::Trace {

TraceState State;

namespace {

int64_t Clock_Ms() {
  timespec ts{};
  Console::Seam.Trace.ClockGettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One byte as a line shows it (see trace.h): its length in `out`.
size_t Escape_Byte(uint8_t b, char (&out)[4]) {
  constexpr char Hex[] = "0123456789abcdef";
  char named = 0;
  switch (b) {
    case '\\':
      named = '\\';
      break;
    case 0x1B:
      named = 'e';
      break;
    case '\a':
      named = 'a';
      break;
    case '\r':
      named = 'r';
      break;
    case '\n':
      named = 'n';
      break;
    case '\t':
      named = 't';
      break;
    default:
      break;
  }
  if (named != 0) {
    out[0] = '\\';
    out[1] = named;
    return 2;
  }
  if (b >= 0x20 && b < 0x7F) {
    out[0] = static_cast<char>(b);
    return 1;
  }
  out[0] = '\\';
  out[1] = 'x';
  out[2] = Hex[b >> 4];
  out[3] = Hex[b & 15];
  return 4;
}

// A write that fails stops the trace. The descriptor stays open: a handler
// may be about to write to it, and a closed number could be another file's
// by then.
bool Put(int fd, const char* data, size_t n) {
  const int error = Console::Write_Whole(fd, data, n, Console::Seam.Trace.Write);
  if (error == 0) return true;
  State.Error = error;
  State.Fd = -1;
  return false;
}

// One line, put together in its buffer and written whole; a line longer than
// the buffer is written in pieces with every signal held off, so that no
// handler's line comes between them. errno is as the caller left it.
class LineWriter {
 public:
  // `now`: the clock as the line begins.
  explicit LineWriter(std::string_view kind, int64_t now = Clock_Ms())
      : Fd(State.Fd), SavedErrno(errno) {
    const int64_t since = now - State.BegunMs;
    const uint64_t ms = since < 0 ? 0 : static_cast<uint64_t>(since);
    size_t width = 1;
    for (uint64_t rest = ms / 10; rest > 0; rest /= 10) ++width;
    for (size_t pad = width; pad < 7; ++pad) Add(' ');  // the times in a column
    Add_Number(ms);
    Add(' ');
    Add(kind);
    Add(' ');
  }
  ~LineWriter() {
    Add('\n');
    Flush();
    Held.reset();
    errno = SavedErrno;
  }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void Add(char c) {
    if (Size == sizeof Buffer) {
      if (!Held) Held.emplace(Console::Held::All);
      Flush();
    }
    Buffer[Size++] = c;
  }
  void Add(std::string_view s) {
    for (char c : s) Add(c);
  }
  void Add_Number(uint64_t v) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (n > 0) Add(digits[--n]);
  }
  void Add_Escaped(uint8_t b) {
    char e[4];
    Add(std::string_view(e, Escape_Byte(b, e)));
  }

 private:
  void Flush() {
    if (Fd >= 0 && Size > 0 && !Put(Fd, Buffer, Size)) Fd = -1;
    Size = 0;
  }

  int Fd;
  int SavedErrno;
  std::optional<Console::SignalsHeld> Held;  // from the line's first piece on
  size_t Size = 0;
  char Buffer[LineBytes];
};

}  // namespace

int Open(const char* path, bool& created) {
  constexpr int Flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
  created = false;
  int fd;
  do fd = ::open(path, Flags);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Missing: made now, and only now, so that `created` is sure.
  do fd = ::open(path, Flags | O_CREAT | O_EXCL, 0666);
  while (fd < 0 && errno == EINTR);
  created = fd >= 0;
  return fd;
}

void Begin(int fd, std::string_view program) {
  State.Error = 0;
  State.BegunMs = Clock_Ms();
  State.Fd = fd;
  LineWriter w("start", State.BegunMs);  // the zero of the times: one reading of the clock
  w.Add(program);
  w.Add(", process ");
  w.Add_Number(static_cast<uint64_t>(getpid()));
  w.Add("; times in ms since this line (monotonic clock)");
}

void End() {
  const int fd = State.Fd;
  State.Fd = -1;
  if (fd >= 0) ::close(fd);
}

void Line(std::string_view kind, std::string_view text) {
  if (!On()) return;
  LineWriter w(kind);
  w.Add(text);
}

void Bytes(std::string_view kind, const void* data, size_t n) {
  if (!On()) return;
  LineWriter w(kind);
  w.Add_Number(n);
  w.Add(n == 1 ? " byte: " : " bytes: ");
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) w.Add_Escaped(p[i]);
}

void Left_Out_Bytes(std::string_view kind, size_t n) {
  if (!On()) return;
  LineWriter w(kind);
  w.Add_Number(n);
  w.Add(n == 1 ? " byte: \\{" : " bytes: \\{");
  w.Add_Number(n);
  w.Add(n == 1 ? " byte}" : " bytes}");
}

void Signal(int sig, const char* name) {
  if (!On()) return;
  LineWriter w("signal");
  w.Add_Number(static_cast<uint64_t>(sig > 0 ? sig : 0));
  w.Add(' ');
  if (name) w.Add(name);
}

void Escape(std::string& out, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  char e[4];
  for (size_t i = 0; i < n; ++i) out.append(e, Escape_Byte(p[i], e));
}

void Left_Out(std::string& out, size_t n) {
  out += "\\{" + std::to_string(n) + (n == 1 ? " byte}" : " bytes}");
}

}  // namespace Console::Trace
