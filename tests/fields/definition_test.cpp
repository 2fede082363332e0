// Tables and fields: creation, placement, release and the error reports.
#include <cstdlib>
#include <functional>
#include <string>

#include "fixture.h"

namespace FieldsTest {
namespace {

// Checks the set-up side of the field engine: each test starts the engine and the headless console
// afresh, makes calls on Fields, then reads the table, the screen cells or the halt that was
// thrown. The engine keeps its state in one shared Engine object, so the tests that loop over
// cases start it again for each one. Field calls need Create_Fields first, and Dispose_Fields
// returns to the state before it. Misuse ends in a halt with code 70, which the headless console
// throws as an exception so that a test can catch it.
class Definition : public ::testing::Test {
 protected:
  void SetUp() override { Start_All(); }
};

// One misuse: the act is the whole sequence of calls, of which the last must halt, and the message
// is compared exactly, both in the halt and on the screen.
struct ErrorCase {
  const char* what;
  std::function<void()> act;
  std::string message;
};

// The report overwrites row 12 from column 1 and waits for a key before it halts. Rows 11 and 13
// are filled beforehand to prove that the neighbouring rows survive.
TEST_F(Definition, MisuseShowsItsMessageWaitsForAKeyAndEndsWithCode70) {
  // The cases below capture these two by reference, so they must be declared before the table and
  // outlive the loop.
  TextBuf t(15);
  int16_t v = 0;
  const ErrorCase cases[] = {
      {"Create_Fields(0)", [] { Fields::Create_Fields(0); },
       "Error 1: Invalid value of 0 in Create_Fields with a MaxInputFields of 40"},
      {"Create_Fields(41)", [] { Fields::Create_Fields(41); },
       "Error 1: Invalid value of 41 in Create_Fields with a MaxInputFields of 40"},
      {"Add_Field before Create_Fields", [] { Fields::Add_Field(1, 0, 0, 0, 0, 1, 1); },
       "Error 3 : Field operation not allowed before before Create_Fields"},
      {"Integer_Field before Create_Fields", [&] { Fields::Integer_Field(1, &v, "", 0, 0); },
       "Error 3 : Field operation not allowed before before Create_Fields"},
      {"String_Field after Dispose_Fields",
       [&] {
         // Creating and then disposing must be as if nothing had been created: a later bind gets
         // error 3, not a range error for field 1.
         Fields::Create_Fields(2);
         Fields::Dispose_Fields();
         Fields::String_Field(1, t.Var(), "***");
       },
       "Error 3 : Field operation not allowed before before Create_Fields"},
      {"Process_Input before Create_Fields", [] { Fields::Process_Input(1); },
       "Error 3 : Field operation not allowed before before Create_Fields"},
      {"Add_Field for field 0",
       [] {
         // Field IDs count from 1, so 0 is outside the table whatever its size, and 4 is the first
         // ID outside a table of 3.
         Fields::Create_Fields(3);
         Fields::Add_Field(0, 0, 0, 0, 0, 1, 1);
       },
       "Error 4 : Field ID: 0 out of range"},
      {"String_Field for field 4 of 3",
       [&] {
         Fields::Create_Fields(3);
         Fields::String_Field(4, t.Var(), "***");
       },
       "Error 4 : Field ID: 4 out of range"},
      {"Add_Field at column 81",
       [] {
         // This and the next three cases stand one step outside the screen: columns run from 1 to
         // 80 and rows from 1 to 25. The link arguments are 0, which is accepted, so the position
         // alone causes the halt.
         Fields::Create_Fields(3);
         Fields::Add_Field(2, 0, 0, 0, 0, 81, 1);
       },
       "Error 6 : Invalid X or Y value defined in Add_Field ID: 2"},
      {"Add_Field at column 0",
       [] {
         Fields::Create_Fields(3);
         Fields::Add_Field(1, 0, 0, 0, 0, 0, 1);
       },
       "Error 6 : Invalid X or Y value defined in Add_Field ID: 1"},
      {"Add_Field at row 0",
       [] {
         Fields::Create_Fields(3);
         Fields::Add_Field(3, 0, 0, 0, 0, 1, 0);
       },
       "Error 6 : Invalid X or Y value defined in Add_Field ID: 3"},
      {"Add_Field at row 26",
       [] {
         Fields::Create_Fields(3);
         Fields::Add_Field(3, 0, 0, 0, 0, 1, 26);
       },
       "Error 6 : Invalid X or Y value defined in Add_Field ID: 3"},
      {"Dispose_Fields before Create_Fields", [] { Fields::Dispose_Fields(); },
       "Error 10 : Cannot Dispose_fields, no fields exist"},
      {"Assign_Key_Hook before Create_Fields", [] { Fields::Assign_Key_Hook(Key_Hook); },
       "Error 3 : Field operation not allowed before before Create_Fields"},
      {"Assign_Leave_Hook before Create_Fields", [] { Fields::Assign_Leave_Hook(Leave_Hook); },
       "Error 3 : Field operation not allowed before before Create_Fields"},
      // Create_Tables with a count outside 1..10 makes no table, so there is
      // none for the fields either.
      {"Create_Fields after Create_Tables(0)",
       [] {
         // Create_Tables(0) returns without an error of its own; the halt comes from the
         // Create_Fields after it.
         Fields::Create_Tables(0);
         Fields::Create_Fields(3);
       },
       "Error 3 : Field operation not allowed before before Create_Fields"},
      {"Dispose_Fields twice",
       [] {
         // The first Dispose_Fields has a field to release and succeeds, so the halt must come
         // from the second.
         Fields::Create_Fields(1);
         Fields::Dispose_Fields();
         Fields::Dispose_Fields();
       },
       "Error 10 : Cannot Dispose_fields, no fields exist"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each act leaves the engine and screen changed, so without a fresh start the "before
    // Create_Fields" cases would find the fields of an earlier case.
    Start_All();
    Screen::Put_Text(1, 11, 7, 0, "above");
    Screen::Put_Text(1, 13, 7, 0, "below");
    // The error report waits for a key; with an empty queue the headless console would throw
    // InputExhausted instead of Halted, and the case would fail.
    Console::Headless::Push_Key('k');
    try {
      c.act();
      // Reached when the act returns normally, which would mean that the misuse went unnoticed.
      ADD_FAILURE() << "the program went on";
    } catch (const Console::Headless::Halted& h) {
      EXPECT_EQ(h.Code, 70);
      EXPECT_EQ(h.Note, c.message);
      EXPECT_EQ(h.Report, "");
    }
    EXPECT_EQ(Screen_Text(1, 12, static_cast<int>(c.message.size())), c.message);
    // The first and last cells of the message are sampled, so the colour has to span its whole
    // length.
    EXPECT_EQ(Console::Headless::Attr_At(1, 12), 0x70);
    EXPECT_EQ(Console::Headless::Attr_At(static_cast<int>(c.message.size()), 12), 0x70);
    EXPECT_EQ(Screen_Text(1, 11, 5), "above");
    EXPECT_EQ(Screen_Text(1, 13, 5), "below");
    EXPECT_TRUE(Console::Key_Pressed()) << "the key that ended the wait must stay unread";
  }
}

// With no key queued the wait itself throws, and the message must already be on the screen at that
// moment: it is drawn before the wait starts.
TEST_F(Definition, TheErrorMessageStaysUntilAKeyIsPressed) {
  EXPECT_THROW(Fields::Create_Fields(0), Console::Headless::InputExhausted);
  EXPECT_EQ(Screen_Text(1, 12, 26), "Error 1: Invalid value of ");
}

// Error 2 names the memory still obtainable, as the console tells it, and the
// size of the record asked for.
TEST_F(Definition, AFailedMemoryRequestReportsBothSizes) {
  // The number of allocations that succeed before one fails picks the record. With 0 the very
  // first request, for the table, fails; with 2 the failing request is for a field.
  struct Case {
    int succeed_first;
    size_t record;
  } cases[] = {{0, sizeof(Fields::InputTable)}, {2, sizeof(Fields::InputField)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.succeed_first);
    Start_All();
    // The figure is a floating-point number with ten digits, so a report in exponent form or with
    // decimals would not match the text expected below.
    Console::Headless::Set_Memory_Available(1234567890.0);
    Fields::Seam.FailAllocationAfter = c.succeed_first;
    Console::Headless::Push_Key(' ');
    std::string note;
    try {
      Fields::Create_Fields(3);
      ADD_FAILURE() << "the program went on";
    } catch (const Console::Headless::Halted& h) {
      EXPECT_EQ(h.Code, 70);
      note = h.Note;
    }
    const std::string head = "Error 2 : Insufficient Memory on Heap. Available ";
    const std::string tail = ". Required " + std::to_string(c.record);
    ASSERT_EQ(note.substr(0, head.size()), head);
    // Guards the subtractions that follow: they are unsigned, and a note shorter than head and
    // tail together would wrap to a huge position.
    ASSERT_GE(note.size(), head.size() + tail.size());
    EXPECT_EQ(note.substr(note.size() - tail.size()), tail);
    const std::string figure = note.substr(head.size(), note.size() - head.size() - tail.size());
    EXPECT_EQ(figure, "1234567890") << "the console's figure, in whole bytes";
    EXPECT_EQ(Screen_Text(1, 12, static_cast<int>(note.size())), note);
  }
}

// Create_Fields makes the table itself when there is none, so no Create_Tables call is needed. 40
// is the largest count it accepts, which makes the loop below visit the whole range of IDs.
TEST_F(Definition, CreateFieldsMakesTheTableWithItsInitialSettings) {
  Fields::Create_Fields(40);
  ASSERT_TRUE(Fields::Engine.TablesCreated);
  const Fields::DisplaySettings& s = Table().Settings;
  EXPECT_EQ(s.FieldCount, 40);
  EXPECT_EQ(s.CurrentField, 1);
  EXPECT_TRUE(s.FieldsCreated);
  EXPECT_FALSE(s.FieldsShown);
  EXPECT_TRUE(s.InsertMode);
  EXPECT_TRUE(s.BeepOn);
  EXPECT_EQ(s.CurrentFieldFg, 15);
  EXPECT_EQ(s.CurrentFieldBg, 1);
  EXPECT_EQ(s.OtherFieldFg, 1);
  EXPECT_EQ(s.OtherFieldBg, 7);
  EXPECT_EQ(s.MessageFg, 14);
  EXPECT_EQ(s.MessageBg, 4);
  EXPECT_EQ(s.PadChar, 250);
  EXPECT_EQ(s.MessageRow, 24);
  EXPECT_EQ(s.FinishKey, 196);
  // Slots are indexed by field ID, starting at 1. A new field exists but is bound to no variable,
  // so it has no input positions and no text.
  for (uint8_t id = 1; id <= 40; ++id) {
    ASSERT_NE(Table().Fields[id], nullptr) << int(id);
    EXPECT_EQ(Field(id).Kind, Fields::Unbound);
    EXPECT_EQ(Field(id).InputCount, 0);
    EXPECT_TRUE(Field(id).EditText.empty());
  }
}

// A link beyond the table is ignored without an error, unlike a bad position, which halts. In the
// second call up 6 and left 200 leave the old 2 and 4, while down 0 and right 1 replace 3 and 5.
TEST_F(Definition, AddFieldTakesTheScreenEdgesAndOnlyLinksWithinTheTable) {
  Fields::Create_Fields(5);
  Fields::Add_Field(1, 2, 3, 4, 5, 80, 25);
  EXPECT_EQ(Field(1).X, 80);
  EXPECT_EQ(Field(1).Y, 25);
  // 6 is beyond the table: that link stays; 0 is stored.
  Fields::Add_Field(1, 6, 0, 200, 1, 1, 1);
  EXPECT_EQ(Field(1).UpLink, 2);
  EXPECT_EQ(Field(1).DownLink, 0);
  EXPECT_EQ(Field(1).LeftLink, 4);
  EXPECT_EQ(Field(1).RightLink, 1);
  EXPECT_EQ(Field(1).X, 1);
  EXPECT_EQ(Field(1).Y, 1);
}

// The settings are first moved away from their initial values, since otherwise a reset that did
// nothing would pass.
TEST_F(Definition, DisposeFieldsPutsTheTableBackAsNew) {
  Fields::Create_Fields(3);
  // Kept to compare addresses later: disposing frees the fields but must not replace the table.
  Fields::InputTable* table = Fields::Engine.Tables[1];
  Fields::Assign_Key_Hook(Key_Hook);
  Fields::Assign_Leave_Hook(Leave_Hook);
  Table().Settings.CurrentField = 3;
  Table().Settings.InsertMode = false;
  Table().Settings.FieldsShown = true;
  Fields::Dispose_Fields();
  EXPECT_EQ(Table().Fields[1], nullptr);
  EXPECT_FALSE(Table().Settings.FieldsCreated);
  // The count returns to its initial 40, not to 0, so FieldsCreated is what tells whether fields
  // exist.
  EXPECT_EQ(Table().Settings.FieldCount, 40);

  Fields::Create_Fields(2);
  EXPECT_EQ(Fields::Engine.Tables[1], table) << "the table itself stays";
  const Fields::DisplaySettings initial = Fields::Initial_Settings();
  EXPECT_EQ(Table().Settings.KeyHook, initial.KeyHook);
  EXPECT_EQ(Table().Settings.LeaveHook, initial.LeaveHook);
  // Makes the two comparisons above meaningful: the initial hook differs from the one assigned
  // here.
  EXPECT_NE(Table().Settings.KeyHook, &Key_Hook);
  // A CurrentField left at 3 would point past the end of the new table of two fields.
  EXPECT_EQ(Table().Settings.CurrentField, 1);
  EXPECT_TRUE(Table().Settings.InsertMode);
  EXPECT_FALSE(Table().Settings.FieldsShown);
  EXPECT_EQ(Table().Settings.FieldCount, 2);
}

// No Dispose_Fields in between: the second call must release the old fields itself. Field 1 loses
// its binding, and slot 3, now beyond the count, must be null and not left pointing at a released
// field.
TEST_F(Definition, CreateFieldsAgainReplacesTheFields) {
  TextBuf t(15, "OLD");
  Fields::Create_Fields(3);
  Fields::Add_Field(1, 0, 0, 0, 0, 5, 5);
  Fields::String_Field(1, t.Var(), "***");
  Fields::Create_Fields(2);
  EXPECT_EQ(Table().Settings.FieldCount, 2);
  EXPECT_EQ(Field(1).Kind, Fields::Unbound);
  EXPECT_EQ(Table().Fields[3], nullptr);
}

TEST_F(Definition, TheDefaultCursorShapeFollowsInsertMode) {
  uint8_t top = 0, bottom = 0;
  Fields::Default_Cursor_Shape(false);
  Console::Cursor_Shape(top, bottom);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 7);
  Fields::Default_Cursor_Shape(true);
  Console::Cursor_Shape(top, bottom);
  EXPECT_EQ(top, 6);
  EXPECT_EQ(bottom, 7);
}

}  // namespace
}  // namespace FieldsTest
