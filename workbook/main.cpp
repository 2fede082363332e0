// quilvermarch-workbook: the workbook modes of quilvermarch, which runs this
// program in its place with its own arguments for --format=xlsx and for the
// import of a workbook. It is the same program with the workbook libraries
// linked in, so every rule of the exports and the import holds as it is.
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
  App::Workbook_Modes.write = Workbook::Write;
  App::Workbook_Modes.plan = Workbook::Plan;
  App::Take_Input_From_Stdin();
  const App::Options o = App::Parse_Options(argc, argv);
  const bool workbook_mode = !o.import_file.empty() || !o.merge_file.empty() ||
                             (o.batch_export && o.format == App::Table_Format::Xlsx) || o.help ||
                             o.version;
  if (!workbook_mode && o.bad_option.empty() && o.usage_error.empty()) {
    App::Write_Text(2,
                    "quilvermarch-workbook: the workbook modes of quilvermarch; run "
                    "quilvermarch --export --format=xlsx or --import=FILE.xlsx\n");
    return Base::UsageExitCode;
  }
  return App::Run(argc, argv);
}
