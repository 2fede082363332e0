// Line editing of the current field, driven through the input loop.
#include <functional>

#include "fixture.h"

namespace FieldsTest {
namespace {

using Codes = std::vector<Screen::KeyCode>;

// Feeds queued keys to Process_Input for a single field and checks the text, the cursor and the
// beeps it leaves. F10 comes last in each queue, as it ends the input loop. EditText holds the
// entered characters without the picture's literals, so the cursor has two measures: CursorPos
// counts input positions from 1, while CursorCol is a screen column that counts literals too. The
// variable bound to the field is a third place to check, because its capacity can be smaller than
// the picture's.
struct EditCase {
  const char* what;
  std::string picture;
  std::string start;  // the variable's text when the field is bound
  Codes keys;         // F10 is added
  std::string text;   // EditText afterwards
  int pos;            // CursorPos afterwards
  int col_offset;     // CursorCol - X afterwards
  unsigned bells;
};

// A printable key's code is its character code, so each character becomes one key press.
Codes Chars(const std::string& s) {
  return Codes(s.begin(), s.end());
}
// The first list is taken by value, so a shared sequence such as on_b can be extended for several
// cases without changing.
Codes Join(Codes a, const Codes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Editing : public ::testing::Test {
 protected:
  void SetUp() override { Start_All(); }
};

// A newly bound field has its cursor after the text, or on the last input position if the text
// fills the picture, and insert mode is on. So ABC starts at position 4, and the overwrite cases
// press Ins first. With "##-##" and "12" the cursor is at position 3 but offset 3, not 2, because
// the dash at offset 2 is skipped.
TEST_F(Editing, Cases) {
  const std::string s15 = std::string(15, '*');
  const std::string full = "ABCDEFGHIJKLMNO";
  // Home goes to position 1 and Right to position 2, whatever the cursor's place at the start.
  const Codes on_b = {Key::Home, Key::Right};  // cursor on the B of ABC
  const EditCase cases[] = {
      {"empty: moves and deletions change nothing",
       s15,
       "",
       {Key::Left, Key::Right, Key::Home, Key::Del, Key::Backspace, Key::End},
       "",
       1,
       0,
       0},
      {"15 characters fill a 15-position field", s15, "", Chars(full), full, 15, 14, 0},
      {"full field, insert: every character beeps", s15, full, Chars("XY"), full, 15, 14, 2},
      {"full field, overwrite: the last character is replaced", s15, full,
       Join({Key::Ins}, Chars("XY")), "ABCDEFGHIJKLMNY", 15, 14, 0},
      {"Right after the text does nothing", s15, "ABC", {Key::Right}, "ABC", 4, 3, 0},
      {"Left from after the text goes onto the C", s15, "ABC", {Key::Left}, "ABC", 3, 2, 0},
      {"Backspace after ABC", s15, "ABC", {Key::Backspace}, "AB", 3, 2, 0},
      {"Del after ABC does nothing", s15, "ABC", {Key::Del}, "ABC", 4, 3, 0},
      {"Del on the B", s15, "ABC", Join(on_b, {Key::Del}), "AC", 2, 1, 0},
      {"Backspace at the first position does nothing",
       s15,
       "ABC",
       {Key::Home, Key::Backspace},
       "ABC",
       1,
       0,
       0},
      {"insert X on the B", s15, "ABC", Join(on_b, {'X'}), "AXBC", 3, 2, 0},
      {"overwrite X on the B", s15, "ABC", Join(Join({Key::Ins}, on_b), {'X'}), "AXC", 3, 2, 0},
      {"overwrite after the text appends", s15, "ABC", {Key::Ins, 'D'}, "ABCD", 5, 4, 0},
      {"Right stops at the last input position",
       "***",
       "AB",
       {Key::Home, Key::Right, Key::Right, Key::Right, Key::Right},
       "AB",
       3,
       2,
       0},
      {"# takes - . e E and digits, refuses x", "########", "", Chars("x-.eE1"), "-.eE1", 6, 5, 1},
      {"! upper-cases", "!!!", "", Chars("a1"), "A1", 3, 2, 0},
      {"@ refuses digits", "@@@@@@@@@", "", Chars("a1 ,.:;Z"), "a ,.:;Z", 8, 7, 1},
      {"* takes everything printable", "***", "", Chars("~1 "), "~1 ", 3, 2, 0},
      {"literal skipped when typing", "##-##", "", Chars("1234"), "1234", 4, 4, 0},
      {"literal skipped to the right", "##-##", "", Chars("12"), "12", 3, 3, 0},
      {"literal skipped to the left", "##-##", "123", {Key::Left, Key::Left}, "123", 2, 1, 0},
      {"Home over a literal", "##-##", "1234", {Key::Home}, "1234", 1, 0, 0},
      {"End over a literal", "##-##", "12", {Key::Home, Key::End}, "12", 3, 3, 0},
      {"a leading literal: typing starts after it", "-##", "", {'5'}, "5", 2, 2, 0},
      {"long text, insert beeps", "*****", "ABCDEFGH", {'X'}, "ABCDEFGH", 5, 4, 1},
      {"long text, deletions make room",
       "*****",
       "ABCDEFGH",
       {Key::Home, Key::Del, Key::Del, Key::Del, Key::Del, 'X'},
       "XEFGH",
       2,
       1,
       0},
      {"long text, overwrite replaces in place",
       "*****",
       "ABCDEFGH",
       {Key::Ins, 'X', 'Y'},
       "ABCDYFGH",
       5,
       4,
       0},
      {"Alt-D empties the field", s15, "ABC", {Key::AltD}, "", 1, 0, 0},
      {"an empty picture takes nothing", "", "", {'a'}, "", 1, 0, 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Bells are compared as a count for this case alone, so the console must start again each
    // time; the two beeps of an earlier case would otherwise add up.
    Start_All();
    // A capacity of 78 is longer than any text used here, so a limit seen in a case comes from the
    // picture and not from the variable.
    TextBuf t(78, c.start);
    Fields::Create_Fields(1);
    // The four links lead back to field 1, the sole field, so there is no other field for a key to
    // reach.
    Fields::Add_Field(1, 1, 1, 1, 1, 20, 7);
    Fields::String_Field(1, t.Var(), c.picture);
    Push_Codes(c.keys);
    Push_Code(Key::F10);
    Fields::Process_Input(1);
    EXPECT_EQ(Field(1).EditText, c.text);
    EXPECT_EQ(Field(1).CursorPos, c.pos);
    // Columns are relative to the field's start at 20: "1234" in "##-##" ends on the last input
    // position, offset 4, so the column is 24.
    EXPECT_EQ(Field(1).CursorCol, 20 + c.col_offset);
    EXPECT_EQ(Console::Headless::Bells(), c.bells);
    EXPECT_EQ(Console::Where_X(), 20 + c.col_offset);
    EXPECT_EQ(Console::Where_Y(), 7);
    // The expected cells come from Merge_Picture, so this shows that the screen agrees with that
    // function; the date test below checks a literal's place against fixed text.
    EXPECT_EQ(Screen_Text(20, 7, static_cast<int>(c.picture.size())),
              Fields::Merge_Picture(c.text, c.picture));
  }
}

// Every printable character against each picture character: what it takes
// and what it refuses with a beep.
TEST_F(Editing, EachPictureCharacterTakesItsClassOnly) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  struct Case {
    char picture;
    std::function<bool(char)> takes;
  } cases[] = {
      {'#', [&](char c) { return digit(c) || c == '-' || c == '.' || c == 'E' || c == 'e'; }},
      {'@',
       [&](char c) {
         return letter(c) || c == ' ' || c == ',' || c == '.' || c == ':' || c == ';';
       }},
      {'*', [](char) { return true; }},
      {'!', [](char) { return true; }},
  };
  for (const Case& c : cases) {
    // The loop can end because '~' is 126: the increment gives 127, which still fits a signed
    // char.
    for (char ch = ' '; ch <= '~'; ++ch) {
      SCOPED_TRACE(std::string(1, c.picture) + " with '" + std::string(1, ch) + "'");
      Start_All();
      TextBuf t(15);
      Fields::Create_Fields(1);
      Fields::Add_Field(1, 1, 1, 1, 1, 20, 7);
      // With a single input position, an accepted character is the whole text and a refused one
      // leaves the field empty.
      Fields::String_Field(1, t.Var(), std::string(1, c.picture));
      Push_Codes({static_cast<Screen::KeyCode>(ch), Key::F10});
      Fields::Process_Input(1);
      const bool taken = c.takes(ch);
      // Only the ! picture changes what it takes: 'a' is stored as 'A', while digits and signs go
      // through as typed.
      const char stored = c.picture == '!' && ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
      EXPECT_EQ(t.Get(), taken ? std::string(1, stored) : "");
      EXPECT_EQ(Console::Headless::Bells(), taken ? 0U : 1U);
    }
  }
}

// The dash is shown but not stored: the screen has five cells, the variable four characters.
TEST_F(Editing, ADatePictureShowsItsLiterals) {
  TextBuf t(15);
  Fields::Create_Fields(1);
  Fields::Add_Field(1, 1, 1, 1, 1, 20, 7);
  Fields::String_Field(1, t.Var(), "##-##");
  Push_Codes(Join(Chars("1234"), {Key::F10}));
  Fields::Process_Input(1);
  EXPECT_EQ(Screen_Text(20, 7, 5), "12-34");
  EXPECT_EQ(t.Get(), "1234");
}

// A field of 20 positions bound to a 15-character variable stores what fits.
TEST_F(Editing, TypingPastTheVariablesCapacityStoresWhatFits) {
  TextBuf t(15, "ABCDEFGH");
  Fields::Create_Fields(1);
  Fields::Add_Field(1, 1, 1, 1, 1, 20, 7);
  Fields::String_Field(1, t.Var(), std::string(20, '*'));
  // Twelve characters after the eight already there fill exactly 20 positions, so the picture
  // refuses none and the variable's capacity is the one limit reached.
  Push_Codes(Join(Chars("IJKLMNOPQRST"), {Key::F10}));
  Fields::Process_Input(1);
  EXPECT_EQ(Field(1).EditText, "ABCDEFGHIJKLMNOPQRST");
  // The first byte holds the length, which must be cut to 15 together with the text; the field's
  // own EditText keeps all 20.
  EXPECT_EQ(t.bytes[0], 15);
  EXPECT_EQ(t.Get(), "ABCDEFGHIJKLMNO");
  EXPECT_TRUE(t.Beyond_Untouched());
}

// A field far right whose picture runs past column 255: the input positions
// after the literals take typing, and the cursor follows them there.
TEST_F(Editing, AColumnPast255KeepsItsPlace) {
  TextBuf t(15);
  Fields::Create_Fields(1);
  Fields::Add_Field(1, 1, 1, 1, 1, 80, 2);
  Fields::String_Field(1, t.Var(), std::string(200, '-') + "***");
  // 80 plus 200 literals is 280, the first input position. A column kept in one byte would wrap to
  // 24.
  EXPECT_EQ(Field(1).CursorCol, 280);
  // Typing ABC leaves the cursor on the third position, column 282. Left goes to 281, Home to 280,
  // and End back to 282, since a full field has no position after its text.
  Push_Codes({'A', 'B', 'C', Key::Left, Key::Home, Key::End, Key::F10});
  Fields::Process_Input(1);
  EXPECT_EQ(Field(1).EditText, "ABC");
  EXPECT_EQ(Field(1).CursorPos, 3);
  EXPECT_EQ(Field(1).CursorCol, 282);
  EXPECT_EQ(Console::Headless::Bells(), 0U);
  EXPECT_EQ(t.Get(), "ABC");
}

TEST_F(Editing, InsCallsTheCursorShapeProcedure) {
  // Static, so that the lambda below can record into it without a capture. It outlives the test,
  // hence the clear for a repeated run.
  static std::vector<bool> shapes;
  shapes.clear();
  TextBuf t(15);
  Fields::Create_Fields(1);
  Fields::Add_Field(1, 1, 1, 1, 1, 20, 7);
  Fields::String_Field(1, t.Var(), "***");
  // Set after Create_Fields, which makes the table and gives it its initial settings.
  Table().Settings.CursorShape = [](bool insert) { shapes.push_back(insert); };
  Push_Codes({Key::Ins, 'a', Key::Home, 'b', Key::Ins, 'c', Key::F10});
  Fields::Process_Input(1);
  // Two calls for two Ins presses, each with the new mode: entering and leaving the input loop
  // adds none. The text shows the same switch: b overwrites a, then c is inserted after it.
  EXPECT_EQ(shapes, (std::vector<bool>{false, true}));
  EXPECT_EQ(Field(1).EditText, "bc");
}

}  // namespace
}  // namespace FieldsTest
