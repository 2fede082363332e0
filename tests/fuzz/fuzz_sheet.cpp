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

Records::RecordSet Current;
Workbook::SharedStrings Shared;

void Fail(const char* what) {
  std::fprintf(stderr, "sheet invariant broken: %s\n", what);
  std::abort();
}

Workbook::Sheet Read(const char* xml, size_t size, size_t cut) {
  Workbook::Sheet sheet;
  Workbook::SheetReader* r = Workbook::Start_Sheet(sheet);
  if (Workbook::Feed_Sheet(r, xml, cut, false))
    Workbook::Feed_Sheet(r, xml + cut, size - cut, true);
  Workbook::End_Sheet(r);
  return sheet;
}

// The same cells, or both refused (expat may name another fault of the same
// malformed XML when it comes in pieces).
bool Same(const Workbook::Sheet& a, const Workbook::Sheet& b) {
  if (a.Error.empty() != b.Error.empty()) return false;
  if (!a.Error.empty()) return true;
  if (a.Cells.size() != b.Cells.size()) return false;
  for (size_t i = 0; i < a.Cells.size(); ++i)
    if (a.Cells[i].Row != b.Cells[i].Row || a.Cells[i].Column != b.Cells[i].Column ||
        a.Cells[i].Kind != b.Cells[i].Kind || a.Cells[i].Value != b.Cells[i].Value)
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
    Shared.Chars += s;
    Shared.Ends.push_back(static_cast<uint32_t>(Shared.Chars.size()));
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
    std::fprintf(stderr, "whole: %s (%zu cells)\nsplit: %s (%zu cells)\n", whole.Error.c_str(),
                 whole.Cells.size(), split.Error.c_str(), split.Cells.size());
    Fail("the XML read in two chunks differs from the XML read whole");
  }
  if (!whole.Error.empty()) return 0;

  static Tables::ImportPlan plan;
  plan.AcceptConversions = (data[0] & 1) != 0;
  plan.Records = Current;
  plan.Changed.fill(false);
  plan.Errors = Tables::TableErrors{};
  // Half the inputs leave a column "Note" out.
  plan.Ignored.Names.assign((data[0] & 2) != 0 ? 1 : 0, "Note");
  plan.Ignored.Held.assign(plan.Ignored.Names.size(), false);
  std::vector<Tables::TableRow> rows;
  std::vector<int> columns;
  Workbook::Sheet_Rows(whole, "Records", Shared, rows, plan.Errors, columns, plan.Ignored);
  if (rows.size() > static_cast<size_t>(Records::LastRecord) + 200)
    Fail("more rows than cells allow");
  Tables::Plan_Rows(rows, Current, plan);
  if (!plan.Errors.Empty()) {
    if (plan.Changed_Count() != 0) Fail("a refused plan changes records");
    for (const Tables::TableError& e : plan.Errors.First)
      if (!e.Cell.empty() && e.Cell.rfind("Records!", 0) != 0) Fail("an error names no cell");
    return 0;
  }
  for (int n = Records::FirstRecord; n <= Records::LastRecord; ++n) {
    const bool differs = std::memcmp(&plan.Records[n], &Current[n], Records::RecordSize) != 0;
    if (differs != plan.Changed[n]) Fail("a record changed without being marked, or the other way");
  }
  // The same rows against the planned records: nothing more changes.
  static Tables::ImportPlan again;
  again.AcceptConversions = plan.AcceptConversions;
  again.Records = plan.Records;
  again.Changed.fill(false);
  again.Errors = Tables::TableErrors{};
  Tables::Plan_Rows(rows, plan.Records, again);
  if (!again.Errors.Empty() || again.Changed_Count() != 0)
    Fail("the same rows again change the planned records");
  return 0;
}
