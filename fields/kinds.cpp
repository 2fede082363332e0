// Field kinds: binding to a variable, loading, showing through the picture,
// validating and storing.
#include <cstdint>

#include "console/console.h"
#include "fields/fields.h"
#include "screen/convert.h"
#include "screen/regions.h"

namespace Fields {

namespace {

constexpr unsigned BeepHz = 750;

uint8_t Pad_Char() {
  return Engine.Tables[Engine.ActiveTable] ? Table().Settings.PadChar : DefaultPadChar;
}

// Shows a message centred on the message row and gives the answer key.
KeyCode Show_Prompt(const Text& message) {
  const DisplaySettings& s = Table().Settings;
  KeyCode key = 0;
  Screen::Prompt_Box(1, s.MessageRow, s.MessageFg, s.MessageBg,
                     Screen::Pad_Centred(message, Screen::Screen_Columns, ' '), key);
  return key;
}

// After a refused text: Esc takes the variable's value back, any other key
// leaves the text to be corrected.
Validation Refuse(uint8_t id, const Text& message) {
  Beep();
  if (Show_Prompt(message) == Screen::Key::Esc) {
    Load_Field(id);
    return Restored;
  }
  return KeptToCorrect;
}

Text Range_Message(int16_t min, int16_t max) {
  Text m = "Error value must be in the range " + Screen::Integer_Text(min) + " to " +
           Screen::Integer_Text(max) + " - press any key & correct";
  if (m.size() > Screen::Screen_Columns) m.resize(Screen::Screen_Columns);
  return m;
}

}  // namespace

Text Integer_Problem(const Text& text, int16_t min, int16_t max) {
  if (text.empty()) {
    // An empty integer field stores 0: accepted only when 0 lies in the range,
    // so that a field such as a record number never stores a value it refuses.
    if (min <= 0 && max >= 0) return "";
    return Range_Message(min, max);
  }
  int32_t v = 0;
  if (!Read_Number(text, v)) return "Invalid number - press any key ... and make correction!";
  if (v < min || v > max) return Range_Message(min, max);
  return "";
}

void String_Field(uint8_t id, TextVar var, const Text& picture) {
  Check_Field_ID(id);
  InputField& f = Field(id);
  f.Kind = TextKind;
  f.TextVariable = var;
  f.IntVariable = nullptr;
  f.Picture = picture.size() > 255 ? picture.substr(0, 255) : picture;
  f.InputCount = Count_Inputs(f.Picture);
  Load_Field(id);
}

void Integer_Field(uint8_t id, int16_t* var, const Text& picture, int16_t min, int16_t max) {
  Check_Field_ID(id);
  InputField& f = Field(id);
  f.Kind = IntegerKind;
  f.IntVariable = var;
  f.TextVariable = TextVar{};
  f.Picture = picture.empty() ? Text(DefaultIntegerPicture) : picture.substr(0, 255);
  f.InputCount = Count_Inputs(f.Picture);
  f.MaxValue = (max != 0 && max >= min) ? max : static_cast<int16_t>(32767);
  f.MinValue = min;
  Load_Field(id);
}

// The cursor goes onto the input position after the text, or onto the last
// one when the text fills the field. Pictures with literals keep the cursor
// on an input position: the column is that of input position CursorPos.
void Cursor_To_End(uint8_t id) {
  InputField& f = Field(id);
  const size_t len = f.EditText.size();
  size_t pos = len + 1;
  if (f.InputCount > 0 && pos > f.InputCount) pos = f.InputCount;
  if (f.InputCount == 0) pos = 1;
  f.CursorPos = static_cast<uint8_t>(pos);
  size_t index = 1;  // place in the picture of input position `pos`
  size_t seen = 0;
  for (size_t i = 1; i <= f.Picture.size(); ++i) {
    if (Is_Input_Position(f.Picture[i - 1]) && ++seen == pos) {
      index = i;
      break;
    }
  }
  f.CursorCol = static_cast<uint16_t>(f.X + index - 1);
}

void Load_Field(uint8_t id) {
  InputField& f = Field(id);
  Text t;
  if (f.Kind == TextKind && f.TextVariable.Data) {
    // A length byte above the capacity counts as the capacity.
    size_t n = f.TextVariable.Data[0];
    if (n > f.TextVariable.Capacity) n = f.TextVariable.Capacity;
    t.assign(reinterpret_cast<const char*>(f.TextVariable.Data + 1), n);
  } else if (f.Kind == IntegerKind && f.IntVariable && *f.IntVariable != 0) {
    t = Screen::Integer_Text(*f.IntVariable);
  }
  if (t.size() > MaxEditText) t.resize(MaxEditText);
  f.EditText = t;
  f.SyncedText = t;
  Cursor_To_End(id);
}

Text Merge_Picture(const Text& text, const Text& picture) {
  Text result(picture.size(), ' ');
  size_t literals = 0;
  const char pad = static_cast<char>(Pad_Char());
  for (size_t i = 0; i < picture.size(); ++i) {
    if (Is_Input_Position(picture[i])) {
      const size_t j = i - literals;
      result[i] = j < text.size() ? text[j] : pad;
    } else {
      result[i] = picture[i];
      ++literals;
    }
  }
  return result;
}

Validation Validate_Field(uint8_t id) {
  InputField& f = Field(id);
  if (f.Kind != IntegerKind) return Valid;
  const Text message = Integer_Problem(f.EditText, f.MinValue, f.MaxValue);
  return message.empty() ? Valid : Refuse(id, message);
}

void Store_Field(uint8_t id) {
  InputField& f = Field(id);
  if (f.Kind == TextKind && f.TextVariable.Data) {
    // Only what fits the variable is kept; the bytes after the new length
    // stay as they are.
    size_t n = f.EditText.size();
    if (n > f.TextVariable.Capacity) n = f.TextVariable.Capacity;
    f.TextVariable.Data[0] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) f.TextVariable.Data[1 + i] = static_cast<uint8_t>(f.EditText[i]);
  } else if (f.Kind == IntegerKind && f.IntVariable) {
    *f.IntVariable = Screen::Text_To_Integer(f.EditText);
  }
  f.SyncedText = f.EditText;
}

bool Field_Changed(uint8_t id) {
  const InputField& f = Field(id);
  return f.EditText != f.SyncedText;
}

void Beep() {
  if (!Engine.Tables[Engine.ActiveTable] || !Table().Settings.BeepOn) return;
  // On a terminal the 750 Hz tone is the terminal's bell, which lasts as long
  // as the terminal decides; a pause of our own would only hold up the input.
  Console::Sound(BeepHz);
  Console::No_Sound();
}

}  // namespace Fields
