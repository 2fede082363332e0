// The terminal library's answers about one terminfo entry. This is the only
// file that sees the library's header, whose capability names are macros.
// The library's header comes last: its capability macros would rename
// what the headers before it declare.
#include "terminal/capabilities.h"
// clang-format off
#include <curses.h>
#include <term.h>
// clang-format on

namespace Terminal {
namespace {

// A string capability without its padding marks ("$<5>", "$<2*/>").
std::string String_Cap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return "";
  std::string out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

bool Flag(const char* name) {
  return tigetflag(name) > 0;
}

}  // namespace

TerminfoAnswers Read_Terminfo(const std::string& term) {
  TerminfoAnswers a;
  if (term.empty()) return a;
  use_extended_names(TRUE);  // Ss, Se, RGB and Tc are extended names
  int error = 0;
  TERMINAL* before = cur_term;
  if (setupterm(term.c_str(), -1, &error) != OK) return a;  // reports through `error` only
  a.Found = true;
  a.Bce = Flag("bce");
  int colors = tigetnum("colors");
  a.Colors = colors >= 0 ? colors : -1;
  a.Rgb = Flag("RGB") || Flag("Tc");
  a.Cup = String_Cap("cup");
  a.Ss = String_Cap("Ss");
  a.Se = String_Cap("Se");
  a.Smcup = String_Cap("smcup");
  a.Rmcup = String_Cap("rmcup");
  a.Kmous = String_Cap("kmous");
  a.Acsc = String_Cap("acsc");
  a.Smacs = String_Cap("smacs");
  a.Rmacs = String_Cap("rmacs");
  TERMINAL* mine = cur_term;
  set_curterm(before);
  del_curterm(mine);
  return a;
}

}  // namespace Terminal
