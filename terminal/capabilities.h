// What the terminal can do: its terminfo entry, refined by the environment,
// chosen once at start into one record.
#pragma once

#include <string>

#include "terminal/render.h"

namespace Terminal {

// The answers of a terminfo entry to the questions the console asks, as the
// terminal library gives them (or as a table writes them down). Strings are
// empty where the entry has no such capability.
struct Terminfo_Answers {
  bool found = false;              // the entry exists
  bool bce = false;                // back-colour erase
  int colors = -1;                 // -1: no colours named
  bool rgb = false;                // the extended flag RGB or Tc: 24-bit colour
  std::string cup;                 // cursor addressing
  std::string ss;                  // Ss: set the cursor style (DECSCUSR)
  std::string se;                  // Se: the terminal's usual cursor style
  std::string smcup, rmcup;        // into and out of the full-screen mode (alternate screen)
  std::string kmous;               // what a mouse report starts with
  std::string acsc, smacs, rmacs;  // the line-drawing set
};

// What the environment adds to the entry.
struct Environment {
  std::string term;       // TERM
  std::string colorterm;  // COLORTERM
  bool tmux = false;      // TMUX is set: tmux sits between us and the terminal
  bool no_color = false;  // NO_COLOR is set and not empty
  bool utf8 = false;      // the locale's codeset is UTF-8 (Locale_Is_Utf8)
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
  bool addressable = false;  // the cursor can be put anywhere: the screen can be shown
  RenderCaps render;
  bool monochrome = false;        // no colours at all: the console reports the monochrome text mode
  bool truecolour = false;        // 24-bit SGR is taken (38;2;R;G;B)
  bool mouse = false;             // the terminal reports the mouse
  bool ask_cursor_style = false;  // DECRQSS tells the cursor style as the user has it
  // rxvt sends Alt with a function key as ESC before the key's sequence;
  // everywhere else that form is a lone Esc followed by the key.
  bool esc_prefix_is_alt = false;
  // Se, or the usual style of a family known to take styles: sent at the end
  // when the terminal did not answer.
  std::string cursor_style_reset;
  std::string alt_screen_on;   // smcup: the full-screen mode with its own screen
  std::string alt_screen_off;  // rmcup; when empty the screen is cleared instead
};

// The choice, pure: the same answers and environment give the same record.
Capabilities Choose_Capabilities(const Terminfo_Answers& info, const Environment& env);

// Asks the terminal library about `term` (through setupterm, tigetflag,
// tigetnum and tigetstr); `found` false when it has no such entry. Padding
// marks ("$<5>") are taken out of the strings.
Terminfo_Answers Read_Terminfo(const std::string& term);

}  // namespace Terminal
