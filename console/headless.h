// The headless console for tests: the same emulated console with readable
// cells and cursor, scripted input and a virtual clock; no terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/backend.h"

namespace Console::Headless {

// Thrown by the backend's Exit: the test sees how the program ended.
struct Halted {
  int Code;
  std::string Report;  // what went to standard output after the screen was gone
  std::string Note;    // what went to standard error
};
// Thrown when the program waits for input and the script has none left.
struct InputExhausted {};

// Installs a fresh headless backend and resets the emulated console.
void Start();

// Scripted input. Each call queues one group; one wait delivers one group.
void Push_Key(uint8_t ch);
void Push_Keys(const std::string& chars);
void Push_Extended(uint8_t scan);
void Push_Mouse(int col, int row, uint8_t buttons);
void Push_Break();
void Push_Group(const std::vector<Console::Event>& group);
// A group that arrives while the console takes input without waiting (as a
// terminal's bytes may arrive at any moment), after `pumps_before` such takes.
void Push_At_Pump(unsigned pumps_before, const std::vector<Console::Event>& group);
// A group that arrives `after_ms` into the next pause (Delay_Until_Key) that
// lasts as long, and ends it there when it holds a key.
void Push_In_Pause(unsigned after_ms, const std::vector<Console::Event>& group);
size_t Pending_Groups();

// Whether standard output counts as the screen (true) or goes to a capture.
void Set_Stdout_Is_Screen(bool on);
const std::string& Stdout_Capture();
// Makes the next standard output writes fail with this error (0: none).
void Fail_Stdout(int error);
void Set_Mouse(bool present);
// A display without colours: the console reports the monochrome text mode.
void Set_Monochrome(bool on);
// The figure Console::Memory_Available gives; below 0 (as at the start) the
// system's own.
void Set_Memory_Available(double bytes);

unsigned Bells();
int64_t Now_Ms();  // virtual clock, advanced by the pauses
unsigned Frames_Presented();
// Whether the frame presented last was an ending's clear (Clr_Scr_At_End).
bool Last_Frame_Ending_Clear();
unsigned Waits();  // blocking waits so far

// Cell access for assertions (1-based).
uint8_t Char_At(int col, int row);
uint8_t Attr_At(int col, int row);
std::string Row_Text(int row, int from_col = 1, int to_col = Console::Columns);

}  // namespace Console::Headless
