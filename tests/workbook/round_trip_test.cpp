// The workbook round trip through another xlsx writer, openpyxl: saved
// again unedited it imports as no change; with one Price changed, that one
// field of that one record changes and no other byte. (openpyxl writes a
// text that looks like an escape, "_x0041_", as it is, so it comes back as
// the escape's character: such texts are left out here.)
#include <sys/stat.h>

#include "cli/cli.h"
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
  EXPECT_EQ(same.err,
            "quilvermarch: \"dalvex.dat\": no record changed; the table held all 200 records\n");
  EXPECT_EQ(Read_File("dalvex.dat"), file);

  // Standard input takes a workbook as well.
  const Outcome edited = Quilvermarch({"--import=-"}, "edited.xlsx");
  EXPECT_EQ(edited.code, 0) << edited.err;
  EXPECT_EQ(edited.err,
            "quilvermarch: \"dalvex.dat\": 1 record changed: 4; the table held all 200 records\n");
  Bytes want = file;
  Put_Number(Rec(want, 4) + PriceAt, 4321);
  EXPECT_EQ(Read_File("dalvex.dat"), want);
}

// A formula that openpyxl writes has no saved value (an empty one): it is
// refused with the remedy, never taken for a value.
TEST_F(WorkbookRoundTrip, AFormulaOpenpyxlWroteAsksToRecalculate) {
  ASSERT_EQ(Quilvermarch({"--export", "--format=xlsx"}).code, 0);
  const Outcome saved = Python(
      "import openpyxl\n"
      "wb = openpyxl.load_workbook('dalvex.xlsx')\n"
      "wb['Records']['D5'] = '=2*3'\n"
      "wb['Records']['B6'] = '=\"AX\"&\"E\"'\n"
      "wb.save('formulas.xlsx')\n");
  ASSERT_EQ(saved.code, 0) << saved.err;
  const Outcome r = Quilvermarch({"--import=formulas.xlsx"});
  EXPECT_EQ(r.code, 65);
  const std::string recalculate =
      "a formula without a saved value; recalculate and save the workbook again\n";
  EXPECT_EQ(r.err,
            "formulas.xlsx:Records!D5: Price: " + recalculate +
                "formulas.xlsx:Records!B6: Name1: " + recalculate +
                "quilvermarch: \"formulas.xlsx\": 2 errors; \"dalvex.dat\" was not changed\n");
  EXPECT_EQ(Read_File("dalvex.dat"), original);
}

// A workbook that can be read once only (a FIFO, a shell's <(...)) is
// read once: the workbook program gets the bytes the editor read.
TEST_F(WorkbookRoundTrip, AFifoIsReadOnce) {
  Bytes mod = original;
  Put_Number(Rec(mod, 9) + ProbAt, -5);
  Write_File("mod.dat", mod);
  ASSERT_EQ(Quilvermarch({"--export", "--format=xlsx", "--output=mod.xlsx", "mod.dat"}).code, 0);
  const Bytes workbook = Read_File("mod.xlsx");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  std::fflush(nullptr);
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = ::open("pipe", O_WRONLY);
    const bool ok = fd >= 0 && ::write(fd, workbook.data(), workbook.size()) ==
                                   static_cast<ssize_t>(workbook.size());
    _exit(ok ? 0 : 1);
  }
  const Outcome r = Quilvermarch({"--import=pipe"});
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "quilvermarch: \"dalvex.dat\": 1 record changed: 9; the table held all 200 records\n");
  EXPECT_EQ(Read_File("dalvex.dat"), mod);
}

// A workbook the command line names is read by its name, whatever the
// environment holds: the variable by which the editor tells the import's
// program that the workbook is on its standard input is the editor's own.
TEST_F(WorkbookRoundTrip, ANamedWorkbookIsReadByItsName) {
  Bytes mod = original;
  Put_Number(Rec(mod, 7) + ProbAt, 12);
  Write_File("mod.dat", mod);
  ASSERT_EQ(Quilvermarch({"--export", "--format=xlsx", "--output=mod.xlsx", "mod.dat"}).code, 0);
  ASSERT_EQ(Quilvermarch({"--export", "--format=xlsx", "--output=same.xlsx"}).code, 0);
  ::setenv("QUILVERMARCH_WORKBOOK_INPUT_ON_STDIN", "1", 1);
  const Outcome r = Quilvermarch({"--import=mod.xlsx"}, "same.xlsx");
  ::unsetenv("QUILVERMARCH_WORKBOOK_INPUT_ON_STDIN");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "quilvermarch: \"dalvex.dat\": 1 record changed: 7; the table held all 200 records\n");
  EXPECT_EQ(Read_File("dalvex.dat"), mod);
}

}  // namespace
}  // namespace WorkbookTest
