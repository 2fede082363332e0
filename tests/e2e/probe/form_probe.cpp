// The small form of tests/e2e/probe/probe_form.h on the terminal console.
// F10 ends the run; the program then ends with code 0 and writes
// "name=... rec=... code=... leaves=N" to standard output.
#include <unistd.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "terminal/terminal.h"
#include "e2e/probe/probe_form.h"
#include "fields/fields.h"
#include "screen/keys.h"
#include "screen/regions.h"
#include "screen/screen.h"

int main(int argc, char** argv) {
  Terminal::Options options;
  options.Mouse = !Terminal::Mouse_Opted_Out_By_Environment();
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-mouse") == 0) options.Mouse = false;
  std::string reason;
  if (!Terminal::Start(options, reason)) {
    std::string line = "form_probe: " + reason + "\n";
    (void)!write(2, line.data(), line.size());
    return Terminal::NoTerminalExitCode;
  }
  Screen::Init_Toolkit();
  Fields::Init_Engine();
  Probe_Form::Run();
  Console::Halt_Report(0, Probe_Form::Result(), "");
}
