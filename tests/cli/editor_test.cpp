// The editor's commands on a generated data file, which is compared byte for
// byte after each scenario.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "app_fixture.h"

namespace AppTest {
namespace {

using Editor = Scenario;

std::string Name1_Of(const Bytes& file, int n) {
  const uint8_t* r = file.data() + n * 195;
  return std::string(reinterpret_cast<const char*>(r + 1), r[0] > 15 ? 15 : r[0]);
}

// Empties the current field and types a new text into it.
void Retype(const std::string& s) {
  Press(K::AltD);
  Type(s);
}

TEST_F(Editor, BrowsingWrapsBothWaysAndFollowsTheRecordNumber) {
  struct Case {
    const char* what;
    void (*keys)();
    int shown;    // record number in field 1
    int name_of;  // record whose Name1 the form shows
  };
  const Case cases[] = {
      {"PgUp", [] { Press(K::PgUp); }, 2, 2},
      {"PgDn on 1", [] { Press(K::PgDn); }, 200, 200},
      {"PgDn PgUp",
       [] {
         Press({K::PgDn, K::PgUp});
       },
       1, 1},
      {"PgUp on 200",
       [] {
         Press({K::PgDn, K::PgUp});
       },
       1, 1},
      {"PgDn twice",
       [] {
         Press({K::PgDn, K::PgDn});
       },
       199, 199},
      // A new number shows beside the old record; the next key loads it.
      {"150 Enter",
       [] {
         Retype("150");
         Press(K::Enter);
       },
       150, 1},
      {"150 Enter End",
       [] {
         Retype("150");
         Press({K::Enter, K::End});
       },
       150, 150},
      {"200 Enter PgUp",
       [] {
         Retype("200");
         Press({K::Enter, K::PgUp});
       },
       1, 1},
      {"1 Enter",
       [] {
         Retype("1");
         Press({K::Tab, K::End});
       },
       1, 1},
  };
  for (const Case& c : cases) {
    Restart();
    c.keys();
    Run_Until_Idle();
    EXPECT_EQ(Shown_Record(), std::to_string(c.shown)) << c.what;
    EXPECT_EQ(Shown_Name1(), Name1_Of(original, c.name_of)) << c.what;
  }
  EXPECT_EQ(Data(), original);
}

// The records the data file was positioned at, in order: each read or
// store of a record seeks to it first.
std::vector<int> Records_Sought;
off_t Count_Seek(int fd, off_t at, int whence) {
  if (whence == SEEK_SET && at % 195 == 0) Records_Sought.push_back(static_cast<int>(at / 195));
  return ::lseek(fd, at, whence);
}

// PgUp, PgDn and a search hit leave the last loaded record where it was, so
// the key after them reads the record shown once more, from the file (a
// record another program changed meanwhile shows then); the key after that
// reads nothing. The start reads record 1.
TEST_F(Editor, TheKeyAfterABrowseOrAHitReadsTheRecordAgain) {
  const struct {
    const char* what;
    void (*keys)();
    std::vector<int> read;
  } cases[] = {
      {"PgUp End End",
       [] {
         Press({K::PgUp, K::End, K::End});
       },
       {1, 2, 2}},
      {"PgDn End",
       [] {
         Press({K::PgDn, K::End});
       },
       {1, 200, 200}},
      {"a number typed, then End End",
       [] {
         Retype("150");
         Press({K::Enter, K::End, K::End});
       },
       {1, 150}},
      {"F2 on SWORD, then End",
       [] {
         Press(K::ShiftTab);
         Type("sword");
         Press({K::Tab, K::F2, K::End});
       },
       {1, 1, 2, 3, 4, 5, 6, 7, 7}},
  };
  for (const auto& c : cases) {
    Restart();
    Console::Headless::Set_Stdout_Is_Screen(false);
    Records_Sought.clear();
    Records::Seam.Files.Lseek = Count_Seek;
    c.keys();
    Run_Until_Idle();
    EXPECT_EQ(Records_Sought, c.read) << c.what;
  }
}

TEST_F(Editor, RecordNumbersOutsideTheRangeAreRefused) {
  for (const char* typed : {"0", "201", "", "-1"}) {
    Restart();
    Retype(typed);
    Press(K::Tab);
    Run_Until_Idle();
    EXPECT_NE(Console::Headless::Row_Text(24).find("Error value must be in the range 1 to 200"),
              std::string::npos)
        << "'" << typed << "': " << Console::Headless::Row_Text(24);
    // Esc puts the number back; the form goes on with record 1.
    Restart();
    Retype(typed);
    Press({K::Tab, K::Esc, K::PgUp});
    Run_Until_Idle();
    EXPECT_EQ(Shown_Record(), "2") << typed;
    EXPECT_EQ(Shown_Name1(), Name1_Of(original, 2)) << typed;
    EXPECT_EQ(::Editor::Editing.CurrentRec, 2);
  }
  Press(K::F10);
  EXPECT_EQ(Run().Code, 0);
  EXPECT_EQ(Data(), original);
}

TEST_F(Editor, StoringARecordWritesItsBytesOnly) {
  // Record 4 carries lower case, a digit, punctuation and a byte above 127.
  Bytes file = original;
  const char name[] = "ab1-\x82z";
  std::memcpy(Rec(file, 4) + 1, name, 6);
  Rec(file, 4)[0] = 6;
  std::memcpy(Rec(file, 4) + 17, "of dusk", 7);
  Rec(file, 4)[16] = 7;
  // Record 2: Name1 "ABCDEFGH" shortened to "XY" keeps CDEFGH after it.
  std::memcpy(Rec(file, 2) + 1, "ABCDEFGH", 8);
  Rec(file, 2)[0] = 8;
  Rec(file, 2)[36] = 7;
  Use_File(file);

  Press({K::PgUp, K::Tab});  // record 2, into Name1
  Retype("xy");
  Press({K::Tab, K::Tab, K::Tab, K::Tab});  // Name2, Price, Prob, to field 6
  Retype("200");
  Press({K::Tab, K::F1});
  Press({K::PgUp, K::PgUp});  // record 4: leaving a field upper-cases its names
  Press({K::ShiftTab, K::F1, K::F10});
  EXPECT_EQ(Run().Code, 0);

  Bytes want = file;
  Rec(want, 2)[0] = 2;
  Rec(want, 2)[1] = 'X';
  Rec(want, 2)[2] = 'Y';
  Rec(want, 2)[36] = 200;
  std::memcpy(Rec(want, 4) + 1, "AB1-\x82Z", 6);
  std::memcpy(Rec(want, 4) + 17, "OF DUSK", 7);
  EXPECT_EQ(Data(), want);
}

TEST_F(Editor, FieldSixReachesTheFileOnlyWithF1) {
  // Changes that are not stored are dropped at the next load, field 6 too.
  Press({K::PgUp, K::Tab, K::Tab, K::Tab});
  Retype("-77");
  Press({K::Tab, K::Tab});
  Retype("99");
  Press({K::Tab, K::PgUp, K::PgDn});
  Run_Until_Idle();
  EXPECT_EQ(Shown_Record(), "2");
  EXPECT_EQ(Shown_Price(), std::to_string(Price_Of(original, 2)));
  EXPECT_EQ(Shown_Extra(), Rec(original, 2)[36] ? std::to_string(Rec(original, 2)[36]) : "");
  EXPECT_EQ(Data(), original);
}

TEST_F(Editor, FreshRecordStoredAgainIsUnchanged) {
  // The first record with a stored lower-case name is stored as read when
  // no field was left.
  Press({K::PgUp, K::PgUp, K::PgUp, K::F1, K::PgDn, K::F1, K::F10});
  EXPECT_EQ(Run().Code, 0);
  EXPECT_EQ(Data(), original);
}

TEST_F(Editor, RangeMessagesOfThePriceProbAndQuestionFields) {
  struct Case {
    int tabs;  // from field 1
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {3, "-32768", "Error value must be in the range -32767 to 32767 - press any key & correct"},
      {3, "32768", "Error value must be in the range -32767 to 32767 - press any key & correct"},
      {4, "-32768", "Error value must be in the range -32767 to 32767 - press any key & correct"},
      {5, "256", "Error value must be in the range 0 to 255 - press any key & correct"},
      {5, "-1", "Error value must be in the range 0 to 255 - press any key & correct"},
  };
  for (const Case& c : cases) {
    Restart();
    for (int i = 0; i < c.tabs; ++i) Press(K::Tab);
    Retype(c.typed);
    Press(K::Tab);
    Run_Until_Idle();
    const std::string row = Console::Headless::Row_Text(24);
    const size_t at = (80 - std::strlen(c.message)) / 2;
    EXPECT_EQ(row.substr(at, std::strlen(c.message)), c.message) << c.typed;
    EXPECT_EQ(Console::Headless::Attr_At(40, 24), 0x4E) << c.typed;
  }
  // The limits themselves are accepted, and an empty field stores 0.
  Restart();
  Press({K::Tab, K::Tab, K::Tab});
  Retype("-32767");
  Press(K::Tab);
  Retype("32767");
  Press(K::Tab);
  Retype("");
  Press({K::Tab, K::F1, K::F10});
  EXPECT_EQ(Run().Code, 0);
  Bytes want = original;
  const uint8_t numbers[] = {0x01, 0x80, 0xFF, 0x7F, 0x00};
  std::memcpy(Rec(want, 1) + 32, numbers, sizeof numbers);
  EXPECT_EQ(Data(), want);
}

// Search: SWORD is the Name2 of records 7 and 150; record 8 holds "Sword"
// and record 9 "SWORDS", which it must not find.
TEST_F(Editor, SearchHitsAndMisses) {
  Console::Headless::Set_Stdout_Is_Screen(false);
  Press(K::ShiftTab);  // field 9
  Type("sword");
  Press({K::Tab, K::F2});
  Run_Until_Idle();
  EXPECT_EQ(Screen_Field(55, 6, 15), "SWORD");
  EXPECT_EQ(Shown_Record(), "7");

  struct Case {
    const char* what;
    void (*keys)();
    int shown;
    int first, last;  // the records examined, in progress numbers
  };
  const Case cases[] = {
      {"F2", [] { Press({K::F2}); }, 7, 1, 7},
      {"F2 F3",
       [] {
         Press({K::F2, K::F3});
       },
       150, 8, 150},
      {"F2 F3 F3 misses",
       [] {
         Press({K::F2, K::F3, K::F3});
       },
       150, 151, 200},
      {"F3 at 200",
       [] {
         Press({K::PgDn, K::F3});
       },
       200, 0, -1},
  };
  for (const Case& c : cases) {
    Restart();
    Console::Headless::Set_Stdout_Is_Screen(false);
    Press(K::ShiftTab);
    Type("sword");
    Press(K::Tab);
    c.keys();
    Run_Until_Idle();
    EXPECT_EQ(Shown_Record(), std::to_string(c.shown)) << c.what;
    EXPECT_EQ(Shown_Name1(), Name1_Of(original, c.shown)) << c.what;
    std::string progress;
    for (int n = c.first; n <= c.last; ++n) progress += std::to_string(n) + "\r\n";
    progress += "    \r\n";
    const std::string& out = Console::Headless::Stdout_Capture();
    ASSERT_GE(out.size(), progress.size()) << c.what;
    EXPECT_EQ(out.substr(out.size() - progress.size()), progress) << c.what;
  }
  EXPECT_EQ(Data(), original);
}

TEST_F(Editor, EmptySearchTextFindsTheFirstEmptyName) {
  Press(K::F2);
  Run_Until_Idle();
  EXPECT_EQ(Shown_Record(), "37");
  EXPECT_EQ(Shown_Name1(), "");
}

TEST_F(Editor, FailedSearchKeepsTheRecordBeingEdited) {
  // Record 3: Price changed and left, field 6 changed and left; the search
  // fails: both changes stay, and F1 stores them.
  const auto keys = [] {
    Press({K::PgUp, K::PgUp, K::Tab, K::Tab, K::Tab});
    Retype("1234");
    Press({K::Tab, K::Tab});
    Retype("42");
    Press({K::Tab, K::Tab, K::Tab});  // field 9
    Type("NO SUCH ITEM");
    Press({K::Tab, K::F2});
  };
  keys();
  Run_Until_Idle();
  EXPECT_EQ(Shown_Record(), "3");
  EXPECT_EQ(Shown_Price(), "1234");
  EXPECT_EQ(Shown_Extra(), "42");
  EXPECT_EQ(::Editor::Editing.ExtraEdit, 42);
  EXPECT_EQ(Data(), original);
  Restart();
  keys();
  Press({K::F1, K::F10});
  EXPECT_EQ(Run().Code, 0);
  Bytes want = original;
  Rec(want, 3)[32] = 1234 & 0xFF;
  Rec(want, 3)[33] = 1234 >> 8;
  Rec(want, 3)[36] = 42;
  EXPECT_EQ(Data(), want);
}

TEST_F(Editor, RecordBeyondTheEndOfAShortFile) {
  Use_File(Bytes(original.begin(), original.begin() + 195 * 11));  // records 1..10
  Retype("11");
  Press({K::Enter, K::End});
  const Console::Headless::Halted h = Run();
  EXPECT_EQ(h.Code, 100);
  EXPECT_EQ(h.Report, "Runtime error 100 at LoadRecord/read.\r\n");
  EXPECT_EQ(Data(), original);
}

}  // namespace
}  // namespace AppTest
