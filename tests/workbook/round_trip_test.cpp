// The workbook round trip through another xlsx writer, openpyxl: saved
// again unedited it imports as no change; with one Price changed, that one
// field of that one record changes and no other byte. (openpyxl writes a
// text that looks like an escape, "_x0041_", as it is, so it comes back as
// the escape's character: such texts are left out here.)
#include "app/app.h"
#include "workbook_fixture.h"

namespace WorkbookTest {
namespace {

class WorkbookRoundTrip : public Scratch {};

TEST_F(WorkbookRoundTrip, ThroughOpenpyxl) {
  const Bytes file = Awkward_File(false);
  Write_File("dalvex.dat", file);
  ASSERT_EQ(Quilvermarch({"--export", "--format=xlsx"}).code, 0);
  const Outcome saved = Python(
      "import sys, openpyxl\n"
      "wb = openpyxl.load_workbook('dalvex.xlsx')\n"
      "wb.save('unedited.xlsx')\n"
      "wb['Records']['D5'] = 4321\n"
      "wb.save('edited.xlsx')\n");
  ASSERT_EQ(saved.code, 0) << saved.err;

  const Outcome same = Quilvermarch({"--import=unedited.xlsx"});
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_EQ(same.err, "quilvermarch: \"dalvex.dat\": no record changed\n");
  EXPECT_EQ(Read_File("dalvex.dat"), file);

  // Standard input takes a workbook as well.
  const Outcome edited = Quilvermarch({"--import=-"}, "edited.xlsx");
  EXPECT_EQ(edited.code, 0) << edited.err;
  EXPECT_EQ(edited.err, "quilvermarch: \"dalvex.dat\": 1 record changed: 4\n");
  Bytes want = file;
  Put_Number(Rec(want, 4) + PriceAt, 4321);
  EXPECT_EQ(Read_File("dalvex.dat"), want);
}

}  // namespace
}  // namespace WorkbookTest
