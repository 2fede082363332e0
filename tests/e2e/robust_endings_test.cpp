// The editor's endings as a user meets them, through a pseudo-terminal: after
// every ending the terminal is as it was found and any report is readable,
// and the data file holds the record stored before the end and nothing else.
// Also odd terminal sizes, a resize while a message waits, and a standard
// output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/files.h"
#include "e2e/harness.h"
#include "tools/sample_data.h"

namespace {

using E2e::Cells;
using E2e::Editor_Options;
using E2e::Read_File;
using E2e::Start_Editor;
using E2e::Write_File;
using namespace E2e::Keys;

using Bytes = std::vector<uint8_t>;

// The names in the scratch directory, sorted, between blanks.
std::string Names_In(const E2e::TempDir& dir) {
  return Test_Files::Names_In(dir.Path());
}

// Record 2's Name1 becomes QQ and is stored; returns once it is in the file.
::testing::AssertionResult Store_Record_2(E2e::Session& s, const std::string& path, Bytes& want) {
  s.Send(PgUp);
  if (!s.Wait_Until([&] { return Cells(s, 10, 3, 1) == "2"; }))
    return ::testing::AssertionFailure() << "record 2 never shown:\n" << s.Screen_Text();
  s.Send("\t");
  s.Send(AltD);
  s.Send("QQ\t");
  s.Send(F1);
  uint8_t* r2 = want.data() + 2 * 195;
  r2[0] = 2;
  r2[1] = 'Q';
  r2[2] = 'Q';
  if (!s.Wait_Until([&] { return Read_File(path) == want; }))
    return ::testing::AssertionFailure() << "the store never reached the file";
  return ::testing::AssertionSuccess();
}

TEST(RobustEndings, EveryEndingRestoresTheTerminalAndKeepsWhatWasStored) {
  struct Case {
    const char* name;
    const char* keys;            // sent after the store, or nullptr
    int sig;                     // sent after the store, or 0
    bool hang_up;                // the terminal closes after the store
    int status;                  // the shell's status
    const char* left_on_screen;  // readable afterwards, or nullptr
  };
  const Case cases[] = {
      {"F10", F10, 0, false, 0, nullptr},
      {"I/O failure: a record beyond the end", "\x1b[5~\x1b[5~\x1b[5~", 0, false, 100,
       "Runtime error 100 at LoadRecord/read."},
      {"Ctrl-Break by SIGINT", nullptr, SIGINT, false, 255, "^C"},
      {"SIGTERM", nullptr, SIGTERM, false, 128 + SIGTERM, nullptr},
      {"SIGHUP", nullptr, SIGHUP, false, 128 + SIGHUP, nullptr},
      {"SIGQUIT", nullptr, SIGQUIT, false, 128 + SIGQUIT, nullptr},
      {"a crash signal", nullptr, SIGSEGV, false, 128 + SIGSEGV, nullptr},
      {"SIGBUS", nullptr, SIGBUS, false, 128 + SIGBUS, nullptr},
      {"SIGPWR", nullptr, SIGPWR, false, 128 + SIGPWR, nullptr},
      {"the first real-time signal", nullptr, SIGRTMIN, false, 128 + SIGRTMIN, nullptr},
      {"the last real-time signal", nullptr, SIGRTMAX, false, 128 + SIGRTMAX, nullptr},
      {"the terminal closes while the editor waits", nullptr, 0, true, 128 + SIGHUP, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2e::TempDir dir;
    // Records 1 to 4: record 5 lies beyond the end.
    const Bytes original = SampleData::Build({.bytes = 5 * 195});
    Write_File(dir.File("dalvex.dat"), original);
    Bytes want = original;
    E2e::Session s;
    ASSERT_TRUE(Start_Editor(s, dir));
    ASSERT_TRUE(Store_Record_2(s, dir.File("dalvex.dat"), want));
    if (c.keys) s.Send(c.keys);
    if (c.sig) s.Signal(c.sig);
    if (c.hang_up) s.Close_Terminal();
    const E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended);
    if (E2e::Sanitizer_Reports(c.status)) {
      EXPECT_NE(st.Shell_Status(), 0);
      EXPECT_TRUE(s.Screen_Contains("AddressSanitizer")) << s.Screen_Text();
    } else {
      EXPECT_EQ(st.Shell_Status(), c.status);
    }
    EXPECT_TRUE(Read_File(dir.File("dalvex.dat")) == want) << "bytes changed that were not stored";
    if (c.hang_up) continue;  // no terminal left to look at
    EXPECT_EQ(s.Terminal_Left_Clean(), "") << s.Screen_Text();
    EXPECT_FALSE(s.Screen_Contains("Record #")) << "the editor screen is still up";
    if (c.left_on_screen) {
      EXPECT_TRUE(s.Screen_Contains(c.left_on_screen)) << s.Screen_Text();
    }
  }
}

TEST(RobustEndings, ASecondEditorOnTheSameFileEndsBeforeItDraws) {
  E2e::TempDir dir;
  const Bytes original = SampleData::Build({});
  Write_File(dir.File("dalvex.dat"), original);
  ASSERT_EQ(link(dir.File("dalvex.dat").c_str(), dir.File("hard.dat").c_str()), 0);
  ASSERT_EQ(symlink("dalvex.dat", dir.File("soft.dat").c_str()), 0);
  E2e::Session first;
  ASSERT_TRUE(Start_Editor(first, dir));
  for (const char* name : {"dalvex.dat", "hard.dat", "soft.dat"}) {
    SCOPED_TRACE(name);
    E2e::Session second;
    E2e::RunOptions o = Editor_Options(dir);
    o.args = {name};
    ASSERT_TRUE(second.Start(o)) << second.Error();
    const E2e::ExitStatus st = second.Wait_Exit();
    ASSERT_TRUE(st.ended);
    EXPECT_EQ(st.Shell_Status(), 75);
    // The holder named by its command line.
    EXPECT_NE(second.Raw().find("\"" + std::string(name) +
                                "\" is being edited by another Quilvermarch (process " +
                                std::to_string(first.Pid()) + ": "),
              std::string::npos)
        << second.Raw();
    EXPECT_NE(second.Raw().find("quilvermarch dalvex.dat)"), std::string::npos) << second.Raw();
    EXPECT_EQ(second.Raw().find('\x1b'), std::string::npos) << "it drew on the terminal";
    EXPECT_TRUE(second.Termios_As_Before());
  }
  // The listing needs no lock.
  E2e::Session batch;
  E2e::RunOptions o = Editor_Options(dir);
  o.args = {"--export"};
  o.no_terminal = true;
  ASSERT_TRUE(batch.Start(o)) << batch.Error();
  EXPECT_EQ(batch.Wait_Exit().Shell_Status(), 0) << batch.Errors();
  EXPECT_FALSE(Read_File(dir.File("dalvex.txt")).empty());
  first.Send(F10);
  EXPECT_EQ(first.Wait_Exit().Shell_Status(), 0);
  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
}

TEST(RobustEndings, ASignalWhileTheListingIsWrittenRemovesItsNewFile) {
  // Standard output is a FIFO that the test fills: the listing's first
  // progress number then waits, with the new file open, for the signal.
  for (int sig : {SIGTERM, SIGPWR, SIGRTMIN}) {
    SCOPED_TRACE(sig);
    E2e::TempDir dir;
    const Bytes original = SampleData::Build({});
    Write_File(dir.File("dalvex.dat"), original);
    const Bytes old_listing = {'o', 'l', 'd', '\r', '\n'};
    Write_File(dir.File("dalvex.txt"), old_listing);
    const std::string fifo = dir.File("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int keep = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a reader that never reads
    ASSERT_GE(keep, 0);
    E2e::Session s;
    E2e::RunOptions o = Editor_Options(dir);
    o.stdout_file = fifo;
    ASSERT_TRUE(Start_Editor(s, o));
    const std::string fill(4096, 'x');
    while (write(keep, fill.data(), fill.size()) > 0) {
    }
    s.Send(F4);
    auto new_file = [&] { return Names_In(dir).find(".tmp") != std::string::npos; };
    ASSERT_TRUE(s.Wait_Until(new_file)) << Names_In(dir);
    s.Signal(sig);
    const E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended);
    EXPECT_EQ(st.Shell_Status(), 128 + sig);
    EXPECT_EQ(Names_In(dir), "dalvex.dat dalvex.txt out.fifo");
    EXPECT_EQ(Read_File(dir.File("dalvex.txt")), old_listing);
    EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
    EXPECT_EQ(s.Terminal_Left_Clean(), "") << s.Screen_Text();
    close(keep);
  }
}

// The batch listing (--export, no terminal) meets an ending signal while
// its new file is open: the write into that file never returns (a library
// loaded into the program holds it), so the signal surely comes in time.
TEST(RobustEndings, ASignalWhileTheBatchListingIsWrittenRemovesItsNewFile) {
  const std::string hold = E2e::Built("libqv_hold_new_files.so");
  ASSERT_FALSE(hold.empty());
  for (int sig : {SIGTERM, SIGPWR, SIGRTMIN}) {
    SCOPED_TRACE(sig);
    E2e::TempDir dir;
    const Bytes original = SampleData::Build({});
    Write_File(dir.File("dalvex.dat"), original);
    const Bytes old_listing = {'o', 'l', 'd', '\r', '\n'};
    Write_File(dir.File("dalvex.txt"), old_listing);
    E2e::Session s;
    E2e::RunOptions o = Editor_Options(dir, {.args = {"--export"}, .no_terminal = true});
    o.env.push_back("LD_PRELOAD=" + hold);
    if (E2e::SanitizerBuild) {
      // The sanitizer's runtime then comes second among the libraries.
      const char* options = std::getenv("ASAN_OPTIONS");
      o.env.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") +
                      ":verify_asan_link_order=0");
    }
    ASSERT_TRUE(s.Start(o)) << s.Error();
    auto new_file = [&] { return Names_In(dir).find(".tmp") != std::string::npos; };
    ASSERT_TRUE(s.Wait_Until(new_file)) << Names_In(dir) << s.Errors();
    s.Signal(sig);
    const E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended);
    EXPECT_EQ(st.Shell_Status(), 128 + sig) << s.Errors();
    EXPECT_EQ(Names_In(dir), "dalvex.dat dalvex.txt");
    EXPECT_EQ(Read_File(dir.File("dalvex.txt")), old_listing);
    EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
  }
}

TEST(RobustEndings, TheTerminalClosingDuringTheMissingFileQuestion) {
  E2e::TempDir dir;
  E2e::Session s;
  E2e::RunOptions o = Editor_Options(dir);
  o.args = {"nothere.dat"};
  ASSERT_TRUE(s.Start(o)) << s.Error();
  ASSERT_TRUE(s.Wait_For_Text("called DALVEX.DAT.")) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Raw());
  s.Close_Terminal();
  const E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);  // it does not wait for ever on a terminal that is gone
  EXPECT_NE(st.Shell_Status(), 0);
}

// A data file whose listing takes exactly 256 bytes a record: empty names,
// price and prob 0, and descriptions that fill the rest.
Bytes Listing_Of_256_A_Record() {
  Bytes file(201 * 195, 0);
  for (int n = 1; n <= 200; ++n) {
    uint8_t* r = file.data() + n * 195;
    const int digits = n < 10 ? 1 : n < 100 ? 2 : 3;
    // 146 bytes of line heads, line ends, the "0"s, the "?" byte and the
    // separator; the record number and the descriptions make up the rest.
    const int des = 256 - 146 - digits;
    r[36] = 'x';
    r[37] = static_cast<uint8_t>(des / 2);
    r[116] = static_cast<uint8_t>(des - des / 2);
    for (int i = 1; i <= 78; ++i) r[37 + i] = r[116 + i] = 'd';
  }
  return file;
}

// A file size limit (ulimit -f, 512-byte blocks) that the listing runs into,
// inside one of its writes or just where one begins: the write is refused
// and reported like any other, and the terminal is restored.
TEST(RobustEndings, FileSizeLimitWhileWritingTheListing) {
  // A short write is taken up by the next one, which meets the limit: both
  // end with the limit's error, and the old listing stays whole.
  struct Case {
    const char* name;
    bool aligned;  // records of 256 listing bytes: the limit falls where a write begins
  } cases[] = {{"inside a write", false}, {"where a write begins", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2e::TempDir dir;
    const Bytes original = c.aligned ? Listing_Of_256_A_Record() : SampleData::Build({});
    Write_File(dir.File("dalvex.dat"), original);
    const Bytes old_listing = {'o', 'l', 'd', '\r', '\n'};
    Write_File(dir.File("dalvex.txt"), old_listing);
    E2e::Session s;
    E2e::RunOptions o = Editor_Options(dir);
    o.program = "/bin/sh";
    // 80 blocks: room for the data file, not for the listing.
    o.args = {"-c", "ulimit -f 80 && exec \"$0\" dalvex.dat", E2e::Built("quilvermarch")};
    ASSERT_TRUE(Start_Editor(s, o));
    s.Send("\x1bOS");  // F4
    const E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended);
    EXPECT_EQ(st.signal, 0) << "killed by signal " << st.signal;
    EXPECT_EQ(st.Shell_Status(), EFBIG);
    EXPECT_TRUE(s.Screen_Contains("Runtime error 027 at ExportRecords/write.")) << s.Screen_Text();
    EXPECT_TRUE(s.Screen_Contains("cannot write \"dalvex.txt\": File too large"))
        << s.Screen_Text();
    EXPECT_EQ(s.Terminal_Left_Clean(), "") << s.Screen_Text();
    EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
    EXPECT_EQ(Read_File(dir.File("dalvex.txt")), old_listing);
    EXPECT_EQ(Names_In(dir), "dalvex.dat dalvex.txt") << "the new file was left behind";
  }
}

TEST(RobustSizes, OddTerminalSizes) {
  struct Size {
    int cols, rows;
  };
  const Size sizes[] = {{1, 1}, {20, 5}, {79, 25}, {80, 24}, {81, 26}, {200, 60}};
  for (const Size& z : sizes) {
    SCOPED_TRACE(std::to_string(z.cols) + " x " + std::to_string(z.rows));
    E2e::TempDir dir;
    const Bytes original = SampleData::Build({});
    Write_File(dir.File("dalvex.dat"), original);
    E2e::Session s;
    E2e::RunOptions o = Editor_Options(dir);
    o.cols = z.cols;
    o.rows = z.rows;
    ASSERT_TRUE(Start_Editor(s, o));
    if (z.cols < 80 || z.rows < 25) {
      if (z.cols >= 40 && z.rows >= 3) {  // room enough for the notice to be read
        EXPECT_TRUE(s.Wait_For_Text("needs a terminal")) << s.Screen_Text();
      }
      s.Resize(80, 25);
    }
    ASSERT_TRUE(s.Wait_For_Text("Record #")) << s.Screen_Text();
    // The repaint may reach the terminal in more than one read: its last
    // cell is the frame's corner.
    s.Wait_Until([&] { return s.Cell_At(80, 25).text == "\u2518"; });
    EXPECT_EQ(s.Cell_At(1, 1).text, "\u250C");
    EXPECT_EQ(s.Cell_At(80, 25).text, "\u2518");
    EXPECT_TRUE(E2e::Quit_Clean(s));
    EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
  }
}

// A message waits on row 24 for its key while the terminal changes size,
// becomes too small and grows again: the message comes back, the key still
// answers it, and nothing reaches the file.
TEST(RobustSizes, ResizeWhileAMessageWaits) {
  E2e::TempDir dir;
  const Bytes original = SampleData::Build({});
  Write_File(dir.File("dalvex.dat"), original);
  E2e::Session s;
  ASSERT_TRUE(Start_Editor(s, dir));
  s.Send("\t\t\t");  // to Price
  s.Send(AltD);
  s.Send("99999\t");
  const char* const message = "Error value must be in the range -32767 to 32767";
  ASSERT_TRUE(s.Wait_For_Text(message)) << s.Screen_Text();
  s.Resize(100, 30);
  ASSERT_TRUE(s.Wait_Idle()) << s.Screen_Text();  // the larger size taken and drawn
  s.Resize(60, 20);
  EXPECT_TRUE(s.Wait_For_Text("needs a terminal")) << s.Screen_Text();
  s.Resize(80, 25);
  ASSERT_TRUE(s.Wait_For_Text(message)) << s.Screen_Text();
  s.Send("\x1b");  // Esc answers the message; the field gets its old text back
  ASSERT_TRUE(s.Wait_Until([&] { return !s.Screen_Contains(message); })) << s.Screen_Text();
  s.Send(F1);
  EXPECT_TRUE(E2e::Quit_Clean(s));
  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
}

// Standard output that cannot be written: a full disk and a pipe whose
// reader is gone. The banner's write fails, the report reaches the terminal
// by standard error, and the exit code is the error's number.
TEST(RobustStdout, StandardOutputThatFails) {
  struct Case {
    const char* name;
    bool pipe;
    int error;
  };
  const Case cases[] = {{"/dev/full", false, ENOSPC}, {"a closed pipe", true, EPIPE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2e::TempDir dir;
    const Bytes original = SampleData::Build({});
    Write_File(dir.File("dalvex.dat"), original);
    E2e::Session s;
    E2e::RunOptions o = Editor_Options(dir);
    if (c.pipe) {
      // A fifo opened both ways, standard output on it, then the reading side
      // closed: no reader is left before the program starts.
      o.program = "/bin/sh";
      o.args = {"-c", "mkfifo p && exec \"$0\" dalvex.dat 3<>p >p 3<&-",
                E2e::Built("quilvermarch")};
    } else {
      o.stdout_file = "/dev/full";
    }
    ASSERT_TRUE(s.Start(o)) << s.Error();
    const E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended);
    EXPECT_EQ(st.signal, 0) << "killed by signal " << st.signal;
    EXPECT_EQ(st.Shell_Status(), c.error);
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03d at WriteBanner/write.", c.error);
    EXPECT_TRUE(s.Screen_Contains(report)) << s.Screen_Text();
    EXPECT_EQ(s.Terminal_Left_Clean(), "") << s.Screen_Text();
    EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
  }
}

}  // namespace
