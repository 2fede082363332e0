// Field kinds: binding, ranges, pictures, the cursor after the text,
// validation with its two messages, storing, and the beep.
#include "fixture.h"
#include "screen/convert.h"

namespace FieldsTest {
namespace {

// Each test here starts from a freshly started console, toolkit and engine with three fields
// placed but not yet bound. A test binds a field to a local variable, sets its edit text directly
// and calls a single engine step, such as loading, merging, validating or storing, without running
// the input loop. The variables must outlive those calls, since storing writes back through the
// binding.
class Kinds : public ::testing::Test {
 protected:
  void SetUp() override {
    Start_All();
    Fields::Create_Fields(3);
    // The four links are 0 because nothing here moves between fields. The last two numbers are
    // column and row, so each field starts at column 10, which the cursor checks rely on.
    Fields::Add_Field(1, 0, 0, 0, 0, 10, 3);
    Fields::Add_Field(2, 0, 0, 0, 0, 10, 4);
    Fields::Add_Field(3, 0, 0, 0, 0, 10, 5);
  }
};

TEST_F(Kinds, IntegerFieldStoresItsRange) {
  struct Case {
    int16_t min, max, stored_min, stored_max;
  } cases[] = {{1, 200, 1, 200},   {0, 255, 0, 255}, {-32767, 32767, -32767, 32767},
               {-10, -5, -10, -5}, {0, 0, 0, 32767}, {-5, 0, -5, 32767},
               {10, 5, 10, 32767}, {5, 5, 5, 5}};
  int16_t v = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + ", " + std::to_string(c.max));
    Fields::Integer_Field(1, &v, "", c.min, c.max);
    EXPECT_EQ(Field(1).MinValue, c.stored_min);
    EXPECT_EQ(Field(1).MaxValue, c.stored_max);
  }
}

// An integer of 0 loads as an empty text, so its field shows only pad characters, while -5 loads
// as "-5". An empty picture becomes six "#" for an integer field but stays empty, with no input
// positions, for a text field.
TEST_F(Kinds, BindingSetsKindPictureAndText) {
  int16_t zero = 0, minus5 = -5;
  TextBuf t(15, "HELLO");
  Fields::Integer_Field(1, &zero, "", 0, 0);
  Fields::Integer_Field(2, &minus5, "", -10, 10);
  Fields::String_Field(3, t.Var(), "");
  EXPECT_EQ(Field(1).Kind, Fields::IntegerKind);
  EXPECT_EQ(Field(1).Picture, "######");
  EXPECT_EQ(Field(1).InputCount, 6);
  EXPECT_EQ(Field(1).EditText, "");
  EXPECT_EQ(Field(2).EditText, "-5");
  EXPECT_EQ(Fields::Merge_Picture(Field(1).EditText, Field(1).Picture), Pads(6));
  EXPECT_EQ(Fields::Merge_Picture(Field(2).EditText, Field(2).Picture), "-5" + Pads(4));
  EXPECT_EQ(Field(3).Kind, Fields::TextKind);
  EXPECT_EQ(Field(3).Picture, "") << "a text field keeps its empty picture";
  EXPECT_EQ(Field(3).InputCount, 0);
  EXPECT_EQ(Field(3).EditText, "HELLO");
}

TEST_F(Kinds, CountInputs) {
  EXPECT_EQ(Fields::Count_Inputs(""), 0);
  EXPECT_EQ(Fields::Count_Inputs("!#*@-x "), 4);
}

// Literals of the picture are shown even where the text has run out, and unfilled input positions
// show the pad character: "12" through "##-##" gives "12-" and two pads. Characters beyond the
// last position are dropped, so "123456" shows as "12-34".
TEST_F(Kinds, MergePictureLaysTheTextIntoTheInputPositions) {
  const std::string p = Pads(1);
  struct Case {
    std::string text, picture, shown;
  } cases[] = {
      {"", std::string(15, '*'), Pads(15)},
      {"ABCDEFGHIJKLMNOPQRST", std::string(15, '*'), "ABCDEFGHIJKLMNO"},
      {"12", "##-##", "12-" + p + p},
      {"1234", "##-##", "12-34"},
      {"123456", "##-##", "12-34"},
      {"", "(##)", "(" + p + p + ")"},
      {"abc", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " through " + c.picture);
    EXPECT_EQ(Fields::Merge_Picture(c.text, c.picture), c.shown);
  }
}

// CursorPos counts input positions from 1, while the column also counts literals. With "12" in
// "##-##" the next position is the third, but the hyphen before it puts the cursor at offset 3,
// column 13. A full text has no position after it, so the cursor stays on the last one.
TEST_F(Kinds, CursorToEndStandsAfterTheTextOrOnTheLastPosition) {
  struct Case {
    std::string text, picture;
    int pos, col_offset;  // CursorCol - X
  } cases[] = {
      {"", std::string(15, '*'), 1, 0},
      {"ABC", std::string(15, '*'), 4, 3},
      {std::string(15, 'A'), std::string(15, '*'), 15, 14},
      {std::string(20, 'A'), std::string(15, '*'), 15, 14},
      {"12", "##-##", 3, 3},
      {"1234", "##-##", 4, 4},
      {"", "-##", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " through " + c.picture);
    // The capacity of 78 lets the 20-character text load whole, so it is the picture that limits
    // the cursor to position 15.
    TextBuf t(78, c.text);
    Fields::String_Field(1, t.Var(), c.picture);
    // Stale values that no case expects, so a call that failed to set either one would show.
    Field(1).CursorPos = 9;
    Field(1).CursorCol = 99;
    Fields::Cursor_To_End(1);
    EXPECT_EQ(Field(1).CursorPos, c.pos);
    EXPECT_EQ(Field(1).CursorCol, 10 + c.col_offset);
  }
}

TEST_F(Kinds, TextVariablesLoadAndStoreWithinTheirCapacity) {
  // A length byte above the capacity counts as the capacity.
  TextBuf over(15, std::string(15, 'Q'));
  // The bytes beyond the capacity hold '~', so trusting this length would bring them into the edit
  // text.
  over.bytes[0] = 200;
  Fields::String_Field(1, over.Var(), std::string(15, '*'));
  EXPECT_EQ(Field(1).EditText, std::string(15, 'Q'));

  // More than 80 characters: the first 80 are shown, edited and stored.
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text.push_back(static_cast<char>('A' + i % 26));
  TextBuf big(255, long_text);
  // The limit of 80 does not come from the picture, which has only 78 input positions.
  Fields::String_Field(2, big.Var(), std::string(78, '*'));
  EXPECT_EQ(Field(2).EditText, long_text.substr(0, 80));
  Fields::Store_Field(2);
  EXPECT_EQ(big.bytes[0], 80);
  EXPECT_EQ(big.Get(), long_text.substr(0, 80));
  // Byte 0 is the length, so byte 81 holds the 81st character, the first one the store must leave
  // alone.
  EXPECT_EQ(big.bytes[81], static_cast<uint8_t>(long_text[80])) << "bytes after stay";

  // Shortening keeps the old bytes after the new length.
  TextBuf t(15, "ABCDEFGH");
  Fields::String_Field(3, t.Var(), std::string(15, '*'));
  Field(3).EditText = "XY";
  Fields::Store_Field(3);
  EXPECT_EQ(t.bytes[0], 2);
  // Read straight from the bytes, because Get() would stop at the new length of 2. Only A and B
  // were replaced.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.bytes + 1), 8), "XYCDEFGH");
  EXPECT_TRUE(t.Beyond_Untouched());
}

// A text longer than the variable keeps only what fits.
TEST_F(Kinds, StoringALongerTextWritesNothingBeyondTheVariable) {
  TextBuf t(15, "SHORT");
  // The picture is wider than the variable, so the capacity of 15 has to limit the store.
  Fields::String_Field(1, t.Var(), std::string(20, '*'));
  Field(1).EditText = "ABCDEFGHIJKLMNOPQRST";
  Fields::Store_Field(1);
  EXPECT_EQ(t.bytes[0], 15);
  EXPECT_EQ(t.Get(), "ABCDEFGHIJKLMNO");
  EXPECT_TRUE(t.Beyond_Untouched());
}

TEST_F(Kinds, IntegerStoreConvertsTheText) {
  // Starts at 99, a value no case expects, so the first case proves that the empty text really
  // writes 0.
  int16_t v = 99;
  Fields::Integer_Field(1, &v, "", -100, 200);
  const std::pair<const char*, int16_t> cases[] = {{"", 0}, {"-0", 0}, {"007", 7}, {"-42", -42}};
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    Field(1).EditText = text;
    Fields::Store_Field(1);
    EXPECT_EQ(v, value);
  }
}

// Validation of an integer field with range 1..200 (record numbers), and of
// one whose range holds 0.
TEST_F(Kinds, ValidationAcceptsOrRefusesWithItsMessage) {
  const std::string invalid = "Invalid number - press any key ... and make correction!";
  const std::string range = "Error value must be in the range 1 to 200 - press any key & correct";
  const std::string wide = "Error value must be in the range -100 to 200 - press any key & correct";
  // A text that is no whole number gets the invalid message. One that is a number gets the range
  // message, however long it is, so "99999999999" counts as out of range. "-0" counts as 0:
  // accepted in -100..200, refused in 1..200.
  struct Case {
    std::string text;
    int16_t min, max;
    std::string message;  // empty: accepted
  } cases[] = {
      {"", -100, 200, ""},
      {"", 0, 10, ""},
      {"007", -100, 200, ""},
      {"-0", -100, 200, ""},
      {"200", 1, 200, ""},
      {"1", 1, 200, ""},
      {"-100", -100, 200, ""},
      {"1.5", -100, 200, invalid},
      {"1E2", -100, 200, invalid},
      {"2-", -100, 200, invalid},
      {"-", -100, 200, invalid},
      {"--1", -100, 200, invalid},
      {"201", 1, 200, range},
      {"0", 1, 200, range},
      {"-0", 1, 200, range},
      {"-101", -100, 200, wide},
      {"99999999999", 1, 200, range},
      {"", 1, 200, range},  // an empty text would store 0, which the range refuses
  };
  // Every case starts the console again, so the bell count and row 24 carry nothing over from the
  // case before.
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "' in " + std::to_string(c.min) + ".." + std::to_string(c.max));
    // First the message as it stands while the prompt waits for its answer.
    Start_All();
    Fields::Create_Fields(1);
    Fields::Add_Field(1, 0, 0, 0, 0, 10, 3);
    int16_t v = 50;
    Fields::Integer_Field(1, &v, "", c.min, c.max);
    Screen::Put_Text(1, 24, 7, 0, "row 24 before");
    Field(1).EditText = c.text;
    if (c.message.empty()) {
      EXPECT_EQ(Fields::Validate_Field(1), Fields::Valid);
      EXPECT_EQ(Console::Headless::Bells(), 0U);
      // Accepting a text does not tidy it: "007" stays "007" in the field.
      EXPECT_EQ(Field(1).EditText, c.text);
      continue;
    }
    // No answer is scripted, so the prompt's read throws and leaves the message on the screen to
    // be examined.
    EXPECT_THROW(Fields::Validate_Field(1), Console::Headless::InputExhausted);
    EXPECT_EQ(Console::Headless::Bells(), 1U) << "the beep comes before the prompt";
    EXPECT_EQ(Console::Headless::Row_Text(24), Screen::Pad_Centred(c.message, 80, ' '));
    // Columns count from 1. The invalid message has 55 characters: (80 - 55) / 2 gives 12 blanks,
    // so it starts in column 13, and the odd blank goes to the right.
    const int first = static_cast<int>((80 - c.message.size()) / 2) + 1;
    EXPECT_EQ(Console::Headless::Char_At(first, 24), static_cast<uint8_t>(c.message[0]));
    EXPECT_EQ(Console::Headless::Attr_At(1, 24), MessageAttr);
    EXPECT_EQ(Console::Headless::Attr_At(80, 24), MessageAttr);

    // Then both answers: any key keeps the text, Esc brings the variable back.
    Screen::Put_Text(1, 24, 7, 0, "row 24 before");
    // An ordinary key, Esc and a mouse movement code stand for the possible answers; only Esc
    // restores.
    for (uint8_t answer : {uint8_t('x'), uint8_t(Key::Esc), uint8_t(Key::MouseUp)}) {
      SCOPED_TRACE(int(answer));
      // Set again in each round, because the Esc round leaves "50" in the field.
      Field(1).EditText = c.text;
      Push_Code(answer);
      const Fields::Validation result = Fields::Validate_Field(1);
      EXPECT_EQ(result, answer == Key::Esc ? Fields::Restored : Fields::KeptToCorrect);
      EXPECT_EQ(Field(1).EditText, answer == Key::Esc ? "50" : c.text);
      EXPECT_EQ(v, 50) << "validation stores nothing";
      EXPECT_EQ(Console::Headless::Row_Text(24).substr(0, 13), "row 24 before")
          << "the prompt row comes back";
    }
  }
}

// These bounds make the longest range message, 74 characters, which still fits the 80-column row.
// The text 99999 lies outside even the full 16-bit range, so it is refused here too.
TEST_F(Kinds, RangeMessageOfTheWidestRange) {
  int16_t v = 0;
  Fields::Integer_Field(1, &v, "", -32768, 32767);
  Field(1).EditText = "99999";
  EXPECT_THROW(Fields::Validate_Field(1), Console::Headless::InputExhausted);
  const std::string m =
      "Error value must be in the range -32768 to 32767 - press any key & correct";
  EXPECT_EQ(Console::Headless::Row_Text(24), Screen::Pad_Centred(m, 80, ' '));
}

// Validation does not hold a text against its picture: "x-y" passes although the picture is "###".
TEST_F(Kinds, TextFieldsAlwaysPass) {
  TextBuf t(15);
  Fields::String_Field(1, t.Var(), "###");
  Field(1).EditText = "x-y";
  EXPECT_EQ(Fields::Validate_Field(1), Fields::Valid);
}

TEST_F(Kinds, BeepSoundsOnlyWhileBeepOn) {
  Fields::Beep();
  EXPECT_EQ(Console::Headless::Bells(), 1U);
  Table().Settings.BeepOn = false;
  Fields::Beep();
  // The count adds up over the test, so a count still at 1 means the second call was silent.
  EXPECT_EQ(Console::Headless::Bells(), 1U);
}

}  // namespace
}  // namespace FieldsTest
