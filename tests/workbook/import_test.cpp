// The workbook import on small workbooks made here part by part: the kinds
// of cells, the escapes, formulas, where a value stands, which sheet is read,
// and the files that are no workbook.
#include <zip.h>

#include <map>

#include "cli/cli.h"
#include "tables/table.h"
#include "workbook/workbook.h"
#include "workbook_fixture.h"

namespace WorkbookTest {
namespace {

using Parts = std::map<std::string, std::string>;

std::string Zip_Of(const Parts& parts) {
  const std::string name = "made.zip";
  zipFile z = zipOpen(name.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(z, nullptr);
  for (const auto& [path, text] : parts) {
    zip_fileinfo info{};
    EXPECT_EQ(zipOpenNewFileInZip(z, path.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(z, text.data(), static_cast<unsigned>(text.size())), ZIP_OK);
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
  const Bytes b = Read_File(name);
  unlink(name.c_str());
  return Text_Of(b);
}

// `text` packed by gzip, as Gnumeric packs its workbooks.
std::string Gzip_Of(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(text.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

const char* const Main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const Rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct Sheet_Def {
  std::string name;
  std::string data;    // the <sheetData> of a worksheet; empty for a chart sheet
  bool chart = false;  // a chart sheet
};

// The parts of a workbook of the sheets given, with `shared` as its shared
// strings.
// With `styles`, the styles part (its <numFmts> and <cellXfs>); with
// `properties`, the workbook's <workbookPr/>.
Parts Workbook_Parts(const std::vector<Sheet_Def>& sheets,
                     const std::vector<std::string>& shared = {}, const std::string& styles = "",
                     const std::string& properties = "") {
  Parts p;
  std::string types =
      "<?xml version=\"1.0\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "</Types>";
  p["[Content_Types].xml"] = types;
  std::string book = std::string("<workbook xmlns=\"") + Main + "\" xmlns:r=\"" + Rel + "\">" +
                     properties + "<sheets>";
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (size_t i = 0; i < sheets.size(); ++i) {
    const std::string id = "rId" + std::to_string(i + 1);
    const std::string kind = sheets[i].chart ? "chartsheet" : "worksheet";
    const std::string part = kind + "s/sheet" + std::to_string(i + 1) + ".xml";
    book += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + std::to_string(i + 1) +
            "\" r:id=\"" + id + "\"/>";
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + Rel + "/" + kind + "\" Target=\"" + part +
            "\"/>";
    p["xl/" + part] = sheets[i].chart
                          ? std::string("<chartsheet xmlns=\"") + Main + "\"/>"
                          : std::string("<worksheet xmlns=\"") + Main + "\"><sheetData>" +
                                sheets[i].data + "</sheetData></worksheet>";
  }
  book += "</sheets></workbook>";
  if (!styles.empty()) {
    rels += std::string("<Relationship Id=\"rIdY\" Type=\"") + Rel +
            "/styles\" Target=\"styles.xml\"/>";
    p["xl/styles.xml"] =
        std::string("<styleSheet xmlns=\"") + Main + "\">" + styles + "</styleSheet>";
  }
  rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + Rel +
          "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  p["xl/workbook.xml"] = book;
  p["xl/_rels/workbook.xml.rels"] = rels;
  std::string sst = std::string("<sst xmlns=\"") + Main + "\">";
  for (const std::string& s : shared) sst += "<si>" + s + "</si>";
  p["xl/sharedStrings.xml"] = sst + "</sst>";
  return p;
}

std::string Workbook_Of(const std::vector<Sheet_Def>& sheets,
                        const std::vector<std::string>& shared = {}, const std::string& styles = "",
                        const std::string& properties = "") {
  return Zip_Of(Workbook_Parts(sheets, shared, styles, properties));
}

// A cell of an inline string, and a row.
std::string Inline(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
std::string Number(const std::string& ref, const std::string& v) {
  return "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
}
std::string Row(int r, const std::string& cells) {
  return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}
// The header Rec, Name1, Price in A, B and C.
std::string Header() {
  return Row(1, Inline("A1", "Rec") + Inline("B1", "Name1") + Inline("C1", "Price"));
}
// The header Rec and Name1 alone: rows without a Price cell leave it as it is
// (an empty cell under Price would be refused).
std::string Name_Header() {
  return Row(1, Inline("A1", "Rec") + Inline("B1", "Name1"));
}

class WorkbookImport : public Scratch {
 protected:
  Records::Record_Set current{};
  Tables::Import_Plan plan;
  void SetUp() override {
    Scratch::SetUp();
    for (int n = 1; n <= 200; ++n)
      std::memcpy(&current[n], original.data() + n * Records::RecordSize, Records::RecordSize);
  }
  // The import's reports, one line each, "FILE:PLACE: FIELD: message".
  std::string Plan(const std::string& workbook) {
    Workbook::Plan(workbook, current, plan);
    std::string all;
    for (const Tables::Table_Error& e : plan.errors.first)
      all += Tables::Table_Error_Text("w.xlsx", e) + "\n";
    return all;
  }
  int Price(int n) const { return Records::Get_Int16(plan.records[n].Price); }
  std::string Name1(int n) const { return Records::Text_Of(plan.records[n].Name1); }
};

TEST_F(WorkbookImport, EveryKindOfTextCellGivesItsText) {
  const std::string data =
      Name_Header() +
      // A shared string in runs, with a reading aid that is no part of it.
      Row(2, "<c r=\"A2\"><v>2</v></c><c r=\"B2\" t=\"s\"><v>0</v></c>") +
      // An inline string with an escape for A and an escaped underscore.
      Row(3, Number("A3", "3") + Inline("B3", "X_x0041__x005F_x0041_")) +
      // A formula's string, with its saved value.
      Row(4, Number("A4", "4") + "<c r=\"B4\" t=\"str\"><f>\"AX\"&amp;\"E\"</f><v>AXE</v></c>") +
      // An inline string in runs.
      Row(5, Number("A5", "5") +
                 "<c r=\"B5\" t=\"inlineStr\"><is><r><t>BO</t></r><r><t>W</t></r></is></c>") +
      // An inline string with a reading aid, which is no part of it.
      Row(6, Number("A6", "6") +
                 "<c r=\"B6\" t=\"inlineStr\"><is><r><t>KATANA</t></r>"
                 "<rPh sb=\"0\" eb=\"6\"><t>katana</t></rPh></is></c>") +
      // A surrogate half written as an escape is no character: it stays as written.
      Row(7, Number("A7", "7") + Inline("B7", "A_xD800_B"));
  EXPECT_EQ(Plan(Workbook_Of({{"Records", data}},
                             {"<r><t>LONG</t></r><r><rPr/><t xml:space=\"preserve\"> SWORD</t></r>"
                              "<rPh><t>reading</t></rPh>"})),
            "");
  EXPECT_EQ(Name1(2), "LONG SWORD");
  EXPECT_EQ(Name1(3), "XA_X0041_");  // upper-cased as the form does
  EXPECT_EQ(Name1(4), "AXE");
  EXPECT_EQ(Name1(5), "BOW");
  EXPECT_EQ(Name1(6), "KATANA");
  EXPECT_EQ(Name1(7), "A_XD800_B");
  EXPECT_EQ(plan.changed_count(), 6);
}

TEST_F(WorkbookImport, NumbersAreWholeNumbersHoweverTheyAreWritten) {
  const struct {
    std::string cell;   // the Price cell of record 2, in C2
    int price;          // the Price stored, or
    std::string error;  // the report
  } cases[] = {
      {Number("C2", "110"), 110, ""},
      {Number("C2", "1.1E2"), 110, ""},
      {"<c r=\"C2\"><f>1.1*100</f><v>110.00000000000001</v></c>", 110, ""},
      {Inline("C2", "110"), 110, ""},  // a text in a number column, read as CSV reads it
      {Number("C2", "-32767"), -32767, ""},
      {Number("C2", "1.5"), 0, "w.xlsx:Records!C2: Price: 1.5 is not a whole number\n"},
      {Number("C2", "40000"), 0, "w.xlsx:Records!C2: Price: "},
      {"<c r=\"C2\"><f>1+1</f></c>", 0,
       "w.xlsx:Records!C2: Price: a formula without a saved value; recalculate and save the "
       "workbook again\n"},
      {"<c r=\"C2\"><f>1+1</f><v></v></c>", 0,
       "w.xlsx:Records!C2: Price: a formula without a saved value; recalculate and save the "
       "workbook again\n"},
      {"<c r=\"C2\" t=\"b\"><v>1</v></c>", 0,
       "w.xlsx:Records!C2: Price: a TRUE or FALSE cell; a number is expected\n"},
      {"<c r=\"C2\" t=\"e\"><v>#DIV/0!</v></c>", 0,
       "w.xlsx:Records!C2: Price: an error cell (#DIV/0!); a number is expected\n"},
      {"<c r=\"C2\" t=\"d\"><v>2024-01-02</v></c>", 0,
       "w.xlsx:Records!C2: Price: a date cell; a number is expected\n"},
  };
  for (const auto& c : cases) {
    const std::string data = Header() + Row(2, Number("A2", "2") + c.cell);
    const std::string report = Plan(Workbook_Of({{"Records", data}}));
    if (c.error.empty()) {
      EXPECT_EQ(report, "") << c.cell;
      EXPECT_EQ(Price(2), c.price) << c.cell;
      EXPECT_EQ(plan.changed_count(), 1) << c.cell;
    } else {
      EXPECT_EQ(report.substr(0, c.error.size()), c.error) << c.cell;
      EXPECT_EQ(plan.changed_count(), 0) << c.cell;
    }
  }
}

TEST_F(WorkbookImport, ATextColumnRefusesWhatIsNoText) {
  const std::string stored = Records::Text_Of(current[2].Name1);
  const struct {
    std::string cell;  // the Name1 cell of record 2, in B2
    std::string error;
  } cases[] = {
      // What a spreadsheet made of a text shows with the stored text.
      {Number("B2", "7"),
       "w.xlsx:Records!B2: Name1: \"7\": was \"" + stored +
           "\": a number cell in a text column: a spreadsheet made a number of the text; keep "
           "this column as text (--accept-conversions stores the number)\n"},
      {"<c r=\"B2\" t=\"d\"><v>2024-01-02</v></c>",
       "w.xlsx:Records!B2: Name1: \"2024-01-02\": was \"" + stored +
           "\": a date cell in a text column: a spreadsheet took the text for a date; keep this "
           "column as text (--accept-conversions stores the date)\n"},
      {"<c r=\"B2\" t=\"b\"><v>0</v></c>",
       "w.xlsx:Records!B2: Name1: \"FALSE\": was \"" + stored +
           "\": a truth-value cell in a text column, which keeps only TRUE or FALSE of the text; "
           "keep this column as text (--accept-conversions stores it)\n"},
      {"<c r=\"B2\" t=\"b\"><v>2</v></c>",
       "w.xlsx:Records!B2: Name1: a TRUE or FALSE cell of \"2\", which is neither 1 nor 0\n"},
      // A formula saved without its value, or with an empty one, as a script
      // writes it.
      {"<c r=\"B2\" t=\"str\"><f>A1</f></c>",
       "w.xlsx:Records!B2: Name1: a formula without a saved value; recalculate and save the "
       "workbook again\n"},
      {"<c r=\"B2\"><f>\"A\"&amp;\"B\"</f><v></v></c>",
       "w.xlsx:Records!B2: Name1: a formula without a saved value; recalculate and save the "
       "workbook again\n"},
      // An escape that makes a control character, which no text holds.
      {Inline("B2", "A_x000D_B"),
       "w.xlsx:Records!B2: Name1: \"A\\x0dB\": U+000D is a control character, which no text "
       "holds\n"},
      {"<c r=\"B2\" t=\"s\"><v>5</v></c>",
       "w.xlsx:Records!B2: Name1: the shared string 5 is not in the workbook\n"},
      {Inline("B2", "AXE") + Inline("B2", "BOW"),
       "w.xlsx:Records!B2: the cell is in the sheet twice\n"},
  };
  for (const auto& c : cases) {
    const std::string data = Name_Header() + Row(2, Number("A2", "2") + c.cell);
    EXPECT_EQ(Plan(Workbook_Of({{"Records", data}})), c.error) << c.cell;
    EXPECT_EQ(plan.changed_count(), 0) << c.cell;
  }
}

// What a spreadsheet makes of a text in a text column: a truth value, a
// number, a date or a time (a number in a date's format, in either date
// system). Each is no change where it shows the stored text, its bytes kept;
// else it is refused with its value and the stored text, and stored as it
// shows when conversions are accepted (within the field's length).
TEST_F(WorkbookImport, WhatASpreadsheetMadeOfATextIsTakenWhereItShowsTheStoredText) {
  const std::string styles =
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
      "<numFmt numFmtId=\"165\" "
      "formatCode=\"&quot;TRUE&quot;;&quot;TRUE&quot;;&quot;FALSE&quot;\"/>"
      "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"21\"/>"
      "<xf numFmtId=\"22\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>";
  auto number = [](const std::string& ref, const std::string& v, int style) {
    return "<c r=\"" + ref + "\" s=\"" + std::to_string(style) + "\"><v>" + v + "</v></c>";
  };
  const std::string date1904 = "<workbookPr date1904=\"1\"/>";
  const struct {
    const char* stored;  // record 2's Des1 (or Name1, in B2)
    std::string cell;    // in C2, Des1 (or B2)
    std::string properties;
    const char* shown;  // the cell as it shows; "" when it is the stored text
    const char* cause;  // the report's words after the stored text
  } cases[] = {
      {"true", "<c r=\"C2\" t=\"b\"><v>1</v></c>", "", "", ""},
      {"False", "<c r=\"C2\" s=\"5\" t=\"b\"><v>0</v></c>", "", "", ""},
      {"TRUE", "<c r=\"C2\" t=\"b\"><v>0</v></c>", "", "FALSE", "a truth-value cell"},
      {"WAHR", "<c r=\"C2\" t=\"b\"><v>1</v></c>", "", "TRUE", "a truth-value cell"},
      {"7", number("C2", "7", 0), "", "", ""},
      {"+2", number("C2", "2", 0), "", "2", "a number cell"},
      {"TRUE", number("C2", "1", 5), "", "1", "a number cell"},  // a truth value's format only
      {"2027-01-02", number("C2", "46389", 1), "", "", ""},
      {"1/2", number("C2", "46389", 1), "", "2027-01-02", "a date cell"},
      {"1/2", number("C2", "46389", 4), "", "2027-01-02", "a date cell"},
      {"1/2", number("C2", "44927", 1), date1904, "2027-01-02", "a date cell"},
      {"3:30", number("C2", "0.145833333333333", 2), "", "03:30:00", "a date cell"},
      {"1/2 3:30", number("C2", "46389.1458333333", 3), "", "2027-01-02 03:30:00", "a date cell"},
      {"1/2 3:30", number("B2", "46389.1458333333", 3), "", "2027-01-02 03:30:00", "a date cell"},
  };
  const std::string header =
      Row(1, Inline("A1", "Rec") + Inline("B1", "Name1") + Inline("C1", "Des1"));
  for (const auto& c : cases) {
    const bool in_name = c.cell.find("\"B2\"") != std::string::npos;
    Records::ItemRecord& r = current[2];
    const Records::ItemRecord kept = r;
    if (in_name)
      Records::Set_Text(r.Name1, c.stored);
    else
      Records::Set_Text(r.Des1, c.stored);
    const std::string name =
        in_name ? Inline("C2", Records::Text_Of(r.Des1)) : Inline("B2", Records::Text_Of(r.Name1));
    const std::string workbook =
        Workbook_Of({{"Records", header + Row(2, Number("A2", "2") + name + c.cell)}}, {}, styles,
                    c.properties);
    auto field = [&] {
      return in_name ? Records::Text_Of(plan.records[2].Name1)
                     : Records::Text_Of(plan.records[2].Des1);
    };
    const std::string report = Plan(workbook);
    if (*c.shown == '\0') {
      EXPECT_EQ(report, "") << c.stored << " " << c.cell;
      EXPECT_EQ(plan.changed_count(), 0) << c.stored << " " << c.cell;
      EXPECT_EQ(field(), c.stored) << c.cell;
    } else {
      const std::string place =
          in_name ? "w.xlsx:Records!B2: Name1: " : "w.xlsx:Records!C2: Des1: ";
      const std::string want = place + "\"" + c.shown + "\": was \"" + c.stored + "\": " + c.cause;
      EXPECT_EQ(report.substr(0, want.size()), want) << c.cell;
      EXPECT_EQ(plan.changed_count(), 0) << c.cell;
      plan.accept_conversions = true;
      const std::string accepted = Plan(workbook);
      plan.accept_conversions = false;
      if (in_name) {
        EXPECT_EQ(accepted, place + "\"" + c.shown + "\": 19 characters, the field holds 15\n");
      } else {
        EXPECT_EQ(accepted, "") << c.cell;
        EXPECT_EQ(field(), c.shown) << c.cell;
      }
    }
    r = kept;
  }
}

// Told to accept conversions, a number or a date in a text column is stored
// as the sheet holds it.
TEST_F(WorkbookImport, AcceptedConversionsStoreTheCellsValueAsText) {
  plan.accept_conversions = true;
  const std::string data = Name_Header() + Row(2, Number("A2", "2") + Number("B2", "7")) +
                           Row(3, Number("A3", "3") + "<c r=\"B3\" t=\"d\"><v>2024-01-02</v></c>");
  EXPECT_EQ(Plan(Workbook_Of({{"Records", data}})), "");
  EXPECT_EQ(Name1(2), "7");
  EXPECT_EQ(Name1(3), "2024-01-02");
  plan.accept_conversions = false;
}

TEST_F(WorkbookImport, CellsStandWhereTheirReferencesPutThem) {
  // The header in another order and without Name1, Prob as far out as column
  // AAA; cells written out of order, a blank row and rows of blank formatted
  // cells or of empty texts between.
  const std::string data =
      Row(1, Inline("C1", "Rec") + Inline("A1", "Price") + Inline("AAA1", "Prob")) +
      Row(3, "<c r=\"C3\" s=\"1\"/><c r=\"A3\" s=\"1\"/>") +
      Row(4, Number("C4", "9") + Number("A4", "77") + Number("AAA4", "-5")) +
      Row(5, Inline("A5", "") + Inline("C5", "")) +
      Row(7, Number("A7", "78") + Number("C7", "10") + Number("AAA7", "3"));
  EXPECT_EQ(Plan(Workbook_Of({{"Records", data}})), "");
  EXPECT_EQ(Price(9), 77);
  EXPECT_EQ(Records::Get_Int16(plan.records[9].Prob), -5);
  EXPECT_EQ(Price(10), 78);
  EXPECT_EQ(Records::Get_Int16(plan.records[10].Prob), 3);
  EXPECT_EQ(plan.changed_count(), 2);
  // An error names the cell the field stands in.
  const std::string bad = Row(1, Inline("C1", "Rec") + Inline("A1", "Price")) +
                          Row(4, Number("C4", "9") + Inline("A4", "12x"));
  EXPECT_EQ(Plan(Workbook_Of({{"Records", bad}})).rfind("w.xlsx:Records!A4: Price: ", 0), 0u);
}

TEST_F(WorkbookImport, TheHeaderIsMatchedByNameAsForCsv) {
  const struct {
    std::string header;
    std::string error;
  } cases[] = {
      {Row(1, Inline("A1", "Rec") + Inline("B1", "Cost") + Inline("C1", "Cost")),
       "w.xlsx:Records!B1: Cost: unknown column; --ignore-columns=Cost leaves it out (the "
       "records' columns are Rec, Name1, Name2, Price, Prob, Extra, Des1, Des2)\n"},
      {Row(1, Inline("A1", "Rec") + Inline("B1", "Rec")),
       "w.xlsx:Records!B1: Rec: is in the header twice\n"},
      {Row(1, Inline("A1", "Name1")), "w.xlsx:Records!A1: Rec: missing column\n"},
      {Row(1, Inline("A1", "rec")),
       "w.xlsx:Records!A1: rec: unknown column; the records' column is Rec (case and blanks "
       "count)\n"
       "w.xlsx:Records!A1: Rec: missing column\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Plan(Workbook_Of({{"Records", c.header}})), c.error);
  // A value under no name.
  const std::string data = Header() + Row(2, Number("A2", "2") + Number("E2", "5"));
  EXPECT_EQ(Plan(Workbook_Of({{"Records", data}})),
            "w.xlsx:Records!E2: a value in a column without a name in the header\n");
}

// A modder's own columns, left out by their exact names: their cells of
// every kind are passed over, and a row whose values stand in them alone is
// no record.
TEST_F(WorkbookImport, ColumnsLeftOutArePassedOverWhateverTheyHold) {
  const std::string data =
      Row(1, Inline("A1", "Rec") + Inline("B1", "Cost") + Inline("C1", "Price") +
                 Inline("D1", "Note")) +
      Row(2, Number("A2", "3") + "<c r=\"B2\" t=\"e\"><v>#DIV/0!</v></c>" + Number("C2", "7")) +
      Row(3, Number("A3", "4") + "<c r=\"B3\" t=\"b\"><v>1</v></c>" + Number("C3", "8") +
                 Inline("D3", "cheap")) +
      Row(4, "<c r=\"B4\"><f>SUM(B2:B3)</f></c>" + Number("D4", "12"));
  plan.ignored.names = {"Cost", "Note", "Weight"};
  EXPECT_EQ(Plan(Workbook_Of({{"Records", data}})), "");
  EXPECT_EQ(Price(3), 7);
  EXPECT_EQ(Price(4), 8);
  EXPECT_EQ(plan.held_count(), 2);
  EXPECT_EQ(plan.ignored.held, (std::vector<bool>{true, true, false}));
  // Another case or a blank is another name.
  for (const char* name : {"cost", "Cost "}) {
    const std::string header = Row(1, Inline("A1", "Rec") + Inline("B1", name));
    EXPECT_NE(Plan(Workbook_Of({{"Records", header}})).find(": unknown column"), std::string::npos)
        << name;
  }
}

TEST_F(WorkbookImport, TheRecordsSheetOrTheFirstWorksheetWithTheHeader) {
  const std::string records = Header() + Row(2, Number("A2", "2") + Number("C2", "500"));
  const std::string other = Header() + Row(2, Number("A2", "2") + Number("C2", "600"));
  const std::string notes = Row(1, Inline("A1", "Notes")) + Row(2, Inline("A2", "balance"));
  // Named as the export names it, wherever it stands.
  EXPECT_EQ(Plan(Workbook_Of({{"Data", other}, {"Records", records}})), "");
  EXPECT_EQ(Price(2), 500);
  // Else the first worksheet with the header; a chart sheet is never read.
  EXPECT_EQ(Plan(Workbook_Of({{"Records", "", true}, {"Notes", notes}, {"Items", other}})), "");
  EXPECT_EQ(Price(2), 600);
  EXPECT_EQ(Plan(Workbook_Of({{"Notes", notes}})),
            "w.xlsx: no worksheet is named Records or has the header Rec,Name1,Name2,... in its "
            "first row\n");
  // Errors name the sheet read.
  const std::string bad = Header() + Row(2, Number("A2", "2") + Number("C2", "0.5"));
  EXPECT_EQ(Plan(Workbook_Of({{"My items", bad}})),
            "w.xlsx:'My items'!C2: Price: 0.5 is not a whole number\n");
}

TEST_F(WorkbookImport, FilesThatAreNoWorkbookGetOneReport) {
  std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  compound += std::string(500, '\0');
  std::string encrypted =
      compound + std::string("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
  const std::string doctype_sheet =
      Zip_Of({{"[Content_Types].xml",
               "<?xml version=\"1.0\"?><!DOCTYPE t [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
               "\"&a;&a;&a;&a;\">]><Types>&b;</Types>"}});
  const struct {
    std::string file;
    std::string report;
  } cases[] = {
      {Zip_Of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
               {"content.xml", "<office:document-content/>"}}),
       "w.xlsx: an OpenDocument spreadsheet (.ods); save it as .xlsx\n"},
      {compound, "w.xlsx: an old .xls workbook (or another compound document); save it as .xlsx\n"},
      {encrypted, "w.xlsx: an encrypted workbook; save it without a password as .xlsx\n"},
      {doctype_sheet,
       "w.xlsx: [Content_Types].xml: a document type declaration, which no workbook part has\n"},
      {"PK\x03\x04 and then nothing of a zip",
       "w.xlsx: not a workbook (no zip file); save it as .xlsx\n"},
      {Zip_Of({{"a.txt", "hello"}}),
       "w.xlsx: a zip file that is no workbook (it has no [Content_Types].xml); save the "
       "spreadsheet as .xlsx\n"},
      {Gzip_Of("Rec,Price\n1,5\n"),
       "w.xlsx: a file packed by gzip, not a workbook; unpack it (gunzip), or save the "
       "spreadsheet as .xlsx\n"},
      {Gzip_Of("<?xml version=\"1.0\"?>\n<gnm:Workbook "
               "xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\"></gnm:Workbook>"),
       "w.xlsx: a Gnumeric workbook (.gnumeric); save it as .xlsx (Excel 2007 and later)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Plan(c.file), c.report);
    EXPECT_EQ(plan.changed_count(), 0);
  }
  // A document type in the sheet itself, whose entity would fill a cell.
  Parts p = Workbook_Parts({{"Records", ""}});
  p["xl/worksheets/sheet1.xml"] =
      std::string("<!DOCTYPE worksheet [<!ENTITY big \"BIG\">]><worksheet xmlns=\"") + Main +
      "\"><sheetData>" + Header() + Row(2, Number("A2", "2") + Inline("B2", "&big;")) +
      "</sheetData></worksheet>";
  EXPECT_EQ(Plan(Zip_Of(p)),
            "w.xlsx: xl/worksheets/sheet1.xml: a document type declaration, which no workbook "
            "part has\n");
  EXPECT_EQ(plan.changed_count(), 0);
}

// What a workbook costs to read is bounded whatever it holds: a text longer
// than any field is refused by its length alone, and a workbook of more
// shared strings, or more sheets, than any holds is refused.
TEST_F(WorkbookImport, WhatIsKeptOfAWorkbookIsBounded) {
  const std::string long_text(100000, 'A');
  const std::string shown = "\"" + std::string(40, 'A') + "...\": 100000 characters, ";
  const std::string data = Name_Header() + Row(2, Number("A2", "2") + Inline("B2", long_text)) +
                           Row(3, Number("A3", "3") + "<c r=\"B3\" t=\"s\"><v>0</v></c>");
  EXPECT_EQ(Plan(Workbook_Of({{"Records", data}}, {"<t>" + long_text + "</t>"})),
            "w.xlsx:Records!B2: Name1: " + shown + "the field holds 15\n" +
                "w.xlsx:Records!B3: Name1: " + shown + "the field holds 15\n");
  const std::string price = Header() + Row(2, Number("A2", "2") + Inline("C2", long_text));
  EXPECT_EQ(Plan(Workbook_Of({{"Records", price}})),
            "w.xlsx:Records!C2: Price: " + shown + "far more than any number\n");

  const std::string sheet = Header() + Row(2, Number("A2", "2") + Number("C2", "5"));
  const std::string too_many =
      "w.xlsx: xl/sharedStrings.xml: more than 65536 shared strings or 512 KiB of them, far "
      "more than a workbook of 200 records holds\n";
  EXPECT_EQ(Plan(Workbook_Of({{"Records", sheet}}, std::vector<std::string>(65536, ""))), "");
  EXPECT_EQ(Price(2), 5);
  EXPECT_EQ(Plan(Workbook_Of({{"Records", sheet}}, std::vector<std::string>(65537, ""))), too_many);
  EXPECT_EQ(
      Plan(Workbook_Of({{"Records", sheet}},
                       std::vector<std::string>(600, "<t>" + std::string(1000, 'x') + "</t>"))),
      too_many);
  EXPECT_EQ(plan.changed_count(), 0);

  Parts p = Workbook_Parts({{"Records", sheet}});
  std::string book =
      std::string("<workbook xmlns=\"") + Main + "\" xmlns:r=\"" + Rel + "\"><sheets>";
  for (int i = 0; i < 20000; ++i)
    book += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"1\" r:id=\"rId1\"/>";
  p["xl/workbook.xml"] = book + "</sheets></workbook>";
  EXPECT_EQ(Plan(Zip_Of(p)),
            "w.xlsx: xl/workbook.xml: more sheets or relationships than any workbook holds\n");
}

TEST_F(WorkbookImport, AWorkbookThatUnpacksBeyondAnyTableOfRecordsIsRefused) {
  // A sheet of blanks between its rows: a small zip, 65 MiB unpacked.
  Parts p = Workbook_Parts({{"Records", ""}});
  std::string sheet = std::string("<worksheet xmlns=\"") + Main + "\"><sheetData>" + Header();
  sheet.append(65u << 20, ' ');
  p["xl/worksheets/sheet1.xml"] = sheet + "</sheetData></worksheet>";
  const std::string zip = Zip_Of(p);
  EXPECT_LT(zip.size(), 1u << 20);
  EXPECT_EQ(Plan(zip),
            "w.xlsx: unpacks to more than 64 MiB, far more than a workbook of 200 records\n");
  EXPECT_EQ(plan.changed_count(), 0);
}

}  // namespace
}  // namespace WorkbookTest
