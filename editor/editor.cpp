// The editing form: nine fields over the record buffer and the application
// variables, and the two hooks that carry the record commands.
#include "editor/editor.h"

#include <cstring>
#include <string>

#include "console/console.h"
#include "fields/fields.h"
#include "records/item_fields.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "tables/listing.h"

namespace Editor {

using Records::ColDes1;
using Records::ColDes2;
using Records::ColExtra;
using Records::ColName1;
using Records::ColName2;
using Records::ColPrice;
using Records::ColProb;
using Records::ColRec;
using Records::DesMax;
using Records::Edited_Record;
using Records::Failed;
using Records::Failure;
using Records::FirstRecord;
using Records::Item_Field;
using Records::Item_Fields;
using Records::ItemColumns;
using Records::Keep_Edited_Record;
using Records::LastRecord;
using Records::LoadRecord;
using Records::NameMax;
using Records::RecordFile;
using Records::Restore_Edited_Record;
using Records::Search_Field;
using Records::Store;
using Records::Sync_To_Record;
using Records::Text_Length;
using Records::Upper_Case_Letters;
using Records::With_Text;
using Tables::ExportRecords;

namespace {

using Fields::TextVar;

enum FieldVar : uint8_t {
  VarCurrentRec,
  VarName1,
  VarName2,
  VarPrice,
  VarProb,
  VarExtra,
  VarDes1,
  VarDes2,
  VarSearch
};

// One field of the form, as Add_Field places it and the binding binds it.
struct FieldDef {
  FieldVar Var;
  const Item_Field* Field;  // kind, picture and range, shared with the batch modes
  uint8_t X, Y;
  uint8_t UpLink, DownLink, LeftLink, RightLink;
};

// The form's fields, numbered 1 to 9 in the order of Form.
constexpr uint8_t FormFields = 9;
// The links make one ring: up and back name the previous field, down and
// forward the next; field 9 is followed by field 1. Two lines a field: where
// it stands, then its links.
// clang-format off
const FieldDef Form[FormFields] = {
    {.Var = VarCurrentRec, .Field = &Item_Fields[ColRec], .X = 10, .Y = 3,
     .UpLink = 9, .DownLink = 2, .LeftLink = 9, .RightLink = 2},
    {.Var = VarName1, .Field = &Item_Fields[ColName1], .X = 8, .Y = 5,
     .UpLink = 1, .DownLink = 3, .LeftLink = 1, .RightLink = 3},
    {.Var = VarName2, .Field = &Item_Fields[ColName2], .X = 8, .Y = 6,
     .UpLink = 2, .DownLink = 4, .LeftLink = 2, .RightLink = 4},
    {.Var = VarPrice, .Field = &Item_Fields[ColPrice], .X = 8, .Y = 7,
     .UpLink = 3, .DownLink = 5, .LeftLink = 3, .RightLink = 5},
    {.Var = VarProb, .Field = &Item_Fields[ColProb], .X = 8, .Y = 8,
     .UpLink = 4, .DownLink = 6, .LeftLink = 4, .RightLink = 6},
    {.Var = VarExtra, .Field = &Item_Fields[ColExtra], .X = 28, .Y = 8,
     .UpLink = 5, .DownLink = 7, .LeftLink = 5, .RightLink = 7},
    {.Var = VarDes1, .Field = &Item_Fields[ColDes1], .X = 2, .Y = 11,
     .UpLink = 6, .DownLink = 8, .LeftLink = 6, .RightLink = 8},
    {.Var = VarDes2, .Field = &Item_Fields[ColDes2], .X = 2, .Y = 12,
     .UpLink = 7, .DownLink = 9, .LeftLink = 7, .RightLink = 9},
    {.Var = VarSearch, .Field = &Search_Field, .X = 55, .Y = 6,
     .UpLink = 8, .DownLink = 1, .LeftLink = 8, .RightLink = 1},
};
// clang-format on

// The Record # field, where the form starts.
constexpr uint8_t RecordFieldNo = 1;
// The Search String field, the last of the form: the only field that F2 and
// F3 take.
constexpr uint8_t SearchFieldNo = 9;

int16_t* Integer_Var(FieldVar v) {
  switch (v) {
    case VarCurrentRec:
      return &Editing.CurrentRec;
    case VarPrice:
      return &RecordFile.PriceValue;
    case VarProb:
      return &RecordFile.ProbValue;
    case VarExtra:
      return &Editing.ExtraEdit;
    default:
      return nullptr;
  }
}

TextVar Text_Var(FieldVar v) {
  switch (v) {
    case VarName1:
      return TextVar{RecordFile.Record.Name1, NameMax};
    case VarName2:
      return TextVar{RecordFile.Record.Name2, NameMax};
    case VarDes1:
      return TextVar{RecordFile.Record.Des1, DesMax};
    case VarDes2:
      return TextVar{RecordFile.Record.Des2, DesMax};
    case VarSearch:
      return TextVar{Editing.SearchText, Search_Field.capacity};
    default:
      return TextVar{};
  }
}

// Only a to z change; every other byte stays.
template <size_t N>
void Upper_Case(uint8_t (&t)[N]) {
  Upper_Case_Letters(t + 1, Text_Length(t));
}

// Exact equality: the same length and the same bytes.
template <size_t N>
bool Equals_Search_Text(const uint8_t (&t)[N]) {
  const uint8_t n = Text_Length(t);
  return n == Editing.SearchText[0] && std::memcmp(t + 1, Editing.SearchText + 1, n) == 0;
}

void Progress(const Text& text) {
  Show_Counter(text, "SearchRecords/write");
}

// The listing's progress on the counter: each record's number, blanks when
// the listing is whole.
void Show_Listing_Progress(int16_t record) {
  Show_Counter(record == 0 ? Text("     ") : Screen::Integer_Text(record),
               "ExportRecords/progress");
}

// The records PgUp and PgDn go to: after 200 comes 1, before 1 comes 200.
int16_t Record_After(int16_t n) {
  return n >= LastRecord ? FirstRecord : static_cast<int16_t>(n + 1);
}
int16_t Record_Before(int16_t n) {
  return n <= FirstRecord ? LastRecord : static_cast<int16_t>(n - 1);
}

// The record just read into the record buffer shown: its Extra byte into the
// form's edit copy, every field reloaded and drawn again.
void Show_Read_Record(Fields::RefreshCode& refresh) {
  Editing.ExtraEdit = RecordFile.Record.Extra;
  refresh = Fields::RefreshAll;
}

}  // namespace

Failure Show_Record(int16_t n, Fields::RefreshCode& refresh) {
  Editing.CurrentRec = n;
  if (Failure f = LoadRecord(Editing.CurrentRec); Failed(f)) return f;
  Show_Read_Record(refresh);
  return {};
}

void LeaveFieldHook(uint8_t& FieldNo, Fields::RefreshCode& Refresh) {
  (void)FieldNo;
  for (int c = 0; c < ItemColumns; ++c)
    if (Item_Fields[c].upper_case) With_Text(RecordFile.Record, c, [](auto& t) { Upper_Case(t); });
  if (Search_Field.upper_case) Upper_Case(Editing.SearchText);
  // Fields 4 and 5 edit host integers; the record buffer follows them at
  // once, so it always holds what the form stored into it.
  Sync_To_Record();
  Refresh = Fields::RefreshAll;
}

void CommandKeyHook(Fields::KeyCode& Key, uint8_t& FieldNo, Fields::RefreshCode& Refresh) {
  // F1 acts on what the screen shows: the field being edited, when the user
  // changed it, is taken first, as leaving it would take it; F2 and F3 take
  // only the search text, so a text typed into another field is not checked
  // by them and stays until a record found replaces it. A field the user did
  // not change is not taken (a name stored in lower case stays as it is).
  // When the field is refused (its message has been answered by now) the
  // command does nothing more.
  const bool search = Key == Screen::Key::F2 || Key == Screen::Key::F3;
  if (Key == Screen::Key::F1 || (search && FieldNo == SearchFieldNo)) {
    if (!Fields::Take_Current_Field()) {
      Key = 0;
      return;
    }
  }
  // A record number typed into field 1 is loaded before any command key is
  // handled, whether the field was left or just taken above: F1 then writes
  // that record as read, never the record shown before into it. This check
  // alone (and the start) sets LastLoadedRec: PgUp, PgDn and a search hit
  // leave it naming the record loaded here, so the key after them reads
  // their record once more and brings it up to date.
  if (Editing.CurrentRec != Editing.LastLoadedRec) {
    End_If_Failed(Show_Record(Editing.CurrentRec, Refresh));
    Editing.LastLoadedRec = Editing.CurrentRec;
  }
  switch (Key) {
    case Screen::Key::PgUp:
      Key = 0;
      End_If_Failed(Show_Record(Record_After(Editing.CurrentRec), Refresh));
      break;
    case Screen::Key::PgDn:
      Key = 0;
      End_If_Failed(Show_Record(Record_Before(Editing.CurrentRec), Refresh));
      break;
    case Screen::Key::F1:
      End_If_Failed(Store(Editing.CurrentRec, Editing.ExtraEdit));
      Key = 0;
      break;
    case Screen::Key::F2:
      Key = 0;
      SearchRecords(FirstRecord, Refresh);
      break;
    case Screen::Key::F3:
      Key = 0;
      // After record 200 nothing is examined: the search fails at once.
      SearchRecords(static_cast<int16_t>(Editing.LastLoadedRec + 1), Refresh);
      break;
    case Screen::Key::F4:
      Key = 0;
      End_If_Failed(ExportRecords(Show_Listing_Progress));
      break;
    default:
      break;
  }
}

void SearchRecords(int16_t first, Fields::RefreshCode& refresh) {
  // Each record examined passes through the record buffer; when none is
  // found, the record being edited comes back as it was, unstored changes and
  // all, and LastLoadedRec still names it.
  const Edited_Record edited = Keep_Edited_Record();
  for (int16_t n = first; n >= FirstRecord && n <= LastRecord; ++n) {
    Editing.CurrentRec = n;
    Progress(Screen::Integer_Text(Editing.CurrentRec) + "\r\n");
    End_If_Failed(LoadRecord(Editing.CurrentRec));
    if (Equals_Search_Text(RecordFile.Record.Name1) ||
        Equals_Search_Text(RecordFile.Record.Name2)) {
      Show_Read_Record(refresh);
      Progress("    \r\n");
      return;
    }
  }
  // Not found: nothing on the screen changes.
  Editing.CurrentRec = Editing.LastLoadedRec;
  Restore_Edited_Record(edited);
  Progress("    \r\n");
}

void Editor_Run() {
  Fields::Create_Fields(FormFields);
  for (uint8_t id = 1; id <= FormFields; ++id) {
    const FieldDef& f = Form[id - 1];
    Fields::Add_Field(id, f.UpLink, f.DownLink, f.LeftLink, f.RightLink, f.X, f.Y);
  }
  for (uint8_t id = 1; id <= FormFields; ++id) {
    const FieldDef& f = Form[id - 1];
    if (f.Field->integer)
      Fields::Integer_Field(id, Integer_Var(f.Var), f.Field->picture, f.Field->min, f.Field->max);
    else
      Fields::String_Field(id, Text_Var(f.Var), f.Field->picture);
  }
  Fields::Assign_Leave_Hook(LeaveFieldHook);
  Fields::Assign_Key_Hook(CommandKeyHook);
  Fields::Process_Input(RecordFieldNo);
  Fields::Dispose_Fields();
}

}  // namespace Editor
