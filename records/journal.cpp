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
// A journal is whole when its length, its numbers and its checksum agree. It
// is written under its new name (JournalNewSuffix), flushed, and renamed to
// its name before the first record of the data file is touched: a journal
// that is not whole under its name is damage, never a write cut short, and is
// kept. One under the new name was cut short before any record was written.
#include "records/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/exit_codes.h"
#include "base/printable.h"
#include "console/endings.h"
#include "console/io.h"
#include "records/output.h"
#include "records/records.h"

namespace Records {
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

// The standard CRC-32 (the reflected polynomial 0xEDB88320), eight bytes at
// a time through tables made when the program is compiled: CrcTables[0] is
// the byte-at-a-time table, CrcTables[k] the same byte followed by k zero
// bytes, so that eight lookups, independent of each other, take eight bytes.
constexpr int CrcSlices = 8;
constexpr std::array<std::array<uint32_t, 256>, CrcSlices> CrcTables = [] {
  std::array<std::array<uint32_t, 256>, CrcSlices> tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    tables[0][n] = crc;
  }
  for (int k = 1; k < CrcSlices; ++k)
    for (uint32_t n = 0; n < 256; ++n)
      tables[k][n] = tables[0][tables[k - 1][n] & 0xFFu] ^ (tables[k - 1][n] >> 8);
  return tables;
}();

uint32_t Crc32(const uint8_t* bytes, size_t size) {
  const auto& t = CrcTables;
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
  for (; i + CrcSlices <= size; i += CrcSlices) {
    const uint32_t low = crc ^ (uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 |
                                uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 3]} << 24);
    crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
          t[4][low >> 24] ^ t[3][bytes[i + 4]] ^ t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^
          t[0][bytes[i + 7]];
  }
  for (; i < size; ++i) crc = t[0][(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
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

// What a journal holds, read back.
struct JournalContent {
  uint64_t Device = 0, Inode = 0, Length = 0;
  RecordFlags Changed{};
  RecordSet Old{};
  int Count = 0;
};

// The journal's one state: where the lines for standard error go instead,
// while a caller collects them, and the journal last read, kept off the
// stack. Each recovery fills what it reads; Reset_Journal_State puts it
// back.
struct JournalState {
  Text* Collected = nullptr;
  JournalContent Content;
};
JournalState Journal;

// A line of the report: collected for the caller while one collects them,
// else on standard error.
void Tell(const Text& line) {
  if (Journal.Collected) {
    *Journal.Collected += (Journal.Collected->empty() ? "" : "\n") + line;
    return;
  }
  Report(line);
}

std::string Journal_Bytes(const struct stat& st, const RecordSet& old, const RecordFlags& changed) {
  int count = 0;
  for (int n = FirstRecord; n <= LastRecord; ++n) count += changed[n];
  // Made in one block of its size, never copied while it grows.
  Text out;
  out.reserve(HeadSize + static_cast<size_t>(count) * EntrySize + SumSize);
  out.append(Magic, sizeof Magic);
  Put_Le(out, static_cast<uint64_t>(st.st_dev), 8);
  Put_Le(out, static_cast<uint64_t>(st.st_ino), 8);
  Put_Le(out, static_cast<uint64_t>(st.st_size), 8);
  Put_Le(out, static_cast<uint64_t>(count), 4);
  for (int n = FirstRecord; n <= LastRecord; ++n) {
    if (!changed[n]) continue;
    Put_Le(out, static_cast<uint64_t>(n), 2);
    out.append(reinterpret_cast<const char*>(&old[n]), RecordSize);
  }
  Put_Le(out, Crc32(reinterpret_cast<const uint8_t*>(out.data()), out.size()), 4);
  return out;
}

// Why the bytes are not a whole journal; nullptr when they are one, read
// into `j`.
const char* Parse_Journal(const Text& in, JournalContent& j) {
  if (in.empty()) return "it is empty";
  if (in.size() > LargestJournal) return "it is longer than any journal";
  if (in.size() < sizeof Magic || std::memcmp(in.data(), Magic, sizeof Magic) != 0)
    return "it does not begin as a journal does";
  if (in.size() < HeadSize + SumSize) return "it is shorter than a journal's head";
  const uint64_t count = Get_Le(in, 32, 4);
  if (count < 1 || count > LastRecord || in.size() != HeadSize + count * EntrySize + SumSize)
    return "its length does not match its count of records";
  const size_t sum_at = in.size() - SumSize;
  if (Get_Le(in, sum_at, 4) != Crc32(reinterpret_cast<const uint8_t*>(in.data()), sum_at))
    return "its checksum does not match its bytes";
  j.Device = Get_Le(in, 8, 8);
  j.Inode = Get_Le(in, 16, 8);
  j.Length = Get_Le(in, 24, 8);
  j.Count = static_cast<int>(count);
  for (size_t e = 0; e < count; ++e) {
    const size_t at = HeadSize + e * EntrySize;
    const uint64_t n = Get_Le(in, at, 2);
    if (n < FirstRecord || n > LastRecord || j.Changed[n])
      return "it names a record twice or one outside 1-200";
    j.Changed[n] = true;
    std::memcpy(&j.Old[n], in.data() + at + 2, RecordSize);
  }
  return nullptr;
}

// True when the bytes can be what an import had written of its journal when
// it was cut short: nothing, a beginning of the magic, or the magic and no
// more than a journal holds.
bool Journal_Beginning(const Text& in) {
  if (in.size() > LargestJournal) return false;
  return std::memcmp(in.data(), Magic, std::min(in.size(), sizeof Magic)) == 0;
}

// What lies under one of the journal's two names.
enum class Finding : uint8_t {
  Nothing,     // no file of that name
  Whole,       // a whole journal, read into Journal.Content
  Beginning,   // under the new name: what an import cut short had written
  NotRegular,  // a symbolic link, a FIFO, a directory, a device, a socket
  Other,       // a regular file that is none of these (`reason` says why)
  Unreadable,  // it cannot be read (`error`)
};
struct Look {
  Finding Found = Finding::Nothing;
  const char* Reason = "";
  int Error = 0;
};

// Reads what lies under `path` into `bytes` (one byte more than the largest
// journal, to tell a longer file), never through a symbolic link, never
// waiting on a FIFO; NotRegular, Nothing, Unreadable, or Other for a
// regular file, with its status in `st`.
Look Read_Name(const Text& path, Text& bytes, struct stat& st) {
  const int fd = Retry_Interrupted([&] { return Seam.Files.Open(path.c_str(), ReadFlags, 0); });
  // A symbolic link is refused by O_NOFOLLOW.
  if (fd < 0 && errno == ELOOP) return {Finding::NotRegular};
  if (fd < 0 && errno == ENOENT) return {Finding::Nothing};
  if (fd < 0) return {Finding::Unreadable, "", Error_Number(EIO)};
  Look look{Finding::Other};
  if (Seam.Files.Fstat(fd, &st) != 0) look = {Finding::Unreadable, "", Error_Number(EIO)};
  if (look.Found == Finding::Other && !S_ISREG(st.st_mode)) look = {Finding::NotRegular};
  if (look.Found == Finding::Other) {
    bytes.assign(LargestJournal + 1, '\0');
    const ssize_t got = Read_Full(fd, bytes.data(), bytes.size());
    if (got < 0) look = {Finding::Unreadable, "", Error_Number(EIO)};
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  }
  if (!Close_File(fd) && look.Found == Finding::Other)
    look = {Finding::Unreadable, "", Error_Number(EIO)};
  return look;
}

// What lies under the journal's name; a whole journal goes into
// Journal.Content.
Look Look_At_Journal(const Text& path) {
  Text bytes;
  struct stat st {};
  Look look = Read_Name(path, bytes, st);
  if (look.Found != Finding::Other) return look;
  Journal.Content = JournalContent{};
  look.Reason = Parse_Journal(bytes, Journal.Content);
  if (look.Reason == nullptr) look = {Finding::Whole};
  return look;
}

// What lies under the journal's new name: the beginning of a journal only in
// a regular file with no other name.
Look Look_At_New(const Text& path) {
  Text bytes;
  struct stat st {};
  Look look = Read_Name(path, bytes, st);
  if (look.Found != Finding::Other) return look;
  if (st.st_nlink != 1) return {Finding::Other, "it has more than one name (a hard link)"};
  if (!Journal_Beginning(bytes))
    return {Finding::Other, bytes.size() > LargestJournal ? "it is longer than any journal"
                                                          : "it does not begin as a journal does"};
  return {Finding::Beginning};
}

// Flushes the folder that holds `path`, so that a file made, renamed or
// removed there stays so after a power failure. 0 or the reason.
int Sync_Folder(const Text& path) {
  const Text folder = Folder_Of(path);
  const Text name = folder.empty() ? Text(".") : folder;
  const int fd = Retry_Interrupted(
      [&] { return Seam.Files.Open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd < 0) return Error_Number(EIO);
  int error = Retry_Interrupted([&] { return Seam.Files.Fsync(fd); }) == 0 ? 0 : Error_Number(EIO);
  if (!Close_File(fd) && error == 0) error = Error_Number(EIO);
  return error;
}

// Removes the journal and flushes its folder. 0 or the reason; `removed`
// tells whether the name is gone.
int Remove_Journal(const Text& path, bool& removed) {
  removed = Retry_Interrupted([&] { return Seam.Files.Unlink(path.c_str()); }) == 0;
  if (!removed) return Error_Number(EIO);
  return Sync_Folder(path);
}

// How far a write of records got: the record its failure came in (0 when
// none did, or when the flush failed) and the end of the bytes it may have
// changed in the file.
struct Reach {
  int FailedAt = 0;
  off_t End = 0;
};
// No limit to what a write of records may change.
constexpr off_t Anywhere = static_cast<off_t>(LastRecord + 1) * RecordSize;

// Writes the bytes `from` holds for the file's bytes `at` to `end` (Write_At:
// one positioned write, again for what a short one left). 0 or the reason.
int Write_Run(int fd, const ItemRecord* from, off_t at, off_t end, Reach& reach) {
  off_t reached = at;
  const int error = Write_At(fd, from, static_cast<size_t>(end - at), at, reached);
  if (reached > at) reach.End = reached;
  if (error != 0) reach.FailedAt = static_cast<int>(reached / RecordSize);
  return error;
}

// Writes the records of `changed` from `records` in place, each run of
// neighbours in one write, no byte at or past `limit`, and flushes them. 0 or
// the reason; `reach` tells how far the writes got.
int Write_In_Place(int fd, const RecordSet& records, const RecordFlags& changed, off_t limit,
                   Reach& reach) {
  reach = Reach{};
  for (int n = FirstRecord; n <= LastRecord; ++n) {
    if (!changed[n]) continue;
    int last = n;
    while (last < LastRecord && changed[last + 1]) ++last;
    const off_t at = static_cast<off_t>(n) * RecordSize;
    const off_t end = std::min(static_cast<off_t>(last + 1) * RecordSize, limit);
    if (at >= end) break;
    const int error = Write_Run(fd, &records[n], at, end, reach);
    if (error != 0) return error;
    n = last;
  }
  if (Retry_Interrupted([&] { return Seam.Files.Fdatasync(fd); }) != 0) return Error_Number(EIO);
  return 0;
}

// The journal written whole under its new name `temp` and flushed, then
// renamed to its name `path` (never over a file there) and its folder
// flushed. 0 or the exit code after the report; on failure no journal is
// left behind under either name.
int Write_Journal(const Text& path, const Text& temp, const Text& name, const Text& bytes,
                  mode_t mode) {
  const Text failed = "quilvermarch: cannot write the journal " + Base::Quoted(path) + " beside " +
                      Base::Quoted(name) + ": ";
  const int fd =
      Retry_Interrupted([&] { return Seam.Files.Open(temp.c_str(), CreateFlags, mode); });
  if (fd < 0) {
    const int error = Error_Number(EIO);
    Tell(failed + std::strerror(error) + "; nothing was written");
    return Write_Exit_Code(error);
  }
  int error = Console::Write_Whole(fd, bytes.data(), bytes.size(), Seam.Files.Write);
  // Its bytes and its length: what reading it back needs.
  if (error == 0 && Retry_Interrupted([&] { return Seam.Files.Fdatasync(fd); }) != 0)
    error = Error_Number(EIO);
  if (!Close_File(fd) && error == 0) error = Error_Number(EIO);
  bool renamed = false;
  if (error == 0) {
    renamed = Retry_Interrupted(
                  [&] { return Seam.Files.RenameNoreplace(temp.c_str(), path.c_str()); }) == 0;
    if (!renamed) error = Error_Number(EIO);
  }
  if (error == 0) error = Sync_Folder(path);
  if (error == 0) return 0;
  // Nothing of the data file was touched: the journal is not needed.
  Retry_Interrupted([&] { return Seam.Files.Unlink((renamed ? path : temp).c_str()); });
  Tell(failed + std::strerror(error) + "; nothing was written");
  return Write_Exit_Code(error);
}

// Puts back the old bytes of what a failed import wrote (up to `reached`),
// and removes the journal when they are on the disk: the end of the report.
Text Put_Back(int fd, const Text& path, const RecordSet& old, const RecordFlags& changed,
              off_t reached) {
  Reach reach;
  int error = Write_In_Place(fd, old, changed, reached, reach);
  if (error != 0)
    return Text("; the old records could not be put back (") + std::strerror(error) +
           "): the journal " + Base::Quoted(path) +
           " was kept, and the next start of the editor or the import puts them back";
  bool removed = false;
  error = Remove_Journal(path, removed);
  if (error != 0 && !removed)
    return "; the old records were put back: nothing was changed (the journal " +
           Base::Quoted(path) + " stays until the next start of the editor or the import)";
  return "; the old records were put back: nothing was changed";
}

// What a start finds under the journal's two names and cannot read, or
// refuses.
int Unreadable(const Text& at, const Text& name, int error) {
  Tell("quilvermarch: cannot read the journal " + Base::Quoted(at) + " beside " +
       Base::Quoted(name) + ": " + std::strerror(error));
  return error;
}
int Refuse_Journal(const Text& path, const Text& name, const Look& look) {
  if (look.Found == Finding::NotRegular) {
    Tell("quilvermarch: cannot read the journal " + Base::Quoted(path) + " beside " +
         Base::Quoted(name) + ": it is not a regular file; both were left as they are");
    return Base::JournalMismatchError;
  }
  Tell("quilvermarch: the journal " + Base::Quoted(path) + " beside " + Base::Quoted(name) +
       " is damaged or no journal of this program (" + look.Reason +
       "); both were left as they are. " + Base::Quoted(name) +
       " may be half imported: restore it from a copy and then remove the journal, or remove the "
       "journal by hand to keep " +
       Base::Quoted(name) + " as it is");
  return Base::JournalMismatchError;
}
int Refuse_New(const Text& temp, const Text& name, const Look& look) {
  const char* why = look.Found == Finding::NotRegular ? "it is not a regular file" : look.Reason;
  Tell("quilvermarch: " + Base::Quoted(temp) + " beside " + Base::Quoted(name) +
       " is no unfinished journal of this program (" + why +
       "); it was left as it is and nothing was done: move it away, since an import writes its "
       "journal there first");
  return Base::JournalMismatchError;
}

// The whole journal of Journal.Content, found beside the data file `fd`:
// refused when it is another file's, or in a mode that only reads; else
// rolled back. 0 or the exit code after the report.
int Settle_Whole(int fd, const Text& name, const Text& path, JournalPart part) {
  const JournalContent& content = Journal.Content;
  struct stat st {};
  if (Seam.Files.Fstat(fd, &st) != 0) {
    const int error = Error_Number(EIO);
    Tell("quilvermarch: cannot read the size of " + Base::Quoted(name) + ": " +
         std::strerror(error));
    return error;
  }
  if (content.Device != static_cast<uint64_t>(st.st_dev) ||
      content.Inode != static_cast<uint64_t>(st.st_ino) ||
      content.Length != static_cast<uint64_t>(st.st_size)) {
    Tell("quilvermarch: the journal " + Base::Quoted(path) + " of an import that was cut short " +
         "does not match " + Base::Quoted(name) +
         " (another file, or the file was replaced or restored since); both were left as they "
         "are: move the journal away once the data file is as it should be");
    return Base::JournalMismatchError;
  }
  if (part == JournalPart::Refuse) {
    Tell("quilvermarch: " + Base::Quoted(name) + ": an import was cut short, and the journal " +
         Base::Quoted(path) + " holds the old bytes of " + Records_Word(content.Count) +
         "; start the editor or run the import to put them back");
    return Base::JournalPendingError;
  }
  Reach reach;
  int error = Write_In_Place(fd, content.Old, content.Changed, Anywhere, reach);
  if (error != 0) {
    Tell("quilvermarch: cannot put " + Records_Word(content.Count) + " of " + Base::Quoted(name) +
         " back from the journal " + Base::Quoted(path) + ": " + std::strerror(error) +
         "; the journal was kept");
    return Write_Exit_Code(error);
  }
  bool removed = false;
  error = Remove_Journal(path, removed);
  if (error != 0 && !removed) {
    Tell("quilvermarch: " + Base::Quoted(name) + ": the old records are back, but the journal " +
         Base::Quoted(path) + " cannot be removed: " + std::strerror(error));
    return error;
  }
  // Removed, and only the folder's flush failed: the journal may come back
  // after a power failure, and it would put back the same bytes.
  Tell("quilvermarch: " + Base::Quoted(name) + ": an import was cut short; " +
       Records_Word(content.Count) + " put back as they were before it, from the journal " +
       Base::Quoted(path));
  return 0;
}

// Removes what an import killed before its journal's rename left under the
// new name: no record was written after it. 0 or the reason after the report.
int Remove_Unfinished(const Text& temp, const Text& name) {
  bool removed = false;
  const int error = Remove_Journal(temp, removed);
  if (error != 0) {
    Tell("quilvermarch: cannot remove the unfinished journal " + Base::Quoted(temp) + " beside " +
         Base::Quoted(name) + ": " + std::strerror(error));
    return error;
  }
  Tell("quilvermarch: " + Base::Quoted(name) + ": removed the unfinished journal " +
       Base::Quoted(temp) + " of an import that was cut short before it wrote any record");
  return 0;
}

}  // namespace

void Reset_Journal_State() {
  Journal = JournalState{};
}

bool Journal_Path(const std::string& name, std::string& path) {
  // Each link's target is taken from the link's own folder, until a name that
  // is no link: the data file itself.
  Text at = name;
  for (int hop = 0; hop <= LinkLimit; ++hop) {
    char target[4096];
    const ssize_t r = Retry_Interrupted(
        [&] { return Seam.Files.Readlink(at.c_str(), target, sizeof target - 1); });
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

int Settle_Journal(int fd, const Text& name, JournalPart part, Text* lines) {
  // The lines go where the caller wants them, for this call only.
  struct Collecting {
    explicit Collecting(Text* to) { Journal.Collected = to; }
    ~Collecting() { Journal.Collected = nullptr; }
  } collecting(lines);
  Text path;
  if (!Journal_Path(name, path)) {
    const int error = Error_Number(EIO);
    Tell("quilvermarch: cannot follow the links of " + Base::Quoted(name) +
         " to its journal: " + std::strerror(error));
    return error;
  }
  const Text temp = path + JournalNewSuffix;
  // Both names are looked at before anything is done: what refuses the start
  // leaves everything as it was.
  const Look found = Look_At_Journal(path);
  const Look unfinished =
      found.Found == Finding::Whole || found.Found == Finding::Nothing ? Look_At_New(temp) : Look{};
  if (found.Found == Finding::Unreadable) return Unreadable(path, name, found.Error);
  if (unfinished.Found == Finding::Unreadable) return Unreadable(temp, name, unfinished.Error);
  if (found.Found == Finding::NotRegular || found.Found == Finding::Other)
    return Refuse_Journal(path, name, found);
  if (unfinished.Found == Finding::NotRegular || unfinished.Found == Finding::Other)
    return Refuse_New(temp, name, unfinished);
  if (found.Found == Finding::Whole) {
    const int code = Settle_Whole(fd, name, path, part);
    if (code != 0) return code;
  }
  if (unfinished.Found == Finding::Beginning && part == JournalPart::Recover)
    return Remove_Unfinished(temp, name);
  return 0;
}

int Journaled_Write(int fd, const Text& name, const RecordSet& old, const RecordSet& records,
                    const RecordFlags& changed) {
  Text path;
  if (!Journal_Path(name, path)) {
    const int error = Error_Number(EIO);
    Tell("quilvermarch: cannot write the journal of " + Base::Quoted(name) +
         ": its links cannot be followed: " + std::strerror(error) + "; nothing was written");
    return Write_Exit_Code(error);
  }
  struct stat st {};
  if (Seam.Files.Fstat(fd, &st) != 0) {
    const int error = Error_Number(EIO);
    Tell("quilvermarch: cannot write the journal " + Base::Quoted(path) + " beside " +
         Base::Quoted(name) + ": the data file's size cannot be read: " + std::strerror(error) +
         "; nothing was written");
    return Write_Exit_Code(error);
  }
  // The ending signals wait until the journal is gone again, so that only a
  // kill or a power failure leaves one behind.
  Console::SignalsHeld held(Console::Held::Ending);
  // The journal may be read by whoever may read the data file.
  int code = Write_Journal(path, path + JournalNewSuffix, name, Journal_Bytes(st, old, changed),
                           st.st_mode & 0666);
  if (code != 0) return code;
  Reach reach;
  int error = Write_In_Place(fd, records, changed, Anywhere, reach);
  if (error != 0) {
    const Text what = reach.FailedAt != 0
                          ? "cannot write record " + std::to_string(reach.FailedAt) + " of "
                          : Text("cannot flush ");
    Tell("quilvermarch: " + what + Base::Quoted(name) + ": " + std::strerror(error) +
         Put_Back(fd, path, old, changed, reach.End));
    return Write_Exit_Code(error);
  }
  bool removed = false;
  error = Remove_Journal(path, removed);
  if (error != 0 && !removed) {
    // A journal left behind would undo the import at the next start: the
    // import is undone now instead.
    Tell("quilvermarch: cannot remove the journal " + Base::Quoted(path) + " beside " +
         Base::Quoted(name) + ": " + std::strerror(error) +
         Put_Back(fd, path, old, changed, reach.End));
    return Write_Exit_Code(error);
  }
  if (error != 0) {
    Tell("quilvermarch: " + Base::Quoted(name) +
         ": the records were written, but the folder of the "
         "journal " +
         Base::Quoted(path) + " cannot be flushed: " + std::strerror(error) +
         "; after a power failure the next start may put the old records back");
    return Write_Exit_Code(error);
  }
  return 0;
}

}  // namespace Records
