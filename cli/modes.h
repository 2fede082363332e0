// The batch modes, which run without a screen: the listing, the table
// exports, the import (batch_modes.cpp) and the merge (merge_batch.cpp). Each
// returns the exit code.
#pragma once

#include "base/text.h"
#include "cli/options.h"
#include "records/records.h"

namespace Cli {

using Base::Text;

// The batch listing: "dalvex.txt" from the data file, no screen. Returns the
// exit code (failures end the program).
int Batch_Export(const Text& data_file_name);
// The table formats without a screen: the export of CSV or JSON Lines (the
// whole table, or the change set against --changes-from) and the import.
// Reports go to standard error; each returns the exit code.
int Batch_Table_Export(const Options& o);
int Batch_Import(const Options& o);
// The three-way merge of THEIRS (--merge) onto the data file over BASE
// (--base), written as the import writes; cli/merge_batch.cpp.
int Batch_Merge(const Options& o);

// The scratch state of the batch modes and of the merge; Reset_All_State
// (cli/cli.h) calls them.
void Reset_Batch_State();
void Reset_Merge_State();

}  // namespace Cli
