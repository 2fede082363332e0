// The whole editor on the headless console: an arbitrary data file and an
// arbitrary stream of keys, in a directory of its own.
//
// Input: byte 0 picks the file's length (a few bytes up to 541, or one of
// 389, 390, 39,194, 39,195 and a little more), byte 1 seeds the bytes of the
// file (every length byte takes any value 0-255), bytes 2 and 3 the number of
// bytes that are then copied from the input over the start of record 1 and
// after. Every further byte becomes a key (commands, digits, Tab and Enter
// often, characters 128-255 such as those that share a code with F1, F10,
// Alt-D or a mouse action fairly often; any plain character, any scan code,
// mouse reports, the export, Ctrl-Break and a closing terminal now and then);
// F10 comes last.
//
// Every file operation goes through a recording layer over the system calls,
// which checks as it happens:
// - CurrentRec is within 1 to 200 at every positioning, read and write of
//   the data file, and the data file is positioned only at records 1 to 200;
// - the data file is written only while F1 is being handled, 195 bytes at
//   record CurrentRec, and those bytes equal the record buffer;
// - F1 on a record nobody changed writes back the bytes it read: when the
//   record was last read at the start, by PgUp, PgDn or at a quiet key (F1,
//   Home, End, Left, Right, Ins, Esc: none changes a field's text or leaves
//   a field), and only quiet keys came since, the store writes those bytes
//   at that record;
// and at the end:
// - the file on disk equals the file as it was with exactly the recorded
//   writes applied: record 0, the bytes after record 200 and every record not
//   stored are unchanged, and the length is the same;
// - the program ended normally (0) only while an F10 was handled, by
//   Ctrl-Break (255), by the closed terminal (129), or with error 100 when it
//   really read past the end;
// - a character 128-255 acts as a key without a meaning: when the keys hold
//   any, the run is made again with each of them replaced by Ctrl-A (which
//   only beeps, and answers a message or a question as any key does), and it
//   must end the same way with the same file;
// - no new file of the listing is left behind, however the program ended.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "console/headless.h"
#include "fields/fields.h"
#include "tables/listing.h"

namespace {

std::string Work_Dir;  // holds the data file and the listing
std::string Data_Path;
std::vector<uint8_t> Shadow;  // the file as the recorded writes leave it
std::vector<bool> Key_Is_F1;  // per scripted key group
std::vector<bool> Key_Is_F10;
std::vector<bool> Key_Is_Quiet;  // changes no field's text and leaves no field
std::vector<bool> Key_Loads;     // PgUp and PgDn: a record read and shown
// The record as the form last read it, when PgUp, PgDn or a quiet key read
// it; a read at any other key (a search, the export, typing) clears Fresh.
bool Fresh = false;
size_t Fresh_Group = 0;
off_t Fresh_At = -1;
uint8_t Fresh_Bytes[Records::RecordSize];
// Characters 128-255 become Ctrl-A in the run made to compare; Scripted_High
// tells whether the keys held any.
bool High_As_Ctrl_A = false;
bool Scripted_High = false;
size_t Groups_Pushed = 0;
off_t Data_Position = 0;  // where the data file stands
off_t Last_Read_At = -1;

// Totals over the run, printed at exit.
struct Totals {
  unsigned long inputs = 0, stores = 0, loads = 0, exports = 0;
  unsigned long stores_as_read = 0;  // stores of a record nobody changed
  unsigned long endings[5] = {};  // F10, Ctrl-Break, closed terminal, error 100, a message waiting
} Total;

void Fail(const char* what) {
  std::fprintf(stderr, "editor invariant broken: %s (CurrentRec %d, position %lld)\n", what,
               Editor::Editing.CurrentRec, static_cast<long long>(Data_Position));
  std::abort();
}

bool Is_Data(int fd) {
  return fd >= 0 && fd == Records::RecordFile.DataFile;
}

void Check_Current_Rec() {
  if (Editor::Editing.CurrentRec < Records::FirstRecord ||
      Editor::Editing.CurrentRec > Records::LastRecord)
    Fail("CurrentRec outside 1..200 at a data file operation");
}

// The fuzzer runs in the working directory, so the listing and its new
// file beside it are written there.
int Rec_Open(const char* path, int flags, mode_t mode) {
  if (std::strstr(path, Tables::ExportFileName) != nullptr) return ::open(path, flags, mode);
  // The start looks for an import's journal beside the data file, under its
  // name and its new one; it only reads them.
  if (std::string(path) == Data_Path + ".journal" ||
      std::string(path) == Data_Path + ".journal.new") {
    if ((flags & O_ACCMODE) != O_RDONLY) Fail("the journal opened for writing by the editor");
    return ::open(path, flags, mode);
  }
  if (Data_Path != path) Fail("an open of a file other than the data file and the listing");
  return ::open(path, flags, mode);
}

off_t Rec_Lseek(int fd, off_t offset, int whence) {
  const off_t r = ::lseek(fd, offset, whence);
  if (Is_Data(fd)) {
    Check_Current_Rec();
    if (whence != SEEK_SET) Fail("data file positioned relative to something");
    if (offset % Records::RecordSize != 0 || offset < Records::FirstRecord * Records::RecordSize ||
        offset > Records::LastRecord * Records::RecordSize)
      Fail("data file positioned outside records 1..200");
    if (r >= 0) Data_Position = r;
  }
  return r;
}

ssize_t Rec_Read(int fd, void* buffer, size_t count) {
  const off_t at = Data_Position;
  if (Is_Data(fd)) {
    Check_Current_Rec();
    if (Data_Position % Records::RecordSize == 0) {
      Last_Read_At = Data_Position;
      ++Total.loads;
    }
  }
  const ssize_t r = ::read(fd, buffer, count);
  if (Is_Data(fd)) {
    const size_t key = Groups_Pushed - Console::Headless::Pending_Groups();
    // Key 0: record 1 read at the start.
    Fresh = r == Records::RecordSize && at % Records::RecordSize == 0 &&
            (key == 0 || Key_Is_Quiet[key - 1] || Key_Loads[key - 1]);
    if (Fresh) {
      Fresh_Group = key;
      Fresh_At = at;
      std::memcpy(Fresh_Bytes, buffer, Records::RecordSize);
    }
  }
  if (Is_Data(fd) && r > 0) Data_Position += r;
  return r;
}

// Whether only quiet keys came after the one that read the fresh record,
// up to `key`, the one being handled.
bool Quiet_Since_Fresh(size_t key) {
  if (!Fresh) return false;
  for (size_t k = Fresh_Group + 1; k <= key; ++k)
    if (!Key_Is_Quiet[k - 1]) return false;
  return true;
}

ssize_t Rec_Write(int fd, const void* buffer, size_t count) {
  if (!Is_Data(fd)) {
    if (fd != Records::RecordFile.Listing.Fd) Fail("a write to a descriptor that is neither file");
    if (count > 0 && std::memcmp(buffer, "Rec   : 1\r\n", 11) == 0) ++Total.exports;
    return ::write(fd, buffer, count);
  }
  Check_Current_Rec();
  const size_t key = Groups_Pushed - Console::Headless::Pending_Groups();
  if (key == 0 || !Key_Is_F1[key - 1]) Fail("the data file is written by a key other than F1");
  if (count != static_cast<size_t>(Records::RecordSize))
    Fail("a data file write of other than 195 bytes");
  if (Data_Position != static_cast<off_t>(Editor::Editing.CurrentRec) * Records::RecordSize)
    Fail("a data file write elsewhere than record CurrentRec");
  if (std::memcmp(buffer, &Records::RecordFile.Record, count) != 0)
    Fail("a stored record differs from the record buffer");
  if (Quiet_Since_Fresh(key)) {
    if (Data_Position != Fresh_At || std::memcmp(buffer, Fresh_Bytes, count) != 0)
      Fail("F1 on a record nobody changed wrote other bytes than it read");
    ++Total.stores_as_read;
  }
  const ssize_t r = ::write(fd, buffer, count);
  if (r > 0) {
    const auto at = static_cast<size_t>(Data_Position);
    if (at + static_cast<size_t>(r) > Shadow.size()) Fail("a store extends the file");
    std::memcpy(Shadow.data() + at, buffer, static_cast<size_t>(r));
    ++Total.stores;
    Data_Position += r;
  }
  return r;
}

void Push(bool f1, bool f10 = false, bool quiet = false, bool loads = false) {
  Key_Is_F1.push_back(f1);
  Key_Is_F10.push_back(f10);
  Key_Is_Quiet.push_back(quiet);
  Key_Loads.push_back(loads);
  ++Groups_Pushed;
}
// A plain character; one of 128-255 is never F1, whatever its code.
void Key(uint8_t ch) {
  if (ch >= 128) Scripted_High = true;
  Console::Headless::Push_Key(ch >= 128 && High_As_Ctrl_A ? 1 : ch);
  Push(false, false, ch == 27);
}
void Extended(uint8_t scan) {
  Console::Headless::Push_Extended(scan);
  // F1, Home, End, Left, Right and Ins are quiet; PgUp and PgDn load.
  const bool quiet =
      scan == 59 || scan == 71 || scan == 79 || scan == 75 || scan == 77 || scan == 82;
  Push(scan == 59, scan == 68, quiet, scan == 73 || scan == 81);
}

// The keys that matter most, so that most inputs reach the commands.
void Frequent_Key(uint8_t b) {
  static const int Table[] = {
      // negative: an extended key's scan code; positive: a plain character
      -59,
      -60,
      -61,
      -59,
      -73,
      -81,
      -59,
      -73,
      -81,
      9,
      13,
      9,
      13,
      9,
      '0',
      '1',
      '2',
      '3',
      '4',
      '5',
      '6',
      '7',
      '8',
      '9',
      27,
      8,
      -15,
      -72,
      -80,
      -75,
      -77,
      -71,
      -79,
      -83,
      -82,
      'a',
      'Z',
      ' ',
      '-',
      'Y',
      // characters whose codes other keys or the mouse give: F10, F1, F2,
      // F3, PgUp, PgDn, Alt-D, Alt-E, Shift-Tab, the mouse moves and button
      196,
      187,
      188,
      189,
      201,
      209,
      160,
      146,
      143,
      128,
      129,
      130,
      131,
      133,
  };
  constexpr size_t N = sizeof Table / sizeof Table[0];
  const int k = Table[b % N];
  if (k < 0)
    Extended(static_cast<uint8_t>(-k));
  else
    Key(static_cast<uint8_t>(k));
}

void Script_Keys(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n && Groups_Pushed < 400; ++i) {
    const uint8_t b = p[i];
    const bool next = i + 1 < n;
    if (b < 160) {
      Frequent_Key(b);
    } else if (b < 224) {
      Key(static_cast<uint8_t>(32 + (b - 160)));  // printable characters
    } else if (b < 236 && next) {
      const uint8_t ch = p[++i];
      if (ch != 0) Key(ch);  // any plain character
    } else if (b < 244 && next) {
      Extended(p[++i]);  // any scan code, those without a key code too
    } else if (b < 252 && next) {
      // A mouse report near the centre cell; a button is pressed and let go
      // again (one held for ever repeats its code for ever, as on the PC).
      const uint8_t m = p[++i];
      Console::Event e;
      e.Kind = Console::Event::Mouse;
      e.Col = static_cast<int16_t>(40 + (m & 7) - 3);
      e.Row = static_cast<int16_t>(13 + ((m >> 3) & 7) - 3);
      e.Buttons = static_cast<uint8_t>(m >> 6);
      Console::Event up = e;
      up.Buttons = 0;
      if (e.Buttons != 0)
        Console::Headless::Push_Group({e, up});
      else
        Console::Headless::Push_Group({e});
      Push(false);
    } else if (b == 252) {
      Console::Headless::Push_Break();
      Push(false);
    } else if (b == 253) {
      Console::Event e;
      e.Kind = Console::Event::Closed;
      Console::Headless::Push_Group({e});
      Push(false);
    } else if (b == 254) {
      Extended(62);  // F4: the export reads all 200 records, so it comes seldom
    } else {
      Extended(68);  // F10
    }
  }
  // Finish: F10, and Esc first for a message that waits for one.
  for (int k = 0; k < 3; ++k) {
    Extended(68);
    Key(27);
  }
}

size_t File_Length(uint8_t b, uint8_t extra) {
  switch (b % 8) {
    case 0:
      return static_cast<size_t>(extra) * 2 + (b >> 3);  // 0..541
    case 1:
      return 389;
    case 2:
      return 390;
    case 3:
      return 39194;
    case 4:
      return 39195 + extra;
    default:
      return 39195;
  }
}

std::vector<uint8_t> Read_File(const char* name) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(name, "rb");
  if (!f) return out;
  uint8_t buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

void Print_Totals() {
  std::fprintf(stderr,
               "editor totals: %lu inputs, %lu loads, %lu stores (%lu of a record nobody "
               "changed), %lu exports; endings: F10 %lu, "
               "Ctrl-Break %lu, closed terminal %lu, error 100 %lu, message waiting %lu; the "
               "file held exactly its stores after every input\n",
               Total.inputs, Total.loads, Total.stores, Total.stores_as_read, Total.exports,
               Total.endings[0], Total.endings[1], Total.endings[2], Total.endings[3],
               Total.endings[4]);
}

void Remove_Work_Dir() {
  if (Total.inputs > 0) Print_Totals();
  if (Work_Dir.empty()) return;
  (void)::unlink((Work_Dir + "/dalvex.dat").c_str());
  (void)::unlink((Work_Dir + "/dalvex.txt").c_str());
  (void)::rmdir(Work_Dir.c_str());
}

int Last_Code = -1;  // how the last run ended

// One run of the editor on `file` with the keys of p[0..n): checks every
// invariant and returns the data file as the run left it.
std::vector<uint8_t> Run_Once(const std::vector<uint8_t>& file, const uint8_t* p, size_t n) {
  const size_t length = file.size();
  {
    FILE* f = std::fopen(Data_Path.c_str(), "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
      std::perror("writing the data file");
      std::abort();
    }
  }
  Shadow = file;
  Key_Is_F1.clear();
  Key_Is_F10.clear();
  Key_Is_Quiet.clear();
  Key_Loads.clear();
  Fresh = false;
  Groups_Pushed = 0;
  Data_Position = 0;
  Last_Read_At = -1;

  Console::Headless::Start();
  Cli::Reset_State();
  Records::Seam.Files.Open = Rec_Open;
  Records::Seam.Files.Lseek = Rec_Lseek;
  Records::Seam.Files.Read = Rec_Read;
  Records::Seam.Files.Write = Rec_Write;
  // The flushes to the disk are taken as done: what is checked here is which
  // bytes reach the file, and a real flush per store would slow the search.
  Records::Seam.Files.Fdatasync = [](int) { return 0; };
  Records::Seam.Files.Fsync = [](int) { return 0; };
  Script_Keys(p, n);

  int code = -1;
  try {
    Editor::Edit(Data_Path);
  } catch (const Console::Headless::Halted& h) {
    code = h.Code;
  } catch (const Console::Headless::InputExhausted&) {
    code = -2;  // a message still waits: no ending, but the file must hold
  }
  // The group being handled when the program ended.
  const size_t last = Groups_Pushed - Console::Headless::Pending_Groups();
  Cli::Reset_State();
  Last_Code = code;

  ++Total.inputs;
  switch (code) {
    case 0:
      ++Total.endings[0];
      if (last == 0 || !Key_Is_F10[last - 1]) Fail("a normal ending by a key other than F10");
      break;
    case 255:
      ++Total.endings[1];
      break;
    case 129:
      ++Total.endings[2];
      break;
    case -2:
      ++Total.endings[4];
      break;
    case Base::ShortReadError:
      ++Total.endings[3];
      if (Last_Read_At < 0 || static_cast<size_t>(Last_Read_At) + Records::RecordSize <= length)
        Fail("error 100 although the record lies wholly in the file");
      break;
    default:
      std::fprintf(stderr, "ending with exit code %d\n", code);
      Fail("an ending other than F10, Ctrl-Break, a closed terminal or a short read");
  }
  std::vector<uint8_t> after = Read_File(Data_Path.c_str());
  if (after.size() != length) Fail("the data file changed its length");
  if (DIR* d = ::opendir(Work_Dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, ".dalvex.txt.", 12) == 0) Fail("the listing's new file was left");
    ::closedir(d);
  }
  if (after != Shadow) {
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] != Shadow[i]) {
        std::fprintf(stderr, "byte %zu is %u, expected %u\n", i, after[i], Shadow[i]);
        break;
      }
    }
    Fail("the data file changed outside the recorded stores");
  }
  return after;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/qv-fuzz-editor-XXXXXX";
  if (!::mkdtemp(dir)) {
    std::perror("mkdtemp");
    std::abort();
  }
  Work_Dir = dir;
  Data_Path = Work_Dir + "/dalvex.dat";
  // The listing's name is relative: it lands here. (The fuzzer's own paths
  // are absolute in tests/fuzz/run.sh.)
  if (::chdir(dir) != 0) {
    std::perror("chdir");
    std::abort();
  }
  std::atexit(Remove_Work_Dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t length = File_Length(data[0], data[1]);
  // Fill with bytes from a small generator seeded by the input, then lay the
  // input's own bytes over record 1 onwards.
  std::vector<uint8_t> file(length);
  uint32_t x = 0x9E3779B9u ^ (static_cast<uint32_t>(data[1]) * 2654435761u);
  for (auto& byte : file) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<uint8_t>(x >> 11);
  }
  size_t copy = (static_cast<size_t>(data[2]) | (static_cast<size_t>(data[3]) << 8)) % 512;
  const uint8_t* p = data + 4;
  size_t n = size - 4;
  if (copy > n) copy = n;
  for (size_t i = 0; i < copy && Records::RecordSize + i < length; ++i)
    file[Records::RecordSize + i] = p[i];
  p += copy;
  n -= copy;

  High_As_Ctrl_A = false;
  Scripted_High = false;
  const std::vector<uint8_t> after = Run_Once(file, p, n);
  if (Scripted_High) {
    const int code_with_high = Last_Code;
    High_As_Ctrl_A = true;
    const std::vector<uint8_t> compared = Run_Once(file, p, n);
    if (Last_Code != code_with_high) {
      std::fprintf(stderr, "ending %d, with Ctrl-A in place of those characters %d\n",
                   code_with_high, Last_Code);
      Fail("a character above 127 changed how the program ended");
    }
    if (compared != after) Fail("a character above 127 changed the data file");
  }
  return 0;
}
