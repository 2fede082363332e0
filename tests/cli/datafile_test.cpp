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
    EXPECT_EQ(Records::Get_Int16(b), c.value) << int(c.lo) << " " << int(c.hi);
    uint8_t out[2] = {0xAA, 0xAA};
    Records::Put_Int16(out, c.value);
    EXPECT_EQ(out[0], c.lo) << c.value;
    EXPECT_EQ(out[1], c.hi) << c.value;
  }
}

TEST(RecordLayout, LengthByteAboveTheMaximumCountsAsTheMaximum) {
  Records::ItemRecord r;
  std::memset(&r, 'x', sizeof r);
  r.Name1[0] = 200;
  r.Des2[0] = 79;
  EXPECT_EQ(Records::Text_Of(r.Name1).size(), 15u);
  EXPECT_EQ(Records::Text_Of(r.Des2).size(), 78u);
  r.Name1[0] = 3;
  EXPECT_EQ(Records::Text_Of(r.Name1), "xxx");
}

using DataFile = Scenario;

TEST_F(DataFile, LoadAndStoreTouchOnlyTheirRecord) {
  Records::RecordFile.DataFileName = "dalvex.dat";
  ASSERT_FALSE(Records::Failed(Records::Open_Data_File()));
  for (int16_t n : {int16_t{1}, int16_t{200}}) {
    ASSERT_FALSE(Records::Failed(Records::LoadRecord(n))) << n;
    EXPECT_EQ(0, std::memcmp(&Records::RecordFile.Record, Rec(original, n), 195)) << n;
    EXPECT_EQ(Records::RecordFile.PriceValue, Records::Get_Int16(Records::RecordFile.Record.Price));
  }
  // Record 200 stored with a new Extra byte from the edit copy.
  Editor::Editing.CurrentRec = 200;
  Editor::Editing.ExtraEdit = 200;
  Records::RecordFile.PriceValue = -32767;
  EXPECT_FALSE(
      Records::Failed(Records::Store(Editor::Editing.CurrentRec, Editor::Editing.ExtraEdit)));
  Bytes want = original;
  Rec(want, 200)[36] = 200;
  Rec(want, 200)[32] = 0x01;
  Rec(want, 200)[33] = 0x80;
  EXPECT_EQ(Data(), want);
}

TEST_F(DataFile, ARecordNumberOutside1To200NeverReachesTheFile) {
  Records::RecordFile.DataFileName = "dalvex.dat";
  ASSERT_FALSE(Records::Failed(Records::Open_Data_File()));
  for (int16_t n : {int16_t{0}, int16_t{-1}, int16_t{201}}) {
    const Records::Failure load = Records::LoadRecord(n);
    EXPECT_EQ(load.Code, Base::RecordRangeError) << n;
    EXPECT_EQ(load.Report, "Runtime error 201 at LoadRecord/record-number.\r\n");
    Editor::Editing.CurrentRec = n;
    const Records::Failure store =
        Records::Store(Editor::Editing.CurrentRec, Editor::Editing.ExtraEdit);
    EXPECT_EQ(store.Code, Base::RecordRangeError) << n;
    EXPECT_EQ(store.Report, "Runtime error 201 at Store/record-number.\r\n");
  }
  EXPECT_EQ(Data(), original);
}

// Fault injection: each operation fails in turn.
int fail_errno = 0;
int calls = 0;
int fail_on_call = 1;  // the call that fails, counted per operation
// Zero selects a failure with fail_errno; another value is the number of bytes held back.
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
  // With short_by at 1 a full read of 195 reports 194. An end of file or an error, 0 or -1, is
  // passed on as it is.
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
  // 194 of the 195 bytes really reach the file. A second call for the one missing byte asks for n
  // - 1 = 0 bytes, so trying again makes no progress.
  return ::write(fd, b, n - static_cast<size_t>(short_by));
}
// The descriptor is really closed before the failure is reported, so it does not stay open for the
// cases after.
int Fail_Close(int fd) {
  ::close(fd);
  errno = fail_errno;
  return -1;
}

struct FaultCase {
  const char* what;
  void (*inject)();
  Records::Failure (*operation)();
  int code;
  const char* report;
};

Records::Failure Open() {
  Records::RecordFile.DataFileName = "dalvex.dat";
  return Records::Open_Data_File();
}
Records::Failure Load_2() {
  const Records::Failure opened = Open();
  return Records::Failed(opened) ? opened : Records::LoadRecord(2);
}
Records::Failure Store_2() {
  const Records::Failure opened = Open();
  if (Records::Failed(opened)) return opened;
  Editor::Editing.CurrentRec = 2;
  Editor::Editing.ExtraEdit = 99;
  return Records::Store(Editor::Editing.CurrentRec, Editor::Editing.ExtraEdit);
}
Records::Failure Close() {
  const Records::Failure opened = Open();
  return Records::Failed(opened) ? opened : Records::Close_Data_File();
}

const FaultCase fault_cases[] = {
    {"open refused",
     [] {
       Records::seam.files.open = Fail_Open;
       fail_errno = EACCES;
     },
     Open, EACCES, "Runtime error 013 at OpenDataFile/open.\r\n"},
    {"lseek refused",
     [] {
       Records::seam.files.lseek = Fail_Lseek;
       fail_errno = EINVAL;
     },
     Load_2, EINVAL, "Runtime error 022 at LoadRecord/lseek.\r\n"},
    {"lseek before a store",
     [] {
       Records::seam.files.lseek = Fail_Lseek;
       fail_errno = EIO;
     },
     Store_2, EIO, "Runtime error 005 at Store/lseek.\r\n"},
    {"read short",
     [] {
       Records::seam.files.read = Fail_Read;
       short_by = 1;
     },
     Load_2, 100, "Runtime error 100 at LoadRecord/read.\r\n"},
    {"read EIO",
     [] {
       Records::seam.files.read = Fail_Read;
       fail_errno = EIO;
     },
     Load_2, EIO, "Runtime error 005 at LoadRecord/read.\r\n"},
    {"write short",
     [] {
       Records::seam.files.write = Fail_Write;
       short_by = 1;
     },
     Store_2, 101, "Runtime error 101 at Store/write.\r\n"},
    {"write ENOSPC",
     [] {
       Records::seam.files.write = Fail_Write;
       fail_errno = ENOSPC;
     },
     Store_2, 101, "Runtime error 101 at Store/write.\r\n"},
    {"write EIO",
     [] {
       Records::seam.files.write = Fail_Write;
       fail_errno = EIO;
     },
     Store_2, EIO, "Runtime error 005 at Store/write.\r\n"},
    {"close EIO",
     [] {
       Records::seam.files.close = Fail_Close;
       fail_errno = EIO;
     },
     Close, EIO, "Runtime error 005 at Shutdown/close.\r\n"},
};

TEST_F(DataFile, EveryFailedOperationReturnsItsReport) {
  for (const FaultCase& c : fault_cases) {
    Cli::Reset_State();
    Console::Headless::Start();
    fail_errno = 0;
    calls = 0;
    fail_on_call = 1;
    short_by = 0;
    c.inject();
    const Records::Failure f = c.operation();
    EXPECT_TRUE(Records::Failed(f)) << c.what << ": no failure";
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

// A write that stores part of the record is no failure of its own: the rest
// is written next, and only a call that then fails decides the ending, with
// a full disk's code where the disk took nothing more.
int then_errno = 0;         // what the write after the part gives: its error, or
bool then_nothing = false;  // a write that stores nothing; else the rest
ssize_t Part_Then(int fd, const void* b, size_t n) {
  if (++calls == 1) return ::write(fd, b, n < 100 ? n : 100);
  if (then_errno != 0) {
    errno = then_errno;
    return -1;
  }
  return then_nothing ? 0 : ::write(fd, b, n);
}

TEST_F(DataFile, AShortWriteOfTheRecordGoesOnWithTheRest) {
  struct Case {
    const char* what;
    int then_errno;
    bool then_nothing;
    int code;
    const char* report;
  };
  const Case cases[] = {
      {"the rest", 0, false, 0, ""},
      {"a full disk", ENOSPC, false, Base::ShortWriteError,
       "Runtime error 101 at Store/write.\r\n"},
      {"the quota", EDQUOT, false, Base::ShortWriteError, "Runtime error 101 at Store/write.\r\n"},
      {"the size limit", EFBIG, false, EFBIG, "Runtime error 027 at Store/write.\r\n"},
      {"nothing more", 0, true, Base::ShortWriteError, "Runtime error 101 at Store/write.\r\n"},
  };
  for (const Case& c : cases) {
    Cli::Reset_State();
    Console::Headless::Start();
    Write_File("dalvex.dat", original);
    calls = 0;
    then_errno = c.then_errno;
    then_nothing = c.then_nothing;
    Records::seam.files.write = Part_Then;
    const Records::Failure f = Store_2();
    EXPECT_EQ(f.Code, c.code) << c.what;
    EXPECT_EQ(f.Report, c.report) << c.what;
    EXPECT_EQ(calls, 2) << c.what;
    const Bytes file = Data();
    ASSERT_EQ(file.size(), original.size()) << c.what;
    // The part is there whatever came after it; the record whole when the
    // rest was stored too.
    const size_t stored = c.code == 0 ? Records::RecordSize : 100;
    EXPECT_EQ(
        0, std::memcmp(file.data() + 2 * Records::RecordSize, &Records::RecordFile.Record, stored))
        << c.what;
  }
}

TEST_F(DataFile, ShortReadsAreTakenUpUntilTheRecordIsComplete) {
  Records::seam.files.read = Split_Read;
  ASSERT_FALSE(Records::Failed(Open()));
  ASSERT_FALSE(Records::Failed(Records::LoadRecord(3)));
  EXPECT_EQ(0, std::memcmp(&Records::RecordFile.Record, Rec(original, 3), 195));
}

TEST_F(DataFile, FileExistsNeedsReadAndWrite) {
  int error = 0;
  Records::Failure failure;
  EXPECT_TRUE(Records::FileExists("dalvex.dat", error, failure));
  EXPECT_FALSE(Records::Failed(failure));
  EXPECT_FALSE(Records::FileExists("nothere.dat", error, failure));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(Records::FileExists("", error, failure));
  Records::seam.files.open = Fail_Open;
  fail_errno = EACCES;  // as for a read-only file
  EXPECT_FALSE(Records::FileExists("dalvex.dat", error, failure));
  EXPECT_EQ(error, EACCES);
}

}  // namespace
}  // namespace AppTest
