// The capability choice: terminfo's answers and the environment into one record.
#include "terminal/capabilities.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace Terminal {
namespace {

// Terminal types that cannot address the cursor, whatever an entry says.
bool Cannot_Address_Cursor(std::string_view term) {
  return term.empty() || term == "dumb" || term == "unknown" || term == "network" ||
         term == "dialup" || term == "lpr" || term == "printer";
}

// Terminal families whose terminfo entries may lack Ss and Se although the
// terminals take DECSCUSR (ESC [ n SP q), told by the start of TERM; with the
// style each shows unless its user set another, and whether it tells the
// style it shows (DECRQSS). xterm-mono runs inside xterm; rxvt-unicode takes
// the styles from 9.21 on.
struct Cursor_Style_Family {
  const char* term_prefix;
  const char* usual_style;
  bool answers;
};
constexpr Cursor_Style_Family CursorStyleFamilies[] = {
    {"xterm", "\x1b[2 q", true},
    {"rxvt-unicode", "\x1b[2 q", false},
};

const Cursor_Style_Family* Cursor_Style_Family_Of(std::string_view term) {
  for (const Cursor_Style_Family& f : CursorStyleFamilies)
    if (term.rfind(f.term_prefix, 0) == 0) return &f;
  return nullptr;
}

// The character that the line-drawing set shows for `vt100`, from an acsc
// string of pairs (VT100 character, the terminal's character); 0 when none.
char Acs_Char(const std::string& acsc, char vt100) {
  for (size_t i = 0; i + 1 < acsc.size(); i += 2)
    if (acsc[i] == vt100) return acsc[i + 1];
  return 0;
}

}  // namespace

Capabilities Choose_Capabilities(const Terminfo_Answers& info, const Environment& env) {
  Capabilities c;
  c.render.utf8 = env.utf8;
  c.esc_prefix_is_alt = env.term.rfind("rxvt", 0) == 0;
  if (Cannot_Address_Cursor(env.term)) return c;
  if (!info.found) {
    // A terminal type without an entry here: the plain ANSI sequences that
    // every such terminal takes, and blanks always painted.
    c.addressable = true;
    c.render.colours = env.colorterm.empty() ? 8 : 16;
    c.render.bce = false;
    c.render.cursor_shape = false;
    c.alt_screen_on = "\x1b[?1049h";
    c.alt_screen_off = "\x1b[?1049l";
    c.mouse = true;
  } else {
    c.addressable = !info.cup.empty();
    c.render.bce = info.bce;
    // A bright foreground needs SGR 90-97, which 16 colours and more have;
    // with 8 it is bold. COLORTERM is set by terminals with more colours than
    // their TERM entry tells.
    c.render.colours = info.colors >= 16 || (info.colors >= 8 && !env.colorterm.empty()) ? 16 : 8;
    c.monochrome = info.colors < 8;
    c.render.cursor_shape = !info.ss.empty();
    c.cursor_style_reset = info.se;
    // tmux takes DECSCUSR and passes it on, also under a screen entry; its own
    // entry names the steady block as the usual style.
    if (!c.render.cursor_shape && env.tmux) {
      c.render.cursor_shape = true;
      c.cursor_style_reset = "\x1b[2 q";
    }
    c.alt_screen_on = info.smcup;
    c.alt_screen_off = info.rmcup;
    // The mouse modes are the terminal emulators' (those with their own full
    // screen); the Linux console's kmous is its own protocol.
    c.mouse = !info.kmous.empty() && !info.smcup.empty();
    char bullet = Acs_Char(info.acsc, '~');
    if (bullet && !info.smacs.empty() && !info.rmacs.empty())
      c.render.pad_stand_in = info.smacs + bullet + info.rmacs;
    c.truecolour = info.rgb;
  }
  // A family known to take cursor styles fills in what its entry (or a
  // missing entry) leaves out; it is asked for the style only if it answers.
  bool may_ask = true;
  if (const Cursor_Style_Family* family = Cursor_Style_Family_Of(env.term)) {
    if (!c.render.cursor_shape) {
      c.render.cursor_shape = true;
      may_ask = family->answers;
    }
    if (c.cursor_style_reset.empty()) c.cursor_style_reset = family->usual_style;
  }
  if (env.colorterm == "truecolor" || env.colorterm == "24bit") c.truecolour = true;
  if (env.no_color) c.monochrome = true;
  if (c.monochrome) c.truecolour = false;
  c.render.monochrome = c.monochrome;
  // Only a terminal that takes cursor styles is asked for the one it shows;
  // tmux does not answer for the terminal outside it.
  c.ask_cursor_style = c.render.cursor_shape && may_ask && !env.tmux;
  return c;
}

bool Locale_Is_Utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = "";
  for (const char* v : {lc_all, lc_ctype, lang})
    if (v && *v) {
      name = v;
      break;
    }
  const char* codeset = std::strchr(name, '.');
  if (!codeset) return false;
  // The codeset runs to the modifier ("@euro"); only its letters and digits
  // count, in either case: "UTF-8", "utf8" and "Utf_8" are one.
  std::string letters;
  for (const char* c = codeset + 1; *c && *c != '@'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)))
      letters += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return letters == "utf8";
}

}  // namespace Terminal
