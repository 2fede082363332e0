// The record commands against the field being edited and the record being
// edited: F1, F2 and F3 take the field first; F4 and a search that finds
// nothing leave the record, the form and the screen as they were.
#include <cstring>
#include <functional>
#include <vector>

#include "app_fixture.h"

namespace AppTest {
namespace {

using Commands = Scenario;

// Where two byte strings first differ, for a readable failure.
std::string First_Difference(const Bytes& got, const Bytes& want) {
  if (got == want) return "";
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(got.size()) +
         ": " + std::to_string(i < got.size() ? got[i] : -1) + " for " +
         std::to_string(i < want.size() ? want[i] : -1);
}

// The screen as it looks: a blank's foreground cannot be seen (the progress
// numbers are erased with blanks in standard output's colour).
Bytes Visible_Screen() {
  Bytes cells(Console::Cells(), Console::Cells() + Console::CellBytes);
  for (size_t i = 0; i < cells.size(); i += 2)
    if (cells[i] == ' ') cells[i + 1] &= 0xF0;
  return cells;
}

// Empties the current field and types a new text into it.
void Retype(const std::string& s) {
  Press(K::AltD);
  Type(s);
}

TEST_F(Commands, F1F2AndF3TakeTheFieldBeingEdited) {
  struct Case {
    const char* what;
    std::function<void()> keys;  // the command last, with no Tab before it
    std::function<void(Bytes&)> stored;
    int current;  // CurrentRec afterwards
  };
  const Case cases[] = {
      {"F1 in Name1, upper-cased",
       [] {
         Press(K::Tab);
         Retype("new name");
         Press(K::F1);
       },
       [](Bytes& f) {
         Rec(f, 1)[0] = 8;
         std::memcpy(Rec(f, 1) + 1, "NEW NAME", 8);
       },
       1},
      {"F1 in Price",
       [] {
         Press({K::Tab, K::Tab, K::Tab});
         Retype("-77");
         Press(K::F1);
       },
       [](Bytes& f) {
         Rec(f, 1)[32] = 0xB3;
         Rec(f, 1)[33] = 0xFF;
       },
       1},
      {"F1 in the ? field",
       [] {
         Press({K::ShiftTab, K::ShiftTab, K::ShiftTab, K::ShiftTab});
         Retype("9");
         Press(K::F1);
       },
       [](Bytes& f) { Rec(f, 1)[36] = 9; }, 1},
      {"F2 in Search String",
       [] {
         Press(K::ShiftTab);
         Type("sword");
         Press(K::F2);
       },
       nullptr, 7},
      {"F3 in Search String",
       [] {
         Press({K::PgUp, K::PgUp, K::PgUp, K::PgUp, K::PgUp, K::PgUp, K::PgUp, K::ShiftTab});
         Type("sword");
         Press(K::F3);
       },
       nullptr, 150},
      // The number is taken, then its record read; F1 writes that record as
      // it is, not the changed record 1 into it.
      {"F1 in field 1 after a change to record 1",
       [] {
         Press(K::Tab);
         Retype("changed");
         Press({K::ShiftTab});
         Retype("5");
         Press(K::F1);
       },
       nullptr, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use_File(original);
    Restart();
    Console::Headless::Set_Stdout_Is_Screen(false);
    c.keys();
    Press(K::F10);
    EXPECT_EQ(Run().Code, 0);
    Bytes want = original;
    if (c.stored) c.stored(want);
    EXPECT_EQ(First_Difference(Data(), want), "");
    EXPECT_EQ(Editor::Editing.CurrentRec, c.current);
  }
}

// When taking the field shows its validation message, F1 does nothing more,
// whatever the answer: nothing stored.
TEST_F(Commands, ARefusedFieldStopsTheCommand) {
  for (const char* answer : {"esc", "key"}) {
    SCOPED_TRACE(answer);
    Use_File(original);
    Restart();
    Press(K::Tab);
    Retype("changed");  // a change that a store would write
    Press({K::Tab, K::Tab});
    Retype("40000");
    Press(K::F1);
    if (answer[0] == 'e') {
      Press(K::Esc);
    } else {
      Press('x');
      Retype("");  // a valid Price again, so that F10 ends
    }
    Press(K::F10);
    EXPECT_EQ(Run().Code, 0);
    EXPECT_EQ(Data(), original);
  }
  // After Alt-E the empty record number is refused like any other.
  Restart();
  Press(K::Tab);
  Retype("changed");
  Press({K::Tab, K::AltE});
  Type("y");
  Press(K::F1);
  Run_Until_Idle();
  EXPECT_NE(Console::Headless::Row_Text(24).find("Error value must be in the range 1 to 200"),
            std::string::npos)
      << Console::Headless::Row_Text(24);
  EXPECT_EQ(Data(), original);
}

// A field the user did not change is not taken: F1 right after a record was
// read writes back the bytes it read, a name stored in lower case included,
// and leaves the screen as it was, wherever the cursor is.
TEST_F(Commands, F1RightAfterALoadWritesTheRecordAsRead) {
  Bytes file = original;
  std::memcpy(Rec(file, 1) + 1, "Longsword", 9);
  Rec(file, 1)[0] = 9;
  std::memcpy(Rec(file, 1) + 17, "of dusk", 7);
  Rec(file, 1)[16] = 7;
  struct Case {
    const char* what;
    std::function<void()> keys;  // F1 comes after them
  };
  const Case cases[] = {
      {"at the start, in Record #", [] {}},
      // Leaving Record # upper-cases the buffer's names; PgUp and PgDn read
      // record 1 again, and Right lets the record-number check read it once
      // more, so F1 finds nothing left to read.
      {"in Name1 after a new read",
       [] {
         Press({K::Tab, K::PgUp, K::PgDn, K::Right});
       }},
      {"in Search String after a new read",
       [] {
         Press({K::ShiftTab, K::PgUp, K::PgDn, K::Right});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use_File(file);
    Restart();
    c.keys();
    Run_Until_Idle();
    const Bytes screen = Visible_Screen();
    Restart();
    c.keys();
    Press(K::F1);
    Run_Until_Idle();
    EXPECT_EQ(First_Difference(Visible_Screen(), screen), "") << "the screen as before";
    EXPECT_EQ(Shown_Name1(), "Longsword");
    EXPECT_EQ(First_Difference(Data(), file), "");
  }
}

// A stored -32768, which the Price field cannot take, never keeps the cursor
// while it is untouched: F1 on it stores the other edits, Tab and F10 leave
// it, and no message shows.
TEST_F(Commands, AnUntouchedValueTheFieldRefusesIsLeftAlone) {
  Bytes file = original;
  Rec(file, 1)[32] = 0x00;
  Rec(file, 1)[33] = 0x80;
  struct Case {
    const char* what;
    std::function<void()> keys;  // then F10
    std::function<void(Bytes&)> stored;
  };
  const Case cases[] = {
      {"F1 on it",
       [] {
         Press(K::Tab);
         Retype("renamed");
         Press({K::Tab, K::Tab, K::F1});
       },
       [](Bytes& f) {
         Rec(f, 1)[0] = 7;
         std::memcpy(Rec(f, 1) + 1, "RENAMED", 7);
       }},
      {"Tab off it",
       [] {
         Press({K::Tab, K::Tab, K::Tab, K::Tab});
         Retype("5");
         Press(K::F1);
       },
       [](Bytes& f) {
         Rec(f, 1)[34] = 5;
         Rec(f, 1)[35] = 0;
       }},
      {"F10 on it",
       [] {
         Press({K::Tab, K::Tab, K::Tab});
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use_File(file);
    Restart();
    c.keys();
    Press(K::F10);
    EXPECT_EQ(Run().Code, 0);
    EXPECT_EQ(Console::Headless::Bells(), 0U) << "no message";
    Bytes want = file;
    if (c.stored) c.stored(want);
    EXPECT_EQ(First_Difference(Data(), want), "");
    EXPECT_EQ(Price_Of(Data(), 1), -32768);
  }
}

// F2 and F3 take only Search String: a text typed into another field is not
// checked by them, stays on the screen when nothing is found (and is checked
// when the field is left), and is replaced by the record found.
TEST_F(Commands, F2AndF3TakeOnlyTheSearchString) {
  struct Case {
    const char* what;
    const char* search;  // left in Search String first; "" finds record 37
    int tabs;            // from Record # to the field typed into
    const char* typed;
    Screen::KeyCode command;
    int current;         // CurrentRec afterwards
    const char* record;  // field 1 on the screen
    const char* price;   // field 4 on the screen
  };
  const std::string price1 = std::to_string(Price_Of(original, 1));
  const std::string price37 = std::to_string(Price_Of(original, 37));
  const Case cases[] = {
      {"120e in Record #, F2 finds nothing", "nobody", 0, "120e", K::F2, 1, "120e", price1.c_str()},
      {"120e in Record #, F3 finds nothing", "nobody", 0, "120e", K::F3, 1, "120e", price1.c_str()},
      {"40000 in Price, F2 finds nothing", "nobody", 3, "40000", K::F2, 1, "1", "40000"},
      {"120e in Record #, F2 finds record 37", "", 0, "120e", K::F2, 37, "37", price37.c_str()},
      {"40000 in Price, F3 finds record 37", "", 3, "40000", K::F3, 37, "37", price37.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    Press(K::ShiftTab);
    Type(c.search);
    Press(K::Tab);
    for (int i = 0; i < c.tabs; ++i) Press(K::Tab);
    Retype(c.typed);
    Press(c.command);
    Run_Until_Idle();
    EXPECT_EQ(Console::Headless::Bells(), 0U) << "no message";
    EXPECT_EQ(Console::Headless::Row_Text(24).find("press any key"), std::string::npos);
    EXPECT_EQ(Editor::Editing.CurrentRec, c.current);
    EXPECT_EQ(Shown_Record(), c.record);
    EXPECT_EQ(Shown_Price(), c.price);
  }
  // The text kept is still the field's change: leaving the field checks it.
  Restart();
  Press(K::ShiftTab);
  Type("nobody");
  Press(K::Tab);
  Retype("120e");
  Press({K::F2, K::Tab});
  Run_Until_Idle();
  EXPECT_NE(Console::Headless::Row_Text(24).find("Invalid number"), std::string::npos)
      << Console::Headless::Row_Text(24);
  EXPECT_EQ(Data(), original);
}

// F4 and a search that finds nothing: the record buffer, field 6's value, the
// screen and LastLoadedRec are as they were before the command, so the next
// key reads nothing and F1 stores the changes.
TEST_F(Commands, F4AndAFailedSearchLeaveTheRecordBeingEdited) {
  // Record 2: Name1 changed and left, Price changed and left, field 6
  // changed and left, the cursor in field 9 with a text nobody has.
  struct Case {
    const char* what;
    Screen::KeyCode command;
    Screen::KeyCode to_record;  // PgUp: record 2, PgDn: record 200
  };
  const Case cases[] = {
      {"F4", K::F4, K::PgUp},
      {"F2 that finds nothing", K::F2, K::PgUp},
      {"F3 that finds nothing", K::F3, K::PgUp},
      {"F3 on record 200", K::F3, K::PgDn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use_File(original);
    const auto edit = [&c] {
      Press({c.to_record, K::Tab});
      Retype("changed");
      Press({K::Tab, K::Tab});
      Retype("555");
      Press({K::Tab, K::Tab});
      Retype("77");
      Press({K::Tab, K::Tab, K::Tab});
      Type("NOBODY");
      Press(K::Tab);
    };
    Restart();
    edit();
    Run_Until_Idle();
    const Bytes screen = Visible_Screen();
    const Records::ItemRecord record = Records::RecordFile.Record;
    const int16_t current = Editor::Editing.CurrentRec;

    Restart();
    edit();
    Press(c.command);
    Run_Until_Idle();
    EXPECT_EQ(Editor::Editing.CurrentRec, current);
    EXPECT_EQ(Editor::Editing.LastLoadedRec, current);
    EXPECT_EQ(std::memcmp(&Records::RecordFile.Record, &record, sizeof record), 0);
    EXPECT_EQ(Editor::Editing.ExtraEdit, 77);
    EXPECT_EQ(First_Difference(Visible_Screen(), screen), "") << "the screen as before";

    Restart();
    edit();
    Press(c.command);
    Press({K::End, K::F1, K::F10});
    EXPECT_EQ(Run().Code, 0);
    Bytes want = original;
    uint8_t* r = Rec(want, current);
    r[0] = 7;
    std::memcpy(r + 1, "CHANGED", 7);
    r[32] = 555 & 0xFF;
    r[33] = 555 >> 8;
    r[36] = 77;
    EXPECT_EQ(First_Difference(Data(), want), "");
  }
}

}  // namespace
}  // namespace AppTest
