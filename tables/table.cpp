// The records as rows of a table and the rows back into the records, checked
// as the form checks what is typed.
#include "tables/table.h"

#include <dlfcn.h>
#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "base/number.h"
#include "base/picture.h"
#include "base/printable.h"
#include "base/utf8.h"
#include "records/files.h"
#include "records/item_fields.h"
#include "tables/conversions.h"

namespace Tables {

using Records::ColExtra;
using Records::ColName1;
using Records::ColPrice;
using Records::ColProb;
using Records::ColRec;
using Records::FirstRecord;
using Records::Get_Int16;
using Records::ItemColumns;
using Records::ItemField;
using Records::ItemFields;
using Records::ItemRecord;
using Records::LastRecord;
using Records::Put_Int16;
using Records::RecordSet;
using Records::RecordSize;
using Records::Set_Text;
using Records::Text_Of;
using Records::With_Text;

Text Stored_Text(const ItemRecord& r, int column) {
  return With_Text(r, column, [](const auto& t) { return Text_Of(t); });
}

int Stored_Number(const ItemRecord& r, int column) {
  switch (column) {
    case ColPrice:
      return Get_Int16(r.Price);
    case ColProb:
      return Get_Int16(r.Prob);
    default:
      return r.Extra;
  }
}

bool Same_Value(const ItemRecord& a, const ItemRecord& b, int column) {
  if (ItemFields[column].Integer) return Stored_Number(a, column) == Stored_Number(b, column);
  return Stored_Text(a, column) == Stored_Text(b, column);
}

int Column_Named(const Text& name) {
  for (int c = 0; c < ItemColumns; ++c)
    if (name == ItemFields[c].Name) return c;
  return -1;
}

namespace {

using Json = nlohmann::ordered_json;

void Set_Number(ItemRecord& r, int column, int value) {
  switch (column) {
    case ColPrice:
      Put_Int16(r.Price, static_cast<int16_t>(value));
      break;
    case ColProb:
      Put_Int16(r.Prob, static_cast<int16_t>(value));
      break;
    default:
      r.Extra = static_cast<uint8_t>(value);
      break;
  }
}

Text Hex(uint32_t v, int digits) {
  static const char* const X = "0123456789ABCDEF";
  Text s;
  for (int i = digits - 1; i >= 0; --i) s += X[(v >> (4 * i)) & 0xF];
  return s;
}

// How a refused character is named in a message.
Text Character_Name(uint32_t c) {
  if (c >= 0x20 && c <= 0x7E) return Text("\"") + static_cast<char>(c) + "\"";
  return "U+" + Hex(c, c > 0xFFFF ? 6 : 4);
}

// "1 field", "3 fields".
Text Count_Text(size_t n, const char* noun) {
  return Base::Integer_Text(static_cast<int32_t>(n)) + " " + noun + (n == 1 ? "" : "s");
}

using Cell = TableCell;
using Row = TableRow;

// A column or key as an error names it: a long one cut to its first
// characters, so that no report line is longer than a few of them.
Utf8Text Shown_Name(std::string_view name) {
  const std::string_view shown = Base::Utf8_Prefix(name, ShownCharacters);
  return shown.size() == name.size() ? Utf8Text(name) : Utf8Text(shown) + "...";
}

// The range a number field's bytes hold: a 16-bit value, or Extra's byte.
void Stored_Range(int column, int32_t& min, int32_t& max) {
  min = column == ColExtra ? 0 : INT16_MIN;
  max = column == ColExtra ? UINT8_MAX : INT16_MAX;
}

Text Range_Problem(int32_t min, int32_t max) {
  return "out of range " + Base::Integer_Text(min) + " to " + Base::Integer_Text(max);
}

// The number of a cell, before any field's rules: empty is no number, a
// whole decimal is its number, anything else must be plain decimal digits.
// The problem, or "" with the number in `value`.
Text Number_Value(const Text& text, int32_t min, int32_t max, int32_t& value) {
  if (text.empty()) return "a number is expected; write 0 for zero";
  switch (Base::Read_Whole_Decimal(text, value)) {
    case Base::DecimalKind::Whole:
      return "";
    case Base::DecimalKind::Fraction:
      return "not a whole number";
    case Base::DecimalKind::Beyond:
      return Range_Problem(min, max);
    case Base::DecimalKind::NotDecimal:
      break;
  }
  if (!Base::Read_Number(text, value)) return "not a whole number";
  return "";
}

// The message for an integer field's text as typing and leaving it would
// give, without the form's prompts: the characters first, then the number,
// its range and its length. `value` its number when there is none.
Text Check_Number(const ItemField& f, const Text& text, int32_t& value) {
  const Text picture = f.Picture[0] != '\0' ? Text(f.Picture) : Base::DefaultIntegerPicture;
  uint32_t ch = 0;
  for (size_t at = 0, i = 0, size = 0; at < text.size(); at += size, ++i) {
    size = Base::Utf8_Decode(text, at, ch);
    if (size == 0) break;  // checked as UTF-8 before
    const char accepts = picture[std::min(i, picture.size() - 1)];
    if (ch > 0x7E || !Base::Picture_Accepts(accepts, static_cast<char>(ch)))
      return Character_Name(ch) + " cannot be typed into the field";
  }
  const Text problem = Number_Value(text, f.MinValue, f.MaxValue, value);
  if (!problem.empty()) return problem;
  if (value < f.MinValue || value > f.MaxValue) return Range_Problem(f.MinValue, f.MaxValue);
  // Every character is ASCII here. A whole number with decimals is no typing.
  const size_t inputs = Base::Count_Inputs(picture);
  int32_t plain = 0;
  if (text.size() > inputs && Base::Read_Number(text, plain))
    return Length_Problem(text.size(), inputs);
  return "";
}

// The message for a number stored exactly: any value its bytes hold.
Text Check_Exact_Number(int column, const Text& text, int32_t& value) {
  int32_t min = 0, max = 0;
  Stored_Range(column, min, max);
  const Text problem = Number_Value(text, min, max, value);
  if (!problem.empty()) return problem;
  if (value < min || value > max) return Range_Problem(min, max);
  return "";
}

// A text in Unicode's composed form (NFC), as the code page's characters
// are: "e" followed by U+0301 is "é". A text longer than this limit is
// taken as it is: it is far beyond any field's length in any form (a
// composed character takes 16 bytes at most), and is refused whatever its
// form, so that no text costs more than a few KiB here.
// The text itself is returned where it needs no composing (ASCII, or too
// long), so that no copy of a long text is made; else `composed`.
constexpr size_t ComposedTextLimit = 4096;
// utf8proc is loaded when a text first needs composing, not with the
// program: the editor, the exports and tables of ASCII never map it. Null,
// said once on standard error, when it cannot be loaded: the texts are then
// taken as they are, and one that is not composed is refused by the code
// page's check.
decltype(&utf8proc_map) Composer() {
  static const auto map = [] {
    void* const library = ::dlopen(QV_UTF8PROC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* const found = library ? ::dlsym(library, "utf8proc_map") : nullptr;
    if (!found) {
      const char* const why = ::dlerror();
      Records::Report(Utf8Text("quilvermarch: cannot load ") + QV_UTF8PROC_LIBRARY + " (" +
                      (why ? why : "no utf8proc_map") +
                      "); texts are taken as they are, not composed");
    }
    return reinterpret_cast<decltype(&utf8proc_map)>(found);
  }();
  return map;
}

const Utf8Text& Composed(const Utf8Text& utf8, Utf8Text& composed) {
  if (utf8.size() > ComposedTextLimit ||
      std::all_of(utf8.begin(), utf8.end(), [](char b) { return static_cast<uint8_t>(b) < 0x80; }))
    return utf8;
  const auto compose = Composer();
  if (!compose) return utf8;
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      compose(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
              static_cast<utf8proc_ssize_t>(utf8.size()), &out,
              static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (n < 0) {
    std::free(out);
    return utf8;
  }
  composed.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  std::free(out);
  return composed;
}

// A value made of a text (see MadeValue) over the stored text `old`: true
// when it is settled, as no change (its bytes kept), or as a conversion
// refused with `problem`; false when it goes on as a text typed, as every
// text does, and as a made one does when conversions are accepted.
bool Made_Value_Settled(const Cell& c, const Text& old, const ImportPlan& plan, Utf8Text& problem) {
  if (c.Made == MadeValue::None) return false;
  const bool truth = c.Made == MadeValue::TruthCell || c.Made == MadeValue::JsonTruth;
  const Utf8Text shown = truth ? Base::Ascii_Upper(Table_Utf8(old)) : Table_Utf8(old);
  if (shown == c.Value) return true;
  if (plan.AcceptConversions || plan.Exact) return false;
  const char* what = "";
  switch (c.Made) {
    case MadeValue::TruthCell:
      what =
          "a truth-value cell in a text column, which keeps only TRUE or FALSE of the text; keep "
          "this column as text (--accept-conversions stores it)";
      break;
    case MadeValue::JsonTruth:
      what =
          "a JSON true or false in a text column, which keeps only TRUE or FALSE of the text; "
          "write the text as a string (csvjson: --no-inference) (--accept-conversions stores "
          "it)";
      break;
    case MadeValue::NumberCell:
      what =
          "a number cell in a text column: a spreadsheet made a number of the text; keep this "
          "column as text (--accept-conversions stores the number)";
      break;
    default:
      what =
          "a date cell in a text column: a spreadsheet took the text for a date; keep this "
          "column as text (--accept-conversions stores the date)";
      break;
  }
  problem = "was \"" + Table_Utf8(old) + "\": " + what;
  return true;
}

// Why the byte `b` of a text cannot be stored: the form cannot type it.
// U+00A0 (byte 255) is the no-break space a spreadsheet writes before "%"
// and a currency sign in some languages ("50,00 %"), and the report says so:
// accepting the conversion cannot store it either.
Text Untypable_Problem(uint8_t b) {
  const Text problem = Character_Name(Table_Character(b)) + " (byte " + Base::Integer_Text(b) +
                       ") cannot be typed into the field";
  if (b != 0xFF) return problem;
  return problem +
         ": it is a no-break space, which a spreadsheet writes before \"%\" or a currency sign "
         "(\"50,00 %\"), and --accept-conversions stores only what the form takes; put a "
         "blank in its place, or import the column as text";
}

// The place in `bytes` of the first byte that the field `f` does not take
// from the keyboard, or -1 when it takes them all. Beyond what a keyboard
// types, the characters 128-254 of the code page are taken too.
int Untypable_At(const ItemField& f, const Text& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (!Base::Picture_Accepts(f.Picture[i], bytes[i]) && (b < 128 || b > 254))
      return static_cast<int>(i);
  }
  return -1;
}

// The records' numbers in the rows checked so far, each with its line.
using SeenOn = std::array<int, LastRecord + 1>;

// An error of the row's line in the field of `column`.
void Row_Error(ImportPlan& plan, int line, int column, const Utf8Text& message) {
  Add_Error(plan.Errors, {line, ItemFields[column].Name, message});
}

// An error about the value given: the report shows it (a long one cut).
void Refused_Value(ImportPlan& plan, int line, const Cell& c, const Utf8Text& message) {
  Add_Error(plan.Errors,
            {line, ItemFields[c.Column].Name, "\"" + Shown_Name(c.Value) + "\": " + message});
}

// The record a row is for, by its Rec cell, now seen on the row's line; 0
// when the row has none or its Rec is refused (the error is added).
int Row_Record(const Row& row, ImportPlan& plan, SeenOn& seen_on) {
  const Cell* rec_cell = nullptr;
  for (const Cell& c : row.Cells)
    if (c.Column == ColRec) rec_cell = &c;
  if (!rec_cell) {
    Row_Error(plan, row.Line, ColRec, "missing");
    return 0;
  }
  if (!rec_cell->KindError.empty()) {
    Row_Error(plan, row.Line, ColRec, rec_cell->KindError);
    return 0;
  }
  int32_t n = 0;  // at least FirstRecord once it is checked
  const Utf8Text rec_problem = Check_Number(ItemFields[ColRec], rec_cell->Value, n);
  if (!rec_problem.empty()) {
    Refused_Value(plan, row.Line, *rec_cell, rec_problem);
    return 0;
  }
  if (seen_on[n] != 0) {
    Row_Error(plan, row.Line, ColRec,
              "record " + Base::Integer_Text(n) + " is on line " + Base::Integer_Text(seen_on[n]) +
                  " already");
    return 0;
  }
  seen_on[n] = row.Line;
  plan.Lines[n] = row.Line;
  return n;
}

// A number cell of the row on `line`, into `target` unless it is refused.
void Check_Number_Cell(int line, const Cell& c, const ItemRecord& stored, ItemRecord& target,
                       ImportPlan& plan) {
  // The stored value again, however it is written, is no change: also one
  // the form could not take, such as -32768.
  int32_t v = 0, min = 0, max = 0;
  Stored_Range(c.Column, min, max);
  if (Number_Value(c.Value, min, max, v).empty() && v == Stored_Number(stored, c.Column)) return;
  int32_t value = 0;
  const Utf8Text problem = plan.Exact ? Check_Exact_Number(c.Column, c.Value, value)
                                      : Check_Number(ItemFields[c.Column], c.Value, value);
  if (!problem.empty()) {
    Refused_Value(plan, line, c, problem);
    return;
  }
  Set_Number(target, c.Column, value);
}

// The bytes of a text, as many as the field `f` holds and one more (a
// longer text is only counted), and its length in characters. False with
// the problem for a character that no byte has.
bool Text_Bytes(const Utf8Text& text, const ItemField& f, Text& bytes, size_t& length,
                Utf8Text& problem) {
  uint32_t ch = 0;
  bytes.reserve(std::min<size_t>(text.size(), f.Capacity + 1u));
  for (size_t at = 0, size = 0; at < text.size(); at += size, ++length) {
    auto b = static_cast<uint8_t>(text[at]);
    // Printable ASCII is one byte of UTF-8 and the same byte of the code page.
    if (b >= 0x20 && b <= 0x7E) {
      size = 1;
      if (length <= f.Capacity) bytes += static_cast<char>(b);
      continue;
    }
    size = Base::Utf8_Decode(text, at, ch);
    if (size == 0) break;  // checked as UTF-8 before
    if (!Table_Byte(ch, b)) {
      const bool control = ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
      problem = Character_Name(ch) + (control ? " is a control character, which no text holds"
                                              : " has no code page 437 form");
      return false;
    }
    if (length <= f.Capacity) bytes += static_cast<char>(b);
  }
  return true;
}

// Why the changed text `text` (its `bytes` and `length`) cannot replace the
// stored `old` in the field `f`, or "" when it can.
Utf8Text Text_Change_Problem(const ItemField& f, const Utf8Text& text, const Text& bytes,
                             size_t length, const Text& old, const ImportPlan& plan) {
  // As the file holds it: only the capacity binds.
  if (plan.Exact) return length > f.Capacity ? Length_Problem(length, f.Capacity) : "";
  if (!plan.AcceptConversions) {
    // The new text as the spreadsheet wrote it, before the upper-casing.
    const Utf8Text old_utf8 = Table_Utf8(old);
    const Conversion conversion = Spreadsheet_Conversion(old_utf8, text);
    if (conversion != Conversion::None) {
      // The option is named only where it would store the text.
      const bool storable = length <= f.Capacity && Untypable_At(f, bytes) < 0;
      return "was \"" + old_utf8 + "\": " + Conversion_Cause(conversion) + "; " +
             Conversion_Remedy(conversion) + (storable ? " (--accept-conversions stores it)" : "");
    }
  }
  if (length > f.Capacity) return Length_Problem(length, f.Capacity);
  const int untypable = Untypable_At(f, bytes);
  if (untypable >= 0)
    return Untypable_Problem(static_cast<uint8_t>(bytes[static_cast<size_t>(untypable)]));
  return "";
}

// A text cell of the row on `line`, into `target` unless it is refused.
void Check_Text_Cell(int line, const Cell& c, const ItemRecord& stored, ItemRecord& target,
                     ImportPlan& plan) {
  const ItemField& f = ItemFields[c.Column];
  Utf8Text composed;
  const Utf8Text& text = Composed(c.Value, composed);
  Text bytes;
  size_t length = 0;
  Utf8Text problem;
  if (!Text_Bytes(text, f, bytes, length, problem)) {
    Refused_Value(plan, line, c, problem);
    return;
  }
  const Text old = Stored_Text(stored, c.Column);
  if (bytes == old) return;  // kept byte for byte, whatever it holds
  // A name the form upper-cases into the stored text changes nothing: no
  // conversion to look for (an import of the same table again).
  const bool upper_cased = f.UpperCase && !plan.Exact;
  if (upper_cased && Base::Ascii_Upper(bytes) == old) return;
  if (Made_Value_Settled(c, old, plan, problem)) {
    if (!problem.empty()) Refused_Value(plan, line, c, problem);
    return;
  }
  problem = Text_Change_Problem(f, text, bytes, length, old, plan);
  if (!problem.empty()) {
    Refused_Value(plan, line, c, problem);
    return;
  }
  // Stored exactly, a text keeps its case.
  if (upper_cased) bytes = Base::Ascii_Upper(bytes);
  if (bytes == old) return;
  // The bytes after the new length stay as they were.
  With_Text(target, c.Column, [&](auto& t) { Set_Text(t, bytes); });
}

void Check_Row(const Row& row, const RecordSet& current, ImportPlan& plan, SeenOn& seen_on) {
  const int n = Row_Record(row, plan, seen_on);
  if (n == 0) return;
  for (const Cell& c : row.Cells) {
    if (c.Column == ColRec) continue;
    if (!c.KindError.empty())
      Row_Error(plan, row.Line, c.Column, c.KindError);
    else if (ItemFields[c.Column].Integer)
      Check_Number_Cell(row.Line, c, current[n], plan.Records[n], plan);
    else
      Check_Text_Cell(row.Line, c, current[n], plan.Records[n], plan);
  }
}

// A column as a row-level error names it: "column 3".
Text Column_Number(size_t index) {
  return "column " + Base::Integer_Text(static_cast<int32_t>(index + 1));
}

// The header's names: errors for the wrong ones; the column of each named
// field, in order. A column left out (--ignore-columns) is read and passed
// over. Columns without a name at the end of the header (a spreadsheet
// writes "Rec,Price,," for columns it kept) are no error while they hold
// nothing.
constexpr int8_t LeftOutColumn = -2;
struct CsvHeader {
  int Line = 0;
  size_t Names = 0;  // every field of the header, the nameless ones too
  size_t Named = 0;  // the fields before the first nameless one
  // Each named field's record column; LeftOutColumn, or -1 for a wrong name.
  std::vector<int8_t> Columns;
  std::array<bool, ItemColumns> Seen{};
  size_t Needed = 0;  // the fields a row holds up to its last record column
  bool Ok = true;
  std::set<Text> UnknownTold;  // each unknown name is told once
};

void Header_Name(CsvHeader& h, const Text& name, IgnoredColumns& ignored, TableErrors& errors) {
  const size_t k = h.Names++;
  if (name.empty()) return;
  if (k > h.Named) {
    // A nameless column came before: with named ones after it, it is no
    // spreadsheet's margin.
    if (h.Ok) Add_Error(errors, {h.Line, Column_Number(h.Named), "a column without a name"});
    h.Ok = false;
    return;
  }
  h.Named = k + 1;
  if (Leave_Out(ignored, name)) {
    h.Columns.push_back(LeftOutColumn);
    return;
  }
  const int c = Column_Named(name);
  if (c < 0) {
    // Past the first errors a name is only counted, as in JSON.
    if (h.UnknownTold.count(name) == 0) {
      if (h.UnknownTold.size() < ShownErrors) h.UnknownTold.insert(name);
      Add_Error(errors, {h.Line, Shown_Name(name), Unknown_Name_Message(name, "column")});
    }
    h.Ok = false;
  } else if (h.Seen[c]) {
    Add_Error(errors, {h.Line, name, "is in the header twice"});
    h.Ok = false;
  } else {
    h.Seen[c] = true;
    h.Needed = k + 1;
  }
  h.Columns.push_back(static_cast<int8_t>(c));
}

// The record column of field k of a header read whole, or -1 for a field
// that is left out or lies beyond the named ones.
int Header_Column(const CsvHeader& h, size_t k) {
  return k < h.Columns.size() ? std::max<int>(h.Columns[k], -1) : -1;
}

// The cells of a row for a header read whole, one for each record column,
// and the cell each named field goes to (-1 for a column left out).
void Start_Row_Cells(const CsvHeader& header, Row& row, std::vector<int8_t>& cell_of) {
  for (size_t k = 0; k < header.Named; ++k) {
    const int c = Header_Column(header, k);
    cell_of.push_back(static_cast<int8_t>(c >= 0 ? static_cast<int>(row.Cells.size()) : -1));
    if (c >= 0) row.Cells.push_back({c, "", ""});
  }
}

// The record column of the first field from k on that has one (there is
// one while k is below the fields a row needs).
int First_Column_From(const CsvHeader& h, size_t k) {
  for (; k < h.Columns.size(); ++k)
    if (Header_Column(h, k) >= 0) return Header_Column(h, k);
  return ColRec;
}

// A CSV import as it is read: the header, then the row being read.
struct CsvImport {
  CsvReader Reader;
  TableErrors NotCsv;  // the errors of text that is not CSV
  CsvHeader Header;
  bool InHeader = true;
  Row Current{0, {}};
  // The cell of the row that each named field goes to; -1 for none.
  std::vector<int8_t> CellOf;
  size_t Fields = 0;  // of the row being read
  // The first value of the row in a column without a name, and its place.
  size_t NamelessAt = 0;
  Utf8Text NamelessValue;
};

// The column of field k, as an error names it.
Utf8Text Csv_Column_Name(const CsvImport& csv, size_t k) {
  const int c = csv.InHeader || !csv.Header.Ok ? -1 : Header_Column(csv.Header, k);
  return c >= 0 ? Utf8Text(ItemFields[c].Name) : Column_Number(k);
}

// A field read: a name of the header, a cell of the row, or a value in a
// column without a name.
void Take_Csv_Field(CsvImport& csv, Utf8Text& field, ImportPlan& plan) {
  const size_t k = csv.Fields++;
  if (csv.InHeader) {
    csv.Header.Line = csv.Reader.RowLine;
    Header_Name(csv.Header, field, plan.Ignored, plan.Errors);
  } else if (csv.Header.Ok && k < csv.Header.Named) {
    if (csv.CellOf[k] >= 0) csv.Current.Cells[static_cast<size_t>(csv.CellOf[k])].Value.swap(field);
  } else if (k < csv.Header.Names && !field.empty() && csv.NamelessValue.empty()) {
    csv.NamelessAt = k;
    csv.NamelessValue = "\"" + Shown_Name(field) + "\"";
  }
}

// The header read whole: the Rec column is needed, and the cells of the
// rows follow it.
void End_Header(CsvImport& csv, ImportPlan& plan) {
  csv.InHeader = false;
  if (!csv.Header.Seen[ColRec]) {
    Add_Error(plan.Errors, {csv.Header.Line, "Rec", "missing column"});
    csv.Header.Ok = false;
  }
  if (csv.Header.Ok) Start_Row_Cells(csv.Header, csv.Current, csv.CellOf);
}

// A row read whole: its fields against the header's, then its cells
// checked, unless the header or the text is wrong.
void End_Csv_Row(CsvImport& csv, const RecordSet& current, ImportPlan& plan, SeenOn& seen_on) {
  if (!csv.Header.Ok || csv.Reader.RowBad || !csv.NotCsv.Empty()) return;
  const CsvHeader& header = csv.Header;
  const size_t fields = csv.Fields;
  csv.Current.Line = csv.Reader.RowLine;
  const int line = csv.Current.Line;
  const auto header_fields = static_cast<int32_t>(header.Names);
  if (fields > header.Names)
    Add_Error(plan.Errors, {line, Column_Number(header.Names),
                            "the row has " + Count_Text(fields, "field") + ", the header " +
                                Base::Integer_Text(header_fields)});
  else if (!csv.NamelessValue.empty())
    Add_Error(plan.Errors,
              {line, Column_Number(csv.NamelessAt),
               csv.NamelessValue + ": a value in a column without a name in the header"});
  else if (fields >= header.Needed)
    Check_Row(csv.Current, current, plan, seen_on);
  else
    // A short row names the first record column it lacks; one that lacks
    // only columns left out is whole.
    Add_Error(plan.Errors, {line, ItemFields[First_Column_From(header, fields)].Name,
                            "missing: the row has " + Count_Text(fields, "field") +
                                ", the header " + Base::Integer_Text(header_fields)});
}

// The rows of CSV, each checked as it is read. Text that is not CSV is
// reported alone: its errors replace the others.
void Csv_Rows(std::string_view input, const RecordSet& current, ImportPlan& plan, SeenOn& seen_on) {
  CsvImport csv;
  Start_Csv(csv.Reader, input);
  Utf8Text field;
  for (;;) {
    const size_t errors_before = csv.NotCsv.Count;
    const CsvStep step = Next_Csv(csv.Reader, field, csv.NotCsv);
    // A row that is not CSV: the error names the field it is in.
    if (csv.NotCsv.Count != errors_before && !csv.NotCsv.First.empty() &&
        csv.NotCsv.Count <= ShownErrors)
      csv.NotCsv.First.back().Field = Csv_Column_Name(csv, csv.Fields);
    if (step == CsvStep::End) break;
    if (step == CsvStep::Field) {
      Take_Csv_Field(csv, field, plan);
      continue;
    }
    if (csv.InHeader)
      End_Header(csv, plan);
    else
      End_Csv_Row(csv, current, plan, seen_on);
    csv.Fields = 0;
    csv.NamelessValue.clear();
  }
  if (!csv.NotCsv.Empty()) plan.Errors = std::move(csv.NotCsv);
}

// --- Text that is not UTF-8 ---------------------------------------------------

// The line of the byte at `offset`: lines end with LF or CRLF, and with a
// lone CR where `lone_cr` says so.
int Line_Of(std::string_view text, size_t offset, bool lone_cr) {
  int line = 1;
  for (size_t at = 0; at < offset && at < text.size(); ++at)
    if (text[at] == '\n' ||
        (lone_cr && text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))
      ++line;
  return line;
}

// The column of CSV that holds the byte at `offset`: its name in the header,
// else its number.
Text Csv_Column_At(std::string_view text, size_t offset) {
  CsvReader reader;
  Start_Csv(reader, text);
  TableErrors errors;  // the reader's, told elsewhere
  IgnoredColumns none;
  CsvHeader header;
  bool in_header = true;
  size_t k = 0;
  auto name = [&] {
    const int c = in_header || k >= header.Named ? -1 : Header_Column(header, k);
    return c >= 0 ? Text(ItemFields[c].Name) : Column_Number(k);
  };
  Text field;
  for (CsvStep step; (step = Next_Csv(reader, field, errors)) != CsvStep::End;) {
    if (step == CsvStep::RowEnd) {
      in_header = false;
      k = 0;
      continue;
    }
    if (reader.At > offset) return name();
    if (in_header) Header_Name(header, field, none, errors);
    ++k;
  }
  return name();  // in a quoted field that is never closed
}

// The encoding of a table that is UTF-16 or UTF-32: by its byte-order mark,
// or by the NULs of UTF-16 text without one (every other byte of Latin
// letters). Null when it is neither.
const char* Wide_Encoding(std::string_view input) {
  using namespace std::string_view_literals;
  if (input.substr(0, 4) == "\xFF\xFE\0\0"sv) return "UTF-32 (little-endian)";
  if (input.substr(0, 4) == "\0\0\xFE\xFF"sv) return "UTF-32 (big-endian)";
  if (input.substr(0, 2) == "\xFF\xFE"sv) return "UTF-16 (little-endian)";
  if (input.substr(0, 2) == "\xFE\xFF"sv) return "UTF-16 (big-endian)";
  const size_t n = std::min<size_t>(input.size(), 64) & ~size_t{1};
  if (n < 4) return nullptr;
  size_t even = 0, odd = 0;  // the NULs at even and at odd places
  for (size_t i = 0; i < n; ++i)
    if (input[i] == '\0') ++(i % 2 == 0 ? even : odd);
  if (even == 0 && odd * 4 >= n) return "UTF-16 (little-endian)";
  if (odd == 0 && even * 4 >= n) return "UTF-16 (big-endian)";
  return nullptr;
}

// A table that is not UTF-8 gets one report, not one a row: the encoding
// where it can be told, else the place of the first byte that is no UTF-8
// (in CSV with its column). True when the input is UTF-8.
bool Check_Utf8(std::string_view input, TableFormat format, ImportPlan& plan) {
  if (const char* wide = Wide_Encoding(input)) {
    Add_Error(plan.Errors, {0, "", Text(wide) + ", not UTF-8: save the table as UTF-8"});
    return false;
  }
  const std::string_view body = input.substr(Skip_Bom(input));
  const size_t bad = Base::Utf8_Valid_Prefix(body);
  if (bad == body.size()) return true;
  const bool csv = format != TableFormat::Jsonl;
  const bool lone_cr = !csv || body.find('\n') == std::string_view::npos;
  Add_Error(plan.Errors, {Line_Of(body, bad, lone_cr), csv ? Csv_Column_At(body, bad) : Text(""),
                          "not UTF-8 (perhaps Latin-1 or Windows-1252): save the table as UTF-8"});
  return false;
}

// --- JSON -------------------------------------------------------------------------

constexpr const char* NestedMessage =
    "nested deeper than an array of objects; an object holds plain values";

// One object as the parser reads it, building no tree: its keys and plain
// values as the cells of a row, or why it is none. The scan (Scan_Json_Value)
// has refused nesting deeper than two already.
struct JsonLine {
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  TableRow Row;
  int Depth = 0;
  bool Object = false;                // the value is an object
  int Column = -1;                    // the key's column; -1 for none to take
  std::set<Text> Keys;                // the object's keys so far, an object's worth at most
  Text Twice;                         // the first key given twice
  std::vector<Text> Unknown;          // its unknown keys
  IgnoredColumns* Ignored = nullptr;  // the keys left out
  // The numbers as the input wrote them, in their order, when the object
  // was rewritten for the parser (see Parseable_Numbers).
  const std::vector<Text>* Written = nullptr;
  size_t NextWritten = 0;

  // A value of a key of the object; others are not looked at. A string of
  // a whole number ("7", "007", "-298": decimal digits after a minus or
  // not) in a number column is that number, as csvjson -I and sqlite3 write
  // every value ("Rec": "7"); null in a text column is the empty text, as
  // csvjson writes an empty one.
  bool Value(bool number, bool string, string_t text, bool null = false) {
    if (Depth != 1 || !Object || Column < 0) return true;
    Cell cell{Column, "", ""};
    if (ItemFields[Column].Integer) {
      if (number || (string && Base::Scan_Decimal(text).WellFormed))
        cell.Value = std::move(text);  // 1.5 is refused later, as the form refuses it
      else if (null)
        cell.KindError = "a number is expected; write 0 for zero";
      else
        cell.KindError = "a number is expected";
    } else if (string || null) {
      cell.Value = std::move(text);
    } else {
      cell.KindError = "a string is expected";
    }
    Row.Cells.push_back(std::move(cell));
    Column = -1;
    return true;
  }
  // A number as the input wrote it (18446744073709551616, not the double
  // the parser made of it).
  bool Number(Text text) {
    if (Written && NextWritten < Written->size()) text = (*Written)[NextWritten++];
    return Value(true, false, std::move(text));
  }
  bool Open(bool is_object) {
    Value(false, false, "");
    if (++Depth == 1) Object = is_object;
    return true;
  }

  bool null() { return Value(false, false, "", true); }
  // true or false in a text column is a truth-value cell, as a workbook's
  // TRUE or FALSE cell is.
  bool boolean(bool value) {
    if (Depth != 1 || !Object || Column < 0 || ItemFields[Column].Integer)
      return Value(false, false, "");
    Row.Cells.push_back(Truth_Value_Cell(Column, value, MadeValue::JsonTruth));
    Column = -1;
    return true;
  }
  bool number_integer(number_integer_t v) { return Number(Json(v).dump()); }
  bool number_unsigned(number_unsigned_t v) { return Number(Json(v).dump()); }
  bool number_float(number_float_t v, const string_t& text) {
    return Number(text.empty() ? Json(v).dump() : text);
  }
  bool string(string_t& v) { return Value(false, true, std::move(v)); }
  bool binary(binary_t&) { return Value(false, false, ""); }
  bool start_object(std::size_t) { return Open(true); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_object() {
    --Depth;
    return true;
  }
  bool end_array() {
    --Depth;
    return true;
  }
  bool key(string_t& name) {
    if (Depth != 1) return true;
    Column = -1;
    if (Leave_Out(*Ignored, name)) return true;  // its value is passed over
    const int c = Column_Named(name);
    if (!Keys.insert(name).second) {
      if (Twice.empty()) Twice = Shown_Name(name);
    } else if (c < 0) {
      Unknown.push_back(name);
    } else {
      Column = c;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }
};

// The parser refuses a number beyond any double (1e400), which is only out
// of range here. When the object holds one, `rewritten` is the object with
// each such number made 0 and `written` every number of it as written, in
// order; false when it holds none. A number here is any run of digits,
// signs, points and exponent letters, its value read by strtod as far as it
// goes, not a text of the decimal scanner's syntax: the parser judges it by
// JSON's grammar afterwards.
bool Parseable_Numbers(std::string_view object, Text& rewritten, std::vector<Text>& written) {
  const auto scan = [&](bool build) {
    bool beyond = false;
    for (size_t at = 0; at < object.size();) {
      const char c = object[at];
      if (c == '"') {  // a string, taken whole
        size_t end = at + 1;
        while (end < object.size() && object[end] != '"') end += object[end] == '\\' ? 2 : 1;
        end = std::min(end + 1, object.size());
        if (build) rewritten.append(object.substr(at, end - at));
        at = end;
        continue;
      }
      if (c != '-' && (c < '0' || c > '9')) {
        if (build) rewritten += c;
        ++at;
        continue;
      }
      size_t end = at;
      while (end < object.size() &&
             ((object[end] >= '0' && object[end] <= '9') || object[end] == '-' ||
              object[end] == '+' || object[end] == '.' || object[end] == 'e' || object[end] == 'E'))
        ++end;
      const Text number(object.substr(at, end - at));
      const bool infinite = std::isinf(std::strtod(number.c_str(), nullptr));
      beyond = beyond || infinite;
      if (build) {
        rewritten += infinite ? Text("0") : number;
        written.push_back(number);
      }
      at = end;
    }
    return beyond;
  };
  if (!scan(false)) return false;
  scan(true);
  return true;
}

void Json_Object(std::string_view text, int line, const RecordSet& current, ImportPlan& plan,
                 SeenOn& seen_on, std::set<Text>& told) {
  if (text.size() > JsonLineLimit) {
    Add_Error(plan.Errors, {line, "",
                            "longer than " + std::to_string(JsonLineLimit) +
                                " bytes, far more than the object of a record"});
    return;
  }
  JsonLine parsed;
  parsed.Row.Line = line;
  parsed.Ignored = &plan.Ignored;
  Text rewritten;
  std::vector<Text> written;
  bool whole = false;
  if (Parseable_Numbers(text, rewritten, written)) {
    parsed.Written = &written;
    whole = Json::sax_parse(rewritten, &parsed);
  } else {
    whole = Json::sax_parse(text, &parsed);
  }
  if (!whole || !parsed.Object) {
    Add_Error(plan.Errors, {line, "", "not a JSON object"});
    return;
  }
  if (!parsed.Twice.empty()) {
    Add_Error(plan.Errors, {line, parsed.Twice, "is in the object twice"});
    return;
  }
  // An object with an unknown key is refused; each key is told at the first
  // object that holds it. Past the first errors a key is only counted: what
  // is remembered stays small, however many keys the table holds.
  if (!parsed.Unknown.empty()) {
    for (const Text& name : parsed.Unknown) {
      if (told.count(name) != 0) continue;
      if (told.size() < ShownErrors) told.insert(name);
      Add_Error(plan.Errors, {line, Shown_Name(name), Unknown_Name_Message(name, "key")});
    }
    return;
  }
  Check_Row(parsed.Row, current, plan, seen_on);
}

// The JSON of an import, read in one pass that holds nothing but its place:
// objects one after another, each on a line of its own (JSON Lines) or
// spread over lines (as jq writes them), or arrays of such objects (as
// jq -s writes them). Each object is then parsed alone.
struct JsonScan {
  std::string_view Input;
  size_t At = 0;
  int Line = 1;
  bool Line_End() const {
    return Input[At] == '\n' ||
           (Input[At] == '\r' && (At + 1 == Input.size() || Input[At + 1] != '\n'));
  }
};

bool Json_Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void Skip_Json_Blanks(JsonScan& s) {
  for (; s.At < s.Input.size() && Json_Blank(s.Input[s.At]); ++s.At)
    if (s.Line_End()) ++s.Line;
}

// Past a value that could not be read: on from the next line that starts
// with an object or an array.
void Skip_To_Next_Start(JsonScan& s) {
  const size_t n = s.Input.size();
  for (;;) {
    while (s.At < n && !s.Line_End()) ++s.At;
    if (s.At == n) return;
    ++s.Line;
    ++s.At;
    while (s.At < n && (s.Input[s.At] == ' ' || s.Input[s.At] == '\t')) ++s.At;
    if (s.At < n && (s.Input[s.At] == '{' || s.Input[s.At] == '[')) return;
  }
}

struct JsonValue {
  size_t Start = 0, End = 0;
  int Line = 0;         // the line it starts on
  bool Object = false;  // it is an object
  bool Nested = false;  // it holds arrays or objects deeper than two
  bool Broken = false;  // not closed, or a line end inside one of its strings
};

// One value from s.At, within `depth` arrays: an object or an array to its
// closing bracket, a string, or any other word.
JsonValue Scan_Json_Value(JsonScan& s, int depth) {
  const std::string_view t = s.Input;
  const size_t n = t.size();
  JsonValue v;
  v.Start = s.At;
  v.Line = s.Line;
  v.Object = t[s.At] == '{';
  if (t[s.At] != '{' && t[s.At] != '[' && t[s.At] != '"') {
    while (s.At < n && !Json_Blank(t[s.At]) && !std::strchr(",:[]{}\"", t[s.At])) ++s.At;
    if (s.At == v.Start) ++s.At;  // a stray "]" or ","
    v.End = s.At;
    return v;
  }
  int open = 0;
  bool in_string = false;
  while (s.At < n) {
    const char c = t[s.At];
    if (in_string) {
      const size_t at = c == '\\' && s.At + 1 < n ? s.At + 1 : s.At;
      if (static_cast<unsigned char>(t[at]) < 0x20) break;  // a line end, or another control
      if (c == '"') in_string = false;
      s.At = at + 1;
      if (!in_string && open == 0) {
        v.End = s.At;
        return v;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (depth + ++open > 2) v.Nested = true;
    } else if (c == '}' || c == ']') {
      if (--open == 0) {
        v.End = ++s.At;
        return v;
      }
    } else if (s.Line_End()) {
      ++s.Line;
    }
    ++s.At;
  }
  v.Broken = true;
  v.End = s.At;
  return v;
}

void Json_Rows(std::string_view input, const RecordSet& current, ImportPlan& plan,
               SeenOn& seen_on) {
  JsonScan s{input};
  std::set<Text> told;         // the unknown keys told so far
  bool in_array = false;       // within an array of objects
  bool after_element = false;  // an element of it was read: "," or "]" comes next
  int array_line = 0;
  auto error = [&](int line, Text message) {
    Add_Error(plan.Errors, {line, "", std::move(message)});
  };
  for (;;) {
    Skip_Json_Blanks(s);
    if (s.At == input.size()) break;
    const char c = input[s.At];
    if (in_array && c == ']') {
      ++s.At;
      in_array = false;
      continue;
    }
    if (in_array && after_element) {
      if (c == ',') {
        ++s.At;
        after_element = false;
        continue;
      }
      error(s.Line, "not a JSON array of objects: \",\" or \"]\" is expected");
      in_array = false;
      Skip_To_Next_Start(s);
      continue;
    }
    if (!in_array && c == '[') {
      in_array = true;
      after_element = false;
      array_line = s.Line;
      ++s.At;
      continue;
    }
    const JsonValue v = Scan_Json_Value(s, in_array ? 1 : 0);
    after_element = true;
    if (v.Nested || !v.Object || v.Broken) {
      error(v.Line, v.Nested ? NestedMessage : "not a JSON object");
      // Within an array the next element is read on; anywhere else, and
      // after a value that does not end, the next line that starts one.
      if (v.Broken || !in_array) {
        in_array = false;
        Skip_To_Next_Start(s);
      }
      continue;
    }
    Json_Object(input.substr(v.Start, v.End - v.Start), v.Line, current, plan, seen_on, told);
  }
  if (in_array) error(array_line, "not a JSON array of objects: its \"]\" is missing");
}

}  // namespace

size_t Skip_Bom(std::string_view input) {
  return input.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

Utf8Text Length_Problem(size_t characters, size_t holds) {
  return std::to_string(characters) + " characters, the field holds " + std::to_string(holds);
}

bool Leave_Out(IgnoredColumns& ignored, const Text& name) {
  for (size_t i = 0; i < ignored.Names.size(); ++i) {
    if (ignored.Names[i] != name) continue;
    if (i < ignored.Held.size()) ignored.Held[i] = true;
    return true;
  }
  return false;
}

namespace {

// The records' column that `name` names but for the case of its letters
// and blanks at its ends (" price"), or "" when there is none.
Text Near_Column(const Text& name) {
  size_t from = 0, to = name.size();
  while (from < to && (name[from] == ' ' || name[from] == '\t')) ++from;
  while (to > from && (name[to - 1] == ' ' || name[to - 1] == '\t')) --to;
  for (int c = 0; c < ItemColumns; ++c) {
    const std::string_view column = ItemFields[c].Name;
    if (column.size() != to - from) continue;
    if (std::equal(column.begin(), column.end(), name.begin() + static_cast<ptrdiff_t>(from),
                   [](char a, char b) { return Base::Ascii_Lower(a) == Base::Ascii_Lower(b); }))
      return Text(column);
  }
  return "";
}

// `name` as one word of a shell's command line, or "" when --ignore-columns
// cannot take it: a comma would split it, and a name a report shows escaped
// or cut cannot be copied from the report.
Text Shell_Word(const Text& name) {
  if (name.empty() || name.find(',') != Text::npos || Base::Printable_Text(name) != name ||
      Shown_Name(name) != name)
    return "";
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return static_cast<uint8_t>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) ||
           std::strchr("_-.+%@:/=", c) != nullptr;
  });
  if (plain) return name;
  Text quoted = "'";
  for (char c : name) quoted += c == '\'' ? Text("'\\''") : Text(1, c);
  return quoted + "'";
}

}  // namespace

Text Unknown_Name_Message(const Text& name, const char* kind) {
  const Text unknown = Text("unknown ") + kind;
  const Text near = Near_Column(name);
  if (!near.empty())
    return unknown + "; the records' " + kind + " is " + near + " (case and blanks count)";
  Text columns;
  for (int c = 0; c < ItemColumns; ++c) columns += Text(c > 0 ? ", " : "") + ItemFields[c].Name;
  const Text word = Shell_Word(name);
  const Text remedy = word.empty() ? Text("remove it from the table")
                                   : "--ignore-columns=" + word + " leaves it out";
  return unknown + "; " + remedy + " (the records' " + kind + "s are " + columns + ")";
}

Utf8Text Change_Lines(const RecordSet& current, const ImportPlan& plan) {
  return Change_Lines(current, plan.Records, plan.Changed);
}

Utf8Text Change_Lines(const RecordSet& current, const RecordSet& records,
                      const std::array<bool, LastRecord + 1>& changed) {
  Text lines;
  auto value = [](const ItemRecord& r, int column) {
    if (ItemFields[column].Integer) return Base::Integer_Text(Stored_Number(r, column));
    return "\"" + Base::Printable_Text(Table_Utf8(Stored_Text(r, column))) + "\"";
  };
  for (int n = FirstRecord; n <= LastRecord; ++n) {
    if (!changed[n]) continue;
    for (int c = ColName1; c < ItemColumns; ++c) {
      if (Same_Value(current[n], records[n], c)) continue;
      lines += Base::Integer_Text(n) + " " + ItemFields[c].Name + ": " + value(current[n], c) +
               " -> " + value(records[n], c) + "\n";
    }
  }
  return lines;
}

void Start_Plan(const RecordSet& current, ImportPlan& plan) {
  plan.Records = current;
  plan.Changed.fill(false);
  plan.Lines.fill(0);
  plan.Errors = TableErrors{};
  plan.Ignored.Held.assign(plan.Ignored.Names.size(), false);
}

int Marked_Count(const Records::RecordFlags& flags) {
  int n = 0;
  for (int r = FirstRecord; r <= LastRecord; ++r) n += flags[r] ? 1 : 0;
  return n;
}

int ImportPlan::Changed_Count() const {
  return Marked_Count(Changed);
}

int ImportPlan::Held_Count() const {
  int n = 0;
  for (int r = FirstRecord; r <= LastRecord; ++r) n += Lines[r] != 0 ? 1 : 0;
  return n;
}

Utf8Text Table_Text(TableFormat format, const RecordSet& records, const RecordSet* original,
                    CsvQuoting quoting) {
  Text out;
  if (format == TableFormat::Csv) {
    out.reserve(200 * 160);
    for (int c = 0; c < ItemColumns; ++c) {
      if (c > 0) out += ',';
      out += ItemFields[c].Name;
    }
    out += "\r\n";
  }
  for (int n = FirstRecord; n <= LastRecord; ++n) {
    const ItemRecord& r = records[n];
    bool differs[ItemColumns] = {};
    bool any = original == nullptr;
    for (int c = ColName1; c < ItemColumns && original; ++c) {
      differs[c] = !Same_Value(r, (*original)[n], c);
      any = any || differs[c];
    }
    if (!any) continue;
    if (format == TableFormat::Csv) {
      out += Base::Integer_Text(n);
      for (int c = ColName1; c < ItemColumns; ++c) {
        out += ',';
        if (ItemFields[c].Integer)
          out += Base::Integer_Text(Stored_Number(r, c));
        else
          out += quoting == CsvQuoting::Texts ? Csv_Quoted(Table_Utf8(Stored_Text(r, c)))
                                              : Csv_Field(Table_Utf8(Stored_Text(r, c)));
      }
      out += "\r\n";
      continue;
    }
    Json j;
    j[ItemFields[ColRec].Name] = n;
    for (int c = ColName1; c < ItemColumns; ++c) {
      if (original && !differs[c]) continue;
      if (ItemFields[c].Integer)
        j[ItemFields[c].Name] = Stored_Number(r, c);
      else
        j[ItemFields[c].Name] = Table_Utf8(Stored_Text(r, c));
    }
    out += j.dump();
    out += '\n';
  }
  return out;
}

TableFormat Detect_Format(const Utf8Text& input) {
  const std::string_view head = std::string_view(input).substr(0, 8);
  if (head.substr(0, 4) == "PK\x03\x04" || head.substr(0, 4) == "PK\x05\x06" ||
      head == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" || head.substr(0, 2) == "\x1F\x8B")
    return TableFormat::Xlsx;
  size_t at = Skip_Bom(input);
  while (at < input.size() && Json_Blank(input[at])) ++at;
  return at < input.size() && (input[at] == '{' || input[at] == '[') ? TableFormat::Jsonl
                                                                     : TableFormat::Csv;
}

namespace {

// The records that changed, once every row passed.
void Finish_Plan(const RecordSet& current, ImportPlan& plan) {
  if (!plan.Errors.Empty()) return;
  for (int n = FirstRecord; n <= LastRecord; ++n)
    plan.Changed[n] = std::memcmp(&plan.Records[n], &current[n], RecordSize) != 0;
}

}  // namespace

void Plan_Import(const Utf8Text& input, TableFormat format, const RecordSet& current,
                 ImportPlan& plan) {
  Start_Plan(current, plan);
  if (!Check_Utf8(input, format, plan)) return;
  const std::string_view body = std::string_view(input).substr(Skip_Bom(input));
  // Each row is checked as it is read, so the errors come in the order of the
  // lines, whichever step found them.
  SeenOn seen_on{};
  if (format == TableFormat::Jsonl)
    Json_Rows(body, current, plan, seen_on);
  else
    Csv_Rows(body, current, plan, seen_on);
  Finish_Plan(current, plan);
}

TableCell Truth_Value_Cell(int column, bool value, MadeValue made) {
  return {column, value ? "TRUE" : "FALSE", "", made};
}

void Plan_Rows(const std::vector<TableRow>& rows, const RecordSet& current, ImportPlan& plan) {
  SeenOn seen_on{};
  for (const Row& row : rows) Check_Row(row, current, plan, seen_on);
  Finish_Plan(current, plan);
}

}  // namespace Tables
