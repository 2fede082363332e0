// The import of CSV, JSON Lines and workbooks on a real data file, with
// arbitrary input.
//
// Input: byte 0 picks how the file is read (bits 0-1: by its first character,
// as CSV, as JSON Lines), whether it is a dry run (bit 2) and where a second
// run of an accepted import is killed (bits 3-7: after that many 32nds of its
// file calls); every further byte is the import file.
//
// Checks:
// - the import ends with 0 or with the data error 65, never otherwise;
// - a refused import and a dry run leave every byte of the data file as it was;
// - an accepted one changes neither record 0, nor the bytes after record 200,
//   nor the file's length; the same import again changes nothing more; and the
//   file's own CSV and JSON Lines export imports as no change;
// - the same import killed after any of its file calls, followed by the
//   editor's start, leaves the file wholly as it was or wholly imported, and
//   no journal beside it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "cli/cli.h"
#include "cli/modes.h"
#include "cli/workbook_link.h"
#include "records/journal.h"
#include "tables/table.h"
#include "tools/sample_data.h"
#include "workbook/workbook.h"

namespace {

std::string Work_Dir;
std::string Data_Path;
std::string Import_Path;
std::vector<uint8_t> Data;  // the data file before each import

void Fail(const char* what) {
  std::fprintf(stderr, "table invariant broken: %s\n", what);
  std::abort();
}

void Write(const std::string& path, const void* bytes, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

std::vector<uint8_t> Read(const std::string& path) {
  std::vector<uint8_t> b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return b;
}

// The import, its reports kept off standard error.
int Import(const Cli::Options& o) {
  static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(null, STDERR_FILENO);
  const int code = Cli::Batch_Import(o);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return code;
}

// A layer over the file operations that counts the calls and ends the
// process, as a kill would, right after call Kill_At.
long Calls = 0;
long Kill_At = -1;
Records::File_Ops Real;

template <typename T>
T Tick(T result) {
  if (Calls++ == Kill_At) _exit(0);
  return result;
}
Records::File_Ops Counting_Ops() {
  Real = Records::System_File_Ops();
  Records::File_Ops ops;
  ops.open = [](const char* p, int f, mode_t m) { return Tick(Real.open(p, f, m)); };
  ops.lseek = [](int fd, off_t at, int w) { return Tick(Real.lseek(fd, at, w)); };
  ops.read = [](int fd, void* b, size_t n) { return Tick(Real.read(fd, b, n)); };
  ops.write = [](int fd, const void* b, size_t n) { return Tick(Real.write(fd, b, n)); };
  ops.close = [](int fd) { return Tick(Real.close(fd)); };
  ops.fdatasync = [](int fd) { return Tick(Real.fdatasync(fd)); };
  ops.fsync = [](int fd) { return Tick(Real.fsync(fd)); };
  ops.rename = [](const char* a, const char* b) { return Tick(Real.rename(a, b)); };
  ops.fstat = [](int fd, struct stat* st) { return Tick(Real.fstat(fd, st)); };
  ops.readlink = [](const char* p, char* b, size_t n) { return Tick(Real.readlink(p, b, n)); };
  ops.unlink = [](const char* p) { return Tick(Real.unlink(p)); };
  ops.pwrite = [](int fd, const void* b, size_t n, off_t at) {
    return Tick(Real.pwrite(fd, b, n, at));
  };
  ops.rename_noreplace = [](const char* a, const char* b) {
    return Tick(Real.rename_noreplace(a, b));
  };
  return ops;
}

// The import run again from the old file in a child killed after call
// `kill_at`, then the editor's start: the file is `before` or `after`.
void Kill_And_Start(const Cli::Options& o, long kill_at, const std::vector<uint8_t>& after) {
  Write(Data_Path, Data.data(), Data.size());
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    Cli::Reset_State();
    Records::seam.files = Counting_Ops();
    Calls = 0;
    Kill_At = kill_at;
    Import(o);
    _exit(0);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);  // the fuzzer's own timer
  if (waited != pid || !WIFEXITED(status)) {
    std::fprintf(stderr, "wait %d, status %d, errno %d\n", static_cast<int>(waited), status, errno);
    Fail("the killed import");
  }
  Cli::Reset_State();
  static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(null, STDERR_FILENO);
  const int code = Records::Claim_Data_File(Data_Path);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  Cli::Reset_State();
  if (code != 0) Fail("the editor's start after a killed import refused");
  const std::vector<uint8_t> now = Read(Data_Path);
  if (now != Data && now != after) Fail("a killed import left the file neither old nor new");
  const std::string journal = Data_Path + Records::JournalSuffix;
  if (::access(journal.c_str(), F_OK) == 0 ||
      ::access((journal + Records::JournalNewSuffix).c_str(), F_OK) == 0)
    Fail("a journal left after the editor's start");
}

void Remove_Work_Dir() {
  std::string cmd = "rm -rf '" + Work_Dir + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", Work_Dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/qv-fuzz-table-XXXXXX";
  if (!::mkdtemp(dir)) {
    std::perror("mkdtemp");
    std::abort();
  }
  Work_Dir = dir;
  // A workbook (an input that starts as a zip does) is read here, in the
  // process, as quilvermarch-workbook-import reads it.
  Cli::Workbook_Modes.write = Workbook::Write;
  Cli::Workbook_Modes.plan = Workbook::Plan;
  Data_Path = Work_Dir + "/dalvex.dat";
  Import_Path = Work_Dir + "/import";
  std::atexit(Remove_Work_Dir);
  // A sample file with a few values the form could not type, and bytes after
  // record 200.
  SampleData::Settings s;
  s.bytes = 39195 + 300;
  Data = SampleData::Build(s);
  uint8_t* r20 = Data.data() + 20 * Records::RecordSize;
  r20[32] = 0x00;
  r20[33] = 0x80;  // Price -32768
  r20[16] = 3;
  std::memcpy(r20 + 17, "a\x01\xFF", 3);  // Name2 with a control byte and 255
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Cli::Reset_State();
  Write(Data_Path, Data.data(), Data.size());
  Write(Import_Path, data + 1, size - 1);
  Cli::Options o;
  o.data_file = Data_Path;
  o.import_file = Import_Path;
  o.dry_run = (data[0] & 4) != 0;
  switch (data[0] & 3) {
    case 1:
      o.format_given = true;
      o.format = Tables::Table_Format::Csv;
      break;
    case 2:
      o.format_given = true;
      o.format = Tables::Table_Format::Jsonl;
      break;
    default:
      break;
  }
  const int code = Import(o);
  const std::vector<uint8_t> after = Read(Data_Path);
  if (code != 0 && code != Base::DataErrorExitCode) Fail("an ending other than 0 and 65");
  if ((code != 0 || o.dry_run) && after != Data)
    Fail("a refused import or a dry run changed the file");
  if (code != 0 || o.dry_run) return 0;

  if (after.size() != Data.size()) Fail("the import changed the file's length");
  if (std::memcmp(after.data(), Data.data(), Records::RecordSize) != 0) Fail("record 0 changed");
  const size_t end = (Records::LastRecord + 1) * Records::RecordSize;
  if (std::memcmp(after.data() + end, Data.data() + end, Data.size() - end) != 0)
    Fail("bytes after record 200 changed");

  // The same import once more, its file calls counted, from the old file.
  Write(Data_Path, Data.data(), Data.size());
  Cli::Reset_State();
  Records::seam.files = Counting_Ops();
  Calls = 0;
  Kill_At = -1;
  if (Import(o) != 0 || Read(Data_Path) != after) Fail("the same import differs the second time");
  const long calls = Calls;
  Cli::Reset_State();
  Kill_And_Start(o, (data[0] >> 3) * calls / 32, after);
  Write(Data_Path, after.data(), after.size());

  if (Import(o) != 0) Fail("the same import refused the second time");
  if (Read(Data_Path) != after) Fail("the same import changed the file again");

  static Records::Record_Set records;
  static Tables::Import_Plan plan;
  for (int n = Records::FirstRecord; n <= Records::LastRecord; ++n)
    std::memcpy(&records[n], after.data() + n * Records::RecordSize, Records::RecordSize);
  for (Tables::Table_Format f : {Tables::Table_Format::Csv, Tables::Table_Format::Jsonl}) {
    Tables::Plan_Import(Tables::Table_Text(f, records, nullptr), f, records, plan);
    if (!plan.errors.empty() || plan.changed_count() != 0)
      Fail("the export of the imported file does not import as no change");
  }
  return 0;
}
