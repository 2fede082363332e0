// The import's rollback journal. An import is run once on a recording layer
// over the file operations; then again and again with one call failing, and
// in a child process killed right after one call, for every call in turn.
// After each, the next start (the editor's or another import's) must find
// the data file wholly old or wholly new, and leave no journal behind. Then
// the journals a start must not act on: one of another file, one that is not
// whole, one that a mode that only reads finds; and a folder the journal
// cannot be written to.
#include "records/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace AppTest {
namespace {

// The exit of a child the recording layer killed.
constexpr int KilledCode = 123;

// The recording layer: every file call by its kind and the file it works on
// ("write data", "unlink journal", "fsync folder"), one of them failing or
// the process ending right after one.
struct Layer {
  std::vector<std::string> calls;
  std::vector<std::string> fds;  // what each open descriptor is, by number
  int fail_at = -1;              // this call fails
  int error = EIO;               // with this error number; 0: a short write
  bool writes_after = false;     // and every write after it too
  int kill_at = -1;              // the process ends right after this call
} L;

std::string What(const char* path, int flags) {
  const std::string p = path;
  if (flags & O_DIRECTORY) return "folder";
  if (p.size() > 8 && p.compare(p.size() - 8, 8, ".journal") == 0) return "journal";
  return "data";
}
std::string Fd_Name(int fd) {
  return fd >= 0 && static_cast<size_t>(fd) < L.fds.size() ? L.fds[fd] : "?";
}
// Records the call; true when it is the one that fails (errno set).
bool Fails(const std::string& call) {
  L.calls.push_back(call);
  const int i = static_cast<int>(L.calls.size()) - 1;
  const bool later_write =
      L.writes_after && L.fail_at >= 0 && i > L.fail_at && call.rfind("write", 0) == 0;
  if (i != L.fail_at && !later_write) return false;
  errno = L.error == 0 ? ENOSPC : L.error;
  return true;
}
// After a call has had its effect: the process may end here.
template <typename T>
T Done(T result) {
  if (static_cast<int>(L.calls.size()) - 1 == L.kill_at) _exit(KilledCode);
  return result;
}

int Rec_Open(const char* path, int flags, mode_t mode) {
  if (Fails(((flags & O_CREAT) ? "create " : "open ") + What(path, flags))) return -1;
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) {
    if (L.fds.size() <= static_cast<size_t>(fd)) L.fds.resize(fd + 1);
    L.fds[fd] = What(path, flags);
  }
  return Done(fd);
}
off_t Rec_Lseek(int fd, off_t at, int whence) {
  if (Fails("lseek " + Fd_Name(fd))) return -1;
  return Done(::lseek(fd, at, whence));
}
ssize_t Rec_Read(int fd, void* b, size_t n) {
  if (Fails("read " + Fd_Name(fd))) return -1;
  return Done(::read(fd, b, n));
}
ssize_t Rec_Write(int fd, const void* b, size_t n) {
  if (Fails("write " + Fd_Name(fd)) && L.error != 0) return -1;
  // A short write stores all but the last byte.
  const bool short_write = static_cast<int>(L.calls.size()) - 1 == L.fail_at && L.error == 0;
  return Done(::write(fd, b, short_write && n > 1 ? n - 1 : n));
}
int Rec_Close(int fd) {
  const bool fails = Fails("close " + Fd_Name(fd));
  const int r = ::close(fd);
  if (fails) return -1;
  return Done(r);
}
int Rec_Fdatasync(int fd) {
  if (Fails("fdatasync " + Fd_Name(fd))) return -1;
  return Done(::fdatasync(fd));
}
int Rec_Fsync(int fd) {
  if (Fails("fsync " + Fd_Name(fd))) return -1;
  return Done(::fsync(fd));
}
int Rec_Rename(const char* from, const char* to) {
  if (Fails("rename")) return -1;
  return Done(::rename(from, to));
}
int Rec_Fstat(int fd, struct stat* st) {
  if (Fails("fstat " + Fd_Name(fd))) return -1;
  return Done(::fstat(fd, st));
}
ssize_t Rec_Readlink(const char* path, char* b, size_t n) {
  if (Fails("readlink")) return -1;
  return Done(::readlink(path, b, n));
}
int Rec_Unlink(const char* path) {
  if (Fails("unlink " + What(path, 0))) return -1;
  return Done(::unlink(path));
}

void Use_Layer(const Layer& with) {
  L = with;
  App::seam.files =
      App::File_Ops{Rec_Open,  Rec_Lseek,  Rec_Read,  Rec_Write,    Rec_Close, Rec_Fdatasync,
                    Rec_Fsync, Rec_Rename, Rec_Fstat, Rec_Readlink, Rec_Unlink};
}

int Index_Of(const std::vector<std::string>& calls, const std::string& call) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i] == call) return static_cast<int>(i);
  return -1;
}

App::Options Import_Of(const std::string& file, const std::string& data = "dalvex.dat") {
  App::Options o;
  o.import_file = file;
  o.data_file = data;
  return o;
}

// The identity the data file keeps through an import and its rollback.
struct Identity {
  ino_t ino;
  mode_t mode;
  uid_t uid;
  nlink_t links;
  bool operator==(const Identity&) const = default;
};
Identity Identity_Of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_mode, st.st_uid, st.st_nlink};
}

// The two starts that write: the editor's, before its screen, and an import
// that changes nothing. 0 and the lines on standard error, or the code.
struct Start {
  const char* name;
  int (*run)();
};
// The editor as the program starts it: the claim before the terminal, then
// the start-up on the headless console, ended at once with F10. An ending on
// the screen gives its line for standard error as the note.
std::string Editor_Note;
int Start_Editor() {
  const int claimed = App::Claim_Data_File("dalvex.dat");
  if (claimed != 0) return claimed;
  Headless::Start();
  Headless::Set_Mouse(false);
  KeyScript::Reset_Mouse();
  Press(K::F10);
  try {
    App::Edit("dalvex.dat");
  } catch (const Headless::Halted& h) {
    if (!h.note.empty()) Editor_Note = h.note + "\n";
    return h.code;
  } catch (const Headless::Input_Exhausted&) {
  }
  return -1;
}
const Start Starts[] = {
    {"the editor", Start_Editor},
    {"an import", [] { return App::Batch_Import(Import_Of("same.csv")); }},
};
std::pair<int, std::string> Next_Start(const Start& s, const Layer* with = nullptr) {
  App::Reset_State();
  if (with) Use_Layer(*with);
  testing::internal::CaptureStderr();
  Editor_Note.clear();
  const int code = s.run();
  std::string err = testing::internal::GetCapturedStderr() + Editor_Note;
  App::Reset_State();
  // The import's own summary: what the journal did comes before it.
  const std::string summary =
      "quilvermarch: \"dalvex.dat\": no record changed; the table held 1 of the 200 records; the "
      "others are kept\n";
  if (err.size() >= summary.size() &&
      err.compare(err.size() - summary.size(), summary.size(), summary) == 0)
    err.resize(err.size() - summary.size());
  return {code, err};
}

class Journal : public Scenario {
 protected:
  Bytes changed;  // the data file after the import
  Identity identity{};

  // The data file reached through a link into a folder, with a second hard
  // link: the journal lies beside the file the link reaches.
  void SetUp() override {
    Scenario::SetUp();
    ASSERT_EQ(unlink("dalvex.dat"), 0);
    ASSERT_EQ(mkdir("store", 0755), 0);
    Write_File("store/items.dat", original);
    ASSERT_EQ(chmod("store/items.dat", 0640), 0);
    ASSERT_EQ(link("store/items.dat", "store/items.bak"), 0);
    ASSERT_EQ(symlink("store/items.dat", "dalvex.dat"), 0);
    identity = Identity_Of("store/items.dat");
    // Records 1, 2, 100 and 200 get new prices; "same.csv" gives record 7
    // the price it has.
    std::string csv = "Rec,Price\n";
    for (int n : {1, 2, 100, 200}) csv += std::to_string(n) + "," + std::to_string(n + 7) + "\n";
    Write_File("t.csv", Bytes(csv.begin(), csv.end()));
    const std::string same = "Rec,Price\n7," + std::to_string(Price_Of(original, 7)) + "\n";
    Write_File("same.csv", Bytes(same.begin(), same.end()));
    // "all.csv" changes every record.
    std::string all = "Rec,Prob\n";
    for (int n = 1; n <= 200; ++n) all += std::to_string(n) + "," + std::to_string(n * 3) + "\n";
    Write_File("all.csv", Bytes(all.begin(), all.end()));
    changed = original;
    for (int n : {1, 2, 100, 200}) {
      Rec(changed, n)[32] = static_cast<uint8_t>(n + 7);
      Rec(changed, n)[33] = 0;
    }
  }

  void Reset_Files() {
    App::Reset_State();
    Write_File("store/items.dat", original);  // in place: the same inode
  }

  // The import's calls when nothing fails.
  std::vector<std::string> Clean_Calls() {
    Reset_Files();
    Use_Layer({});
    testing::internal::CaptureStderr();
    const int code = App::Batch_Import(Import_Of("t.csv"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(Read_File("store/items.dat"), changed);
    return L.calls;
  }

  // The data file whole, under its own identity, and no journal beside it.
  void Expect_Whole(const Bytes& want, const std::string& what) {
    const Bytes now = Read_File("store/items.dat");
    EXPECT_TRUE(now == want) << what << ": "
                             << (now == original  ? "old"
                                 : now == changed ? "new"
                                                  : "neither old nor new");
    EXPECT_EQ(Identity_Of("store/items.dat"), identity) << what;
    EXPECT_EQ(Test_Files::Names_In("store"), "items.bak items.dat") << what;
    EXPECT_EQ(Names_Here(), "all.csv dalvex.dat same.csv store t.csv") << what;
  }
};

TEST_F(Journal, TheImportWritesTheJournalBesideTheLinksTargetFirstAndRemovesItLast) {
  const std::vector<std::string> calls = Clean_Calls();
  const int created = Index_Of(calls, "create journal");
  const int removed = Index_Of(calls, "unlink journal");
  int last_sync = -1;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i] == "fdatasync data") last_sync = static_cast<int>(i);
  ASSERT_GE(created, 0);
  // Before the first record: the journal on the disk, and its folder.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + created, calls.begin() + created + 9),
            (std::vector<std::string>{"create journal", "write journal", "fsync journal",
                                      "close journal", "open folder", "fsync folder",
                                      "close folder", "lseek data", "write data"}));
  // After the records are on the disk: the journal removed, the folder flushed.
  EXPECT_LT(last_sync, removed);
  EXPECT_EQ(
      std::vector<std::string>(calls.begin() + removed, calls.end()),
      (std::vector<std::string>{"unlink journal", "open folder", "fsync folder", "close folder"}));
  Expect_Whole(changed, "the import");
}

TEST_F(Journal, EveryCallOfAnImportFailingInTurn) {
  const std::vector<std::string> calls = Clean_Calls();
  struct Kind {
    const char* name;
    const char* op;  // the calls it is tried on: those that begin so
    int error;
    bool writes_after;
  };
  const Kind kinds[] = {
      {"EIO", "", EIO, false},
      {"ENOSPC", "write", ENOSPC, false},
      {"a short write", "write", 0, false},
      {"EIO on every write from there on", "write", EIO, true},
  };
  std::set<std::string> used;
  for (size_t i = 0; i < calls.size(); ++i) {
    for (const Kind& k : kinds) {
      if (calls[i].rfind(k.op, 0) != 0) continue;
      used.insert(k.name);
      for (const Start& s : Starts) {
        const std::string what = "call " + std::to_string(i) + " (" + calls[i] + ") failing with " +
                                 k.name + ", then " + s.name;
        Reset_Files();
        Use_Layer({{}, {}, static_cast<int>(i), k.error, k.writes_after, -1});
        testing::internal::CaptureStderr();
        const int code = App::Batch_Import(Import_Of("t.csv"));
        const std::string err = testing::internal::GetCapturedStderr();
        const std::vector<std::string> made = L.calls;
        if (code == 0) {
          // Only a failure the program takes up again (a short journal write).
          Expect_Whole(changed, what + ": " + err);
          continue;
        }
        EXPECT_NE(err.find("\"dalvex.dat\""), std::string::npos) << what << ": " << err;
        // "nothing was written": not one record was.
        if (err.find("nothing was written") != std::string::npos) {
          EXPECT_EQ(Index_Of(made, "write data"), -1) << what;
          EXPECT_EQ(Read_File("store/items.dat"), original) << what;
        }
        // Once a record was written, the report says how the file was left,
        // and it is so before any start.
        const bool undone = err.find("nothing was changed") != std::string::npos;
        const bool kept = err.find("was kept, and the next start") != std::string::npos;
        const bool done = err.find("the records were written") != std::string::npos;
        if (Index_Of(made, "write data") != -1) {
          EXPECT_TRUE(undone || kept || done) << what << ": " << err;
        }
        if (undone && err.find("stays until") == std::string::npos) {
          EXPECT_EQ(Read_File("store/items.dat"), original) << what;
          EXPECT_NE(access("store/items.dat.journal", F_OK), 0) << what;
        }
        if (kept) {
          EXPECT_EQ(access("store/items.dat.journal", F_OK), 0) << what;
        }
        const auto [next, note] = Next_Start(s);
        EXPECT_EQ(next, 0) << what << ": " << note;
        // Written but not certain to stay so after a power failure; every
        // other failure leaves the old file.
        Expect_Whole(done ? changed : original, what + ": " + err + note);
      }
    }
  }
  for (const Kind& k : kinds) EXPECT_EQ(used.count(k.name), 1u) << k.name << " never injected";
}

TEST_F(Journal, KilledAfterEveryCallOfAnImportTheNextStartFindsItWhole) {
  const std::vector<std::string> calls = Clean_Calls();
  const int removed = Index_Of(calls, "unlink journal");
  bool saw_rollback = false, saw_torn = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    for (const Start& s : Starts) {
      const std::string what =
          "killed after call " + std::to_string(i) + " (" + calls[i] + "), then " + s.name;
      Reset_Files();
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        Use_Layer({{}, {}, -1, EIO, false, static_cast<int>(i)});
        _exit(App::Batch_Import(Import_Of("t.csv")));
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == KilledCode) << what;
      const bool journal = access("store/items.dat.journal", F_OK) == 0;
      EXPECT_EQ(journal, Index_Of(calls, "create journal") <= static_cast<int>(i) &&
                             static_cast<int>(i) < removed)
          << what;
      const auto [next, note] = Next_Start(s);
      EXPECT_EQ(next, 0) << what << ": " << note;
      const bool put_back = note.find("put back") != std::string::npos;
      saw_rollback |= put_back;
      saw_torn |= note.find("before it wrote any record") != std::string::npos;
      EXPECT_EQ(!note.empty(), journal) << what << ": " << note;
      // The import counts from the moment its journal is gone.
      Expect_Whole(static_cast<int>(i) >= removed ? changed : original, what + ": " + note);
    }
  }
  EXPECT_TRUE(saw_rollback);
  EXPECT_TRUE(saw_torn);
}

// The import of every record killed as SIGKILL would, after each write of
// a record: the next start always puts all 200 back.
TEST_F(Journal, AnImportOfEveryRecordKilledInTheMiddle) {
  for (int kill_after : {1, 2, 100, 199, 200}) {
    const std::string what = "killed after record write " + std::to_string(kill_after);
    Reset_Files();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      static int writes, limit;
      writes = 0;
      limit = kill_after;
      App::seam.files.write = [](int fd, const void* b, size_t n) {
        const ssize_t r = ::write(fd, b, n);
        if (n == App::RecordSize && ++writes == limit) raise(SIGKILL);
        return r;
      };
      _exit(App::Batch_Import(Import_Of("all.csv")));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what;
    const Bytes torn = Read_File("store/items.dat");
    EXPECT_NE(torn, original) << what;
    const auto [next, note] = Next_Start(Starts[0]);
    EXPECT_EQ(next, 0) << what;
    EXPECT_EQ(note,
              "quilvermarch: \"dalvex.dat\": an import was cut short; 200 records put back "
              "as they were before it, from the journal \"store/items.dat.journal\"\n")
        << what;
    Expect_Whole(original, what);
  }
}

// A journal left by an import killed after its second record, as a start
// finds it.
class Leftover : public Scenario {
 protected:
  Bytes cut;  // the data file as the killed import left it

  void SetUp() override {
    Scenario::SetUp();
    const std::string csv = "Rec,Price\n3,1\n4,2\n5,3\n";
    Write_File("t.csv", Bytes(csv.begin(), csv.end()));
    const std::string same = "Rec,Price\n7," + std::to_string(Price_Of(original, 7)) + "\n";
    Write_File("same.csv", Bytes(same.begin(), same.end()));
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      App::seam.files.write = [](int fd, const void* b, size_t n) {
        static int records = 0;
        const ssize_t r = ::write(fd, b, n);
        if (n == App::RecordSize && ++records == 2) _exit(KilledCode);
        return r;
      };
      _exit(App::Batch_Import(Import_Of("t.csv")));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == KilledCode);
    cut = Data();
    ASSERT_EQ(Price_Of(cut, 4), 2);
    ASSERT_EQ(Price_Of(cut, 5), Price_Of(original, 5));
    ASSERT_EQ(Names_Here(), "dalvex.dat dalvex.dat.journal same.csv t.csv");
  }
};

// The modes that only read take no part: beside a whole journal they refuse
// and leave both files; beside one that is not whole they run as usual.
TEST_F(Leftover, TheModesThatOnlyReadRefuseBesideAWholeJournal) {
  const Bytes journal = Read_File("dalvex.dat.journal");
  const std::vector<std::vector<std::string>> modes = {
      {"--export"},
      {"--export", "--format=csv", "--output=-"},
      {"--import=t.csv", "--dry-run"},
  };
  for (const auto& args : modes) {
    const Outcome r = Run_Program(args);
    EXPECT_EQ(r.code, App::JournalPendingError) << args[0] << args.size() << r.err;
    EXPECT_EQ(r.err,
              "quilvermarch: \"dalvex.dat\": an import was cut short, and the journal "
              "\"dalvex.dat.journal\" holds the old bytes of 3 records; start the editor or run "
              "the import to put them back\n")
        << args[0] << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Data(), cut);
    EXPECT_EQ(Read_File("dalvex.dat.journal"), journal);
    EXPECT_EQ(Names_Here(), "dalvex.dat dalvex.dat.journal same.csv t.csv");
  }
  // Not whole: as if there were none.
  Bytes torn = journal;
  torn.resize(torn.size() - 1);
  Write_File("dalvex.dat.journal", torn);
  for (const auto& args : modes) {
    const Outcome r = Run_Program(args);
    EXPECT_EQ(r.code, 0) << args[0] << args.size() << r.err;
    EXPECT_EQ(Read_File("dalvex.dat.journal"), torn);
  }
  unlink("dalvex.txt");
}

// The editor started from the command line puts the old records back before
// its screen starts, and says so on one line; here no terminal follows.
TEST_F(Leftover, TheEditorPutsTheOldRecordsBackBeforeItsScreen) {
  const Identity before = Identity_Of("dalvex.dat");
  // Without a controlling terminal the editor ends after its start.
  const Outcome r = Run_Program({"dalvex.dat"}, [] { setsid(); });
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "quilvermarch: \"dalvex.dat\": an import was cut short; 3 records put back as they "
            "were before it, from the journal \"dalvex.dat.journal\"\n");
  EXPECT_EQ(Data(), original);
  EXPECT_EQ(Identity_Of("dalvex.dat"), before);
  EXPECT_EQ(Names_Here(), "dalvex.dat same.csv t.csv");
  // The next start finds nothing to do.
  const Outcome again = Run_Program({"--import=t.csv"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.err,
            "quilvermarch: \"dalvex.dat\": 3 records changed: 3, 4, 5; the table held 3 of the 200 "
            "records; the others are kept\n");
  EXPECT_EQ(Price_Of(Data(), 5), 3);
}

// The rollback itself failing at any call: the start refuses, and the
// journal stays until a start puts the old records back whole.
TEST_F(Leftover, EveryCallOfARollbackFailingInTurn) {
  const Bytes journal = Read_File("dalvex.dat.journal");
  const Layer clean;
  ASSERT_EQ(Next_Start(Starts[0], &clean).first, 0);
  const std::vector<std::string> calls = L.calls;
  ASSERT_NE(Index_Of(calls, "unlink journal"), -1);
  ASSERT_EQ(Data(), original);
  for (size_t i = 0; i < calls.size(); ++i) {
    for (const Start& s : Starts) {
      const std::string what =
          "call " + std::to_string(i) + " (" + calls[i] + ") failing, " + s.name;
      Write_File("dalvex.dat", cut);
      Write_File("dalvex.dat.journal", journal);
      const Layer failing{{}, {}, static_cast<int>(i), EIO, false, -1};
      const auto [code, note] = Next_Start(s, &failing);
      const bool gone = access("dalvex.dat.journal", F_OK) != 0;
      if (code != 0) {
        // Refused: either the journal is kept or the old records are back.
        EXPECT_TRUE(!gone || Data() == original) << what << ": " << note;
      } else {
        EXPECT_EQ(Data(), original) << what << ": " << note;
      }
      const auto [again, note2] = Next_Start(s);
      EXPECT_EQ(again, 0) << what << ": " << note2;
      EXPECT_EQ(Data(), original) << what;
      EXPECT_EQ(Names_Here(), "dalvex.dat same.csv t.csv") << what;
    }
  }
}

// A journal a writing start must not act on.
TEST_F(Leftover, AJournalOfAnotherFileIsKeptAndOneNotWholeIsRemoved) {
  const Bytes journal = Read_File("dalvex.dat.journal");
  struct Case {
    const char* what;
    void (*change)(Bytes& data, Bytes& journal);
    bool whole;  // the journal passes its checksum
  };
  const Case cases[] = {
      {"the data file one byte longer", [](Bytes& d, Bytes&) { d.push_back(0); }, true},
      {"the data file one record shorter", [](Bytes& d, Bytes&) { d.resize(d.size() - 195); },
       true},
      {"the data file replaced by a copy",
       [](Bytes&, Bytes&) {
         // The old file stays, so that the copy cannot be given its inode.
         ASSERT_EQ(link("dalvex.dat", "held.dat"), 0);
         const Bytes b = Read_File("dalvex.dat");
         Write_File("copy.dat", b);
         ASSERT_EQ(rename("copy.dat", "dalvex.dat"), 0);
       },
       true},
      {"an old byte of the journal changed", [](Bytes&, Bytes& j) { j[100] ^= 1; }, false},
      {"the checksum changed", [](Bytes&, Bytes& j) { j.back() ^= 0x80; }, false},
      {"the journal cut short", [](Bytes&, Bytes& j) { j.resize(j.size() / 2); }, false},
      {"the journal empty", [](Bytes&, Bytes& j) { j.clear(); }, false},
  };
  for (const Case& c : cases) {
    for (const Start& s : Starts) {
      const std::string what = std::string(c.what) + ", then " + s.name;
      Bytes d = cut, j = journal;
      c.change(d, j);
      if (d != cut) Write_File("dalvex.dat", d);
      Write_File("dalvex.dat.journal", j);
      const Bytes data = Data();
      const auto [code, note] = Next_Start(s);
      if (c.whole) {
        EXPECT_EQ(code, App::JournalMismatchError) << what;
        EXPECT_EQ(note,
                  "quilvermarch: the journal \"dalvex.dat.journal\" of an import that was cut "
                  "short does not match \"dalvex.dat\" (another file, or the file was replaced or "
                  "restored since); both were left as they are: move the journal away once the "
                  "data file is as it should be\n")
            << what;
        EXPECT_EQ(Data(), data) << what;
        EXPECT_EQ(Read_File("dalvex.dat.journal"), j) << what;
      } else {
        EXPECT_EQ(code, 0) << what << ": " << note;
        EXPECT_EQ(note,
                  "quilvermarch: \"dalvex.dat\": removed the journal \"dalvex.dat.journal\" of an "
                  "import that was cut short before it wrote any record\n")
            << what;
        EXPECT_EQ(Data(), data) << what;
        EXPECT_EQ(Names_Here(), "dalvex.dat same.csv t.csv") << what;
      }
      if (access("held.dat", F_OK) == 0) {
        ASSERT_EQ(rename("held.dat", "dalvex.dat"), 0);
      }
      Write_File("dalvex.dat", cut);
    }
  }
  // A FIFO by the journal's name is no journal: never waited on, never removed.
  ASSERT_NE(access("dalvex.dat.journal", F_OK), 0);  // the last case removed it
  ASSERT_EQ(mkfifo("dalvex.dat.journal", 0600), 0);
  for (const Start& s : Starts) {
    const auto [code, note] = Next_Start(s);
    EXPECT_EQ(code, App::JournalMismatchError) << s.name;
    EXPECT_EQ(note,
              "quilvermarch: cannot read the journal \"dalvex.dat.journal\" beside \"dalvex.dat\": "
              "it is not a regular file; both were left as they are\n")
        << s.name;
    struct stat st {};
    EXPECT_TRUE(lstat("dalvex.dat.journal", &st) == 0 && S_ISFIFO(st.st_mode)) << s.name;
    EXPECT_EQ(Data(), cut) << s.name;
  }
}

// A folder the journal cannot be made in: the import writes nothing. As root
// every folder is writable: the case runs as user nobody then.
using Journal_Folder = Scenario;
TEST_F(Journal_Folder, WithoutWritePermissionTheImportWritesNothing) {
  const std::string csv = "Rec,Price\n3,1\n";
  Write_File("t.csv", Bytes(csv.begin(), csv.end()));
  ASSERT_EQ(chmod("dalvex.dat", 0666), 0);
  ASSERT_EQ(chmod("t.csv", 0644), 0);
  ASSERT_EQ(mkdir("out", 0777), 0);  // where user nobody's reports go
  ASSERT_EQ(chmod("out", 0777), 0);
  ASSERT_EQ(chmod(".", 0555), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    const int e = ::open("out/err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, STDERR_FILENO);
    const char* argv[] = {"quilvermarch", "--import=t.csv", nullptr};
    _exit(App::Run(2, const_cast<char**>(argv)));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_EQ(chmod(".", 0755), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EACCES) << status;
  EXPECT_EQ(To_String(Read_File("out/err")),
            "quilvermarch: cannot write the journal \"dalvex.dat.journal\" beside \"dalvex.dat\": "
            "Permission denied; nothing was written\n");
  EXPECT_EQ(Data(), original);
  EXPECT_EQ(Names_Here(), "dalvex.dat out t.csv");
}

}  // namespace
}  // namespace AppTest
