// Line editing of the current field. CursorPos indexes EditText from 1;
// CursorCol is the screen column of input position CursorPos, so the cursor
// never rests on a literal of the picture.
#include "fields/fields.h"

namespace Fields {

namespace {

InputField& Current() {
  return Field(Table().Settings.CurrentField);
}

// The picture character under the cursor; 0 beyond the picture.
char Under_Cursor(const InputField& f) {
  const int index = f.CursorCol - f.X;  // 0-based place in the picture
  if (index < 0 || static_cast<size_t>(index) >= f.Picture.size()) return 0;
  return f.Picture[static_cast<size_t>(index)];
}

// The most characters typing may give the field.
size_t Text_Limit(const InputField& f) {
  return f.InputCount < MaxEditText ? f.InputCount : MaxEditText;
}

}  // namespace

void Cursor_Right() {
  InputField& f = Current();
  if (f.CursorPos <= f.EditText.size() && f.CursorPos < f.InputCount) {
    ++f.CursorPos;
    const int last = f.X + static_cast<int>(f.Picture.size()) - 1;
    do {
      ++f.CursorCol;
    } while (f.CursorCol < last && !Is_Input_Position(Under_Cursor(f)));
  }
}

void Cursor_Left() {
  InputField& f = Current();
  if (f.CursorPos > 1) {
    --f.CursorPos;
    do {
      --f.CursorCol;
    } while (f.CursorCol > f.X && !Is_Input_Position(Under_Cursor(f)));
  }
}

void Cursor_Home() {
  InputField& f = Current();
  uint16_t before = 0;
  do {
    before = f.CursorCol;
    Cursor_Left();
  } while (f.CursorCol != before);
}

void Delete_At_Cursor() {
  InputField& f = Current();
  if (f.CursorPos <= f.EditText.size()) f.EditText.erase(f.CursorPos - 1U, 1);
}

void Delete_Before_Cursor() {
  InputField& f = Current();
  if (f.CursorPos > 1) {
    Cursor_Left();
    Delete_At_Cursor();
  }
}

void Accept_Char(char ch) {
  InputField& f = Current();
  const char picture = Under_Cursor(f);
  if (picture == '!' && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  if (!Picture_Accepts(picture, ch)) {
    Beep();
    return;
  }
  if (Table().Settings.InsertMode) {
    Insert_Char(ch);
  } else {
    Overwrite_Char(ch);
  }
}

void Insert_Char(char ch) {
  InputField& f = Current();
  if (f.EditText.size() >= Text_Limit(f)) {
    Beep();  // the field is full
    return;
  }
  size_t at = f.CursorPos - 1U;
  if (at > f.EditText.size()) at = f.EditText.size();
  f.EditText.insert(at, 1, ch);
  Cursor_Right();
}

void Overwrite_Char(char ch) {
  InputField& f = Current();
  if (f.CursorPos <= f.EditText.size()) {
    f.EditText[f.CursorPos - 1U] = ch;
  } else if (f.EditText.size() < MaxEditText) {
    f.EditText.push_back(ch);
  } else {
    Beep();
    return;
  }
  Cursor_Right();
}

void Toggle_Insert() {
  DisplaySettings& s = Table().Settings;
  s.InsertMode = !s.InsertMode;
  s.CursorShape(s.InsertMode);
}

}  // namespace Fields
