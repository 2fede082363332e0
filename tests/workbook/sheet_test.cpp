// The sheet's XML reader fed directly, and the names of cells.
#include <gtest/gtest.h>

#include <algorithm>

#include "workbook/workbook.h"

namespace {

// Checks the sheet code at two levels: the names given to cells and sheets, and the reader that
// turns worksheet XML into cells. The reader tests go through Read_Sheet, which starts a reader on
// an empty sheet, feeds it the text in pieces and ends it. What comes back is judged either by its
// cells or by its error text, which is compared word for word.
TEST(WorkbookNames, CellsAndSheetsAreNamedAsSpreadsheetsNameThem) {
  // Columns count from 0 but rows from 1. The letters have no zero digit, so 25 is Z and 26 is AA;
  // XFD is 24*676 + 6*26 + 4 = 16384, hence column 16383.
  EXPECT_EQ(Workbook::Cell_Name(0, 1), "A1");
  EXPECT_EQ(Workbook::Cell_Name(25, 7), "Z7");
  EXPECT_EQ(Workbook::Cell_Name(26, 7), "AA7");
  EXPECT_EQ(Workbook::Cell_Name(16383, 1048576), "XFD1048576");
  EXPECT_EQ(Workbook::Sheet_Place("Records", "B7"), "Records!B7");
  // A space forces quotes around the sheet's name, and an apostrophe inside them is doubled.
  EXPECT_EQ(Workbook::Sheet_Place("My items", "B7"), "'My items'!B7");
  EXPECT_EQ(Workbook::Sheet_Place("Bob's", "B7"), "'Bob''s'!B7");
}

}  // namespace

namespace {

// `chunk` must be above 0, or `at` would not advance through a text that isn't empty.
Workbook::Sheet Read_Sheet(const std::string& xml, size_t chunk) {
  Workbook::Sheet sheet;
  Workbook::Sheet_Reader* r = Workbook::Start_Sheet(sheet);
  for (size_t at = 0;; at += chunk) {
    const bool last = at + chunk >= xml.size();
    // Ten bytes in chunks of 7 go as 7 and then 3; fourteen go as 7 and 7, the second already
    // marked last, so no empty piece follows.
    const size_t n = last ? xml.size() - std::min(at, xml.size()) : chunk;
    if (!Workbook::Feed_Sheet(r, xml.data() + std::min(at, xml.size()), n, last) || last) break;
  }
  Workbook::End_Sheet(r);
  return sheet;
}

TEST(WorkbookSheetReader, CellsComeTheSameInAnyChunksAndOnlyCellsWithValues) {
  const std::string xml =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" s=\"3\"/><c r=\"E1\" t=\"s\"><v>2</v></c><c r=\"F1\" t=\"s\"><v>3</v></c></row>"
      "<row r=\"2\"><c><v>7</v></c><c t=\"inlineStr\"><is><t>A_x0042_</t></is></c>"
      "<c r=\"E2\" t=\"b\"><v>1</v></c><c r=\"F2\"><f>1/0</f></c></row></sheetData>"
      "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>";
  // One byte at a time splits every tag, name and escape, so state has to survive between feeds.
  for (size_t chunk : {xml.size(), size_t{1}, size_t{7}}) {
    const Workbook::Sheet s = Read_Sheet(xml, chunk);
    ASSERT_EQ(s.error, "") << chunk;
    // An assertion that stops the test, since the loop below indexes eight cells.
    ASSERT_EQ(s.cells.size(), 8u) << chunk;  // C1 holds no value
    using K = Workbook::Cell_Kind;
    const struct {
      int row, column;
      K kind;
      // A shared cell's text is still its index; the inline string is already unescaped, _x0042_
      // being B.
      const char* text;
    } want[] = {
        {1, 0, K::Shared, "0"},  {1, 1, K::Shared, "1"},  {1, 4, K::Shared, "2"},
        {1, 5, K::Shared, "3"},  {2, 0, K::Number, "7"},  // no reference: after the one before
        {2, 1, K::String, "AB"}, {2, 4, K::Boolean, "1"}, {2, 5, K::No_Value, ""}};
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(s.cells[i].row, want[i].row) << i;
      EXPECT_EQ(s.cells[i].column, want[i].column) << i;
      EXPECT_EQ(s.cells[i].kind, want[i].kind) << i;
      EXPECT_EQ(s.cells[i].text, want[i].text) << i;
    }
  }
}

TEST(WorkbookSheetReader, MalformedSheetsAreRefused) {
  const struct {
    std::string data;  // inside <sheetData>
    std::string error;
  } cases[] = {
      // A row opened inside a cell once left the cell with no column at all.
      {"<row r=\"1\"><c><v>1<row r=\"1\"/></v></c></row>", "a row inside a cell"},
      {"<row r=\"1\"><c><c/></c></row>", "a cell inside a cell"},
      {"<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>", "a cell named \"1A\", which no sheet has"},
      {"<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
       "a cell named \"XFE1\", which no sheet has"},
      {"<row r=\"0\"/>", "a row numbered \"0\", which no sheet has"},
      {"<row r=\"3\"><c><v>1</v></c></row><row r=\"2\"><c><v>1</v></c></row>",
       "the row 2 comes after the row 3"},
      {"<row r=\"1\"><c t=\"q\"><v>1</v></c></row>", "a cell of the unknown type \"q\""},
      {"<row>", "not well-formed XML (no element found at line 1)"},
  };
  for (const auto& c : cases) {
    // The lone "<row>" goes without closing tags, so the XML ends with elements open.
    const Workbook::Sheet s = Read_Sheet(
        "<worksheet><sheetData>" + c.data + (c.data == "<row>" ? "" : "</sheetData></worksheet>"),
        1 << 20);
    EXPECT_EQ(s.error, c.error) << c.data;
  }
  // More rows than a header and 200 records.
  std::string rows;
  // Rows 1 to 201 are the header and 200 records; 202 is the first too many.
  for (int r = 1; r <= 202; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
  EXPECT_EQ(Read_Sheet("<worksheet><sheetData>" + rows + "</sheetData></worksheet>", 4096).error,
            "more rows than a header and 200 records (row 202)");
}

}  // namespace
