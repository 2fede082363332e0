// The text listing of all 200 records (dalvex.txt), read from the data file
// one by one through the record buffer.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "records/record.h"
#include "records/records.h"

namespace Tables {

using Base::Text;

extern const char* const ExportFileName;
// The nine lines of the listing for the record in the buffer, number n.
Text Listing_Lines(int n, const Records::ItemRecord& record);
// Told of the listing's progress: each record's number (1 to 200) before it
// is read, and 0 when the listing is whole.
using ListingProgress = void (*)(int16_t record);
// Writes the listing into a new file beside ExportFileName and renames it
// over that name when it is whole; every record passes through the record
// buffer, and the record being edited comes back as it was. `progress`, when
// given, is told of each record. A failed step is reported (the new file
// gone, the old listing kept), a failed read as LoadRecord reports it.
Records::Failure ExportRecords(ListingProgress progress);

}  // namespace Tables
