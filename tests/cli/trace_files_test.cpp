// The program's trace: unset, the file operations are the system's own and
// the trace writer is never reached; set, every file operation is written
// with its result, which the caller gets unchanged.
#include "records/trace_files.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "app_fixture.h"
#include "console/trace.h"

namespace {

using AppTest::Read_File;
using AppTest::Scenario;
using AppTest::To_String;
namespace K = Screen::Key;

int trace_calls = 0;
ssize_t Counted_Write(int fd, const void* data, size_t n) {
  ++trace_calls;
  return ::write(fd, data, n);
}
int Counted_Clock(clockid_t clock, timespec* ts) {
  ++trace_calls;
  return ::clock_gettime(clock, ts);
}

class TraceFiles : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    trace_calls = 0;
    Console::Seam.Trace.Write = Counted_Write;
    Console::Seam.Trace.ClockGettime = Counted_Clock;
  }
  void TearDown() override {
    Console::Trace::End();
    Console::Seam.Trace = Console::TraceCalls{};
    Scenario::TearDown();
  }
};

bool Same_Ops(const Records::FileOps& a, const Records::FileOps& b) {
  return a.Open == b.Open && a.Lseek == b.Lseek && a.Read == b.Read && a.Write == b.Write &&
         a.Close == b.Close && a.Fdatasync == b.Fdatasync && a.Fsync == b.Fsync &&
         a.Rename == b.Rename && a.Fstat == b.Fstat && a.Readlink == b.Readlink &&
         a.Unlink == b.Unlink && a.Pwrite == b.Pwrite && a.RenameNoreplace == b.RenameNoreplace;
}

// No trace named: the file operations stay the system calls themselves and a
// whole session (a store, the listing, the quit) never reaches the writer.
TEST_F(TraceFiles, UnsetCostsNoSystemCall) {
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(Records::Start_Trace(unset, {}), 0);
    EXPECT_FALSE(Console::Trace::On());
    EXPECT_TRUE(Same_Ops(Records::Seam.Files, Records::System_File_Ops()));
  }
  AppTest::Press({K::PgUp, K::F1, K::F4, K::F10});
  EXPECT_EQ(Run().Code, 0);
  EXPECT_EQ(trace_calls, 0);
  EXPECT_EQ(AppTest::Names_Here(), "dalvex.dat dalvex.txt");
}

// Set: each operation is one line with its result; a failure keeps its
// result and errno for the caller and is written with its reason.
TEST_F(TraceFiles, EveryOperationWithItsResult) {
  Records::Seam.Files.Fdatasync = [](int) {
    errno = EIO;
    return -1;
  };
  ASSERT_EQ(Records::Start_Trace("trace.log", {}), 0);
  ASSERT_TRUE(Console::Trace::On());
  AppTest::Press({K::PgUp, K::F1, K::F10});
  const Console::Headless::Halted h = Run();
  EXPECT_EQ(h.Code, EIO) << h.Report << h.Note;  // the store's flush failed, as it would untraced
  const std::string t = To_String(Read_File("trace.log"));
  const std::string open = " file open \"dalvex.dat\" O_RDWR|O_NONBLOCK|O_NOCTTY|O_CLOEXEC = ";
  const size_t at = t.find(open);
  ASSERT_NE(at, std::string::npos) << t;
  const std::string fd = " fd " + std::to_string(std::stoi(t.substr(at + open.size())));
  for (const std::string& line :
       {"lseek" + fd + " 390 SEEK_SET = 390\n", "read" + fd + " count 195 = 195\n",
        "write" + fd + " count 195 = 195\n",
        "fdatasync" + fd + " = -1 errno 5 (Input/output error)\n"})
    EXPECT_NE(t.find(" file " + line), std::string::npos) << line << " in\n" << t;
}

}  // namespace
