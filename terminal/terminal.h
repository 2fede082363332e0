// terminal/: the real terminal behind the emulated console, the only folder
// that knows terminals: the session (session.h: /dev/tty, its modes on and
// off from one table, the signals while it runs), the capabilities chosen
// from terminfo and the environment (capabilities.h, terminfo.cpp), the
// renderer (render.h), the key decoder (keydecode.h), the event loop that
// is the console's backend (event_loop.cpp), the terminal's lines in the
// trace (trace_terminal.h) and the layer's test seam (seam.h). This header
// is what the command line calls.
//
// The real terminal behind the emulated console.
#pragma once

#include <string>

#include "base/exit_codes.h"

namespace Terminal {

struct Options {
  bool Mouse = true;        // false: no mouse reports, the terminal's own selection works
  bool VgaPalette = false;  // the VGA's own colours where the terminal takes 24-bit colour
};

// Exit code when there is no terminal to run on (no controlling terminal, one
// that cannot address the cursor, or a set-up the system refuses). No other
// ending uses it.
using Base::NoTerminalExitCode;

// The smallest terminal the 80 x 25 screen fits on; a smaller one shows a
// notice of the size it needs until it is enlarged.
constexpr int MinColumns = 80;
constexpr int MinRows = 25;

// Opens the controlling terminal, switches it into the modes the console
// needs and installs the terminal backend. False, with a one-line reason,
// when there is no usable terminal or the system refuses a step of the
// set-up (the wake-up pipe, the signal stack, a signal's handler); the
// terminal, the signals' handlers and the descriptors are as they were then.
// A VGA palette the terminal cannot show is noted in one line on standard
// error.
bool Start(const Options& options, std::string& reason);

// QUILVERMARCH_NO_MOUSE is set to anything but "" or "0".
bool Mouse_Opted_Out_By_Environment();

// QUILVERMARCH_PALETTE is "vga".
bool Vga_Palette_Asked_By_Environment();

// The bytes the terminal sent for the input event decoded last (for the key
// inspector): "1b 4f 50" for F1.
const std::string& Last_Input_Bytes();

// The notice shown while the terminal is smaller than MinColumns x MinRows;
// meanwhile every key but F10 only beeps, and F10 asks the program to end
// (Console::Quit_Asked).
std::string Size_Notice(int cols, int rows);

}  // namespace Terminal
