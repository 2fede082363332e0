// editor/: the interactive editor on the emulated console, and its state
// (EditorState below). The start-up screen, the banner and the shutdown are
// startup.cpp; the form, F1, PgUp and PgDn, F4 and F10 and the search are
// editor.cpp.
//
// The interactive editor: the start-up screen, the form over the record
// buffer, its record commands (F1 stores, PgUp and PgDn, F4 the listing,
// F10 quits) and the search (F2, F3). The record buffer, the open data file
// and the store are the record file's (records/records.h).
#pragma once

#include <cstdint>

#include "base/text.h"
#include "fields/fields.h"
#include "records/records.h"

namespace Editor {

using Base::Text;

// --- The editor's state ---------------------------------------------------------
// What the form edits around the record buffer: which record is current, which
// was read last, the Extra byte's edit copy and the search text. One value of
// it exists, Editing; Reset_State puts it back.
struct EditorState {
  int16_t CurrentRec = 1;
  int16_t LastLoadedRec = 0;
  int16_t ExtraEdit = 0;         // edit copy of Record.Extra (0..255)
  uint8_t SearchText[256] = {};  // length byte and up to 255 characters
};
extern EditorState Editing;

// Puts the editor's state and the record file's (Reset_Record_File) back;
// the command line's Reset_State (cli/cli.h) calls it.
void Reset_State();

// Record 1 read and current, its Extra byte in the form, and LastLoadedRec
// naming it: where every run starts. A failed read is reported, for the
// caller to end the program with.
Records::Failure Load_First_Record();
// Record n made current and shown: read from the file into the record
// buffer, its Extra byte into ExtraEdit, `refresh` set to reload and redraw
// every field. LastLoadedRec stays as it was: only the key hook's
// record-number check and the start set it. A failed read is reported, for
// the caller to end the program with.
Records::Failure Show_Record(int16_t n, Fields::RefreshCode& refresh);

// --- The editor's endings -------------------------------------------------------
// Ends the editor with a failure of the record file: an output not yet
// renamed over its target removed, then the console's ending (the report
// after the screen is gone, the note on standard error).
[[noreturn]] void End_Editor(const Records::Failure& failure);
// End_Editor when `failure` is one; otherwise nothing.
void End_If_Failed(const Records::Failure& failure);
// Writes to standard output through the console driver; a failure ends the
// editor with its runtime error report.
void Write_Stdout(const Text& text, const char* location);
// Where the editor shows a count of records passing (the search, the
// listing): the cells after "Record #".
constexpr uint8_t ProgressColumn = 20;
constexpr uint8_t ProgressRow = 3;
// `shown` written at the progress counter's place; a failure ends the editor
// with the runtime error of `location`.
void Show_Counter(const Text& shown, const char* location);

// --- Start-up and shutdown ------------------------------------------------------
extern const char* const TitleLine;
extern const char* const HelpLine;
extern const char* const CreditText;  // 67 characters
void WriteBanner();
// The whole program on an already started console: start-up, the editor run,
// shutdown. Never returns.
[[noreturn]] void Edit(const Text& data_file_name);

// --- The editor ---------------------------------------------------------------
// The form's leave hook, called each time a field is left: a to z of the
// names and the search text upper-cased, every field redrawn. It also puts
// Price and Prob, which the form edits as host integers, into the record
// buffer, so that the buffer always holds what the form stored. FieldNo
// stays.
void LeaveFieldHook(uint8_t& FieldNo, Fields::RefreshCode& Refresh);
// The form's key hook, called for every key before the form acts on it: the
// record commands (PgUp, PgDn, F1, F2, F3, F4), each setting Key to 0. More
// than the commands: F1, and F2 or F3 in the Search String field, first take
// the field being edited when the user changed it, as leaving it would, and
// do nothing more when it is refused; a record number typed into field 1 is
// read before any key is handled, the only step besides the start that sets
// LastLoadedRec. FieldNo stays.
void CommandKeyHook(Fields::KeyCode& Key, uint8_t& FieldNo, Fields::RefreshCode& Refresh);
// Looks for SearchText, exactly, in Name1 or Name2 of the records from
// `first` to 200, each record's number on the counter; the first hit is
// current and shown. More than a search: a miss puts the record being edited
// back as it was, unstored changes and all, instead of reading it from the
// file again; CurrentRec and the screen are as before.
void SearchRecords(int16_t first, Fields::RefreshCode& refresh);
// Defines the form of nine fields with the two hooks, runs it from its
// first field (Record #) until F10 and frees it.
void Editor_Run();

}  // namespace Editor
