// The workbook round trip through a spreadsheet program, LibreOffice Calc
// run headless (Debian libreoffice-calc-nogui): saved back without edits it
// imports as no change; with one Price changed, only that field changes.
// Each run has a profile of its own in the scratch folder. And workbooks as
// LibreOffice and Gnumeric (Debian gnumeric's ssconvert) make them of a CSV:
// truth-value, number and date cells of texts, and Gnumeric's own format.
#include <ctime>

#include "cli/cli.h"
#include "workbook/workbook_fixture.h"

namespace WorkbookTest {
namespace {

class OfficeRoundTrip : public Scratch {
 protected:
  // `name` loaded and saved again as xlsx by LibreOffice, into out/.
  void Save_Again(const std::string& name) {
    const Outcome r = Run_Program("/usr/bin/soffice",
                                  {"-env:UserInstallation=file://" + dir + "/profile", "--headless",
                                   "--norestore", "--convert-to", "xlsx", "--outdir", "out", name});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_FALSE(Read_File("out/" + name).empty()) << r.out << r.err;
  }
  // The CSV `name` opened by LibreOffice in `locale` with "detect special
  // numbers" on, as its import dialog offers it, and saved as `xlsx`.
  void Csv_To_Workbook(const std::string& name, const std::string& locale,
                       const std::string& xlsx) {
    const std::string script =
        "LC_ALL=" + locale + ".UTF-8 LANG=" + locale +
        ".UTF-8 /usr/bin/soffice -env:UserInstallation=file://" + dir + "/profile-" + locale +
        " --infilter=CSV:44,34,76,1,,0,false,true --headless --norestore --convert-to xlsx "
        "--outdir out-" +
        locale + " " + name + " >/dev/null 2>&1 && mv out-" + locale + "/" +
        name.substr(0, name.rfind('.')) + ".xlsx " + xlsx;
    ASSERT_EQ(std::system(script.c_str()), 0) << script;
  }
};

TEST_F(OfficeRoundTrip, SavedBackUneditedAndWithOnePriceChanged) {
  const Bytes file = Awkward_File();
  Write_File("dalvex.dat", file);
  ASSERT_EQ(Quilvermarch({"--export", "--format=xlsx"}).code, 0);
  Save_Again("dalvex.xlsx");
  const Outcome same = Quilvermarch({"--import=out/dalvex.xlsx"});
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_EQ(same.err,
            "quilvermarch: \"dalvex.dat\": no record changed; the table held all 200 records\n");
  EXPECT_EQ(Read_File("dalvex.dat"), file);

  // The Price set through openpyxl (which writes texts that look like
  // escapes as they are: none here), then saved again by LibreOffice.
  const Bytes plain = Awkward_File(false);
  Write_File("dalvex.dat", plain);
  ASSERT_EQ(Quilvermarch({"--export", "--format=xlsx", "--output=plain.xlsx"}).code, 0);
  const Outcome edit = Python(
      "import openpyxl\n"
      "wb = openpyxl.load_workbook('plain.xlsx')\n"
      "wb['Records']['D5'] = 4321\n"
      "wb.save('edited.xlsx')\n");
  ASSERT_EQ(edit.code, 0) << edit.err;
  Save_Again("edited.xlsx");
  const Outcome edited = Quilvermarch({"--import=out/edited.xlsx"});
  EXPECT_EQ(edited.code, 0) << edited.err;
  EXPECT_EQ(edited.err,
            "quilvermarch: \"dalvex.dat\": 1 record changed: 4; the table held all 200 records\n");
  Bytes want = plain;
  Put_Number(Rec(want, 4) + PriceAt, 4321);
  EXPECT_EQ(Read_File("dalvex.dat"), want);
}

// The day 1/2 of this year as a spreadsheet takes "1/2" in English.
std::string Second_Of_January() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900) + "-01-02";
}

// Records 5 and 6 with texts that a spreadsheet takes for other values, and
// the CSV of them as the export writes it.
Bytes Converted_Texts() {
  Bytes f = SampleData::Build({});
  const char* texts[2][4] = {{"TRUE", "+2", "false", "1/2"}, {"WAHR", "FALSCH", "x", "y"}};
  for (int r = 0; r < 2; ++r) {
    Put_Text(Rec(f, 5 + r) + Name1At, texts[r][0]);
    Put_Text(Rec(f, 5 + r) + Name2At, texts[r][1]);
    Put_Text(Rec(f, 5 + r) + Des1At, texts[r][2]);
    Put_Text(Rec(f, 5 + r) + Des2At, texts[r][3]);
  }
  const std::string csv =
      "Rec,Name1,Name2,Des1,Des2\r\n5,TRUE,+2,false,1/2\r\n6,WAHR,FALSCH,x,y\r\n";
  Write_File("Records.csv", Bytes(csv.begin(), csv.end()));
  return f;
}

// A report of a value made of a text; Gnumeric names its sheet after the
// CSV's file, LibreOffice after its name alone.
std::string Refused(const std::string& file, const std::string& cell, const std::string& field,
                    const std::string& shown, const std::string& stored, const std::string& what,
                    const std::string& sheet = "Records") {
  return file + ":" + sheet + "!" + cell + ": " + field + ": \"" + shown + "\": was \"" + stored +
         "\": " + what + "\n";
}
const char* const Number_Cell =
    "a number cell in a text column: a spreadsheet made a number of the text; keep this column "
    "as text (--accept-conversions stores the number)";
const char* const Date_Cell =
    "a date cell in a text column: a spreadsheet took the text for a date; keep this column as "
    "text (--accept-conversions stores the date)";
const char* const Truth_Cell =
    "a truth-value cell in a text column, which keeps only TRUE or FALSE of the text; keep this "
    "column as text (--accept-conversions stores it)";

// LibreOffice made truth-value cells of TRUE and false (in German of WAHR
// and FALSCH), a number of +2 and (in English) a date of 1/2: the truth
// values over those very words are no change; the others are refused with
// their values and the stored texts, and stored as they show when
// conversions are accepted.
TEST_F(OfficeRoundTrip, WhatLibreOfficeMadeOfTextsShowsTheStoredTexts) {
  const Bytes file = Converted_Texts();
  Write_File("dalvex.dat", file);
  Csv_To_Workbook("Records.csv", "en_US", "english.xlsx");
  Csv_To_Workbook("Records.csv", "de_DE", "german.xlsx");
  const std::string date = Second_Of_January();
  const struct {
    const char* workbook;
    std::string report;
    std::vector<std::pair<int, std::string>>
        stored;  // (offset in record 5 or 6 + 195 * (r - 5), text)
  } cases[] = {
      {"english.xlsx",
       Refused("english.xlsx", "C2", "Name2", "2", "+2", Number_Cell) +
           Refused("english.xlsx", "E2", "Des2", date, "1/2", Date_Cell) +
           "quilvermarch: \"english.xlsx\": 2 errors; \"dalvex.dat\" was not changed\n",
       {{Name2At, "2"}, {Des2At, date}}},
      {"german.xlsx",
       Refused("german.xlsx", "C2", "Name2", "2", "+2", Number_Cell) +
           Refused("german.xlsx", "B3", "Name1", "TRUE", "WAHR", Truth_Cell) +
           Refused("german.xlsx", "C3", "Name2", "FALSE", "FALSCH", Truth_Cell) +
           "quilvermarch: \"german.xlsx\": 3 errors; \"dalvex.dat\" was not changed\n",
       {{Name2At, "2"},
        {Records::RecordSize + Name1At, "TRUE"},
        {Records::RecordSize + Name2At, "FALSE"}}},
  };
  for (const auto& c : cases) {
    Write_File("dalvex.dat", file);
    const Outcome refused = Quilvermarch({std::string("--import=") + c.workbook});
    EXPECT_EQ(refused.code, 65) << c.workbook;
    EXPECT_EQ(refused.err, c.report);
    EXPECT_EQ(Read_File("dalvex.dat"), file) << c.workbook;
    const Outcome accepted =
        Quilvermarch({std::string("--import=") + c.workbook, "--accept-conversions"});
    EXPECT_EQ(accepted.code, 0) << accepted.err;
    Bytes want = file;
    for (const auto& [at, text] : c.stored) Put_Text(Rec(want, 5) + at, text);
    EXPECT_EQ(Read_File("dalvex.dat"), want) << c.workbook;
  }
}

// Gnumeric's own format, gzip'd XML, is named as such; the workbook it saves
// of the same CSV holds truth values of TRUE and false, a number of +2 and a
// date of 1/2.
TEST_F(OfficeRoundTrip, GnumericFilesAsSsconvertWritesThem) {
  const Bytes file = Converted_Texts();
  Write_File("dalvex.dat", file);
  for (const char* target : {"dalvex.gnumeric", "dalvex.xlsx"}) {
    const Outcome made = Run_Program("/usr/bin/ssconvert", {"Records.csv", target});
    ASSERT_EQ(made.code, 0) << made.err;
  }
  const Outcome gnumeric = Quilvermarch({"--import=dalvex.gnumeric"});
  EXPECT_EQ(gnumeric.code, 65);
  EXPECT_EQ(gnumeric.err,
            "dalvex.gnumeric: a Gnumeric workbook (.gnumeric); save it as .xlsx (Excel 2007 and "
            "later)\nquilvermarch: \"dalvex.gnumeric\": 1 error; \"dalvex.dat\" was not changed\n");
  const Outcome refused = Quilvermarch({"--import=dalvex.xlsx"});
  EXPECT_EQ(refused.code, 65);
  EXPECT_EQ(refused.err,
            Refused("dalvex.xlsx", "C2", "Name2", "2", "+2", Number_Cell, "Records.csv") +
                Refused("dalvex.xlsx", "E2", "Des2", Second_Of_January(), "1/2", Date_Cell,
                        "Records.csv") +
                "quilvermarch: \"dalvex.xlsx\": 2 errors; \"dalvex.dat\" was not "
                "changed\n");
  const Outcome accepted = Quilvermarch({"--import=dalvex.xlsx", "--accept-conversions"});
  EXPECT_EQ(accepted.code, 0) << accepted.err;
  Bytes want = file;
  Put_Text(Rec(want, 5) + Name2At, "2");
  Put_Text(Rec(want, 5) + Des2At, Second_Of_January());
  EXPECT_EQ(Read_File("dalvex.dat"), want);
}

// A modder's workbook: a formula column of prices in thousands beside the
// records and a record's row deleted, saved by LibreOffice (which keeps the
// formulas with their values).
TEST_F(OfficeRoundTrip, AFormulaColumnLeftOutAndADeletedRow) {
  ASSERT_EQ(Quilvermarch({"--export", "--format=xlsx", "--output=mod.xlsx"}).code, 0);
  const Outcome edit = Python(
      "import openpyxl\n"
      "wb = openpyxl.load_workbook('mod.xlsx')\n"
      "ws = wb['Records']\n"
      "ws['I1'] = 'PriceK'\n"
      "for r in range(2, 202):\n"
      "    ws.cell(row=r, column=9, value='=D%d/1000' % r)\n"
      "ws.delete_rows(43)\n"
      "wb.save('mod.xlsx')\n");
  ASSERT_EQ(edit.code, 0) << edit.err;
  Save_Again("mod.xlsx");
  const Outcome refused = Quilvermarch({"--import=out/mod.xlsx"});
  EXPECT_EQ(refused.code, 65);
  EXPECT_EQ(refused.err,
            "out/mod.xlsx:Records!I1: PriceK: unknown column; --ignore-columns=PriceK leaves it "
            "out (the records' columns are Rec, Name1, Name2, Price, Prob, Extra, Des1, Des2)\n"
            "quilvermarch: \"out/mod.xlsx\": 1 error; \"dalvex.dat\" was not changed\n");
  const Outcome taken = Quilvermarch({"--import=out/mod.xlsx", "--ignore-columns=PriceK"});
  EXPECT_EQ(taken.code, 0) << taken.err;
  EXPECT_EQ(taken.err,
            "quilvermarch: \"dalvex.dat\": no record changed; the table held 199 of the 200 "
            "records; the others are kept; the column \"PriceK\" was left out\n");
  EXPECT_EQ(Read_File("dalvex.dat"), original);
}

}  // namespace
}  // namespace WorkbookTest
