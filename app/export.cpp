// The text listing of all 200 records, read from the data file one by one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/app.h"
#include "console/console.h"
#include "screen/convert.h"

namespace App {
namespace {

const char* const Separator = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
static_assert(std::char_traits<char>::length(
                  "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-") == 61);

int Error_Number(int fallback) {
  return errno != 0 ? errno : fallback;
}

// Does nothing in a batch run, which has no screen; on the form it overwrites one spot, and the
// last call in ExportRecords blanks the final number.
void Show_Progress(const Text& text) {
  if (!Screen_Mode) return;
  Console::Go_To(20, 3);
  Write_Stdout(text, "ExportRecords/progress");
}

// One record goes out in one call, repeated only when a signal interrupted it. A partial count is
// not continued: it ends the program with 101, the same code as a full disk.
void Write_Export(const Text& lines) {
  ssize_t w;
  do {
    errno = 0;
    w = Files.write(ExportFile, lines.data(), lines.size());
  } while (w < 0 && errno == EINTR);
  if (w < 0 && (errno == ENOSPC || errno == EDQUOT))
    Runtime_Error(ShortWriteError, "ExportRecords/write");
  if (w < 0) Runtime_Error(Error_Number(EIO), "ExportRecords/write");
  if (static_cast<size_t>(w) < lines.size()) Runtime_Error(ShortWriteError, "ExportRecords/write");
}

}  // namespace

const char* const ExportFileName = "dalvex.txt";

Text Listing_Lines(int n, const ItemRecord& r) {
  Text s;
  // Eight labelled lines with 10 fixed bytes each and 63 for the separator line make 143, which
  // leaves 17 of the 160 for the numbers and the Extra byte.
  s.reserve(2 * RecordSize + 160);
  s += "Rec   : " + Screen::Integer_Text(n) + "\r\n";
  s += "Name1 : " + Text_Of(r.Name1) + "\r\n";
  s += "Name2 : " + Text_Of(r.Name2) + "\r\n";
  s += "Price : " + Screen::Integer_Text(Get_Int16(r.Price)) + "\r\n";
  s += "Prob  : " + Screen::Integer_Text(Get_Int16(r.Prob)) + "\r\n";
  s += "?     : ";
  s += static_cast<char>(r.Extra);  // the raw byte, control bytes included
  s += "\r\n";
  s += "Des1  : " + Text_Of(r.Des1) + "\r\n";
  s += "Des2  : " + Text_Of(r.Des2) + "\r\n";
  s += Separator;
  s += "\r\n";
  return s;
}

void ExportRecords() {
  int fd;
  do {
    errno = 0;
    fd = Files.open(ExportFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Runtime_Error(Error_Number(EIO), "ExportRecords/open");
  // Kept in shared state so that Reset_State can close the file after a run that ended midway.
  ExportFile = fd;
  // Each record passes through the record buffer; the record being edited
  // comes back as it was afterwards, unstored changes and all.
  const ItemRecord edited = Record;
  // LoadRecord overwrites both through Sync_From_Record, so restoring Record alone would lose
  // unstored typing in them. ExtraEdit needs no copy, because LoadRecord leaves it alone.
  const int16_t edited_price = PriceValue;
  const int16_t edited_prob = ProbValue;
  for (int16_t n = FirstRecord; n <= LastRecord; ++n) {
    Show_Progress(Screen::Integer_Text(n));
    LoadRecord(n);
    Write_Export(Listing_Lines(n, Record));
  }
  // Cleared before the close, so that Reset_State cannot close the same descriptor number again.
  ExportFile = -1;
  errno = 0;
  if (Files.close(fd) != 0 && errno != EINTR)
    Runtime_Error(Error_Number(EIO), "ExportRecords/close");
  Record = edited;
  PriceValue = edited_price;
  ProbValue = edited_prob;
  Show_Progress("     ");
}

}  // namespace App
