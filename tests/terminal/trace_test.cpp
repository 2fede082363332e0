// The trace writer and the terminal's lines in it: nothing at all while no
// trace is open, lines whole and escaped, a failed write that stops the trace,
// and a terminal's strings kept out of it.
#include "console/trace.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/keydecode.h"
#include "terminal/trace_terminal.h"

namespace {

// The trace's system calls counted, and written into `written` (or refused
// with `refuse` as errno once `allowed` writes went through; with `refuse` 0
// they then take no byte).
struct Counted {
  static inline int writes = 0;
  static inline int clocks = 0;
  static inline std::string written;
  static inline int allowed = -1;  // -1: every write goes through
  static inline int refuse = 0;
  static inline size_t piece = 0;  // not 0: a write takes at most this many bytes
  static inline long tick_ns = 0;  // how far the clock moves at each reading

  static ssize_t Write(int, const void* data, size_t n) {
    ++writes;
    if (allowed == 0) {
      if (refuse == 0) return 0;
      errno = refuse;
      return -1;
    }
    if (allowed > 0) --allowed;
    if (piece != 0 && n > piece) n = piece;
    written.append(static_cast<const char*>(data), n);
    return static_cast<ssize_t>(n);
  }
  static int Clock(clockid_t, timespec* ts) {
    const long long now = 1000'000'000'000LL + static_cast<long long>(clocks) * tick_ns;
    ++clocks;
    ts->tv_sec = static_cast<time_t>(now / 1000'000'000);
    ts->tv_nsec = static_cast<long>(now % 1000'000'000);
    return 0;
  }
};

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::Trace::End();
    Counted::writes = Counted::clocks = 0;
    Counted::written.clear();
    Counted::allowed = -1;
    Counted::piece = 0;
    Counted::tick_ns = 0;
    Console::Seam.Trace.Write = Counted::Write;
    Console::Seam.Trace.ClockGettime = Counted::Clock;
  }
  void TearDown() override {
    Console::Trace::State.Fd = -1;  // the number was never opened: nothing to close
    Console::Seam.Trace = Console::TraceCalls{};
  }
  // Every kind of line once.
  static void Every_Call() {
    Console::Trace::Line("event", "key ch 65");
    Console::Trace::Bytes("frame", "\x1b[H", 3);
    Console::Trace::Left_Out_Bytes("read", 9);
    Console::Trace::Signal(15, "SIGTERM");
  }
  // The lines written, without their times.
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < Counted::written.size()) {
      size_t end = Counted::written.find('\n', at);
      if (end == std::string::npos) end = Counted::written.size();
      lines.push_back(Counted::written.substr(at + 8, end - at - 8));
      at = end + 1;
    }
    return lines;
  }
};

// Tracing off costs nothing: no write and no look at the clock, whatever is
// traced; the same calls write once a trace is open.
TEST_F(TraceTest, OffMakesNoSystemCall) {
  ASSERT_FALSE(Console::Trace::On());
  Every_Call();
  EXPECT_EQ(Counted::writes, 0);
  EXPECT_EQ(Counted::clocks, 0);

  Console::Trace::Begin(99, "quilvermarch test");
  Every_Call();
  EXPECT_EQ(Counted::writes, 5);  // the start line and one write a line
  const std::vector<std::string> expected = {
      "start quilvermarch test, process " + std::to_string(getpid()) +
          "; times in ms since this line (monotonic clock)",
      "event key ch 65",
      "frame 3 bytes: \\e[H",
      "read 9 bytes: \\{9 bytes}",
      "signal 15 SIGTERM",
  };
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(Counted::written.substr(0, 8), "      0 ");
}

// The start line is the zero of the times, however far the clock moved
// between the trace's start and its first line; the lines after it count
// from that same reading.
TEST_F(TraceTest, TheStartLineIsTheZeroOfItsTimes) {
  Counted::tick_ns = 1'000'000;  // a millisecond at every reading
  Console::Trace::Begin(99, "t");
  Console::Trace::Line("event", "key ch 65");
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Counted::written.substr(0, 8), "      0 ");
  const size_t second = Counted::written.find('\n') + 1;
  EXPECT_EQ(Counted::written.substr(second, 8), "      1 ");
}

TEST_F(TraceTest, BytesAreEscapedOneWay) {
  struct Case {
    std::string bytes;
    const char* shown;
  };
  const Case cases[] = {
      {"az AZ 09 ~", "az AZ 09 ~"},
      {"\\", "\\\\"},
      {"\x1b\a\r\n\t", "\\e\\a\\r\\n\\t"},
      {std::string("\0\x01\x7f\x80\xff", 5), "\\x00\\x01\\x7f\\x80\\xff"},
      // What an escaped byte never gives, the mark of bytes left out can be.
      {"\\{3 bytes}", "\\\\{3 bytes}"},
  };
  Console::Trace::Begin(99, "t");
  for (const Case& c : cases) {
    std::string escaped;
    Console::Trace::Escape(escaped, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(escaped, c.shown) << c.shown;
    Counted::written.clear();
    Console::Trace::Bytes("frame", c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Lines().at(0), "frame " + std::to_string(c.bytes.size()) +
                                 (c.bytes.size() == 1 ? " byte: " : " bytes: ") + c.shown);
  }
}

// A frame longer than a line's buffer arrives whole, and a write that takes
// part of what it is given is continued.
TEST_F(TraceTest, LongLinesAndShortWritesArriveWhole) {
  std::string frame;
  for (int i = 0; i < 3000; ++i) frame += "\x1b[" + std::to_string(i % 25 + 1) + ";1H#";
  std::string shown;
  Console::Trace::Escape(shown, frame.data(), frame.size());
  ASSERT_GT(shown.size(), 3 * Console::Trace::LineBytes);
  for (size_t piece : {size_t{0}, size_t{7}}) {
    Counted::piece = piece;
    Counted::written.clear();
    Console::Trace::Begin(99, "t");
    Console::Trace::Bytes("frame", frame.data(), frame.size());
    Console::Trace::Line("event", "closed");
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << piece;
    EXPECT_EQ(lines[1], "frame " + std::to_string(frame.size()) + " bytes: " + shown);
    EXPECT_EQ(lines[2], "event closed");
  }
}

// A write that fails stops the trace for good; the caller's errno is as it
// left it, and nothing more is written or timed. A write that takes no byte
// is a full disk.
TEST_F(TraceTest, AFailedWriteStopsTracing) {
  struct Case {
    int refuse, error;
  };
  for (const Case c : {Case{ENOSPC, ENOSPC}, Case{EIO, EIO}, Case{EBADF, EBADF}, Case{0, ENOSPC}}) {
    SCOPED_TRACE(c.refuse);
    SetUp();
    Console::Trace::Begin(99, "t");
    Counted::allowed = 0;
    Counted::refuse = c.refuse;
    errno = EAGAIN;
    Console::Trace::Line("event", "key ch 65");
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(Console::Trace::On());
    EXPECT_EQ(Console::Trace::State.Error, c.error);
    const int writes = Counted::writes, clocks = Counted::clocks;
    Every_Call();
    EXPECT_EQ(Counted::writes, writes);
    EXPECT_EQ(Counted::clocks, clocks);
  }
}

// The file is appended to and created when missing, and `created` tells
// which; a folder that is not there is the open's error.
TEST_F(TraceTest, OpenAppendsAndTellsWhetherItCreated) {
  Console::Seam.Trace = Console::TraceCalls{};
  char dir[] = "/tmp/qv-trace-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/trace.log";
  for (bool expect_created : {true, false}) {
    bool created = !expect_created;
    const int fd = Console::Trace::Open(path.c_str(), created);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(created, expect_created);
    Console::Trace::Begin(fd, "t");
    Console::Trace::Line("event", "closed");
    Console::Trace::End();
  }
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int lines = 0;
  for (int c; (c = fgetc(f)) != EOF;) lines += c == '\n';
  fclose(f);
  EXPECT_EQ(lines, 4);  // both runs, each a start line and its event
  bool created = true;
  errno = 0;
  EXPECT_EQ(Console::Trace::Open((std::string(dir) + "/none/trace.log").c_str(), created), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(created);
  unlink(path.c_str());
  rmdir(dir);
}

// What a read shows: its bytes, but of a DCS, OSC, APC or PM string only the
// introducer, the count of its body and its end, as the decoder skips it; a
// string split over reads counts in each.
TEST(TraceReadText, TerminalStringsAreCountedNotKept) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;  // one after the other, into one decoder
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"keys", {"ab\x1b[A"}, {"5 bytes: ab\\e[A"}},
      {"OSC 52 ended by BEL", {"\x1b]52;c;SECRET\a"}, {"14 bytes: \\e]\\{11 bytes}\\a"}},
      {"OSC ended by ST", {"\x1b]11;rgb:0/0/0\x1b\\"}, {"16 bytes: \\e]\\{12 bytes}\\e\\\\"}},
      {"DCS answer, then a key", {"\x1bP1$r2 q\x1b\\x"}, {"11 bytes: \\eP\\{6 bytes}\\e\\\\x"}},
      {"APC and PM",
       {"\x1b_ab\x1b\\\x1b^cd\x1b\\"},
       {"12 bytes: \\e_\\{2 bytes}\\e\\\\\\e^\\{2 bytes}\\e\\\\"}},
      {"BEL inside a DCS is body", {"\x1bPa\ab\x1b\\"}, {"7 bytes: \\eP\\{3 bytes}\\e\\\\"}},
      {"CAN ends a string", {"\x1b]ab\x18z"}, {"6 bytes: \\e]\\{2 bytes}\\x18z"}},
      {"an ESC ends it and starts a key", {"\x1b]ab\x1b[B"}, {"7 bytes: \\e]\\{2 bytes}\\e[B"}},
      {"split over reads",
       {"\x1b]52;c;SEC", "RET", "MORE\a"},
       {"10 bytes: \\e]\\{8 bytes}", "3 bytes: \\{3 bytes}", "5 bytes: \\{4 bytes}\\a"}},
      {"split before its first body byte",
       {"\x1b]", "secret\a"},
       {"2 bytes: \\e]", "7 bytes: \\{6 bytes}\\a"}},
      {"split in its ST",
       {"\x1bPxy\x1b", "\\k"},
       {"5 bytes: \\eP\\{2 bytes}\\e", "2 bytes: \\\\k"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal::KeyDecoder decoder;
    std::vector<Console::Event> events;
    int64_t now = 1000;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(c.reads[i].data());
      EXPECT_EQ(Terminal::Read_Text(decoder, bytes, c.reads[i].size(), now), c.shown.at(i));
      Terminal::Decode_Bytes(decoder, bytes, c.reads[i].size(), now, events);
      now += 10;
    }
  }
}

}  // namespace
