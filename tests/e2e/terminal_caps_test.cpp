// Every terminal as it is: the restore strings as the terminal was found, no
// erase where it would paint wrongly, the monochrome display, the VGA colours,
// Ctrl-Z and fg, and the size notice that lets only F10 through.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "tools/sample_data.h"

namespace {

using E2e::Read_File;
using E2e::RunOptions;
using E2e::Session;
using E2e::Start_Probe;
using E2e::Write_File;
using Bytes = std::vector<uint8_t>;

// Starts the editor on the sample file in `dir` and waits until it shows
// record 1's name.
::testing::AssertionResult Start_On_Sample(Session& s, const E2e::TempDir& dir, RunOptions o = {}) {
  Write_File(dir.File("dalvex.dat"), SampleData::Build({}));
  if (auto started = E2e::Start_Editor(s, dir, std::move(o)); !started) return started;
  if (!s.Wait_Until([&] { return E2e::Cells(s, 8, 5, 6) == "DAGGER"; }))
    return ::testing::AssertionFailure() << s.Screen_Text();
  return ::testing::AssertionSuccess();
}

size_t Count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// The cursor style and xterm's Alt setting are put back as the terminal had
// them: the style it told (libvterm answers DECRQSS with its blinking block),
// else the entry's Se, else nothing; 1036 saved and restored, never forced off.
TEST(TerminalRestore, CursorStyleAndAltSettingAsFound) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool asks;
    const char* style_back;  // the last bytes of the cursor style sent, or nullptr: none at all
  } cases[] = {
      {"xterm-256color: as the terminal told", {}, true, "\x1b[1 q"},
      {"under tmux: not asked, tmux's Se", {"TERM=screen", "TMUX=/tmp/x,1,0"}, false, "\x1b[2 q"},
      {"screen: no cursor styles at all", {"TERM=screen"}, false, nullptr},
      // Entries without Ss of terminals that take the styles.
      {"xterm-mono: xterm's family, asked", {"TERM=xterm-mono"}, true, "\x1b[1 q"},
      {"rxvt-unicode: not asked, its usual style", {"TERM=rxvt-unicode"}, false, "\x1b[2 q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_TRUE(Start_Probe(s, {.env = c.env}));
    s.Send("b");  // a block cursor, then quit
    s.Send("q");
    E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended);
    EXPECT_EQ(st.Shell_Status(), 0);
    const std::string& raw = s.Raw();
    EXPECT_EQ(raw.find("\x1bP$q q\x1b\\") != std::string::npos, c.asks);
    size_t saved = raw.find("\x1b[?1036s");
    ASSERT_NE(saved, std::string::npos);
    EXPECT_LT(saved, raw.find("\x1b[?1036h"));
    EXPECT_GT(raw.rfind("\x1b[?1036r"), raw.rfind("\x1b[?1036h"));
    EXPECT_EQ(raw.find("\x1b[?1036l"), std::string::npos) << "the user's setting forced off";
    EXPECT_EQ(s.Private_Mode(1036), -1);  // back to what it was before
    if (c.style_back) {
      size_t last = raw.rfind(" q");
      ASSERT_NE(last, std::string::npos);
      EXPECT_EQ(raw.substr(raw.rfind("\x1b[", last), last + 2 - raw.rfind("\x1b[", last)),
                c.style_back);
    } else {
      EXPECT_EQ(s.Last_Cursor_Style(), -1);
    }
    // The editor's own modes are still switched off explicitly.
    EXPECT_EQ(s.Private_Mode(1003), 0);
    EXPECT_EQ(s.Private_Mode(1006), 0);
    EXPECT_EQ(s.Private_Mode(25), 1);
    if (c.asks) {
      EXPECT_EQ(s.Terminal_Left_Clean(), "");
    }
  }
}

// An ending before the terminal's answer was read (the quit key typed at once)
// still puts back the style the terminal tells.
TEST(TerminalRestore, AnAnswerThatComesLateStillCounts) {
  Session s;
  RunOptions o;
  o.program = "console_probe";
  ASSERT_TRUE(s.Start(o)) << s.Error();
  s.Send("q");  // read before the answer, which the terminal sends when it reads the question
  E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);
  EXPECT_EQ(st.Shell_Status(), 0);
  EXPECT_EQ(s.Last_Cursor_Style(), 1);
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
}

// The endings' clears hand the screen back in the terminal's own colours (SGR
// 0, then ED 2), not as black cells: where the alternate screen does not come
// back over it (GNU screen's default), that is what the window is left with.
TEST(TerminalRestore, TheEndingsClearInTheTerminalsOwnColours) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* file;  // the data file named; a missing one ends with its key
    int code;
    int cols, rows;
  } cases[] = {
      {"F10 under TERM=screen", {"TERM=screen"}, "dalvex.dat", 0, 80, 25},
      {"the missing-file ending under TERM=screen", {"TERM=screen"}, "nothere.dat", 1, 80, 25},
      {"F10 on a terminal with bce", {}, "dalvex.dat", 0, 80, 25},
      {"F10 on a larger terminal", {}, "dalvex.dat", 0, 100, 40},
      {"F10 while the size notice shows", {"TERM=screen"}, "dalvex.dat", 0, 70, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2e::TempDir dir;
    Write_File(dir.File("dalvex.dat"), SampleData::Build({}));
    Session s;
    const bool missing = c.code != 0;
    ASSERT_TRUE(s.Start_Ready({.program = "quilvermarch",
                               .args = {c.file},
                               .cwd = dir.Path(),
                               .env = c.env,
                               .cols = c.cols,
                               .rows = c.rows,
                               .alt_screen = false},
                              missing ? "Press any key" : "Record #"))
        << s.Error();
    s.Send(missing ? "x" : E2e::Keys::F10);
    ASSERT_EQ(s.Wait_Exit().Shell_Status(), c.code);
    // Blank but for the missing file's note on standard error, written after
    // the clear.
    EXPECT_FALSE(s.Screen_Contains("Record #") || s.Screen_Contains("Press any key") ||
                 s.Screen_Contains("F10 quits"))
        << s.Screen_Text();
    EXPECT_EQ(s.Screen_Contains("nothere.dat"), missing) << s.Screen_Text();
    std::string coloured;  // the first cell that is not in the terminal's colours
    for (int r = 1; r <= c.rows && coloured.empty(); ++r)
      for (int col = 1; col <= c.cols && coloured.empty(); ++col) {
        const E2e::Cell cell = s.Cell_At(col, r);
        if (cell.fg != -1 || cell.bg != -1)
          coloured = std::to_string(col) + "," + std::to_string(r) + ": " +
                     std::to_string(cell.fg) + " on " + std::to_string(cell.bg);
      }
    EXPECT_EQ(coloured, "");
    EXPECT_EQ(s.Terminal_Left_Clean(), "");
  }
}

// Without back-colour erase the blanks are painted, and on a larger terminal
// nothing is drawn past column 80 or below row 25: no erase in a colour.
TEST(TerminalPainting, NoEraseWithoutBceOrOnALargerTerminal) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    int cols, rows;
  } cases[] = {
      {"TERM=screen", {"TERM=screen"}, 80, 25},
      {"100 x 40", {}, 100, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2e::TempDir dir;
    Session s;
    ASSERT_TRUE(Start_On_Sample(s, dir, {.env = c.env, .cols = c.cols, .rows = c.rows}));
    // The start paints each cell once: no more spaces than cells.
    EXPECT_LE(Count(s.Raw(), " "), size_t{80 * 25}) << "blanks painted twice";
    s.Send(E2e::Keys::AltD);
    s.Send("250\t");  // out of range: the red message bar on row 24
    ASSERT_TRUE(s.Wait_For_Text("range 1 to 200")) << s.Screen_Text();
    s.Send("\x1b");  // the message goes, the field is put back
    ASSERT_TRUE(s.Wait_Until([&] { return !s.Screen_Contains("range 1 to 200"); }))
        << s.Screen_Text();
    ASSERT_TRUE(s.Wait_Idle()) << s.Screen_Text();
    const std::string& raw = s.Raw();
    EXPECT_EQ(raw.find("\x1b[K"), std::string::npos);
    // The one erase of the screen is in the terminal's own colours.
    EXPECT_EQ(Count(raw, "\x1b[2J"), Count(raw, "\x1b[0m\x1b[H\x1b[2J"));
    // Blank areas are black, not the terminal's background.
    EXPECT_EQ(s.Cell_At(40, 2).bg, 0);
    EXPECT_EQ(s.Cell_At(40, 24).bg, 0);
    for (int r = 1; r <= c.rows; ++r)
      for (int col = r <= 25 ? 81 : 1; col <= c.cols; ++col)
        ASSERT_EQ(s.Cell_At(col, r).bg, -1) << "drawn at " << col << "," << r;
    s.Send(E2e::Keys::F10);
    ASSERT_EQ(s.Wait_Exit().Shell_Status(), 0);
  }
}

// A monochrome display: the current field bold, the other fields underlined,
// the messages bold, and no colour at all.
TEST(TerminalPainting, MonochromeDisplay) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"TERM=xterm-mono", {"TERM=xterm-mono"}},
      {"NO_COLOR", {"NO_COLOR=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2e::TempDir dir;
    Session s;
    ASSERT_TRUE(Start_On_Sample(s, dir, {.env = c.env}));
    E2e::Cell current = s.Cell_At(10, 3);  // Record # 1, white on blue
    EXPECT_TRUE(current.bold);
    EXPECT_FALSE(current.underline);
    E2e::Cell other = s.Cell_At(8, 5);  // Name1, blue on light grey
    EXPECT_EQ(other.text, "D");
    EXPECT_TRUE(other.underline);
    EXPECT_FALSE(other.bold);
    EXPECT_EQ(other.fg, -1);
    EXPECT_EQ(other.bg, -1);
    s.Send(E2e::Keys::AltD);
    s.Send("250\t");
    ASSERT_TRUE(s.Wait_For_Text("range 1 to 200")) << s.Screen_Text();
    int col = static_cast<int>(s.Row_Text(24).find("range 1 to 200"));
    EXPECT_TRUE(s.Cell_At(col, 24).bold);  // yellow on red
    for (const char* colour : {";3", "[3", ";4", "[4", ";9", "[9"}) {
      std::string raw = s.Raw();
      for (size_t at = raw.find(colour); at != std::string::npos; at = raw.find(colour, at + 1))
        ASSERT_FALSE(raw[at + 2] >= '0' && raw[at + 2] <= '7' && raw[at + 3] == 'm')
            << "a colour sent at " << at;
    }
    s.Send("\x1b");
    ASSERT_TRUE(s.Wait_Until([&] { return !s.Screen_Contains("range 1 to 200"); }));
    s.Send(E2e::Keys::F10);
    ASSERT_EQ(s.Wait_Exit().Shell_Status(), 0);
    EXPECT_EQ(s.Terminal_Left_Clean(), "");
  }
}

// --palette=vga and QUILVERMARCH_PALETTE=vga: the VGA's own colours where the
// terminal takes 24-bit colour, else the terminal's palette and one line.
TEST(TerminalPainting, VgaPaletteOnRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool vga;
  } cases[] = {
      {"--palette=vga, COLORTERM=truecolor", {"--palette=vga"}, {"COLORTERM=truecolor"}, true},
      {"QUILVERMARCH_PALETTE=vga", {}, {"QUILVERMARCH_PALETTE=vga", "COLORTERM=24bit"}, true},
      {"--palette=terminal wins",
       {"--palette=terminal"},
       {"QUILVERMARCH_PALETTE=vga", "COLORTERM=truecolor"},
       false},
      {"no 24-bit colour: the terminal's palette", {"--palette=vga"}, {}, false},
      {"the default", {}, {"COLORTERM=truecolor"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2e::TempDir dir;
    Session s;
    ASSERT_TRUE(Start_On_Sample(s, dir, {.args = c.args, .env = c.env}));
    const E2e::Cell current = s.Cell_At(10, 3);  // white on blue
    if (c.vga) {
      EXPECT_NE(s.Raw().find("38;2;255;255;255"), std::string::npos);  // white
      EXPECT_NE(s.Raw().find("48;2;0;0;170"), std::string::npos);      // blue
      EXPECT_EQ(current.fg, -2);
    } else {
      EXPECT_EQ(s.Raw().find(";2;"), std::string::npos);
      EXPECT_EQ(E2e::Ansi_To_Dos(current.bg), 1);
    }
    s.Send(E2e::Keys::F10);
    ASSERT_EQ(s.Wait_Exit().Shell_Status(), 0);
    const bool noted = s.Screen_Contains("no 24-bit colour");
    EXPECT_EQ(noted, c.args == std::vector<std::string>{"--palette=vga"} && !c.vga)
        << s.Screen_Text();
  }
}

// Without UTF-8 the pad character cannot be taken for a typed full stop: the
// terminal's line-drawing bullet, or an underlined blank where it has none.
TEST(TerminalPainting, PadStandInWithoutUtf8) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* glyph;
    bool underline;
  } cases[] = {
      {"xterm-256color: the line-drawing bullet", {"LANG=C"}, "\u00b7", false},
      {"no line-drawing set: an underlined blank", {"LANG=C", "TERM=xterm-r5"}, " ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2e::TempDir dir;
    Session s;
    ASSERT_TRUE(Start_On_Sample(s, dir, {.env = c.env}));
    E2e::Cell pad = s.Cell_At(11, 3);  // after the record number 1
    EXPECT_EQ(pad.text, c.glyph);
    EXPECT_EQ(pad.underline, c.underline);
    EXPECT_FALSE(s.Cell_At(10, 3).underline);
    s.Send(E2e::Keys::F10);
    ASSERT_EQ(s.Wait_Exit().Shell_Status(), 0);
  }
}

// Ctrl-Z under a shell with job control stops the program with the terminal
// handed back; fg brings the whole screen back.
TEST(TerminalStop, CtrlZSuspendsAndFgResumes) {
  Session s;
  RunOptions o;
  o.program = "/bin/sh";
  o.args = {"-i"};
  o.env = {"PS1=sh> ", "ENV"};
  ASSERT_TRUE(s.Start(o)) << s.Error();
  ASSERT_TRUE(s.Wait_For_Text("sh>")) << s.Screen_Text();
  s.Send(E2e::Built("console_probe") + "\r");
  ASSERT_TRUE(s.Wait_For_Text("probe ready")) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Raw());
  s.Send("\x1a");
  ASSERT_TRUE(s.Wait_Until([&] { return !s.Alt_Screen() && s.Screen_Contains("Stopped"); }))
      << s.Screen_Text();
  EXPECT_EQ(s.Private_Mode(1003), 0);
  EXPECT_TRUE(s.Termios_As_Before());
  const size_t before = s.Bytes_Received();
  s.Send("fg\r");
  ASSERT_TRUE(s.Wait_Until([&] {
    return s.Alt_Screen() && s.Raw().find("probe ready", before) != std::string::npos;
  })) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Raw());
  EXPECT_EQ(s.Cell_At(80, 25).text, ">");
  s.Send("a");
  EXPECT_TRUE(s.Wait_For_Text("key 97")) << s.Screen_Text();
  const size_t quit_at = s.Bytes_Received();
  s.Send("q");
  ASSERT_TRUE(s.Wait_Until([&] { return !s.Alt_Screen(); }));
  // The shell's prompt again: the probe has ended and no longer reads the
  // terminal, so what comes next is the shell's.
  ASSERT_TRUE(s.Wait_Until([&] { return s.Raw().find("sh> ", quit_at) != std::string::npos; }))
      << s.Screen_Text();
  s.Send("exit\r");
  E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
}

// Where a stop could never be undone (the program leads its own session, as
// under the harness) Ctrl-Z stays a key, which the editor answers with a beep.
TEST(TerminalStop, WithoutJobControlCtrlZIsAKey) {
  Session s;
  ASSERT_TRUE(Start_Probe(s));
  s.Send("\x1a");
  EXPECT_TRUE(s.Wait_For_Text("key 26 ")) << s.Screen_Text();
  EXPECT_TRUE(s.Alt_Screen());
  s.Send("q");
  ASSERT_EQ(s.Wait_Exit().Shell_Status(), 0);
}

// While the size notice hides the form, typing and F1 change nothing; F10
// quits as usual.
TEST(TerminalSize, WhileTheNoticeShowsOnlyF10Acts) {
  E2e::TempDir dir;
  const Bytes original = SampleData::Build({});
  Write_File(dir.File("dalvex.dat"), original);
  Session s;
  const RunOptions o = E2e::Editor_Options(dir, {.cols = 70, .rows = 20});
  ASSERT_TRUE(s.Start(o)) << s.Error();
  ASSERT_TRUE(s.Wait_For_Text("F10 quits.")) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Raw());
  for (const char* key : {"\t", "Z", E2e::Keys::F1, E2e::Keys::AltD, "\x1b[<0;10;3M"}) {
    const size_t before = s.Bytes_Received();
    s.Send(key);
    if (key[0] == '\x1b' && key[2] == '<') continue;  // the mouse is not taken, silently
    ASSERT_TRUE(s.Wait_Until([&] { return s.Raw().find('\a', before) != std::string::npos; }))
        << "no beep for " << key;
  }
  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
  s.Resize(80, 25);
  ASSERT_TRUE(s.Wait_Until([&] { return E2e::Cells(s, 8, 5, 6) == "DAGGER"; })) << s.Screen_Text();
  s.Resize(70, 20);
  ASSERT_TRUE(s.Wait_For_Text("F10 quits.")) << s.Screen_Text();
  s.Send(E2e::Keys::F10);
  E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);
  EXPECT_EQ(st.Shell_Status(), 0);
  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
}

// At the notice F10 ends the program through its usual shutdown, whatever
// the current field holds: a record number beyond 200 typed into Record #,
// left or not, its message waiting or answered. Nothing is written and the
// terminal is as it was found. Once the window is big enough again, F10
// checks the field as ever: its message shows and the program goes on.
TEST(TerminalSize, F10AtTheNoticeQuitsWhateverTheFieldHolds) {
  const std::string message = "Error value must be in the range 1 to 200";
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // after 300 is typed into Record #
    bool message_waits;             // the message shows when the window shrinks
    bool big_again;                 // the window grows again before F10
  } cases[] = {
      {"typed, not left", {}, false, false},
      {"left: its message waits", {"\t"}, true, false},
      {"left, the message answered", {"\t", "x"}, false, false},
      {"typed, not left, the window big enough again", {}, false, true},
      {"left, the window big enough again while the message waits", {"\t"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2e::TempDir dir;
    Session s;
    ASSERT_TRUE(Start_On_Sample(s, dir));
    const Bytes original = Read_File(dir.File("dalvex.dat"));
    s.Send(E2e::Keys::AltD);
    s.Send("300");
    ASSERT_TRUE(s.Wait_Until([&] { return E2e::Cells(s, 10, 3, 3) == "300"; })) << s.Screen_Text();
    for (const std::string& key : c.keys) {
      s.Send(key);
      if (key == "\t") {
        ASSERT_TRUE(s.Wait_For_Text(message)) << s.Screen_Text();
      }
    }
    if (c.keys.size() > 1) {
      ASSERT_TRUE(s.Wait_Until([&] { return !s.Screen_Contains(message); })) << s.Screen_Text();
    }
    s.Resize(70, 20);
    ASSERT_TRUE(s.Wait_For_Text("F10 quits.")) << s.Screen_Text();
    if (c.big_again) {
      s.Resize(80, 25);
      ASSERT_TRUE(s.Wait_Until([&] { return E2e::Cells(s, 10, 3, 3) == "300"; }))
          << s.Screen_Text();
      // The message bar comes later in the same repaint.
      ASSERT_TRUE(s.Wait_Idle()) << s.Screen_Text();
      EXPECT_EQ(s.Screen_Contains(message), c.message_waits) << s.Screen_Text();
      // F10 answers a waiting message; then F10 finds the field refused.
      if (c.message_waits) {
        s.Send(E2e::Keys::F10);
        ASSERT_TRUE(s.Wait_Until([&] { return !s.Screen_Contains(message); })) << s.Screen_Text();
      }
      s.Send(E2e::Keys::F10);
      ASSERT_TRUE(s.Wait_For_Text(message)) << "F10 ended the program: " << s.Screen_Text();
      s.Send("\x1b");  // Esc puts the record number back
      ASSERT_TRUE(s.Wait_Until([&] { return E2e::Cells(s, 10, 3, 3) != "300"; }))
          << s.Screen_Text();
    }
    s.Send(E2e::Keys::F10);
    const E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended) << "still running: " << s.Screen_Text();
    EXPECT_EQ(st.Shell_Status(), 0);
    EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
    EXPECT_EQ(s.Terminal_Left_Clean(), "");
  }
}

}  // namespace
