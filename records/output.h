// Files the program writes, written safely: a new file beside the target,
// renamed over it only when every byte is on the disk; the editor's lock on
// the data file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>

#include "base/exit_codes.h"
#include "base/text.h"

namespace Records {

using Base::Text;
using Base::Utf8Text;

// --- Safe output ----------------------------------------------------------------
// A file written beside its target and renamed over it only when every byte
// is on the disk.
struct OutputFile {
  std::string Target;  // the file written, e.g. "dalvex.txt", or where the links of a name lead
  std::string Shown;   // the name the user gave, for the reports; empty: target
  std::string Temp;    // the new file in the target's folder while it is written; empty when none
  int Fd = -1;
  // Written straight into fd, without a new file: a device or a FIFO the
  // user named, or a descriptor (`Borrowed`: the process's own, never closed).
  bool Direct = false;
  bool Borrowed = false;
  // After SameFileError: the guarded descriptor the target is, or whose
  // journal's name it is (`Journal`).
  int SameAs = -1;
  bool Journal = false;
  // After WrongKindError: what the target is ("a socket").
  const char* Kind = "";
  // The operation that failed last ("open", "write", "fsync", "chmod",
  // "close", "rename"): the second half of a runtime error's location.
  const char* Step = "";
};

// The error numbers of an output beyond errno's. Base::SameFileError: the
// target is (a hard link to) a guarded file, so writing it would destroy that
// file; or it is the name of a guarded file's journal, or the name its
// journal is written under first, where only the import writes.
// WrongKindError: the output names a socket or a block device, and no table
// is written there (the exit code of a file that is not regular).
constexpr int WrongKindError = Base::NotRegularFileError;

// Opens a new file beside `target`. `guarded` are open descriptors of files
// that must never be overwritten (the data file): when target is an existing
// regular file with the device and inode of one of them, or the journal's
// name of one of them (records/journal.h) or its new name, by any spelling
// of its folder, nothing is created and SameFileError returned. A directory
// target fails (EISDIR); an existing target the user may not write fails
// (EACCES) as an ordinary open would; a symbolic link is not followed (it
// will be replaced); a FIFO never blocks. Returns 0 or the reason. The new
// file's name is registered so that an ending signal removes it.
int Open_Output(const std::string& target, std::initializer_list<int> guarded, OutputFile& out);
// Opens the output a user named, where it points: "/dev/stdout",
// "/dev/stderr", "/dev/fd/N" and "/proc/self/fd/N" are that descriptor,
// written as it is; a character device or a FIFO is opened and written
// directly (a FIFO waits for its reader); a socket or a block device is
// refused (WrongKindError). Symbolic links are followed, up to 40 of them:
// the file reached is written as Open_Output writes `target` (beside it,
// renamed over it; the links stay), and a link that leads nowhere creates its
// target. The guards compare the file reached. Returns 0 or the reason.
int Open_Named_Output(const std::string& name, std::initializer_list<int> guarded, OutputFile& out);
// Writes all bytes through Seam.Files.Write as Console::Write_Whole does
// (EINTR and short writes go on; a write that stores nothing is ENOSPC). 0 or
// the reason; after a failure the new file stays until Abandon_Output.
int Write_Output(OutputFile& out, const char* data, size_t size);
// Flushes to the disk, gives the new file the old target's mode (a new target
// keeps 0666 less the umask from its create), closes and renames it over the
// target. 0 or the reason; on failure the new file is gone. A direct output
// is only closed (a borrowed descriptor stays open).
int Commit_Output(OutputFile& out);
// Closes and removes the new file; the target stays as it was. Safe to call
// twice.
void Abandon_Output(OutputFile& out);
// One line for standard error, without its line end: the target's name as
// the user gave it (escaped, see Printable_Text) and the reason. For
// SameFileError, `guarded_name` names the file the target is.
Utf8Text Output_Error_Text(const OutputFile& out, int error, const std::string& guarded_name = "");

// Removes the new file of an output that is still open, if any, with
// async-signal-safe calls only: for the signal handlers and the failure
// endings.
void Remove_Pending_Output();
// Makes every ending signal (console/endings.h: SIGTERM, SIGHUP, SIGINT,
// SIGPWR, the real-time signals, ...) remove the new file before it ends the
// program, where no terminal does it (the batch modes); a file size limit
// becomes a write error (EFBIG). Idempotent.
void Guard_Output_Signals();
// A batch mode runs (no terminal removes a new file at an ending signal):
// the first output opened from now on guards the ending signals
// (Guard_Output_Signals) before its new file is made. Until the record
// file's reset (Reset_Record_File).
void Guard_Signals_With_Outputs();

// --- The editor's lock ----------------------------------------------------------
// How a mode holds the data file: the modes that write (the editor, the
// import) alone, the dry run beside other readers and never beside a writer,
// the exports not at all.
enum class DataLock { None, Shared, Exclusive };
// An advisory lock (flock) on the open data file, exclusive while the editor
// or an import runs, shared for a dry run. 0 when taken; EWOULDBLOCK when
// another process holds it (holder = its process id when known, else 0);
// otherwise the errno of the failure.
int Lock_Data_File(int fd, pid_t& holder, DataLock kind = DataLock::Exclusive);
// The line for standard error when the lock is held, naming what holds it
// as the holder's command line tells: "quilvermarch: "dalvex.dat" is being
// edited by another Quilvermarch (process 1234: quilvermarch dalvex.dat)",
// or imported into, held by the merge (that writes it or reads it) or read
// by the dry run of another Quilvermarch, or locked by another program;
// "... is being edited by another Quilvermarch (process 1234)" when the
// command line cannot be read.
Text Locked_Report(const Text& file_name, pid_t holder);
// What a process that holds the lock is, as its command line tells: an
// editor, an import, a merge or a dry run of this program; Unknown when its
// options cannot tell (they are wrong, or a mode that takes no lock), and
// another program by its name (OtherProgram, the record file's own finding).
enum class HolderKind : uint8_t { Unknown, Editor, Import, Merge, DryRun, OtherProgram };
// How the command line reads a holder's arguments (cli/options.h). The lock's
// refusal reads the command line of a holder that runs this program with it,
// to tell an editor from an import or a dry run; the command line hands it
// down before any file is opened. Until then such a holder is told as an
// editor whose command line could not be read.
using HolderReader = HolderKind (*)(int argc, const char* const* argv);
void Set_Holder_Reader(HolderReader reader);

}  // namespace Records
