// The workbook import's sheet reader, fed a worksheet's XML directly (the
// zip around it left out), and the rows it gives checked against records.
//
// Input: byte 0 says where the XML is cut in two chunks (as unpacking hands
// it over); every further byte is the sheet's XML. The shared strings are a
// fixed few: the header's names, a name and a number-like text.
//
// Checks:
// - the same XML read whole and in two chunks gives the same cells, or is
//   refused both times;
// - a plan with errors changes no record, and every error names a cell of
//   the sheet (or the file as a whole);
// - an accepted plan changes only records that a row names, leaves every
//   record the same that it calls unchanged, and the workbook's rows read
//   again give no change on the planned records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tables/table.h"
#include "tools/sample_data.h"
#include "workbook/workbook.h"

namespace {

Records::Record_Set Current;
Workbook::Shared_Strings Shared;

void Fail(const char* what) {
  std::fprintf(stderr, "sheet invariant broken: %s\n", what);
  std::abort();
}

Workbook::Sheet Read(const char* xml, size_t size, size_t cut) {
  Workbook::Sheet sheet;
  Workbook::Sheet_Reader* r = Workbook::Start_Sheet(sheet);
  if (Workbook::Feed_Sheet(r, xml, cut, false))
    Workbook::Feed_Sheet(r, xml + cut, size - cut, true);
  Workbook::End_Sheet(r);
  return sheet;
}

// The same cells, or both refused (expat may name another fault of the same
// malformed XML when it comes in pieces).
bool Same(const Workbook::Sheet& a, const Workbook::Sheet& b) {
  if (a.error.empty() != b.error.empty()) return false;
  if (!a.error.empty()) return true;
  if (a.cells.size() != b.cells.size()) return false;
  for (size_t i = 0; i < a.cells.size(); ++i)
    if (a.cells[i].row != b.cells[i].row || a.cells[i].column != b.cells[i].column ||
        a.cells[i].kind != b.cells[i].kind || a.cells[i].text != b.cells[i].text)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::vector<uint8_t> data = SampleData::Build({});
  for (int n = Records::FirstRecord; n <= Records::LastRecord; ++n)
    std::memcpy(&Current[n], data.data() + n * Records::RecordSize, Records::RecordSize);
  for (const char* s : {"Rec", "Name1", "Name2", "Price", "Prob", "Extra", "Des1", "Des2", "DAGGER",
                        "007", "_x0041_"}) {
    Shared.chars += s;
    Shared.ends.push_back(static_cast<uint32_t>(Shared.chars.size()));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* xml = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  const size_t cut = length == 0 ? 0 : data[0] % (length + 1);
  const Workbook::Sheet whole = Read(xml, length, length);
  const Workbook::Sheet split = Read(xml, length, cut);
  if (!Same(whole, split)) {
    std::fprintf(stderr, "whole: %s (%zu cells)\nsplit: %s (%zu cells)\n", whole.error.c_str(),
                 whole.cells.size(), split.error.c_str(), split.cells.size());
    Fail("the XML read in two chunks differs from the XML read whole");
  }
  if (!whole.error.empty()) return 0;

  static Tables::Import_Plan plan;
  plan.accept_conversions = (data[0] & 1) != 0;
  plan.records = Current;
  plan.changed.fill(false);
  plan.errors = Tables::Table_Errors{};
  // Half the inputs leave a column "Note" out.
  plan.ignored.names.assign((data[0] & 2) != 0 ? 1 : 0, "Note");
  plan.ignored.held.assign(plan.ignored.names.size(), false);
  std::vector<Tables::Table_Row> rows;
  std::vector<int> columns;
  Workbook::Sheet_Rows(whole, "Records", Shared, rows, plan.errors, columns, plan.ignored);
  if (rows.size() > static_cast<size_t>(Records::LastRecord) + 200)
    Fail("more rows than cells allow");
  Tables::Plan_Rows(rows, Current, plan);
  if (!plan.errors.empty()) {
    if (plan.changed_count() != 0) Fail("a refused plan changes records");
    for (const Tables::Table_Error& e : plan.errors.first)
      if (!e.cell.empty() && e.cell.rfind("Records!", 0) != 0) Fail("an error names no cell");
    return 0;
  }
  for (int n = Records::FirstRecord; n <= Records::LastRecord; ++n) {
    const bool differs = std::memcmp(&plan.records[n], &Current[n], Records::RecordSize) != 0;
    if (differs != plan.changed[n]) Fail("a record changed without being marked, or the other way");
  }
  // The same rows against the planned records: nothing more changes.
  static Tables::Import_Plan again;
  again.accept_conversions = plan.accept_conversions;
  again.records = plan.records;
  again.changed.fill(false);
  again.errors = Tables::Table_Errors{};
  Tables::Plan_Rows(rows, plan.records, again);
  if (!again.errors.empty() || again.changed_count() != 0)
    Fail("the same rows again change the planned records");
  return 0;
}
