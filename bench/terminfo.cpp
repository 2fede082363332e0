// What the terminfo entry of the benchmark's terminal type says about
// erasing. The library's header comes last: its capability macros would
// rename what the headers before it declare.
#include "bench/pty.h"
// clang-format off
#include <curses.h>
#include <term.h>
// clang-format on

namespace Bench {

bool Entry_Has_Bce(const std::string& term) {
  int error = 0;
  TERMINAL* before = cur_term;
  if (setupterm(term.c_str(), -1, &error) != OK) return false;
  const bool bce = tigetflag("bce") > 0;
  TERMINAL* mine = cur_term;
  set_curterm(before);
  del_curterm(mine);
  return bce;
}

}  // namespace Bench
