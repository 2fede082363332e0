// The import's rollback journal. An import is run once on a recording layer
// over the file operations; then again and again with one call failing, and
// in a child process killed right after one call, for every call in turn.
// After each, the next start (the editor's or another import's) must find
// the data file wholly old or wholly new, and leave no journal behind. Then
// the journals a start must not act on: one of another file, a damaged one,
// one that a mode that only reads finds, whatever else lies under the
// journal's two names; no output written under them; a folder the journal
// cannot be written to; a file size limit; the journal's bytes and mode.
#include "records/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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

bool Ends_With(const std::string& s, const std::string& end) {
  return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}
std::string What(const char* path, int flags) {
  const std::string p = path;
  if (flags & O_DIRECTORY) return "folder";
  if (Ends_With(p, ".journal")) return "journal";
  if (Ends_With(p, ".journal.new")) return "new journal";
  return "data";
}
// A call of the kind `op` ("write" takes in "pwrite" too).
bool Is_Op(const std::string& call, const std::string& op) {
  return call.rfind(op, 0) == 0 || (!op.empty() && call.rfind("p" + op, 0) == 0);
}
std::string Fd_Name(int fd) {
  return fd >= 0 && static_cast<size_t>(fd) < L.fds.size() ? L.fds[fd] : "?";
}
// Records the call; true when it is the one that fails (errno set).
bool Fails(const std::string& call) {
  L.calls.push_back(call);
  const int i = static_cast<int>(L.calls.size()) - 1;
  const bool later_write =
      L.writes_after && L.fail_at >= 0 && i > L.fail_at && Is_Op(call, "write");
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
ssize_t Rec_Pwrite(int fd, const void* b, size_t n, off_t at) {
  if (Fails("pwrite " + Fd_Name(fd)) && L.error != 0) return -1;
  const bool short_write = static_cast<int>(L.calls.size()) - 1 == L.fail_at && L.error == 0;
  return Done(::pwrite(fd, b, short_write && n > 1 ? n - 1 : n, at));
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
int Rec_Rename_Noreplace(const char* from, const char* to) {
  if (Fails("rename_noreplace " + What(from, 0) + " to " + What(to, 0))) return -1;
  return Done(Records::Rename_Noreplace(from, to));
}

void Use_Layer(const Layer& with) {
  L = with;
  Records::Seam.Files = Records::FileOps{
      Rec_Open,   Rec_Lseek, Rec_Read,     Rec_Write,  Rec_Close,  Rec_Fdatasync,       Rec_Fsync,
      Rec_Rename, Rec_Fstat, Rec_Readlink, Rec_Unlink, Rec_Pwrite, Rec_Rename_Noreplace};
}

int Index_Of(const std::vector<std::string>& calls, const std::string& call) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i] == call) return static_cast<int>(i);
  return -1;
}

Cli::Options Import_Of(const std::string& file, const std::string& data = "dalvex.dat") {
  Cli::Options o;
  o.ImportFile = file;
  o.DataFile = data;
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
  const int claimed = Records::Claim_Data_File("dalvex.dat");
  if (claimed != 0) return claimed;
  Console::Headless::Start();
  Console::Headless::Set_Mouse(false);
  KeyScript::Reset_Mouse();
  Press(K::F10);
  try {
    Editor::Edit("dalvex.dat");
  } catch (const Console::Headless::Halted& h) {
    if (!h.Note.empty()) Editor_Note = h.Note + "\n";
    return h.Code;
  } catch (const Console::Headless::InputExhausted&) {
  }
  return -1;
}
const Start Starts[] = {
    {"the editor", Start_Editor},
    {"an import", [] { return Cli::Batch_Import(Import_Of("same.csv")); }},
};
std::pair<int, std::string> Next_Start(const Start& s, const Layer* with = nullptr) {
  Cli::Reset_State();
  if (with) Use_Layer(*with);
  testing::internal::CaptureStderr();
  Editor_Note.clear();
  const int code = s.run();
  std::string err = testing::internal::GetCapturedStderr() + Editor_Note;
  Cli::Reset_State();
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
    Cli::Reset_State();
    Write_File("store/items.dat", original);  // in place: the same inode
  }

  // The import's calls when nothing fails.
  std::vector<std::string> Clean_Calls() {
    Reset_Files();
    Use_Layer({});
    testing::internal::CaptureStderr();
    const int code = Cli::Batch_Import(Import_Of("t.csv"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(Read_File("store/items.dat"), changed);
    return L.calls;
  }

  // The import of t.csv in a child that the recording layer ends right after
  // call `call`, as a kill would.
  void Kill_Import_After(int call) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      Use_Layer({{}, {}, -1, EIO, false, call});
      _exit(Cli::Batch_Import(Import_Of("t.csv")));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == KilledCode) << "call " << call;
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

// The protocol, call by call from the journal's create to the end, with its
// four flushes and no more: the journal under its new name, its folder once
// it has its name, the records, the folder once the journal is gone. Each
// run of neighbouring records (1-2, 100, 200) is one positioned write.
TEST_F(Journal, TheImportWritesTheJournalBesideTheLinksTargetFirstAndRemovesItLast) {
  const std::vector<std::string> calls = Clean_Calls();
  const int created = Index_Of(calls, "create new journal");
  ASSERT_GE(created, 0);
  EXPECT_EQ(
      std::vector<std::string>(calls.begin() + created, calls.end()),
      (std::vector<std::string>{"create new journal", "write new journal", "fdatasync new journal",
                                "close new journal", "rename_noreplace new journal to journal",
                                "open folder", "fsync folder", "close folder", "pwrite data",
                                "pwrite data", "pwrite data", "fdatasync data", "unlink journal",
                                "open folder", "fsync folder", "close folder"}));
  Expect_Whole(changed, "the import");
}

TEST_F(Journal, EveryCallOfAnImportFailingInTurn) {
  const std::vector<std::string> calls = Clean_Calls();
  struct Kind {
    const char* name;
    const char* op;  // the calls it is tried on: those of this kind (Is_Op)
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
      if (!Is_Op(calls[i], k.op)) continue;
      used.insert(k.name);
      for (const Start& s : Starts) {
        const std::string what = "call " + std::to_string(i) + " (" + calls[i] + ") failing with " +
                                 k.name + ", then " + s.name;
        Reset_Files();
        Use_Layer({{}, {}, static_cast<int>(i), k.error, k.writes_after, -1});
        testing::internal::CaptureStderr();
        const int code = Cli::Batch_Import(Import_Of("t.csv"));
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
          EXPECT_EQ(Index_Of(made, "pwrite data"), -1) << what;
          EXPECT_EQ(Read_File("store/items.dat"), original) << what;
        }
        // Once a record was written, the report says how the file was left,
        // and it is so before any start.
        const bool undone = err.find("nothing was changed") != std::string::npos;
        const bool kept = err.find("was kept, and the next start") != std::string::npos;
        const bool done = err.find("the records were written") != std::string::npos;
        if (Index_Of(made, "pwrite data") != -1) {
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
  const int renamed = Index_Of(calls, "rename_noreplace new journal to journal");
  const int removed = Index_Of(calls, "unlink journal");
  ASSERT_GE(renamed, 0);
  bool saw_rollback = false, saw_torn = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    for (const Start& s : Starts) {
      const std::string what =
          "killed after call " + std::to_string(i) + " (" + calls[i] + "), then " + s.name;
      Reset_Files();
      ASSERT_NO_FATAL_FAILURE(Kill_Import_After(static_cast<int>(i))) << what;
      // The journal under its new name until it is whole on the disk, then
      // under its name, never under both.
      const bool unfinished = access("store/items.dat.journal.new", F_OK) == 0;
      const bool journal = access("store/items.dat.journal", F_OK) == 0;
      EXPECT_EQ(unfinished, Index_Of(calls, "create new journal") <= static_cast<int>(i) &&
                                static_cast<int>(i) < renamed)
          << what;
      EXPECT_EQ(journal, renamed <= static_cast<int>(i) && static_cast<int>(i) < removed) << what;
      const auto [next, note] = Next_Start(s);
      EXPECT_EQ(next, 0) << what << ": " << note;
      if (journal) {
        EXPECT_NE(note.find("put back"), std::string::npos) << what << ": " << note;
        saw_rollback = true;
      }
      if (unfinished) {
        EXPECT_EQ(note,
                  "quilvermarch: \"dalvex.dat\": removed the unfinished journal "
                  "\"store/items.dat.journal.new\" of an import that was cut short before it "
                  "wrote any record\n")
            << what;
        saw_torn = true;
      }
      EXPECT_EQ(!note.empty(), journal || unfinished) << what << ": " << note;
      // The import counts from the moment its journal is gone.
      Expect_Whole(static_cast<int>(i) >= removed ? changed : original, what + ": " + note);
    }
  }
  EXPECT_TRUE(saw_rollback);
  EXPECT_TRUE(saw_torn);
}

// The import of every record (one write of all 200) killed as SIGKILL would,
// once that write has stored some of them: the next start always puts all
// 200 back.
TEST_F(Journal, AnImportOfEveryRecordKilledInTheMiddle) {
  for (int kill_after : {1, 2, 100, 199, 200}) {
    const std::string what = "killed after record " + std::to_string(kill_after) + " was stored";
    Reset_Files();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      static size_t stored;
      stored = static_cast<size_t>(kill_after) * Records::RecordSize;
      Records::Seam.Files.Pwrite = [](int fd, const void* b, size_t n, off_t at) {
        const ssize_t r = ::pwrite(fd, b, std::min(n, stored), at);
        if (n >= stored) raise(SIGKILL);
        return r;
      };
      _exit(Cli::Batch_Import(Import_Of("all.csv")));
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

// The modes a start can be, each run as a script runs it: the editor (which,
// without a terminal, ends once its start is done), an import that changes
// nothing, a dry run and the exports. The first two settle what an import
// left; every one refuses beside what it must not act on.
struct Mode {
  const char* name;
  std::vector<std::string> args;
  bool writes;
  int code;  // its exit once the start is settled
};
const Mode Modes[] = {
    {"the editor", {"dalvex.dat"}, true, 254},  // no terminal
    {"an import", {"--import=same.csv"}, true, 0},
    {"a dry run", {"--import=same.csv", "--dry-run"}, false, 0},
    {"the listing", {"--export"}, false, 0},
    {"a CSV export", {"--export", "--format=csv", "--output=-"}, false, 0},
    {"a workbook export", {"--export", "--format=xlsx", "--output=-"}, false, 0},
};
Outcome Run_Mode(const Mode& m) {
  return Run_Program(m.args, [] { setsid(); });
}

// What may be done to a journal's bytes.
struct Damage {
  const char* what;
  size_t needs;  // the bytes it needs
  void (*apply)(Bytes& b);
};
const Damage Damages[] = {
    {"a byte of its magic flipped", 8, [](Bytes& b) { b[3] ^= 0x20; }},
    {"a byte of its head flipped", 36, [](Bytes& b) { b[17] ^= 0x01; }},
    {"a byte in its middle flipped", 2, [](Bytes& b) { b[b.size() / 2] ^= 0x01; }},
    {"a byte near its end flipped", 8, [](Bytes& b) { b[b.size() - 6] ^= 0x80; }},
    {"cut to half", 2, [](Bytes& b) { b.resize(b.size() / 2); }},
    {"cut to one byte", 2, [](Bytes& b) { b.resize(1); }},
    {"lengthened by a byte", 0, [](Bytes& b) { b.push_back(0); }},
};

// A name as it lies in its folder: its kind, inode, links and bytes.
struct Entry {
  mode_t mode = 0;
  ino_t ino = 0;
  nlink_t links = 0;
  Bytes bytes;
  bool operator==(const Entry&) const = default;
};
Entry Entry_Of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {st.st_mode, st.st_ino, st.st_nlink, S_ISREG(st.st_mode) ? Read_File(path) : Bytes{}};
}

const char* const JournalName = "store/items.dat.journal";
const char* const NewName = "store/items.dat.journal.new";

// A whole journal made by an import killed after each of its calls from the
// journal's rename to its removal, then damaged in each way: every mode
// refuses, names the journal, says how to go on, and leaves the journal and
// the half-imported data file byte for byte as they were.
TEST_F(Journal, ADamagedJournalIsKeptAndEveryModeRefuses) {
  const std::vector<std::string> calls = Clean_Calls();
  const int renamed = Index_Of(calls, "rename_noreplace new journal to journal");
  const int removed = Index_Of(calls, "unlink journal");
  ASSERT_GE(renamed, 0);
  for (int i = renamed; i < removed; ++i) {
    Reset_Files();
    unlink(JournalName);  // the last one damaged
    ASSERT_NO_FATAL_FAILURE(Kill_Import_After(i));
    const Bytes data = Read_File("store/items.dat");
    const Bytes whole = Read_File(JournalName);
    ASSERT_GT(whole.size(), 36u) << calls[i];
    for (const Damage& d : Damages) {
      Bytes damaged = whole;
      d.apply(damaged);
      Write_File(JournalName, damaged);
      const Entry kept = Entry_Of(JournalName);
      ASSERT_EQ(kept.mode & S_IFMT, S_IFREG);
      for (const Mode& m : Modes) {
        const std::string what = "killed after " + calls[i] + ", " + d.what + ", then " + m.name;
        const Outcome r = Run_Mode(m);
        EXPECT_EQ(r.code, Base::JournalMismatchError) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("quilvermarch: the journal \"store/items.dat.journal\" beside "
                              "\"dalvex.dat\" is damaged or no journal of this program (",
                              0),
                  0u)
            << what << ": " << r.err;
        EXPECT_NE(r.err.find("; both were left as they are. \"dalvex.dat\" may be half imported: "
                             "restore it from a copy and then remove the journal, or remove the "
                             "journal by hand to keep \"dalvex.dat\" as it is\n"),
                  std::string::npos)
            << what << ": " << r.err;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(Entry_Of(JournalName), kept) << what;
        EXPECT_EQ(Read_File("store/items.dat"), data) << what;
        EXPECT_EQ(Identity_Of("store/items.dat"), identity) << what;
        EXPECT_EQ(Test_Files::Names_In("store"), "items.bak items.dat items.dat.journal") << what;
        EXPECT_EQ(Names_Here(), "all.csv dalvex.dat same.csv store t.csv") << what;
      }
    }
  }
}

// What an import killed before its journal's rename left under the new name,
// as it left it or cut or changed past its magic, is provably the beginning
// of a journal: the writing starts remove it and say so, the others leave it.
// Once its magic is changed it is no longer provably ours: kept, refused.
TEST_F(Journal, WhatAnImportKilledBeforeItsRenameLeftIsRemovedOnlyWhenProvablyOurs) {
  const std::vector<std::string> calls = Clean_Calls();
  const int created = Index_Of(calls, "create new journal");
  const int renamed = Index_Of(calls, "rename_noreplace new journal to journal");
  ASSERT_GE(created, 0);
  const Damage as_left = {"as the import left it", 0, [](Bytes&) {}};
  for (int i = created; i < renamed; ++i) {
    Reset_Files();
    unlink(NewName);  // what the last case kept
    ASSERT_NO_FATAL_FAILURE(Kill_Import_After(i));
    const Bytes left = Read_File(NewName);
    ASSERT_EQ(Entry_Of(NewName).mode & S_IFMT, S_IFREG) << calls[i];
    std::vector<const Damage*> damages = {&as_left};
    for (const Damage& d : Damages)
      if (left.size() >= d.needs) damages.push_back(&d);
    for (const Damage* d : damages) {
      Bytes changed_bytes = left;
      d->apply(changed_bytes);
      // Nothing, or what begins as "QVJRNL1\n" does.
      const std::string magic = "QVJRNL1\n";
      const bool ours = std::equal(
          changed_bytes.begin(),
          changed_bytes.begin() + std::min(changed_bytes.size(), magic.size()), magic.begin());
      for (const Mode& m : Modes) {
        const std::string what = "killed after " + calls[i] + ", " + d->what + ", then " + m.name;
        Write_File(NewName, changed_bytes);
        const Entry before = Entry_Of(NewName);
        const Outcome r = Run_Mode(m);
        if (!ours) {
          EXPECT_EQ(r.code, Base::JournalMismatchError) << what << ": " << r.err;
          EXPECT_EQ(r.err,
                    "quilvermarch: \"store/items.dat.journal.new\" beside \"dalvex.dat\" is no "
                    "unfinished journal of this program (it does not begin as a journal does); it "
                    "was left as it is and nothing was done: move it away, since an import "
                    "writes its journal there first\n")
              << what;
          EXPECT_EQ(Entry_Of(NewName), before) << what;
        } else if (m.writes) {
          EXPECT_EQ(r.code, m.code) << what << ": " << r.err;
          EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
                    "quilvermarch: \"dalvex.dat\": removed the unfinished journal "
                    "\"store/items.dat.journal.new\" of an import that was cut short before it "
                    "wrote any record\n")
              << what;
          EXPECT_NE(access(NewName, F_OK), 0) << what;
        } else {
          EXPECT_EQ(r.code, m.code) << what << ": " << r.err;
          EXPECT_EQ(Entry_Of(NewName), before) << what;
        }
        unlink("dalvex.txt");
        EXPECT_EQ(Read_File("store/items.dat"), original) << what;
        EXPECT_EQ(Identity_Of("store/items.dat"), identity) << what;
        EXPECT_NE(access(JournalName, F_OK), 0) << what;
      }
    }
  }
}

// Whatever lies under the journal's name or its new name and is not this
// program's (a file of the user's, a table written elsewhere and moved there,
// a hard link to the data file, symbolic links, a directory, a FIFO) is kept
// as it is, and every mode refuses, naming it; the data file is untouched.
TEST_F(Journal, WhatIsNotAJournalOfThisProgramIsNeverHarmed) {
  struct Thing {
    const char* what;
    void (*make)(const char* at);
    // Why it is not a journal, under the journal's name and under its new
    // one; empty: it is not a regular file.
    const char* reason;
    const char* new_reason;
  };
  const char* const not_one = "it does not begin as a journal does";
  const Thing things[] = {
      {"a file of the user's",
       [](const char* at) {
         Write_File(at, {'h', 'e', 'l', 'l', 'o'});
       },
       not_one, not_one},
      {"a table the program wrote",
       [](const char* at) {
         const Outcome r = Run_Program({"--export", "--format=csv", "--output=table.csv"});
         ASSERT_EQ(r.code, 0) << r.err;
         ASSERT_EQ(rename("table.csv", at), 0);
       },
       not_one, not_one},
      {"a hard link to the data file",
       [](const char* at) { ASSERT_EQ(link("store/items.dat", at), 0); }, not_one,
       "it has more than one name (a hard link)"},
      {"a journal's first bytes under a second name too",
       [](const char* at) {
         Write_File(at, {'Q', 'V', 'J', 'R', 'N', 'L', '1', '\n'});
         ASSERT_EQ(link(at, "store/second"), 0);
       },
       "it is shorter than a journal's head", "it has more than one name (a hard link)"},
      {"a symbolic link to the data file",
       [](const char* at) { ASSERT_EQ(symlink("items.dat", at), 0); }, "", ""},
      {"a symbolic link that leads nowhere",
       [](const char* at) { ASSERT_EQ(symlink("nowhere", at), 0); }, "", ""},
      {"a directory", [](const char* at) { ASSERT_EQ(mkdir(at, 0755), 0); }, "", ""},
      {"a FIFO", [](const char* at) { ASSERT_EQ(mkfifo(at, 0644), 0); }, "", ""},
  };
  for (const char* at : {JournalName, NewName}) {
    const bool journal_name = at == std::string(JournalName);
    for (const Thing& t : things) {
      ASSERT_EQ(std::system("rm -rf store/items.dat.journal store/items.dat.journal.new "
                            "store/second"),
                0);
      ASSERT_NO_FATAL_FAILURE(t.make(at));
      const Entry before = Entry_Of(at);
      const Identity with_it = Identity_Of("store/items.dat");  // a hard link counts
      const std::string reason = journal_name ? t.reason : t.new_reason;
      const std::string report =
          !journal_name ? "quilvermarch: \"store/items.dat.journal.new\" beside \"dalvex.dat\" is "
                          "no unfinished journal of this program (" +
                              (reason.empty() ? "it is not a regular file" : reason) + ")"
          : reason.empty() ? "quilvermarch: cannot read the journal \"store/items.dat.journal\" "
                             "beside \"dalvex.dat\": it is not a regular file; both were left as "
                             "they are\n"
                           : "quilvermarch: the journal \"store/items.dat.journal\" beside "
                             "\"dalvex.dat\" is damaged or no journal of this program (" +
                                 reason + ")";
      for (const Mode& m : Modes) {
        const std::string what = std::string(t.what) + " under " + at + ", then " + m.name;
        const Outcome r = Run_Mode(m);
        EXPECT_EQ(r.code, Base::JournalMismatchError) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind(report, 0), 0u) << what << ": " << r.err;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(Entry_Of(at), before) << what;
        EXPECT_EQ(Read_File("store/items.dat"), original) << what;
        EXPECT_EQ(Identity_Of("store/items.dat"), with_it) << what;
      }
    }
  }
  ASSERT_EQ(std::system("rm -rf store/items.dat.journal store/items.dat.journal.new store/second"),
            0);
  Expect_Whole(original, "at the end");
}

// No output is ever written under the journal's name or its new one, by any
// spelling: the data file's own name or its other name, through "..", a
// folder spelt twice, a symbolic link that leads there; standard output or
// error opened there by the shell. Refused before anything is created.
TEST_F(Journal, NoOutputIsWrittenUnderTheJournalsNames) {
  const std::string here = dir.substr(dir.rfind('/') + 1);
  ASSERT_EQ(symlink("store/items.dat.journal", "to-journal"), 0);
  const std::string spellings[] = {
      "store/items.dat.journal",
      "store/items.dat.journal.new",
      "store/items.bak.journal",
      "../" + here + "/store/items.dat.journal",
      "store/../store/items.dat.journal.new",
      "./store//items.dat.journal",
      "to-journal",
  };
  for (const char* format : {"csv", "jsonl", "xlsx"}) {
    for (const std::string& output : spellings) {
      const std::string what = std::string(format) + " to " + output;
      const Outcome r =
          Run_Program({"--export", std::string("--format=") + format, "--output=" + output});
      EXPECT_EQ(r.code, Base::SameFileError) << what << ": " << r.err;
      EXPECT_EQ(r.err, "quilvermarch: cannot write \"" + output +
                           "\": it is the name of the journal of \"dalvex.dat\", which only the "
                           "import writes; nothing was written\n")
          << what;
      EXPECT_EQ(Test_Files::Names_In("store"), "items.bak items.dat") << what;
      EXPECT_EQ(Names_Here(), "all.csv dalvex.dat same.csv store t.csv to-journal") << what;
    }
  }
  // The listing's own name as a link there is replaced, never followed.
  ASSERT_EQ(symlink("store/items.dat.journal", "dalvex.txt"), 0);
  Outcome r = Run_Program({"--export"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Entry_Of("dalvex.txt").mode & S_IFMT, S_IFREG);
  EXPECT_EQ(Test_Files::Names_In("store"), "items.bak items.dat");
  ASSERT_EQ(unlink("dalvex.txt"), 0);
  // Standard output or error opened there by the shell (">>"): nothing more
  // is written into it.
  struct Stream {
    const char* what;
    void (*prepare)();
  };
  const Stream streams[] = {
      {"standard output",
       [] { dup2(::open(JournalName, O_WRONLY | O_CREAT | O_APPEND, 0644), STDOUT_FILENO); }},
      {"standard error",
       [] { dup2(::open(JournalName, O_WRONLY | O_CREAT | O_APPEND, 0644), STDERR_FILENO); }},
      {"standard output on the new name",
       [] { dup2(::open(NewName, O_WRONLY | O_CREAT | O_APPEND, 0644), STDOUT_FILENO); }},
  };
  for (const Stream& s : streams) {
    ASSERT_EQ(std::system("rm -f store/items.dat.journal store/items.dat.journal.new"), 0);
    r = Run_Program({"--export", "--format=csv", "--output=-"}, s.prepare);
    EXPECT_EQ(r.code, Base::SameFileError) << s.what << ": " << r.err;
    EXPECT_EQ(Read_File(JournalName).size() + Read_File(NewName).size(), 0u) << s.what;
    EXPECT_EQ(Read_File("store/items.dat"), original) << s.what;
  }
  ASSERT_EQ(std::system("rm -f store/items.dat.journal store/items.dat.journal.new"), 0);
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
      // The one write of records 3 to 5 stores two of them.
      Records::Seam.Files.Pwrite = [](int fd, const void* b, size_t n, off_t at) {
        const ssize_t r = ::pwrite(fd, b, std::min<size_t>(n, 2 * Records::RecordSize), at);
        if (n == 3 * Records::RecordSize) _exit(KilledCode);
        return r;
      };
      _exit(Cli::Batch_Import(Import_Of("t.csv")));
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
// and leave both files; one that is not whole is damage, which they refuse
// too, leaving it as it is.
TEST_F(Leftover, TheModesThatOnlyReadRefuseBesideAWholeJournal) {
  const Bytes journal = Read_File("dalvex.dat.journal");
  const std::vector<std::vector<std::string>> modes = {
      {"--export"},
      {"--export", "--format=csv", "--output=-"},
      {"--import=t.csv", "--dry-run"},
  };
  for (const auto& args : modes) {
    const Outcome r = Run_Program(args);
    EXPECT_EQ(r.code, Base::JournalPendingError) << args[0] << args.size() << r.err;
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
  Bytes torn = journal;
  torn.resize(torn.size() - 1);
  Write_File("dalvex.dat.journal", torn);
  for (const auto& args : modes) {
    const Outcome r = Run_Program(args);
    EXPECT_EQ(r.code, Base::JournalMismatchError) << args[0] << args.size() << r.err;
    EXPECT_EQ(r.err,
              "quilvermarch: the journal \"dalvex.dat.journal\" beside \"dalvex.dat\" is damaged "
              "or no journal of this program (its length does not match its count of records); "
              "both were left as they are. \"dalvex.dat\" may be half imported: restore it from "
              "a copy and then remove the journal, or remove the journal by hand to keep "
              "\"dalvex.dat\" as it is\n")
        << args[0] << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Data(), cut);
    EXPECT_EQ(Read_File("dalvex.dat.journal"), torn);
    EXPECT_EQ(Names_Here(), "dalvex.dat dalvex.dat.journal same.csv t.csv");
  }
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

// A journal a writing start must not act on: kept as it is, the data file
// untouched.
TEST_F(Leftover, AJournalOfAnotherFileOrOneNotWholeIsKept) {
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
        EXPECT_EQ(code, Base::JournalMismatchError) << what;
        EXPECT_EQ(note,
                  "quilvermarch: the journal \"dalvex.dat.journal\" of an import that was cut "
                  "short does not match \"dalvex.dat\" (another file, or the file was replaced or "
                  "restored since); both were left as they are: move the journal away once the "
                  "data file is as it should be\n")
            << what;
        EXPECT_EQ(Data(), data) << what;
        EXPECT_EQ(Read_File("dalvex.dat.journal"), j) << what;
      } else {
        EXPECT_EQ(code, Base::JournalMismatchError) << what << ": " << note;
        EXPECT_EQ(note.rfind("quilvermarch: the journal \"dalvex.dat.journal\" beside "
                             "\"dalvex.dat\" is damaged or no journal of this program (",
                             0),
                  0u)
            << what << ": " << note;
        EXPECT_NE(note.find("\"dalvex.dat\" may be half imported"), std::string::npos) << note;
        EXPECT_EQ(Data(), data) << what;
        EXPECT_EQ(Read_File("dalvex.dat.journal"), j) << what;
      }
      if (access("held.dat", F_OK) == 0) {
        ASSERT_EQ(rename("held.dat", "dalvex.dat"), 0);
      }
      Write_File("dalvex.dat", cut);
    }
  }
  // A FIFO by the journal's name is no journal: never waited on, never removed.
  ASSERT_EQ(unlink("dalvex.dat.journal"), 0);
  ASSERT_EQ(mkfifo("dalvex.dat.journal", 0600), 0);
  for (const Start& s : Starts) {
    const auto [code, note] = Next_Start(s);
    EXPECT_EQ(code, Base::JournalMismatchError) << s.name;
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
    _exit(Cli::Run(2, const_cast<char**>(argv)));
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

// The import of `records`, each given a price it does not have, from t.csv.
void Write_Price_Import(const Bytes& data, const std::vector<int>& records) {
  std::string csv = "Rec,Price\n";
  for (int n : records)
    csv += std::to_string(n) + "," + std::to_string((Price_Of(data, n) + 1) % 30000) + "\n";
  Write_File("t.csv", Bytes(csv.begin(), csv.end()));
}

// The file size limit of `ulimit -f 20`, and a way to set it.
constexpr rlim_t SizeLimit = 20 * 1024;
void Limit_File_Size(rlim_t bytes) {
  struct rlimit rl {};
  getrlimit(RLIMIT_FSIZE, &rl);
  rl.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &rl);
}
static_assert(105 * 195 < SizeLimit && SizeLimit < 106 * 195, "the limit lies inside record 105");

// A file size limit is a failed write like any other, in the import as in
// the export: reported, what was written put back, exit 27 (EFBIG); never a
// process ended by SIGXFSZ.
using File_Size_Limit = Scenario;
TEST_F(File_Size_Limit, TheImportReportsItAndPutsBackWhatItWrote) {
  std::vector<int> every(200);
  for (int n = 1; n <= 200; ++n) every[n - 1] = n;
  struct Case {
    const char* what;
    std::vector<int> records;
    const char* err;
  };
  const Case cases[] = {
      {"the journal fits, the last records do not",
       {1, 2, 3, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200},
       "quilvermarch: cannot write record 190 of \"dalvex.dat\": File too large; the old records "
       "were put back: nothing was changed\n"},
      {"the limit inside a record",
       {104, 105, 106},
       "quilvermarch: cannot write record 105 of \"dalvex.dat\": File too large; the old records "
       "were put back: nothing was changed\n"},
      {"the journal does not fit", every,
       "quilvermarch: cannot write the journal \"dalvex.dat.journal\" beside \"dalvex.dat\": File "
       "too large; nothing was written\n"},
  };
  for (const Case& c : cases) {
    Write_File("dalvex.dat", original);
    Write_Price_Import(original, c.records);
    const Outcome r = Run_Program({"--import=t.csv"}, [] { Limit_File_Size(SizeLimit); });
    EXPECT_EQ(r.code, EFBIG) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(Data(), original) << c.what;
    EXPECT_EQ(Names_Here(), "dalvex.dat t.csv") << c.what;
  }
}

// Where the putting back is stopped by the limit too (here it comes down
// between the import's two writes and goes up again after the write that
// would put record 1 back), the journal stays whole, the report says that
// the next start puts the records back, and the next start does.
TEST_F(File_Size_Limit, WhenItStopsThePuttingBackTooTheJournalStaysForTheNextStart) {
  Write_Price_Import(original, {1, 150});
  const Outcome r = Run_Program({"--import=t.csv"}, [] {
    Records::Seam.Files.Pwrite = [](int fd, const void* b, size_t n, off_t at) {
      static int writes = 0;
      if (++writes == 2) Limit_File_Size(100);
      const ssize_t w = ::pwrite(fd, b, n, at);
      if (writes == 3) Limit_File_Size(RLIM_INFINITY);
      return w;
    };
  });
  EXPECT_EQ(r.code, EFBIG) << r.err;
  EXPECT_EQ(r.err,
            "quilvermarch: cannot write record 150 of \"dalvex.dat\": File too large; the old "
            "records could not be put back (File too large): the journal \"dalvex.dat.journal\" "
            "was kept, and the next start of the editor or the import puts them back\n");
  EXPECT_NE(Price_Of(Data(), 1), Price_Of(original, 1));
  EXPECT_EQ(Names_Here(), "dalvex.dat dalvex.dat.journal t.csv");
  const Outcome next = Run_Program({"dalvex.dat"}, [] { setsid(); });
  EXPECT_EQ(next.err.substr(0, next.err.find('\n') + 1),
            "quilvermarch: \"dalvex.dat\": an import was cut short; 2 records put back as they "
            "were before it, from the journal \"dalvex.dat.journal\"\n");
  EXPECT_EQ(Data(), original);
  EXPECT_EQ(Names_Here(), "dalvex.dat t.csv");
}

// The editor's start under the limit, beside a journal whose record lies past
// it: the putting back fails, is reported, and the journal is kept.
TEST_F(File_Size_Limit, TheEditorsStartReportsItAndKeepsTheJournal) {
  Write_Price_Import(original, {150});
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    // Killed with the journal in place, before a record is written.
    Records::Seam.Files.Pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
      _exit(KilledCode);
    };
    _exit(Cli::Batch_Import(Import_Of("t.csv")));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == KilledCode);
  const Bytes journal = Read_File("dalvex.dat.journal");
  ASSERT_FALSE(journal.empty());
  const Outcome r = Run_Program({"dalvex.dat"}, [] {
    setsid();
    Limit_File_Size(SizeLimit);
  });
  EXPECT_EQ(r.code, EFBIG) << r.err;
  EXPECT_EQ(r.err,
            "quilvermarch: cannot put 1 record of \"dalvex.dat\" back from the journal "
            "\"dalvex.dat.journal\": File too large; the journal was kept\n");
  EXPECT_EQ(Read_File("dalvex.dat.journal"), journal);
  EXPECT_EQ(Data(), original);
}

// A journal as the import leaves it on the disk before its first record:
// killed at its first write of records.
Bytes Journal_Before_The_Records(const std::string& csv, mode_t mask) {
  std::fflush(nullptr);
  static mode_t umask_in_child;
  umask_in_child = mask;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    umask(umask_in_child);
    Records::Seam.Files.Pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
      _exit(KilledCode);
    };
    _exit(Cli::Batch_Import(Import_Of(csv)));
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != KilledCode)
    return {};
  return Read_File("dalvex.dat.journal");
}

uint64_t Le(const Bytes& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  return v;
}

// The journal's bytes, read by their layout: the data file's identity and
// length, the changed records' numbers and old bytes, and a checksum that is
// the standard CRC-32 of every byte before it, as zlib computes it.
using Journal_Bytes = Scenario;
TEST_F(Journal_Bytes, AreItsLayoutWithTheStandardCrc32) {
  Write_Price_Import(original, {3, 4, 77});
  const Bytes j = Journal_Before_The_Records("t.csv", 022);
  ASSERT_EQ(j.size(), 36u + 3 * 197 + 4);
  struct stat st {};
  ASSERT_EQ(stat("dalvex.dat", &st), 0);
  EXPECT_EQ(std::string(j.begin(), j.begin() + 8), "QVJRNL1\n");
  EXPECT_EQ(Le(j, 8, 8), static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(Le(j, 16, 8), static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(Le(j, 24, 8), static_cast<uint64_t>(st.st_size));
  EXPECT_EQ(Le(j, 32, 4), 3u);
  const int numbers[] = {3, 4, 77};
  for (int e = 0; e < 3; ++e) {
    const size_t at = 36 + static_cast<size_t>(e) * 197;
    EXPECT_EQ(Le(j, at, 2), static_cast<uint64_t>(numbers[e]));
    EXPECT_TRUE(std::equal(j.begin() + at + 2, j.begin() + at + 197, Rec(original, numbers[e])))
        << "record " << numbers[e];
  }
  const size_t sum_at = j.size() - 4;
  EXPECT_EQ(Le(j, sum_at, 4), crc32(0, j.data(), static_cast<uInt>(sum_at)));
}

// The journal is made with the data file's permissions (less the umask),
// so that a group that shares the data file shares its journal.
TEST_F(Journal_Bytes, AreMadeWithTheDataFilesPermissions) {
  struct Case {
    mode_t data, mask, journal;
  };
  const Case cases[] = {
      {0660, 002, 0660},  // a file shared by a group
      {0640, 022, 0640},
      {0600, 022, 0600},
      {0666, 022, 0644},
  };
  Write_Price_Import(original, {9});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data) + " under umask " + std::to_string(c.mask));
    ::unlink("dalvex.dat.journal");
    Write_File("dalvex.dat", original);
    ASSERT_EQ(chmod("dalvex.dat", c.data), 0);
    ASSERT_FALSE(Journal_Before_The_Records("t.csv", c.mask).empty());
    struct stat st {};
    ASSERT_EQ(stat("dalvex.dat.journal", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.journal);
    ASSERT_EQ(stat("dalvex.dat", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.data);
  }
}

}  // namespace
}  // namespace AppTest
