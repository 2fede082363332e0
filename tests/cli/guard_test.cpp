// The data file guarded: one editor at a time, every store checked against
// the file and flushed to the disk, only a regular file edited, and the
// standard descriptors never the data file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "records/output.h"

namespace AppTest {
namespace {

using Guard = Scenario;

TEST_F(Guard, TheLockIsExclusiveAndNamesItsHolder) {
  const int a = ::open("dalvex.dat", O_RDWR);
  const int b = ::open("dalvex.dat", O_RDWR);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  pid_t holder = -1;
  EXPECT_EQ(Records::Lock_Data_File(a, holder), 0);
  EXPECT_EQ(Records::Lock_Data_File(b, holder), EWOULDBLOCK);
  EXPECT_EQ(holder, getpid());
  EXPECT_EQ(Records::Locked_Report("dalvex.dat", holder),
            "quilvermarch: \"dalvex.dat\" is being edited by another Quilvermarch (process " +
                std::to_string(getpid()) + ")");
  EXPECT_EQ(Records::Locked_Report(std::string("a\x1b") + "b", 0),
            "quilvermarch: \"a\\x1bb\" is being edited by another Quilvermarch");
  // Closing another descriptor of the file keeps the lock (a record lock
  // would be gone now).
  const int c = ::open("dalvex.dat", O_RDONLY);
  ::close(c);
  EXPECT_EQ(Records::Lock_Data_File(b, holder), EWOULDBLOCK);
  ::close(a);
  EXPECT_EQ(Records::Lock_Data_File(b, holder), 0);
  ::close(b);
}

TEST_F(Guard, ASecondEditorByAnotherNameEnds) {
  ASSERT_EQ(link("dalvex.dat", "other-name.dat"), 0);
  const int first = ::open("dalvex.dat", O_RDWR);
  ASSERT_EQ(flock(first, LOCK_EX | LOCK_NB), 0);
  Press({K::Tab, K::F1, K::F10});
  const Console::Headless::Halted h = Run("other-name.dat");
  EXPECT_EQ(h.Code, Base::LockedExitCode);
  EXPECT_EQ(h.Report, "");
  EXPECT_NE(h.Note.find("\"other-name.dat\" is being edited by another Quilvermarch (process " +
                        std::to_string(getpid()) + ")"),
            std::string::npos)
      << h.Note;
  EXPECT_EQ(Console::Headless::Row_Text(3).find("Record #"), std::string::npos)
      << "the form was drawn";
  EXPECT_EQ(Data(), original);
  // The listing needs no lock.
  const Outcome r = Run_Program({"--export"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(To_String(Read_File("dalvex.txt")), Sample_Listing());
  ::close(first);
}

TEST_F(Guard, ASecondEditorOnTheCommandLineEndsWithItsCode) {
  const int first = ::open("dalvex.dat", O_RDWR);
  ASSERT_EQ(flock(first, LOCK_EX | LOCK_NB), 0);
  // Ends before it looks for a terminal: the child has none.
  const Outcome r = Run_Program({"dalvex.dat"}, [] { (void)!setsid(); });
  EXPECT_EQ(r.code, Base::LockedExitCode) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("another Quilvermarch"), std::string::npos) << r.err;
  ::close(first);
}

// Damage done to the data file right after record 1 is read at the start;
// record 1 is then edited and stored.
int reads = 0;
void (*damage)() = nullptr;
ssize_t Read_Then_Damage(int fd, void* b, size_t n) {
  const ssize_t r = ::read(fd, b, n);
  if (fd == Records::RecordFile.DataFile && ++reads == 1 && damage) damage();
  return r;
}

TEST_F(Guard, EveryStoreChecksTheFileFirst) {
  struct Case {
    const char* what;
    void (*act)();
    int code;
    const char* note;  // a part of the note on standard error
  };
  const Case cases[] = {
      {"deleted", [] { unlink("dalvex.dat"); }, Base::DataFileGoneError,
       "\"dalvex.dat\" was deleted or renamed while it was being edited; record 1 was not stored"},
      {"renamed", [] { rename("dalvex.dat", "moved.dat"); }, Base::DataFileGoneError,
       "was deleted or renamed"},
      {"replaced",
       [] {
         Write_File("new.dat", SampleData::Build({}));
         rename("new.dat", "dalvex.dat");
       },
       Base::DataFileGoneError, "was replaced by another file"},
      {"cut short", [] { (void)!truncate("dalvex.dat", 300); }, Base::ShortReadError,
       "was cut to 300 bytes while it was being edited, too short to hold the record; record 1 "
       "was not stored"},
  };
  for (const Case& c : cases) {
    Cli::Reset_State();
    Console::Headless::Start();
    (void)!std::system("rm -f moved.dat new.dat keep.dat");
    Write_File("dalvex.dat", original);
    ASSERT_EQ(link("dalvex.dat", "keep.dat"), 0);  // the file opened, whatever its name
    reads = 0;
    damage = c.act;
    Records::Seam.Files.Read = Read_Then_Damage;
    Press({K::Tab, K::AltD});
    Type("STORED?");
    Press({K::Tab, K::F1, K::F10});
    const Console::Headless::Halted h = Run();
    EXPECT_EQ(h.Code, c.code) << c.what;
    EXPECT_EQ(h.Report, Records::Runtime_Error_Report(c.code, "Store/check")) << c.what;
    EXPECT_NE(h.Note.find(c.note), std::string::npos) << c.what << ": " << h.Note;
    const Bytes kept = Read_File("keep.dat");
    const size_t size = c.code == Base::ShortReadError ? 300 : original.size();
    EXPECT_EQ(kept, Bytes(original.begin(), original.begin() + size)) << c.what;
    if (c.code == Base::DataFileGoneError && access("dalvex.dat", F_OK) == 0) {
      EXPECT_EQ(Data(), SampleData::Build({})) << c.what << ": the new file written";
    }
  }
  // Undamaged, the same keys store the record.
  Cli::Reset_State();
  Console::Headless::Start();
  Write_File("dalvex.dat", original);
  Press({K::PgUp, K::Tab, K::AltD});
  Type("STORED?");
  Press({K::Tab, K::F1, K::F10});
  EXPECT_EQ(Run().Code, 0);
  Bytes stored = Data();
  EXPECT_EQ(std::memcmp(Rec(stored, 2), "STORED?", 8), 0);
}

// Every operation on the data file in order, writes and flushes.
std::string ops;
ssize_t Note_Write(int fd, const void* b, size_t n) {
  if (fd == Records::RecordFile.DataFile) ops += "write ";
  return ::write(fd, b, n);
}
int Note_Sync(int fd) {
  if (fd == Records::RecordFile.DataFile) ops += "sync ";
  return ::fdatasync(fd);
}

TEST_F(Guard, EveryStoreIsOnTheDiskBeforeTheNextKey) {
  ops.clear();
  Records::Seam.Files.Write = Note_Write;
  Records::Seam.Files.Fdatasync = Note_Sync;
  Press({K::F1, K::PgUp, K::F1, K::F1});
  Run_Until_Idle();
  EXPECT_EQ(ops, "write sync write sync write sync ");
  // A failed flush is reported like a failed write.
  Cli::Reset_State();
  Console::Headless::Start();
  Records::Seam.Files.Fdatasync = [](int) {
    errno = EIO;
    return -1;
  };
  Press({K::F1, K::F10});
  const Console::Headless::Halted h = Run();
  EXPECT_EQ(h.Code, EIO);
  EXPECT_EQ(h.Report, "Runtime error 005 at Store/fdatasync.\r\n");
}

TEST_F(Guard, ADataFileThatIsNoRegularFile) {
  ASSERT_EQ(mkfifo("fifo.dat", 0644), 0);
  struct Case {
    const char* name;
    const char* kind;
  };
  const Case cases[] = {{"fifo.dat", "a FIFO"}, {"/dev/null", "a character device"}};
  for (const Case& c : cases) {
    const Outcome r = Run_Program({"--export", c.name}, [] { alarm(20); });
    EXPECT_EQ(r.code, Base::NotRegularFileError) << c.name << ": " << r.out << r.err;
    EXPECT_EQ(r.out, "Runtime error 204 at OpenDataFile/fstat.\r\n") << c.name;
    EXPECT_EQ(r.err, "quilvermarch: \"" + std::string(c.name) +
                         "\": the data file is not a regular file (" + c.kind + ")\n")
        << c.name;
    // The editor ends the same way.
    Cli::Reset_State();
    Console::Headless::Start();
    const Console::Headless::Halted h = Run(c.name);
    EXPECT_EQ(h.Code, Base::NotRegularFileError) << c.name;
    EXPECT_EQ(h.Report, "Runtime error 204 at OpenDataFile/fstat.\r\n") << c.name;
  }
}

TEST_F(Guard, ClosedStandardDescriptorsNeverBecomeTheDataFile) {
  // A listing that fails reports on standard output and error; with them
  // closed, the reports must not land in the data file.
  struct Case {
    const char* what;
    void (*close_them)();
  };
  const Case cases[] = {
      {"standard output", [] { ::close(1); }},
      {"standard error", [] { ::close(2); }},
      {"all three",
       [] {
         ::close(0);
         ::close(1);
         ::close(2);
       }},
  };
  for (const Case& c : cases) {
    Write_File("dalvex.dat", original);
    (void)!std::system("rm -rf dalvex.txt && mkdir dalvex.txt");  // the listing fails: EISDIR
    const Outcome r = Run_Program({"--export"}, c.close_them);
    EXPECT_EQ(r.code, EISDIR) << c.what;
    EXPECT_EQ(Data(), original) << c.what;
  }
  ASSERT_EQ(rmdir("dalvex.txt"), 0);
  Use_File(Bytes(original.begin(), original.begin() + 5000));  // the read fails: 100
  const Outcome r = Run_Program({"--export"}, [] { ::close(1); });
  EXPECT_EQ(r.code, 100);
  EXPECT_EQ(Data(), original);
}

// Opens `name` as descriptor fd, as the shell's redirections do.
void On(int fd, const char* name, int flags) {
  const int f = ::open(name, flags);
  if (f >= 0 && f != fd) {
    dup2(f, fd);
    ::close(f);
  }
}

// Standard output or error that is the data file or ORIGINAL, by any name and
// in any open mode (>>, 1<>, even <): every mode refuses before it writes
// anything, usage, help and version texts included. The refusal goes to
// standard error unless that is one of the files too.
TEST_F(Guard, StandardOutputOrErrorOnTheDataFileOrTheOriginal) {
  Write_File("orig.dat", original);
  ASSERT_EQ(link("dalvex.dat", "alias.dat"), 0);
  ASSERT_EQ(symlink("dalvex.dat", "link.dat"), 0);
  const std::string csv = "Rec,Name1\r\n1,CHANGED\r\n";
  Write_File("x.csv", Bytes(csv.begin(), csv.end()));
  const std::string names = Names_Here();
  const std::string tail = "; writing there would overwrite its records, so nothing was done\n";
  const std::string out_data =
      "quilvermarch: standard output is the data file \"dalvex.dat\"" + tail;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*redirect)();
    std::string err;  // all of standard error
  };
  const Case cases[] = {
      {"a table >> the data file",
       {"--export", "--format=csv", "--output=-"},
       [] { On(1, "dalvex.dat", O_WRONLY | O_APPEND); },
       out_data},
      {"a table 1<> the data file",
       {"--export", "--format=jsonl", "--output=-"},
       [] { On(1, "dalvex.dat", O_RDWR); },
       out_data},
      {"a table 1< the data file",
       {"--export", "--format=csv", "--output=-"},
       [] { On(1, "dalvex.dat", O_RDONLY); },
       out_data},
      {"the listing 1<> a hard link", {"--export"}, [] { On(1, "alias.dat", O_RDWR); }, out_data},
      {"a data file named by a symbolic link",
       {"--export", "--format=csv", "--output=-", "link.dat"},
       [] { On(1, "dalvex.dat", O_WRONLY | O_APPEND); },
       "quilvermarch: standard output is the data file \"link.dat\"" + tail},
      {"a change set 1>> ORIGINAL",
       {"--export", "--format=csv", "--changes-from=orig.dat", "--output=-"},
       [] { On(1, "orig.dat", O_WRONLY | O_APPEND); },
       "quilvermarch: standard output is the original file \"orig.dat\"" + tail},
      {"the import 2>> the data file",
       {"--import=x.csv", "dalvex.dat"},
       [] { On(2, "dalvex.dat", O_WRONLY | O_APPEND); },
       ""},
      {"the dry run 2<> the data file",
       {"dalvex.dat", "--import=x.csv", "--dry-run"},
       [] { On(2, "dalvex.dat", O_RDWR); },
       ""},
      {"standard error on ORIGINAL, output on the data file",
       {"--export", "--format=csv", "--changes-from=orig.dat", "--output=-"},
       [] {
         On(1, "dalvex.dat", O_WRONLY | O_APPEND);
         On(2, "orig.dat", O_WRONLY | O_APPEND);
       },
       ""},
      {"--help 1<> the data file", {"--help"}, [] { On(1, "dalvex.dat", O_RDWR); }, out_data},
      {"--version >> a hard link",
       {"--version"},
       [] { On(1, "alias.dat", O_WRONLY | O_APPEND); },
       out_data},
      {"a usage error 2>> the data file",
       {"--bogus"},
       [] { On(2, "dalvex.dat", O_WRONLY | O_APPEND); },
       ""},
      {"the editor 1<> the data file",
       {"dalvex.dat"},
       [] {
         (void)!setsid();
         On(1, "dalvex.dat", O_RDWR);
       },
       out_data},
  };
  for (const Case& c : cases) {
    Write_File("dalvex.dat", original);
    Write_File("orig.dat", original);
    (void)!std::system("rm -f dalvex.txt dalvex.csv dalvex.jsonl");
    const Outcome r = Run_Program(c.args, c.redirect);
    EXPECT_EQ(r.code, Base::SameFileError) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(Data(), original) << c.what;
    EXPECT_EQ(Read_File("orig.dat"), original) << c.what;
    EXPECT_EQ(Names_Here(), names) << c.what << ": a file was written";
  }
  // Another file on standard output, even one of the same bytes, is written.
  Write_File("copy.dat", original);
  const Outcome r = Run_Program({"--export", "--format=csv", "--output=-"},
                                [] { On(1, "copy.dat", O_WRONLY | O_APPEND); });
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_GT(Read_File("copy.dat").size(), original.size());
}

// A standard stream closed at the start: /dev/null takes its place, so that
// the data file never becomes it, but an output or an input that is that
// stream fails (EBADF's 9, or 66 for the import file). The other modes run,
// and what they would report on the closed stream is dropped.
TEST_F(Guard, AClosedStandardStreamFailsWhereItIsTheOutputOrTheInput) {
  const std::string csv = "Rec,Name1\r\n1,CHANGED\r\n";
  Write_File("x.csv", Bytes(csv.begin(), csv.end()));
  Bytes changed = original;
  Rec(changed, 1)[Name1At] = 7;
  std::memcpy(Rec(changed, 1) + Name1At + 1, "CHANGED", 7);
  const std::string closed_out =
      "quilvermarch: cannot write standard output: Bad file descriptor (it was closed when the "
      "program started)\n";
  // Their mod for the merge: record 1 as the table changes it.
  Write_File("base.dat", original);
  Write_File("theirs.dat", changed);
  const std::string closed_in =
      "quilvermarch: cannot read the import file \"-\": Bad file descriptor (standard input was "
      "closed when the program started); nothing was imported\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*close_them)();
    int code;
    std::string err;   // all of standard error
    bool written;      // record 1 changed
    const char* made;  // the file the run writes, or ""
  };
  const Case cases[] = {
      {"a table to standard output",
       {"--export", "--format=csv", "--output=-"},
       [] { ::close(1); },
       EBADF,
       closed_out,
       false,
       ""},
      {"a table to standard output, standard error closed too",
       {"--export", "--format=jsonl", "--output=-"},
       [] {
         ::close(1);
         ::close(2);
       },
       EBADF,
       "",
       false,
       ""},
      {"a table to /dev/stdout",
       {"--export", "--format=csv", "--output=/dev/stdout"},
       [] { ::close(1); },
       EBADF,
       "quilvermarch: cannot write \"/dev/stdout\": Bad file descriptor\n",
       false,
       ""},
      {"the import of standard input",
       {"--import=-"},
       [] { ::close(0); },
       Base::ImportFileExitCode,
       closed_in,
       false,
       ""},
      {"the dry run of standard input",
       {"--import=-", "--dry-run"},
       [] { ::close(0); },
       Base::ImportFileExitCode,
       closed_in,
       false,
       ""},
      {"the dry run of an import, to standard output",
       {"--import=x.csv", "--dry-run"},
       [] { ::close(1); },
       EBADF,
       closed_out,
       false,
       ""},
      {"the dry run of a merge, to standard output",
       {"--merge=theirs.dat", "--base=base.dat", "--dry-run"},
       [] { ::close(1); },
       EBADF,
       closed_out,
       false,
       ""},
      {"--help",
       {"--help"},
       [] { ::close(1); },
       EBADF,
       "quilvermarch: write error: Bad file descriptor\n",
       false,
       ""},
      // The other modes.
      {"the listing", {"--export"}, [] { ::close(1); }, 0, "", false, "dalvex.txt"},
      {"a table to its file",
       {"--export", "--format=csv"},
       [] {
         ::close(0);
         ::close(1);
         ::close(2);
       },
       0,
       "",
       false,
       "dalvex.csv"},
      {"the import of a file, standard error closed",
       {"--import=x.csv"},
       [] { ::close(2); },
       0,
       "",
       true,
       ""},
      {"the import of a file, standard input closed",
       {"--import=x.csv"},
       [] { ::close(0); },
       0,
       "quilvermarch: \"dalvex.dat\": 1 record changed: 1; the table held 1 of the 200 records; "
       "the "
       "others are kept\n",
       true,
       ""},
  };
  for (const Case& c : cases) {
    Write_File("dalvex.dat", original);
    (void)!std::system("rm -f dalvex.txt dalvex.csv");
    const Outcome r = Run_Program(c.args, c.close_them);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(Data(), c.written ? changed : original) << c.what;
    if (*c.made) {
      EXPECT_EQ(access(c.made, F_OK), 0) << c.what << ": no " << c.made;
    }
  }
}

}  // namespace
}  // namespace AppTest
