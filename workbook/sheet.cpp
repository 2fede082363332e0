// A worksheet's cells from its XML, and the import's rows from the cells.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "records/item_fields.h"
#include "workbook/workbook.h"
#include "workbook/xml.h"

namespace Workbook {

using App::Item_Fields;
using App::ItemColumns;
using App::Table_Error;

namespace {

// The largest sheet a workbook holds: columns A to XFD, rows 1 to 1048576.
constexpr int MaxColumns = 16384;
constexpr int MaxRows = 1048576;
// A header with more cells than this is no header of the records; it bounds
// the cells kept for each record row.
constexpr int MaxHeaderCells = 256;
// The header and one row for each record.
constexpr int MaxValueRows = 1 + App::LastRecord;

// "B7" into a 0-based column and a 1-based row; false when it is no cell.
bool Parse_Cell_Name(std::string_view name, int& column, int& row) {
  size_t at = 0;
  int c = 0;
  while (at < name.size() && name[at] >= 'A' && name[at] <= 'Z' && at < 3) {
    c = c * 26 + (name[at] - 'A' + 1);
    ++at;
  }
  if (at == 0 || c > MaxColumns) return false;
  int r = 0;
  const auto [end, ec] = std::from_chars(name.data() + at, name.data() + name.size(), r);
  if (ec != std::errc() || end != name.data() + name.size() || r < 1 || r > MaxRows ||
      name[at] == '0')
    return false;
  column = c - 1;
  row = r;
  return true;
}

bool Parse_Row_Number(std::string_view text, int& row) {
  int r = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), r);
  if (ec != std::errc() || end != text.data() + text.size() || r < 1 || r > MaxRows) return false;
  row = r;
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

void Append_Utf8(Text& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

Text Decode_Escapes(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const long c = Escape_At(text, at);
    if (c < 0) {
      out += text[at++];
      continue;
    }
    // A surrogate half is no character of its own; it stays as written.
    if (c >= 0xD800 && c <= 0xDFFF) {
      out.append(text.substr(at, 7));
    } else {
      Append_Utf8(out, static_cast<uint32_t>(c));
    }
    at += 7;
  }
  return out;
}

Text Escape_Underscores(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (Escape_At(text, at) >= 0) out += "_x005F";
    out += text[at];
  }
  return out;
}

Text Cell_Name(int column, int row) {
  Text letters;
  for (int c = column + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

Text Sheet_Place(const Text& sheet, const Text& cell) {
  const bool plain = !sheet.empty() && std::all_of(sheet.begin(), sheet.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
  });
  if (plain) return sheet + "!" + cell;
  Text quoted = "'";
  for (char c : sheet) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'!" + cell;
}

// --- Reading a worksheet's XML ----------------------------------------------------

struct Sheet_Reader {
  Sheet* sheet = nullptr;
  Xml xml;
  // Where the reader is.
  bool in_data = false, in_row = false, in_cell = false;
  bool in_value = false, in_inline = false, in_run_text = false;
  int phonetic = 0;  // inside <rPh>: a reading aid, not the cell's text
  int row = 0, last_row = 0, column = -1;
  // The cell being read.
  Text type_kept;
  bool has_formula = false, has_value = false;
  Text value;
  // The rows that hold values so far, and the columns of the header.
  int value_row = 0;
  std::vector<bool> header_columns;
};

namespace {

void Fail(Sheet_Reader& r, const Text& error) {
  Xml_Stop(r.xml, error);
}

void Start_Element(Sheet_Reader& r, std::string_view name, const Xml_Attributes& a) {
  if (name == "sheetData") {
    r.in_data = true;
    return;
  }
  if (!r.in_data) return;
  if ((name == "row" && (r.in_row || r.in_cell)) || (name == "c" && r.in_cell))
    return Fail(r, Text("a ") + (name == "c" ? "cell" : "row") + " inside a " +
                       (r.in_cell ? "cell" : "row"));
  if (name == "row") {
    const std::string_view number = Attribute(a, "r");
    int row = r.last_row + 1;
    if (!number.empty() && !Parse_Row_Number(number, row))
      return Fail(r, "a row numbered \"" + Text(number) + "\", which no sheet has");
    if (row > MaxRows) return Fail(r, "a row beyond row 1048576");
    r.in_row = true;
    r.row = r.last_row = row;
    r.column = -1;
    return;
  }
  if (name == "c" && r.in_row) {
    const std::string_view ref = Attribute(a, "r");
    int column = r.column + 1, row = r.row;
    if (!ref.empty() && !Parse_Cell_Name(ref, column, row))
      return Fail(r, "a cell named \"" + Text(ref) + "\", which no sheet has");
    if (column >= MaxColumns) return Fail(r, "a cell beyond column XFD");
    r.in_cell = true;
    r.column = column;
    r.row = row;
    r.type_kept = Text(Attribute(a, "t"));
    r.has_formula = r.has_value = false;
    r.value.clear();
    return;
  }
  if (!r.in_cell) return;
  if (name == "v") {
    r.in_value = r.has_value = true;
  } else if (name == "f") {
    r.has_formula = true;
  } else if (name == "is") {
    r.in_inline = true;
  } else if (name == "rPh") {
    ++r.phonetic;
  } else if (name == "t" && r.in_inline && r.phonetic == 0) {
    r.in_run_text = r.has_value = true;
  }
}

// The cell just read, kept when it holds a value.
void Keep_Cell(Sheet_Reader& r) {
  const Text& t = r.type_kept;
  Cell_Kind kind;
  if (r.has_formula && !r.has_value)
    kind = Cell_Kind::No_Value;
  else if (!r.has_value)
    return;  // a blank cell, perhaps with a format: no value
  else if (t.empty() || t == "n")
    kind = Cell_Kind::Number;
  else if (t == "s")
    kind = Cell_Kind::Shared;
  else if (t == "inlineStr" || t == "str")
    kind = Cell_Kind::String;
  else if (t == "b")
    kind = Cell_Kind::Boolean;
  else if (t == "e")
    kind = Cell_Kind::Error;
  else if (t == "d")
    kind = Cell_Kind::Date;
  else {
    r.sheet->error_cell = Cell_Name(r.column, r.row);
    return Fail(r, "a cell of the unknown type \"" + t + "\"");
  }
  Sheet& sheet = *r.sheet;
  if (r.row != r.value_row) {
    if (r.value_row != 0 && r.row < r.value_row)
      return Fail(r, "the row " + std::to_string(r.row) + " comes after the row " +
                         std::to_string(r.value_row));
    if (sheet.header_only && sheet.rows_with_values == 1) return Xml_Stop(r.xml);
    ++sheet.rows_with_values;
    r.value_row = r.row;
    if (sheet.rows_with_values > MaxValueRows)
      return Fail(r, "more rows than a header and 200 records (row " + std::to_string(r.row) + ")");
  }
  if (sheet.rows_with_values == 1) {
    if (r.header_columns.size() <= static_cast<size_t>(r.column))
      r.header_columns.resize(static_cast<size_t>(r.column) + 1, false);
    r.header_columns[static_cast<size_t>(r.column)] = true;
    if (std::count(r.header_columns.begin(), r.header_columns.end(), true) > MaxHeaderCells)
      return Fail(r, "more than 256 cells in the header row");
  } else if (static_cast<size_t>(r.column) >= r.header_columns.size() ||
             !r.header_columns[static_cast<size_t>(r.column)]) {
    // A value under no name: the cells kept stay within the header's columns.
    r.sheet->error_cell = Cell_Name(r.column, r.row);
    return Fail(r, "a value in a column without a name in the header");
  }
  Text text = kind == Cell_Kind::String ? Decode_Escapes(r.value) : std::move(r.value);
  sheet.cells.push_back({r.row, r.column, kind, std::move(text)});
}

void End_Element(Sheet_Reader& r, std::string_view name) {
  if (name == "sheetData") {
    r.in_data = false;
    Xml_Stop(r.xml);  // nothing after the cells is needed
  } else if (name == "row") {
    r.in_row = false;
  } else if (name == "c" && r.in_cell) {
    r.in_cell = false;
    Keep_Cell(r);
  } else if (name == "v") {
    r.in_value = false;
  } else if (name == "is") {
    r.in_inline = false;
  } else if (name == "rPh") {
    --r.phonetic;
  } else if (name == "t") {
    r.in_run_text = false;
  }
}

}  // namespace

Sheet_Reader* Start_Sheet(Sheet& sheet) {
  auto* r = new Sheet_Reader;
  r->sheet = &sheet;
  Xml_Start(r->xml,
            {[r](std::string_view name, const Xml_Attributes& a) { Start_Element(*r, name, a); },
             [r](std::string_view name) { End_Element(*r, name); },
             [r](std::string_view text) {
               if (r->in_value || r->in_run_text) r->value.append(text);
             }});
  return r;
}

bool Feed_Sheet(Sheet_Reader* r, const char* data, size_t size, bool last) {
  const bool more = Xml_Feed(r->xml, data, size, last);
  if (!r->xml.error.empty() && r->sheet->error.empty()) r->sheet->error = r->xml.error;
  return more;
}

void End_Sheet(Sheet_Reader* r) {
  Xml_End(r->xml);
  delete r;
}

// --- The rows of the import ---------------------------------------------------------

bool Cell_Text(const Sheet_Cell& c, const Shared_Strings& shared, Text& text, Text& error) {
  if (c.kind == Cell_Kind::String) {
    text = c.text;
    return true;
  }
  if (c.kind != Cell_Kind::Shared) return false;
  size_t index = 0;
  const auto [end, ec] = std::from_chars(c.text.data(), c.text.data() + c.text.size(), index);
  if (ec != std::errc() || end != c.text.data() + c.text.size() || index >= shared.size()) {
    error = "the shared string " + c.text + " is not in the workbook";
    return true;
  }
  text = Decode_Escapes(shared[index]);
  return true;
}

namespace {

// A number cell as a whole number: 110, 1.1E2 and 110.00000000000001 are
// 110. The decimal text, or the reason it is none.
bool Whole_Number(const Text& value, Text& text, Text& error) {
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

// What a number or date cell in a text column is: refused, since the
// spreadsheet made a number of what was a text, and the text it was is
// gone. The message for the cell.
Text Number_Cell_In_Text_Column(Cell_Kind kind) {
  return kind == Cell_Kind::Date
             ? "a date cell in a text column: a spreadsheet took the text for a date; keep "
               "this column as text (--accept-conversions stores the date)"
             : "a number cell in a text column: a spreadsheet made a number of the text; keep "
               "this column as text (--accept-conversions stores the number)";
}

// The cell of one column of a record row as the import checks it.
// A number or a date in a text column is what a spreadsheet makes of a text
// that looks like one: refused unless conversions are accepted, when the
// cell's value as the sheet holds it is the text.
App::Table_Cell Row_Cell(int column, const Sheet_Cell* c, const Shared_Strings& shared,
                         bool accept_conversions) {
  App::Table_Cell cell{column, "", ""};
  if (!c) return cell;  // a cell left out is empty
  const bool integer = Item_Fields[column].integer;
  const char* expected = integer ? "a number is expected" : "a text is expected";
  Text text, error;
  if (Cell_Text(*c, shared, text, error)) {
    cell.text = text;  // a text in a number column is read as CSV reads it
    cell.kind_error = error;
    return cell;
  }
  switch (c->kind) {
    case Cell_Kind::Number:
      if (!integer && accept_conversions)
        cell.text = c->text;
      else if (!integer)
        cell.kind_error = Number_Cell_In_Text_Column(c->kind);
      else if (!Whole_Number(c->text, cell.text, cell.kind_error))
        cell.text.clear();
      break;
    case Cell_Kind::Date:
      if (!integer && accept_conversions)
        cell.text = c->text;
      else
        cell.kind_error =
            integer ? "a date cell; a number is expected" : Number_Cell_In_Text_Column(c->kind);
      break;
    case Cell_Kind::Boolean:
      cell.kind_error = Text("a TRUE or FALSE cell; ") + expected;
      break;
    case Cell_Kind::Error:
      cell.kind_error = "an error cell (" + c->text + "); " + expected;
      break;
    default:
      cell.kind_error = "a formula without a saved value; recalculate and save the workbook again";
      break;
  }
  return cell;
}

// The sheet's header: the cells of the first row that holds a value, from
// cells[at] on (`at` ends past them). Each record column's sheet column goes
// into `item_columns` and the header's columns, each column left out into
// its list; a wrong name is an error, an unknown one told once. False when
// the header is wrong.
struct Sheet_Header {
  std::vector<std::pair<int, int>> columns;  // sheet column, item column
  std::vector<int> left_out;                 // the sheet columns left out
};
template <typename Error>
bool Read_Header(const std::vector<Sheet_Cell>& cells, size_t& at, const Shared_Strings& shared,
                 App::Ignored_Columns& ignored, std::vector<int>& item_columns,
                 Sheet_Header& header, const Error& error) {
  const int header_row = cells[at].row;
  bool ok = true;
  std::vector<Text> unknown;
  for (; at < cells.size() && cells[at].row == header_row; ++at) {
    const Sheet_Cell& c = cells[at];
    Text name, problem;
    if (!Cell_Text(c, shared, name, problem) || !problem.empty()) {
      error(header_row, c.column, "", problem.empty() ? "a column's name is expected" : problem);
      ok = false;
      continue;
    }
    if (name.empty()) continue;  // an empty name over no values
    if (App::Leave_Out(ignored, name)) {
      header.left_out.push_back(c.column);
      continue;
    }
    const int item = App::Column_Named(name);
    if (item < 0) {
      if (std::find(unknown.begin(), unknown.end(), name) == unknown.end())
        error(header_row, c.column, name, App::Unknown_Name_Message(name, "column"));
      unknown.push_back(name);
      ok = false;
    } else if (item_columns[item] >= 0) {
      error(header_row, c.column, name, "is in the header twice");
      ok = false;
    } else {
      item_columns[item] = c.column;
      header.columns.push_back({c.column, item});
    }
  }
  return ok;
}

}  // namespace

void Sheet_Rows(const Sheet& sheet, const Text& sheet_name, const Shared_Strings& shared,
                std::vector<App::Table_Row>& rows, App::Table_Errors& errors,
                std::vector<int>& item_columns, bool accept_conversions,
                App::Ignored_Columns& ignored) {
  item_columns.assign(ItemColumns, -1);
  std::vector<Sheet_Cell> cells = sheet.cells;
  std::stable_sort(cells.begin(), cells.end(), [](const Sheet_Cell& a, const Sheet_Cell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  auto error = [&](int row, int column, const Text& field, const Text& message) {
    App::Add_Error(errors, {row, field, message, Sheet_Place(sheet_name, Cell_Name(column, row))});
  };
  for (size_t i = 1; i < cells.size(); ++i)
    if (cells[i].row == cells[i - 1].row && cells[i].column == cells[i - 1].column) {
      error(cells[i].row, cells[i].column, "", "the cell is in the sheet twice");
      return;
    }
  if (cells.empty()) return;  // an empty sheet is an empty table
  // The header: the first row that holds a value.
  const int header_row = cells.front().row;
  size_t at = 0;
  Sheet_Header header;
  bool ok = Read_Header(cells, at, shared, ignored, item_columns, header, error);
  if (item_columns[App::ColRec] < 0) {
    error(header_row, 0, "Rec", "missing column");
    ok = false;
  }
  if (!ok) return;
  // The records, a row at a time; a row whose cells are all empty is none.
  while (at < cells.size()) {
    const int row = cells[at].row;
    std::vector<const Sheet_Cell*> by_item(ItemColumns, nullptr);
    bool any = false;
    for (; at < cells.size() && cells[at].row == row; ++at) {
      const Sheet_Cell& c = cells[at];
      int item = -1;
      for (const auto& [column, k] : header.columns)
        if (column == c.column) item = k;
      Text text, problem;
      const bool is_text = Cell_Text(c, shared, text, problem);
      const bool empty = is_text && problem.empty() && text.empty();
      // The cells of a column left out are passed over, whatever they hold.
      if (item < 0 && std::find(header.left_out.begin(), header.left_out.end(), c.column) !=
                          header.left_out.end())
        continue;
      if (item < 0) {
        if (!empty) {
          error(row, c.column, "", "a value in a column without a name");
          ok = false;
        }
        continue;
      }
      by_item[static_cast<size_t>(item)] = &c;
      any = any || !empty;
    }
    if (!any) continue;
    App::Table_Row r{row, {}};
    for (const auto& [column, k] : header.columns)
      r.cells.push_back(Row_Cell(k, by_item[k], shared, accept_conversions));
    rows.push_back(std::move(r));
  }
  if (!ok) rows.clear();
}

}  // namespace Workbook
