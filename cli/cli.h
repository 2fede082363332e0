// cli/: the command line and the program quilvermarch (main.cpp); options,
// the guard of standard output and error, and the start of a mode are
// options.cpp.
//
// The command line, on top of every layer and the only one that sees the
// real terminal (terminal/): the options parsed, then the batch modes or the
// editor started on the terminal. main.cpp is the program quilvermarch; the
// workbook program (workbook/main.cpp) runs the same Run.
#pragma once

#include "editor/editor.h"
#include "records/records.h"

namespace App {

Options Parse_Options(int argc, const char* const* argv);
Text Usage_Text();
// The program: options, then the batch listing or the editor on the terminal.
int Run(int argc, char** argv);

}  // namespace App
