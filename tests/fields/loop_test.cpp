// The input loop: drawing, the key table, hooks and refresh codes, moves
// between fields, clearing and finishing.
#include <algorithm>

#include "fixture.h"
#include "screen/convert.h"

namespace FieldsTest {
namespace {

using Loop = Form;
using Codes = std::vector<Screen::KeyCode>;

TEST_F(Loop, TheRunDrawsEveryFieldAndMarksTheCurrentOne) {
  Build();
  // F10 on field 2 ends the run at once; the screen shows what it drew.
  Run({Key::F10}, 2);
  EXPECT_EQ(Screen_Text(10, 3, 15), "ALPHA" + Pads(10));
  EXPECT_EQ(Console::Headless::Attr_At(10, 3), OtherAttr);
  EXPECT_EQ(Console::Headless::Attr_At(24, 3), OtherAttr);
  EXPECT_EQ(Screen_Text(10, 4, 4), "7" + Pads(3));
  EXPECT_EQ(Console::Headless::Attr_At(10, 4), CurrentAttr);
  EXPECT_EQ(Console::Headless::Attr_At(13, 4), CurrentAttr);
  EXPECT_EQ(Screen_Text(10, 5, 5), Pads(2) + "-" + Pads(2));
  EXPECT_EQ(Screen_Text(10, 6, 6), "-5" + Pads(4));
  EXPECT_TRUE(Table().Settings.FieldsShown);
  EXPECT_EQ(Console::Where_X(), 11);
  EXPECT_EQ(Console::Where_Y(), 4);
  EXPECT_EQ(Current(), 2);
  EXPECT_EQ(Calls, (std::vector<std::string>{"key 196 f2 r0"})) << "F10 calls no leave hook";
}

TEST_F(Loop, AStartFieldOutsideTheTableMeansField1) {
  Build();
  Run({Key::F10}, 9);
  EXPECT_EQ(Current(), 1);
  Run({Key::F10}, 0);
  EXPECT_EQ(Current(), 1);
}

TEST_F(Loop, TabValidatesStoresCallsTheLeaveHookAndMoves) {
  Build();
  std::string name_at_leave;
  On_Leave = [&](uint8_t&, Fields::RefreshCode&) { name_at_leave = name.Get(); };
  Run({'x', Key::Tab, Key::F10});
  EXPECT_EQ(Calls, (std::vector<std::string>{"key 120 f1 r0", "key 9 f1 r0", "leave f1 r0",
                                             "key 196 f2 r0"}));
  EXPECT_EQ(name_at_leave, "ALPHAX") << "stored, upper-cased by its picture, before the hook";
  EXPECT_EQ(Current(), 2);
  EXPECT_EQ(Console::Headless::Attr_At(10, 3), OtherAttr);
  EXPECT_EQ(Console::Headless::Attr_At(10, 4), CurrentAttr);
}

struct LinkCase {
  Screen::KeyCode code;
  uint8_t target;  // from field 3: up/left 2, down/right 4
};
class LoopLinks : public Form, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LoopLinks, TheKeyTableMovesAlongTheLinks) {
  Build();
  Run({GetParam().code, Key::F10}, 3);
  EXPECT_EQ(Current(), GetParam().target);
  EXPECT_EQ(Console::Headless::Bells(), 0U);
  EXPECT_EQ(Calls.size(), 3U);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LoopLinks,
    ::testing::Values(LinkCase{Key::Tab, 4}, LinkCase{Key::Enter, 4}, LinkCase{Key::CtrlRight, 4},
                      LinkCase{Key::MouseRight, 4}, LinkCase{Key::MouseLeftButton, 4},
                      LinkCase{Key::ShiftTab, 2}, LinkCase{Key::CtrlLeft, 2},
                      LinkCase{Key::MouseLeft, 2}, LinkCase{Key::Up, 2}, LinkCase{Key::MouseUp, 2},
                      LinkCase{Key::Down, 4}, LinkCase{Key::MouseDown, 4}),
    [](const auto& p) { return "code" + std::to_string(p.param.code); });

TEST_F(Loop, RealMouseMovementsMoveToo) {
  Build();
  // The first report tells where the pointer is; the second moves it two rows down.
  Console::Headless::Push_Mouse(40, 13, 0);
  Console::Headless::Push_Mouse(40, 15, 0);
  Run({Key::F10}, 1);
  EXPECT_EQ(Current(), 2);
}

class LoopIdleKeys : public Form, public ::testing::WithParamInterface<Screen::KeyCode> {};

TEST_P(LoopIdleKeys, KeysWithoutAnActionOnlyBeep) {
  Build();
  Run({GetParam(), Key::F10}, 1);
  EXPECT_EQ(Console::Headless::Bells(), 1U);
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(Field(1).EditText, "ALPHA");
  EXPECT_EQ(Field(1).CursorPos, 6);
}

INSTANTIATE_TEST_SUITE_P(Keys, LoopIdleKeys,
                         ::testing::Values(Key::Esc, Key::MouseRightButton, Key::CtrlBackspace,
                                           Screen::KeyCode(3), Key::PgUp, Key::F1),
                         [](const auto& p) { return "code" + std::to_string(p.param); });

TEST_F(Loop, AConsumedKeyDoesNothingButTheFieldIsRedrawn) {
  Build();
  On_Key = [](Screen::KeyCode& key, uint8_t&, Fields::RefreshCode&) {
    if (key == 'z') {
      Screen::Put_Text(10, 3, 0, 0, "scribble");
      key = 0;
    }
  };
  Run({'z', Key::F10});
  EXPECT_EQ(Field(1).EditText, "ALPHA");
  EXPECT_EQ(Screen_Text(10, 3, 15), "ALPHA" + Pads(10));
  EXPECT_EQ(Console::Headless::Attr_At(10, 3), CurrentAttr);
  EXPECT_EQ(Console::Headless::Bells(), 0U);
  EXPECT_EQ(Console::Where_X(), 15);
  EXPECT_EQ(Console::Where_Y(), 3);
}

// Refresh 2 with a change of field: every field is reloaded first, then the
// current one (now holding its variable's value) is validated, stored and left.
TEST_F(Loop, AKeyHookRefreshThenMove) {
  Build();
  On_Key = [&](Screen::KeyCode& key, uint8_t& field_no, Fields::RefreshCode& refresh) {
    if (key == Key::PgUp) {
      rec = 150;
      small = 3;
      refresh = Fields::RefreshAll;
      field_no = 3;
      key = 0;
    }
  };
  int16_t rec_at_leave = 0;
  On_Leave = [&](uint8_t&, Fields::RefreshCode&) { rec_at_leave = rec; };
  Run({'9', '9', '9', Key::PgUp, Key::F10}, 2);
  EXPECT_EQ(Calls.back(), "key 196 f3 r0");
  EXPECT_EQ(Calls[Calls.size() - 2], "leave f2 r0");
  EXPECT_EQ(rec, 150) << "the reloaded text, not the typed one, is stored";
  EXPECT_EQ(rec_at_leave, 150);
  EXPECT_EQ(Field(2).EditText, "150");
  EXPECT_EQ(Screen_Text(10, 4, 4), "150" + Pads(1));
  EXPECT_EQ(Screen_Text(10, 6, 6), "3" + Pads(5));
  EXPECT_EQ(Current(), 3);
}

// A key hook can take the current field as leaving it would, without a move:
// validated, stored, the leave hook called and its refresh carried out; the
// field stays current, whatever number the leave hook returns.
TEST_F(Loop, AKeyHookTakesTheCurrentFieldAndTheFieldStays) {
  struct Case {
    const char* what;
    uint8_t start;
    Codes keys;  // then T (take) and, where the message waits, its answer
    Codes answer;
    bool taken;
  } cases[] = {
      {"a text", 1, {'x'}, {}, true},
      {"a number in range", 2, {Key::AltD, '1', '5', '0'}, {}, true},
      {"a number out of range, answered with a key",
       2,
       {'0', '0'},
       {'x', Key::Backspace, Key::Backspace},
       false},
      {"a number out of range, answered with Esc", 2, {'0', '0'}, {Key::Esc}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Build();
    int takes = 0;
    bool taken = false;
    On_Key = [&](Screen::KeyCode& key, uint8_t&, Fields::RefreshCode&) {
      if (key != 'T') return;
      taken = Fields::Take_Current_Field();
      ++takes;
      key = 0;
    };
    On_Leave = [&](uint8_t& field_no, Fields::RefreshCode& refresh) {
      name.Set(name.Get() + "!");
      field_no = 4;  // not followed: no move comes of a take
      refresh = Fields::RefreshAll;
    };
    Codes keys = c.keys;
    keys.push_back('T');
    keys.insert(keys.end(), c.answer.begin(), c.answer.end());
    keys.push_back(Key::F10);
    Run(keys, c.start);
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(Current(), c.start);
    const bool left = std::find(Calls.begin(), Calls.end(),
                                "leave f" + std::to_string(c.start) + " r0") != Calls.end();
    EXPECT_EQ(left, c.taken) << "the leave hook runs only for a field taken";
    if (c.start == 1) {
      EXPECT_EQ(name.Get(), "ALPHAX!") << "stored, then the hook's change";
      EXPECT_EQ(Field(1).EditText, "ALPHAX!") << "the refresh reloaded the field";
    } else {
      EXPECT_EQ(rec, c.taken ? 150 : 7);
      EXPECT_EQ(name.Get(), c.taken ? "ALPHA!" : "ALPHA");
    }
  }
}

// A field whose text is the one it was loaded with is left by every way
// without being validated or stored, even when its variable holds a value
// the field refuses (-20 in a field of -10..10); the leave hook still runs
// wherever a move runs it. A text typed and deleted again, or cleared and
// typed again, is unchanged too.
TEST_F(Loop, AnUnchangedFieldIsLeftWithoutValidationOrStore) {
  struct Case {
    const char* what;
    Codes keys;  // from field 4; the run must end with them
    uint8_t current;
    bool left;  // the leave hook ran for field 4
  } cases[] = {
      {"Tab", {Key::Tab, Key::F10}, 1, true},
      {"the left mouse button", {Key::MouseLeftButton, Key::F10}, 1, true},
      {"Up", {Key::Up, Key::F10}, 3, true},
      {"a key hook's move", {'M', Key::F10}, 2, true},
      {"F10", {Key::F10}, 4, false},
      {"a key hook's take", {'T', Key::F10}, 4, false},
      {"typed and deleted", {'1', Key::Backspace, Key::Tab, Key::F10}, 1, true},
      {"cleared and typed again", {Key::AltD, '-', '2', '0', Key::Tab, Key::F10}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    small = -20;
    Build();
    bool taken = false;
    On_Key = [&](Screen::KeyCode& key, uint8_t& field_no, Fields::RefreshCode&) {
      if (key == 'M') field_no = 2;
      if (key == 'T') taken = Fields::Take_Current_Field();
      if (key == 'M' || key == 'T') key = 0;
    };
    Push_Codes(c.keys);
    bool ended = true;
    try {
      Fields::Process_Input(4);
    } catch (const Console::Headless::InputExhausted&) {
      ended = false;  // a message waited for an answer
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(Console::Headless::Bells(), 0U) << "no message";
    EXPECT_EQ(small, -20);
    EXPECT_EQ(Field(4).EditText, "-20");
    EXPECT_EQ(Current(), c.current);
    EXPECT_EQ(std::count(Calls.begin(), Calls.end(), "leave f4 r0"), c.left ? 1 : 0);
    if (c.keys[0] == 'T') {
      EXPECT_TRUE(taken) << "nothing was refused";
    }
  }
}

// What the field is compared with is the text it was last loaded with or
// stored: after Esc at a message, after a refresh and after a store, leaving
// it again checks nothing; a field that Alt-E emptied while another was
// current stays changed when it is entered, and leaving it stores the empty
// text, as the screen shows it.
TEST_F(Loop, AFieldIsComparedWithItsLastLoadOrStore) {
  // Esc at the message puts -20 back, which Tab then leaves alone.
  small = -20;
  Build();
  Run({'5', Key::Tab, Key::Esc, Key::Tab, Key::F10}, 4);
  EXPECT_EQ(Console::Headless::Bells(), 1U) << "one message, for -205";
  EXPECT_EQ(small, -20);
  EXPECT_EQ(Current(), 1);

  // A key hook's refresh loads -30, which Tab leaves alone.
  Reset();
  Build();
  On_Key = [&](Screen::KeyCode& key, uint8_t&, Fields::RefreshCode& refresh) {
    if (key != 'R') return;
    small = -30;
    refresh = Fields::RefreshAll;
    key = 0;
  };
  Run({'R', Key::Tab, Key::F10}, 4);
  EXPECT_EQ(Console::Headless::Bells(), 0U);
  EXPECT_EQ(small, -30);
  EXPECT_EQ(Current(), 1);

  // Stored once, the text is not stored again: the variable keeps what the
  // leave hook put there the first time, without a refresh.
  Reset();
  Build();
  int leaves = 0;
  On_Leave = [&](uint8_t& field_no, Fields::RefreshCode&) {
    if (field_no == 2 && ++leaves == 1) rec = 99;
  };
  Run({Key::AltD, '9', Key::Tab, Key::ShiftTab, Key::Tab, Key::F10}, 2);
  EXPECT_EQ(rec, 99);
  EXPECT_EQ(Field(2).EditText, "9");

  // Alt-E from field 3 puts the cursor into field 1, which is left empty;
  // the empty record number of field 2 is refused and Esc takes it back;
  // then field 3 and field 4 are left empty: field 4 stores 0.
  Reset();
  Build();
  Run({Key::AltE, 'y', Key::Tab, Key::Tab, Key::Esc, Key::Tab, Key::Tab, Key::Tab, Key::F10}, 3);
  EXPECT_EQ(name.Get(), "") << "field 1 stored empty";
  EXPECT_EQ(rec, 7);
  EXPECT_EQ(small, 0) << "field 4 stored empty";
  EXPECT_EQ(Current(), 1);
}

TEST_F(Loop, AKeyHookMoveAbandonedByAFailedValidationStillActsOnTheKey) {
  Build();
  On_Key = [](Screen::KeyCode& key, uint8_t& field_no, Fields::RefreshCode&) {
    if (key == '5') field_no = 1;
  };
  // 201 is out of range: the message is answered with 'k', then '5' is typed;
  // F10 on 2015 fails too and is answered with Esc, which restores 7.
  Run({Key::End, Key::Backspace, '2', '0', '1', '5', 'k', Key::F10, Key::Esc, Key::F10}, 2);
  EXPECT_EQ(Current(), 2);
  EXPECT_EQ(rec, 7);
  EXPECT_EQ(Field(2).EditText, "7");
  EXPECT_EQ(Console::Headless::Bells(), 3U);
  for (const std::string& c : Calls) EXPECT_EQ(c.find("leave"), std::string::npos) << c;
}

TEST_F(Loop, AKeyHookThatTypedIntoAnInvalidFieldKeepsTheCorrection) {
  Build();
  On_Key = [](Screen::KeyCode& key, uint8_t& field_no, Fields::RefreshCode&) {
    if (key == '5') field_no = 1;
  };
  Run({Key::Backspace, '2', '0', '1', '5', 'k', Key::Backspace, Key::Backspace, Key::Backspace,
       Key::F10},
      2);
  // 2015 with the cursor on the 5: three Backspaces take 1, 0 and 2.
  EXPECT_EQ(Field(2).EditText, "5") << "the 5 was typed in the field that stayed current";
  EXPECT_EQ(rec, 5);
}

TEST_F(Loop, AKeyHookReturningField0EndsTheRunAfterLeaving) {
  Build();
  On_Key = [](Screen::KeyCode& key, uint8_t& field_no, Fields::RefreshCode&) {
    if (key == 'q') {
      field_no = 0;
      key = 0;
    }
  };
  Run({'b', 'q'});
  EXPECT_EQ(Calls, (std::vector<std::string>{"key 98 f1 r0", "key 113 f1 r0", "leave f1 r0"}));
  EXPECT_EQ(name.Get(), "ALPHAB");
  EXPECT_TRUE(Fields::Engine.InputDone);
  EXPECT_EQ(Current(), 1);
}

// A field number that names no field leaves the current field current.
TEST_F(Loop, AHookFieldNumberBeyondTheTableKeepsTheField) {
  Build();
  On_Key = [](Screen::KeyCode& key, uint8_t& field_no, Fields::RefreshCode&) {
    if (key == 'q') {
      field_no = 9;
      key = 0;
    }
  };
  Run({'b', 'q', Key::F10});
  EXPECT_EQ(Calls, (std::vector<std::string>{"key 98 f1 r0", "key 113 f1 r0", "leave f1 r0",
                                             "key 196 f1 r0"}));
  EXPECT_EQ(name.Get(), "ALPHAB");
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(Console::Headless::Attr_At(10, 3), CurrentAttr);
}

struct RedirectCase {
  uint8_t redirect;
  uint8_t current_after_tab;
  bool ended;
};
class LoopRedirect : public Form, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(LoopRedirect, TheLeaveHookRedirectsOrEndsTheMove) {
  const RedirectCase& c = GetParam();
  Build();
  On_Leave = [&](uint8_t& field_no, Fields::RefreshCode&) { field_no = c.redirect; };
  Push_Codes({Key::Tab});
  if (!c.ended) Push_Code(Key::F10);
  Fields::Process_Input(1);
  EXPECT_EQ(Current(), c.current_after_tab);
  EXPECT_EQ(Calls.size(), c.ended ? 2U : 3U);
  EXPECT_EQ(Console::Headless::Pending_Groups(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Targets, LoopRedirect,
                         ::testing::Values(RedirectCase{3, 3, false}, RedirectCase{0, 1, true},
                                           RedirectCase{1, 2, false}),  // 1 is no change
                         [](const auto& p) { return "field" + std::to_string(p.param.redirect); });

// A leave hook's refresh 1 still concerns the field being left.
TEST_F(Loop, LeaveHookRefresh1ReloadsTheFieldBeingLeft) {
  Build();
  On_Leave = [&](uint8_t& field_no, Fields::RefreshCode& refresh) {
    if (field_no == 1) {
      name.Set("CHANGED");
      rec = 99;
      refresh = Fields::RefreshCurrent;
    }
  };
  Run({Key::Tab, Key::F10});
  EXPECT_EQ(Field(1).EditText, "CHANGED");
  EXPECT_EQ(Screen_Text(10, 3, 7), "CHANGED");
  EXPECT_EQ(Console::Headless::Attr_At(10, 3), OtherAttr);
  EXPECT_EQ(Field(2).EditText, "7") << "only the field being left is reloaded";
  EXPECT_EQ(Current(), 2);
}

struct RefreshCase {
  uint8_t code;
  bool current_reloaded, others_reloaded, ended;
};
class LoopRefresh : public Form, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(LoopRefresh, RefreshCodes) {
  const RefreshCase& c = GetParam();
  Build();
  On_Key = [&](Screen::KeyCode& key, uint8_t&, Fields::RefreshCode& refresh) {
    if (key == Key::F2) {
      name.Set("NEW");
      rec = 42;
      refresh = static_cast<Fields::RefreshCode>(c.code);  // a hook may hand back any number
      key = 0;
    }
  };
  Push_Codes({'1', Key::F2});
  if (!c.ended) Push_Code(Key::F10);
  Fields::Process_Input(2);
  EXPECT_EQ(Field(2).EditText, c.current_reloaded ? "42" : "71");
  EXPECT_EQ(Field(1).EditText, c.others_reloaded ? "NEW" : "ALPHA");
  EXPECT_EQ(Screen_Text(10, 3, 3), c.others_reloaded ? "NEW" : "ALP");
  EXPECT_EQ(Console::Headless::Attr_At(10, 4), CurrentAttr) << "the current field is drawn last";
  EXPECT_EQ(Console::Headless::Pending_Groups(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Codes, LoopRefresh,
                         ::testing::Values(RefreshCase{Fields::NoRefresh, false, false, false},
                                           RefreshCase{Fields::RefreshCurrent, true, false, false},
                                           RefreshCase{Fields::RefreshAll, true, true, false},
                                           RefreshCase{Fields::RefreshAllAndEnd, true, true, true},
                                           // numbers without a meaning do nothing
                                           RefreshCase{3, false, false, false},
                                           RefreshCase{100, false, false, false}),
                         [](const auto& p) { return "code" + std::to_string(p.param.code); });

TEST_F(Loop, Refresh99WithAChangeOfFieldStillLeavesTheField) {
  Build();
  On_Key = [](Screen::KeyCode& key, uint8_t& field_no, Fields::RefreshCode& refresh) {
    refresh = Fields::RefreshAllAndEnd;
    field_no = 3;
    key = 0;
  };
  Run({'a'});
  EXPECT_EQ(Calls, (std::vector<std::string>{"key 97 f1 r0", "leave f1 r0"}));
  EXPECT_EQ(Current(), 1) << "the run ended before the move was made";
}

TEST_F(Loop, ALinkOf0EndsTheRunAndALinkToItselfStillLeaves) {
  Build();
  Fields::Add_Field(1, 0, 1, 4, 2, 10, 3);
  Run({'b', Key::Down, Key::Up});
  EXPECT_EQ(Calls, (std::vector<std::string>{"key 98 f1 r0", "key 208 f1 r0", "leave f1 r0",
                                             "key 200 f1 r0", "leave f1 r0"}));
  EXPECT_EQ(name.Get(), "ALPHAB");
  EXPECT_TRUE(Fields::Engine.InputDone);
}

TEST_F(Loop, TabFromAnInvalidFieldKeepsTheCursorThere) {
  Build();
  // 712 is refused and the message answered with 'k'; Home and Del leave 12.
  Run({'1', '2', Key::Tab, 'k', Key::Home, Key::Del, Key::Tab, Key::F10}, 2);
  EXPECT_EQ(Console::Headless::Bells(), 1U);
  EXPECT_EQ(Calls[2], "key 9 f2 r0");
  EXPECT_EQ(Calls[3], "key 199 f2 r0") << "no leave hook after the failed Tab";
  EXPECT_EQ(Calls[6], "leave f2 r0");
  EXPECT_EQ(Current(), 3);
  EXPECT_EQ(rec, 12);
}

TEST_F(Loop, FinishKeyOnAnInvalidFieldBeepsTwiceAndStays) {
  Build();
  Run({Key::AltD, '0', Key::F10, 'k', Key::Backspace, '5', Key::F10}, 2);
  EXPECT_EQ(Console::Headless::Bells(), 2U) << "the validation's beep and the finish key's own";
  EXPECT_EQ(rec, 5);
  EXPECT_EQ(Current(), 2);
  for (const std::string& c : Calls) EXPECT_EQ(c.find("leave"), std::string::npos) << c;
}

// F10 where the screen cannot be shown (the terminal's size notice sends it
// as a Quit event) ends the run where it stands, whatever the field holds:
// 999 typed into 1..200, or a message or a question waiting for its answer,
// which that F10 gives. Nothing is validated again or stored, no hook sees
// that F10, and the key that led to the message is not acted on after it.
TEST_F(Loop, AQuitEndsTheRunWhereItStands) {
  struct Case {
    const char* what;
    Codes keys;  // from field 2, before the quit
    unsigned bells;
    bool take_on_f10 = false;  // the key hook takes the field on F10 and leaves the key
  } cases[] = {
      {"a refused number typed", {'9', '9', '9'}, 0},
      {"its message waiting after Tab", {'9', '9', '9', Key::Tab}, 1},
      {"its message waiting after F10", {'9', '9', '9', Key::F10}, 1},
      {"its message waiting after a key hook's take", {'9', '9', '9', 'T'}, 1},
      {"its message waiting after a key hook's take on F10", {'9', '9', '9', Key::F10}, 1, true},
      {"its message waiting after a key hook's move", {'9', '9', '9', '5'}, 1},
      {"the erase question waiting", {'9', '9', '9', Key::AltE}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Build();
    On_Key = [&c](Screen::KeyCode& key, uint8_t& field_no, Fields::RefreshCode&) {
      if (key == 'T' || (key == Key::F10 && c.take_on_f10)) {
        Fields::Take_Current_Field();
        if (key == 'T') key = 0;
      }
      if (key == '5') field_no = 3;
    };
    Push_Codes(c.keys);
    Console::Event quit;
    quit.Kind = Console::Event::Quit;
    quit.Scan = 68;  // F10
    Console::Headless::Push_Group({quit});
    Fields::Process_Input(2);
    EXPECT_TRUE(Fields::Engine.InputDone);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(Field(2).EditText, "7999");
    EXPECT_EQ(rec, 7);
    EXPECT_EQ(Console::Headless::Bells(), c.bells);
    EXPECT_EQ(Calls.size(), c.keys.size()) << "the quit's F10 reached the key hook";
    for (const std::string& call : Calls) EXPECT_EQ(call.find("leave"), std::string::npos) << call;
  }
}

TEST_F(Loop, AltDClearsTheCurrentFieldOnly) {
  Build();
  Run({Key::AltD, Key::Tab, Key::F10}, 4);
  EXPECT_EQ(small, 0) << "an empty field whose range holds 0 stores 0";
  EXPECT_EQ(Field(1).EditText, "ALPHA");
  EXPECT_EQ(Current(), 1);
}

TEST_F(Loop, AnEmptyRecordNumberIsRefused) {
  Build();
  // Range 1..200: the empty text gets the range message; Esc brings back 7.
  Run({Key::AltD, Key::Tab, Key::Esc, Key::Tab, Key::F10}, 2);
  EXPECT_EQ(rec, 7);
  EXPECT_EQ(Current(), 3);
  EXPECT_EQ(Console::Headless::Bells(), 1U);
}

struct EraseCase {
  const char* what;
  std::function<void()> answer;
  bool erased;
};
class LoopErase : public Form, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(LoopErase, AltEAsksAndEmptiesEveryFieldOnYes) {
  const EraseCase& c = GetParam();
  Build();
  Push_Codes({Key::Tab, Key::Tab, Key::AltE});
  c.answer();
  try {
    Fields::Process_Input(1);
  } catch (const Console::Headless::InputExhausted&) {
  }
  EXPECT_EQ(Console::Headless::Bells(), 1U);
  EXPECT_EQ(Current(), c.erased ? 1 : 3);
  EXPECT_EQ(Field(1).EditText, c.erased ? "" : "ALPHA");
  EXPECT_EQ(Field(4).EditText, c.erased ? "" : "-5");
  EXPECT_EQ(Screen_Text(10, 3, 15), c.erased ? Pads(15) : "ALPHA" + Pads(10));
  EXPECT_EQ(Screen_Text(10, 6, 6), c.erased ? Pads(6) : "-5" + Pads(4));
  EXPECT_EQ(Console::Headless::Attr_At(10, 3), c.erased ? CurrentAttr : OtherAttr);
  EXPECT_EQ(Field(1).CursorPos, c.erased ? 1 : 6);
  EXPECT_EQ(name.Get(), "ALPHA") << "the variables keep their values";
  EXPECT_EQ(small, -5);
  EXPECT_EQ(Calls.size(), 5U) << "no leave hook for the erase";
  EXPECT_EQ(Console::Headless::Row_Text(24), std::string(80, ' ')) << "the prompt row is put back";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LoopErase,
    ::testing::Values(EraseCase{"Y", [] { Console::Headless::Push_Key('Y'); }, true},
                      EraseCase{"y", [] { Console::Headless::Push_Key('y'); }, true},
                      EraseCase{"n", [] { Console::Headless::Push_Key('n'); }, false},
                      EraseCase{"Esc", [] { Console::Headless::Push_Key(Key::Esc); }, false},
                      EraseCase{"Enter", [] { Console::Headless::Push_Key(Key::Enter); }, false},
                      EraseCase{"MouseMovedUp",
                                [] {
                                  Console::Headless::Push_Mouse(40, 13, 0);
                                  Console::Headless::Push_Mouse(40, 11, 0);
                                },
                                false}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(Loop, AltEShowsItsQuestionOnTheMessageRow) {
  Build();
  EXPECT_THROW(Run({Key::AltE}), Console::Headless::InputExhausted);
  EXPECT_EQ(
      Console::Headless::Row_Text(24),
      std::string(20, ' ') + "Erase all entries!  Are you sure? (Y/N)" + std::string(21, ' '));
  EXPECT_EQ(Console::Headless::Attr_At(1, 24), MessageAttr);
  EXPECT_EQ(Console::Headless::Attr_At(80, 24), MessageAttr);
}

TEST_F(Loop, TheRunShowsTheLineCursorAndInsToggles) {
  Build();
  Table().Settings.InsertMode = false;
  uint8_t top = 0, bottom = 0;
  Run({Key::Ins, Key::F10});
  Console::Cursor_Shape(top, bottom);
  EXPECT_EQ(top, 6);
  EXPECT_TRUE(Table().Settings.InsertMode);
  Run({Key::Ins, Key::F10});
  Console::Cursor_Shape(top, bottom);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 7);
  EXPECT_FALSE(Table().Settings.InsertMode);
  // The next run starts with the line cursor although typing overwrites.
  Push_Code(Key::F10);
  Fields::Process_Input(1);
  Console::Cursor_Shape(top, bottom);
  EXPECT_EQ(top, 6);
  EXPECT_FALSE(Table().Settings.InsertMode);
}

TEST_F(Loop, AfterDisposeAndCreateTheHooksAreTheDoNothingOnes) {
  Build();
  Fields::Dispose_Fields();
  Build(false);
  Run({Key::Tab, Key::F10});
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(Current(), 2);
}

}  // namespace
}  // namespace FieldsTest
