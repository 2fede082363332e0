// Scripted key codes for the headless console: each key code queued as the
// key press or mouse action that Screen::Await_Key turns into it. Shared by
// the engine's and the editor's tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "screen/keys.h"

namespace KeyScript {

// Where the scripted mouse pointer was last reported; false before the first report.
inline bool Mouse_Reported = false;
inline int Mouse_Col = 40, Mouse_Row = 13;

// The pointer as a new run finds it: not reported yet, in the middle.
inline void Reset_Mouse() {
  Mouse_Reported = false;
  Mouse_Col = 40;
  Mouse_Row = 13;
}

// Queues the mouse reports that give mouse code 128..133: a move of two cells
// from where the pointer was last reported, or a click (press and release).
inline void Push_Mouse_Code(Screen::KeyCode code) {
  namespace Key = Screen::Key;
  if (!Mouse_Reported) Console::Headless::Push_Mouse(Mouse_Col, Mouse_Row, 0);
  Mouse_Reported = true;
  static constexpr int Dcol[] = {0, 0, -2, 2, 0, 0}, Drow[] = {-2, 2, 0, 0, 0, 0};
  const int i = code - Key::MouseUp;
  Mouse_Col += Dcol[i];
  Mouse_Row += Drow[i];
  Console::Event report;
  report.Kind = Console::Event::Mouse;
  report.Col = static_cast<int16_t>(Mouse_Col);
  report.Row = static_cast<int16_t>(Mouse_Row);
  if (code == Key::MouseRightButton || code == Key::MouseLeftButton) {
    // Press and release arrive together, so that the button is not held.
    Console::Event press = report;
    press.Buttons = code == Key::MouseLeftButton ? 1 : 2;
    Console::Headless::Push_Group({press, report});
  } else {
    Console::Headless::Push_Group({report});
  }
}

// Queues the key press or mouse action that Await_Key turns into `code`:
// below 128 a plain key, 128..133 a mouse action, 134..146 the extended
// scan codes 128..140, and above them scan code `code` - 128.
inline void Push_Code(Screen::KeyCode code) {
  if (code < 128) {
    Console::Headless::Push_Key(code);
  } else if (code <= 133) {
    Push_Mouse_Code(code);
  } else if (code <= 146) {
    Console::Headless::Push_Extended(static_cast<uint8_t>(code - 6));
  } else {
    Console::Headless::Push_Extended(static_cast<uint8_t>(code - 128));
  }
}
inline void Push_Codes(const std::vector<Screen::KeyCode>& codes) {
  for (Screen::KeyCode c : codes) Push_Code(c);
}

}  // namespace KeyScript
