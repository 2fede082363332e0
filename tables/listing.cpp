// The text listing of all 200 records, read from the data file one by one.
#include "tables/listing.h"

#include "base/number.h"
#include "records/output.h"
#include "records/records.h"

namespace Tables {

using Records::Abandon_Output;
using Records::Commit_Output;
using Records::Edited_Record;
using Records::Failed;
using Records::Failure;
using Records::FirstRecord;
using Records::Get_Int16;
using Records::ItemRecord;
using Records::Keep_Edited_Record;
using Records::LastRecord;
using Records::LoadRecord;
using Records::Open_Output;
using Records::Output_Error_Text;
using Records::RecordFile;
using Records::RecordSize;
using Records::Restore_Edited_Record;
using Records::Runtime_Error_Report;
using Records::Text_Of;
using Records::Write_Exit_Code;
using Records::Write_Output;

namespace {

constexpr const char* Separator = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
static_assert(std::char_traits<char>::length(Separator) == 61);

// A failed step of the listing: the new file goes, the old listing stays, and
// the failure is the step's runtime error with the reason for standard
// error. A full disk keeps the short write's number.
Failure Listing_Failed(int error) {
  const Text location = Text("ExportRecords/") + RecordFile.Listing.step;
  const Text note = Output_Error_Text(RecordFile.Listing, error, RecordFile.DataFileName);
  Abandon_Output(RecordFile.Listing);
  const int code = Write_Exit_Code(error);
  return Failure{code, Runtime_Error_Report(code, location.c_str()), note};
}

}  // namespace

const char* const ExportFileName = "dalvex.txt";

Text Listing_Lines(int n, const ItemRecord& r) {
  Text s;
  s.reserve(2 * RecordSize + 160);
  s += "Rec   : " + Base::Integer_Text(n) + "\r\n";
  s += "Name1 : " + Text_Of(r.Name1) + "\r\n";
  s += "Name2 : " + Text_Of(r.Name2) + "\r\n";
  s += "Price : " + Base::Integer_Text(Get_Int16(r.Price)) + "\r\n";
  s += "Prob  : " + Base::Integer_Text(Get_Int16(r.Prob)) + "\r\n";
  s += "?     : ";
  // The raw byte, control bytes included, under the label "?": the listing
  // keeps the original editor's lines as they were.
  s += static_cast<char>(r.Extra);
  s += "\r\n";
  s += "Des1  : " + Text_Of(r.Des1) + "\r\n";
  s += "Des2  : " + Text_Of(r.Des2) + "\r\n";
  s += Separator;
  s += "\r\n";
  return s;
}

Failure ExportRecords(ListingProgress progress) {
  // A new file beside the listing, renamed over it when it is whole; never
  // the data file under another name.
  int error = Open_Output(ExportFileName, {RecordFile.DataFile}, RecordFile.Listing);
  if (error != 0) return Listing_Failed(error);
  // Each record passes through the record buffer; the record being edited
  // comes back as it was afterwards, unstored changes and all.
  const Edited_Record edited = Keep_Edited_Record();
  for (int16_t n = FirstRecord; n <= LastRecord; ++n) {
    if (progress) progress(n);
    if (Failure f = LoadRecord(n); Failed(f)) return f;
    const Text lines = Listing_Lines(n, RecordFile.Record);
    error = Write_Output(RecordFile.Listing, lines.data(), lines.size());
    if (error != 0) return Listing_Failed(error);
  }
  error = Commit_Output(RecordFile.Listing);
  if (error != 0) return Listing_Failed(error);
  Restore_Edited_Record(edited);
  if (progress) progress(0);
  return {};
}

}  // namespace Tables
