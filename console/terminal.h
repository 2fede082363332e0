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

// Opens the controlling terminal, switches it into the modes the console
// needs and installs the terminal backend. False, with a one-line reason,
// when there is no usable terminal; nothing has been changed then.
bool Start(const Options& options, std::string& reason);

}  // namespace Terminal
