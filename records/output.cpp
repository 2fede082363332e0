// Safe output: every file the program writes is a new file in its target's
// folder, renamed over the target only when it is whole and on the disk. The
// editor's lock on the data file.
#include "records/output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/number.h"
#include "base/printable.h"
#include "console/endings.h"
#include "console/io.h"
#include "records/journal.h"
#include "records/records.h"

namespace Records {
namespace {

// --- The names of the new files, for the signal handlers ------------------------
// Plain data that a handler may read at any moment: a slot's name is complete
// before its flag is set, and the flag is cleared before the name changes.
// This stays apart from Records::RecordFile, which a handler must never read.
constexpr int PendingSlots = 4;
constexpr size_t PendingNameSize = 4096;
struct PendingSlot {
  volatile sig_atomic_t Used = 0;
  char Name[PendingNameSize] = {};
};

// The safe output's one state. It lives as long as the process, and no reset
// puts it back: the handlers the batch modes install stay, and the new files'
// names count on, so that no two new files of one process share a name.
struct OutputState {
  PendingSlot Pending[PendingSlots];
  // The batch modes take every ending signal as the platform's table says
  // (console/endings.h); the handlers stay for the life of the process.
  bool SignalsGuarded = false;
  unsigned TempSerial = 0;            // the last new file's number (Temp_Name)
  HolderReader ReadHolder = nullptr;  // the command line's (Set_Holder_Reader)
};
OutputState Output;

int Fail(OutputFile& out, const char* step, int error) {
  out.Step = step;
  Abandon_Output(out);
  return error;
}

// The slot of a new file's name; -1 when every slot is taken.
int Free_Slot() {
  for (int i = 0; i < PendingSlots; ++i)
    if (!Output.Pending[i].Used) return i;
  return -1;
}

// Forgets the slot of the new file `temp` once it is renamed or removed.
void Release_Slot(const Text& temp) {
  for (PendingSlot& p : Output.Pending)
    if (p.Used && temp == p.Name) p.Used = 0;
}

// True when fd is open on the file of `st`.
bool Open_On(int fd, const struct stat& st) {
  struct stat g {};
  return fd >= 0 && ::fstat(fd, &g) == 0 && Same_File(g, st);
}

// SameFileError when the file of `st` is one of the guarded files (which one
// goes to out.SameAs), else 0.
int Check_Guards(const struct stat& st, std::initializer_list<int> guarded, OutputFile& out) {
  for (int g : guarded)
    if (Open_On(g, st)) {
      out.SameAs = g;
      return Base::SameFileError;
    }
  return 0;
}

// SameFileError when `folder` and `base` name the journal of one of the
// guarded files, or the name its journal is written under first: base is
// the name of a guarded file in that folder (not a link: the journal lies
// beside the file the links reach) with the journal's suffix. Else 0.
int Check_Journal_Name(const Text& folder, const Text& base, std::initializer_list<int> guarded,
                       OutputFile& out) {
  const Text journal = JournalSuffix, unfinished = journal + JournalNewSuffix;
  Text stem;
  for (const Text& suffix : {journal, unfinished})
    if (base.size() > suffix.size() &&
        base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
      stem = base.substr(0, base.size() - suffix.size());
  struct stat st {};
  if (stem.empty() || ::lstat((folder + stem).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const int error = Check_Guards(st, guarded, out);
  out.Journal = error != 0;
  return error;
}

// Checks an existing regular target without writing a byte: the user may
// write it (an ordinary open for writing succeeds) and it is none of the
// guarded files. 0 or the reason.
int Check_Regular_Target(const Text& target, std::initializer_list<int> guarded, OutputFile& out) {
  // No symbolic link followed, no wait on a FIFO put there meanwhile.
  const int fd = Retry_Interrupted([&] {
    return Seam.Files.Open(target.c_str(),
                           O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  });
  if (fd < 0) {
    // A name that became a link or a FIFO after the look is replaced as such.
    if (errno == ELOOP || errno == ENXIO) return 0;
    return Error_Number(EIO);
  }
  struct stat st {};
  int result = 0;
  if (::fstat(fd, &st) != 0)
    result = Error_Number(EIO);
  else if (S_ISREG(st.st_mode))
    result = Check_Guards(st, guarded, out);
  ::close(fd);  // opened only to look: nothing was written
  return result;
}

// The new file's name: hidden, beside the target, unique to this process.
Text Temp_Name(const Text& folder, const Text& base) {
  const Text shown = base.size() > 200 ? base.substr(0, 200) : base;
  return folder + "." + shown + "." + std::to_string(::getpid()) + "-" +
         std::to_string(++Output.TempSerial) + ".tmp";
}

// The owner and mode of the old target go to the new file. A new target
// keeps the mode its create gave (0666 less the umask).
int Keep_Mode(const OutputFile& out) {
  struct stat st {};
  if (::lstat(out.Target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  mode_t mode = st.st_mode & 07777;
  struct stat mine {};
  if (::fstat(out.Fd, &mine) != 0) return Error_Number(EIO);
  if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
      ::fchown(out.Fd, st.st_uid, st.st_gid) != 0)
    mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));  // not under another owner's name
  if ((mine.st_mode & 07777) != mode && ::fchmod(out.Fd, mode) != 0) return Error_Number(EIO);
  return 0;
}

// --- Outputs the user names ----------------------------------------------------

// As many symbolic links as the system follows in one name.
constexpr int MaxLinks = 40;

// The descriptor number N of "prefix" followed by N's digits; -1 otherwise.
int Descriptor_After(const Text& name, const char* prefix) {
  const size_t at = std::strlen(prefix);
  if (name.compare(0, at, prefix) != 0 || name.size() > at + 9) return -1;
  uint32_t n = 0;
  if (!Base::Read_Digits(std::string_view(name).substr(at), 999999999, n)) return -1;
  return static_cast<int>(n);
}

// The descriptor a name stands for, -1 when none: the file behind it is the
// one the shell or the caller opened there, which a new file renamed over it
// would replace.
int Named_Descriptor(const Text& name) {
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  const int fd = Descriptor_After(name, "/dev/fd/");
  return fd >= 0 ? fd : Descriptor_After(name, "/proc/self/fd/");
}

// Follows the symbolic links of `name` to the name of what they lead to
// (which need not exist), or to a descriptor (`descriptor`, else -1). 0 or
// the reason (ELOOP after MaxLinks links).
int Follow_Links(const Text& name, Text& reached, int& descriptor) {
  Text path = name;
  for (int links = 0;; ++links) {
    descriptor = Named_Descriptor(path);
    if (descriptor >= 0) return 0;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return Error_Number(EIO);
      reached = path;  // a link that leads nowhere: its target is created
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      reached = path;
      return 0;
    }
    if (links == MaxLinks) return ELOOP;
    char buffer[PendingNameSize];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0) return Error_Number(EIO);
    if (static_cast<size_t>(n) >= sizeof buffer) return ENAMETOOLONG;
    const Text link(buffer, static_cast<size_t>(n));
    if (link.empty()) return ENOENT;
    // A relative link is read from the folder the link lies in.
    path = link[0] == '/' ? link : Folder_Of(path) + link;
  }
}

const char* Wrong_Kind(mode_t mode) {
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return nullptr;
}

// Opens a device or a FIFO to be written straight, as the shell's ">" opens
// it: nothing created, nothing emptied; a FIFO waits here for its reader.
// 0 or the reason; a name that became a regular file meanwhile is written
// the safe way.
int Open_Direct(const Text& path, std::initializer_list<int> guarded, OutputFile& out) {
  const int fd = Retry_Interrupted([&] {
    return Seam.Files.Open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
  });
  if (fd < 0) return Error_Number(EIO);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = Error_Number(EIO);
    ::close(fd);
    return error;
  }
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    ::close(fd);  // opened only to look: nothing was written
    if (const char* kind = Wrong_Kind(st.st_mode)) {
      out.Kind = kind;
      return WrongKindError;
    }
    return Open_Output(path, guarded, out);
  }
  const int error = Check_Guards(st, guarded, out);
  if (error != 0) {
    ::close(fd);
    return error;
  }
  out.Fd = fd;
  out.Direct = true;
  return 0;
}

}  // namespace

int Open_Output(const std::string& target, std::initializer_list<int> guarded, OutputFile& out) {
  out = OutputFile{};
  out.Target = target;
  out.Step = "open";
  if (RecordFile.GuardSignalsWithOutputs) Guard_Output_Signals();
  const Text folder = Folder_Of(target), base = target.substr(folder.size());
  if (base.empty() || base == "." || base == "..") return EISDIR;
  if (const int error = Check_Journal_Name(folder, base, guarded, out)) return error;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISREG(st.st_mode)) {
      const int error = Check_Regular_Target(target, guarded, out);
      if (error != 0) return error;
    }
    // A symbolic link, a FIFO, a socket or a device is not opened: the new
    // file takes its name.
  } else if (errno != ENOENT) {
    return Error_Number(EIO);
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const Text temp = Temp_Name(folder, base);
    if (temp.size() >= PendingNameSize) return ENAMETOOLONG;
    // Every signal held: no handler finds the new file on the disk and not in
    // its slot.
    Console::SignalsHeld held;
    const int slot = Free_Slot();
    if (slot < 0) return EMFILE;
    const int fd = Retry_Interrupted([&] {
      return Seam.Files.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0666);
    });
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return Error_Number(EIO);
    std::memcpy(Output.Pending[slot].Name, temp.c_str(), temp.size() + 1);
    Output.Pending[slot].Used = 1;
    out.Temp = temp;
    out.Fd = fd;
    return 0;
  }
  return EEXIST;
}

int Open_Named_Output(const std::string& name, std::initializer_list<int> guarded,
                      OutputFile& out) {
  out = OutputFile{};
  out.Target = name;
  out.Step = "open";
  if (RecordFile.GuardSignalsWithOutputs) Guard_Output_Signals();
  Text reached;
  int descriptor = -1;
  int error = Follow_Links(name, reached, descriptor);
  struct stat st {};
  if (error == 0 && descriptor >= 0) {
    // Written as "-" is: whatever the descriptor is open on, at its offset.
    out.Direct = out.Borrowed = true;
    // A standard descriptor that was closed at the start is /dev/null now:
    // the table would be lost without a word.
    const bool closed = descriptor <= STDERR_FILENO && RecordFile.ClosedAtStart[descriptor];
    error = !closed && ::fstat(descriptor, &st) == 0 ? Check_Guards(st, guarded, out)
                                                     : (errno = EBADF, Error_Number(EBADF));
    if (error == 0) out.Fd = descriptor;
  } else if (error == 0) {
    out.Target = reached;
    if (::lstat(reached.c_str(), &st) == 0 && Wrong_Kind(st.st_mode)) {
      out.Kind = Wrong_Kind(st.st_mode);
      error = WrongKindError;
    } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      error = Open_Direct(reached, guarded, out);
    } else {
      error = Open_Output(reached, guarded, out);
    }
  }
  out.Shown = name;
  return error;
}

int Write_Output(OutputFile& out, const char* data, size_t size) {
  out.Step = "write";
  if (out.Fd < 0) return EBADF;
  return Console::Write_Whole(out.Fd, data, size, Seam.Files.Write);
}

int Commit_Output(OutputFile& out) {
  if (out.Fd < 0) return Fail(out, "close", EBADF);
  if (out.Borrowed) {
    out.Fd = -1;  // the process's own descriptor stays open
    return 0;
  }
  if (out.Direct) {
    // A device or a FIFO keeps nothing to flush.
    const bool closed = Close_File(out.Fd);
    out.Fd = -1;
    return closed ? 0 : Fail(out, "close", Error_Number(EIO));
  }
  int error =
      Retry_Interrupted([&] { return Seam.Files.Fsync(out.Fd); }) == 0 ? 0 : Error_Number(EIO);
  if (error != 0) return Fail(out, "fsync", error);
  error = Keep_Mode(out);
  if (error != 0) return Fail(out, "chmod", error);
  // The descriptor is forgotten only after the call, so that the close is
  // still seen as the output's.
  const bool closed = Close_File(out.Fd);
  out.Fd = -1;
  if (!closed) return Fail(out, "close", Error_Number(EIO));
  {
    Console::SignalsHeld held;  // the file and its slot go together
    const int r =
        Retry_Interrupted([&] { return Seam.Files.Rename(out.Temp.c_str(), out.Target.c_str()); });
    if (r != 0) {
      error = Error_Number(EIO);
    } else {
      Release_Slot(out.Temp);
      out.Temp.clear();
    }
  }
  // The folder is not flushed: after a crash either listing is there whole.
  if (error != 0) return Fail(out, "rename", error);
  return 0;
}

void Abandon_Output(OutputFile& out) {
  if (out.Fd >= 0 && !out.Borrowed) ::close(out.Fd);
  out.Fd = -1;
  if (out.Temp.empty()) return;
  Console::SignalsHeld held;  // the file and its slot go together
  ::unlink(out.Temp.c_str());
  Release_Slot(out.Temp);
  out.Temp.clear();
}

Utf8Text Output_Error_Text(const OutputFile& out, int error, const std::string& guarded_name) {
  const Text& name = out.Shown.empty() ? out.Target : out.Shown;
  Text line = "quilvermarch: cannot write \"" + Base::Printable_Text(name) + "\": ";
  if (error == Base::SameFileError && out.Journal) {
    line += "it is the name of the journal of ";
    line +=
        guarded_name.empty() ? Text("a file it must not overwrite") : Base::Quoted(guarded_name);
    line += ", which only the import writes; nothing was written";
  } else if (error == Base::SameFileError) {
    line += "it is the same file as ";
    line +=
        guarded_name.empty() ? Text("a file it must not overwrite") : Base::Quoted(guarded_name);
    line +=
        out.Borrowed ? " (the descriptor is open on it)" : " (a link to it, or the file itself)";
    line += "; nothing was written";
  } else if (error == WrongKindError) {
    line += Text("it is ") + out.Kind +
            "; an output goes to a regular file, a character device or a FIFO; nothing was written";
  } else {
    line += std::strerror(error);
  }
  return line;
}

void Remove_Pending_Output() {
  const int saved_errno = errno;
  for (PendingSlot& p : Output.Pending)
    if (p.Used) {
      ::unlink(p.Name);
      p.Used = 0;
    }
  errno = saved_errno;
}

void Guard_Output_Signals() {
  if (Output.SignalsGuarded) return;
  Output.SignalsGuarded = true;
  Console::Set_Ending_Job(Console::EndingJob::RemoveNewFiles, Remove_Pending_Output);
  Console::Guard_Ending_Signals(Console::EndingMode::Batch);
}

// --- The lock -----------------------------------------------------------------

namespace {

// Up to `at_most` bytes of a file of the kernel's (/proc), read straight
// through the system calls: empty when it cannot be read.
std::string Read_Kernel_File(const std::string& path, size_t at_most) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[4096];
  while (bytes.size() < at_most) {
    const size_t want = std::min(sizeof chunk, at_most - bytes.size());
    const ssize_t n = Retry_Interrupted([&] { return ::read(fd, chunk, want); });
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The words of a line, as blanks part them.
std::vector<std::string> Words_Of(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) return words;
    const size_t end = std::min(line.find_first_of(" \t", at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
}

// The process that holds a lock on the file with this device and inode, from
// the kernel's table of locks; 0 when it does not say.
pid_t Lock_Holder(const struct stat& st) {
  // The table has a line for every lock in the system; a few MiB is more
  // than any machine holds.
  constexpr size_t read_at_most = 4 << 20;
  const std::string locks = Read_Kernel_File("/proc/locks", read_at_most);
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  for (size_t at = 0; at < locks.size();) {
    size_t end = locks.find('\n', at);
    if (end == std::string::npos) end = locks.size();
    const std::vector<std::string> words = Words_Of(locks.substr(at, end - at));
    at = end + 1;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"; waiters carry "->".
    if (words.size() < 6 || words[1] == "->" || words[5] != wanted) continue;
    const long p = std::strtol(words[4].c_str(), nullptr, 10);
    if (p > 0) return static_cast<pid_t>(p);
  }
  return 0;
}

}  // namespace

int Lock_Data_File(int fd, pid_t& holder, DataLock kind) {
  holder = 0;
  if (kind == DataLock::None) return 0;
  const int how = kind == DataLock::Shared ? LOCK_SH : LOCK_EX;
  const int r = Retry_Interrupted([&] { return ::flock(fd, how | LOCK_NB); });
  if (r == 0) return 0;
  const int error = Error_Number(EIO);
  if (error != EWOULDBLOCK) return error;
  struct stat st {};
  if (::fstat(fd, &st) == 0) holder = Lock_Holder(st);
  return EWOULDBLOCK;
}

namespace {

// True when process `pid` runs the file this program runs.
bool Same_Program(pid_t pid) {
  char own[4096], theirs[4096];
  const ssize_t a = ::readlink("/proc/self/exe", own, sizeof own);
  const ssize_t b =
      ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), theirs, sizeof theirs);
  return a > 0 && a == b && std::memcmp(own, theirs, static_cast<size_t>(a)) == 0;
}

// What process `pid` is, as its command line (/proc/PID/cmdline) tells, and
// that command line in `command_line`: its arguments made safe as file names
// are and put one after another; empty when it cannot be read (the process
// has ended, or was never a program).
HolderKind Holder_Of(pid_t pid, Text& command_line) {
  command_line.clear();
  if (pid <= 0) return HolderKind::Unknown;
  // A few KiB tell what it is; the rest is not read.
  constexpr size_t read_at_most = 8192;
  const std::string bytes =
      Read_Kernel_File("/proc/" + std::to_string(pid) + "/cmdline", read_at_most);
  std::vector<std::string> args;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\0', at);
    if (end == std::string::npos) end = bytes.size();
    args.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  if (args.empty() || args[0].empty()) return HolderKind::Unknown;
  for (const std::string& a : args) {
    if (!command_line.empty()) command_line += ' ';
    command_line += Base::Printable_Text(a);
  }
  // A long one is cut, at the start of a character.
  constexpr size_t shown = 200;
  if (command_line.size() > shown) {
    size_t cut = shown;
    while (cut > 0 && (static_cast<uint8_t>(command_line[cut]) & 0xC0) == 0x80) --cut;
    command_line = command_line.substr(0, cut) + "...";
  }
  // The program by its name, or by its file where that can be read (the
  // program under another name).
  const std::string program = args[0].substr(Folder_Of(args[0]).size());
  if (program != "quilvermarch" && !Same_Program(pid)) return HolderKind::OtherProgram;
  // Its options read as it read them.
  if (Output.ReadHolder == nullptr) return HolderKind::Unknown;
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return Output.ReadHolder(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

void Set_Holder_Reader(HolderReader reader) {
  Output.ReadHolder = reader;
}

void Guard_Signals_With_Outputs() {
  RecordFile.GuardSignalsWithOutputs = true;
}

Text Locked_Report(const Text& file_name, pid_t holder) {
  const Text file = "quilvermarch: \"" + Base::Printable_Text(file_name) + "\" ";
  Text command_line;
  const HolderKind kind = Holder_Of(holder, command_line);
  const Text process = " (process " + std::to_string(holder) + ": " + command_line + ")";
  switch (kind) {
    case HolderKind::Editor:
      return file + "is being edited by another Quilvermarch" + process;
    case HolderKind::Import:
      return file + "is being imported into by another Quilvermarch" + process;
    case HolderKind::Merge:
      // The data file it writes, or a file it reads beside it.
      return file + "is held by the merge of another Quilvermarch" + process;
    case HolderKind::DryRun:
      return file + "is being read by the dry run of another Quilvermarch" + process;
    case HolderKind::OtherProgram:
      return file + "is locked by another program" + process;
    case HolderKind::Unknown:
      break;
  }
  Text line = file + "is being edited by another Quilvermarch";
  if (holder > 0) line += " (process " + std::to_string(holder) + ")";
  return line;
}

}  // namespace Records
