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

std::string Repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}
std::string Attributes(int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += " a" + std::to_string(i) + "=\"\"";
  return all;
}
// `rows` rows of `columns` cells, each with `value` inside and `type` on it.
std::string Rows(int rows, int columns, const std::string& value, const std::string& type) {
  std::string all;
  for (int r = 1; r <= rows; ++r)
    all += "<row r=\"" + std::to_string(r) + "\">" +
           Repeat("<c" + type + ">" + value + "</c>", columns) + "</row>";
  return all;
}

Workbook::Sheet Read_Sheet(const std::string& xml, size_t chunk) {
  Workbook::Sheet sheet;
  Workbook::SheetReader* r = Workbook::Start_Sheet(sheet);
  for (size_t at = 0;; at += chunk) {
    const bool last = at + chunk >= xml.size();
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
  for (size_t chunk : {xml.size(), size_t{1}, size_t{7}}) {
    const Workbook::Sheet s = Read_Sheet(xml, chunk);
    ASSERT_EQ(s.Error, "") << chunk;
    ASSERT_EQ(s.Cells.size(), 8u) << chunk;  // C1 holds no value
    using K = Workbook::CellKind;
    const struct {
      int row, column;
      K kind;
      const char* text;
    } want[] = {
        {1, 0, K::Shared, "0"},  {1, 1, K::Shared, "1"},  {1, 4, K::Shared, "2"},
        {1, 5, K::Shared, "3"},  {2, 0, K::Number, "7"},  // no reference: after the one before
        {2, 1, K::String, "AB"}, {2, 4, K::Boolean, "1"}, {2, 5, K::NoValue, ""}};
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(s.Cells[i].Row, want[i].row) << i;
      EXPECT_EQ(s.Cells[i].Column, want[i].column) << i;
      EXPECT_EQ(s.Cells[i].Kind, want[i].kind) << i;
      EXPECT_EQ(s.Cells[i].Value, want[i].text) << i;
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
      // What a sheet may cost is bounded whatever it holds.
      {"<row r=\"1\"><c>" + Repeat("<x>", 28) + Repeat("</x>", 28) + "</c></row>", ""},
      {"<row r=\"1\"><c>" + Repeat("<x>", 29) + Repeat("</x>", 29) + "</c></row>",
       "elements nested deeper than 32, far deeper than any workbook part's own structure"},
      {"<row r=\"1\" spans=\"" + std::string(2 << 20, '1') + "\"/>",
       "a tag, a name or a comment larger than any workbook part holds (more than 1 MiB to "
       "read)"},
      {"<row r=\"1\"" + Attributes(255) + "/>", ""},  // and r
      {"<row r=\"1\"" + Attributes(256) + "/>",
       "an element with more than 256 attributes, which no workbook part has"},
      {"<row r=\"1\"><c><v>" + std::string(5000, '1') + "</v></c></row>",
       "a value of 5000 characters, which no number, index or truth value has"},
      // The header row's columns, each counted once however often a cell names it.
      {Rows(1, 256, "<v>1</v>", ""), ""},
      {Rows(1, 257, "<v>1</v>", ""), "more than 256 cells in the header row"},
      {"<row r=\"1\">" + Repeat("<c r=\"A1\"><v>1</v></c>", 257) + "</row>", ""},
      // A header of 82 names over 200 rows, and 200 rows of ten 300-byte texts.
      {Rows(201, 82, "<v>1</v>", ""),
       "more than 16384 cells with values, far more than a table of 200 records"},
      {Rows(201, 10, "<is><t>" + std::string(300, 'x') + "</t></is>", " t=\"inlineStr\""),
       "more than 512 KiB of text in the cells, far more than a table of 200 records"},
  };
  for (const auto& c : cases) {
    const Workbook::Sheet s = Read_Sheet(
        "<worksheet><sheetData>" + c.data + (c.data == "<row>" ? "" : "</sheetData></worksheet>"),
        1 << 20);
    EXPECT_EQ(s.Error, c.error) << c.data.substr(0, 100);
  }
  // More rows than a header and 200 records.
  std::string rows;
  for (int r = 1; r <= 202; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
  EXPECT_EQ(Read_Sheet("<worksheet><sheetData>" + rows + "</sheetData></worksheet>", 4096).Error,
            "more rows than a header and 200 records (row 202)");
}

}  // namespace

namespace {

// The escapes _xHHHH_ decoded as a text comes, whatever pieces it comes in;
// a text beyond what is kept whole counted by its characters.
TEST(WorkbookTexts, EscapesAreDecodedInAnyPiecesAndLongTextsCounted) {
  const struct {
    std::string raw;
    std::string text;  // decoded; the first characters when cut
    uint64_t cut;      // its characters when cut, else 0
  } cases[] = {
      {"X_x0041_", "XA", 0},
      {"__x0041_", "_A", 0},
      {"_x005F_x0041_", "_x0041_", 0},  // an escaped "_": the rest is text
      {"_x00e9__x20AC_", "\xC3\xA9\xE2\x82\xAC", 0},
      {"_xD800_x0041_", "_xD800_x0041_", 0},  // a surrogate half stays, and what it took
      {"_x004_", "_x004_", 0},
      {"_x00G1_", "_x00G1_", 0},
      {"ab_x", "ab_x", 0},
      {std::string(4096, 'a'), std::string(4096, 'a'), 0},
      {std::string(4097, 'a'), std::string(160, 'a'), 4097},
      // 1000 escaped characters are 1000 characters, kept whole; 3000 letters
      // of two bytes each are beyond what is kept whole.
      {Repeat("_x0041_", 1000), std::string(1000, 'A'), 0},
      {Repeat("_x00E9_", 3000), Repeat("\xC3\xA9", 80), 3000},
  };
  for (const auto& c : cases)
    for (size_t piece : {c.raw.size(), size_t{1}, size_t{3}}) {
      Workbook::TextReader r;
      Workbook::Start_Text(r, true);
      for (size_t at = 0; at < c.raw.size(); at += piece)
        Workbook::Add_Text(r, std::string_view(c.raw).substr(at, piece));
      Workbook::End_Text(r);
      EXPECT_EQ(r.Text, c.text) << c.raw.substr(0, 40) << " in pieces of " << piece;
      EXPECT_EQ(r.Cut ? r.Characters : 0, c.cut) << c.raw.substr(0, 40);
    }
}

}  // namespace

namespace {

using Workbook::DateForm;

TEST(WorkbookDates, NumberFormatsThatShowADateOrATime) {
  const struct {
    const char* code;
    DateForm form;
  } cases[] = {
      {"General", DateForm::None},
      {"0.00E+00", DateForm::None},
      {"@", DateForm::None},
      {"[Red]#,##0.00", DateForm::None},
      {"\"TRUE\";\"TRUE\";\"FALSE\"", DateForm::None},  // letters in quotes are text
      {"0 \\m\\s", DateForm::None},                     // and so are escaped ones
      {"_m0*s", DateForm::None},                        // a blank as wide as m, a fill of s
      {"dd/mm/yyyy", DateForm::Date},
      {"MM/DD/YY", DateForm::Date},
      {"[$-409]mmmm d, yyyy", DateForm::Date},
      {"mmm-yy", DateForm::Date},
      {"h:mm AM/PM", DateForm::Time},
      {"[h]:mm:ss", DateForm::Time},  // m between h and s: minutes
      {"mm:ss.0", DateForm::Time},
      {"yyyy-mm-dd hh:mm:ss", DateForm::DateTime},
      {"mmm h:mm", DateForm::DateTime},  // the month, then the minutes
  };
  for (const auto& c : cases) EXPECT_EQ(Workbook::Format_Date_Form(c.code), c.form) << c.code;
  const struct {
    unsigned id;
    DateForm form;
  } built_in[] = {{0, DateForm::None},      {13, DateForm::None}, {14, DateForm::Date},
                  {17, DateForm::Date},     {18, DateForm::Time}, {21, DateForm::Time},
                  {22, DateForm::DateTime}, {23, DateForm::None}, {44, DateForm::None},
                  {45, DateForm::Time},     {47, DateForm::Time}, {48, DateForm::None}};
  for (const auto& c : built_in) EXPECT_EQ(Workbook::Built_In_Date_Form(c.id), c.form) << c.id;
}

TEST(WorkbookDates, ADaysNumberAsASpreadsheetShowsIt) {
  const struct {
    const char* number;
    DateForm form;
    bool date1904;
    const char* text;  // nullptr: no date
  } cases[] = {
      {"46389", DateForm::Date, false, "2027-01-02"},
      {"44927", DateForm::Date, true, "2027-01-02"},
      {"0", DateForm::Date, true, "1904-01-01"},
      {"1", DateForm::Date, false, "1900-01-01"},
      {"59", DateForm::Date, false, "1900-02-28"},
      {"60", DateForm::Date, false, "1900-02-29"},  // the day spreadsheets count that never was
      {"61", DateForm::Date, false, "1900-03-01"},
      {"1E5", DateForm::Date, false, "2173-10-14"},
      {"2958465", DateForm::Date, false, "9999-12-31"},
      {"0.145833333333333", DateForm::Time, false, "03:30:00"},
      {"46389.5", DateForm::DateTime, false, "2027-01-02 12:00:00"},
      {"46389.999999999", DateForm::DateTime, false, "2027-01-03 00:00:00"},  // to the second
      {"46389.75", DateForm::Date, false, "2027-01-02"},
      {"2958466", DateForm::Date, false, nullptr},
      {"-1", DateForm::Date, false, nullptr},
      {"1/2", DateForm::Date, false, nullptr},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(Workbook::Date_Text(c.number, c.form, c.date1904, text), c.text != nullptr)
        << c.number;
    if (c.text) {
      EXPECT_EQ(text, c.text) << c.number;
    }
  }
}

}  // namespace
