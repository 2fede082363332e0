// The records as a table: CSV and JSON Lines written from the records and
// read back into them, and the change set between two files. Everything here
// works on records in memory; the batch modes bring the files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/record.h"
#include "screen/screen.h"

namespace App {

using Screen::Text;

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
Text Table_Utf8(const Text& bytes);
// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool Is_Utf8(std::string_view text);
// The characters of well-formed UTF-8.
std::vector<uint32_t> Utf8_Characters(const Text& utf8);

// --- CSV ------------------------------------------------------------------------
// A field as RFC 4180 writes it: in quotes (inner quotes doubled) only when
// it holds a comma, a quote, CR or LF.
Text Csv_Field(const Text& utf8);

struct Table_Error {
  int line = 0;  // 1-based line of the input; 0 for the file as a whole
  Text field;    // the column or key; empty when the error is the line's
  Text message;
  Text cell;  // a workbook's place, SHEET!B7, shown in place of the line; empty otherwise
  Table_Error() = default;
  Table_Error(int at_line, Text in_field, Text what, Text at_cell = "")
      : line(at_line),
        field(std::move(in_field)),
        message(std::move(what)),
        cell(std::move(at_cell)) {}
};

struct Csv_Row {
  int line = 0;  // the line the row starts on
  std::vector<Text> fields;
};
// Splits CSV text (UTF-8 without its byte-order mark) into rows. The
// separator is the one of comma, semicolon and tab that the first row holds
// most often outside quotes (comma when it holds none); lines end with LF or
// CRLF; empty lines are passed over. False with the errors when the text is
// not CSV.
bool Read_Csv(std::string_view text, std::vector<Csv_Row>& rows, std::vector<Table_Error>& errors);

// --- Records and formats --------------------------------------------------------
enum class Table_Format : uint8_t { Listing, Csv, Jsonl, Xlsx };
// Records 1 to 200 by number; slot 0 is not used.
using Record_Set = std::array<ItemRecord, LastRecord + 1>;

// The whole table of the records: CSV with its header row and CRLF line ends,
// or JSON Lines. With `original`, only the records whose fields differ from
// it by value (a text's bytes within its length, the numbers, Extra): in CSV
// their whole rows, in JSON Lines Rec and the changed fields.
Text Table_Text(Table_Format format, const Record_Set& records, const Record_Set* original);

// What an import would do. `records` starts as the data file's records and
// ends with the imported values; `changed` names the records that differ.
struct Import_Plan {
  Record_Set records;
  std::array<bool, LastRecord + 1> changed{};
  std::vector<Table_Error> errors;
  int changed_count() const;
};
// The format of an import: a zip or a compound document (a workbook, or a
// file that a workbook program saved) by its first bytes; otherwise by the
// first character after a byte-order mark, "{" (or "[") for JSON Lines,
// anything else CSV.
Table_Format Detect_Format(const Text& input);
// Checks every row of `input` against `current` as the form would check the
// typed values; the plan holds the result, or the errors when any row fails.
void Plan_Import(const Text& input, Table_Format format, const Record_Set& current,
                 Import_Plan& plan);
// The rows of a table as the import checks them: each cell's text as typed
// (UTF-8 of a text, the decimal text of a number) or why it cannot be.
struct Table_Cell {
  int column;
  Text text;
  Text kind_error;  // not empty: the value is of the wrong kind
};
struct Table_Row {
  int line;  // the line or the sheet's row the row stands on
  std::vector<Table_Cell> cells;
};
// Checks the rows against `current` as Plan_Import does; `plan` holds
// `current` and the errors found so far.
void Plan_Rows(const std::vector<Table_Row>& rows, const Record_Set& current, Import_Plan& plan);

// --- Workbooks ------------------------------------------------------------------
// The workbook (xlsx) is written and read by the program quilvermarch-workbook,
// which sets these; in the editor they stay null, so that the editor never
// loads the workbook libraries, and the workbook modes run that program.
struct Workbook_Handlers {
  // Writes the workbook of the records (with `original`, only the records
  // that differ from it) into the file `path`: 0, or an error number with
  // `reason`.
  int (*write)(const char* path, const Record_Set& records, const Record_Set* original,
               Text& reason) = nullptr;
  // Plan_Import for a workbook's bytes.
  void (*plan)(const Text& input, const Record_Set& current, Import_Plan& plan) = nullptr;
  // The import file was read already by the program that ran this one and
  // is standard input now (a FIFO or a pipe cannot be read twice).
  bool input_on_stdin = false;
};
extern Workbook_Handlers Workbook_Modes;
// Keeps the program's arguments for Run_Workbook_Program.
void Remember_Arguments(int argc, char** argv);
// In the workbook program: the import file is standard input when the
// program that ran it says so (Workbook_Handlers::input_on_stdin).
void Take_Input_From_Stdin();
// Runs quilvermarch-workbook in place of this program with the same
// arguments, found beside the running program or at its installed place
// (never through PATH). `input`, when given, is the import file already read,
// which becomes that program's standard input. Returns only on failure, with
// the exit code after the report.
int Run_Workbook_Program(const Text* input);

struct Options;
// The export of a workbook (quilvermarch-workbook only): written beside its
// target as every output is, or for standard output into a scratch file
// that is then copied there; never to a terminal. `data` and `orig` are the
// guarded files. The exit code after the report.
int Write_Workbook_Output(const Options& o, const Record_Set& records, const Record_Set* original,
                          int data, int orig);

// "FILE:LINE: FIELD: message" for standard error, the file name made safe.
Text Table_Error_Text(const Text& file_name, const Table_Error& error);

}  // namespace App
