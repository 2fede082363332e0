// The workbook round trip through a spreadsheet program, LibreOffice Calc
// run headless (Debian libreoffice-calc-nogui): saved back without edits it
// imports as no change; with one Price changed, only that field changes.
// Each run has a profile of its own in the scratch folder.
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
