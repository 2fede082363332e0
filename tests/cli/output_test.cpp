// The listing written safely: never into the data file, into a new file
// renamed over dalvex.txt only when whole, whatever dalvex.txt is; the new
// file removed by every failure and every ending signal. Outside text made
// printable.
#include "records/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app_fixture.h"
#include "base/printable.h"
#include "common/signals.h"

namespace AppTest {
namespace {

using Listing = Scenario;

bool Is_Regular(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

const char* const SameFileNote =
    "quilvermarch: cannot write \"dalvex.txt\": it is the same file as \"dalvex.dat\" (a link to "
    "it, or the file itself); nothing was written";

TEST_F(Listing, F4NeverWritesIntoTheDataFile) {
  // dalvex.txt another name of the data file: refused before a byte is
  // written. A symbolic link to it is replaced by the listing, not followed.
  struct Case {
    const char* what;
    int (*make)();
    bool refused;
  };
  const Case cases[] = {
      {"hard link", [] { return link("dalvex.dat", "dalvex.txt"); }, true},
      {"symbolic link", [] { return symlink("dalvex.dat", "dalvex.txt"); }, false},
  };
  for (const Case& c : cases) {
    Cli::Reset_State();
    Console::Headless::Start();
    unlink("dalvex.txt");
    ASSERT_EQ(c.make(), 0) << c.what;
    Press({K::PgUp, K::F4, K::F10});
    const Console::Headless::Halted h = Run();
    EXPECT_EQ(Data(), original) << c.what;
    if (c.refused) {
      EXPECT_EQ(h.Code, Base::SameFileError) << c.what;
      EXPECT_EQ(h.Report, "Runtime error 202 at ExportRecords/open.\r\n") << c.what;
      EXPECT_EQ(h.Note, SameFileNote) << c.what;
      EXPECT_EQ(Names_Here(), "dalvex.dat dalvex.txt") << c.what;
    } else {
      EXPECT_EQ(h.Code, 0) << c.what << ": " << h.Report << h.Note;
      EXPECT_TRUE(Is_Regular("dalvex.txt")) << c.what;
      EXPECT_EQ(To_String(Read_File("dalvex.txt")), Sample_Listing()) << c.what;
    }
  }
}

TEST_F(Listing, BatchListingNeverWritesIntoTheDataFile) {
  ASSERT_EQ(link("dalvex.dat", "dalvex.txt"), 0);
  Outcome r = Run_Program({"--export"});
  EXPECT_EQ(r.code, Base::SameFileError);
  EXPECT_EQ(r.out, "Runtime error 202 at ExportRecords/open.\r\n");
  EXPECT_EQ(r.err, std::string(SameFileNote) + "\n");
  EXPECT_EQ(Data(), original);
  // The data file itself named dalvex.txt.
  ASSERT_EQ(unlink("dalvex.dat"), 0);
  r = Run_Program({"--export", "dalvex.txt"});
  EXPECT_EQ(r.code, Base::SameFileError);
  EXPECT_NE(r.err.find("same file as \"dalvex.txt\""), std::string::npos) << r.err;
  EXPECT_EQ(Read_File("dalvex.txt"), original);
  EXPECT_EQ(Names_Here(), "dalvex.txt");
}

TEST_F(Listing, WhateverDalvexTxtIsTheListingReplacesItOrFailsClearly) {
  const Bytes victim = {'k', 'e', 'e', 'p'};
  struct Case {
    const char* what;
    void (*make)();
    int code;         // 0: the listing is written
    const char* err;  // the reason on standard error
  };
  const Case cases[] = {
      {"symbolic link to another file",
       [] {
         Write_File("victim", {'k', 'e', 'e', 'p'});
         (void)!symlink("victim", "dalvex.txt");
       },
       0, ""},
      {"dangling symbolic link", [] { (void)!symlink("nowhere/at/all", "dalvex.txt"); }, 0, ""},
      {"FIFO", [] { (void)!mkfifo("dalvex.txt", 0644); }, 0, ""},
      {"directory", [] { (void)!mkdir("dalvex.txt", 0755); }, EISDIR, "Is a directory"},
  };
  for (const Case& c : cases) {
    (void)!std::system("rm -rf dalvex.txt victim");
    c.make();
    // In a child with a bound: a FIFO that blocks the open fails the case.
    const Outcome r = Run_Program({"--export"}, [] { alarm(20); });
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.out << r.err;
    EXPECT_EQ(Data(), original) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(r.err, "") << c.what;
      // (A FIFO left there would block the read.)
      ASSERT_TRUE(Is_Regular("dalvex.txt")) << c.what;
      EXPECT_EQ(To_String(Read_File("dalvex.txt")), Sample_Listing()) << c.what;
    } else {
      EXPECT_EQ(r.out, Records::Runtime_Error_Report(c.code, "ExportRecords/open")) << c.what;
      EXPECT_EQ(r.err, std::string("quilvermarch: cannot write \"dalvex.txt\": ") + c.err + "\n")
          << c.what;
    }
    if (access("victim", F_OK) == 0) {
      EXPECT_EQ(Read_File("victim"), victim) << c.what;
    }
    const std::string names = Names_Here();
    EXPECT_EQ(names.find(".tmp"), std::string::npos) << c.what << ": " << names;
  }
}

TEST_F(Listing, ModesOfANewAndOfAnExistingListing) {
  const mode_t old_mask = umask(027);
  Press({K::F4, K::F10});
  EXPECT_EQ(Run().Code, 0);
  struct stat st {};
  ASSERT_EQ(stat("dalvex.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(chmod("dalvex.txt", 0604), 0);
  Cli::Reset_State();
  Console::Headless::Start();
  Press({K::F4, K::F10});
  EXPECT_EQ(Run().Code, 0);
  ASSERT_EQ(stat("dalvex.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  umask(old_mask);
}

TEST_F(Listing, AReadOnlyListingIsRefusedAsBefore) {
  // As root every file is writable: the case runs as user nobody then.
  Write_File("dalvex.txt", {'o', 'l', 'd'});
  ASSERT_EQ(chmod("dalvex.txt", 0444), 0);
  ASSERT_EQ(chmod(".", 0777), 0);
  ASSERT_EQ(chmod("dalvex.dat", 0666), 0);
  const Outcome r = Run_Program({"--export"}, [] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
  });
  EXPECT_EQ(r.code, EACCES) << r.out << r.err;
  EXPECT_EQ(r.out, "Runtime error 013 at ExportRecords/open.\r\n");
  EXPECT_EQ(r.err, "quilvermarch: cannot write \"dalvex.txt\": Permission denied\n");
  EXPECT_EQ(To_String(Read_File("dalvex.txt")), "old");
  EXPECT_EQ(Names_Here(), "dalvex.dat dalvex.txt");
}

// A signal that ends the program while the listing is written removes the
// new file and leaves the old listing whole (the batch modes' handlers; the
// terminal's are tested end to end).
TEST_F(Listing, AnEndingSignalRemovesTheNewFile) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Write_File("dalvex.txt", {'o', 'l', 'd'});
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      Records::Guard_Signals_With_Outputs();
      Records::OutputFile out;
      if (Records::Open_Output("dalvex.txt", {}, out) != 0) _exit(97);
      if (Records::Write_Output(out, "new", 3) != 0) _exit(98);
      raise(sig);
      _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": status " << status;
    EXPECT_EQ(To_String(Read_File("dalvex.txt")), "old") << sig;
    EXPECT_EQ(Names_Here(), "dalvex.dat dalvex.txt") << sig;
  }
}

// Every signal whose default action ends the process, arriving while the
// batch listing writes its new file: the new file goes and the old listing
// stays, then the signal ends the program. SIGXFSZ is ignored and the listing
// goes on; so does a signal that was ignored when the program started.
struct Listing_Signal {
  int sig;
  bool ignored_at_start;
};
Listing_Signal listing_signal;

ssize_t Signal_While_Listing(int fd, const void* data, size_t n) {
  if (fd == Records::RecordFile.Listing.Fd) raise(listing_signal.sig);
  return ::write(fd, data, n);
}

TEST_F(Listing, EveryEndingSignalRemovesTheBatchListingsNewFile) {
  std::vector<Listing_Signal> cases;
  for (int sig : Test_Signals::Signals_That_End_A_Process()) cases.push_back({sig, false});
  cases.push_back({SIGHUP, true});
  for (const Listing_Signal& c : cases) {
    SCOPED_TRACE(Test_Signals::Signal_Name(c.sig) +
                 (c.ignored_at_start ? ", ignored at start" : ""));
    Write_File("dalvex.txt", {'o', 'l', 'd'});
    listing_signal = c;
    const Outcome r = Run_Program({"--export"}, [] {
      // As a program starts: the default action (no sanitizer's handler
      // before ours), or ignored.
      signal(listing_signal.sig, listing_signal.ignored_at_start ? SIG_IGN : SIG_DFL);
      Records::Seam.Files.Write = Signal_While_Listing;
    });
    if (c.sig == SIGXFSZ || c.ignored_at_start) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(To_String(Read_File("dalvex.txt")), Sample_Listing());
    } else {
      EXPECT_EQ(r.code, 128 + c.sig) << r.err;
      EXPECT_EQ(To_String(Read_File("dalvex.txt")), "old");
    }
    EXPECT_EQ(Names_Here(), "dalvex.dat dalvex.txt") << "the new file was left behind";
    EXPECT_EQ(Data(), original);
    ASSERT_EQ(std::system("rm -f .dalvex.txt.*"), 0);  // the next case starts clean
  }
}

// An ending signal that comes while the import writes its records (here
// between the first and the second) waits until the last of them is written,
// so the file never holds some of the new records and some of the old.
int import_signal = 0;

ssize_t Signal_While_Importing(int fd, const void* data, size_t n, off_t at) {
  if (n == Records::RecordSize && at == 9 * Records::RecordSize) raise(import_signal);
  return ::pwrite(fd, data, n, at);
}

TEST_F(Listing, AnEndingSignalWaitsForTheImportsLastRecord) {
  const std::string input = "{\"Rec\":5,\"Price\":1}\n{\"Rec\":9,\"Price\":2}\n";
  Write_File("t.jsonl", Bytes(input.begin(), input.end()));
  ASSERT_NE(Price_Of(original, 5), 1);
  ASSERT_NE(Price_Of(original, 9), 2);
  for (int sig : Test_Signals::Signals_That_End_A_Process()) {
    if (sig == SIGXFSZ) continue;  // ignored: the import goes on
    SCOPED_TRACE(Test_Signals::Signal_Name(sig));
    Write_File("dalvex.dat", original);
    import_signal = sig;
    const Outcome r = Run_Program({"--import=t.jsonl"}, [] {
      signal(import_signal, SIG_DFL);  // no sanitizer's handler
      Records::Seam.Files.Pwrite = Signal_While_Importing;
    });
    EXPECT_EQ(r.code, 128 + sig) << r.err;
    EXPECT_EQ(Price_Of(Data(), 5), 1);
    EXPECT_EQ(Price_Of(Data(), 9), 2) << "the signal ended the import between its records";
  }
}

TEST(Output, CommitAndAbandon) {
  char tmpl[] = "/tmp/qv-out-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string target = dir + "/list.txt";
  Records::OutputFile out;
  ASSERT_EQ(Records::Open_Output(target, {}, out), 0);
  EXPECT_EQ(out.Temp.rfind(dir + "/.list.txt.", 0), 0u) << out.Temp;  // beside the target
  ASSERT_EQ(Records::Write_Output(out, "abc", 3), 0);
  EXPECT_NE(access(target.c_str(), F_OK), 0) << "the target before the commit";
  ASSERT_EQ(Records::Commit_Output(out), 0);
  EXPECT_EQ(To_String(Read_File(target)), "abc");
  EXPECT_TRUE(out.Temp.empty());

  ASSERT_EQ(Records::Open_Output(target, {}, out), 0);
  const std::string temp = out.Temp;
  ASSERT_EQ(Records::Write_Output(out, "xyz", 3), 0);
  Records::Abandon_Output(out);
  Records::Abandon_Output(out);
  EXPECT_EQ(To_String(Read_File(target)), "abc");
  EXPECT_NE(access(temp.c_str(), F_OK), 0);
  EXPECT_EQ(out.Fd, -1);
  // A guarded descriptor open on the target: nothing is created.
  const int fd = ::open(target.c_str(), O_RDONLY);
  EXPECT_EQ(Records::Open_Output(target, {-1, fd}, out), Base::SameFileError);
  EXPECT_TRUE(out.Temp.empty());
  ::close(fd);
  EXPECT_EQ(Records::Open_Output(dir + "/", {}, out), EISDIR);
  EXPECT_EQ(Records::Open_Output(dir + "/no/such/list.txt", {}, out), ENOENT);
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(Output, PrintableText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"dalvex.txt", "dalvex.txt"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {std::string("n\0l", 3), "n\\x00l"},
      {"tab\there\nline\r", "tab\\x09here\\x0aline\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x99\x82",
       "\xc3\xa9t\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x99\x82"},
      {"c1 \xc2\x9b"
       "1m",
       "c1 \\xc2\\x9b1m"},                   // U+009B, the 8-bit CSI, in UTF-8
      {"last \xc2\x9f", "last \\xc2\\x9f"},  // U+009F, the last of C1
      {"raw \x9b"
       "1m \x85",
       "raw \\x9b1m \\x85"},                           // C1 bytes of an 8-bit terminal
      {"cp437 \xc4\xb3 \xe9", "cp437 \xc4\xb3 \xe9"},  // bytes above 0x9F stay
      {"\xe2\x80", "\xe2\\x80"},                       // a cut character: the C1-range byte escaped
      {"\xc4\x9b", "\xc4\x9b"},                        // U+011B stays whole
  };
  for (const Case& c : cases) EXPECT_EQ(Base::Printable_Text(c.in), c.out) << c.out;
}

TEST_F(Listing, NamesWithControlCharactersAreEscapedOnStandardError) {
  const std::string name = "no\x1b]0;owned\x07.dat";
  Outcome r = Run_Program({"--export", name});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("\"no\\x1b]0;owned\\x07.dat\""), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  r = Run_Program({"--\x1b[31m"});
  EXPECT_EQ(r.code, Base::UsageExitCode);
  EXPECT_NE(r.err.find("'--\\x1b[31m'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace AppTest
