// The terminal backend through a real pseudo-terminal and terminal emulator:
// modes on while running, every ending restoring the terminal, no terminal at
// all, small terminals and resizes, a hang-up, and keys and mouse reports
// arriving as key codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <vterm.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using E2e::RunOptions;
using E2e::Session;
using E2e::Start_Probe;

TEST(TerminalModes, RunningProbeHasAlternateScreenMouseAndAltModes) {
  Session s;
  ASSERT_TRUE(Start_Probe(s));
  EXPECT_TRUE(s.Alt_Screen());
  EXPECT_EQ(s.Mouse_Mode(), VTERM_PROP_MOUSE_MOVE);  // 1003: every motion
  EXPECT_EQ(s.Private_Mode(1006), 1);
  EXPECT_EQ(s.Private_Mode(1036), 1);
  EXPECT_FALSE(s.Termios_As_Before());
  // The four corners of the 80 x 25 screen are drawn.
  EXPECT_EQ(s.Cell_At(80, 1).text, "^");
  EXPECT_EQ(s.Cell_At(1, 25).text, "<");
  EXPECT_EQ(s.Cell_At(80, 25).text, ">");
  // Yellow on blue (DOS 14 on 1) is ANSI bright yellow on blue.
  E2e::Cell c = s.Cell_At(2, 2);
  EXPECT_EQ(c.text, "c");
  EXPECT_EQ(E2e::Ansi_To_Dos(c.fg), 14);
  EXPECT_EQ(E2e::Ansi_To_Dos(c.bg), 1);
  int col = 0, row = 0;
  s.Cursor(col, row);
  EXPECT_EQ(col, 10);
  EXPECT_EQ(row, 12);
  s.Send("q");
  E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);
  EXPECT_EQ(st.Shell_Status(), 0);
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
}

TEST(TerminalModes, MouseCanBeTurnedOff) {
  for (const E2e::Mouse_Setting& c : E2e::Mouse_Settings()) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_TRUE(Start_Probe(s, {.args = c.args, .env = c.env}));
    EXPECT_EQ(s.Private_Mode(1003), c.mouse ? 1 : -1);
    EXPECT_EQ(s.Private_Mode(1006), c.mouse ? 1 : -1);
    s.Send("q");
    ASSERT_TRUE(s.Wait_Exit().ended);
    EXPECT_EQ(s.Terminal_Left_Clean(), "");
  }
}

TEST(TerminalModes, CursorShapesFollowTheScanLines) {
  Session s;
  ASSERT_TRUE(Start_Probe(s));
  s.Send("b");  // scan lines 0-7: a block
  EXPECT_TRUE(s.Wait_Until([&] { return s.Cursor_Shape_Prop() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  EXPECT_EQ(s.Last_Cursor_Style(), 2);
  s.Send("u");  // 6-7: an underline
  EXPECT_TRUE(
      s.Wait_Until([&] { return s.Cursor_Shape_Prop() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  EXPECT_EQ(s.Last_Cursor_Style(), 4);
  s.Send("h");  // bit 5 of the top line: hidden
  EXPECT_TRUE(s.Wait_Until([&] { return !s.Cursor_Visible(); }));
  s.Send("q");
  ASSERT_TRUE(s.Wait_Exit().ended);
  EXPECT_TRUE(s.Cursor_Visible());
  EXPECT_EQ(s.Last_Cursor_Style(), 1);  // the blinking block, as the terminal told it
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
}

// Every ending, by key, report, signal or crash, leaves the terminal as found.
TEST(TerminalEndings, EveryEndingRestoresTheTerminal) {
  struct Case {
    const char* name;
    const char* key;  // sent to end the probe, or nullptr
    int sig;          // sent to end it, or 0
    int status;       // the shell's status: the code, or 128 + signal
    bool by_signal;
    const char* left_on_screen;  // what the main screen shows afterwards, or nullptr
  } cases[] = {
      {"key q", "q", 0, 0, false, nullptr},
      {"report", "r", 0, 7, false, "report text"},
      {"report note", "r", 0, 7, false, "note text"},
      {"SIGINT is Ctrl-Break", nullptr, SIGINT, 255, false, "^C"},
      {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM, true, nullptr},
      {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP, true, nullptr},
      {"SIGQUIT", nullptr, SIGQUIT, 128 + SIGQUIT, true, nullptr},
      {"SIGSEGV sent", nullptr, SIGSEGV, 128 + SIGSEGV, true, nullptr},
      {"SIGABRT sent", nullptr, SIGABRT, 128 + SIGABRT, true, nullptr},
      {"a real crash", "x", 0, 128 + SIGSEGV, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_TRUE(Start_Probe(s));
    if (c.key) s.Send(c.key);
    if (c.sig) s.Signal(c.sig);
    E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended);
    if (E2e::Sanitizer_Reports(c.status)) {
      EXPECT_NE(st.Shell_Status(), 0);
      EXPECT_TRUE(s.Screen_Contains("AddressSanitizer")) << s.Screen_Text();
    } else {
      EXPECT_EQ(st.Shell_Status(), c.status);
      EXPECT_EQ(st.signal != 0, c.by_signal);
    }
    EXPECT_EQ(s.Terminal_Left_Clean(), "") << s.Screen_Text();
    EXPECT_FALSE(s.Screen_Contains("probe ready"));  // the main screen is back
    if (c.left_on_screen) {
      EXPECT_TRUE(s.Screen_Contains(c.left_on_screen)) << s.Screen_Text();
    }
  }
}

TEST(TerminalEndings, BreakWritesCaretCOnTheConsoleAndOnStandardError) {
  Session s;
  ASSERT_TRUE(Start_Probe(s));
  s.Signal(SIGINT);
  E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);
  EXPECT_EQ(st.Shell_Status(), 255);
  // "^C" goes to the console at its cursor before the screen is left, and
  // once more to standard error, readable in the shell afterwards.
  size_t left = s.Raw().rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_LT(s.Raw().find("^C"), left);
  EXPECT_NE(s.Raw().find("^C", left), std::string::npos);
}

TEST(TerminalEndings, HangUpWhileWaitingEndsTheProgram) {
  Session s;
  ASSERT_TRUE(Start_Probe(s));
  s.Close_Terminal();
  E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);  // no spinning on a dead terminal
  EXPECT_EQ(st.Shell_Status(), 128 + SIGHUP);
}

TEST(TerminalEndings, StopHandsTheTerminalBackAndContinueTakesItAgain) {
  Session s;
  ASSERT_TRUE(Start_Probe(s));
  const size_t before = s.Bytes_Received();
  // The program here leads its own session, so the kernel drops the stop
  // itself (an orphaned process group does not stop on SIGTSTP); what the
  // terminal sees is the same: modes off, modes on, the whole screen again.
  s.Signal(SIGTSTP);
  ASSERT_TRUE(s.Wait_Until([&] {
    size_t off = s.Raw().find("\x1b[?1049l", before);
    size_t on = off == std::string::npos ? off : s.Raw().find("\x1b[?1049h", off);
    return on != std::string::npos && s.Raw().find("probe ready", on) != std::string::npos;
  })) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Raw());
  EXPECT_TRUE(s.Alt_Screen());
  EXPECT_EQ(s.Private_Mode(1003), 1);
  EXPECT_TRUE(s.Screen_Contains("probe ready"));
  s.Send("q");
  E2e::ExitStatus st = s.Wait_Exit();
  EXPECT_EQ(st.Shell_Status(), 0);
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
}

TEST(TerminalStart, NoUsableTerminalEndsWithOneLineAndCode254) {
  {
    SCOPED_TRACE("no controlling terminal");
    Session s;
    RunOptions o;
    o.program = "console_probe";
    o.no_terminal = true;
    ASSERT_TRUE(s.Start(o)) << s.Error();
    E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended);
    EXPECT_EQ(st.Shell_Status(), 254);
    std::string err = s.Errors();
    EXPECT_NE(err.find("/dev/tty"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(s.Output(), "");
  }
  for (const char* term : {"TERM=dumb", "TERM"}) {
    SCOPED_TRACE(term);
    Session s;
    RunOptions o;
    o.program = "console_probe";
    o.env = {term};
    ASSERT_TRUE(s.Start(o)) << s.Error();
    E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended);
    EXPECT_EQ(st.Shell_Status(), 254);
    EXPECT_TRUE(s.Screen_Contains("console_probe: no terminal")) << s.Screen_Text();
    EXPECT_TRUE(s.Termios_As_Before());
    EXPECT_EQ(s.Private_Mode(1049), -1);  // nothing was switched on
  }
}

TEST(TerminalSize, SmallTerminalShowsNoticeUntilEnlarged) {
  Session s;
  RunOptions o;
  o.cols = 70;
  o.rows = 20;
  ASSERT_TRUE(Start_Probe(s, o));
  EXPECT_TRUE(s.Wait_For_Text("needs a terminal of at least 80 x 25")) << s.Screen_Text();
  EXPECT_TRUE(s.Screen_Contains("this one is 70 x 20."));
  EXPECT_FALSE(s.Screen_Contains("probe ready"));

  s.Resize(79, 30);  // wide enough in neither direction alone
  EXPECT_TRUE(s.Wait_For_Text("this one is 79 x 30.")) << s.Screen_Text();

  s.Resize(80, 25);
  ASSERT_TRUE(s.Wait_For_Text("probe ready")) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Idle()) << s.Screen_Text();
  EXPECT_FALSE(s.Screen_Contains("needs a terminal"));
  EXPECT_EQ(s.Cell_At(80, 25).text, ">");
  EXPECT_EQ(s.Cell_At(2, 2).text, "c");

  // While the notice hides the screen a key only beeps, and a larger
  // terminal shows the screen in its top left corner with nothing else.
  s.Resize(60, 24);
  EXPECT_TRUE(s.Wait_For_Text("this one is 60 x 24."));
  ASSERT_TRUE(s.Wait_Idle()) << s.Screen_Text();
  EXPECT_TRUE(s.Screen_Contains("F10 quits."));
  const size_t before_key = s.Bytes_Received();
  s.Send("z");
  ASSERT_TRUE(s.Wait_Until([&] { return s.Raw().find('\a', before_key) != std::string::npos; }));
  s.Resize(100, 30);
  ASSERT_TRUE(s.Wait_For_Text("probe ready")) << s.Screen_Text();
  EXPECT_FALSE(s.Screen_Contains("key 122"));
  s.Send("z");
  ASSERT_TRUE(s.Wait_For_Text("key 122")) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Idle()) << s.Screen_Text();
  EXPECT_EQ(s.Cell_At(80, 25).text, ">");
  EXPECT_EQ(s.Cell_At(81, 25).text, " ");
  EXPECT_EQ(s.Row_Text(26), std::string(100, ' '));
  s.Send("q");
  ASSERT_TRUE(s.Wait_Exit().ended);
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
}

TEST(TerminalSize, ResizeRepaintsEverything) {
  Session s;
  ASSERT_TRUE(Start_Probe(s));
  // A terminal that lost its contents (as some do on resize) gets them back.
  ASSERT_EQ(s.Raw().find("probe ready"), s.Raw().rfind("probe ready"));
  s.Resize(81, 25);
  ASSERT_TRUE(s.Wait_Until([&] {
    return s.Raw().rfind("probe ready") > s.Raw().find("probe ready");
  })) << "no repaint after the resize";
  s.Send("q");
  ASSERT_TRUE(s.Wait_Exit().ended);
}

TEST(TerminalStdout, StandardOutputGoesToTheScreenOrToItsFile) {
  {
    SCOPED_TRACE("stdout is the terminal");
    Session s;
    ASSERT_TRUE(Start_Probe(s));
    s.Send("p");  // written at the console's cursor (10, 12)
    EXPECT_TRUE(s.Wait_For_Text("printed"));
    // Through the console driver into the cells: 219 shows as a full block.
    EXPECT_EQ(s.Row_Text(12).substr(9, 11), "printed \u2588");
    s.Send("q");
    ASSERT_TRUE(s.Wait_Exit().ended);
  }
  {
    SCOPED_TRACE("stdout is a file");
    E2e::TempDir dir;
    Session s;
    RunOptions o;
    o.stdout_file = dir.File("out.txt");
    ASSERT_TRUE(Start_Probe(s, o));
    s.Send("p");
    s.Send("r");
    E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended);
    EXPECT_EQ(st.Shell_Status(), 7);
    EXPECT_EQ(s.Output(), "printed \xdbreport text\n");  // the bytes unchanged
    EXPECT_FALSE(s.Screen_Contains("printed"));
    EXPECT_TRUE(s.Screen_Contains("note text"));  // standard error is still the terminal
  }
}

TEST(TerminalInput, KeysArriveInPcFormWithTheirBytes) {
  Session s;
  ASSERT_TRUE(Start_Probe(s));
  s.Send("\x1bOP");  // F1: 0 and scan code 59
  EXPECT_TRUE(s.Wait_For_Text("key 0 59 ")) << s.Screen_Text();
  EXPECT_TRUE(s.Wait_For_Text("bytes 1b 4f 50 "));
  s.Send("\x1b[1;5D");  // Ctrl-Left: 0 and 115
  EXPECT_TRUE(s.Wait_For_Text("key 0 115 ")) << s.Screen_Text();
  EXPECT_TRUE(s.Wait_For_Text("bytes 1b 5b 31 3b 35 44 "));
  s.Send("a\x1bOQ");  // two keys in one read: the bytes shown are F2's own
  EXPECT_TRUE(s.Wait_For_Text("key 0 60 ")) << s.Screen_Text();
  EXPECT_EQ(s.Row_Text(4).substr(0, 16), "bytes 1b 4f 51  ");
  s.Send("\x03");  // Ctrl-C with ISIG off is a key, not a break
  EXPECT_TRUE(s.Wait_For_Text("key 3 ")) << s.Screen_Text();
  s.Send("q");
  E2e::ExitStatus st = s.Wait_Exit();
  EXPECT_EQ(st.Shell_Status(), 0);
}

// Through the key inspector: the codes of the keyboard and mouse table.
TEST(TerminalInput, KeyInspectorShowsTheCodes) {
  if (E2e::Built("quilvermarch-keys").empty()) GTEST_SKIP() << "quilvermarch-keys is not built";
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  } cases[] = {
      {"F1", "\x1bOP", 187},
      {"F10", "\x1b[21~", 196},
      {"Shift-Tab", "\x1b[Z", 143},
      {"Alt-E",
       "\x1b"
       "e",
       146},
      {"Alt-D",
       "\x1b"
       "d",
       160},
      {"Ctrl-Left", "\x1b[1;5D", 243},
      {"Ctrl-Right", "\x1b[1;5C", 244},
      {"Alt-9",
       "\x1b"
       "9",
       134},
      {"Ctrl-PgUp", "\x1b[5;5~", 138},
      {"Ctrl-C", "\x03", 3},
      {"lone Esc", "\x1b", 27},
      {"left button", "\x1b[<0;40;13M", 133},
      {"right button", "\x1b[<2;40;13M", 132},
      {"two rows up", "\x1b[<35;40;13M\x1b[<35;40;11M", 128},
      {"two rows down", "\x1b[<35;40;13M\x1b[<35;40;15M", 129},
      {"two columns left", "\x1b[<35;40;13M\x1b[<35;38;13M", 130},
      {"two columns right", "\x1b[<35;40;13M\x1b[<35;42;13M", 131},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    RunOptions o;
    o.program = "quilvermarch-keys";
    ASSERT_TRUE(s.Start(o)) << s.Error();
    ASSERT_TRUE(s.Wait_Raw());
    ASSERT_TRUE(s.Wait_Until([&] { return s.Bytes_Received() > 0; }));
    s.Send(c.bytes);
    std::string want = "code " + std::to_string(c.code) + " ";
    EXPECT_TRUE(s.Wait_For_Text(want)) << want << "\n" << s.Screen_Text();
  }
}

// Lets `ms` pass while the screen keeps up with what the program writes.
void Pause(Session& s, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) s.Pump(5);
}

// The codes the key inspector logged, oldest first.
std::vector<int> Logged_Codes(const Session& s) {
  std::vector<int> codes;
  for (int row = 3; row <= s.Rows(); ++row) {
    const std::string line = s.Row_Text(row);
    if (line.compare(0, 5, "code ") == 0) codes.push_back(std::stoi(line.substr(5)));
  }
  return codes;
}

// Keys as a slow line and a terminal's answers bring them. The pieces of each
// case go 100 ms apart, far beyond the lone Esc's wait (25 ms) and far within
// a begun sequence's (500 ms); a slow machine can only bring them closer
// together, which changes nothing.
TEST(TerminalInput, SlowLinesAndTerminalAnswersMakeNoKeys) {
  if (E2e::Built("quilvermarch-keys").empty()) GTEST_SKIP() << "quilvermarch-keys is not built";
  const std::string osc52 = "\x1b]52;c;" + std::string(5000, 'Q') + "\a";
  const struct {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> pieces;
    std::vector<int> codes;
  } cases[] = {
      {"Ctrl-Left split after ESC [ 1", {}, {"\x1b[1", ";5Dz"}, {243, 'z'}},
      {"F10 split after its bracket", {}, {"\x1b[", "21~z"}, {196, 'z'}},
      {"the cursor style's answer split", {}, {"\x1bP1$r", "2 q\x1b\\z"}, {'z'}},
      {"a 5008-byte clipboard answer", {}, {osc52 + "z"}, {'z'}},
      {"ESC [ 2 P is no F1", {}, {"\x1b[2P\x1b[7653Sz"}, {'z'}},
      {"ESCDELAY 2000: Esc and x 100 ms apart are Alt-X", {"ESCDELAY=2000"}, {"\x1b", "x"}, {173}},
      {"ESCDELAY 2000 and a lone Esc", {"ESCDELAY=2000"}, {"\x1b"}, {27}},
      {"ESCDELAY 0 and keys read whole", {"ESCDELAY=0"}, {"\x1bOP\x1b[1;5D"}, {187, 243}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    RunOptions o;
    o.program = "quilvermarch-keys";
    o.env = c.env;
    ASSERT_TRUE(s.Start(o)) << s.Error();
    ASSERT_TRUE(s.Wait_Raw());
    ASSERT_TRUE(s.Wait_Until([&] { return s.Bytes_Received() > 0; }));
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0) Pause(s, 100);
      s.Send(c.pieces[i]);
    }
    const std::string last = "code " + std::to_string(c.codes.back()) + " ";
    EXPECT_TRUE(s.Wait_For_Text(last)) << last << "\n" << s.Screen_Text();
    EXPECT_EQ(Logged_Codes(s), c.codes) << s.Screen_Text();
  }
}

TEST(TerminalInput, KeyInspectorEndsAfterThreeEscapes) {
  if (E2e::Built("quilvermarch-keys").empty()) GTEST_SKIP() << "quilvermarch-keys is not built";
  Session s;
  RunOptions o;
  o.program = "quilvermarch-keys";
  ASSERT_TRUE(s.Start(o)) << s.Error();
  ASSERT_TRUE(s.Wait_Raw());
  for (int i = 0; i < 3; ++i) {
    s.Send("\x1b");
    // Each Esc is decided alone before the next one goes.
    ASSERT_TRUE(s.Wait_Until([&] {
      std::string screen = s.Screen_Text();
      size_t n = 0;
      for (size_t at = screen.find("code 27 "); at != std::string::npos;
           at = screen.find("code 27 ", at + 1))
        ++n;
      return static_cast<int>(n) > i || !s.Alt_Screen();
    })) << s.Screen_Text();
  }
  E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);
  EXPECT_EQ(st.Shell_Status(), 0);
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
}

}  // namespace
