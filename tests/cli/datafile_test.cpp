// The record layout, record reads and writes, and the failure endings of
// every file operation.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "app_fixture.h"

namespace AppTest {
namespace {

TEST(RecordLayout, SignedLittleEndianNumbers) {
  struct Case {
    uint8_t lo, hi;
    int16_t value;
  };
  const Case cases[] = {
      {0xFF, 0x7F, 32767}, {0x01, 0x80, -32767}, {0x00, 0x80, -32768},
      {0xFB, 0xFF, -5},    {0x00, 0x01, 256},    {0x00, 0x00, 0},
  };
  for (const Case& c : cases) {
    uint8_t b[2] = {c.lo, c.hi};
    EXPECT_EQ(App::Get_Int16(b), c.value) << int(c.lo) << " " << int(c.hi);
    uint8_t out[2] = {0xAA, 0xAA};
    App::Put_Int16(out, c.value);
    EXPECT_EQ(out[0], c.lo) << c.value;
    EXPECT_EQ(out[1], c.hi) << c.value;
  }
}

TEST(RecordLayout, LengthByteAboveTheMaximumCountsAsTheMaximum) {
  App::ItemRecord r;
  std::memset(&r, 'x', sizeof r);
  r.Name1[0] = 200;
  r.Des2[0] = 79;
  EXPECT_EQ(App::Text_Of(r.Name1).size(), 15u);
  EXPECT_EQ(App::Text_Of(r.Des2).size(), 78u);
  r.Name1[0] = 3;
  EXPECT_EQ(App::Text_Of(r.Name1), "xxx");
}

using DataFile = Scenario;

TEST_F(DataFile, LoadAndStoreTouchOnlyTheirRecord) {
  App::RecordFile.DataFileName = "dalvex.dat";
  ASSERT_FALSE(App::Failed(App::Open_Data_File()));
  for (int16_t n : {int16_t{1}, int16_t{200}}) {
    ASSERT_FALSE(App::Failed(App::LoadRecord(n))) << n;
    EXPECT_EQ(0, std::memcmp(&App::RecordFile.Record, Rec(original, n), 195)) << n;
    EXPECT_EQ(App::RecordFile.PriceValue, App::Get_Int16(App::RecordFile.Record.Price));
  }
  // Record 200 stored with a new Extra byte from the edit copy.
  App::Editor.CurrentRec = 200;
  App::Editor.ExtraEdit = 200;
  App::RecordFile.PriceValue = -32767;
  EXPECT_FALSE(App::Failed(App::Store(App::Editor.CurrentRec, App::Editor.ExtraEdit)));
  Bytes want = original;
  Rec(want, 200)[36] = 200;
  Rec(want, 200)[32] = 0x01;
  Rec(want, 200)[33] = 0x80;
  EXPECT_EQ(Data(), want);
}

TEST_F(DataFile, ARecordNumberOutside1To200NeverReachesTheFile) {
  App::RecordFile.DataFileName = "dalvex.dat";
  ASSERT_FALSE(App::Failed(App::Open_Data_File()));
  for (int16_t n : {int16_t{0}, int16_t{-1}, int16_t{201}}) {
    const App::Failure load = App::LoadRecord(n);
    EXPECT_EQ(load.Code, Base::RecordRangeError) << n;
    EXPECT_EQ(load.Report, "Runtime error 201 at LoadRecord/record-number.\r\n");
    App::Editor.CurrentRec = n;
    const App::Failure store = App::Store(App::Editor.CurrentRec, App::Editor.ExtraEdit);
    EXPECT_EQ(store.Code, Base::RecordRangeError) << n;
    EXPECT_EQ(store.Report, "Runtime error 201 at Store/record-number.\r\n");
  }
  EXPECT_EQ(Data(), original);
}

// Fault injection: each operation fails in turn.
int fail_errno = 0;
int calls = 0;
int fail_on_call = 1;  // the call that fails, counted per operation
ssize_t short_by = 0;

int Fail_Open(const char*, int, mode_t) {
  errno = fail_errno;
  return -1;
}
off_t Fail_Lseek(int, off_t, int) {
  errno = fail_errno;
  return -1;
}
ssize_t Fail_Read(int fd, void* b, size_t n) {
  if (short_by == 0) {
    errno = fail_errno;
    return -1;
  }
  // A short read at the end of the file: fewer bytes, then nothing.
  if (++calls > 1) return 0;
  ssize_t r = ::read(fd, b, n);
  return r < short_by ? r : r - short_by;
}
ssize_t Split_Read(int fd, void* b, size_t n) {
  // Short reads that the loop must take up: at most 50 bytes at a time.
  return ::read(fd, b, n < 50 ? n : 50);
}
ssize_t Fail_Write(int fd, const void* b, size_t n) {
  if (++calls < fail_on_call) return ::write(fd, b, n);
  if (short_by == 0) {
    errno = fail_errno;
    return -1;
  }
  return ::write(fd, b, n - static_cast<size_t>(short_by));
}
int Fail_Close(int fd) {
  ::close(fd);
  errno = fail_errno;
  return -1;
}

struct FaultCase {
  const char* what;
  void (*inject)();
  App::Failure (*operation)();
  int code;
  const char* report;
};

App::Failure Open() {
  App::RecordFile.DataFileName = "dalvex.dat";
  return App::Open_Data_File();
}
App::Failure Load_2() {
  const App::Failure opened = Open();
  return App::Failed(opened) ? opened : App::LoadRecord(2);
}
App::Failure Store_2() {
  const App::Failure opened = Open();
  if (App::Failed(opened)) return opened;
  App::Editor.CurrentRec = 2;
  App::Editor.ExtraEdit = 99;
  return App::Store(App::Editor.CurrentRec, App::Editor.ExtraEdit);
}
App::Failure Close() {
  const App::Failure opened = Open();
  return App::Failed(opened) ? opened : App::Close_Data_File();
}

const FaultCase fault_cases[] = {
    {"open refused",
     [] {
       App::seam.files.open = Fail_Open;
       fail_errno = EACCES;
     },
     Open, EACCES, "Runtime error 013 at OpenDataFile/open.\r\n"},
    {"lseek refused",
     [] {
       App::seam.files.lseek = Fail_Lseek;
       fail_errno = EINVAL;
     },
     Load_2, EINVAL, "Runtime error 022 at LoadRecord/lseek.\r\n"},
    {"lseek before a store",
     [] {
       App::seam.files.lseek = Fail_Lseek;
       fail_errno = EIO;
     },
     Store_2, EIO, "Runtime error 005 at Store/lseek.\r\n"},
    {"read short",
     [] {
       App::seam.files.read = Fail_Read;
       short_by = 1;
     },
     Load_2, 100, "Runtime error 100 at LoadRecord/read.\r\n"},
    {"read EIO",
     [] {
       App::seam.files.read = Fail_Read;
       fail_errno = EIO;
     },
     Load_2, EIO, "Runtime error 005 at LoadRecord/read.\r\n"},
    {"write short",
     [] {
       App::seam.files.write = Fail_Write;
       short_by = 1;
     },
     Store_2, 101, "Runtime error 101 at Store/write.\r\n"},
    {"write ENOSPC",
     [] {
       App::seam.files.write = Fail_Write;
       fail_errno = ENOSPC;
     },
     Store_2, 101, "Runtime error 101 at Store/write.\r\n"},
    {"write EIO",
     [] {
       App::seam.files.write = Fail_Write;
       fail_errno = EIO;
     },
     Store_2, EIO, "Runtime error 005 at Store/write.\r\n"},
    {"close EIO",
     [] {
       App::seam.files.close = Fail_Close;
       fail_errno = EIO;
     },
     Close, EIO, "Runtime error 005 at Shutdown/close.\r\n"},
};

TEST_F(DataFile, EveryFailedOperationReturnsItsReport) {
  for (const FaultCase& c : fault_cases) {
    App::Reset_State();
    Headless::Start();
    fail_errno = 0;
    calls = 0;
    fail_on_call = 1;
    short_by = 0;
    c.inject();
    const App::Failure f = c.operation();
    EXPECT_TRUE(App::Failed(f)) << c.what << ": no failure";
    EXPECT_EQ(f.Code, c.code) << c.what;
    EXPECT_EQ(f.Report, c.report) << c.what;
    // A short write has stored part of the record; nothing else changes
    // the file.
    const bool partly_written = short_by != 0 && c.operation == Store_2;
    if (!partly_written) {
      EXPECT_TRUE(Data() == original) << c.what;
    }
    Write_File("dalvex.dat", original);
  }
}

TEST_F(DataFile, ShortReadsAreTakenUpUntilTheRecordIsComplete) {
  App::seam.files.read = Split_Read;
  ASSERT_FALSE(App::Failed(Open()));
  ASSERT_FALSE(App::Failed(App::LoadRecord(3)));
  EXPECT_EQ(0, std::memcmp(&App::RecordFile.Record, Rec(original, 3), 195));
}

TEST_F(DataFile, FileExistsNeedsReadAndWrite) {
  int error = 0;
  App::Failure failure;
  EXPECT_TRUE(App::FileExists("dalvex.dat", error, failure));
  EXPECT_FALSE(App::Failed(failure));
  EXPECT_FALSE(App::FileExists("nothere.dat", error, failure));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(App::FileExists("", error, failure));
  App::seam.files.open = Fail_Open;
  fail_errno = EACCES;  // as for a read-only file
  EXPECT_FALSE(App::FileExists("dalvex.dat", error, failure));
  EXPECT_EQ(error, EACCES);
}

}  // namespace
}  // namespace AppTest
