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
struct CursorStyleFamily {
  const char* TermPrefix;
  const char* UsualStyle;
  bool Answers;
};
constexpr CursorStyleFamily CursorStyleFamilies[] = {
    {"xterm", "\x1b[2 q", true},
    {"rxvt-unicode", "\x1b[2 q", false},
};

const CursorStyleFamily* Cursor_Style_Family_Of(std::string_view term) {
  for (const CursorStyleFamily& f : CursorStyleFamilies)
    if (term.rfind(f.TermPrefix, 0) == 0) return &f;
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

Capabilities Choose_Capabilities(const TerminfoAnswers& info, const Environment& env) {
  Capabilities c;
  c.Render.Utf8 = env.Utf8;
  c.EscPrefixIsAlt = env.Term.rfind("rxvt", 0) == 0;
  if (Cannot_Address_Cursor(env.Term)) return c;
  if (!info.Found) {
    // A terminal type without an entry here: the plain ANSI sequences that
    // every such terminal takes, and blanks always painted.
    c.Addressable = true;
    c.Render.Colours = env.Colorterm.empty() ? 8 : 16;
    c.Render.Bce = false;
    c.Render.CursorShape = false;
    c.AltScreenOn = "\x1b[?1049h";
    c.AltScreenOff = "\x1b[?1049l";
    c.Mouse = true;
  } else {
    c.Addressable = !info.Cup.empty();
    c.Render.Bce = info.Bce;
    // A bright foreground needs SGR 90-97, which 16 colours and more have;
    // with 8 it is bold. COLORTERM is set by terminals with more colours than
    // their TERM entry tells.
    c.Render.Colours = info.Colors >= 16 || (info.Colors >= 8 && !env.Colorterm.empty()) ? 16 : 8;
    c.Monochrome = info.Colors < 8;
    c.Render.CursorShape = !info.Ss.empty();
    c.CursorStyleReset = info.Se;
    // tmux takes DECSCUSR and passes it on, also under a screen entry; its own
    // entry names the steady block as the usual style.
    if (!c.Render.CursorShape && env.Tmux) {
      c.Render.CursorShape = true;
      c.CursorStyleReset = "\x1b[2 q";
    }
    c.AltScreenOn = info.Smcup;
    c.AltScreenOff = info.Rmcup;
    // The mouse modes are the terminal emulators' (those with their own full
    // screen); the Linux console's kmous is its own protocol.
    c.Mouse = !info.Kmous.empty() && !info.Smcup.empty();
    char bullet = Acs_Char(info.Acsc, '~');
    if (bullet && !info.Smacs.empty() && !info.Rmacs.empty())
      c.Render.PadStandIn = info.Smacs + bullet + info.Rmacs;
    c.Truecolour = info.Rgb;
  }
  // A family known to take cursor styles fills in what its entry (or a
  // missing entry) leaves out; it is asked for the style only if it answers.
  bool may_ask = true;
  if (const CursorStyleFamily* family = Cursor_Style_Family_Of(env.Term)) {
    if (!c.Render.CursorShape) {
      c.Render.CursorShape = true;
      may_ask = family->Answers;
    }
    if (c.CursorStyleReset.empty()) c.CursorStyleReset = family->UsualStyle;
  }
  if (env.Colorterm == "truecolor" || env.Colorterm == "24bit") c.Truecolour = true;
  if (env.NoColor) c.Monochrome = true;
  if (c.Monochrome) c.Truecolour = false;
  c.Render.Monochrome = c.Monochrome;
  // Only a terminal that takes cursor styles is asked for the one it shows;
  // tmux does not answer for the terminal outside it.
  c.AskCursorStyle = c.Render.CursorShape && may_ask && !env.Tmux;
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
