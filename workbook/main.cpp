// quilvermarch-workbook and quilvermarch-workbook-import: the workbook modes
// of quilvermarch, which runs one of them in its place with its own
// arguments, quilvermarch-workbook for --format=xlsx and
// quilvermarch-workbook-import for the import of a workbook. Each is the same
// program with one workbook library linked in (QV_WORKBOOK_IMPORT chooses),
// so every rule of the exports and the import holds as it is, and the import
// maps neither libxlsxwriter nor the crypto library that it pulls in.
#include <malloc.h>

#include "base/exit_codes.h"
#include "cli/cli.h"
#include "cli/workbook_link.h"
#include "workbook/workbook.h"

int main(int argc, char** argv) {
  // The zip library takes and frees a few hundred KiB for every part it
  // packs or unpacks: kept in the heap rather than mapped afresh each time,
  // the same pages serve every part.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#if QV_WORKBOOK_IMPORT
  Cli::Workbook_Modes.plan = Workbook::Plan;
  const char* const self = "quilvermarch-workbook-import";
  const char* const mode = "--import=FILE.xlsx";
#else
  Cli::Workbook_Modes.write = Workbook::Write;
  const char* const self = "quilvermarch-workbook";
  const char* const mode = "--export --format=xlsx";
#endif
  Cli::Take_Input_From_Stdin();
  const Cli::Options o = Cli::Parse_Options(argc, argv);
  const bool workbook_mode =
      (Cli::Workbook_Modes.plan && (!o.import_file.empty() || !o.merge_file.empty())) ||
      (Cli::Workbook_Modes.write && o.batch_export && o.format == Tables::Table_Format::Xlsx) ||
      o.help || o.version;
  if (!workbook_mode && o.bad_option.empty() && o.usage_error.empty()) {
    Records::Write_Text(2, Base::Utf8Text(self) +
                               ": a workbook mode of quilvermarch; run quilvermarch " + mode +
                               "\n");
    return Base::UsageExitCode;
  }
  return Cli::Run(argc, argv);
}
