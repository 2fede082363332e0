// workbook/: the records as a workbook (xlsx), and the programs that run
// those modes (main.cpp): quilvermarch-workbook the export (write.cpp),
// quilvermarch-workbook-import the import (read.cpp, its cells in sheet.cpp,
// its XML in xml.h).
//
// The records as a workbook (xlsx): written through libxlsxwriter, read
// through minizip and expat. Only those two programs link this, each with
// the library of its mode, so that the editor never loads them and the
// import never loads libxlsxwriter.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "records/table.h"

namespace Workbook {

using App::Text;

// The worksheet of the records, as the export names it and the import looks
// for it first.
inline constexpr const char* RecordsSheet = "Records";
inline constexpr const char* ChartSheet = "Price and Prob";

// The workbook of the records (with `original`, only the records that differ
// from it) written into the file `path`, which it replaces. 0, or an error
// number with `reason`.
int Write(const char* path, const App::Record_Set& records, const App::Record_Set* original,
          Text& reason);

// --- The sheet's cells ----------------------------------------------------------
enum class Cell_Kind : uint8_t {
  String,    // a shared, inline or formula string
  Shared,    // a shared string by its index, in `text`
  Number,    // `text` is the number as the file writes it
  Date,      // an ISO date cell
  Boolean,   // TRUE or FALSE
  Error,     // #N/A, #DIV/0! and the others
  No_Value,  // a formula without a saved value
};
struct Sheet_Cell {
  int row;     // 1-based, as the sheet numbers it
  int column;  // 0-based: A is 0
  Cell_Kind kind;
  Text text;
};

// Memory for the cells of one sheet and the errors of its XML.
struct Sheet {
  std::vector<Sheet_Cell> cells;  // in the file's order; cells without a value left out
  Text error;                     // not empty: the sheet cannot be read
  Text error_cell;                // the cell the error is in ("E2"), when it is one
  int rows_with_values = 0;
  bool header_only = false;  // stop after the first row that holds a value
};

// Reads a worksheet's XML as it is unpacked, chunk by chunk; `last` with the
// final chunk. A document type, malformed XML, a reference beyond the sheet
// or more rows than a header and 200 records end it with `sheet.error`.
struct Sheet_Reader;
Sheet_Reader* Start_Sheet(Sheet& sheet);
// False when the reader wants no more (an error, or the header read).
bool Feed_Sheet(Sheet_Reader* reader, const char* data, size_t size, bool last);
void End_Sheet(Sheet_Reader* reader);

// "A1" and the like for a 0-based column and a 1-based row; the sheet's name
// before it ("Records!B7", "'My items'!B7").
Text Cell_Name(int column, int row);
Text Sheet_Place(const Text& sheet, const Text& cell);

// The workbook's shared strings, one after the other in one text.
struct Shared_Strings {
  Text chars;
  std::vector<uint32_t> ends;  // where each string ends in `chars`
  size_t size() const { return ends.size(); }
  std::string_view operator[](size_t i) const {
    const uint32_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(chars).substr(from, ends[i] - from);
  }
};

// The text of a string cell, or of a shared string cell by its index (its
// escapes decoded); false for the other kinds. True with `error` when the
// index is not one of the workbook's strings.
bool Cell_Text(const Sheet_Cell& c, const Shared_Strings& shared, Text& text, Text& error);

// The rows of the import from the cells of the sheet `sheet_name`: the first
// row that holds a value is the header, matched by name as CSV's; the others
// are records. `item_columns` gives each item column's sheet column (-1 when
// the header lacks it), for the names of the cells in later errors. A number
// or a date cell in a text column is refused as a spreadsheet's conversion
// unless `accept_conversions`, when its value is the text.
void Sheet_Rows(const Sheet& sheet, const Text& sheet_name, const Shared_Strings& shared,
                std::vector<App::Table_Row>& rows, App::Table_Errors& errors,
                std::vector<int>& item_columns, bool accept_conversions);

// Plan_Import for a workbook's bytes: the sheet of the records found and
// read, its rows checked against `current`. Errors name FILE:SHEET!CELL.
void Plan(const Text& input, const App::Record_Set& current, App::Import_Plan& plan);

// Decodes the escapes _xHHHH_ that a workbook writes for characters XML
// cannot hold ("_x000D_" is CR, "_x005F_" a plain "_").
Text Decode_Escapes(std::string_view text);
// The other way: a "_" that would start such an escape written as "_x005F_".
Text Escape_Underscores(std::string_view text);

}  // namespace Workbook
