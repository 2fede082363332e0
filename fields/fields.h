// fields/: the form input engine, this header its whole interface: tables
// of input fields bound to application variables (tables.cpp), their kinds
// and pictures (kinds.cpp), the line editing of a field (editing.cpp) and the
// one input loop with its hooks (loop.cpp).
//
// The form input engine: tables of input fields bound to application
// variables, run by one input loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/exit_codes.h"
#include "base/number.h"
#include "base/picture.h"
#include "screen/keys.h"
#include "screen/screen.h"

namespace Fields {

using Base::Text;
using Screen::KeyCode;

constexpr uint8_t MaxInputFields = 40;
constexpr uint8_t MaxTables = 10;
constexpr int ErrorExitCode = Base::EngineErrorExitCode;  // a programming error
constexpr size_t MaxEditText = 80;       // the most characters a field's text holds
constexpr uint8_t DefaultPadChar = 250;  // the middle dot of code page 437

// The picture characters and the form's reading of a number are the
// engine's routines; the base holds them, below the record file and the
// tables, which check their cells as the form checks typing: the input
// positions (! # * @), what each accepts, how many a picture has, the picture
// of an integer field bound with an empty one, and the number of a number
// field's text (Base::Read_Number).
using Base::Count_Inputs;
using Base::DefaultIntegerPicture;
using Base::Is_Input_Position;
using Base::Picture_Accepts;
using Base::Read_Number;

// A text variable of the application: a length byte followed by `Capacity`
// character bytes (capacity 15, 78 or 255). Bytes after the length are kept.
struct TextVar {
  uint8_t* Data = nullptr;
  uint8_t Capacity = 0;
};

// The refresh code a hook hands back: what the engine reloads from the
// variables and redraws before it goes on with the key.
enum RefreshCode : uint8_t {
  NoRefresh = 0,
  RefreshCurrent = 1,    // the current field
  RefreshAll = 2,        // every field
  RefreshAllAndEnd = 99  // every field, then the run ends
};

// What the validation of a field found.
enum Validation : uint8_t {
  Valid = 0,          // the text may be stored
  KeptToCorrect = 1,  // refused; the text stays for the user to correct
  Restored = 2        // refused; the user took the variable's value back (Esc)
};

// The numbers of the engine's error reports (Report_Error).
enum ErrorNumber : uint8_t {
  BadFieldCount = 1,     // Create_Fields with a count outside 1..MaxInputFields
  NoMemory = 2,          // a table or field record could not be obtained
  NoFields = 3,          // a field operation before Create_Fields
  BadFieldId = 4,        // a field number outside the table
  BadPlace = 6,          // Add_Field outside the screen
  NothingToDispose = 10  // Dispose_Fields with no fields
};

using LeaveHookProc = void (*)(uint8_t& FieldNo, RefreshCode& Refresh);
using KeyHookProc = void (*)(KeyCode& Key, uint8_t& FieldNo, RefreshCode& Refresh);
using CursorShapeProc = void (*)(bool insert_mode);

enum FieldKind : uint8_t { Unbound = 0, TextKind = 1, IntegerKind = 4 };

struct InputField {
  uint8_t UpLink = 0;
  uint8_t DownLink = 0;
  uint8_t LeftLink = 0;
  uint8_t RightLink = 0;
  uint8_t X = 1;
  uint8_t Y = 1;
  // The column is wider than a byte: X plus a long picture with literals
  // reaches past column 255.
  uint16_t CursorCol = 1;
  uint8_t CursorPos = 1;
  uint8_t InputCount = 0;
  Text EditText;  // at most MaxEditText characters
  Text Picture;   // at most 255 characters
  // The text as it was last loaded from the variable or stored into it:
  // EditText differs from it only after the user changed the field.
  Text SyncedText;
  uint8_t Kind = Unbound;
  TextVar TextVariable;            // TextKind
  int16_t* IntVariable = nullptr;  // IntegerKind
  int16_t MaxValue = 0;
  int16_t MinValue = 0;
};

struct DisplaySettings {
  uint8_t CurrentFieldFg;
  uint8_t CurrentFieldBg;
  uint8_t OtherFieldFg;
  uint8_t OtherFieldBg;
  uint8_t MessageFg;
  uint8_t MessageBg;
  uint8_t FieldCount;
  uint8_t CurrentField;
  bool FieldsCreated;
  bool FieldsShown;
  bool BeepOn;
  uint8_t PadChar;
  uint8_t MessageRow;
  bool InsertMode;
  LeaveHookProc LeaveHook;
  KeyHookProc KeyHook;
  CursorShapeProc CursorShape;
  KeyCode FinishKey;
};

struct InputTable {
  InputField* Fields[MaxInputFields + 1] = {};  // slots 1..MaxInputFields
  DisplaySettings Settings;
};

// The engine's state.
struct EngineState {
  uint8_t ActiveTable = 1;                 // the table every operation works on
  bool TablesCreated = false;              // Create_Tables has run (Create_Fields runs it first)
  InputTable* Tables[MaxTables + 1] = {};  // slots 1..MaxTables
  bool InputDone = false;                  // the running input loop ends after this key
};
extern EngineState Engine;

// The form engine's test seam: what a test changes to make the engine's
// calls fail. The program never changes it.
struct EngineSeam {
  // The number of memory requests that still succeed before one fails;
  // negative (the start-up value): none fails.
  int FailAllocationAfter = -1;
};
extern EngineSeam Seam;

// Start-up step: no table exists yet. Also puts the engine back for tests:
// every table and field is released and all state, the seam's too, is reset.
void Init_Engine();

// The values every DisplaySettings member has in a new or disposed table.
DisplaySettings Initial_Settings();
// The default CursorShapeProc: the line cursor for insert, the block for overwrite.
void Default_Cursor_Shape(bool insert_mode);

// Definition (the table and its fields).
void Create_Tables(uint8_t count);
void Create_Fields(uint8_t count);
void Add_Field(uint8_t id, uint8_t up, uint8_t down, uint8_t left, uint8_t right, uint8_t x,
               uint8_t y);
void Dispose_Fields();
void Assign_Leave_Hook(LeaveHookProc hook);
void Assign_Key_Hook(KeyHookProc hook);
// Reports NoFields or BadFieldId unless `id` names a field of the active table.
void Check_Field_ID(uint8_t id);
// A programming error: the numbered message on row 12 until a key is pressed,
// then the program ends with ErrorExitCode. `value` is the number the message
// names (a count, a size, a field number).
[[noreturn]] void Report_Error(uint8_t code, double value);

// Field kinds, pictures and validation.
void String_Field(uint8_t id, TextVar var, const Text& picture);
void Integer_Field(uint8_t id, int16_t* var, const Text& picture, int16_t min, int16_t max);
// Puts the cursor after the text, or on the last input position of a full field.
void Cursor_To_End(uint8_t id);
// The field's text from its variable, the cursor after it.
void Load_Field(uint8_t id);
// The text as shown: the characters in the input positions, the pad character
// in those beyond the text, the literals as they are.
Text Merge_Picture(const Text& text, const Text& picture);
// An integer field's text against its range; a refusal shows its message and
// waits for the answer. Text fields always pass.
Validation Validate_Field(uint8_t id);
// What leaving an integer field with `text` and the range min..max shows: the
// message of the refusal, or an empty text when the text is accepted.
Text Integer_Problem(const Text& text, int16_t min, int16_t max);
// The field's text into its variable.
void Store_Field(uint8_t id);
// Whether the field's text differs from the one it held when it was last
// loaded from its variable or stored into it: typed, deleted or cleared
// since. An unchanged field is left without being validated or stored, so a
// variable holding a value outside the field's range never keeps the cursor.
bool Field_Changed(uint8_t id);
// The error tone, when the active table has BeepOn.
void Beep();

// The input loop.
// Runs the active table from `start_field` until Engine.InputDone.
void Process_Input(uint8_t start_field);
// One key: the key hook, its refresh and move, then the key's own action.
void Process_Key();
// Leaves the current field (validate and store when it changed, then the
// leave hook) for `target`; 0 ends the run.
void Move_To_Field(uint8_t target);
// Takes the current field, when it changed, as leaving it would (validation
// with its message, the store into its variable, the leave hook and its
// refresh), but the field stays current. An unchanged field is not taken at
// all: no validation, no store, no hook. False when the validation refused
// it: nothing was stored and no hook was called. For a key hook whose command
// needs what the screen shows.
bool Take_Current_Field();
// Carries out a RefreshCode; other numbers (a hook may cast one) do nothing.
void Refresh_Fields(RefreshCode code);
// The finish key: the current field is stored when it changed and is valid,
// and the run ends; a refused field keeps the run going.
void Finish_Input();
void Draw_Field(uint8_t field_no, uint8_t fg, uint8_t bg);
void Draw_All_Fields();
void Clear_Field(uint8_t field_no);
void Erase_All_Fields();

// Line editing of the current field.
void Cursor_Right();
void Cursor_Left();
void Cursor_Home();
void Delete_At_Cursor();
void Delete_Before_Cursor();
void Accept_Char(char ch);
void Insert_Char(char ch);
void Overwrite_Char(char ch);
void Toggle_Insert();

// Whether the active table exists and has its fields.
bool Fields_Exist();
// The active table and a field of it (no test made).
InputTable& Table();
InputField& Field(uint8_t id);

}  // namespace Fields
