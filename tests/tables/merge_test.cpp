// The three-way merge in memory: the verdict for each field kind, what is
// taken and what stays, the conflicts and their order, the values as the
// reports show them, and which of their files are tables.
#include "tables/merge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "records/item_fields.h"

namespace {

using namespace Tables;
using namespace Records;

// A record whose bytes are all known: every text filled to its capacity
// with a pattern behind its length, so that bytes after a length show.
ItemRecord Known_Record() {
  ItemRecord r;
  auto* bytes = reinterpret_cast<uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
  Set_Text(r.Name1, "DAGGER");
  Set_Text(r.Name2, "KNIFE");
  Put_Int16(r.Price, 100);
  Put_Int16(r.Prob, 8);
  r.Extra = 65;
  Set_Text(r.Des1, "Light in the hand.");
  Set_Text(r.Des2, "Heavy but true.");
  return r;
}

// Sets a column from its text: the decimal number of a number column.
void Set_Value(ItemRecord& r, int column, const std::string& value) {
  switch (column) {
    case ColPrice:
      Put_Int16(r.Price, static_cast<int16_t>(std::atoi(value.c_str())));
      return;
    case ColProb:
      Put_Int16(r.Prob, static_cast<int16_t>(std::atoi(value.c_str())));
      return;
    case ColExtra:
      r.Extra = static_cast<uint8_t>(std::atoi(value.c_str()));
      return;
    default:
      With_Text(r, column, [&](auto& t) { Set_Text(t, value); });
  }
}

std::string Value_Of(const ItemRecord& r, int column) {
  return Item_Fields[column].integer ? std::to_string(Stored_Number(r, column))
                                     : Stored_Text(r, column);
}

// For each field kind: nobody changed it, one side, both the same way, and
// both each their own way; what each --prefer leaves.
TEST(MergeField, ThreeWayCasesForEveryKindOfField) {
  struct Case {
    const char* what;
    int column;
    const char* base;
    const char* ours;
    const char* theirs;
    Field_Verdict verdict;
    // What the merged record holds without --prefer, with ours, with theirs.
    const char* merged[3];
  };
  using V = Field_Verdict;
  static const std::string full(DesMax, 'x');  // a description of its whole capacity
  const char* const x78 = full.c_str();
  const Case cases[] = {
      {"name, nobody",
       ColName1,
       "DAGGER",
       "DAGGER",
       "DAGGER",
       V::Ours,
       {"DAGGER", "DAGGER", "DAGGER"}},
      {"name, ours only", ColName1, "DAGGER", "DIRK", "DAGGER", V::Ours, {"DIRK", "DIRK", "DIRK"}},
      {"name, theirs only",
       ColName1,
       "DAGGER",
       "DAGGER",
       "DIRK",
       V::Theirs,
       {"DIRK", "DIRK", "DIRK"}},
      {"name, both the same",
       ColName1,
       "DAGGER",
       "DIRK",
       "DIRK",
       V::Ours,
       {"DIRK", "DIRK", "DIRK"}},
      {"name, a conflict",
       ColName1,
       "DAGGER",
       "DIRK",
       "SWORD",
       V::Conflict,
       {"DIRK", "DIRK", "SWORD"}},
      {"name emptied by theirs", ColName2, "KNIFE", "KNIFE", "", V::Theirs, {"", "", ""}},
      {"name: lower case is another value",
       ColName2,
       "KNIFE",
       "KNIFE",
       "knife",
       V::Theirs,
       {"knife", "knife", "knife"}},
      {"description, theirs only",
       ColDes2,
       "Heavy but true.",
       "Heavy but true.",
       x78,
       V::Theirs,
       {x78, x78, x78}},
      {"description, a conflict",
       ColDes1,
       "Light.",
       "Light!",
       "Light?",
       V::Conflict,
       {"Light!", "Light!", "Light?"}},
      {"price, theirs only",
       ColPrice,
       "100",
       "100",
       "-32768",
       V::Theirs,
       {"-32768", "-32768", "-32768"}},
      {"price, both the same", ColPrice, "100", "110", "110", V::Ours, {"110", "110", "110"}},
      {"price, a conflict", ColPrice, "100", "110", "120", V::Conflict, {"110", "110", "120"}},
      {"prob, ours only", ColProb, "8", "32767", "8", V::Ours, {"32767", "32767", "32767"}},
      {"prob, a conflict back and forth", ColProb, "8", "0", "-1", V::Conflict, {"0", "0", "-1"}},
      {"extra, theirs only", ColExtra, "65", "65", "255", V::Theirs, {"255", "255", "255"}},
      {"extra, a conflict", ColExtra, "65", "0", "66", V::Conflict, {"0", "0", "66"}},
  };
  const Prefer prefers[3] = {Prefer::Neither, Prefer::Ours, Prefer::Theirs};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record_Set base, ours, theirs;
    for (int n = FirstRecord; n <= LastRecord; ++n) base[n] = ours[n] = theirs[n] = Known_Record();
    Set_Value(base[5], c.column, c.base);
    Set_Value(ours[5], c.column, c.ours);
    Set_Value(theirs[5], c.column, c.theirs);
    EXPECT_EQ(Merge_Field(base[5], ours[5], theirs[5], c.column), c.verdict);
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(p == 0 ? "without --prefer" : p == 1 ? "--prefer=ours" : "--prefer=theirs");
      Merge_Plan plan;
      Plan_Merge(base, ours, theirs, prefers[p], plan);
      EXPECT_EQ(Value_Of(plan.records[5], c.column), c.merged[p]);
      // Nothing else of the record, and no other record, changes.
      ItemRecord want = ours[5];
      Set_Value(want, c.column, c.merged[p]);
      EXPECT_EQ(std::memcmp(&plan.records[5], &want, RecordSize), 0);
      EXPECT_EQ(plan.changed_count(), c.merged[p] == std::string(c.ours) ? 0 : 1);
      EXPECT_EQ(plan.changed[5], c.merged[p] != std::string(c.ours));
      const bool conflict = c.verdict == V::Conflict;
      ASSERT_EQ(plan.conflicts.size(), conflict ? 1u : 0u);
      if (conflict) {
        EXPECT_EQ(plan.conflicts[0].rec, 5);
        EXPECT_EQ(plan.conflicts[0].column, c.column);
      }
      EXPECT_EQ(plan.fields_taken, c.merged[p] == std::string(c.ours) ? 0 : 1);
    }
  }
}

// A text is its length and the bytes within it: what lies after the length
// is no change, a length byte beyond the capacity reads as the capacity,
// and a text taken keeps our bytes after its new length.
TEST(MergeField, TextsAreTheirBytesWithinTheirLength) {
  Record_Set base, ours, theirs;
  for (int n = FirstRecord; n <= LastRecord; ++n) base[n] = ours[n] = theirs[n] = Known_Record();
  // Record 1: theirs differs only after Name1's length.
  theirs[1].Name1[1 + 10] ^= 0x55;
  // Record 2: Name2's length byte 200 in the base and ours, 15 in theirs,
  // with the same fifteen characters: the same value.
  for (ItemRecord* r : {&base[2], &ours[2]}) r->Name2[0] = 200;
  theirs[2].Name2[0] = NameMax;
  // Record 3: theirs shortens Des1; ours has other bytes after the length.
  Set_Text(base[3].Des1, "ABCDEFGH");
  ours[3].Des1[0] = 8;
  std::memcpy(ours[3].Des1 + 1, "ABCDEFGHIJKL", 12);
  Set_Text(theirs[3].Des1, "XY");
  std::memcpy(theirs[3].Des1 + 3, "zzzzzz", 6);
  Merge_Plan plan;
  Plan_Merge(base, ours, theirs, Prefer::Neither, plan);
  EXPECT_EQ(Merge_Field(base[1], ours[1], theirs[1], ColName1), Field_Verdict::Ours);
  EXPECT_EQ(Merge_Field(base[2], ours[2], theirs[2], ColName2), Field_Verdict::Ours);
  EXPECT_TRUE(plan.conflicts.empty());
  EXPECT_EQ(plan.changed_count(), 1);
  EXPECT_EQ(plan.fields_taken, 1);
  EXPECT_EQ(std::memcmp(&plan.records[1], &ours[1], RecordSize), 0);
  EXPECT_EQ(std::memcmp(&plan.records[2], &ours[2], RecordSize), 0);
  const uint8_t* des1 = plan.records[3].Des1;
  EXPECT_EQ(des1[0], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(des1 + 1), 12), "XYCDEFGHIJKL");
  ItemRecord want = ours[3];
  std::memcpy(want.Des1, des1, sizeof want.Des1);
  EXPECT_EQ(std::memcmp(&plan.records[3], &want, RecordSize), 0);
}

// Every conflict of the file, in record and column order, and the fields
// taken counted over all records.
TEST(MergePlan, ConflictsInRecordAndColumnOrder) {
  Record_Set base, ours, theirs;
  for (int n = FirstRecord; n <= LastRecord; ++n) base[n] = ours[n] = theirs[n] = Known_Record();
  const struct {
    int rec, column;
    const char *ours, *theirs;
  } changes[] = {
      {200, ColDes2, "ours", "theirs"}, {7, ColExtra, "1", "2"},     {7, ColName1, "A", "B"},
      {1, ColPrice, "5", "6"},          {9, ColProb, "100", "1"},    {9, ColName2, "OURS", "OURS"},
      {150, ColDes1, "", "x"},          {120, ColPrice, "100", "7"},
  };
  for (const auto& c : changes) {
    if (Value_Of(ours[c.rec], c.column) != c.ours) Set_Value(ours[c.rec], c.column, c.ours);
    Set_Value(theirs[c.rec], c.column, c.theirs);
  }
  Merge_Plan plan;
  Plan_Merge(base, ours, theirs, Prefer::Ours, plan);
  std::string order;
  for (const Merge_Conflict& c : plan.conflicts)
    order += std::to_string(c.rec) + " " + Item_Fields[c.column].name + "; ";
  EXPECT_EQ(order, "1 Price; 7 Name1; 7 Extra; 9 Prob; 150 Des1; 200 Des2; ");
  EXPECT_EQ(plan.fields_taken, 1);  // 120 Price: ours left it as the base has it
  EXPECT_TRUE(plan.changed[120]);
  EXPECT_EQ(plan.changed_count(), 1);
  Plan_Merge(base, ours, theirs, Prefer::Theirs, plan);
  EXPECT_EQ(plan.conflicts.size(), 6u);
  EXPECT_EQ(plan.fields_taken, 7);
  EXPECT_EQ(plan.changed_count(), 6);
  EXPECT_EQ(Value_Of(plan.records[9], ColName2), "OURS");
}

TEST(MergeReport, ValuesAsTheCsvExportWritesThemTextsInQuotes) {
  ItemRecord r = Known_Record();
  const struct {
    int column;
    std::string stored;
    const char* shown;
  } cases[] = {
      {ColName1, "SAY \"HI\"", "\"SAY \\\"HI\\\"\""},
      {ColName2, "A\\B", "\"A\\\\B\""},
      {ColDes1, "", "\"\""},
      {ColDes2, std::string("caf\x82 \0\x01", 7), "\"caf\xC3\xA9 \xE2\x90\x80\xE2\x98\xBA\""},
      {ColDes1, "a, b", "\"a, b\""},
      {ColPrice, "-32768", "-32768"},
      {ColProb, "0", "0"},
      {ColExtra, "255", "255"},
  };
  for (const auto& c : cases) {
    Set_Value(r, c.column, c.stored);
    EXPECT_EQ(Merge_Value(r, c.column), c.shown) << c.stored;
  }
  Record_Set base, ours, theirs;
  base[5] = ours[5] = theirs[5] = Known_Record();
  Set_Text(ours[5].Name1, "DIRK");
  Set_Text(theirs[5].Name1, "\"SWORD\"");
  EXPECT_EQ(Conflict_Text(base, ours, theirs, {5, ColName1}),
            "5 Name1: base \"DAGGER\", ours \"DIRK\", theirs \"\\\"SWORD\\\"\"");
}

TEST(MergeTheirFile, TablesByTheirContentAnythingElseADataFile) {
  const struct {
    std::string head;
    bool table;
    Table_Format format;
  } cases[] = {
      {"Rec,Price\r\n1,2\r\n", true, Table_Format::Csv},
      {"Price,Rec\n", true, Table_Format::Csv},
      {"\xEF\xBB\xBFRec;Price\n1;2\n", true, Table_Format::Csv},
      {"sep=;\nPrice;Rec\n", true, Table_Format::Csv},
      {"\n\n\"Rec\",Name1\n", true, Table_Format::Csv},
      {"Name1,Price\n", false, Table_Format::Csv},
      {"rec,price\n", false, Table_Format::Csv},
      {" Rec,Price\n", false, Table_Format::Csv},
      {"{\"Rec\":1,\"Price\":5}\n", true, Table_Format::Jsonl},
      {"  [\n  {\"Rec\": 1}\n]\n", true, Table_Format::Jsonl},
      {"\xEF\xBB\xBF{ \"Rec\":1}", true, Table_Format::Jsonl},
      {"[]", true, Table_Format::Jsonl},
      {"{}", true, Table_Format::Jsonl},
      {"PK\x03\x04 a workbook", true, Table_Format::Xlsx},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 a compound document", true, Table_Format::Xlsx},
      // Data files whose record 0 opens as JSON would, but goes on otherwise.
      {"[record 0: no item here] [record 0: no item here]\x06"
       "DAGGER",
       false, Table_Format::Jsonl},
      {"{record 0}\x06"
       "DAGGER",
       false, Table_Format::Jsonl},
      {"[", false, Table_Format::Jsonl},
      {std::string(195, '\0') + "\x06"
                                "DAGGER",
       false, Table_Format::Csv},
  };
  for (const auto& c : cases) {
    Table_Format format = Table_Format::Listing;
    EXPECT_EQ(Is_Table(c.head, format), c.table) << c.head;
    EXPECT_EQ(format, c.format) << c.head;
  }
}

}  // namespace
