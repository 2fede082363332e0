// What the terminal can do: its terminfo entry, refined by the environment,
// chosen once at start into one record.
#pragma once

#include <string>

#include "terminal/render.h"

namespace Terminal {

// The answers of a terminfo entry to the questions the console asks, as the
// terminal library gives them (or as a table writes them down). Strings are
// empty where the entry has no such capability.
struct TerminfoAnswers {
  bool Found = false;              // the entry exists
  bool Bce = false;                // back-colour erase
  int Colors = -1;                 // -1: no colours named
  bool Rgb = false;                // the extended flag RGB or Tc: 24-bit colour
  std::string Cup;                 // cursor addressing
  std::string Ss;                  // Ss: set the cursor style (DECSCUSR)
  std::string Se;                  // Se: the terminal's usual cursor style
  std::string Smcup, Rmcup;        // into and out of the full-screen mode (alternate screen)
  std::string Kmous;               // what a mouse report starts with
  std::string Acsc, Smacs, Rmacs;  // the line-drawing set
};

// What the environment adds to the entry.
struct Environment {
  std::string Term;       // TERM
  std::string Colorterm;  // COLORTERM
  bool Tmux = false;      // TMUX is set: tmux sits between us and the terminal
  bool NoColor = false;   // NO_COLOR is set and not empty
  bool Utf8 = false;      // the locale's codeset is UTF-8 (Locale_Is_Utf8)
};

// Whether the locale that the environment names for the character set has
// the codeset UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is set and
// not empty, as the C library chooses it ("en_GB.UTF-8", "C.utf8",
// "de_DE.UTF-8@euro"; the codeset's case and dashes do not count). The name
// alone decides, and no locale is loaded: the renderer writes its own UTF-8
// and uses nothing of a locale's data, so a UTF-8 locale that is not
// installed still names a UTF-8 terminal. Null stands for a variable that is
// not set.
bool Locale_Is_Utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// The capability record the terminal session and the renderer work from.
struct Capabilities {
  bool Addressable = false;  // the cursor can be put anywhere: the screen can be shown
  RenderCaps Render;
  bool Monochrome = false;      // no colours at all: the console reports the monochrome text mode
  bool Truecolour = false;      // 24-bit SGR is taken (38;2;R;G;B)
  bool Mouse = false;           // the terminal reports the mouse
  bool AskCursorStyle = false;  // DECRQSS tells the cursor style as the user has it
  // rxvt sends Alt with a function key as ESC before the key's sequence;
  // everywhere else that form is a lone Esc followed by the key.
  bool EscPrefixIsAlt = false;
  // Se, or the usual style of a family known to take styles: sent at the end
  // when the terminal did not answer.
  std::string CursorStyleReset;
  std::string AltScreenOn;   // smcup: the full-screen mode with its own screen
  std::string AltScreenOff;  // rmcup; when empty the screen is cleared instead
};

// The choice, pure: the same answers and environment give the same record.
Capabilities Choose_Capabilities(const TerminfoAnswers& info, const Environment& env);

// Asks the terminal library about `term` (through setupterm, tigetflag,
// tigetnum and tigetstr); `Found` false when it has no such entry. Padding
// marks ("$<5>") are taken out of the strings.
TerminfoAnswers Read_Terminfo(const std::string& term);

}  // namespace Terminal
