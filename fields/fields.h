// The form input engine: tables of input fields bound to application
// variables, run by one input loop.
#pragma once

#include <cstdint>

#include "screen/keys.h"
#include "screen/screen.h"

namespace Fields {

using Screen::KeyCode;
using Screen::Text;

constexpr uint8_t MaxInputFields = 40;
constexpr uint8_t MaxTables = 10;
constexpr int ErrorExitCode = 70;  // a programming error must not look like success

// A text variable of the application: a length byte followed by `capacity`
// character bytes (capacity 15, 78 or 255). Bytes after the length are kept.
struct TextVar {
  uint8_t* data = nullptr;
  uint8_t capacity = 0;
};

using LeaveHookProc = void (*)(uint8_t& field_no, uint8_t& refresh);
using KeyHookProc = void (*)(uint8_t& key, uint8_t& field_no, uint8_t& refresh);
using CursorShapeProc = void (*)(bool insert_mode);

enum FieldKind : uint8_t { Unbound = 0, TextKind = 1, IntegerKind = 4 };

struct InputField {
  uint8_t UpLink = 0;
  uint8_t DownLink = 0;
  uint8_t LeftLink = 0;
  uint8_t RightLink = 0;
  uint8_t X = 1;
  uint8_t Y = 1;
  uint8_t CursorCol = 1;
  uint8_t CursorPos = 1;
  uint8_t InputCount = 0;
  Text EditText;  // at most 80 characters
  Text Picture;   // at most 255 characters
  uint8_t Kind = Unbound;
  TextVar TextVariable;            // Kind 1
  int16_t* IntVariable = nullptr;  // Kind 4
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

// Engine state.
extern uint8_t ActiveTable;
extern bool TablesCreated;
extern InputTable* Tables[MaxTables + 1];  // slots 1..MaxTables

// Start-up step: no table exists yet. Also puts the engine back for tests:
// every table and field is released and all state is reset.
void Init_Engine();

// Test seam for the engine's memory requests: the number of requests that
// still succeed before one fails; negative (the start-up value): none fails.
extern int Fail_Allocation_After;

// The values every DisplaySettings member has in a new or disposed table.
DisplaySettings Initial_Settings();
// The default CursorShapeProc: the line cursor for insert, the block for overwrite.
void Default_Cursor_Shape(bool insert_mode);
// Bytes of memory the system can still give (MemAvailable, else free RAM).
double Memory_Available();

// Definition (the table and its fields).
void Create_Tables(uint8_t count);
void Create_Fields(uint8_t count);
void Add_Field(uint8_t id, uint8_t up, uint8_t down, uint8_t left, uint8_t right, uint8_t x,
               uint8_t y);
void Dispose_Fields();
void Assign_Leave_Hook(LeaveHookProc hook);
void Assign_Key_Hook(KeyHookProc hook);
void Check_Field_ID(uint8_t id);
[[noreturn]] void Report_Error(uint8_t code, double value);

// Field kinds, pictures and validation.
void String_Field(uint8_t id, TextVar var, const Text& picture);
void Integer_Field(uint8_t id, int16_t* var, const Text& picture, int16_t min, int16_t max);
uint8_t Count_Inputs(const Text& picture);
uint8_t Input_Index(const Text& text, const Text& picture);
void Cursor_To_End(uint8_t id);
void Load_Field(uint8_t id);
Text Merge_Picture(const Text& text, const Text& picture);
uint8_t Validate_Field(uint8_t id);
// The picture of an integer field bound with an empty one.
extern const char* const DefaultIntegerPicture;
// Whether the picture character accepts a typed character there.
bool Picture_Accepts(char picture, char ch);
// What leaving an integer field with `text` and the range min..max shows: the
// message of the refusal, or an empty text when the text is accepted.
Text Integer_Problem(const Text& text, int16_t min, int16_t max);
void Store_Field(uint8_t id);
void Beep();

// The input loop.
void Process_Input(uint8_t start_field);
void Process_Key();
void Move_To_Field(uint8_t target);
void Refresh_Fields(uint8_t code);
void Finish_Input();
void Draw_Field(uint8_t field_no, uint8_t fg, uint8_t bg);
void Draw_All_Fields();
void Clear_Field(uint8_t field_no);
void Erase_All_Fields();
extern bool InputDone;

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

// The active table and a field of it (no test made).
InputTable& Table();
InputField& Field(uint8_t id);

}  // namespace Fields
