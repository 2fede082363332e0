// The sheet's XML reader fed directly, and the names of cells.
#include <gtest/gtest.h>

#include "workbook/workbook.h"

namespace {

TEST(WorkbookNames, CellsAndSheetsAreNamedAsSpreadsheetsNameThem) {
  EXPECT_EQ(Workbook::Cell_Name(0, 1), "A1");
  EXPECT_EQ(Workbook::Cell_Name(25, 7), "Z7");
  EXPECT_EQ(Workbook::Cell_Name(26, 7), "AA7");
  EXPECT_EQ(Workbook::Cell_Name(16383, 1048576), "XFD1048576");
  EXPECT_EQ(Workbook::Sheet_Place("Records", "B7"), "Records!B7");
  EXPECT_EQ(Workbook::Sheet_Place("My items", "B7"), "'My items'!B7");
  EXPECT_EQ(Workbook::Sheet_Place("Bob's", "B7"), "'Bob''s'!B7");
}

}  // namespace
