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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/table.h"

namespace Workbook {

// A workbook carries UTF-8 (its cells, its sheets' names, the reports:
// Utf8Text); its bytes and its parts' names are std::string.
using Base::Text;
using Base::Utf8Text;

// The worksheet of the records, as the export names it and the import looks
// for it first.
inline constexpr const char* RecordsSheet = "Records";
inline constexpr const char* ChartSheet = "Price and Prob";

// The workbook of the records (with `original`, only the records that differ
// from it) written into the file `path`, which it replaces. 0, or an error
// number with `reason`.
int Write(const char* path, const Records::Record_Set& records, const Records::Record_Set* original,
          Utf8Text& reason);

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

// A text of a cell or a shared string, read a piece at a time as the XML
// hands it over, its escapes _xHHHH_ decoded on the way ("_x000D_" is CR,
// "_x005F_" a plain "_"; a surrogate half, which is no character, stays as
// written). It is kept whole up to WholeText bytes, as many as the import
// composes (more than any field's text takes in any form: 78 characters,
// each an escape or a decomposed letter); a longer one keeps its first
// ShownText bytes only and counts its characters, which is all that its
// report needs of it.
constexpr size_t WholeText = 4096;
constexpr size_t ShownText = 160;
struct Text_Reader {
  bool decode = true;       // the escapes are decoded (a string's, not a number's)
  Utf8Text text;            // the text, or its first characters when it is cut
  bool cut = false;         // longer than WholeText
  uint64_t characters = 0;  // every character of it, when it is cut
  char held[7] = {};        // bytes that may begin an escape
  size_t held_size = 0;
};
void Start_Text(Text_Reader& reader, bool decode);
void Add_Text(Text_Reader& reader, std::string_view piece);
void End_Text(Text_Reader& reader);

// What a number cell's format shows: the number, or a date, a time or both.
enum class Date_Form : uint8_t { None, Date, Time, Date_Time };
// The form of the built-in number format `id` (14 to 17 dates, 18 to 21 and
// 45 to 47 times, 22 a date with a time), and of a format's code: a date or
// a time when it holds d, m, y, h or s outside quotes and brackets (m is the
// minutes right after an h or right before an s, else the month).
Date_Form Built_In_Date_Form(unsigned id);
Date_Form Format_Date_Form(std::string_view code);
// The text a spreadsheet shows for the number `number` in the form `form`,
// as ISO writes it: "2027-01-02", "03:30:00", "2027-01-02 03:30:00" (to the
// second). The days count from 1900 (1 is 1900-01-01; 60 is the 1900-02-29
// that spreadsheets count) or, in the 1904 date system, from 1904-01-01
// (0). False when the number is no date (negative, or beyond 9999).
bool Date_Text(std::string_view number, Date_Form form, bool date1904, Utf8Text& text);

// The workbook's number formats, by the cells' style (s="3"), and its date
// system.
struct Number_Formats {
  std::vector<Date_Form> styles;
  bool date1904 = false;
};

struct Sheet_Cell {
  int row;     // 1-based, as the sheet numbers it
  int column;  // 0-based: A is 0
  Cell_Kind kind;
  Utf8Text text;
  uint64_t cut = 0;                  // not 0: `text` is the first characters of a text of this many
  Date_Form date = Date_Form::None;  // a number cell's format shows a date or a time
};

// Memory for the cells of one sheet and the errors of its XML. What it
// keeps is bounded: MaxCells cells whose texts hold MaxCellText bytes in all.
constexpr size_t MaxCells = 16384;
constexpr size_t MaxCellText = 512 * 1024;
struct Sheet {
  std::vector<Sheet_Cell> cells;  // in the file's order; cells without a value left out
  Utf8Text error;                 // not empty: the sheet cannot be read
  Utf8Text error_cell;            // the cell the error is in ("E2"), when it is one
  int rows_with_values = 0;
  size_t text_bytes = 0;                    // of the cells' texts
  bool header_only = false;                 // stop after the first row that holds a value
  const Number_Formats* formats = nullptr;  // the workbook's, when it has them
};

// Reads a worksheet's XML as it is unpacked, chunk by chunk; `last` with the
// final chunk. A document type, malformed XML, a reference beyond the sheet,
// more rows than a header and 200 records or more cells than the sheet keeps
// end it with `sheet.error`.
struct Sheet_Reader;
Sheet_Reader* Start_Sheet(Sheet& sheet);
// False when the reader wants no more (an error, or the header read).
bool Feed_Sheet(Sheet_Reader* reader, const char* data, size_t size, bool last);
void End_Sheet(Sheet_Reader* reader);

// "A1" and the like for a 0-based column and a 1-based row; the sheet's name
// before it ("Records!B7", "'My items'!B7").
Utf8Text Cell_Name(int column, int row);
Utf8Text Sheet_Place(const Utf8Text& sheet, const Utf8Text& cell);

// The workbook's shared strings, one after the other in one text, their
// escapes decoded. They are bounded as the cells are: MaxSharedStrings of
// them, MaxSharedText bytes in all, each read as a Text_Reader keeps it.
constexpr size_t MaxSharedStrings = 65536;
constexpr size_t MaxSharedText = 512 * 1024;
struct Shared_Strings {
  Utf8Text chars;
  std::vector<uint32_t> ends;  // where each string ends in `chars`
  // The strings cut short, by index in ascending order, with the characters
  // each held.
  std::vector<std::pair<uint32_t, uint64_t>> cut;
  size_t size() const { return ends.size(); }
  std::string_view operator[](size_t i) const {
    const uint32_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(chars).substr(from, ends[i] - from);
  }
};
// Keeps the string just read; false when the strings hold as many or as much
// as they may already, and it is not kept.
bool Keep_Shared_String(Shared_Strings& shared, Text_Reader& string);

// The text of a string cell, or of a shared string cell by its index; false
// for the other kinds. True with `error` when the index is not one of the
// workbook's strings. `cut`, when given, is the characters of a text cut
// short (see Text_Reader), else 0.
bool Cell_Text(const Sheet_Cell& c, const Shared_Strings& shared, Utf8Text& text, Utf8Text& error);
bool Cell_Text(const Sheet_Cell& c, const Shared_Strings& shared, Utf8Text& text, Utf8Text& error,
               uint64_t& cut);

// The rows of the import from the cells of the sheet `sheet_name`: the first
// row that holds a value is the header, matched by name as CSV's; the others
// are records. `item_columns` gives each item column's sheet column (-1 when
// the header lacks it), for the names of the cells in later errors. A truth
// value, a number or a date cell in a text column is what a spreadsheet made
// of a text (see Tables::Made_Value): a date cell's text is the date as a
// spreadsheet shows it, in the sheet's date system. The columns `ignored`
// names are passed over, and marked as held.
void Sheet_Rows(const Sheet& sheet, const Utf8Text& sheet_name, const Shared_Strings& shared,
                std::vector<Tables::Table_Row>& rows, Tables::Table_Errors& errors,
                std::vector<int>& item_columns, Tables::Ignored_Columns& ignored);

// Plan_Import for a workbook's bytes: the sheet of the records found and
// read, its rows checked against `current`. Errors name FILE:SHEET!CELL.
void Plan(const std::string& input, const Records::Record_Set& current, Tables::Import_Plan& plan);

// A "_" that would start an escape _xHHHH_ written as "_x005F_", so that the
// text comes back as it is (see Text_Reader).
Utf8Text Escape_Underscores(std::string_view text);

}  // namespace Workbook
