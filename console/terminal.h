// The real terminal behind the emulated console.
#pragma once

#include <string>

namespace Terminal {

struct Options {
  bool mouse = true;  // false: no mouse reports, the terminal's own selection works
};

// Exit code when there is no terminal to run on (no controlling terminal, or
// one that cannot address the cursor). No other ending uses it.
constexpr int NoTerminalExitCode = 254;

// The smallest terminal the 80 x 25 screen fits on; a smaller one shows a
// notice of the size it needs until it is enlarged.
constexpr int MinColumns = 80;
constexpr int MinRows = 25;

// Opens the controlling terminal, switches it into the modes the console
// needs and installs the terminal backend. False, with a one-line reason,
// when there is no usable terminal; nothing has been changed then.
bool Start(const Options& options, std::string& reason);

// A function that every ending signal calls after the terminal is restored,
// before the signal ends the program (for files that must not outlive it).
// It must use only async-signal-safe calls. Set it before Start.
void Set_Ending_Hook(void (*hook)());

// QUILVERMARCH_NO_MOUSE is set to anything but "" or "0".
bool Mouse_Opted_Out_By_Environment();

// False when the user asked for no mouse: the option --no-mouse among the
// arguments, or QUILVERMARCH_NO_MOUSE set to anything but "" or "0".
bool Mouse_Wanted(int argc, char** argv);

// The bytes the terminal sent for the input event decoded last (for the key
// inspector): "1b 4f 50" for F1.
const std::string& Last_Input_Bytes();

// The notice shown while the terminal is smaller than MinColumns x MinRows.
std::string Size_Notice(int cols, int rows);

}  // namespace Terminal
