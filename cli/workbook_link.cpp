// The workbook modes from the editor's side: the editor hands the export to
// the program quilvermarch-workbook and the import to
// quilvermarch-workbook-import, which alone link the workbook libraries
// (libxlsxwriter; minizip and expat), and they write by the same rules as
// every export and import.
#include "cli/workbook_link.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/printable.h"
#include "cli/batch.h"
#include "cli/output_target.h"
#include "records/output.h"
#include "records/records.h"
#include "tables/table.h"

namespace Cli {

using Records::Error_Number;
using Records::OutputFile;
using Records::Read_Full;
using Records::RecordFile;
using Records::RecordSet;
using Records::Report;
using Records::Write_Exit_Code;
using Records::Write_Output;
using Records::Write_Text;

WorkbookHandlers WorkbookModes;

namespace {

// The program's arguments as it was started, for the workbook program.
std::vector<std::string> Arguments;

constexpr const char* ExportProgram = "quilvermarch-workbook";
constexpr const char* ImportProgram = "quilvermarch-workbook-import";
// Where an installation puts it, from the folder of the program: the
// package's /usr/bin/../libexec/quilvermarch.
constexpr const char* InstalledPlace = "/../libexec/quilvermarch/";
// Tells the workbook program that the import file is its standard input.
constexpr const char* InputOnStdin = "QUILVERMARCH_WORKBOOK_INPUT_ON_STDIN";

// The folder of the running program, from the kernel (never from PATH or
// the name it was started by).
Text Program_Folder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // Without the slash at its end.
  Text folder = Records::Folder_Of(Text(path, static_cast<size_t>(n)));
  if (!folder.empty()) folder.pop_back();
  return folder;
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

// The workbook in a file in memory, then its bytes: for an output that is
// written where it points rather than renamed over. The library writes only
// to a named file; the memory file's name in /proc is one that no other
// program holds, and nothing is left on a disk.
int Workbook_Bytes(const RecordSet& records, const RecordSet* original, std::string& bytes,
                   Utf8Text& reason) {
  const int fd = ::memfd_create("quilvermarch-workbook", MFD_CLOEXEC);
  if (fd < 0) {
    const int error = Error_Number(EIO);
    reason = Text("cannot make a scratch file in memory: ") + std::strerror(error);
    return error;
  }
  const Text name = "/proc/self/fd/" + std::to_string(fd);
  int error = WorkbookModes.Write(name.c_str(), records, original, reason);
  struct stat st {};
  if (error == 0 && ::fstat(fd, &st) != 0) error = Error_Number(EIO);
  if (error == 0) {
    bytes.resize(static_cast<size_t>(st.st_size));
    // The library wrote through a file of its own: this one is still at 0.
    if (Read_Full(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      error = Error_Number(EIO);
  }
  if (error != 0 && reason.empty())
    reason = "cannot read the scratch file back: " + Text(std::strerror(error));
  ::close(fd);
  return error;
}

// The workbook program `wanted` beside the running program or at its
// installed place; "" when it is in neither.
Text Workbook_Program(const Text& folder, const char* wanted) {
  for (const Text& candidate : {folder + "/" + wanted, folder + InstalledPlace + wanted})
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  return "";
}

}  // namespace

void Remember_Arguments(int argc, char** argv) {
  Arguments.assign(argv, argv + argc);
}

void Take_Input_From_Stdin() {
  if (!std::getenv(InputOnStdin)) return;
  ::unsetenv(InputOnStdin);
  WorkbookModes.InputOnStdin = true;
}

void Start_Workbook_Import(char** argv) {
  const Text program = Workbook_Program(Program_Folder(), ImportProgram);
  if (program.empty()) return;
  // The import program reads the file by its name, as this one would.
  ::unsetenv(InputOnStdin);
  ::execv(program.c_str(), argv);
}

int Run_Workbook_Program(const std::string* input) {
  const Text folder = Program_Folder();
  const char* const wanted = input ? ImportProgram : ExportProgram;
  const Text program = Workbook_Program(folder, wanted);
  if (program.empty() || Arguments.empty()) {
    Report(Text("quilvermarch: the workbook modes need the program ") + wanted +
           ", which is neither in " + Base::Quoted(folder) + " nor in " +
           Base::Quoted(folder + InstalledPlace));
    return Base::UnavailableExitCode;
  }
  if (input) {
    // The import is read already (a FIFO or a pipe gives its bytes once):
    // they become that program's standard input.
    const int fd = ::memfd_create("quilvermarch-import", 0);
    const bool ok = fd >= 0 && Write_Text(fd, *input) && ::lseek(fd, 0, SEEK_SET) == 0 &&
                    ::dup2(fd, STDIN_FILENO) == STDIN_FILENO;
    if (!ok) {
      const int error = Error_Number(EIO);
      Report("quilvermarch: cannot pass standard input on to " + Base::Quoted(program) + ": " +
             std::strerror(error));
      return Base::UnavailableExitCode;
    }
    if (fd != STDIN_FILENO) ::close(fd);
    ::setenv(InputOnStdin, "1", 1);
  }
  // The standard descriptors that were closed at the start are closed again,
  // so that the workbook program finds them as this one did (its output
  // fails there instead of going to /dev/null). Standard input stays when it
  // holds the import.
  for (int fd = input ? STDOUT_FILENO : STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (RecordFile.ClosedAtStart[fd]) ::close(fd);
  std::vector<char*> argv;
  for (std::string& a : Arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  const int error = Error_Number(EIO);
  Report("quilvermarch: cannot start " + Base::Quoted(program) + ": " + std::strerror(error));
  return Base::UnavailableExitCode;
}

int Write_Workbook_Output(const Options& o, const RecordSet& records, const RecordSet* original,
                          int data, int orig) {
  const OutputTarget target = Pick_Output_Target(o);
  const bool to_stdout = target.Named && target.Name == "-";
  if (Is_Terminal(target.Name)) {
    Report("quilvermarch: a workbook is not written to a terminal (" +
           Text(to_stdout ? "standard output" : Base::Quoted(target.Name)) +
           "); name a file with --output or redirect standard output");
    return Base::UsageExitCode;
  }
  Utf8Text reason;
  if (to_stdout) {
    std::string bytes;
    const int error = Workbook_Bytes(records, original, bytes, reason);
    if (error == 0) return Write_Standard_Output(bytes);
    Report("quilvermarch: cannot write the workbook: " + reason);
    return Write_Exit_Code(error);
  }
  OutputFile out;
  int error = Open_Output_Target(target, {data, orig}, out);
  if (error == 0 && out.Temp.empty()) {
    // An output opened where it points (no new file beside it): the
    // workbook is made in memory and copied there.
    std::string bytes;
    error = Workbook_Bytes(records, original, bytes, reason);
    if (error == 0) error = Write_Output(out, bytes.data(), bytes.size());
  } else if (error == 0) {
    // The library writes the new file beside the target by its name; it is
    // the same file as out.Fd, which the commit flushes.
    out.Step = "write";
    error = WorkbookModes.Write(out.Temp.c_str(), records, original, reason);
  }
  return Finish_Output_Target(o, target, error, orig, out, reason);
}

}  // namespace Cli
