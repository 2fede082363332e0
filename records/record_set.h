// A data file's records read whole into a record set, under a lock and after
// the journal of an import cut short was looked at: how the batch modes (the
// table exports, the import, the merge) read every data file they open.
#pragma once

#include <fcntl.h>

#include "records/journal.h"
#include "records/output.h"
#include "records/record.h"

namespace Records {

// The data file and the original: never created, truncated or extended by
// opening; never the controlling terminal; a FIFO or a device does not make
// the open wait.
constexpr int ReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int UpdateFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Takes the lock of `kind` on the open file `fd` named `name`: 0, or the exit
// code after the report (LockedExitCode when another process holds it, else
// the lock's error number).
int Lock_Or_Report(int fd, const Text& name, DataLock kind);
// Opens a data file of the record layout, takes the lock of `lock`'s kind on
// it, settles the journal an import cut short may have left beside it
// (`journal`), and reads records 1 to 200. 0 with the file open in `fd`, or
// the exit code after the report (`what` names the file in it: "the data
// file").
int Read_Data_File(const Text& name, const char* what, int flags, DataLock lock,
                   JournalPart journal, int& fd, RecordSet& records);

}  // namespace Records
