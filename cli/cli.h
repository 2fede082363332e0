// cli/: the command line and the program quilvermarch (main.cpp); options,
// the guard of standard output and error, and the start of a mode are
// options.cpp; the batch modes (modes.h: batch_modes.cpp, merge_batch.cpp)
// with their shared file work (batch.h), the exports' formats and outputs
// (output_target.h) and the hand-over to the workbook program
// (workbook_link.h).
//
// The command line, on top of every layer and the only one that sees the
// real terminal (terminal/): the options parsed, then the batch modes or the
// editor started on the terminal. main.cpp is the program quilvermarch; the
// workbook program (workbook/main.cpp) runs the same Run.
#pragma once

#include "cli/options.h"
#include "editor/editor.h"
#include "records/records.h"

namespace Cli {

// The program: options, then the batch listing or the editor on the terminal.
int Run(int argc, char** argv);
// Puts the state of every layer back (the batch modes', the merge's, the
// editor's and the record file's); for the tests, which run the program many
// times.
void Reset_State();

}  // namespace Cli
