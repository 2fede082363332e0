// The records as rows of a table and the rows back into the records, checked
// as the form checks what is typed.
#include "app/table.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "app/item_fields.h"
#include "fields/fields.h"
#include "screen/convert.h"

namespace App {
namespace {

using Json = nlohmann::ordered_json;

Text Stored_Text(const ItemRecord& r, int column) {
  return With_Text(r, column, [](const auto& t) { return Text_Of(t); });
}

// Any column other than Price and Prob reads as Extra, so callers must pass an integer column
// other than Rec; a text column would silently give Extra.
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

// The casts drop high bits without notice, so the value must have passed Check_Number with the
// field's limits first.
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

// Equal by value: a text's bytes within its length, a number's value.
bool Same_Value(const ItemRecord& a, const ItemRecord& b, int column) {
  // Bytes left behind a shorter text do not count here, unlike in the memcmp of Plan_Rows.
  if (Item_Fields[column].integer) return Stored_Number(a, column) == Stored_Number(b, column);
  return Stored_Text(a, column) == Stored_Text(b, column);
}

// The match is exact, case included, so "rec" is not "Rec". Both row readers take -1 as an unknown
// name.
int Column_Named(const Text& name) {
  for (int c = 0; c < ItemColumns; ++c)
    if (name == Item_Fields[c].name) return c;
  return -1;
}

Text Hex(uint32_t v, int digits) {
  static const char* const X = "0123456789ABCDEF";
  Text s;
  // Highest digit first: 0xE9 with 4 digits gives 00E9.
  for (int i = digits - 1; i >= 0; --i) s += X[(v >> (4 * i)) & 0xF];
  return s;
}

// How a refused character is named in a message.
Text Character_Name(uint32_t c) {
  if (c >= 0x20 && c <= 0x7E) return Text("\"") + static_cast<char>(c) + "\"";
  // Above FFFF six digits are used, so 0x1F600 becomes U+01F600.
  return "U+" + Hex(c, c > 0xFFFF ? 6 : 4);
}

// A plain decimal number as the form reads it, of at most a sign and ten
// digits; a longer text goes to the check as a change.
bool Plain_Number(const Text& text, int32_t& value) {
  return text.size() <= 11 && Fields::Read_Number(text, value);
}

using Cell = Table_Cell;
using Row = Table_Row;

// The message for an integer field's text as typing and leaving it would
// give; `value` its number when there is none.
Text Check_Number(const Item_Field& f, const Text& text, int& value) {
  const Text picture = f.picture[0] != '\0' ? Text(f.picture) : Fields::DefaultIntegerPicture;
  const std::vector<uint32_t> chars = Utf8_Characters(text);
  const size_t inputs = Fields::Count_Inputs(picture);
  // The length is tested first because the loop below uses the character's position as an index
  // into the picture.
  if (chars.size() > inputs)
    return Screen::Integer_Text(static_cast<int32_t>(chars.size())) +
           " characters, the field holds " + Screen::Integer_Text(static_cast<int32_t>(inputs));
  for (size_t i = 0; i < chars.size(); ++i)
    if (chars[i] > 0x7E || !Fields::Picture_Accepts(picture[i], static_cast<char>(chars[i])))
      return Character_Name(chars[i]) + " cannot be typed into the field";
  const Text problem = Fields::Integer_Problem(text, f.min, f.max);
  if (!problem.empty()) return problem;
  // Converted only after every check has passed; with a message, value stays untouched.
  value = Screen::Text_To_Integer(text);
  return "";
}

// Rec has to be settled first, because it picks the record that the other cells are compared with;
// without a usable Rec the row ends after one error. From then on each cell is judged alone: a bad
// one adds an error and the rest are still checked. Good cells are written into plan.records even
// when others fail, and Plan_Rows then marks no record as changed.
void Check_Row(const Row& row, const Record_Set& current, Import_Plan& plan,
               std::array<int, LastRecord + 1>& seen_on) {
  auto error = [&](int column, const Text& message) {
    plan.errors.push_back({row.line, Item_Fields[column].name, message});
  };
  const Cell* rec_cell = nullptr;
  for (const Cell& c : row.cells)
    if (c.column == ColRec) rec_cell = &c;
  if (!rec_cell) {
    error(ColRec, "missing");
    return;
  }
  if (!rec_cell->kind_error.empty()) {
    error(ColRec, rec_cell->kind_error);
    return;
  }
  int n = 0;
  const Text rec_problem = Check_Number(Item_Fields[ColRec], rec_cell->text, n);
  if (!rec_problem.empty()) {
    error(ColRec, rec_problem);
    return;
  }
  // Lines count from 1, so 0 means not seen yet. The index relies on the limits of the Rec field
  // keeping n within 1 to 200.
  if (seen_on[n] != 0) {
    error(ColRec, "record " + Screen::Integer_Text(n) + " is on line " +
                      Screen::Integer_Text(seen_on[n]) + " already");
    return;
  }
  // Marked before the other cells are checked, so a second row for this record is refused even if
  // this one has errors.
  seen_on[n] = row.line;
  const ItemRecord& stored = current[n];
  ItemRecord& target = plan.records[n];
  for (const Cell& c : row.cells) {
    if (c.column == ColRec) continue;
    const Item_Field& f = Item_Fields[c.column];
    if (!c.kind_error.empty()) {
      error(c.column, c.kind_error);
      continue;
    }
    if (f.integer) {
      // The stored value again, however it is written, is no change: also
      // one the form could not take, such as -32768.
      int32_t v = 0;
      const int old = Stored_Number(stored, c.column);
      // An empty cell counts as a stored 0; over any other stored number it goes to Check_Number
      // as a change.
      if ((c.text.empty() && old == 0) || (Plain_Number(c.text, v) && v == old)) continue;
      int value = 0;
      const Text problem = Check_Number(f, c.text, value);
      if (!problem.empty()) {
        error(c.column, problem);
        continue;
      }
      Set_Number(target, c.column, value);
      continue;
    }
    Text bytes;
    bool known = true;
    for (uint32_t ch : Utf8_Characters(c.text)) {
      uint8_t b = 0;
      if (!Table_Byte(ch, b)) {
        const bool control = ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
        error(c.column,
              Character_Name(ch) + (control ? " is a control character, which no text holds"
                                            : " has no code page 437 form"));
        // One bad character ends the text, which gives one error per cell, and the flag keeps the
        // partial bytes from being stored.
        known = false;
        break;
      }
      bytes += static_cast<char>(b);
    }
    if (!known) continue;
    const Text old = Stored_Text(stored, c.column);
    if (bytes == old) continue;  // kept byte for byte, whatever it holds
    // Each character has become one byte, so the size is the character count. The test must
    // precede the loop below, which indexes f.picture by position.
    if (bytes.size() > f.capacity) {
      error(c.column, Screen::Integer_Text(static_cast<int32_t>(bytes.size())) +
                          " characters, the field holds " + Screen::Integer_Text(f.capacity));
      continue;
    }
    bool typable = true;
    for (size_t i = 0; i < bytes.size() && typable; ++i) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      // Beyond what a keyboard types: the characters 128-254 of the code page.
      if (Fields::Picture_Accepts(f.picture[i], bytes[i]) || (b >= 128 && b <= 254)) continue;
      error(c.column, Character_Name(Table_Character(b)) + " (byte " + Screen::Integer_Text(b) +
                          ") cannot be typed into the field");
      typable = false;
    }
    if (!typable) continue;
    // Comes before the second comparison, so that "sword" over a stored "SWORD" is no change.
    if (f.upper_case) Upper_Case_Letters(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    if (bytes == old) continue;
    // The bytes after the new length stay as they were.
    With_Text(target, c.column, [&](auto& t) { Set_Text(t, bytes); });
  }
}

// A line of the input with its number, without its line end.
struct Line {
  int number;
  std::string_view text;
};

// The lines of the input; they point into it.
std::vector<Line> Split_Lines(std::string_view input) {
  std::vector<Line> lines;
  int number = 1;
  size_t at = 0;
  while (at < input.size()) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    size_t cut = end;
    // The cut > at test matters for an empty first line, where cut - 1 would wrap around.
    if (cut > at && input[cut - 1] == '\r') --cut;
    lines.push_back({number, input.substr(at, cut - at)});
    at = end + 1;
    ++number;
  }
  return lines;
}

// Every bad line is reported, not just the first; the false result then stops Plan_Import before
// any row is read.
bool Utf8_Lines(const std::vector<Line>& lines, Import_Plan& plan) {
  bool ok = true;
  for (const Line& line : lines) {
    if (Is_Utf8(line.text)) continue;
    plan.errors.push_back({line.number, "", "not UTF-8"});
    ok = false;
  }
  return ok;
}

// Where the text starts after its byte-order mark, if any.
size_t Skip_Bom(std::string_view input) {
  return input.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// The header fixes which column each position holds, in any order. A column left out yields no
// cell, so that field stays as stored. All header faults are gathered before giving up, whereas a
// row with the wrong number of fields is dropped alone.
void Csv_Rows(std::string_view input, Import_Plan& plan, std::vector<Row>& rows) {
  std::vector<Csv_Row> csv;
  if (!Read_Csv(input, csv, plan.errors)) return;
  // An empty file is an empty table, as an empty change set is written.
  if (csv.empty()) return;
  const Csv_Row& header = csv.front();
  std::vector<int> columns;
  bool ok = true;
  bool has_rec = false;
  for (const Text& name : header.fields) {
    const int c = Column_Named(name);
    if (name.empty()) {
      plan.errors.push_back({header.line, "", "a column without a name"});
      ok = false;
    } else if (c < 0) {
      plan.errors.push_back({header.line, name, "unknown column"});
      ok = false;
    } else if (std::find(columns.begin(), columns.end(), c) != columns.end()) {
      plan.errors.push_back({header.line, name, "is in the header twice"});
      ok = false;
    }
    has_rec = has_rec || c == ColRec;
    // An unknown name goes in as -1, which does no harm: the c < 0 branch comes before the search
    // for repeats, and ok is false by then, so the list is never used.
    columns.push_back(c);
  }
  if (!has_rec) {
    plan.errors.push_back({header.line, "Rec", "missing column"});
    ok = false;
  }
  if (!ok) return;
  for (size_t i = 1; i < csv.size(); ++i) {
    const Csv_Row& r = csv[i];
    if (r.fields.size() != columns.size()) {
      plan.errors.push_back({r.line, "",
                             Screen::Integer_Text(static_cast<int32_t>(r.fields.size())) +
                                 " fields, the header has " +
                                 Screen::Integer_Text(static_cast<int32_t>(columns.size()))});
      continue;
    }
    Row row{r.line, {}};
    for (size_t k = 0; k < columns.size(); ++k) row.cells.push_back({columns[k], r.fields[k], ""});
    rows.push_back(std::move(row));
  }
}

void Jsonl_Rows(const std::vector<Line>& lines, Import_Plan& plan, std::vector<Row>& rows) {
  for (const auto& [number, text] : lines) {
    if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
    Text twice;  // a key given twice in the object
    // The parsed object no longer shows a repeated key, so repeats are caught during parsing;
    // depth 1 limits this to the line's own object. The parser works on a copy of this callable,
    // so twice is captured by reference to bring the result out, while seen starts empty for each
    // line.
    const auto note_keys = [&twice, seen = std::vector<Text>()](
                               int depth, Json::parse_event_t event, Json& parsed) mutable {
      if (depth == 1 && event == Json::parse_event_t::key) {
        const Text key = parsed.get<Text>();
        if (std::find(seen.begin(), seen.end(), key) != seen.end() && twice.empty()) twice = key;
        seen.push_back(key);
      }
      return true;
    };
    // The false turns exceptions off: a syntax error gives a discarded value, which the next test
    // catches.
    const Json j = Json::parse(text, note_keys, false);
    if (j.is_discarded() || !j.is_object()) {
      plan.errors.push_back({number, "", "not a JSON object"});
      continue;
    }
    if (!twice.empty()) {
      plan.errors.push_back({number, twice, "is in the object twice"});
      continue;
    }
    Row row{number, {}};
    // Only an unknown key drops the row. A value of the wrong kind travels in kind_error, so
    // Check_Row reports it along with the row's other errors.
    bool ok = true;
    for (const auto& [key, value] : j.items()) {
      const int c = Column_Named(key);
      if (c < 0) {
        plan.errors.push_back({number, key, "unknown key"});
        ok = false;
        continue;
      }
      Cell cell{c, "", ""};
      if (Item_Fields[c].integer) {
        if (value.is_number())
          cell.text = value.dump();  // 1.5 is refused later, as the form refuses it
        else
          cell.kind_error = "a number is expected";
      } else if (value.is_string()) {
        cell.text = value.get<Text>();
      } else {
        cell.kind_error = "a string is expected";
      }
      row.cells.push_back(std::move(cell));
    }
    if (ok) rows.push_back(std::move(row));
  }
}

}  // namespace

int Import_Plan::changed_count() const {
  int n = 0;
  for (int r = FirstRecord; r <= LastRecord; ++r) n += changed[r] ? 1 : 0;
  return n;
}

// Without original every record is written in full. With it, a record appears only if some value
// differs: if just the Price of record 7 changed, CSV gives the whole row 7, JSON Lines an object
// with Rec and Price alone. Any format other than Csv takes the JSON path.
Text Table_Text(Table_Format format, const Record_Set& records, const Record_Set* original) {
  Text out;
  if (format == Table_Format::Csv) {
    out.reserve(200 * 160);
    for (int c = 0; c < ItemColumns; ++c) {
      if (c > 0) out += ',';
      out += Item_Fields[c].name;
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
    if (format == Table_Format::Csv) {
      out += Screen::Integer_Text(n);
      for (int c = ColName1; c < ItemColumns; ++c) {
        out += ',';
        if (Item_Fields[c].integer)
          out += Screen::Integer_Text(Stored_Number(r, c));
        else
          out += Csv_Field(Table_Utf8(Stored_Text(r, c)));
      }
      out += "\r\n";
      continue;
    }
    Json j;
    j[Item_Fields[ColRec].name] = n;
    for (int c = ColName1; c < ItemColumns; ++c) {
      if (original && !differs[c]) continue;
      if (Item_Fields[c].integer)
        j[Item_Fields[c].name] = Stored_Number(r, c);
      else
        j[Item_Fields[c].name] = Table_Utf8(Stored_Text(r, c));
    }
    // Without an indent dump stays on one line and escapes line ends inside texts, so the newline
    // added here always separates records.
    out += j.dump();
    out += '\n';
  }
  return out;
}

// Judges by the first bytes only and validates nothing. A leading [ also counts as JSON Lines, so
// an array is refused as "not a JSON object" and not as a strange CSV header. Empty or blank input
// falls to Csv.
Table_Format Detect_Format(const Text& input) {
  const std::string_view head = std::string_view(input).substr(0, 8);
  if (head.substr(0, 4) == "PK\x03\x04" || head.substr(0, 4) == "PK\x05\x06" ||
      head == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
    return Table_Format::Xlsx;
  size_t at = Skip_Bom(input);
  while (at < input.size() &&
         (input[at] == ' ' || input[at] == '\t' || input[at] == '\r' || input[at] == '\n'))
    ++at;
  return at < input.size() && (input[at] == '{' || input[at] == '[') ? Table_Format::Jsonl
                                                                     : Table_Format::Csv;
}

void Plan_Import(const Text& input, Table_Format format, const Record_Set& current,
                 Import_Plan& plan) {
  plan.records = current;
  plan.changed.fill(false);
  plan.errors.clear();
  const std::string_view body = std::string_view(input).substr(Skip_Bom(input));
  const std::vector<Line> lines = Split_Lines(body);
  // Returning here leaves the plan with the current records, no changes and the errors already in
  // line order.
  if (!Utf8_Lines(lines, plan)) return;
  std::vector<Row> rows;
  if (format == Table_Format::Jsonl)
    Jsonl_Rows(lines, plan, rows);
  else
    Csv_Rows(body, plan, rows);
  Plan_Rows(rows, current, plan);
}

// Expects plan.records to equal current and plan.changed to be all false, as Plan_Import sets
// them; errors already in the plan count too.
void Plan_Rows(const std::vector<Table_Row>& rows, const Record_Set& current, Import_Plan& plan) {
  std::array<int, LastRecord + 1> seen_on{};
  for (const Row& row : rows) Check_Row(row, current, plan, seen_on);
  // In the order of the lines, whichever step found them.
  std::stable_sort(plan.errors.begin(), plan.errors.end(),
                   [](const Table_Error& a, const Table_Error& b) { return a.line < b.line; });
  // One error anywhere means that no record is marked, which makes the import all or nothing.
  if (!plan.errors.empty()) return;
  for (int n = FirstRecord; n <= LastRecord; ++n)
    plan.changed[n] = std::memcmp(&plan.records[n], &current[n], RecordSize) != 0;
}

}  // namespace App
