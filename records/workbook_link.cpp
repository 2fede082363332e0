// The workbook modes from the editor's side: the editor hands the export to
// the program quilvermarch-workbook and the import to
// quilvermarch-workbook-import, which alone link the workbook libraries
// (libxlsxwriter; minizip and expat), and they write by the same rules as
// every export and import.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records/output.h"
#include "records/records.h"
#include "records/table.h"

namespace App {

Workbook_Handlers Workbook_Modes;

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
// The workbook program is missing or cannot be started.
constexpr int UnavailableExitCode = 69;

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

// The workbook in a file in memory, then its bytes: for an output that is
// written where it points rather than renamed over. The library writes only
// to a named file; the memory file's name in /proc is one that no other
// program holds, and nothing is left on a disk.
int Workbook_Bytes(const Record_Set& records, const Record_Set* original, Text& bytes,
                   Text& reason) {
  const int fd = ::memfd_create("quilvermarch-workbook", MFD_CLOEXEC);
  if (fd < 0) {
    const int error = Error_Number(EIO);
    reason = Text("cannot make a scratch file in memory: ") + std::strerror(error);
    return error;
  }
  const Text name = "/proc/self/fd/" + std::to_string(fd);
  int error = Workbook_Modes.write(name.c_str(), records, original, reason);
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
  Workbook_Modes.input_on_stdin = true;
}

void Start_Workbook_Import(char** argv) {
  const Text program = Workbook_Program(Program_Folder(), ImportProgram);
  if (program.empty()) return;
  // The import program reads the file by its name, as this one would.
  ::unsetenv(InputOnStdin);
  ::execv(program.c_str(), argv);
}

int Run_Workbook_Program(const Text* input) {
  const Text folder = Program_Folder();
  const char* const wanted = input ? ImportProgram : ExportProgram;
  const Text program = Workbook_Program(folder, wanted);
  if (program.empty() || Arguments.empty()) {
    Report(Text("quilvermarch: the workbook modes need the program ") + wanted +
           ", which is neither in " + Quoted(folder) + " nor in " +
           Quoted(folder + InstalledPlace));
    return UnavailableExitCode;
  }
  if (input) {
    // The import is read already (a FIFO or a pipe gives its bytes once):
    // they become that program's standard input.
    const int fd = ::memfd_create("quilvermarch-import", 0);
    const bool ok = fd >= 0 && Write_Text(fd, *input) && ::lseek(fd, 0, SEEK_SET) == 0 &&
                    ::dup2(fd, STDIN_FILENO) == STDIN_FILENO;
    if (!ok) {
      const int error = Error_Number(EIO);
      Report("quilvermarch: cannot pass standard input on to " + Quoted(program) + ": " +
             std::strerror(error));
      return UnavailableExitCode;
    }
    if (fd != STDIN_FILENO) ::close(fd);
    ::setenv(InputOnStdin, "1", 1);
  }
  // The standard descriptors that were closed at the start are closed again,
  // so that the workbook program finds them as this one did (its output
  // fails there instead of going to /dev/null). Standard input stays when it
  // holds the import.
  for (int fd = input ? STDOUT_FILENO : STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (RecordFile.Closed_At_Start[fd]) ::close(fd);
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
    const int error = Workbook_Bytes(records, original, bytes, reason);
    if (error == 0) return Write_Standard_Output(bytes);
    Report("quilvermarch: cannot write the workbook: " + reason);
    return Write_Exit_Code(error);
  }
  // A name the user gave is written where it points; the format's own name
  // is replaced whatever it is, as the listing is.
  Output_File out;
  int error = !o.output.empty() ? Open_Named_Output(target, {data, orig}, out)
                                : Open_Output(target, {data, orig}, out);
  if (error == 0 && out.temp.empty()) {
    // An output opened where it points (no new file beside it): the
    // workbook is made in memory and copied there.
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
    // Which guarded file the target is, when it is one.
    const Text guarded = orig >= 0 && out.same_as == orig ? o.changes_from : o.data_file;
    Report(reason.empty() ? Output_Error_Text(out, error, guarded)
                          : "quilvermarch: cannot write " + Quoted(target) + ": " + reason);
    Abandon_Output(out);
  }
  return error == 0 ? 0 : Write_Exit_Code(error);
}

}  // namespace App
