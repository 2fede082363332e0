// The workbook modes from the editor's side: the editor hands them to the
// programs quilvermarch-workbook (the export) and quilvermarch-workbook-import
// (the import), which alone link the workbook libraries and set the handlers
// below, and they write by the same rules as every export and import
// (workbook_link.cpp).
#pragma once

#include <string>

#include "base/text.h"
#include "cli/options.h"
#include "records/records.h"
#include "tables/table.h"

namespace Cli {

using Base::Text;
using Base::Utf8Text;

// The workbook (xlsx) is written by the program quilvermarch-workbook and read
// by quilvermarch-workbook-import, which set these; in the editor they stay
// null, so that the editor never loads the workbook libraries, and the
// workbook modes run those programs.
struct WorkbookHandlers {
  // Writes the workbook of the records (with `original`, only the records
  // that differ from it) into the file `path`: 0, or an error number with
  // `reason`.
  int (*Write)(const char* path, const Records::RecordSet& records,
               const Records::RecordSet* original, Utf8Text& reason) = nullptr;
  // Plan_Import for a workbook's bytes.
  void (*Plan)(const std::string& input, const Records::RecordSet& current,
               Tables::ImportPlan& plan) = nullptr;
  // The import file was read already by the program that ran this one and
  // is standard input now (a FIFO or a pipe cannot be read twice).
  bool InputOnStdin = false;
};
extern WorkbookHandlers WorkbookModes;
// Keeps the program's arguments for Run_Workbook_Program.
void Remember_Arguments(int argc, char** argv);
// In the workbook program: the import file is standard input when the
// program that ran it says so (WorkbookHandlers::InputOnStdin).
void Take_Input_From_Stdin();
// Runs the workbook program in place of this program with the same
// arguments, found beside the running program or at its installed place
// (never through PATH): quilvermarch-workbook for the export, and with
// `input`, the import file already read, quilvermarch-workbook-import, whose
// standard input it becomes. Returns only on failure, with the exit code
// after the report.
int Run_Workbook_Program(const std::string* input);
// Runs quilvermarch-workbook-import in place of this program with the
// arguments `argv` (null-terminated), found as Run_Workbook_Program finds it,
// before anything else is done: it reads the import file by its name. Returns
// only when it cannot, having done nothing.
void Start_Workbook_Import(char** argv);

// The export of a workbook (quilvermarch-workbook only): written beside its
// target as every output is, where it points when the user named it, or for
// standard output, a device or a FIFO made in memory and then copied there;
// never to a terminal. `data` and `orig` are the guarded files. The exit
// code after the report.
int Write_Workbook_Output(const Options& o, const Records::RecordSet& records,
                          const Records::RecordSet* original, int data, int orig);

}  // namespace Cli
