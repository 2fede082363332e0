// File faults in the middle of a real editing session. A session that stores
// records, searches and writes the listing is run once to record every file
// operation; then it is run again and again with one operation failing, for
// every operation in turn and every way it can fail. Each run must end with
// the report of exactly that operation and its exit code, the data file must
// hold exactly the records stored before the fault, and the listing must be
// there whole or not at all, with no new file of it left behind.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "records/journal.h"

namespace AppTest {
namespace {

enum class Op { Open, Lseek, Read, Write, Close, Fdatasync, Fsync, Rename };
// The start-up test, the data file, the listing, and the journal an import
// would leave beside the data file (looked for, never there).
enum class Role { Test, Data, Listing, Journal };

const char* Op_Name(Op op) {
  switch (op) {
    case Op::Open:
      return "open";
    case Op::Lseek:
      return "lseek";
    case Op::Read:
      return "read";
    case Op::Write:
      return "write";
    case Op::Close:
      return "close";
    case Op::Fdatasync:
      return "fdatasync";
    case Op::Fsync:
      return "fsync";
    case Op::Rename:
      return "rename";
  }
  return "?";
}

struct Call {
  Op op;
  Role role;
  off_t at = 0;       // data file position of a read or write
  std::string bytes;  // what a write wrote
};

// How the failing call fails.
enum class Fault {
  Errno,     // refused with an error number
  Short,     // a read that meets the end of the file, a write that stores less
  Interrupt  // EINTR once, then the call as usual
};

struct Injection {
  int index = -1;  // the call that fails, counted over all file operations
  Fault fault = Fault::Errno;
  int error = 0;
};

// The recording layer over the system calls.
std::vector<Call> trace;
std::map<int, Role> roles;  // open descriptors
std::map<int, off_t> positions;
Injection inject;
bool eof_after_short = false;

bool Failing(Fault f) {
  return static_cast<int>(trace.size()) - 1 == inject.index && inject.fault == f;
}

// Whether the call just recorded is the one that fails, with its error
// number or, where the call can wait, with EINTR; errno is then set.
bool Refused(bool interruptible = true) {
  if (Failing(Fault::Errno)) {
    errno = inject.error;
    return true;
  }
  if (interruptible && Failing(Fault::Interrupt)) {
    errno = EINTR;
    return true;
  }
  return false;
}

Role Role_Of(int fd) {
  auto it = roles.find(fd);
  return it == roles.end() ? Role::Test : it->second;
}

int Rec_Open(const char* path, int flags, mode_t mode) {
  // The listing is written into a new file beside dalvex.txt.
  const bool listing = std::strstr(path, Tables::ExportFileName) != nullptr;
  // The first open of the data file is the start-up test.
  bool tested = false;
  for (const Call& c : trace)
    if (c.op == Op::Open && c.role == Role::Test) tested = true;
  const bool journal = std::strstr(path, Records::JournalSuffix) != nullptr;
  const Role role = listing   ? Role::Listing
                    : journal ? Role::Journal
                    : tested  ? Role::Data
                              : Role::Test;
  trace.push_back({Op::Open, role, 0, {}});
  if (Refused()) return -1;
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) roles[fd] = role;
  return fd;
}

off_t Rec_Lseek(int fd, off_t offset, int whence) {
  trace.push_back({Op::Lseek, Role_Of(fd), offset, {}});
  if (Refused(false)) return -1;
  const off_t r = ::lseek(fd, offset, whence);
  if (r >= 0) positions[fd] = r;
  return r;
}

ssize_t Rec_Read(int fd, void* buffer, size_t count) {
  trace.push_back({Op::Read, Role_Of(fd), positions[fd], {}});
  if (Refused()) return -1;
  if (eof_after_short) return 0;
  if (Failing(Fault::Short)) {
    // The file ends in the middle of the record: some bytes, then nothing.
    eof_after_short = true;
    count /= 2;
  }
  const ssize_t r = ::read(fd, buffer, count);
  if (r > 0) positions[fd] += r;
  return r;
}

ssize_t Rec_Write(int fd, const void* buffer, size_t count) {
  trace.push_back({Op::Write, Role_Of(fd), positions[fd], {}});
  if (Refused()) return -1;
  if (Failing(Fault::Short)) count -= 1;
  const ssize_t r = ::write(fd, buffer, count);
  if (r > 0) {
    trace.back().bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(r));
    positions[fd] += r;
  }
  return r;
}

int Rec_Close(int fd) {
  trace.push_back({Op::Close, Role_Of(fd), 0, {}});
  roles.erase(fd);
  positions.erase(fd);
  const int r = ::close(fd);
  // On Linux the descriptor is gone whatever close reports.
  if (Refused()) return -1;
  return r;
}

int Rec_Fdatasync(int fd) {
  trace.push_back({Op::Fdatasync, Role_Of(fd), 0, {}});
  if (Refused()) return -1;
  return ::fdatasync(fd);
}

int Rec_Fsync(int fd) {
  trace.push_back({Op::Fsync, Role_Of(fd), 0, {}});
  if (Refused()) return -1;
  return ::fsync(fd);
}

int Rec_Rename(const char* from, const char* to) {
  trace.push_back({Op::Rename, Role::Listing, 0, {}});
  if (Refused()) return -1;
  return ::rename(from, to);
}

// Where the program reports a failure of call i of the clean session.
std::string Location(const std::vector<Call>& clean, size_t i) {
  const Call& c = clean[i];
  switch (c.role) {
    case Role::Test:
      return "FileExists/" + std::string(Op_Name(c.op));
    case Role::Listing:
      return "ExportRecords/" + std::string(Op_Name(c.op));  // fsync and rename too
    case Role::Journal:
      return "the journal look-up";  // a line on standard error, no runtime error
    case Role::Data:
      break;
  }
  switch (c.op) {
    case Op::Open:
      return "OpenDataFile/open";
    case Op::Close:
      return "Shutdown/close";
    case Op::Read:
      return "LoadRecord/read";
    case Op::Write:
      return "Store/write";
    case Op::Fdatasync:
      return "Store/fdatasync";
    case Op::Fsync:
    case Op::Rename:
      return "?";
    case Op::Lseek:
      for (size_t j = i + 1; j < clean.size(); ++j) {
        if (clean[j].role != Role::Data) continue;
        if (clean[j].op == Op::Write) return "Store/lseek";
        if (clean[j].op == Op::Read) return "LoadRecord/lseek";
      }
      return "?";
  }
  return "?";
}

struct Kind {
  Op op;
  Fault fault;
  int error;
  int code;  // the exit code it gives
  const char* name;
};

// Every way each operation can fail.
const Kind kinds[] = {
    {Op::Open, Fault::Errno, EACCES, EACCES, "open EACCES"},
    {Op::Open, Fault::Errno, EMFILE, EMFILE, "open EMFILE"},
    {Op::Lseek, Fault::Errno, EIO, EIO, "lseek EIO"},
    {Op::Read, Fault::Short, 0, Base::ShortReadError, "read short"},
    {Op::Read, Fault::Errno, EIO, EIO, "read EIO"},
    {Op::Write, Fault::Short, 0, Base::NormalExitCode, "write short"},  // the rest goes next
    {Op::Write, Fault::Errno, ENOSPC, Base::ShortWriteError, "write ENOSPC"},
    {Op::Write, Fault::Errno, EIO, EIO, "write EIO"},
    {Op::Write, Fault::Errno, EFBIG, EFBIG, "write EFBIG"},
    {Op::Close, Fault::Errno, EIO, EIO, "close EIO"},
    {Op::Fdatasync, Fault::Errno, EIO, EIO, "fdatasync EIO"},
    {Op::Fdatasync, Fault::Errno, ENOSPC, Base::ShortWriteError, "fdatasync ENOSPC"},
    {Op::Fsync, Fault::Errno, EIO, EIO, "fsync EIO"},
    {Op::Fsync, Fault::Errno, ENOSPC, Base::ShortWriteError, "fsync ENOSPC"},
    {Op::Rename, Fault::Errno, EXDEV, EXDEV, "rename EXDEV"},
};

class Faults : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    // Record 6 is the one the search finds.
    Bytes file = original;
    Records::Set_Text(*reinterpret_cast<uint8_t(*)[16]>(Rec(file, 6)), "QWERTY");
    Use_File(file);
  }

  // The session: search for QWERTY (records 1 to 6), change Name1 there and
  // store it, store record 7 unchanged, write the listing, go back, quit.
  static void Script() {
    Press(K::ShiftTab);
    Type("qwerty");
    Press({K::Enter, K::F2, K::Tab});
    Type("ab");
    Press({K::Enter, K::F1, K::PgUp, K::F1, K::F4, K::PgDn, K::F10});
  }

  Console::Headless::Halted Session(const Injection& with) {
    Restart();
    Write_File("dalvex.dat", original);
    unlink(Tables::ExportFileName);
    Record(with);
    Script();
    return Run();
  }

  // A fresh recording on the recording layer, with the given injection.
  static void Record(const Injection& with) {
    trace.clear();
    roles.clear();
    positions.clear();
    eof_after_short = false;
    inject = with;
    Records::Seam.Files = FileOps();
  }

  static Records::FileOps FileOps() {
    return {Rec_Open,  Rec_Lseek,     Rec_Read,  Rec_Write,
            Rec_Close, Rec_Fdatasync, Rec_Fsync, Rec_Rename};
  }
};

TEST_F(Faults, EveryOperationOfASessionFailingInTurn) {
  const Console::Headless::Halted ok = Session({});
  ASSERT_EQ(ok.Code, 0) << ok.Report << ok.Note;
  const std::vector<Call> clean = trace;
  const Bytes stored = Data();
  const Bytes listing = Read_File(Tables::ExportFileName);
  ASSERT_NE(stored, original);
  ASSERT_FALSE(listing.empty());
  size_t data_writes = 0;
  for (const Call& c : clean) data_writes += c.op == Op::Write && c.role == Role::Data;
  ASSERT_EQ(data_writes, 2u);

  size_t renamed = clean.size();  // the call that puts the listing in place
  for (size_t i = 0; i < clean.size(); ++i)
    if (clean[i].op == Op::Rename) renamed = i;
  ASSERT_LT(renamed, clean.size());

  int injected = 0;
  std::set<std::string> used;
  for (size_t i = 0; i < clean.size(); ++i) {
    for (const Kind& k : kinds) {
      if (k.op != clean[i].op) continue;
      const std::string what =
          "call " + std::to_string(i) + " (" + k.name + " at " + Location(clean, i) + ")";
      ++injected;
      const Console::Headless::Halted h = Session({static_cast<int>(i), k.fault, k.error});
      used.insert(k.name);

      if (k.op == Op::Write && k.fault == Fault::Short) {
        // A short write, of a record or of the listing, is taken up by the
        // next write.
        EXPECT_EQ(h.Code, 0) << what << ": " << h.Report << h.Note;
        EXPECT_EQ(Data(), stored) << what;
        EXPECT_EQ(Read_File(Tables::ExportFileName), listing) << what;
        continue;
      }

      // The file as the calls before the fault left it.
      Bytes want = original;
      for (size_t j = 0; j <= i; ++j) {
        const Call& c = j < i ? clean[j] : trace[j];
        if (c.op == Op::Write && c.role == Role::Data)
          std::memcpy(want.data() + c.at, c.bytes.data(), c.bytes.size());
      }
      EXPECT_EQ(Data(), want) << what;
      // The listing whole once renamed into place, else none at all.
      if (i > renamed) {
        EXPECT_EQ(Read_File(Tables::ExportFileName), listing) << what;
      } else {
        EXPECT_NE(access(Tables::ExportFileName, F_OK), 0) << what << ": a listing not whole";
      }
      EXPECT_EQ(Names_Here(), i > renamed ? "dalvex.dat dalvex.txt" : "dalvex.dat")
          << what << ": a new file left behind";

      if (clean[i].role == Role::Test && k.op == Op::Open) {
        // The start-up test failing is the missing-file ending.
        EXPECT_EQ(h.Code, Base::MissingFileExitCode) << what;
        EXPECT_EQ(h.Report, "") << what;
        continue;
      }
      if (clean[i].role == Role::Journal) {
        EXPECT_EQ(h.Code, k.code) << what;
        EXPECT_EQ(h.Report, "") << what;
        // Under its name or under its new one.
        const std::string start = "quilvermarch: cannot read the journal \"dalvex.dat.journal";
        const bool named = h.Note.rfind(start + "\" beside \"dalvex.dat\": ", 0) == 0 ||
                           h.Note.rfind(start + ".new\" beside \"dalvex.dat\": ", 0) == 0;
        EXPECT_TRUE(named) << what << ": " << h.Note;
        EXPECT_EQ(trace.size(), i + 1) << what << ": file operations after the fault";
        continue;
      }
      EXPECT_EQ(h.Code, k.code) << what;
      EXPECT_EQ(h.Report, Records::Runtime_Error_Report(k.code, Location(clean, i).c_str()))
          << what;
      if (clean[i].role == Role::Listing) {
        EXPECT_EQ(h.Note.rfind("quilvermarch: cannot write \"dalvex.txt\": ", 0), 0u)
            << what << ": " << h.Note;
      }
      // Nothing after the fault, except the read that finds the end of the
      // file after a short one, and the removal of the listing's new file.
      const size_t after = k.op == Op::Read && k.fault == Fault::Short ? 2 : 1;
      EXPECT_EQ(trace.size(), i + after) << what << ": file operations after the fault";
    }
  }
  for (const Kind& k : kinds) EXPECT_EQ(used.count(k.name), 1u) << k.name << " never injected";
  RecordProperty("faults_injected", injected);
}

TEST_F(Faults, AnInterruptedCallIsRepeated) {
  ASSERT_EQ(Session({}).Code, 0);
  const std::vector<Call> clean = trace;
  const Bytes stored = Data();
  const Bytes listing = Read_File(Tables::ExportFileName);
  for (size_t i = 0; i < clean.size(); ++i) {
    if (clean[i].op == Op::Lseek) continue;  // positioning never waits, so never EINTR
    const std::string what = "call " + std::to_string(i) + " (" + Op_Name(clean[i].op) + ")";
    const Console::Headless::Halted h = Session({static_cast<int>(i), Fault::Interrupt, EINTR});
    EXPECT_EQ(h.Code, 0) << what << ": " << h.Report;
    EXPECT_EQ(Data(), stored) << what;
    EXPECT_EQ(Read_File(Tables::ExportFileName), listing) << what;
    // The same call once more right after it, except a close: on Linux its
    // descriptor is gone whatever it reports, so EINTR there is done.
    const bool again = clean[i].op != Op::Close;
    ASSERT_EQ(trace.size(), clean.size() + (again ? 1u : 0u)) << what;
    if (again) {
      EXPECT_EQ(trace[i + 1].op, clean[i].op) << what << ": not repeated at once";
    }
  }
}

// Standard output failing in the middle of the session: the search's and the
// export's progress numbers. The failure starts with a chosen file
// operation; the next write to standard output reports it.
TEST_F(Faults, StandardOutputFailingDuringTheSession) {
  struct Case {
    const char* what;
    Op op;
    Role role;
    int nth;  // the nth operation of that kind on that file starts the failure
    const char* location;
    bool after_stores;  // the session's two stores came before
  };
  const Case cases[] = {
      {"search progress", Op::Read, Role::Data, 3, "SearchRecords/write", false},
      {"listing progress", Op::Write, Role::Listing, 10, "ExportRecords/progress", true},
  };
  ASSERT_EQ(Session({}).Code, 0);
  const Bytes stored = Data();
  for (const Case& c : cases) {
    // Run the session on a recording layer that switches standard output
    // to failing once the chosen call is reached.
    static const Case* current;
    static int seen;
    current = &c;
    seen = 0;
    Restart();
    Console::Headless::Set_Stdout_Is_Screen(false);
    Write_File("dalvex.dat", original);
    Record({});
    Records::Seam.Files.Read = [](int fd, void* b, size_t n) {
      if (current->op == Op::Read && Role_Of(fd) == current->role && ++seen == current->nth)
        Console::Headless::Fail_Stdout(EPIPE);
      return Rec_Read(fd, b, n);
    };
    Records::Seam.Files.Write = [](int fd, const void* b, size_t n) {
      if (current->op == Op::Write && Role_Of(fd) == current->role && ++seen == current->nth)
        Console::Headless::Fail_Stdout(EPIPE);
      return Rec_Write(fd, b, n);
    };
    Script();
    const Console::Headless::Halted h = Run();
    EXPECT_EQ(h.Code, EPIPE) << c.what;
    EXPECT_EQ(h.Report, Records::Runtime_Error_Report(EPIPE, c.location)) << c.what;
    EXPECT_TRUE(Data() == (c.after_stores ? stored : original)) << c.what;
  }
}

}  // namespace
}  // namespace AppTest
