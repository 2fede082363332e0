// The engine's tables and fields: creation, placement, release, the hooks
// and the report of a programming error.
#include <cstring>
#include <new>

#include "console/console.h"
#include "fields/fields.h"
#include "screen/convert.h"
#include "screen/regions.h"

namespace Fields {

EngineState Engine;
EngineSeam Seam;

namespace {

constexpr uint8_t ErrorRow = 12;  // the middle of the screen

void No_Leave(uint8_t&, RefreshCode&) {}
void No_Key(KeyCode&, uint8_t&, RefreshCode&) {}

// One memory request; the seam lets a test make it fail.
template <typename T>
T* Obtain() {
  if (Seam.FailAllocationAfter == 0) return nullptr;
  if (Seam.FailAllocationAfter > 0) --Seam.FailAllocationAfter;
  return new (std::nothrow) T();
}

void Release_Fields(InputTable& table) {
  for (InputField*& f : table.Fields) {
    delete f;
    f = nullptr;
  }
}

}  // namespace

void Default_Cursor_Shape(bool insert_mode) {
  if (insert_mode) {
    Screen::Line_Cursor();
  } else {
    Screen::Block_Cursor();
  }
}

DisplaySettings Initial_Settings() {
  DisplaySettings s;
  s.CurrentFieldFg = Screen::Colour::White;
  s.CurrentFieldBg = Screen::Colour::Blue;
  s.OtherFieldFg = Screen::Colour::Blue;
  s.OtherFieldBg = Screen::Colour::LightGrey;
  s.MessageFg = Screen::Colour::Yellow;
  s.MessageBg = Screen::Colour::Red;
  s.FieldCount = MaxInputFields;
  s.CurrentField = 1;
  s.FieldsCreated = false;
  s.FieldsShown = false;
  s.BeepOn = true;
  s.PadChar = DefaultPadChar;
  s.MessageRow = 24;
  s.InsertMode = true;
  s.LeaveHook = No_Leave;
  s.KeyHook = No_Key;
  s.CursorShape = Default_Cursor_Shape;
  s.FinishKey = Screen::Key::F10;
  return s;
}

void Init_Engine() {
  for (InputTable*& t : Engine.Tables) {
    if (t) Release_Fields(*t);
    delete t;
  }
  Engine = EngineState{};
  Seam = EngineSeam{};
}

namespace {
// Whether the active table has been made; the operations that write into
// it report NoFields when it has not.
bool Table_Exists() {
  return Engine.TablesCreated && Engine.Tables[Engine.ActiveTable];
}
}  // namespace

bool Fields_Exist() {
  return Table_Exists() && Table().Settings.FieldsCreated;
}

InputTable& Table() {
  return *Engine.Tables[Engine.ActiveTable];
}
InputField& Field(uint8_t id) {
  return *Table().Fields[id];
}

void Create_Tables(uint8_t count) {
  if (count >= 1 && count <= MaxTables) {
    for (uint8_t i = 1; i <= count; ++i) {
      InputTable* t = Obtain<InputTable>();
      if (!t) Report_Error(NoMemory, static_cast<double>(sizeof(InputTable)));
      if (Engine.Tables[i]) {
        Release_Fields(*Engine.Tables[i]);
        delete Engine.Tables[i];
      }
      t->Settings = Initial_Settings();
      Engine.Tables[i] = t;
    }
  }
  Engine.TablesCreated = true;
}

void Create_Fields(uint8_t count) {
  if (!Engine.TablesCreated) Create_Tables(1);
  if (count < 1 || count > MaxInputFields) Report_Error(BadFieldCount, count);
  // Create_Tables with a count outside 1..MaxTables made no table.
  if (!Table_Exists()) Report_Error(NoFields, 0);
  InputTable& table = Table();
  // A table that still has fields gives them up first.
  Release_Fields(table);
  for (uint8_t id = 1; id <= count; ++id) {
    InputField* f = Obtain<InputField>();
    if (!f) Report_Error(NoMemory, static_cast<double>(sizeof(InputField)));
    table.Fields[id] = f;  // Kind 0, no variable, empty texts, no input position
  }
  table.Settings.FieldCount = count;
  table.Settings.FieldsCreated = true;
}

void Check_Field_ID(uint8_t id) {
  if (!Fields_Exist()) Report_Error(NoFields, 0);
  if (id == 0 || id > Table().Settings.FieldCount) Report_Error(BadFieldId, id);
}

void Add_Field(uint8_t id, uint8_t up, uint8_t down, uint8_t left, uint8_t right, uint8_t x,
               uint8_t y) {
  Check_Field_ID(id);
  if (x < 1 || x > Screen::Screen_Columns || y < 1 || y > Screen::Toolkit.Screen_Rows)
    Report_Error(BadPlace, id);
  InputField& f = Field(id);
  const uint8_t count = Table().Settings.FieldCount;
  if (up <= count) f.UpLink = up;
  if (down <= count) f.DownLink = down;
  if (left <= count) f.LeftLink = left;
  if (right <= count) f.RightLink = right;
  f.X = x;
  f.Y = y;
}

void Dispose_Fields() {
  if (!Fields_Exist()) Report_Error(NothingToDispose, 0);
  Release_Fields(Table());
  Table().Settings = Initial_Settings();
}

// The hooks go into the table, which the first Create_Fields makes.
void Assign_Leave_Hook(LeaveHookProc hook) {
  if (!Table_Exists()) Report_Error(NoFields, 0);
  Table().Settings.LeaveHook = hook ? hook : No_Leave;
}
void Assign_Key_Hook(KeyHookProc hook) {
  if (!Table_Exists()) Report_Error(NoFields, 0);
  Table().Settings.KeyHook = hook ? hook : No_Key;
}

void Report_Error(uint8_t code, double value) {
  const Text number = Screen::Real_Text(value, 0);
  Text message;
  switch (code) {
    case BadFieldCount:
      message = "Error 1: Invalid value of " + number +
                " in Create_Fields with a MaxInputFields of " +
                Screen::Real_Text(MaxInputFields, 0);
      break;
    case NoMemory:
      message = "Error 2 : Insufficient Memory on Heap. Available " +
                Screen::Real_Text(Console::Memory_Available(), 0) + ". Required " + number;
      break;
    case NoFields:
      // The doubled "before" is the engine's own wording, which its reports
      // keep letter for letter, like the spacing of "Error 1:" and the small
      // f of "Dispose_fields" below.
      message = "Error 3 : Field operation not allowed before before Create_Fields";
      break;
    case BadFieldId:
      message = "Error 4 : Field ID: " + number + " out of range";
      break;
    case BadPlace:
      message = "Error 6 : Invalid X or Y value defined in Add_Field ID: " + number;
      break;
    case NothingToDispose:
      message = "Error 10 : Cannot Dispose_fields, no fields exist";
      break;
    default:
      message = "Error " + Screen::Real_Text(code, 0);
      break;
  }
  Screen::Put_Text(1, ErrorRow, Screen::Colour::Black, Screen::Colour::LightGrey, message);
  // Wait for a key press; the key stays unread.
  while (!Console::Key_Pressed()) Console::Wait_Event();
  // The message goes to standard error as well, readable once the screen is gone.
  Console::Halt_Report(ErrorExitCode, "", message);
}

}  // namespace Fields
