// Keyboard and mouse input as one stream of one-byte key codes.
#pragma once

#include <cstdint>

namespace Screen {

using KeyCode = uint8_t;

// Key codes the system acts on.
namespace Key {
constexpr KeyCode Backspace = 8, Tab = 9, Enter = 13, Esc = 27;
constexpr KeyCode MouseUp = 128, MouseDown = 129, MouseLeft = 130, MouseRight = 131;
constexpr KeyCode MouseRightButton = 132, MouseLeftButton = 133;
constexpr KeyCode ShiftTab = 143, AltE = 146, AltD = 160;
constexpr KeyCode F1 = 187, F2 = 188, F3 = 189, F4 = 190, F10 = 196;
constexpr KeyCode Home = 199, Up = 200, PgUp = 201, Left = 203, Right = 205;
constexpr KeyCode End = 207, Down = 208, PgDn = 209, Ins = 210, Del = 211;
constexpr KeyCode CtrlLeft = 243, CtrlRight = 244;

// The rest of the key code table. A group of keys is named by its first code,
// the others follow it in the order of the table.
constexpr KeyCode Space = 32, CtrlBackspace = 127;
constexpr KeyCode Alt9 = 134;     // Alt-9, Alt-0, Alt-minus, Alt-equals, Ctrl-PgUp
constexpr KeyCode F11 = 139;      // F11, F12, Shift-F11, Shift-F12 (Ctrl-F11 gives Shift-Tab)
constexpr KeyCode AltQ = 144;     // Alt-Q to Alt-P along the keyboard row
constexpr KeyCode AltA = 158;     // Alt-A to Alt-L
constexpr KeyCode AltZ = 172;     // Alt-Z to Alt-M
constexpr KeyCode ShiftF1 = 212;  // Shift-F1 to Shift-F10
constexpr KeyCode CtrlF1 = 222;   // Ctrl-F1 to Ctrl-F10
constexpr KeyCode AltF1 = 232;    // Alt-F1 to Alt-F10
constexpr KeyCode CtrlPrtSc = 242;
constexpr KeyCode CtrlEnd = 245, CtrlPgDn = 246, CtrlHome = 247;
constexpr KeyCode Alt1 = 248;  // Alt-1 to Alt-8
// Every plain character 128-255 (a national letter, a box character): fields
// take only 32-126, and such a character must never share the code of an
// extended key or a mouse action. No key gives this code otherwise (it would
// be 128 + scan code 26, which has no code), so it only beeps.
constexpr KeyCode NonAsciiChar = 154;
}  // namespace Key

enum MouseAction : uint8_t { NoButton = 0, LeftButton = 1, RightButton = 2, BothButtons = 3 };

// Start-up step: whether a mouse is there (Toolkit.Mouse_Present) and its
// threshold.
void Init_Input();
// Whether a mouse driver is installed and answers its reset.
bool Detect_Mouse();
// The pointer's cell (1-based) and the buttons held.
MouseAction Poll_Mouse(int16_t& col, int16_t& row);
// Puts the pointer into a cell (1-based).
void Place_Mouse(int16_t col, int16_t row);
// Whether a button (0 left, 1 right) was pressed since the last question.
bool Button_Press_Pending(uint8_t button);
// Waits for the next key or mouse action and gives its code. The wait blocks
// until input arrives.
KeyCode Await_Key();

// The key code of an extended key's scan code; false when it gives none.
bool Scan_Code_Key(uint8_t scan, KeyCode& code);

}  // namespace Screen
