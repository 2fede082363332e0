// The records as rows of a table and the rows back into the records, checked
// as the form checks what is typed.
#include "app/table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "app/conversions.h"
#include "app/item_fields.h"
#include "app/output.h"
#include "fields/fields.h"
#include "screen/convert.h"

namespace App {
namespace {

using Json = nlohmann::ordered_json;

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
  if (Item_Fields[column].integer) return Stored_Number(a, column) == Stored_Number(b, column);
  return Stored_Text(a, column) == Stored_Text(b, column);
}

int Column_Named(const Text& name) {
  for (int c = 0; c < ItemColumns; ++c)
    if (name == Item_Fields[c].name) return c;
  return -1;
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
  return Screen::Integer_Text(static_cast<int32_t>(n)) + " " + noun + (n == 1 ? "" : "s");
}

// One value of a row: the text typed, or why it cannot be.
struct Cell {
  int column;
  Text text;        // UTF-8 of a text; the decimal text of a number
  Text kind_error;  // not empty: the value is of the wrong kind
};
struct Row {
  int line;
  std::vector<Cell> cells;
};

// The range a number field's bytes hold: a 16-bit value, or Extra's byte.
void Stored_Range(int column, int32_t& min, int32_t& max) {
  min = column == ColExtra ? 0 : INT16_MIN;
  max = column == ColExtra ? UINT8_MAX : INT16_MAX;
}

Text Range_Problem(int32_t min, int32_t max) {
  return "out of range " + Screen::Integer_Text(min) + " to " + Screen::Integer_Text(max);
}

// A number written with decimals or an exponent, as spreadsheets and scripts
// write whole numbers: "110.0", "1.1e2", "110.00000000000001" (within 1e-9
// of a whole number) is that number; "1.5" is not a whole number.
enum class Decimal_Kind : uint8_t { NotDecimal, Whole, Fraction, Beyond };
Decimal_Kind Read_Decimal(const Text& text, int32_t& whole) {
  size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
  size_t digits = 0;
  bool decimal = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++digits;
  if (at < text.size() && text[at] == '.') {
    decimal = true;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++digits;
  }
  if (digits == 0) return Decimal_Kind::NotDecimal;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    decimal = true;
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    size_t exponent = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++exponent;
    if (exponent == 0) return Decimal_Kind::NotDecimal;
  }
  if (at != text.size() || !decimal) return Decimal_Kind::NotDecimal;
  const double v = std::strtod(text.c_str(), nullptr);
  if (!(std::fabs(v) <= INT32_MAX)) return Decimal_Kind::Beyond;
  const double rounded = std::nearbyint(v);
  if (std::fabs(v - rounded) > 1e-9) return Decimal_Kind::Fraction;
  whole = static_cast<int32_t>(rounded);
  return Decimal_Kind::Whole;
}

// The number of a cell, before any field's rules: empty is no number, a
// whole decimal is its number, anything else must be plain decimal digits.
// The problem, or "" with the number in `value`.
Text Number_Value(const Text& text, int32_t min, int32_t max, int32_t& value) {
  if (text.empty()) return "a number is expected; write 0 for zero";
  switch (Read_Decimal(text, value)) {
    case Decimal_Kind::Whole:
      return "";
    case Decimal_Kind::Fraction:
      return "not a whole number";
    case Decimal_Kind::Beyond:
      return Range_Problem(min, max);
    case Decimal_Kind::NotDecimal:
      break;
  }
  if (!Fields::Read_Number(text, value)) return "not a whole number";
  return "";
}

// The message for an integer field's text as typing and leaving it would
// give, without the form's prompts: the characters first, then the number,
// its range and its length. `value` its number when there is none.
Text Check_Number(const Item_Field& f, const Text& text, int32_t& value) {
  const Text picture = f.picture[0] != '\0' ? Text(f.picture) : Fields::DefaultIntegerPicture;
  const std::vector<uint32_t> chars = Utf8_Characters(text);
  for (size_t i = 0; i < chars.size(); ++i) {
    const char at = picture[std::min(i, picture.size() - 1)];
    if (chars[i] > 0x7E || !Fields::Picture_Accepts(at, static_cast<char>(chars[i])))
      return Character_Name(chars[i]) + " cannot be typed into the field";
  }
  const Text problem = Number_Value(text, f.min, f.max, value);
  if (!problem.empty()) return problem;
  if (value < f.min || value > f.max) return Range_Problem(f.min, f.max);
  const size_t inputs = Fields::Count_Inputs(picture);
  if (chars.size() > inputs && Fields::Read_Number(text, value))
    return Screen::Integer_Text(static_cast<int32_t>(chars.size())) +
           " characters, the field holds " + Screen::Integer_Text(static_cast<int32_t>(inputs));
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

void Check_Row(const Row& row, const Record_Set& current, Import_Plan& plan,
               std::array<int, LastRecord + 1>& seen_on) {
  auto error = [&](int column, const Text& message) {
    plan.errors.push_back({row.line, Item_Fields[column].name, message});
  };
  // An error about the value given: the report shows it.
  auto refused = [&](const Cell& c, const Text& message) {
    plan.errors.push_back({row.line, Item_Fields[c.column].name, "\"" + c.text + "\": " + message});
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
  int32_t n = 0;
  const Text rec_problem = Check_Number(Item_Fields[ColRec], rec_cell->text, n);
  if (!rec_problem.empty()) {
    refused(*rec_cell, rec_problem);
    return;
  }
  if (seen_on[n] != 0) {
    error(ColRec, "record " + Screen::Integer_Text(n) + " is on line " +
                      Screen::Integer_Text(seen_on[n]) + " already");
    return;
  }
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
      int32_t v = 0, min = 0, max = 0;
      Stored_Range(c.column, min, max);
      if (Number_Value(c.text, min, max, v).empty() && v == Stored_Number(stored, c.column))
        continue;
      int32_t value = 0;
      const Text problem =
          plan.exact ? Check_Exact_Number(c.column, c.text, value) : Check_Number(f, c.text, value);
      if (!problem.empty()) {
        refused(c, problem);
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
        refused(c, Character_Name(ch) + (control ? " is a control character, which no text holds"
                                                 : " has no code page 437 form"));
        known = false;
        break;
      }
      bytes += static_cast<char>(b);
    }
    if (!known) continue;
    const Text old = Stored_Text(stored, c.column);
    if (bytes == old) continue;  // kept byte for byte, whatever it holds
    if (plan.exact) {
      // As the file holds it: only the capacity binds.
      if (bytes.size() > f.capacity)
        refused(c, Screen::Integer_Text(static_cast<int32_t>(bytes.size())) +
                       " characters, the field holds " + Screen::Integer_Text(f.capacity));
      else
        With_Text(target, c.column, [&](auto& t) { Set_Text(t, bytes); });
      continue;
    }
    if (!plan.accept_conversions) {
      // The new text as the spreadsheet wrote it, before the upper-casing.
      const Text old_utf8 = Table_Utf8(old);
      const Conversion conversion = Spreadsheet_Conversion(old_utf8, c.text);
      if (conversion != Conversion::None) {
        refused(c, "was \"" + old_utf8 + "\": " + Conversion_Cause(conversion) +
                       "; import the text columns as text, or use the workbook"
                       " (--accept-conversions stores it)");
        continue;
      }
    }
    if (bytes.size() > f.capacity) {
      refused(c, Screen::Integer_Text(static_cast<int32_t>(bytes.size())) +
                     " characters, the field holds " + Screen::Integer_Text(f.capacity));
      continue;
    }
    bool typable = true;
    for (size_t i = 0; i < bytes.size() && typable; ++i) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      // Beyond what a keyboard types: the characters 128-254 of the code page.
      if (Fields::Picture_Accepts(f.picture[i], bytes[i]) || (b >= 128 && b <= 254)) continue;
      refused(c, Character_Name(Table_Character(b)) + " (byte " + Screen::Integer_Text(b) +
                     ") cannot be typed into the field");
      typable = false;
    }
    if (!typable) continue;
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
    if (cut > at && input[cut - 1] == '\r') --cut;
    lines.push_back({number, input.substr(at, cut - at)});
    at = end + 1;
    ++number;
  }
  return lines;
}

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
      // A short row names the first column it lacks.
      const Text missing = r.fields.size() < columns.size()
                               ? Text(Item_Fields[columns[r.fields.size()]].name)
                               : Text("");
      plan.errors.push_back({r.line, missing,
                             Text(missing.empty() ? "" : "missing: ") + "the row has " +
                                 Count_Text(r.fields.size(), "field") + ", the header " +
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
    const auto note_keys = [&twice, seen = std::vector<Text>()](
                               int depth, Json::parse_event_t event, Json& parsed) mutable {
      if (depth == 1 && event == Json::parse_event_t::key) {
        const Text key = parsed.get<Text>();
        if (std::find(seen.begin(), seen.end(), key) != seen.end() && twice.empty()) twice = key;
        seen.push_back(key);
      }
      return true;
    };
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
        if (value.is_null())
          cell.kind_error = "a number is expected; write 0 for zero";
        else if (value.is_number())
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

Text Change_Lines(const Record_Set& current, const Import_Plan& plan) {
  Text lines;
  auto value = [](const ItemRecord& r, int column) {
    if (Item_Fields[column].integer) return Screen::Integer_Text(Stored_Number(r, column));
    return "\"" + Printable_Text(Table_Utf8(Stored_Text(r, column))) + "\"";
  };
  for (int n = FirstRecord; n <= LastRecord; ++n) {
    if (!plan.changed[n]) continue;
    for (int c = ColName1; c < ItemColumns; ++c) {
      if (Same_Value(current[n], plan.records[n], c)) continue;
      lines += Screen::Integer_Text(n) + " " + Item_Fields[c].name + ": " + value(current[n], c) +
               " -> " + value(plan.records[n], c) + "\n";
    }
  }
  return lines;
}

int Import_Plan::changed_count() const {
  int n = 0;
  for (int r = FirstRecord; r <= LastRecord; ++r) n += changed[r] ? 1 : 0;
  return n;
}

Text Table_Text(Table_Format format, const Record_Set& records, const Record_Set* original,
                Csv_Quoting quoting) {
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
          out += quoting == Csv_Quoting::Texts ? Csv_Quoted(Table_Utf8(Stored_Text(r, c)))
                                               : Csv_Field(Table_Utf8(Stored_Text(r, c)));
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
    out += j.dump();
    out += '\n';
  }
  return out;
}

Table_Format Detect_Format(const Text& input) {
  size_t at = Skip_Bom(input);
  while (at < input.size() &&
         (input[at] == ' ' || input[at] == '\t' || input[at] == '\r' || input[at] == '\n'))
    ++at;
  return at < input.size() && (input[at] == '{' || input[at] == '[') ? Table_Format::Jsonl
                                                                     : Table_Format::Csv;
}

void Plan_Import(const Text& input, Table_Format format, const Record_Set& current,
                 Import_Plan& plan) {
  plan.records = current;  // accept_conversions and exact are the caller's
  plan.changed.fill(false);
  plan.errors.clear();
  const std::string_view body = std::string_view(input).substr(Skip_Bom(input));
  const std::vector<Line> lines = Split_Lines(body);
  if (!Utf8_Lines(lines, plan)) return;
  std::vector<Row> rows;
  if (format == Table_Format::Jsonl)
    Jsonl_Rows(lines, plan, rows);
  else
    Csv_Rows(body, plan, rows);
  std::array<int, LastRecord + 1> seen_on{};
  for (const Row& row : rows) Check_Row(row, current, plan, seen_on);
  // In the order of the lines, whichever step found them.
  std::stable_sort(plan.errors.begin(), plan.errors.end(),
                   [](const Table_Error& a, const Table_Error& b) { return a.line < b.line; });
  if (!plan.errors.empty()) return;
  for (int n = FirstRecord; n <= LastRecord; ++n)
    plan.changed[n] = std::memcmp(&plan.records[n], &current[n], RecordSize) != 0;
}

}  // namespace App
