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
// Every plain character 128-255 (a national letter, a box character): fields
// take only 32-126, and such a character must never share the code of an
// extended key or a mouse action. No key gives this code otherwise (it would
// be 128 + scan code 26, which has no code), so it only beeps.
constexpr KeyCode NonAsciiChar = 154;
}  // namespace Key

enum MouseAction : uint8_t { NoButton = 0, LeftButton = 1, RightButton = 2, BothButtons = 3 };

extern bool Mouse_Present;
extern int16_t Mouse_Threshold;

void Init_Input();
bool Detect_Mouse();
MouseAction Poll_Mouse(int16_t& col, int16_t& row);
void Place_Mouse(int16_t col, int16_t row);
bool Button_Press_Pending(uint8_t button);
KeyCode Await_Key();

// The key code of an extended key's scan code; false when it gives none.
bool Scan_Code_Key(uint8_t scan, KeyCode& code);

}  // namespace Screen
