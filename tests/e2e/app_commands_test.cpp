// The record commands and typed characters as a user meets them: the built
// editor in a pseudo-terminal on a generated data file, which is compared
// byte for byte at the end of each scenario.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "tools/sample_data.h"

namespace {

using E2e::Cells;
using E2e::Read_File;
using E2e::Write_File;
using namespace E2e::Keys;

using Bytes = std::vector<uint8_t>;

constexpr const char* F2 = "\x1bOQ";
constexpr const char* ShiftTab = "\x1b[Z";
constexpr const char* AltE =
    "\x1b"
    "e";
constexpr const char* Esc = "\x1b";

uint8_t* Rec(Bytes& file, int n) {
  return file.data() + n * 195;
}
std::string Name1_Of(const Bytes& file, int n) {
  const uint8_t* r = file.data() + n * 195;
  return std::string(reinterpret_cast<const char*>(r + 1), r[0] > 15 ? 15 : r[0]);
}
void Set_Name1(Bytes& file, int n, const std::string& name) {
  Rec(file, n)[0] = static_cast<uint8_t>(name.size());
  std::memcpy(Rec(file, n) + 1, name.data(), name.size());
}
void Set_Price(Bytes& file, int n, int16_t price) {
  Rec(file, n)[32] = static_cast<uint8_t>(price & 0xFF);
  Rec(file, n)[33] = static_cast<uint8_t>((price >> 8) & 0xFF);
}

Bytes Sample_File() {
  const SampleData::Settings settings;
  return SampleData::Build(settings);
}

// One editor on the sample file in a scratch directory.
struct Editor {
  E2e::TempDir dir;
  Bytes original = Sample_File();
  E2e::Session s;

  ::testing::AssertionResult Start(const std::vector<std::string>& env = {}) {
    Write_File(dir.File("dalvex.dat"), original);
    if (auto started = E2e::Start_Editor(s, dir, {.env = env}); !started) return started;
    if (!s.Wait_Until([&] { return Cells(s, 10, 3, 1) == "1"; }))
      return ::testing::AssertionFailure() << s.Screen_Text();
    return ::testing::AssertionSuccess();
  }
  // Tab to Name1, empty it and send `keys`.
  void Retype_Name1(const std::string& keys) {
    s.Send("\t");
    s.Send(AltD);
    s.Send(keys);
  }
  // Waits until the cells from (col, row) on show `text` (UTF-8).
  // The text shows, and the rest of the frame it came in has come too.
  bool Shows(int col, int row, const std::string& text) {
    int cells = 0;
    for (unsigned char ch : text) cells += (ch & 0xC0) != 0x80;
    return s.Wait_Until([&] { return Cells(s, col, row, cells) == text; }) && s.Wait_Idle();
  }
  bool Message_Shown(const std::string& part) {
    return s.Wait_Until([&] { return s.Row_Text(24).find(part) != std::string::npos; });
  }
  // F10, and the file as the program left it.
  Bytes Quit() {
    EXPECT_TRUE(E2e::Quit_Clean(s));
    return Read_File(dir.File("dalvex.dat"));
  }
};

// A national letter, a box character or a pasted symbol types nothing and
// commands nothing, whether it arrives as UTF-8 or from an 8-bit terminal:
// "─" is not F10, "╗" not F1, "á" not Alt-D, "é" and "ü" move no field, "Æ"
// asks no question, and neither do their 8-bit forms (E4, E5 and 89 were Alt-D,
// Alt-E and Alt-Tab).
TEST(AppTypedCharacters, CharactersAbove127OnlyBeep) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string chars;
  } cases[] = {
      {"UTF-8", {}, "─╗áéüÆ═║ÇÑ£·"},
      {"an 8-bit terminal", {"LANG=C"}, "\xe4\xe5\x89\xc4\xbb\xe1\xe9\xfc\xc6\xa0\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    ASSERT_TRUE(e.Start(c.env));
    e.Retype_Name1("new");
    ASSERT_TRUE(e.Shows(8, 5, "new")) << e.s.Screen_Text();
    const size_t before = e.s.Raw().size();
    const std::string message_row = e.s.Row_Text(24);
    // A pasted run of them, then one plain letter: once it shows, all of
    // them have been read.
    e.s.Send(c.chars + "q");
    ASSERT_TRUE(e.Shows(8, 5, "newq")) << e.s.Screen_Text();
    EXPECT_NE(e.s.Raw().find('\a', before), std::string::npos) << "they beep";
    EXPECT_EQ(e.s.Row_Text(24), message_row) << "no question, no message";
    int col = 0, row = 0;
    e.s.Cursor(col, row);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(col, 12);
    e.s.Send("\t");
    e.s.Send(F1);
    Bytes want = e.original;
    Set_Name1(want, 1, "NEWQ");
    EXPECT_EQ(e.Quit(), want);
  }
}

// Enter sends CR; Ctrl-J (LF) is a control character like Ctrl-A, Ctrl-C or
// Ctrl-K: it beeps and neither checks nor leaves the field. DEL and BS, which
// the Backspace key sends, delete the character before the cursor.
TEST(AppTypedCharacters, CtrlJBeepsAndBackspaceDeletes) {
  Editor e;
  ASSERT_TRUE(e.Start());
  e.Retype_Name1("ab");
  ASSERT_TRUE(e.Shows(8, 5, "ab")) << e.s.Screen_Text();
  const size_t before = e.s.Raw().size();
  e.s.Send("\n");
  e.s.Send("c");
  ASSERT_TRUE(e.Shows(8, 5, "abc")) << "Ctrl-J left the field: " << e.s.Screen_Text();
  EXPECT_NE(e.s.Raw().find('\a', before), std::string::npos) << "Ctrl-J beeps";
  e.s.Send("\x01\x03\x0b\nd");
  ASSERT_TRUE(e.Shows(8, 5, "abcd")) << e.s.Screen_Text();
  e.s.Send("\x7f");
  e.s.Send("\x08");
  e.s.Send("e");
  ASSERT_TRUE(e.Shows(8, 5, "abe")) << e.s.Screen_Text();
  int col = 0, row = 0;
  e.s.Cursor(col, row);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 11);
  e.s.Send("\t");
  e.s.Send(F1);
  Bytes want = e.original;
  Set_Name1(want, 1, "ABE");
  EXPECT_EQ(e.Quit(), want);
}

// F1 stores what the screen shows: the field being edited is taken first,
// upper-cased by the leave hook, and the cursor stays in it.
TEST(AppCommands, F1StoresTheFieldBeingEdited) {
  Editor e;
  ASSERT_TRUE(e.Start());
  e.Retype_Name1("renamed");
  e.s.Send(F1);
  ASSERT_TRUE(e.Shows(8, 5, "RENAMED")) << e.s.Screen_Text();
  int col = 0, row = 0;
  e.s.Cursor(col, row);
  EXPECT_EQ(row, 5) << "the cursor stays in Name1";
  Bytes want = e.original;
  Set_Name1(want, 1, "RENAMED");
  EXPECT_EQ(e.Quit(), want);
}

// F2 looks for the text typed into Search String, not for the one before.
TEST(AppCommands, F2SearchesForTheTextBeingTyped) {
  Editor e;
  ASSERT_TRUE(e.Start());
  e.s.Send(ShiftTab);
  e.s.Send("sword");
  e.s.Send(F2);
  ASSERT_TRUE(e.Shows(10, 3, "7·")) << e.s.Screen_Text();  // SWORD is record 7's Name2
  EXPECT_TRUE(e.Shows(55, 6, "SWORD")) << e.s.Screen_Text();
  EXPECT_EQ(Cells(e.s, 8, 5, 15).substr(0, Name1_Of(e.original, 7).size()),
            Name1_Of(e.original, 7));
  int col = 0, row = 0;
  e.s.Cursor(col, row);
  EXPECT_EQ(row, 6) << "the cursor stays in Search String";
  EXPECT_EQ(e.Quit(), e.original);
}

// A record number typed into field 1 and F1 at once: the number is taken,
// the record it names is read, and F1 writes that record as it is. The
// unstored change of the record shown before goes nowhere.
TEST(AppCommands, RecordNumberTypedThenF1NeverOverwritesThatRecord) {
  Editor e;
  ASSERT_TRUE(e.Start());
  e.Retype_Name1("xx\t");
  ASSERT_TRUE(e.Shows(8, 5, "XX")) << e.s.Screen_Text();
  e.s.Send(ShiftTab);
  e.s.Send(ShiftTab);
  e.s.Send(AltD);
  e.s.Send("5");
  e.s.Send(F1);
  ASSERT_TRUE(e.Shows(8, 5, Name1_Of(e.original, 5))) << e.s.Screen_Text();
  EXPECT_TRUE(e.Shows(10, 3, "5·"));
  EXPECT_EQ(e.Quit(), e.original);
}

// When taking the field shows its validation message, the command does
// nothing more, even after Esc has put a valid value back; after Alt-E the
// empty record number is refused like any other.
TEST(AppCommands, AFieldThatIsRefusedStopsTheCommand) {
  struct Case {
    const char* what;
    const char* keys;  // after Name1 was changed to ZZ and left
    const char* message;
  } cases[] = {
      {"F1 on a Price out of range",
       "\t\x1b"
       "d99999\x1bOP",
       "range -32767 to 32767"},
      {"F1 after Alt-E",
       "\x1b"
       "ey\x1bOP",
       "range 1 to 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    ASSERT_TRUE(e.Start());
    e.Retype_Name1("zz\t");
    ASSERT_TRUE(e.Shows(8, 5, "ZZ")) << e.s.Screen_Text();
    e.s.Send(c.keys);
    ASSERT_TRUE(e.Message_Shown(c.message)) << e.s.Screen_Text();
    e.s.Send(Esc);
    ASSERT_TRUE(e.s.Wait_Until([&] { return e.s.Row_Text(24).find("range") == std::string::npos; }))
        << e.s.Screen_Text();
    EXPECT_TRUE(e.Shows(10, 3, "1·")) << "no search ran";
    EXPECT_EQ(e.Quit(), e.original) << "nothing was stored";
  }
}

// F1 right after the start writes record 1 back as it was read: its name
// stored in lower case stays so, in the file and on the screen.
TEST(AppCommands, F1RightAfterTheLoadKeepsALowerCaseName) {
  Editor e;
  Set_Name1(e.original, 1, "Longsword");
  ASSERT_TRUE(e.Start());
  ASSERT_TRUE(e.Shows(8, 5, "Longsword·")) << e.s.Screen_Text();
  int col = 0, row = 0;
  e.s.Cursor(col, row);
  ASSERT_EQ(col, 11);
  // Left after F1 moves the cursor onto the 1: once it has, F1 was handled.
  e.s.Send(F1);
  e.s.Send("\x1b[D");
  ASSERT_TRUE(e.s.Wait_Until([&] {
    e.s.Cursor(col, row);
    return col == 10;
  })) << e.s.Screen_Text();
  EXPECT_EQ(Cells(e.s, 8, 5, 10), "Longsword·");
  EXPECT_EQ(e.Quit(), e.original);
}

// F2 takes only Search String: "120e" typed into Record # is not checked by
// it and stays when nothing is found, to be checked when the form is left.
TEST(AppCommands, F2LeavesATextTypedIntoAnotherFieldAlone) {
  Editor e;
  ASSERT_TRUE(e.Start());
  e.s.Send(ShiftTab);
  e.s.Send("nobody\t");
  ASSERT_TRUE(e.Shows(55, 6, "NOBODY")) << e.s.Screen_Text();
  e.s.Send(AltD);
  e.s.Send("120e");
  e.s.Send(F2);
  // The search's progress numbers come and go; the four blanks end it.
  e.s.Send("\x1b[D");
  ASSERT_TRUE(e.s.Wait_Until([&] {
    int col = 0, row = 0;
    e.s.Cursor(col, row);
    return col == 13 && Cells(e.s, 20, 3, 4) == "    ";
  })) << e.s.Screen_Text();
  EXPECT_EQ(Cells(e.s, 10, 3, 6), "120e··");
  EXPECT_EQ(e.s.Row_Text(24).find("press any key"), std::string::npos) << e.s.Row_Text(24);
  EXPECT_EQ(e.s.Raw().find('\a'), std::string::npos) << "no beep";
  e.s.Send(F10);
  ASSERT_TRUE(e.Message_Shown("Invalid number")) << e.s.Screen_Text();
  e.s.Send(Esc);
  ASSERT_TRUE(e.Shows(10, 3, "1·")) << e.s.Screen_Text();
  EXPECT_EQ(e.Quit(), e.original);
}

// F4 and a search that finds nothing keep the record being edited: the
// changes on the screen are still the ones that F1 stores.
TEST(AppCommands, F4AndAFailedSearchKeepTheRecordBeingEdited) {
  struct Case {
    const char* what;
    const char* command;
  } cases[] = {
      {"F4", F4},
      {"F2 that finds nothing", "\t\t\t\tNO SUCH ITEM\x1bOQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    ASSERT_TRUE(e.Start());
    e.s.Send(PgUp);
    ASSERT_TRUE(e.Shows(10, 3, "2·")) << e.s.Screen_Text();
    e.s.Send("\t\t\t");
    e.s.Send(AltD);
    e.s.Send("555\t");
    ASSERT_TRUE(e.Shows(8, 7, "555")) << e.s.Screen_Text();
    e.s.Send(c.command);
    e.s.Send(F1);
    Bytes want = e.original;
    Set_Price(want, 2, 555);
    EXPECT_EQ(e.Quit(), want);
  }
}

// GNU screen sends a lone Esc only together with the next key: Esc then F10
// arrives as ESC ESC [ 2 1 ~, which is Esc (a beep) and then F10. On rxvt the
// same bytes are Alt-F10, which only beeps.
TEST(AppTerminals, EscBeforeF10IsEscThenF10ExceptOnRxvt) {
  {
    Editor e;
    const std::vector<std::string> env = {"TERM=screen"};
    ASSERT_TRUE(e.Start(env));
    e.s.Send("\x1b\x1b[21~");
    const E2e::ExitStatus st = e.s.Wait_Exit();
    ASSERT_TRUE(st.ended) << e.s.Screen_Text();
    EXPECT_EQ(st.Shell_Status(), 0);
    EXPECT_EQ(Read_File(e.dir.File("dalvex.dat")), e.original);
  }
  {
    Editor e;
    const std::vector<std::string> env = {"TERM=rxvt-unicode-256color"};
    ASSERT_TRUE(e.Start(env));
    e.s.Send("\t");
    e.s.Send(AltD);
    e.s.Send("\x1b\x1b[21~");
    e.s.Send("q");
    ASSERT_TRUE(e.Shows(8, 5, "q")) << "still running: " << e.s.Screen_Text();
    EXPECT_EQ(e.Quit(), e.original);
  }
}

// A press whose release never comes (the pointer left the window, a terminal
// program dropped the report) holds the left button, which moves to the next
// field again and again; a key ends the hold, and F10 quits at once.
TEST(AppTerminals, APressWithoutItsReleaseHoldsNoKeyBack) {
  Editor e;
  ASSERT_TRUE(e.Start());
  int col = 0, row = 0;
  e.s.Cursor(col, row);
  const int start_row = row;
  e.s.Send("\x1b[<0;40;13M");  // the left button pressed, never released
  ASSERT_TRUE(e.s.Wait_Until([&] {
    e.s.Cursor(col, row);
    return row != start_row;
  })) << "the press did nothing: "
      << e.s.Screen_Text();
  EXPECT_EQ(e.Quit(), e.original);
}

// A key typed while a press is held acts before the button's next repeat: the
// editor is stopped in the pause after a repeat, the key is sent, and once it
// goes on the key lands in the field the cursor stood in, not one further on;
// the key has ended the hold.
TEST(AppTerminals, AKeyDuringAHoldLandsWhereTheCursorStands) {
  Editor e;
  ASSERT_TRUE(e.Start());
  int col = 0, row = 0;
  e.s.Cursor(col, row);
  const int start_row = row;
  e.s.Send("\x1b[<0;40;13M");  // the left button pressed, never released
  ASSERT_TRUE(e.s.Wait_Until([&] {
    e.s.Cursor(col, row);
    return row != start_row;
  })) << e.s.Screen_Text();
  ASSERT_TRUE(e.s.Stop_Waiting());
  e.s.Cursor(col, row);
  e.s.Send("7");
  e.s.Continue();
  ASSERT_TRUE(e.s.Wait_Until([&] { return e.s.Cell_At(col, row).text == "7"; }))
      << "the key landed elsewhere: " << e.s.Screen_Text();
  int now_col = 0, now_row = 0;
  e.s.Cursor(now_col, now_row);
  EXPECT_EQ(now_row, row);
  EXPECT_EQ(now_col, col + 1);
  EXPECT_EQ(e.Quit(), e.original);
}

// A held press outside the fields with a record number beyond 200 typed:
// each repeat shows the range message and the next one answers it, so the
// message blinks. F10 acts on what the screen shows when it is typed: it
// answers the message that shows, or, with none showing, checks the field and
// brings the message up itself; no repeat comes before it to swallow it.
TEST(AppTerminals, F10DuringAHoldActsOnTheBlinkingMessageAsShown) {
  const std::string message = "Error value must be in the range 1 to 200";
  for (const bool after_a_blink : {false, true}) {
    SCOPED_TRACE(after_a_blink ? "the message hidden between two showings" : "the message shown");
    Editor e;
    ASSERT_TRUE(e.Start());
    e.s.Send(AltD);
    e.s.Send("300");
    ASSERT_TRUE(e.Shows(10, 3, "300")) << e.s.Screen_Text();
    e.s.Send("\x1b[<0;40;13M");  // the left button pressed, never released
    ASSERT_TRUE(e.Message_Shown(message)) << e.s.Screen_Text();
    if (after_a_blink) {
      ASSERT_TRUE(e.s.Wait_Until([&] { return !e.s.Screen_Contains(message); }))
          << e.s.Screen_Text();
    }
    ASSERT_TRUE(e.s.Stop_Waiting());
    const bool shown = e.s.Screen_Contains(message);
    e.s.Send(F10);
    e.s.Continue();
    if (shown) {
      ASSERT_TRUE(e.s.Wait_Until([&] { return !e.s.Screen_Contains(message); }))
          << "F10 did not answer the message: " << e.s.Screen_Text();
      e.s.Send(F10);
    }
    ASSERT_TRUE(e.Message_Shown(message)) << "F10 was swallowed: " << e.s.Screen_Text();
    e.s.Send(Esc);  // the record number as stored comes back
    ASSERT_TRUE(e.Shows(10, 3, "1·")) << e.s.Screen_Text();
    EXPECT_EQ(e.Quit(), e.original);
  }
}

}  // namespace
