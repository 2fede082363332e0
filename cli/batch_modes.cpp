// The batch modes of the listing and the table formats: the batch listing,
// the export of CSV and JSON Lines, the change set, and the import that
// writes changed records as F1 does.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/exit_codes.h"
#include "base/printable.h"
#include "cli/batch.h"
#include "cli/modes.h"
#include "cli/output_target.h"
#include "cli/workbook_link.h"
#include "editor/editor.h"
#include "records/journal.h"
#include "records/output.h"
#include "records/record_set.h"
#include "records/records.h"
#include "tables/listing.h"
#include "tables/table.h"

namespace Cli {

using Editor::Load_First_Record;
using Records::Close_Data_File;
using Records::Close_Quietly;
using Records::DataLock;
using Records::Failed;
using Records::Failure;
using Records::FirstRecord;
using Records::Guard_Signals_With_Outputs;
using Records::Journaled_Write;
using Records::JournalPart;
using Records::LastRecord;
using Records::Open_Data_File_For_Reading;
using Records::OutputFile;
using Records::Read_Data_File;
using Records::ReadFlags;
using Records::RecordFile;
using Records::Records_Word;
using Records::RecordSet;
using Records::Remove_Pending_Output;
using Records::Report;
using Records::Settle_Journal;
using Records::Write_Output;
using Records::Write_Text;
using Tables::Change_Lines;
using Tables::CsvQuoting;
using Tables::Detect_Format;
using Tables::ExportRecords;
using Tables::ImportPlan;
using Tables::Table_Text;
using Tables::TableFormat;

namespace {

// The batch modes' working records, the module's one state: a few hundred
// kilobytes kept off the stack. Each run fills what it reads before using it;
// Reset_Batch_State puts them back.
struct BatchState {
  RecordSet Records, Original;  // the data file's and the original file's
  ImportPlan Plan;
};
BatchState Batch;

// Ends a batch mode with a failure of the record file, without a screen: an
// output not yet renamed over its target removed, the report on standard
// output, the note on standard error.
[[noreturn]] void End_Batch(const Failure& failure) {
  Remove_Pending_Output();
  Write_Text(STDOUT_FILENO, failure.Report);
  if (!failure.Note.empty()) Write_Text(STDERR_FILENO, failure.Note + "\n");
  std::exit(failure.Code);
}

void End_Batch_If_Failed(const Failure& failure) {
  if (Failed(failure)) End_Batch(failure);
}

// How many of the records the table held.
Text Held_Text(const ImportPlan& plan) {
  constexpr int all = LastRecord - FirstRecord + 1;
  const int held = plan.Held_Count();
  return held == all ? Text("; the table held all 200 records")
         : held == 0 ? Text("; the table held none of the 200 records")
                     : "; the table held " + std::to_string(held) +
                           " of the 200 records; the others are kept";
}

}  // namespace

void Reset_Batch_State() {
  Batch = BatchState{};
}

int Batch_Export(const Text& data_file_name) {
  Guard_Signals_With_Outputs();
  RecordFile.DataFileName = data_file_name;
  // The listing only reads: a read-only data file will do. The editor's
  // start-up test (FileExists) asks for writing as well.
  End_Batch_If_Failed(Open_Data_File_For_Reading());
  // The listing only reads: the journal of an import cut short stops it.
  const int settled =
      Settle_Journal(RecordFile.DataFile, RecordFile.DataFileName, JournalPart::Refuse);
  if (settled != 0) {
    End_Batch_If_Failed(Close_Data_File());
    return settled;
  }
  // As in the editor: record 1 is current when the listing is written; no
  // screen shows the progress.
  End_Batch_If_Failed(Load_First_Record());
  End_Batch_If_Failed(ExportRecords(nullptr));
  End_Batch_If_Failed(Close_Data_File());
  return Base::NormalExitCode;
}

int Batch_Table_Export(const Options& o) {
  Guard_Signals_With_Outputs();
  if (o.Format == TableFormat::Xlsx && !WorkbookModes.Write) return Run_Workbook_Program(nullptr);
  RecordSet& records = Batch.Records;
  RecordSet& original = Batch.Original;
  int data = -1, orig = -1;
  int code = Read_Data_File(o.DataFile, "the data file", ReadFlags, DataLock::None,
                            JournalPart::Refuse, data, records);
  if (code != 0) return code;
  if (!o.ChangesFrom.empty()) {
    code = Read_Data_File(o.ChangesFrom, "the original file", ReadFlags, DataLock::None,
                          JournalPart::Refuse, orig, original);
    if (code != 0) {
      Close_Quietly(data);
      return code;
    }
  }
  if (o.Format == TableFormat::Xlsx) {
    code = Write_Workbook_Output(o, records, orig >= 0 ? &original : nullptr, data, orig);
    Close_Quietly(data);
    Close_Quietly(orig);
    return code;
  }
  const Text table = Table_Text(o.Format, records, orig >= 0 ? &original : nullptr,
                                o.QuoteTexts ? CsvQuoting::Texts : CsvQuoting::Needed);
  const OutputTarget target = Pick_Output_Target(o);
  if (target.Named && target.Name == "-") {
    Close_Quietly(data);
    Close_Quietly(orig);
    return Write_Standard_Output(table);
  }
  OutputFile out;
  int error = Open_Output_Target(target, {data, orig}, out);
  if (error == 0) error = Write_Output(out, table.data(), table.size());
  code = Finish_Output_Target(o, target, error, orig, out);
  Close_Quietly(data);
  Close_Quietly(orig);
  return code;
}

int Batch_Import(const Options& o) {
  Guard_Signals_With_Outputs();
  std::string input;
  int code = Read_Import_File(o.ImportFile, input);
  if (code != 0) return code;
  const TableFormat format = o.FormatGiven ? o.Format : Detect_Format(input);
  if (format == TableFormat::Xlsx && !WorkbookModes.Plan) return Run_Workbook_Program(&input);

  RecordSet& records = Batch.Records;
  ImportPlan& plan = Batch.Plan;
  int data = -1;
  code = Read_Written_Data_File(o, data, records);
  if (code != 0) return code;

  code = Plan_Table(o, o.ImportFile, input, format, records, plan);
  if (code != 0) {
    Close_Quietly(data);
    return code;
  }
  const int changed = plan.Changed_Count();
  const Text what = changed == 0 ? Text("no record") : Records_Word(changed);
  const Text list = (changed == 0 ? Text("") : ": " + Record_List(plan.Changed)) + Held_Text(plan) +
                    Left_Out_Text(format, plan);
  if (o.DryRun) {
    // The changes on standard output, the summary on standard error.
    code = Write_Standard_Output(Change_Lines(records, plan));
    if (code != 0) {
      Close_Quietly(data);
      return code;
    }
    Report("quilvermarch: " + Base::Quoted(o.DataFile) + ": " + what + " would change" + list +
           " (dry run: nothing was written)");
    Close_Quietly(data);
    return 0;
  }
  code = changed == 0 ? 0 : Journaled_Write(data, o.DataFile, records, plan.Records, plan.Changed);
  if (code == 0)
    Report("quilvermarch: " + Base::Quoted(o.DataFile) + ": " + what + " changed" + list);
  Close_Quietly(data);
  return code;
}

}  // namespace Cli
