// A worksheet's cells from its XML, and the import's rows from the cells.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/utf8.h"
#include "records/item_fields.h"
#include "workbook/workbook.h"
#include "workbook/xml.h"

namespace Workbook {

using Records::ItemColumns;
using Records::ItemField;
using Records::ItemFields;
using Tables::TableError;

namespace {

// The largest sheet a workbook holds: columns A to XFD, rows 1 to 1048576.
constexpr int MaxColumns = 16384;
constexpr int MaxRows = 1048576;
// A header with more cells than this is no header of the records; it bounds
// the cells kept for each record row.
constexpr int MaxHeaderCells = 256;
// The header and one row for each record.
constexpr int MaxValueRows = 1 + Records::LastRecord;

// A row's number, 1 to MaxRows; false when the text is none.
bool Parse_Row_Number(std::string_view text, int& row) {
  int r = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), r);
  if (ec != std::errc() || end != text.data() + text.size() || r < 1 || r > MaxRows) return false;
  row = r;
  return true;
}

// "B7" into a 0-based column and a 1-based row; false when it is no cell.
bool Parse_Cell_Name(std::string_view name, int& column, int& row) {
  size_t at = 0;
  int c = 0;
  while (at < name.size() && name[at] >= 'A' && name[at] <= 'Z' && at < 3) {
    c = c * 26 + (name[at] - 'A' + 1);
    ++at;
  }
  if (at == 0 || c > MaxColumns) return false;
  // The row's digits start with no 0.
  if (at < name.size() && name[at] == '0') return false;
  if (!Parse_Row_Number(name.substr(at), row)) return false;
  column = c - 1;
  return true;
}

int Hex_Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The escape _xHHHH_ at `at`: its character, or -1.
long Escape_At(std::string_view text, size_t at) {
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
    return -1;
  long c = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int d = Hex_Digit(text[i]);
    if (d < 0) return -1;
    c = c * 16 + d;
  }
  return c;
}

}  // namespace

// --- Texts as they come ---------------------------------------------------------

namespace {

// A byte of the decoded text: kept while the text is within WholeText (a
// character begun is finished), counted either way.
void Put_Byte(TextReader& r, char b) {
  const bool starts = (static_cast<uint8_t>(b) & 0xC0) != 0x80;
  if (starts) ++r.Characters;
  if (r.Cut) return;
  if (starts && r.Text.size() >= WholeText)
    r.Cut = true;
  else
    r.Text += b;
}

void Put_Bytes(TextReader& r, std::string_view bytes) {
  for (char b : bytes) Put_Byte(r, b);
}

// True while the bytes held can still become an escape: "_x" and hex digits.
bool May_Be_Escape(const char* held, size_t n) {
  if (held[0] != '_' || (n > 1 && held[1] != 'x')) return false;
  for (size_t i = 2; i < n && i < 6; ++i)
    if (Hex_Digit(held[i]) < 0) return false;
  return true;
}

// The bytes held, once they are an escape or cannot be one (or at the end of
// the text): an escape's character, else the first byte as it is and the
// rest looked at again, as a decoder that reads the whole text from its
// start takes each place.
void Settle(TextReader& r, bool end) {
  while (r.HeldSize > 0) {
    if (r.HeldSize < 7 && !end && May_Be_Escape(r.Held, r.HeldSize)) return;
    const long c = r.HeldSize == 7 ? Escape_At(std::string_view(r.Held, 7), 0) : -1;
    if (c >= 0) {
      Text character;
      // A surrogate half is no character of its own; it stays as written.
      if (c >= 0xD800 && c <= 0xDFFF)
        character.assign(r.Held, 7);
      else
        Base::Append_Utf8(character, static_cast<uint32_t>(c));
      Put_Bytes(r, character);
      r.HeldSize = 0;
      return;
    }
    Put_Byte(r, r.Held[0]);
    std::memmove(r.Held, r.Held + 1, --r.HeldSize);
  }
}

}  // namespace

void Start_Text(TextReader& r, bool decode) {
  r.Decode = decode;
  r.Text.clear();
  r.Cut = false;
  r.Characters = 0;
  r.HeldSize = 0;
}

void Add_Text(TextReader& r, std::string_view piece) {
  for (char b : piece) {
    if (!r.Decode || (r.HeldSize == 0 && b != '_')) {
      Put_Byte(r, b);
      continue;
    }
    r.Held[r.HeldSize++] = b;
    Settle(r, false);
  }
}

void End_Text(TextReader& r) {
  Settle(r, true);
  if (!r.Cut) return;
  // The first characters, for the report.
  size_t keep = std::min(ShownText, r.Text.size());
  while (keep > 0 && keep < r.Text.size() && (static_cast<uint8_t>(r.Text[keep]) & 0xC0) == 0x80)
    --keep;
  r.Text.resize(keep);
  r.Text.shrink_to_fit();
}

Utf8Text Escape_Underscores(std::string_view text) {
  Utf8Text out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (Escape_At(text, at) >= 0) out += "_x005F";
    out += text[at];
  }
  return out;
}

Utf8Text Cell_Name(int column, int row) {
  Utf8Text letters;
  for (int c = column + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

Utf8Text Sheet_Place(const Utf8Text& sheet, const Utf8Text& cell) {
  const bool plain = !sheet.empty() && std::all_of(sheet.begin(), sheet.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
  });
  if (plain) return sheet + "!" + cell;
  Utf8Text quoted = "'";
  for (char c : sheet) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'!" + cell;
}

// --- Dates -------------------------------------------------------------------------

DateForm Built_In_Date_Form(unsigned id) {
  if (id >= 14 && id <= 17) return DateForm::Date;
  if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return DateForm::Time;
  return id == 22 ? DateForm::DateTime : DateForm::None;
}

namespace {

bool Starts_Caseless(std::string_view s, std::string_view start) {
  if (s.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != start[i]) return false;
  return true;
}

// The letters of dates and times in a format's code, in order, lower case:
// texts in quotes, [conditions and colours], escaped characters (\x, _x,
// *x) and AM/PM left out.
Utf8Text Date_Letters(std::string_view code) {
  Utf8Text letters;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"' || c == '[') {
      i = code.find(c == '"' ? '"' : ']', i + 1);
      if (i == std::string_view::npos) break;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (Starts_Caseless(code.substr(i), "am/pm")) {
      i += 4;
    } else if (Starts_Caseless(code.substr(i), "a/p")) {
      i += 2;
    } else if (std::strchr("dmyhsDMYHS", c)) {
      letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return letters;
}

// Days from 1970-01-01 to a day of the Gregorian calendar, and back.
constexpr long long UnixDay1899Dec30 = -25569;
constexpr long long UnixDay1904Jan1 = -24107;
void Civil_From_Days(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

Utf8Text Two_Digits(long long n) {
  return Utf8Text(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

DateForm Format_Date_Form(std::string_view code) {
  const Utf8Text letters = Date_Letters(code);
  bool date = false, time = false;
  for (size_t i = 0; i < letters.size(); ++i) {
    const char l = letters[i];
    if (l != 'm') {
      (l == 'd' || l == 'y' ? date : time) = true;
      continue;
    }
    size_t before = i, after = i;
    while (before > 0 && letters[before - 1] == 'm') --before;
    while (after < letters.size() && letters[after] == 'm') ++after;
    const bool minutes = (before > 0 && letters[before - 1] == 'h') ||
                         (after < letters.size() && letters[after] == 's');
    (minutes ? time : date) = true;
  }
  if (date && time) return DateForm::DateTime;
  return date ? DateForm::Date : time ? DateForm::Time : DateForm::None;
}

bool Date_Text(std::string_view number, DateForm form, bool date1904, Utf8Text& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  // 2958466 is 10000-01-01 counted from 1900.
  if (ec != std::errc() || end != number.data() + number.size() || !(v >= 0 && v < 2958466))
    return false;
  const long long seconds = std::llround(v * 86400);
  const long long days = seconds / 86400, second = seconds % 86400;
  long long y = 1900;
  unsigned m = 2, d = 29;  // day 60 of 1900: a day spreadsheets count that never was
  if (date1904 || days != 60) {
    const long long base = date1904    ? UnixDay1904Jan1
                           : days < 60 ? UnixDay1899Dec30 + 1
                                       : UnixDay1899Dec30;
    Civil_From_Days(base + days, y, m, d);
  }
  if (y > 9999) return false;
  const Utf8Text day = std::to_string(y) + "-" + Two_Digits(m) + "-" + Two_Digits(d);
  const Utf8Text time = Two_Digits(second / 3600) + ":" + Two_Digits(second / 60 % 60) + ":" +
                        Two_Digits(second % 60);
  text = form == DateForm::Date ? day : form == DateForm::Time ? time : day + " " + time;
  return true;
}

// --- Reading a worksheet's XML ----------------------------------------------------

struct SheetReader {
  // The sheet read into, and the reader of its XML (the types named in full:
  // the members take their names).
  Workbook::Sheet* Sheet = nullptr;
  Workbook::Xml Xml;
  // Where the reader is.
  bool InData = false, InRow = false, InCell = false;
  bool InValue = false, InInline = false, InRunText = false;
  int Phonetic = 0;  // inside <rPh>: a reading aid, not the cell's text
  int Row = 0, LastRow = 0, Column = -1;
  // The cell being read.
  Utf8Text TypeKept;
  unsigned Style = 0;  // its s, the index of its style
  bool HasFormula = false, HasValue = false;
  TextReader Value;
  // The rows that hold values so far, and the columns of the header.
  int ValueRow = 0;
  std::vector<bool> HeaderColumns;
  int HeaderCells = 0;  // the columns HeaderColumns marks
};

namespace {

void Fail(SheetReader& r, const Utf8Text& error) {
  Xml_Stop(r.Xml, error);
}

// The kind of a cell of the type `t` (its attribute t), or false when no
// sheet has that type.
bool Kind_Of(const Utf8Text& t, CellKind& kind) {
  if (t.empty() || t == "n")
    kind = CellKind::Number;
  else if (t == "s")
    kind = CellKind::Shared;
  else if (t == "inlineStr" || t == "str")
    kind = CellKind::String;
  else if (t == "b")
    kind = CellKind::Boolean;
  else if (t == "e")
    kind = CellKind::Error;
  else if (t == "d")
    kind = CellKind::Date;
  else
    return false;
  return true;
}

// A cell's style (its s), 0 when it names none.
unsigned Style_Of(const XmlAttributes& a) {
  const std::string_view s = Attribute(a, "s");
  unsigned style = 0;
  return std::from_chars(s.data(), s.data() + s.size(), style).ec == std::errc() ? style : 0;
}

bool String_Type(const Utf8Text& t) {
  CellKind kind = CellKind::Number;
  return Kind_Of(t, kind) && kind == CellKind::String;
}

// A <row>: its number (r), else the one after the last row.
void Start_Row(SheetReader& r, const XmlAttributes& a) {
  const std::string_view number = Attribute(a, "r");
  int row = r.LastRow + 1;
  if (!number.empty() && !Parse_Row_Number(number, row))
    return Fail(r, "a row numbered \"" + Utf8Text(number) + "\", which no sheet has");
  if (row > MaxRows) return Fail(r, "a row beyond row 1048576");
  r.InRow = true;
  r.Row = r.LastRow = row;
  r.Column = -1;
}

// A <c> inside a row: its name (r), else the column after the last cell's in
// the row; its type and style.
void Start_Cell(SheetReader& r, const XmlAttributes& a) {
  const std::string_view ref = Attribute(a, "r");
  int column = r.Column + 1, row = r.Row;
  if (!ref.empty() && !Parse_Cell_Name(ref, column, row))
    return Fail(r, "a cell named \"" + Utf8Text(ref) + "\", which no sheet has");
  if (column >= MaxColumns) return Fail(r, "a cell beyond column XFD");
  r.InCell = true;
  r.Column = column;
  r.Row = row;
  r.TypeKept = Utf8Text(Attribute(a, "t"));
  r.Style = Style_Of(a);
  r.HasFormula = r.HasValue = false;
  // A string's escapes are decoded; a number's, an index's or a truth
  // value's text has none.
  Start_Text(r.Value, String_Type(r.TypeKept));
}

// An element inside a cell: its value, its formula, its inline string and
// that string's texts, a reading aid's left out.
void Start_Inside_Cell(SheetReader& r, std::string_view name) {
  if (name == "v") {
    r.InValue = r.HasValue = true;
  } else if (name == "f") {
    r.HasFormula = true;
  } else if (name == "is") {
    r.InInline = true;
  } else if (name == "rPh") {
    ++r.Phonetic;
  } else if (name == "t" && r.InInline && r.Phonetic == 0) {
    r.InRunText = r.HasValue = true;
  }
}

void Start_Element(SheetReader& r, std::string_view name, const XmlAttributes& a) {
  if (name == "sheetData") {
    r.InData = true;
    return;
  }
  if (!r.InData) return;
  if ((name == "row" && (r.InRow || r.InCell)) || (name == "c" && r.InCell))
    return Fail(r, Utf8Text("a ") + (name == "c" ? "cell" : "row") + " inside a " +
                       (r.InCell ? "cell" : "row"));
  if (name == "row") return Start_Row(r, a);
  if (name == "c" && r.InRow) return Start_Cell(r, a);
  if (r.InCell) Start_Inside_Cell(r, name);
}

// The row of the cell just read among the rows that hold values, and its
// column against the header's: false when the sheet is refused, or when it
// wants no more.
bool Place_Cell(SheetReader& r) {
  Sheet& sheet = *r.Sheet;
  if (r.Row != r.ValueRow) {
    if (r.ValueRow != 0 && r.Row < r.ValueRow) {
      Fail(r, "the row " + std::to_string(r.Row) + " comes after the row " +
                  std::to_string(r.ValueRow));
      return false;
    }
    if (sheet.HeaderOnly && sheet.RowsWithValues == 1) {
      Xml_Stop(r.Xml);
      return false;
    }
    ++sheet.RowsWithValues;
    r.ValueRow = r.Row;
    if (sheet.RowsWithValues > MaxValueRows) {
      Fail(r, "more rows than a header and 200 records (row " + std::to_string(r.Row) + ")");
      return false;
    }
  }
  if (sheet.RowsWithValues == 1) {
    if (r.HeaderColumns.size() <= static_cast<size_t>(r.Column))
      r.HeaderColumns.resize(static_cast<size_t>(r.Column) + 1, false);
    if (!r.HeaderColumns[static_cast<size_t>(r.Column)]) {
      r.HeaderColumns[static_cast<size_t>(r.Column)] = true;
      ++r.HeaderCells;
    }
    if (r.HeaderCells <= MaxHeaderCells) return true;
    Fail(r, "more than 256 cells in the header row");
    return false;
  }
  if (static_cast<size_t>(r.Column) < r.HeaderColumns.size() &&
      r.HeaderColumns[static_cast<size_t>(r.Column)])
    return true;
  // A value under no name: the cells kept stay within the header's columns.
  r.Sheet->ErrorCell = Cell_Name(r.Column, r.Row);
  Fail(r, "a value in a column without a name in the header");
  return false;
}

// The cell kept, within what the sheet may keep whatever the cells hold.
void Store_Cell(SheetReader& r, CellKind kind) {
  Sheet& sheet = *r.Sheet;
  if (r.Value.Cut && kind != CellKind::String) {
    sheet.ErrorCell = Cell_Name(r.Column, r.Row);
    return Fail(r, "a value of " + std::to_string(r.Value.Characters) +
                       " characters, which no number, index or truth value has");
  }
  if (sheet.Cells.size() == MaxCells)
    return Fail(r, "more than " + std::to_string(MaxCells) +
                       " cells with values, far more than a table of 200 records");
  sheet.TextBytes += r.Value.Text.size();
  if (sheet.TextBytes > MaxCellText)
    return Fail(r, "more than " + std::to_string(MaxCellText >> 10) +
                       " KiB of text in the cells, far more than a table of 200 records");
  const uint64_t cut = r.Value.Cut ? r.Value.Characters : 0;
  const NumberFormats* f = sheet.Formats;
  const DateForm date = kind == CellKind::Number && f && r.Style < f->Styles.size()
                            ? f->Styles[r.Style]
                            : DateForm::None;
  sheet.Cells.push_back({r.Row, r.Column, kind, std::move(r.Value.Text), cut, date});
}

// The cell just read, kept when it holds a value.
void Keep_Cell(SheetReader& r) {
  End_Text(r.Value);
  CellKind kind = CellKind::NoValue;
  if (!r.HasValue && !r.HasFormula) return;  // a blank cell, perhaps with a format: no value
  if (r.HasValue && !Kind_Of(r.TypeKept, kind)) {
    r.Sheet->ErrorCell = Cell_Name(r.Column, r.Row);
    return Fail(r, "a cell of the unknown type \"" + r.TypeKept + "\"");
  }
  // A formula saved with an empty value (<v></v>, as a script writes it) has
  // none, unless its value is a string, which may be empty.
  if (r.HasFormula && r.Value.Text.empty() && kind != CellKind::String) kind = CellKind::NoValue;
  if (Place_Cell(r)) Store_Cell(r, kind);
}

void End_Element(SheetReader& r, std::string_view name) {
  if (name == "sheetData") {
    r.InData = false;
    Xml_Stop(r.Xml);  // nothing after the cells is needed
  } else if (name == "row") {
    r.InRow = false;
  } else if (name == "c" && r.InCell) {
    r.InCell = false;
    Keep_Cell(r);
  } else if (name == "v") {
    r.InValue = false;
  } else if (name == "is") {
    r.InInline = false;
  } else if (name == "rPh") {
    --r.Phonetic;
  } else if (name == "t") {
    r.InRunText = false;
  }
}

}  // namespace

SheetReader* Start_Sheet(Sheet& sheet) {
  auto* r = new SheetReader;
  r->Sheet = &sheet;
  Xml_Start(r->Xml,
            {[r](std::string_view name, const XmlAttributes& a) { Start_Element(*r, name, a); },
             [r](std::string_view name) { End_Element(*r, name); },
             [r](std::string_view text) {
               if (r->InValue || r->InRunText) Add_Text(r->Value, text);
             }});
  return r;
}

bool Feed_Sheet(SheetReader* r, const char* data, size_t size, bool last) {
  const bool more = Xml_Feed(r->Xml, data, size, last);
  if (!r->Xml.Error.empty() && r->Sheet->Error.empty()) r->Sheet->Error = r->Xml.Error;
  return more;
}

void End_Sheet(SheetReader* r) {
  Xml_End(r->Xml);
  delete r;
}

// --- The rows of the import ---------------------------------------------------------

bool Keep_Shared_String(SharedStrings& shared, TextReader& string) {
  End_Text(string);
  if (shared.Size() == MaxSharedStrings || shared.Chars.size() + string.Text.size() > MaxSharedText)
    return false;
  if (string.Cut) shared.Cut.push_back({static_cast<uint32_t>(shared.Size()), string.Characters});
  shared.Chars += string.Text;
  shared.Ends.push_back(static_cast<uint32_t>(shared.Chars.size()));
  return true;
}

bool Cell_Text(const SheetCell& c, const SharedStrings& shared, Utf8Text& text, Utf8Text& error,
               uint64_t& cut) {
  cut = 0;
  if (c.Kind == CellKind::String) {
    text = c.Value;
    cut = c.Cut;
    return true;
  }
  if (c.Kind != CellKind::Shared) return false;
  size_t index = 0;
  const auto [end, ec] = std::from_chars(c.Value.data(), c.Value.data() + c.Value.size(), index);
  if (ec != std::errc() || end != c.Value.data() + c.Value.size() || index >= shared.Size()) {
    error = "the shared string " + c.Value + " is not in the workbook";
    return true;
  }
  text = shared[index];
  const auto at = std::lower_bound(shared.Cut.begin(), shared.Cut.end(),
                                   std::pair<uint32_t, uint64_t>{static_cast<uint32_t>(index), 0});
  if (at != shared.Cut.end() && at->first == index) cut = at->second;
  return true;
}

bool Cell_Text(const SheetCell& c, const SharedStrings& shared, Utf8Text& text, Utf8Text& error) {
  uint64_t cut = 0;
  return Cell_Text(c, shared, text, error, cut);
}

namespace {

// A number cell as a whole number: 110, 1.1E2 and 110.00000000000001 are
// 110. The decimal text, or the reason it is none.
bool Whole_Number(const Utf8Text& value, Utf8Text& text, Utf8Text& error) {
  double v = 0;
  const char* first = value.data();
  const char* last = value.data() + value.size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, v);
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(v))) {
    error = "the number " + value + " is out of range";
    return false;
  }
  if (ec != std::errc() || end != last) {
    error = "\"" + value + "\" is no number";
    return false;
  }
  const double whole = std::nearbyint(v);
  if (std::fabs(v - whole) > 1e-9) {
    error = value + " is not a whole number";
    return false;
  }
  if (std::fabs(whole) >= 1e15) {
    error = "the number " + value + " is out of range";
    return false;
  }
  text = std::to_string(static_cast<long long>(whole));
  return true;
}

// A text cut short as it was read (see TextReader) is refused by its
// length, as the import refuses any text longer than its field; its first
// characters are shown as a report shows a long value.
Utf8Text Long_Text_Problem(int column, const Utf8Text& first, uint64_t characters) {
  const ItemField& f = ItemFields[column];
  const Utf8Text shown =
      "\"" + Utf8Text(Base::Utf8_Prefix(first, Tables::ShownCharacters)) + "...\": ";
  if (f.Integer)
    return shown + std::to_string(characters) + " characters, far more than any number";
  return shown + Tables::Length_Problem(characters, f.Capacity);
}

// A number, a date or a truth-value cell in a text column: what a
// spreadsheet made of a text, shown as the spreadsheet shows it (a date as
// its ISO text); the import takes it where it shows the stored text.
void Made_Cell(const SheetCell& c, bool date1904, Tables::TableCell& cell) {
  switch (c.Kind) {
    case CellKind::Number:
      if (c.Date == DateForm::None) {
        cell.Value = c.Value;
        cell.Made = Tables::MadeValue::NumberCell;
      } else if (Date_Text(c.Value, c.Date, date1904, cell.Value)) {
        cell.Made = Tables::MadeValue::DateCell;
      } else {
        cell.KindError = "a date cell of the number " + c.Value + ", which is no date";
      }
      break;
    case CellKind::Date:
      cell.Value = c.Value;
      cell.Made = Tables::MadeValue::DateCell;
      break;
    default:  // a truth value, 1 or 0
      if (c.Value == "1" || c.Value == "0")
        cell = Tables::Truth_Value_Cell(cell.Column, c.Value == "1", Tables::MadeValue::TruthCell);
      else
        cell.KindError = "a TRUE or FALSE cell of \"" + c.Value + "\", which is neither 1 nor 0";
      break;
  }
}

// The cell of one column of a record row as the import checks it.
Tables::TableCell Row_Cell(int column, const SheetCell* c, const SharedStrings& shared,
                           bool date1904) {
  Tables::TableCell cell{column, "", ""};
  if (!c) return cell;  // a cell left out is empty
  const bool integer = ItemFields[column].Integer;
  const char* expected = integer ? "a number is expected" : "a text is expected";
  Utf8Text text, error;
  uint64_t cut = 0;
  if (Cell_Text(*c, shared, text, error, cut)) {
    cell.Value = text;  // a text in a number column is read as CSV reads it
    cell.KindError = cut != 0 ? Long_Text_Problem(column, text, cut) : error;
    return cell;
  }
  const bool made =
      c->Kind == CellKind::Number || c->Kind == CellKind::Date || c->Kind == CellKind::Boolean;
  if (made && !integer) {
    Made_Cell(*c, date1904, cell);
    return cell;
  }
  switch (c->Kind) {
    case CellKind::Number:
      if (!Whole_Number(c->Value, cell.Value, cell.KindError)) cell.Value.clear();
      break;
    case CellKind::Date:
      cell.KindError = "a date cell; a number is expected";
      break;
    case CellKind::Boolean:
      cell.KindError = Utf8Text("a TRUE or FALSE cell; ") + expected;
      break;
    case CellKind::Error:
      cell.KindError = "an error cell (" + c->Value + "); " + expected;
      break;
    default:
      cell.KindError = "a formula without a saved value; recalculate and save the workbook again";
      break;
  }
  return cell;
}

// The cells in the order of rows and columns, as pointers: the sheet's
// cells are not copied.
std::vector<const SheetCell*> Sorted_Cells(const Sheet& sheet) {
  std::vector<const SheetCell*> cells;
  cells.reserve(sheet.Cells.size());
  for (const SheetCell& c : sheet.Cells) cells.push_back(&c);
  std::stable_sort(cells.begin(), cells.end(), [](const SheetCell* a, const SheetCell* b) {
    return a->Row != b->Row ? a->Row < b->Row : a->Column < b->Column;
  });
  return cells;
}

// The sheet's header: the cells of the first row that holds a value, from
// cells[at] on (`at` ends past them). Each record column's sheet column goes
// into `item_columns` and the header's columns, each column left out into
// its list; a wrong name is an error, an unknown one told once. False when
// the header is wrong.
struct SheetHeader {
  std::vector<std::pair<int, int>> Columns;  // sheet column, item column
  std::vector<int> LeftOut;                  // the sheet columns left out
};
template <typename Error>
bool Read_Header(const std::vector<const SheetCell*>& cells, size_t& at,
                 const SharedStrings& shared, Tables::IgnoredColumns& ignored,
                 std::vector<int>& item_columns, SheetHeader& header, const Error& error) {
  const int header_row = cells[at]->Row;
  bool ok = true;
  std::vector<Utf8Text> unknown;
  for (; at < cells.size() && cells[at]->Row == header_row; ++at) {
    const SheetCell& c = *cells[at];
    Utf8Text name, problem;
    if (!Cell_Text(c, shared, name, problem) || !problem.empty()) {
      error(header_row, c.Column, "", problem.empty() ? "a column's name is expected" : problem);
      ok = false;
      continue;
    }
    if (name.empty()) continue;  // an empty name over no values
    if (Tables::Leave_Out(ignored, name)) {
      header.LeftOut.push_back(c.Column);
      continue;
    }
    const int item = Tables::Column_Named(name);
    if (item < 0) {
      if (std::find(unknown.begin(), unknown.end(), name) == unknown.end())
        error(header_row, c.Column, name, Tables::Unknown_Name_Message(name, "column"));
      unknown.push_back(name);
      ok = false;
    } else if (item_columns[item] >= 0) {
      error(header_row, c.Column, name, "is in the header twice");
      ok = false;
    } else {
      item_columns[item] = c.Column;
      header.Columns.push_back({c.Column, item});
    }
  }
  return ok;
}

// The first of the sorted cells that the sheet holds twice, or null.
const SheetCell* Cell_Twice(const std::vector<const SheetCell*>& cells) {
  for (size_t i = 1; i < cells.size(); ++i)
    if (cells[i]->Row == cells[i - 1]->Row && cells[i]->Column == cells[i - 1]->Column)
      return cells[i];
  return nullptr;
}

// The cells of the record row that starts at cells[at] (`at` ends past
// them), by item column, into `by_item`. True when one of them holds a value.
// A value in a column without a name is an error, and makes `ok` false.
template <typename Error>
bool Record_Row_Cells(const std::vector<const SheetCell*>& cells, size_t& at,
                      const SharedStrings& shared, const SheetHeader& header,
                      std::vector<const SheetCell*>& by_item, bool& ok, const Error& error) {
  const int row = cells[at]->Row;
  bool any = false;
  for (; at < cells.size() && cells[at]->Row == row; ++at) {
    const SheetCell& c = *cells[at];
    int item = -1;
    for (const auto& [column, k] : header.Columns)
      if (column == c.Column) item = k;
    Utf8Text text, problem;
    const bool is_text = Cell_Text(c, shared, text, problem);
    const bool empty = is_text && problem.empty() && text.empty();
    // The cells of a column left out are passed over, whatever they hold.
    if (item < 0 &&
        std::find(header.LeftOut.begin(), header.LeftOut.end(), c.Column) != header.LeftOut.end())
      continue;
    if (item < 0) {
      if (!empty) {
        error(row, c.Column, "", "a value in a column without a name");
        ok = false;
      }
      continue;
    }
    by_item[static_cast<size_t>(item)] = &c;
    any = any || !empty;
  }
  return any;
}

}  // namespace

void Sheet_Rows(const Sheet& sheet, const Utf8Text& sheet_name, const SharedStrings& shared,
                std::vector<Tables::TableRow>& rows, Tables::TableErrors& errors,
                std::vector<int>& item_columns, Tables::IgnoredColumns& ignored) {
  item_columns.assign(ItemColumns, -1);
  const std::vector<const SheetCell*> cells = Sorted_Cells(sheet);
  const bool date1904 = sheet.Formats && sheet.Formats->Date1904;
  auto error = [&](int row, int column, const Utf8Text& field, const Utf8Text& message) {
    Tables::Add_Error(errors,
                      {row, field, message, Sheet_Place(sheet_name, Cell_Name(column, row))});
  };
  if (const SheetCell* twice = Cell_Twice(cells)) {
    error(twice->Row, twice->Column, "", "the cell is in the sheet twice");
    return;
  }
  if (cells.empty()) return;  // an empty sheet is an empty table
  // The header: the first row that holds a value.
  const int header_row = cells.front()->Row;
  size_t at = 0;
  SheetHeader header;
  bool ok = Read_Header(cells, at, shared, ignored, item_columns, header, error);
  if (item_columns[Records::ColRec] < 0) {
    error(header_row, 0, "Rec", "missing column");
    ok = false;
  }
  if (!ok) return;
  // The records, a row at a time; a row whose cells are all empty is none.
  while (at < cells.size()) {
    const int row = cells[at]->Row;
    std::vector<const SheetCell*> by_item(ItemColumns, nullptr);
    if (!Record_Row_Cells(cells, at, shared, header, by_item, ok, error)) continue;
    Tables::TableRow r{row, {}};
    for (const auto& [column, k] : header.Columns)
      r.Cells.push_back(Row_Cell(k, by_item[k], shared, date1904));
    rows.push_back(std::move(r));
  }
  if (!ok) rows.clear();
}

}  // namespace Workbook
