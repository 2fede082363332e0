// The input loop: keys, hooks, refreshes and moves between fields.
#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "fields/fields.h"
#include "screen/convert.h"
#include "screen/regions.h"

namespace Fields {

namespace {

DisplaySettings& S() {
  return Table().Settings;
}

void Show_Current() {
  InputField& f = Field(S().CurrentField);
  Draw_Field(S().CurrentField, S().CurrentFieldFg, S().CurrentFieldBg);
  // A column past 255 is past the screen's edge too, where the console
  // leaves the cursor as it is.
  Screen::Place_Cursor(static_cast<uint8_t>(std::min<uint16_t>(f.CursorCol, UINT8_MAX)), f.Y);
}

void Act_On_Key(KeyCode key) {
  using namespace Screen::Key;
  const InputField& f = Field(S().CurrentField);
  switch (key) {
    case Tab:
    case Enter:
    case CtrlRight:
    case MouseRight:
    case MouseLeftButton:
      Move_To_Field(f.RightLink);
      break;
    case ShiftTab:
    case CtrlLeft:
    case MouseLeft:
      Move_To_Field(f.LeftLink);
      break;
    case Up:
    case MouseUp:
      Move_To_Field(f.UpLink);
      break;
    case Down:
    case MouseDown:
      Move_To_Field(f.DownLink);
      break;
    case Backspace:
      Delete_Before_Cursor();
      break;
    case Del:
      Delete_At_Cursor();
      break;
    case Left:
      Cursor_Left();
      break;
    case Right:
      Cursor_Right();
      break;
    case Home:
      Cursor_Home();
      break;
    case End:
      Cursor_To_End(S().CurrentField);
      break;
    case Ins:
      Toggle_Insert();
      break;
    case AltD:
      Clear_Field(S().CurrentField);
      break;
    case AltE:
      Erase_All_Fields();
      break;
    default:
      if (key >= 32 && key <= 126) {
        Accept_Char(static_cast<char>(key));
      } else {
        Beep();
      }
      break;
  }
}

// F10 where the screen could not be shown (console/console.h) ends the run
// where it stands: nothing more is validated or stored and no hook is
// called; the program's usual shutdown follows the run.
bool Ended_By_Quit() {
  if (!Console::Quit_Asked()) return false;
  Engine.InputDone = true;
  return true;
}

// Stores the field when it changed and its text passes; false when the
// validation refused it. An unchanged field is neither validated nor stored.
bool Store_If_Changed(uint8_t id) {
  if (!Field_Changed(id)) return true;
  if (Validate_Field(id) != Valid) return false;
  Store_Field(id);
  return true;
}

}  // namespace

void Draw_Field(uint8_t field_no, uint8_t fg, uint8_t bg) {
  const InputField& f = Field(field_no);
  Screen::Put_Text(f.X, f.Y, fg, bg, Merge_Picture(f.EditText, f.Picture));
}

void Draw_All_Fields() {
  for (uint8_t i = 1; i <= S().FieldCount; ++i) Draw_Field(i, S().OtherFieldFg, S().OtherFieldBg);
  S().FieldsShown = true;
}

void Process_Input(uint8_t start_field) {
  // Running a table without fields is a programming error like any other.
  if (!Fields_Exist()) Report_Error(NoFields, 0);
  if (!S().FieldsShown) Draw_All_Fields();
  S().CurrentField = (start_field >= 1 && start_field <= S().FieldCount) ? start_field : 1;
  Show_Current();
  Engine.InputDone = false;
  Screen::Line_Cursor();
  while (!Engine.InputDone && !Ended_By_Quit()) Process_Key();
}

void Process_Key() {
  KeyCode key = Screen::Await_Key();
  if (Ended_By_Quit()) return;
  uint8_t field_no = S().CurrentField;
  RefreshCode refresh = NoRefresh;
  S().KeyHook(key, field_no, refresh);
  Refresh_Fields(refresh);
  if (field_no != S().CurrentField) Move_To_Field(field_no);
  // A message on the way (a refused field) may have been answered by that F10.
  if (key == S().FinishKey && !Ended_By_Quit()) Finish_Input();
  if (key != 0 && !Engine.InputDone && !Ended_By_Quit()) Act_On_Key(key);
  Show_Current();
}

void Move_To_Field(uint8_t target) {
  const uint8_t leaving = S().CurrentField;
  if (!Store_If_Changed(leaving)) return;
  Draw_Field(leaving, S().OtherFieldFg, S().OtherFieldBg);
  uint8_t field_no = leaving;
  RefreshCode refresh = NoRefresh;
  S().LeaveHook(field_no, refresh);
  if (field_no != leaving) target = field_no;
  Refresh_Fields(refresh);
  if (Engine.InputDone) return;
  if (target == 0) {
    Engine.InputDone = true;
    return;
  }
  // A number that names no field keeps the field being left current.
  if (target <= S().FieldCount) S().CurrentField = target;
  Show_Current();
}

bool Take_Current_Field() {
  const uint8_t current = S().CurrentField;
  if (!Field_Changed(current)) return true;
  if (Validate_Field(current) != Valid) return false;
  Store_Field(current);
  // The hook is told the field being left, but no move follows: a field
  // number it returns is not followed.
  uint8_t field_no = current;
  RefreshCode refresh = NoRefresh;
  S().LeaveHook(field_no, refresh);
  Refresh_Fields(refresh);
  return true;
}

void Refresh_Fields(RefreshCode code) {
  switch (code) {
    case RefreshCurrent:
      Load_Field(S().CurrentField);
      Draw_Field(S().CurrentField, S().OtherFieldFg, S().OtherFieldBg);
      break;
    case RefreshAll:
    case RefreshAllAndEnd:
      for (uint8_t i = 1; i <= S().FieldCount; ++i) Load_Field(i);
      Draw_All_Fields();
      if (code == RefreshAllAndEnd) Engine.InputDone = true;
      break;
    default:
      break;
  }
}

void Finish_Input() {
  if (!Store_If_Changed(S().CurrentField)) return;
  Engine.InputDone = true;
}

void Clear_Field(uint8_t field_no) {
  Field(field_no).EditText.clear();
  Cursor_To_End(field_no);
}

void Erase_All_Fields() {
  Beep();
  KeyCode answer = 0;
  Screen::Prompt_Box(
      1, S().MessageRow, S().MessageFg, S().MessageBg,
      Screen::Pad_Centred("Erase all entries!  Are you sure? (Y/N)", Screen::Screen_Columns, ' '),
      answer);
  if (answer != 'Y' && answer != 'y') return;
  for (uint8_t i = 1; i <= S().FieldCount; ++i) Clear_Field(i);
  Draw_All_Fields();
  S().CurrentField = 1;
}

}  // namespace Fields
