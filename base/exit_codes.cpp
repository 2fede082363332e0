// The table of the program's exit codes.
#include "base/exit_codes.h"

#include <cstddef>

namespace Base {
namespace {

constexpr ExitCodeRow Rows[] = {
    {NormalExitCode, "NormalExitCode"},
    {MissingFileExitCode, "MissingFileExitCode"},
    {UsageExitCode, "UsageExitCode"},
    {DataErrorExitCode, "DataErrorExitCode"},
    {ImportFileExitCode, "ImportFileExitCode"},
    {UnavailableExitCode, "UnavailableExitCode"},
    {EngineErrorExitCode, "EngineErrorExitCode"},
    {LockedExitCode, "LockedExitCode"},
    {ShortReadError, "ShortReadError"},
    {ShortWriteError, "ShortWriteError"},
    {TerminalGoneExitCode, "TerminalGoneExitCode"},
    {RecordRangeError, "RecordRangeError"},
    {SameFileError, "SameFileError"},
    {DataFileGoneError, "DataFileGoneError"},
    {NotRegularFileError, "NotRegularFileError"},
    {JournalPendingError, "JournalPendingError"},
    {JournalMismatchError, "JournalMismatchError"},
    {NoTerminalExitCode, "NoTerminalExitCode"},
    {BreakExitCode, "BreakExitCode"},
};

// Each code once, in order: no two endings can be told apart by their code
// otherwise.
constexpr bool Increasing() {
  for (size_t i = 1; i < std::size(Rows); ++i)
    if (Rows[i - 1].Code >= Rows[i].Code) return false;
  return true;
}
static_assert(Increasing());

}  // namespace

std::span<const ExitCodeRow> Exit_Codes() {
  return Rows;
}

}  // namespace Base
