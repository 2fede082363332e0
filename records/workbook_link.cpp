// The workbook modes from the editor's side: the editor hands them to the
// program quilvermarch-workbook, which alone links the workbook libraries,
// and that program writes its output by the same rules as every export.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records/records.h"
#include "records/output.h"
#include "records/table.h"

namespace App {

Workbook_Handlers Workbook_Modes;

namespace {

// The program's arguments as it was started, for the workbook program.
std::vector<std::string> Arguments;

constexpr const char* WorkbookProgram = "quilvermarch-workbook";
// Where an installation puts it, from the folder of the program: the
// package's /usr/bin/../libexec/quilvermarch.
constexpr const char* InstalledPlace = "/../libexec/quilvermarch/";
// Tells the workbook program that the import file is its standard input.
constexpr const char* InputOnStdin = "QUILVERMARCH_WORKBOOK_INPUT_ON_STDIN";
// The workbook program is missing or cannot be started.
constexpr int UnavailableExitCode = 69;

void Report(const Text& line) {
  Write_Text(STDERR_FILENO, line + "\n");
}

Text Quoted(const Text& name) {
  return "\"" + Printable_Text(name) + "\"";
}

// The folder of the running program, from the kernel (never from PATH or
// the name it was started by).
Text Program_Folder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  const Text exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == Text::npos ? Text() : exe.substr(0, slash);
}

// True when `target` is a terminal: a workbook is binary and never shown.
bool Is_Terminal(const Text& target) {
  if (target == "-") return ::isatty(STDOUT_FILENO) == 1;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool tty = ::isatty(fd) == 1;
  ::close(fd);
  return tty;
}

// The whole file, or false.
bool Read_Whole(const Text& path, Text& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t r;
  while ((r = Retry_Interrupted([&] { return ::read(fd, buffer, sizeof buffer); })) > 0)
    bytes.append(buffer, static_cast<size_t>(r));
  ::close(fd);
  return r == 0;
}

// The workbook into a scratch file, then its bytes: for an output that is
// written where it points rather than renamed over.
int Workbook_Bytes(const Record_Set& records, const Record_Set* original, Text& bytes,
                   Text& reason) {
  const char* t = std::getenv("TMPDIR");
  const Text folder = t && t[0] == '/' ? Text(t) : Text("/tmp");
  Output_File scratch;
  int error = Open_Output(folder + "/quilvermarch.xlsx", {}, scratch);
  if (error != 0) {
    reason = "cannot make a scratch file in " + Quoted(folder) + ": " + std::strerror(error);
    Abandon_Output(scratch);
    return error;
  }
  error = Workbook_Modes.write(scratch.temp.c_str(), records, original, reason);
  if (error == 0 && !Read_Whole(scratch.temp, bytes)) {
    error = Error_Number(EIO);
    reason = "cannot read the scratch file back: " + Text(std::strerror(error));
  }
  Abandon_Output(scratch);
  return error;
}

}  // namespace

void Remember_Arguments(int argc, char** argv) {
  Arguments.assign(argv, argv + argc);
}

void Take_Input_From_Stdin() {
  if (!std::getenv(InputOnStdin)) return;
  ::unsetenv(InputOnStdin);
  Workbook_Modes.input_on_stdin = true;
}

int Run_Workbook_Program(const Text* input) {
  const Text folder = Program_Folder();
  Text program;
  for (const Text& candidate :
       {folder + "/" + WorkbookProgram, folder + InstalledPlace + WorkbookProgram})
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
      program = candidate;
      break;
    }
  if (program.empty() || Arguments.empty()) {
    Report(Text("quilvermarch: the workbook modes need the program ") + WorkbookProgram +
           ", which is neither in " + Quoted(folder) + " nor in " +
           Quoted(folder + InstalledPlace));
    return UnavailableExitCode;
  }
  if (input) {
    // The import is read already (a FIFO or a pipe gives its bytes once):
    // they become that program's standard input.
    const int fd = ::memfd_create("quilvermarch-import", 0);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < input->size()) {
      const ssize_t w = Retry_Interrupted(
          [&] { return ::write(fd, input->data() + done, input->size() - done); });
      ok = w > 0;
      if (ok) done += static_cast<size_t>(w);
    }
    ok = ok && ::lseek(fd, 0, SEEK_SET) == 0 && ::dup2(fd, STDIN_FILENO) == STDIN_FILENO;
    if (!ok) {
      const int error = Error_Number(EIO);
      Report("quilvermarch: cannot pass standard input on to " + Quoted(program) + ": " +
             std::strerror(error));
      return UnavailableExitCode;
    }
    if (fd != STDIN_FILENO) ::close(fd);
    ::setenv(InputOnStdin, "1", 1);
  }
  std::vector<char*> argv;
  for (std::string& a : Arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  const int error = Error_Number(EIO);
  Report("quilvermarch: cannot start " + Quoted(program) + ": " + std::strerror(error));
  return UnavailableExitCode;
}

int Write_Workbook_Output(const Options& o, const Record_Set& records, const Record_Set* original,
                          int data, int orig) {
  const Text target = o.output.empty() ? Text("dalvex.xlsx") : o.output;
  if (Is_Terminal(target)) {
    Report("quilvermarch: a workbook is not written to a terminal (" +
           Text(target == "-" ? "standard output" : Quoted(target)) +
           "); name a file with --output or redirect standard output");
    return UsageExitCode;
  }
  Text reason;
  if (target == "-") {
    Text bytes;
    int error = Workbook_Bytes(records, original, bytes, reason);
    if (error != 0) {
      Report("quilvermarch: cannot write the workbook: " + reason);
      return Write_Exit_Code(error);
    }
    if (Write_Text(STDOUT_FILENO, bytes)) return 0;
    error = Error_Number(EIO);
    Report(Text("quilvermarch: cannot write standard output: ") + std::strerror(error));
    return Write_Exit_Code(error);
  }
  Output_File out;
  int error = Open_Output(target, {data, orig}, out);
  if (error == 0 && out.temp.empty()) {
    // An output opened where it points (no new file beside it): the
    // workbook is made in a scratch file and copied there.
    Text bytes;
    error = Workbook_Bytes(records, original, bytes, reason);
    if (error == 0) error = Write_Output(out, bytes.data(), bytes.size());
  } else if (error == 0) {
    // The library writes the new file beside the target by its name; it is
    // the same file as out.fd, which the commit flushes.
    out.step = "write";
    error = Workbook_Modes.write(out.temp.c_str(), records, original, reason);
  }
  if (error == 0) error = Commit_Output(out);
  if (error != 0) {
    Text guarded = o.data_file;
    struct stat t {
    }, g{};
    if (error == SameFileError && orig >= 0 && ::stat(target.c_str(), &t) == 0 &&
        ::fstat(orig, &g) == 0 && t.st_dev == g.st_dev && t.st_ino == g.st_ino)
      guarded = o.changes_from;
    Report(reason.empty() ? Output_Error_Text(out, error, guarded)
                          : "quilvermarch: cannot write " + Quoted(target) + ": " + reason);
    Abandon_Output(out);
  }
  return error == 0 ? 0 : Write_Exit_Code(error);
}

}  // namespace App
