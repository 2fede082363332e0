// Key codes from the keyboard and the mouse.
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using Screen::KeyCode;
namespace Key = Screen::Key;

class KeysTest : public ToolkitTest {};

TEST_F(KeysTest, ExtendedKeysByScanCode) {
  struct Case {
    uint8_t scan;
    int code;  // -1: none
    const char* name;
  };
  const Case cases[] = {
      {59, 187, "F1"},          {68, 196, "F10"},      {15, 143, "Shift-Tab"},
      {18, 146, "Alt-E"},       {32, 160, "Alt-D"},    {115, 243, "Ctrl-Left"},
      {116, 244, "Ctrl-Right"}, {128, 134, "Alt-9"},   {132, 138, "Ctrl-PgUp"},
      {137, 143, "Ctrl-F11"},   {140, 146, "Alt-F12"}, {71, 199, "Home"},
      {73, 201, "PgUp"},        {75, 203, "Left"},     {77, 205, "Right"},
      {79, 207, "End"},         {81, 209, "PgDn"},     {83, 211, "Del"},
      {25, 153, "Alt-P"},       {30, 158, "Alt-A"},    {38, 166, "Alt-L"},
      {44, 172, "Alt-Z"},       {50, 178, "Alt-M"},    {127, 255, "Alt-8"},
      {0, -1, "scan 0"},        {3, -1, "Ctrl-2"},     {14, -1, "scan 14"},
      {26, -1, "scan 26"},      {29, -1, "scan 29"},   {39, -1, "scan 39"},
      {43, -1, "scan 43"},      {51, -1, "scan 51"},   {58, -1, "scan 58"},
      {69, -1, "scan 69"},      {70, -1, "scan 70"},   {74, -1, "scan 74"},
      {76, -1, "scan 76"},      {78, -1, "scan 78"},   {141, -1, "scan 141"},
      {255, -1, "scan 255"},
  };
  for (const Case& c : cases) {
    KeyCode code = 77;
    const bool has = Screen::Scan_Code_Key(c.scan, code);
    EXPECT_EQ(has, c.code >= 0) << c.name;
    if (c.code >= 0) {
      EXPECT_EQ(code, c.code) << c.name;
    }
  }
}

TEST_F(KeysTest, KeyboardThroughAwaitKey) {
  Console::Headless::Push_Extended(59);
  Console::Headless::Push_Key(3);
  Console::Headless::Push_Extended(3);  // no code: dropped, the next key is read
  Console::Headless::Push_Extended(141);
  Console::Headless::Push_Key('a');
  Console::Headless::Push_Key(200);  // a plain key with a high character code
  EXPECT_EQ(Screen::Await_Key(), Key::F1);
  EXPECT_EQ(Screen::Await_Key(), 3);
  EXPECT_EQ(Screen::Await_Key(), 'a');
  EXPECT_EQ(Screen::Await_Key(), Key::NonAsciiChar);
  EXPECT_EQ(Console::Headless::Now_Ms(), 0);
}

// A character 128-255 (a national letter, a box character) never gives the
// code of an extended key or a mouse action: "─" would be F10, "╗" F1, "á"
// Alt-D, "é" and "ü" mouse moves, "Æ" Alt-E. Every one gives one code that no
// key, scan code or mouse action gives.
TEST_F(KeysTest, PlainCharactersAbove127NeverShareACommandCode) {
  for (int ch = 1; ch <= 255; ++ch) Console::Headless::Push_Key(static_cast<uint8_t>(ch));
  for (int ch = 1; ch <= 255; ++ch) {
    const KeyCode want = ch < 128 ? static_cast<KeyCode>(ch) : Key::NonAsciiChar;
    EXPECT_EQ(Screen::Await_Key(), want) << "character " << ch;
  }
  for (int scan = 0; scan <= 255; ++scan) {
    KeyCode code = 0;
    if (Screen::Scan_Code_Key(static_cast<uint8_t>(scan), code)) {
      EXPECT_NE(code, Key::NonAsciiChar) << "scan code " << scan;
    }
  }
  EXPECT_FALSE(Key::NonAsciiChar >= Key::MouseUp && Key::NonAsciiChar <= Key::MouseLeftButton);
}

TEST_F(KeysTest, CtrlBreakEndsTheProgramWith255) {
  Console::Headless::Push_Break();
  try {
    Screen::Await_Key();
    FAIL() << "no ending";
  } catch (const Console::Headless::Halted& h) {
    EXPECT_EQ(h.Code, 255);
  }
}

TEST_F(KeysTest, MouseFoundAndThresholdSet) {
  EXPECT_TRUE(Screen::Toolkit.Mouse_Present);
  EXPECT_EQ(Screen::Toolkit.Mouse_Threshold, 1);
}

TEST_F(KeysTest, PlaceMouseIsWherePollMouseReports) {
  const int cells[][2] = {{40, 13}, {1, 1}, {80, 25}, {2, 24}};
  for (const auto& c : cells) {
    Screen::Place_Mouse(static_cast<int16_t>(c[0]), static_cast<int16_t>(c[1]));
    int16_t col = 0, row = 0;
    EXPECT_EQ(Screen::Poll_Mouse(col, row), Screen::NoButton);
    EXPECT_EQ(col, c[0]);
    EXPECT_EQ(row, c[1]);
  }
}

// One scripted mouse report: the real pointer over (col, row) with buttons.
struct Report {
  int col, row;
  uint8_t buttons;
};

struct MouseCase {
  const char* name;
  std::vector<Report> reports;  // the first one sets the reference point
  int code;                     // -1: no code; a key typed afterwards comes out
  int64_t pause_ms;
};

TEST_F(KeysTest, MouseActions) {
  const MouseCase cases[] = {
      {"left click", {{40, 13, 1}}, Key::MouseLeftButton, 200},
      {"right click", {{40, 13, 2}}, Key::MouseRightButton, 200},
      {"both buttons", {{40, 13, 3}}, -1, 0},
      {"two rows down", {{10, 5, 0}, {10, 7, 0}}, Key::MouseDown, 0},
      {"two rows up", {{10, 5, 0}, {10, 3, 0}}, Key::MouseUp, 0},
      {"two columns left", {{10, 5, 0}, {8, 5, 0}}, Key::MouseLeft, 0},
      {"two columns right", {{10, 5, 0}, {12, 5, 0}}, Key::MouseRight, 0},
      {"one row down", {{10, 5, 0}, {10, 6, 0}}, -1, 0},
      {"one column left", {{10, 5, 0}, {9, 5, 0}}, -1, 0},
      {"one row and one column", {{10, 5, 0}, {11, 6, 0}}, -1, 0},
      {"down and right: rows first", {{10, 5, 0}, {13, 8, 0}}, Key::MouseDown, 0},
      {"right and up: rows first", {{10, 5, 0}, {13, 3, 0}}, Key::MouseUp, 0},
      {"left button with a move down", {{40, 13, 0}, {40, 15, 1}}, Key::MouseDown, 200},
      {"right button with a move left", {{40, 13, 0}, {37, 13, 2}}, Key::MouseLeft, 200},
      {"both buttons with a move right", {{40, 13, 0}, {43, 13, 3}}, Key::MouseRight, 0},
      {"button pressed and released unseen", {{40, 13, 1}, {40, 13, 0}}, Key::MouseLeftButton, 200},
  };
  for (const MouseCase& c : cases) {
    Console::Headless::Start();
    Screen::Init_Toolkit();
    for (const Report& r : c.reports) Console::Headless::Push_Mouse(r.col, r.row, r.buttons);
    Console::Headless::Push_Key('k');
    const int want = c.code >= 0 ? c.code : 'k';
    EXPECT_EQ(Screen::Await_Key(), want) << c.name;
    EXPECT_EQ(Console::Headless::Now_Ms(), c.pause_ms) << c.name;
    if (c.code < 0) {
      EXPECT_EQ(Console::Headless::Pending_Groups(), 0u) << c.name;
    }
  }
}

TEST_F(KeysTest, ButtonPressesAreDrainedAfterTheCode) {
  Console::Event press;
  press.Kind = Console::Event::Mouse;
  press.Col = 40;
  press.Row = 13;
  press.Buttons = 1;
  Console::Event release = press;
  release.Buttons = 0;
  Console::Headless::Push_Group({press, release, press});
  EXPECT_EQ(Screen::Await_Key(), Key::MouseLeftButton);
  EXPECT_FALSE(Screen::Button_Press_Pending(0));
}

TEST_F(KeysTest, HeldButtonGivesItsCodeOnEveryWait) {
  Console::Headless::Push_Mouse(40, 13, 1);
  EXPECT_EQ(Screen::Await_Key(), Key::MouseLeftButton);
  const unsigned waits = Console::Headless::Waits();
  EXPECT_EQ(Screen::Await_Key(), Key::MouseLeftButton);
  EXPECT_EQ(Console::Headless::Waits(), waits);
  EXPECT_EQ(Console::Headless::Now_Ms(), 400);
}

// A press whose release never comes (the pointer left the window) holds the
// button and gives its code on every wait, but only until a key arrives: the
// key ends the hold as a release would and is read in its turn. A key that
// arrives in the pause after a button's code ends the pause at once; when
// that code only repeated the hold, no code is given and the key comes
// first, so it acts where the last repeat left it.
TEST_F(KeysTest, AKeyEndsAHeldButton) {
  enum Arrives { WithThePress, AtTheNextWait, InThePressPause, InARepeatPause };
  const struct {
    const char* name;
    uint8_t button;
    Arrives arrives;
    uint8_t ch, scan;
    KeyCode press_code, key_code;
    int64_t key_at_ms;  // the virtual time once the key is read
  } cases[] = {
      {"F10 with a left press", 1, WithThePress, 0, 68, Key::MouseLeftButton, Key::F10, 0},
      {"F10 during a left hold", 1, AtTheNextWait, 0, 68, Key::MouseLeftButton, Key::F10, 400},
      {"F1 during a right hold", 2, AtTheNextWait, 0, 59, Key::MouseRightButton, Key::F1, 400},
      {"a letter during a left hold", 1, AtTheNextWait, 'q', 0, Key::MouseLeftButton, 'q', 400},
      {"F10 in a left press's pause", 1, InThePressPause, 0, 68, Key::MouseLeftButton, Key::F10,
       30},
      {"F10 in the pause of a left hold's repeat", 1, InARepeatPause, 0, 68, Key::MouseLeftButton,
       Key::F10, 230},
      {"a letter in the pause of a left hold's repeat", 1, InARepeatPause, 'q', 0,
       Key::MouseLeftButton, 'q', 230},
      {"F1 in the pause of a right hold's repeat", 2, InARepeatPause, 0, 59, Key::MouseRightButton,
       Key::F1, 230},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Console::Headless::Start();
    Screen::Init_Toolkit();
    Console::Event press;
    press.Kind = Console::Event::Mouse;
    press.Col = 40;
    press.Row = 13;
    press.Buttons = c.button;
    Console::Event key;
    key.Kind = Console::Event::Key;
    key.Ch = c.ch;
    key.Scan = c.scan;
    switch (c.arrives) {
      case WithThePress:
        Console::Headless::Push_Group({press, key});
        EXPECT_EQ(Screen::Await_Key(), c.press_code);
        break;
      case AtTheNextWait:
        Console::Headless::Push_Group({press});
        EXPECT_EQ(Screen::Await_Key(), c.press_code);
        EXPECT_EQ(Screen::Await_Key(), c.press_code) << "the hold repeats";
        Console::Headless::Push_At_Pump(0, {key});
        break;
      case InThePressPause:
        Console::Headless::Push_Group({press});
        Console::Headless::Push_In_Pause(30, {key});
        EXPECT_EQ(Screen::Await_Key(), c.press_code) << "the press came before the key";
        break;
      case InARepeatPause:
        Console::Headless::Push_Group({press});
        EXPECT_EQ(Screen::Await_Key(), c.press_code);
        Console::Headless::Push_In_Pause(30, {key});
        break;
    }
    EXPECT_EQ(Screen::Await_Key(), c.key_code);
    EXPECT_EQ(Console::Headless::Now_Ms(), c.key_at_ms);
    int16_t col = 0, row = 0;
    EXPECT_EQ(Screen::Poll_Mouse(col, row), Screen::NoButton);
    EXPECT_THROW(Screen::Await_Key(), Console::Headless::InputExhausted) << "the hold came back";
  }
}

// The pause of a held button goes on through what is no key: a move of the
// pointer, or the other button pressed.
TEST_F(KeysTest, OnlyAKeyCutsAButtonsPauseShort) {
  Console::Event press;
  press.Kind = Console::Event::Mouse;
  press.Col = 40;
  press.Row = 13;
  press.Buttons = 1;
  Console::Headless::Push_Group({press});
  EXPECT_EQ(Screen::Await_Key(), Key::MouseLeftButton);
  Console::Event moved = press;
  moved.Col = 41;
  Console::Headless::Push_In_Pause(30, {moved});
  EXPECT_EQ(Screen::Await_Key(), Key::MouseLeftButton) << "the hold repeats";
  EXPECT_EQ(Console::Headless::Now_Ms(), 400);
  Console::Event both = moved;
  both.Buttons = 3;
  Console::Headless::Push_In_Pause(30, {both});
  EXPECT_EQ(Screen::Await_Key(), Key::MouseLeftButton);
  EXPECT_EQ(Console::Headless::Now_Ms(), 600);
}

TEST_F(KeysTest, KeyBesideAMouseCodeComesOnTheNextCall) {
  Console::Headless::Push_Mouse(20, 10, 0);
  Console::Event move;
  move.Kind = Console::Event::Mouse;
  move.Col = 20;
  move.Row = 12;
  Console::Event key;
  key.Kind = Console::Event::Key;
  key.Ch = 'q';
  Console::Headless::Push_Group({move, key});
  EXPECT_EQ(Screen::Await_Key(), Key::MouseDown);
  // The next wait puts the pointer back into the centre: no second move code.
  EXPECT_EQ(Screen::Await_Key(), 'q');
}

TEST_F(KeysTest, EveryWaitMeasuresFromTheCentre) {
  Console::Headless::Push_Mouse(20, 10, 0);
  Console::Headless::Push_Mouse(20, 12, 0);
  EXPECT_EQ(Screen::Await_Key(), Key::MouseDown);
  // One row further is one row from the centre again: nothing.
  Console::Headless::Push_Mouse(20, 13, 0);
  Console::Headless::Push_Mouse(20, 14, 0);
  EXPECT_EQ(Screen::Await_Key(), Key::MouseDown);
}

TEST_F(KeysTest, WithoutAMouseOnlyKeysCount) {
  Console::Headless::Start();
  Console::Headless::Set_Mouse(false);
  Screen::Init_Toolkit();
  EXPECT_FALSE(Screen::Toolkit.Mouse_Present);
  EXPECT_FALSE(Screen::Detect_Mouse());
  Console::Headless::Push_Mouse(40, 13, 1);
  Console::Headless::Push_Mouse(40, 20, 1);
  Console::Headless::Push_Key('z');
  Console::Headless::Push_Key(133);
  EXPECT_EQ(Screen::Await_Key(), 'z');
  EXPECT_EQ(Screen::Await_Key(), Key::NonAsciiChar) << "a character, not the left button";
  EXPECT_EQ(Console::Headless::Now_Ms(), 0);
}

TEST_F(KeysTest, WaitingBlocksOnTheConsoleInsteadOfSpinning) {
  // Nothing to read: the wait blocks (here: asks the script) at once.
  EXPECT_THROW(Screen::Await_Key(), Console::Headless::InputExhausted);
  EXPECT_EQ(Console::Headless::Waits(), 1u);

  // Each group is waited for once; a group that gives no code leads to the
  // next wait, not to a pass that polls again.
  Console::Headless::Start();
  Screen::Init_Toolkit();
  Console::Headless::Push_Mouse(10, 5, 0);
  Console::Headless::Push_Mouse(10, 6, 0);  // one row: nothing
  Console::Headless::Push_Mouse(10, 6, 3);  // both buttons: nothing
  Console::Headless::Push_Mouse(10, 6, 0);
  Console::Headless::Push_Extended(3);  // no code
  Console::Headless::Push_Key('x');
  EXPECT_EQ(Screen::Await_Key(), 'x');
  EXPECT_EQ(Console::Headless::Waits(), 6u);
  EXPECT_EQ(Console::Headless::Pending_Groups(), 0u);
}

}  // namespace

TEST_F(KeysTest, ClickReadInOneBatchStillGivesTheButtonCode) {
  // A press and its release can arrive in one read from the terminal.
  Console::Event press;
  press.Kind = Console::Event::Mouse;
  press.Col = 40;
  press.Row = 13;
  press.Buttons = 2;
  Console::Event release = press;
  release.Buttons = 0;
  Console::Headless::Push_Group({press, release});
  Console::Headless::Push_Key('x');
  EXPECT_EQ(Screen::Await_Key(), Key::MouseRightButton);
  EXPECT_EQ(Screen::Await_Key(), 'x');
}

TEST_F(KeysTest, MoveArrivingAfterTheMousePollIsNotMissedByTheWait) {
  // The first take of input (the mouse poll) finds nothing; the move arrives
  // at the second (the key test). The wait that follows must not block on it.
  Console::Headless::Push_Mouse(40, 13, 0);
  Console::Headless::Push_Key('a');
  EXPECT_EQ(Screen::Await_Key(), 'a');  // the pointer's reference cell is known now
  Console::Event move;
  move.Kind = Console::Event::Mouse;
  move.Col = 40;
  move.Row = 15;
  Console::Headless::Push_At_Pump(1, {move});
  EXPECT_EQ(Screen::Await_Key(), Key::MouseDown);
}
