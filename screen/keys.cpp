// Keyboard and mouse input as one stream of one-byte key codes. The mouse
// works like a joystick: the pointer is put into the centre cell at the start
// of every wait and a movement of two cells or more gives a direction code.
#include "screen/keys.h"

#include "console/console.h"
#include "screen/screen.h"

namespace Screen {

namespace {

constexpr int16_t CentreCol = 40;
constexpr int16_t CentreRow = 13;
constexpr unsigned ButtonPauseMs = 200;

// The code of a button found down, after its pause. The pause keeps a button
// held down from giving its code more than about five times a second, and a
// key ends it: a key ends the hold as a release would, so when the button has
// not been pressed since the last wait (the code would only repeat a hold) no
// code is given, and the key is read before any repeat.
bool Button_Code(uint8_t button, KeyCode& code) {
  const bool pressed = Button_Press_Pending(button);
  const bool key = Console::Delay_Until_Key(ButtonPauseMs);
  while (Button_Press_Pending(button)) {
  }
  if (key && !pressed) return false;
  code = button == 0 ? Key::MouseLeftButton : Key::MouseRightButton;
  return true;
}

// One pass of the mouse poll: the code it sets, or false when none.
bool Mouse_Code(KeyCode& code) {
  int16_t col = 0;
  int16_t row = 0;
  const MouseAction action = Poll_Mouse(col, row);
  bool set = false;
  if (action == LeftButton) {
    set = Button_Code(0, code);
  } else if (action == RightButton) {
    set = Button_Code(1, code);
  }
  // A movement replaces a button code of the same poll.
  if (row - CentreRow > 1) {
    code = Key::MouseDown;
    set = true;
  } else if (CentreRow - row > 1) {
    code = Key::MouseUp;
    set = true;
  } else if (col - CentreCol > Toolkit.Mouse_Threshold) {
    code = Key::MouseRight;
    set = true;
  } else if (CentreCol - col > Toolkit.Mouse_Threshold) {
    code = Key::MouseLeft;
    set = true;
  }
  return set;
}

}  // namespace

void Init_Input() {
  Toolkit.Mouse_Present = Detect_Mouse();
  Toolkit.Mouse_Threshold = Toolkit.Mouse_Present ? 1 : 0;
}

bool Detect_Mouse() {
  // No driver vector: the driver is not called at all.
  if (!Console::Mouse_Vector_Set()) return false;
  return Console::Mouse_Reset() != 0;
}

MouseAction Poll_Mouse(int16_t& col, int16_t& row) {
  uint16_t buttons = 0;
  int16_t x = 0;
  int16_t y = 0;
  Console::Mouse_State(buttons, x, y);
  col = static_cast<int16_t>(x / 8 + 1);
  row = static_cast<int16_t>(y / 8 + 1);
  const bool left = (buttons & 1) != 0;
  const bool right = (buttons & 2) != 0;
  if (left && right) return BothButtons;
  if (left) return LeftButton;
  if (right) return RightButton;
  return NoButton;
}

void Place_Mouse(int16_t col, int16_t row) {
  // The last virtual position inside the cell, so that Poll_Mouse reports it.
  Console::Mouse_Set_Position(static_cast<int16_t>(col * 8 - 1), static_cast<int16_t>(row * 8 - 1));
}

bool Button_Press_Pending(uint8_t button) {
  return Console::Mouse_Press_Count(button) > 0;
}

bool Scan_Code_Key(uint8_t scan, KeyCode& code) {
  const unsigned s = scan;
  const bool plus_128 = (s >= 15 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50) ||
                        (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 || s == 77 ||
                        (s >= 79 && s <= 127);
  if (plus_128) {
    code = static_cast<KeyCode>(128 + s);
    return true;
  }
  if (s >= 128 && s <= 140) {
    code = static_cast<KeyCode>(s + 6);
    return true;
  }
  return false;
}

KeyCode Await_Key() {
  if (Toolkit.Mouse_Present) Place_Mouse(CentreCol, CentreRow);

  // Poll the mouse and the keyboard in turn. A pass that finds neither a
  // mouse code nor a waiting key blocks until new input arrives instead of
  // polling again at once: nothing can change before that.
  KeyCode code = 0;
  bool mouse_code = false;
  for (;;) {
    if (Toolkit.Mouse_Present) mouse_code = Mouse_Code(code);
    const bool key_waiting = Console::Key_Pressed();
    if (mouse_code || key_waiting) break;
    Console::Wait_Event();
  }
  // A key waiting beside a mouse code stays for the next call.
  if (mouse_code) return code;

  // Read keys until one gives a code; the mouse is not polled meanwhile. A
  // plain character is its own code, but one outside ASCII is NonAsciiChar.
  for (;;) {
    const uint8_t ch = Console::Read_Key();
    if (ch >= 128) return Key::NonAsciiChar;
    if (ch != 0) return ch;
    const uint8_t scan = Console::Read_Key();
    if (Scan_Code_Key(scan, code)) return code;
  }
}

}  // namespace Screen
