// The trace for bug reports (console/trace.h) as the program starts it: the
// file QUILVERMARCH_TRACE names, checked against the files it must never be,
// and every file operation of Records::seam.files written into it with its result.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "records/records.h"

namespace Records {

// A file that the program's output (standard output and error, the trace)
// must never be, by the name the command line gives it, and what the
// reports call it ("the data file").
struct GuardedName {
  std::string Name;
  const char* What;
};

// The guarded files and after them the data file's journal (the first of
// them) under its name and under the new name it is written under first:
// the files that standard output and error and the trace must never be.
// The journal's names are left out when the links to the data file cannot
// be followed.
std::vector<GuardedName> With_Journal_Names(std::span<const GuardedName> guarded);

// The environment variable that names the trace; unset or empty: no trace.
constexpr const char* TraceVariable = "QUILVERMARCH_TRACE";

// Starts the trace that `path` names (nullptr or empty: none, and nothing is
// done at all). A trace that is one of `guarded` (the data file first, then
// ORIGINAL, BASE and THEIRS as the command line names them) or the data
// file's journal (under its name or its new one), by any name, is refused: one line on standard
// error, nothing is traced or created, and SameFileError comes back. A trace that cannot be opened
// is told on standard error and the program goes on without it. Otherwise the trace is written from
// now on and seam.files goes through it.
int Start_Trace(const char* path, std::span<const GuardedName> guarded);

}  // namespace Records
