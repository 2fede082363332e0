// The import's rollback journal. Its layout, all numbers little-endian:
//
//   0   8 bytes  "QVJRNL1\n"
//   8   8        the data file's device
//   16  8        the data file's inode
//   24  8        the data file's length in bytes
//   32  4        the number of records that follow (1-200)
//   36  197 each a record's number (2 bytes) and its old 195 bytes
//   end 4        CRC-32 of every byte before it
//
// A journal is whole when its length, its numbers and its checksum agree.
// One that is not whole was cut short while it was written, before any
// record of the data file was touched.
#include "records/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "records/output.h"
#include "records/records.h"

namespace App {
namespace {

constexpr char Magic[8] = {'Q', 'V', 'J', 'R', 'N', 'L', '1', '\n'};
constexpr size_t HeadSize = 36;
constexpr size_t EntrySize = 2 + RecordSize;
constexpr size_t SumSize = 4;
constexpr size_t LargestJournal = HeadSize + LastRecord * EntrySize + SumSize;
// More links than this on the way to the data file is a loop.
constexpr int LinkLimit = 40;

// The journal is created new (never through a link, never over a file) and
// read without waiting on a FIFO of its name.
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr int ReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

uint32_t Crc32(const uint8_t* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put_Le(Text& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t Get_Le(const Text& in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return value;
}

// The folder part of a name with its slash ("" for the current folder).
Text Folder_Of(const Text& path) {
  const size_t slash = path.rfind('/');
  return slash == Text::npos ? Text() : path.substr(0, slash + 1);
}

// What a journal holds, read back.
struct Journal_Content {
  uint64_t device = 0, inode = 0, length = 0;
  Record_Flags changed{};
  Record_Set old{};
  int count = 0;
};

// The journal's one state: where the lines for standard error go instead,
// while a caller collects them, and the journal last read, kept off the
// stack. Each recovery fills what it reads; Reset_Journal_State puts it
// back.
struct Journal_State {
  Text* collected = nullptr;
  Journal_Content content;
};
Journal_State journal;

// A line of the report: collected for the caller while one collects them,
// else on standard error.
void Tell(const Text& line) {
  if (journal.collected) {
    *journal.collected += (journal.collected->empty() ? "" : "\n") + line;
    return;
  }
  Report(line);
}

Text Journal_Bytes(const struct stat& st, const Record_Set& old, const Record_Flags& changed) {
  Text out(Magic, sizeof Magic);
  Put_Le(out, static_cast<uint64_t>(st.st_dev), 8);
  Put_Le(out, static_cast<uint64_t>(st.st_ino), 8);
  Put_Le(out, static_cast<uint64_t>(st.st_size), 8);
  int count = 0;
  for (int n = FirstRecord; n <= LastRecord; ++n) count += changed[n];
  Put_Le(out, static_cast<uint64_t>(count), 4);
  for (int n = FirstRecord; n <= LastRecord; ++n) {
    if (!changed[n]) continue;
    Put_Le(out, static_cast<uint64_t>(n), 2);
    out.append(reinterpret_cast<const char*>(&old[n]), RecordSize);
  }
  Put_Le(out, Crc32(reinterpret_cast<const uint8_t*>(out.data()), out.size()), 4);
  return out;
}

// False when the bytes are not a whole journal.
bool Parse_Journal(const Text& in, Journal_Content& j) {
  if (in.size() < HeadSize + SumSize || in.size() > LargestJournal) return false;
  if (std::memcmp(in.data(), Magic, sizeof Magic) != 0) return false;
  const uint64_t count = Get_Le(in, 32, 4);
  if (count < 1 || count > LastRecord || in.size() != HeadSize + count * EntrySize + SumSize)
    return false;
  const size_t sum_at = in.size() - SumSize;
  if (Get_Le(in, sum_at, 4) != Crc32(reinterpret_cast<const uint8_t*>(in.data()), sum_at))
    return false;
  j.device = Get_Le(in, 8, 8);
  j.inode = Get_Le(in, 16, 8);
  j.length = Get_Le(in, 24, 8);
  j.count = static_cast<int>(count);
  for (size_t e = 0; e < count; ++e) {
    const size_t at = HeadSize + e * EntrySize;
    const uint64_t n = Get_Le(in, at, 2);
    if (n < FirstRecord || n > LastRecord || j.changed[n]) return false;
    j.changed[n] = true;
    std::memcpy(&j.old[n], in.data() + at + 2, RecordSize);
  }
  return true;
}

// Flushes the folder that holds `path`, so that a file made or removed there
// stays made or removed after a power failure. 0 or the reason.
int Sync_Folder(const Text& path) {
  const Text folder = Folder_Of(path);
  const Text name = folder.empty() ? Text(".") : folder;
  const int fd = Retry_Interrupted(
      [&] { return seam.files.open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd < 0) return Error_Number(EIO);
  int error = Retry_Interrupted([&] { return seam.files.fsync(fd); }) == 0 ? 0 : Error_Number(EIO);
  if (!Close_File(fd) && error == 0) error = Error_Number(EIO);
  return error;
}

// Removes the journal and flushes its folder. 0 or the reason; `removed`
// tells whether the name is gone.
int Remove_Journal(const Text& path, bool& removed) {
  removed = Retry_Interrupted([&] { return seam.files.unlink(path.c_str()); }) == 0;
  if (!removed) return Error_Number(EIO);
  return Sync_Folder(path);
}

// Writes the records of `changed` from `records` in place and flushes them.
// 0 or the reason; `failed_at` the record whose write failed, 0 when the
// flush did.
int Write_In_Place(int fd, const Record_Set& records, const Record_Flags& changed, int& failed_at) {
  failed_at = 0;
  for (int n = FirstRecord; n <= LastRecord; ++n) {
    if (!changed[n]) continue;
    const off_t at = static_cast<off_t>(n) * RecordSize;
    errno = 0;
    if (seam.files.lseek(fd, at, SEEK_SET) != at) {
      failed_at = n;
      return Error_Number(EIO);
    }
    const ssize_t w =
        Retry_Interrupted([&] { return seam.files.write(fd, &records[n], RecordSize); });
    if (w != RecordSize) {
      failed_at = n;
      return w < 0 ? Error_Number(EIO) : ENOSPC;
    }
  }
  if (Retry_Interrupted([&] { return seam.files.fdatasync(fd); }) != 0) return Error_Number(EIO);
  return 0;
}

// The journal written and flushed whole, with its folder. 0 or the exit code
// after the report; on failure no journal is left behind.
int Write_Journal(const Text& path, const Text& name, const Text& bytes, mode_t mode) {
  const Text failed =
      "quilvermarch: cannot write the journal " + Quoted(path) + " beside " + Quoted(name) + ": ";
  const int fd =
      Retry_Interrupted([&] { return seam.files.open(path.c_str(), CreateFlags, mode); });
  if (fd < 0) {
    const int error = Error_Number(EIO);
    Tell(failed + std::strerror(error) + "; nothing was written");
    return Write_Exit_Code(error);
  }
  int error = 0;
  size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    const ssize_t w = Retry_Interrupted(
        [&] { return seam.files.write(fd, bytes.data() + done, bytes.size() - done); });
    if (w < 0) error = Error_Number(EIO);
    if (w == 0) error = ENOSPC;
    if (w > 0) done += static_cast<size_t>(w);
  }
  if (error == 0 && Retry_Interrupted([&] { return seam.files.fsync(fd); }) != 0)
    error = Error_Number(EIO);
  if (!Close_File(fd) && error == 0) error = Error_Number(EIO);
  if (error == 0) error = Sync_Folder(path);
  if (error == 0) return 0;
  // Nothing of the data file was touched: the journal is not needed.
  Retry_Interrupted([&] { return seam.files.unlink(path.c_str()); });
  Tell(failed + std::strerror(error) + "; nothing was written");
  return Write_Exit_Code(error);
}

// Puts the old records back after a failed import, and removes the journal
// when they are on the disk: the end of the report.
Text Put_Back(int fd, const Text& path, const Record_Set& old, const Record_Flags& changed) {
  int failed_at = 0;
  int error = Write_In_Place(fd, old, changed, failed_at);
  if (error != 0)
    return Text("; the old records could not be put back (") + std::strerror(error) +
           "): the journal " + Quoted(path) +
           " was kept, and the next start of the editor or the import puts them back";
  bool removed = false;
  error = Remove_Journal(path, removed);
  if (error != 0 && !removed)
    return "; the old records were put back: nothing was changed (the journal " + Quoted(path) +
           " stays until the next start of the editor or the import)";
  return "; the old records were put back: nothing was changed";
}

}  // namespace

void Reset_Journal_State() {
  journal = Journal_State{};
}

bool Journal_Path(const Text& name, Text& path) {
  // Each link's target is taken from the link's own folder, until a name that
  // is no link: the data file itself.
  Text at = name;
  for (int hop = 0; hop <= LinkLimit; ++hop) {
    char target[4096];
    const ssize_t r = Retry_Interrupted(
        [&] { return seam.files.readlink(at.c_str(), target, sizeof target - 1); });
    if (r < 0 && errno == EINVAL) {
      path = at + JournalSuffix;
      return true;
    }
    if (r < 0) return false;
    const Text to(target, static_cast<size_t>(r));
    at = !to.empty() && to[0] == '/' ? to : Folder_Of(at) + to;
  }
  errno = ELOOP;
  return false;
}

int Settle_Journal(int fd, const Text& name, Journal_Part part, Text* lines) {
  // The lines go where the caller wants them, for this call only.
  struct Collecting {
    explicit Collecting(Text* to) { journal.collected = to; }
    ~Collecting() { journal.collected = nullptr; }
  } collecting(lines);
  Text path;
  if (!Journal_Path(name, path)) {
    const int error = Error_Number(EIO);
    Tell("quilvermarch: cannot follow the links of " + Quoted(name) +
         " to its journal: " + std::strerror(error));
    return error;
  }
  const int j = Retry_Interrupted([&] { return seam.files.open(path.c_str(), ReadFlags, 0); });
  if (j < 0 && errno == ENOENT) return 0;
  const Text cannot =
      "quilvermarch: cannot read the journal " + Quoted(path) + " beside " + Quoted(name) + ": ";
  if (j < 0) {
    const int error = Error_Number(EIO);
    Tell(cannot + std::strerror(error));
    return error;
  }
  // One byte more than the largest journal tells a longer file from one.
  Text bytes(LargestJournal + 1, '\0');
  struct stat js {};
  int error = 0;
  if (seam.files.fstat(j, &js) != 0) error = Error_Number(EIO);
  if (error == 0 && !S_ISREG(js.st_mode)) error = EINVAL;
  const ssize_t got = error == 0 ? Read_Full(j, bytes.data(), bytes.size()) : 0;
  if (error == 0 && got < 0) error = Error_Number(EIO);
  if (!Close_File(j) && error == 0) error = Error_Number(EIO);
  if (error == EINVAL) {
    // No journal of this program: not one of this data file either.
    Tell(cannot + "it is not a regular file; both were left as they are");
    return JournalMismatchError;
  }
  if (error != 0) {
    Tell(cannot + std::strerror(error));
    return error;
  }
  bytes.resize(static_cast<size_t>(got));
  Journal_Content& content = journal.content;
  content = Journal_Content{};
  if (!Parse_Journal(bytes, content)) {
    // Cut short while it was written: no record was touched after it.
    if (part == Journal_Part::Refuse) return 0;
    bool removed = false;
    error = Remove_Journal(path, removed);
    if (error != 0) {
      Tell("quilvermarch: cannot remove the unfinished journal " + Quoted(path) + " beside " +
           Quoted(name) + ": " + std::strerror(error));
      return error;
    }
    Tell("quilvermarch: " + Quoted(name) + ": removed the journal " + Quoted(path) +
         " of an import that was cut short before it wrote any record");
    return 0;
  }
  struct stat st {};
  if (seam.files.fstat(fd, &st) != 0) {
    error = Error_Number(EIO);
    Tell("quilvermarch: cannot read the size of " + Quoted(name) + ": " + std::strerror(error));
    return error;
  }
  if (content.device != static_cast<uint64_t>(st.st_dev) ||
      content.inode != static_cast<uint64_t>(st.st_ino) ||
      content.length != static_cast<uint64_t>(st.st_size)) {
    Tell("quilvermarch: the journal " + Quoted(path) + " of an import that was cut short " +
         "does not match " + Quoted(name) +
         " (another file, or the file was replaced or restored since); both were left as they "
         "are: move the journal away once the data file is as it should be");
    return JournalMismatchError;
  }
  if (part == Journal_Part::Refuse) {
    Tell("quilvermarch: " + Quoted(name) + ": an import was cut short, and the journal " +
         Quoted(path) + " holds the old bytes of " + Records_Word(content.count) +
         "; start the editor or run the import to put them back");
    return JournalPendingError;
  }
  int failed_at = 0;
  error = Write_In_Place(fd, content.old, content.changed, failed_at);
  if (error != 0) {
    Tell("quilvermarch: cannot put " + Records_Word(content.count) + " of " + Quoted(name) +
         " back from the journal " + Quoted(path) + ": " + std::strerror(error) +
         "; the journal was kept");
    return Write_Exit_Code(error);
  }
  bool removed = false;
  error = Remove_Journal(path, removed);
  if (error != 0 && !removed) {
    Tell("quilvermarch: " + Quoted(name) + ": the old records are back, but the journal " +
         Quoted(path) + " cannot be removed: " + std::strerror(error));
    return error;
  }
  // Removed, and only the folder's flush failed: the journal may come back
  // after a power failure, and it would put back the same bytes.
  Tell("quilvermarch: " + Quoted(name) + ": an import was cut short; " +
       Records_Word(content.count) + " put back as they were before it, from the journal " +
       Quoted(path));
  return 0;
}

int Journaled_Write(int fd, const Text& name, const Record_Set& old, const Record_Set& records,
                    const Record_Flags& changed) {
  Text path;
  if (!Journal_Path(name, path)) {
    const int error = Error_Number(EIO);
    Tell("quilvermarch: cannot write the journal of " + Quoted(name) +
         ": its links cannot be followed: " + std::strerror(error) + "; nothing was written");
    return Write_Exit_Code(error);
  }
  struct stat st {};
  if (seam.files.fstat(fd, &st) != 0) {
    const int error = Error_Number(EIO);
    Tell("quilvermarch: cannot write the journal " + Quoted(path) + " beside " + Quoted(name) +
         ": the data file's size cannot be read: " + std::strerror(error) +
         "; nothing was written");
    return Write_Exit_Code(error);
  }
  // The ending signals wait until the journal is gone again, so that only a
  // kill or a power failure leaves one behind.
  Ending_Signals_Held held;
  // The journal may be read by whoever may read the data file.
  int code = Write_Journal(path, name, Journal_Bytes(st, old, changed), st.st_mode & 0666);
  if (code != 0) return code;
  int failed_at = 0;
  int error = Write_In_Place(fd, records, changed, failed_at);
  if (error != 0) {
    const Text what = failed_at != 0 ? "cannot write record " + std::to_string(failed_at) + " of "
                                     : Text("cannot flush ");
    Tell("quilvermarch: " + what + Quoted(name) + ": " + std::strerror(error) +
         Put_Back(fd, path, old, changed));
    return Write_Exit_Code(error);
  }
  bool removed = false;
  error = Remove_Journal(path, removed);
  if (error != 0 && !removed) {
    // A journal left behind would undo the import at the next start: the
    // import is undone now instead.
    Tell("quilvermarch: cannot remove the journal " + Quoted(path) + " beside " + Quoted(name) +
         ": " + std::strerror(error) + Put_Back(fd, path, old, changed));
    return Write_Exit_Code(error);
  }
  if (error != 0) {
    Tell("quilvermarch: " + Quoted(name) +
         ": the records were written, but the folder of the "
         "journal " +
         Quoted(path) + " cannot be flushed: " + std::strerror(error) +
         "; after a power failure the next start may put the old records back");
    return Write_Exit_Code(error);
  }
  return 0;
}

}  // namespace App
