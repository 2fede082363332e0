// The form engine through a real pseudo-terminal and terminal emulator: a
// small form typed into, left with a refused number, corrected, finished.
#include <gtest/gtest.h>

#include <string>

#include "base/cp437.h"
#include "console/headless.h"
#include "e2e/harness.h"
#include "e2e/probe/probe_form.h"
#include "fields/fields.h"
#include "screen/regions.h"

namespace {

using E2e::Cells;

const std::string Dot = "\xC2\xB7";  // the pad character, code page 437 250

std::string Dots(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += Dot;
  return s;
}

TEST(FieldsForm, TypingValidationAndFinishThroughATerminal) {
  E2e::TempDir dir;
  E2e::Session s;
  E2e::RunOptions o;
  o.program = "form_probe";
  o.stdout_file = dir.File("out.txt");
  ASSERT_TRUE(s.Start(o)) << s.Error();
  ASSERT_TRUE(s.Wait_For_Text("form ready")) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Raw());

  // All fields drawn, the first in white on blue, the others blue on light grey.
  ASSERT_TRUE(s.Wait_Until([&] { return Cells(s, 10, 5, 5) == Dots(2) + "-" + Dots(2); }))
      << s.Screen_Text();
  EXPECT_EQ(Cells(s, 10, 3, 15), "ALPHA" + Dots(10));
  EXPECT_EQ(Cells(s, 10, 4, 3), "7" + Dots(2));
  EXPECT_EQ(E2e::Ansi_To_Dos(s.Cell_At(10, 3).fg), 15);
  EXPECT_EQ(E2e::Ansi_To_Dos(s.Cell_At(10, 3).bg), 1);
  EXPECT_EQ(E2e::Ansi_To_Dos(s.Cell_At(10, 4).fg), 1);
  EXPECT_EQ(E2e::Ansi_To_Dos(s.Cell_At(10, 4).bg), 7);

  // Typing through the "!" picture upper-cases; the cursor follows the text.
  s.Send("bc");
  ASSERT_TRUE(s.Wait_Until([&] { return Cells(s, 10, 3, 7) == "ALPHABC"; })) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Until([&] {
    int col = 0, row = 0;
    s.Cursor(col, row);
    return col == 17 && row == 3;
  }));

  // Tab, Alt-D, 250 and Tab: the range message on row 24 in yellow on red.
  s.Send("\t");
  ASSERT_TRUE(s.Wait_For_Text("leaves 1")) << s.Screen_Text();
  s.Send(
      "\x1b"
      "d");
  ASSERT_TRUE(s.Wait_Until([&] { return Cells(s, 10, 4, 3) == Dots(3); })) << s.Screen_Text();
  s.Send("250\t");
  const std::string message = "Error value must be in the range 1 to 200 - press any key & correct";
  ASSERT_TRUE(s.Wait_For_Text(message)) << s.Screen_Text();
  EXPECT_EQ(s.Row_Text(24), std::string(6, ' ') + message + std::string(7, ' '));
  EXPECT_EQ(E2e::Ansi_To_Dos(s.Cell_At(7, 24).fg), 14);  // the E of Error
  EXPECT_EQ(E2e::Ansi_To_Dos(s.Cell_At(7, 24).bg), 4);
  EXPECT_EQ(E2e::Ansi_To_Dos(s.Cell_At(1, 24).bg), 4);

  // Any key answers it; the text stays to be corrected. In the full field the
  // cursor stands on the 0, so Backspace takes the 5.
  s.Send("x");
  ASSERT_TRUE(s.Wait_Until([&] { return !s.Screen_Contains(message); })) << s.Screen_Text();
  s.Send("\x7f\t");
  ASSERT_TRUE(s.Wait_For_Text("leaves 2")) << s.Screen_Text();
  EXPECT_EQ(Cells(s, 10, 4, 3), "20" + Dot);

  // The literal of "##-##" is skipped while typing.
  s.Send("1234");
  ASSERT_TRUE(s.Wait_Until([&] { return Cells(s, 10, 5, 5) == "12-34"; })) << s.Screen_Text();

  s.Send("\x1b[21~");  // F10
  E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);
  EXPECT_EQ(st.Shell_Status(), 0);
  EXPECT_EQ(s.Output(), "name=ALPHABC rec=20 code=1234 leaves=2\n");
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
}

// One cell as both screens can tell it: the glyph and the DOS colours.
struct Seen {
  std::string text;
  int fg, bg;
  bool operator==(const Seen&) const = default;
};

std::string Utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(FieldsForm, TheTerminalShowsWhatTheHeadlessConsoleHolds) {
  // The same keys: as the terminal sends them, and as the console delivers them.
  const std::string typed =
      "bc\t"
      "\x1b"
      "d"
      "250\tx\x7f\t1234";
  Console::Headless::Start();
  Screen::Init_Toolkit();
  Fields::Init_Engine();
  Console::Headless::Push_Keys("bc\t");
  Console::Headless::Push_Extended(32);  // Alt-D
  Console::Headless::Push_Keys("250\tx");
  Console::Headless::Push_Key(8);
  Console::Headless::Push_Keys("\t1234");
  EXPECT_THROW(Probe_Form::Run(), Console::Headless::InputExhausted);
  std::vector<Seen> want;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      const uint8_t a = Console::Headless::Attr_At(col, row);
      want.push_back({Utf8(Base::Cp437_To_Unicode(Console::Headless::Char_At(col, row))), a & 0x0F,
                      (a >> 4) & 0x07});
    }
  Console::Set_Backend(nullptr);

  E2e::Session s;
  E2e::RunOptions o;
  o.program = "form_probe";
  ASSERT_TRUE(s.Start(o)) << s.Error();
  ASSERT_TRUE(s.Wait_For_Text("form ready")) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Raw());
  s.Send(typed);
  auto seen = [&] {
    std::vector<Seen> got;
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        const E2e::Cell c = s.Cell_At(col, row);
        got.push_back(
            {c.text, c.fg < 0 ? 7 : E2e::Ansi_To_Dos(c.fg), c.bg < 0 ? 0 : E2e::Ansi_To_Dos(c.bg)});
      }
    return got;
  };
  ASSERT_TRUE(s.Wait_Until([&] { return seen() == want; })) << s.Screen_Text();
  s.Send("\x1b[21~");  // F10
  EXPECT_EQ(s.Wait_Exit().Shell_Status(), 0);
}

}  // namespace
