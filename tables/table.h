// tables/: the records as tables, in memory, without a screen or a file of
// their own: the text listing (listing.h), CSV and JSON Lines written and
// read back (this header; CSV itself and the characters in table_text.cpp),
// the conversion guard (conversions.h) and the three-way merge (merge.h).
// The batch modes (cli/) bring the files.
//
// The records as a table: CSV and JSON Lines written from the records and
// read back into them, and the change set between two files. Everything here
// works on records in memory; the batch modes bring the files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "records/record.h"

namespace Tables {

using Base::Text;
using Base::Utf8Text;

// --- Characters -----------------------------------------------------------------
// Every byte of a text has one character of its own in the table formats: the
// character the screen shows for it (code page 437 with the PC's glyphs for
// 0x01-0x1F and 0x7F, U+00A0 for 0xFF), except 0x00, which the screen shows as
// a blank and which is written as U+2400 (the symbol for null). No two bytes
// share a character, so any text comes back byte for byte.
uint32_t Table_Character(uint8_t byte);
// The byte of a character; false when no byte has it.
bool Table_Byte(uint32_t character, uint8_t& byte);
// The UTF-8 form of a text's bytes.
Utf8Text Table_Utf8(const Text& bytes);

// --- CSV ------------------------------------------------------------------------
// A field as RFC 4180 writes it: in quotes (inner quotes doubled) only when
// it holds a comma, a quote, CR or LF.
Utf8Text Csv_Field(const Utf8Text& utf8);
// A field in quotes whatever it holds.
Utf8Text Csv_Quoted(const Utf8Text& utf8);

struct TableError {
  int Line = 0;      // 1-based line of the input; 0 for the file as a whole
  Utf8Text Field;    // the column or key; empty when the error is the line's
  Utf8Text Message;  // "\"VALUE\": problem" when a value is refused
  Utf8Text Cell;     // a workbook's place, SHEET!B7, shown in place of the line; empty otherwise
  TableError() = default;
  TableError(int at_line, Utf8Text in_field, Utf8Text what, Utf8Text at_cell = "")
      : Line(at_line),
        Field(std::move(in_field)),
        Message(std::move(what)),
        Cell(std::move(at_cell)) {}
};

// The characters of a long value or name that a report shows (Base::Utf8_Prefix),
// "..." after them.
constexpr size_t ShownCharacters = 40;
// Why a text (or a number's digits) does not fit its field: "N characters,
// the field holds M".
Utf8Text Length_Problem(size_t characters, size_t holds);

// The errors of a table, in the order of its lines: the first ShownErrors of
// them are kept, all of them are counted.
constexpr size_t ShownErrors = 50;
struct TableErrors {
  std::vector<TableError> First;
  size_t Count = 0;
  bool Empty() const { return Count == 0; }
};
void Add_Error(TableErrors& errors, TableError error);

// Reads CSV text (UTF-8 without its byte-order mark) a field at a time,
// holding nothing of it but the field being read. The separator is the one
// a first line "sep=;" names (that line is no row), else the one of comma,
// semicolon and tab that the first row holds most often outside quotes
// (comma when it holds none); lines end with LF or CRLF, or with a lone CR in
// a text that holds no LF; empty lines and rows of empty cells only (",,")
// are passed over.
enum class CsvState : uint8_t { BetweenRows, InRow, RowEnding, Done };
struct CsvReader {
  std::string_view Input;
  char Separator = ',';
  bool CrLines = false;  // a lone CR ends a line
  size_t At = 0;
  int Line = 1;         // the line `At` is on
  int RowLine = 0;      // the line the row being read starts on
  bool RowBad = false;  // the row being read is not CSV; its error is added
  CsvState State = CsvState::BetweenRows;
};
void Start_Csv(CsvReader& reader, std::string_view text);
// The size of the line end at `at` (1 or 2), or 0 when none is there.
size_t Csv_Line_End(const CsvReader& reader, size_t at);
enum class CsvStep : uint8_t { Field, RowEnd, End };
// The next field of the row being read (into `field`), the end of that row,
// or the end of the text. A row adds one error at most to `errors` and sets
// RowBad; a quoted field that is not closed adds its error and ends the text.
CsvStep Next_Csv(CsvReader& reader, Utf8Text& field, TableErrors& errors);

struct CsvRow {
  int Line = 0;  // the line the row starts on
  std::vector<Utf8Text> Fields;
};
// Splits CSV text into rows, as Next_Csv reads it. False with the errors
// (the first ShownErrors of them) when the text is not CSV.
bool Read_Csv(std::string_view text, std::vector<CsvRow>& rows, std::vector<TableError>& errors);

// --- Records and formats --------------------------------------------------------
enum class TableFormat : uint8_t { Listing, Csv, Jsonl, Xlsx };

// A record's fields as stored: a text column's bytes within its length, a
// number column's value (Price and Prob as 16-bit numbers, Extra its byte).
Text Stored_Text(const Records::ItemRecord& r, int column);
int Stored_Number(const Records::ItemRecord& r, int column);
// The column of a header's name or a JSON key (as ItemFields names it), or
// -1 when no column has it.
int Column_Named(const Text& name);
// Equal by value in one column: a text's bytes within its length, a number's value.
bool Same_Value(const Records::ItemRecord& a, const Records::ItemRecord& b, int column);

// The whole table of the records: CSV with its header row and CRLF line ends,
// or JSON Lines. With `original`, only the records whose fields differ from
// it by value (a text's bytes within its length, the numbers, Extra): in CSV
// their whole rows, in JSON Lines Rec and the changed fields.
// CSV puts a text in quotes only when it needs them, or puts every text in
// quotes (numbers never), so that a spreadsheet told to keep quoted fields
// as text keeps them.
enum class CsvQuoting : uint8_t { Needed, Texts };
Utf8Text Table_Text(TableFormat format, const Records::RecordSet& records,
                    const Records::RecordSet* original, CsvQuoting quoting = CsvQuoting::Needed);

// The columns (CSV, workbook) or keys (JSON) that a table may hold besides
// the records' own, left out of the import by their exact names, case and
// blanks included; `Held` tells which of them the table held.
struct IgnoredColumns {
  std::vector<Text> Names;
  std::vector<bool> Held;
};
// True when `name` is one of the ignored ones, which is then marked as held.
bool Leave_Out(IgnoredColumns& ignored, const Text& name);
// The message for a column or a key (`kind`) that no record field has: the
// records' column it differs from only in case or blanks, or else how to
// leave it out (--ignore-columns=NAME) or that it must go.
Text Unknown_Name_Message(const Text& name, const char* kind);

// How many of the records 1 to 200 `flags` marks.
int Marked_Count(const Records::RecordFlags& flags);

// What an import would do. `Records` starts as the data file's records and
// ends with the imported values; `Changed` names the records that differ.
struct ImportPlan {
  Records::RecordSet Records;
  Records::RecordFlags Changed{};
  TableErrors Errors;
  // A changed text that a spreadsheet made of the stored one ("+2" come
  // back as "2") is refused unless this is set.
  bool AcceptConversions = false;
  // Each changed value stored as the file can hold it, not as the form
  // takes typing: any 16-bit number, any byte of a text through the table of
  // characters, the case kept; only the capacities bind. For a change set
  // taken from another data file.
  bool Exact = false;
  // The table's columns or keys left out: their names set by the caller, as
  // AcceptConversions is; which of them the table held, once it is read.
  IgnoredColumns Ignored;
  // The line (a workbook's: the sheet's row) that each record's row stands
  // on; 0 for a record the table does not hold.
  std::array<int, Records::LastRecord + 1> Lines{};
  int Changed_Count() const;
  // The records the table held a row for.
  int Held_Count() const;
};
// A plan started on `current`: its records, no record changed, none held, no
// ignored column met and no errors; AcceptConversions, Exact and the
// ignored names stay as the caller set them.
void Start_Plan(const Records::RecordSet& current, ImportPlan& plan);
// The format of an import: a zip, a compound document or a gzip file (a
// workbook, or a file that a workbook program saved: an old .xls, a
// .gnumeric) by its first bytes; otherwise by the first character after a
// byte-order mark, "{" or "[" for JSON (objects one after another, on a line
// each or spread over lines, or arrays of them), anything else CSV.
TableFormat Detect_Format(const Utf8Text& input);
// Where a table's text starts after its UTF-8 byte-order mark: 3, or 0 when
// it has none.
size_t Skip_Bom(std::string_view input);
// More than any table of 200 records: an import file this large is refused
// before it is read to its end.
constexpr size_t ImportLimit = 16 * 1024 * 1024;
// A JSON object longer than this is refused unparsed: the object of a
// record, however its texts are escaped, takes a few KiB at most.
constexpr size_t JsonLineLimit = 64 * 1024;
// Checks every row of `input` against `current` as the form would check the
// typed values; the plan holds the result, or the errors when any row fails.
// Besides the input it holds one row at a time and the first errors, so its
// memory stays within a small multiple of the input's size whatever it holds.
void Plan_Import(const Utf8Text& input, TableFormat format, const Records::RecordSet& current,
                 ImportPlan& plan);
// The changes of a plan, one line a changed field in record and column
// order, the old and the new value as stored: `5 Price: 100 -> 110`,
// `7 Name1: "Sword" -> "SWORD"` (texts in quotes, made safe as the error
// reports are).
Utf8Text Change_Lines(const Records::RecordSet& current, const ImportPlan& plan);
// The same for any records: those of `changed` from `records` against `current`.
Utf8Text Change_Lines(const Records::RecordSet& current, const Records::RecordSet& records,
                      const std::array<bool, Records::LastRecord + 1>& changed);
// What a cell of a text column held when it was no text: a value that a
// spreadsheet or a script made of a text, shown as the cell's text. A truth
// value (a workbook's TRUE or FALSE cell, JSON's true or false) is "TRUE" or
// "FALSE"; a workbook's number cell is its number as the file writes it, a
// date cell its ISO text ("2027-01-02", "03:30:00", "2027-01-02 03:30:00").
// Such a cell is no change where it shows the stored text (a truth value its
// word in any case of letters: TRUE over "true"; a number or a date its text
// exactly), and its bytes stay; over any other text it is a conversion,
// refused unless conversions are accepted, when its text is stored.
enum class MadeValue : uint8_t { None, TruthCell, JsonTruth, NumberCell, DateCell };
// The rows of a table as the import checks them: each cell's text as typed
// (UTF-8 of a text, the decimal text of a number) or why it cannot be.
struct TableCell {
  int Column;
  Utf8Text Value;
  Utf8Text KindError;                // not empty: the value is of the wrong kind
  MadeValue Made = MadeValue::None;  // a text
};
// A truth-value cell of the text column `column`, as `made` (TruthCell or
// JsonTruth) holds it.
TableCell Truth_Value_Cell(int column, bool value, MadeValue made);
struct TableRow {
  int Line;  // the line or the sheet's row the row stands on
  std::vector<TableCell> Cells;
};
// Checks the rows against `current` as Plan_Import does; `plan` holds
// `current` and the errors found so far.
void Plan_Rows(const std::vector<TableRow>& rows, const Records::RecordSet& current,
               ImportPlan& plan);

// "FILE:LINE: FIELD: "VALUE": message" for standard error, the file name
// and the value made safe; "FILE: message" for the file as a whole.
Utf8Text Table_Error_Text(const std::string& file_name, const TableError& error);

}  // namespace Tables
