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

#include "fields/fields.h"
#include "records/records.h"

namespace App {

// --- The editor's state ---------------------------------------------------------
// What the form edits around the record buffer: which record is current, which
// was read last, the Extra byte's edit copy and the search text. One value of
// it exists, Editor; Reset_State puts it back.
struct EditorState {
  int16_t CurrentRec = 1;
  int16_t LastLoadedRec = 0;
  int16_t ExtraEdit = 0;         // edit copy of Record.Extra (0..255)
  uint8_t SearchText[256] = {};  // length byte and up to 255 characters
};
extern EditorState Editor;

// Puts the editor's state and the record file's (Reset_Record_File) back; for
// the tests, which run the program many times.
void Reset_State();

// Record 1 read and current, its Extra byte in the form: where every run
// starts.
void Load_First_Record();

// --- Start-up and shutdown ------------------------------------------------------
extern const char* const TitleLine;
extern const char* const HelpLine;
extern const char* const CreditText;  // 67 characters
void WriteBanner();
// The whole program on an already started console: start-up, the editor run,
// shutdown. Never returns.
[[noreturn]] void Edit(const Text& data_file_name);

// --- The editor ---------------------------------------------------------------
void LeaveFieldHook(uint8_t& field_no, Fields::RefreshCode& refresh);
void CommandKeyHook(Fields::KeyCode& key, uint8_t& field_no, Fields::RefreshCode& refresh);
void SearchRecords(int16_t first, Fields::RefreshCode& refresh);
void Editor_Run();

}  // namespace App
