// The text listing of all 200 records (dalvex.txt), read from the data file
// one by one through the record buffer.
#pragma once

#include "base/text.h"
#include "records/record.h"

namespace App {

using Base::Text;

extern const char* const ExportFileName;
// The nine lines of the listing for the record in the buffer, number n.
Text Listing_Lines(int n, const ItemRecord& record);
void ExportRecords();

}  // namespace App
