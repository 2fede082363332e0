// The capability choice: over the installed terminfo entries of the terminals
// this program meets, and over written-down answers, so that the choice is
// tested without the library too.
#include "terminal/capabilities.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/session.h"

namespace {

using Terminal::Capabilities;
using Terminal::Choose_Capabilities;
using Terminal::Environment;
using Terminal::Read_Terminfo;
using Terminal::TerminfoAnswers;

// An environment with just TERM and the character set filled in. The other members keep their
// defaults, and a test that needs COLORTERM, NO_COLOR or tmux sets them on the result.
Environment Env(const std::string& term, bool utf8 = true) {
  Environment e;
  e.Term = term;
  e.Utf8 = utf8;
  return e;
}

// What the record holds, in one line, so that a table row reads as one.
std::string Summary(const Capabilities& c) {
  // The words and their order are compared as one exact string, so a change here means changing
  // every expected summary. "ask", "rgb" and "esc-alt" appear only when set, while the other
  // properties also have a word for their absence.
  std::string s;
  s += c.Addressable ? "addressable" : "unaddressable";
  // A monochrome result hides the colour count, so the "mono" rows say nothing about
  // Render.Colours.
  s += c.Monochrome ? " mono" : " colours=" + std::to_string(c.Render.Colours);
  s += c.Render.Bce ? " bce" : " no-bce";
  s += c.Render.CursorShape ? " styles" : " no-styles";
  s += c.AskCursorStyle ? " ask" : "";
  s += c.Truecolour ? " rgb" : "";
  s += c.Mouse ? " mouse" : " no-mouse";
  // The summary tells only whether there is a string for the full-screen mode, not what it holds.
  s += c.AltScreenOn.empty() ? " no-alt" : " alt";
  s += c.EscPrefixIsAlt ? " esc-alt" : "";
  return s;
}

// Runs the whole way from the installed terminfo database to the choice, so its rows depend on the
// entries of the machine. The tests with written-down answers cover the same choice without that
// dependence.
TEST(Capabilities, TheInstalledEntries) {
  struct Case {
    const char* term;
    const char* summary;
    // Empty where nothing is sent to put the style back. That is not the same as having no styles:
    // "dumb" has styles in its summary and an empty reset.
    const char* style_reset;
    const char* pad;  // the pad character's stand-in without UTF-8
  } cases[] = {
      {"xterm-256color", "addressable colours=16 bce styles ask mouse alt", "\x1b[2 q",
       "\x1b(0~\x1b(B"},
      {"xterm", "addressable colours=8 bce styles ask mouse alt", "\x1b[2 q", "\x1b(0~\x1b(B"},
      {"tmux-256color", "addressable colours=16 no-bce styles ask mouse alt", "\x1b[2 q",
       "\x0e~\x0f"},
      {"screen", "addressable colours=8 no-bce no-styles mouse alt", "", "\x0e~\x0f"},
      {"screen-256color", "addressable colours=16 no-bce no-styles mouse alt", "", "\x0e~\x0f"},
      {"linux", "addressable colours=8 bce no-styles no-mouse no-alt", "", "\x0e~\x0f"},
      {"vt100", "addressable mono no-bce no-styles no-mouse no-alt", "", "\x0e~\x0f"},
      // No Ss in these entries, but the terminals take cursor styles.
      {"xterm-mono", "addressable mono no-bce styles ask mouse alt", "\x1b[2 q", "\x0e~\x0f"},
      {"rxvt-unicode-256color", "addressable colours=16 bce styles mouse alt esc-alt", "\x1b[2 q",
       "\x1b(0~\x1b(B"},
      {"rxvt-unicode", "addressable colours=16 bce styles mouse alt esc-alt", "\x1b[2 q",
       "\x1b(0~\x1b(B"},
      {"rxvt", "addressable colours=8 bce no-styles mouse alt esc-alt", "", "\x0e~\x0f"},
      {"dumb", "unaddressable colours=16 bce styles no-mouse no-alt", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TerminfoAnswers info = Read_Terminfo(c.term);
    // Ends the test at a missing entry, because the choice for an entry not found follows other
    // rules and would fail with misleading differences.
    ASSERT_TRUE(info.Found) << "no terminfo entry (ncurses-base, ncurses-term)";
    Capabilities caps = Choose_Capabilities(info, Env(c.term));
    EXPECT_EQ(Summary(caps), c.summary);
    EXPECT_EQ(caps.CursorStyleReset, c.style_reset);
    EXPECT_EQ(caps.Render.PadStandIn, c.pad);
  }
  EXPECT_FALSE(Read_Terminfo("no-such-terminal-here").Found);
  // Padding marks are not sent: vt100's cup has "$<5>".
  EXPECT_EQ(Read_Terminfo("vt100").Cup.find("$<"), std::string::npos);
}

// Each row changes one thing against a known entry, so that the summary shows what that one thing
// does. The entries are filled in by hand and Read_Terminfo is not called.
TEST(Capabilities, TheEnvironmentRefinesTheEntry) {
  TerminfoAnswers xterm;  // xterm's entry, written down
  xterm.Found = true;
  xterm.Bce = true;
  xterm.Colors = 8;
  // In terminfo's notation %i adds one to both parameters, so row 0, column 0 is sent as 1;1.
  xterm.Cup = "\x1b[%i%p1%d;%p2%dH";
  xterm.Ss = "\x1b[%p1%d q";
  xterm.Se = "\x1b[2 q";
  xterm.Smcup = "\x1b[?1049h";
  xterm.Rmcup = "\x1b[?1049l";
  xterm.Kmous = "\x1b[<";
  // Copied from xterm, so that only the members set below differ.
  TerminfoAnswers screen = xterm;  // screen's
  screen.Bce = false;
  screen.Ss = screen.Se = "";
  screen.Kmous = "\x1b[M";
  TerminfoAnswers direct = xterm;  // an entry with 24-bit colour
  // 2 to the power 24. The summary still expects 16 colours, with 24-bit colour told apart by
  // "rgb".
  direct.Colors = 0x1000000;
  direct.Rgb = true;

  struct Case {
    const char* name;
    // Some rows bind this to a temporary, such as TerminfoAnswers{} or what a lambda returns.
    // Brace initialisation of a plain aggregate keeps such a temporary alive as long as the array;
    // with a constructor in Case the reference would dangle.
    const TerminfoAnswers& info;
    Environment env;
    const char* summary;
  } cases[] = {
      {"xterm as it is", xterm, Env("xterm"), "addressable colours=8 bce styles ask mouse alt"},
      {"COLORTERM: more colours than the entry says", xterm,
       [] {
         Environment e = Env("xterm");
         // A value that does not name 24-bit colour still raises the entry's 8 colours to 16, but
         // gives no "rgb".
         e.Colorterm = "gnome";
         return e;
       }(),
       "addressable colours=16 bce styles ask mouse alt"},
      {"COLORTERM=truecolor takes 24-bit colour", xterm,
       [] {
         Environment e = Env("xterm");
         e.Colorterm = "truecolor";
         return e;
       }(),
       "addressable colours=16 bce styles ask rgb mouse alt"},
      {"COLORTERM=24bit likewise", xterm,
       [] {
         Environment e = Env("xterm");
         e.Colorterm = "24bit";
         return e;
       }(),
       "addressable colours=16 bce styles ask rgb mouse alt"},
      {"the entry's RGB flag", direct, Env("xterm-direct"),
       "addressable colours=16 bce styles ask rgb mouse alt"},
      {"NO_COLOR: monochrome, no 24-bit colour either", direct,
       [] {
         Environment e = Env("xterm-direct");
         // Set against the entry with the most colours, to show that NO_COLOR wins over both its
         // count and its RGB flag. Cursor styles and mouse stay.
         e.NoColor = true;
         return e;
       }(),
       "addressable mono bce styles ask mouse alt"},
      {"screen under tmux takes cursor styles, but is not asked", screen,
       [] {
         Environment e = Env("screen");
         e.Tmux = true;
         return e;
       }(),
       "addressable colours=8 no-bce styles mouse alt"},
      {"an entry without kmous takes no mouse modes",
       [&] {
         TerminfoAnswers a = xterm;
         // Kmous serves as the sign that there is a mouse at all: emptied, it turns "mouse" into
         // "no-mouse" and changes nothing else.
         a.Kmous = "";
         return a;
       }(),
       Env("xterm"), "addressable colours=8 bce styles ask no-mouse alt"},
      {"no entry: plain ANSI, blanks painted", TerminfoAnswers{}, Env("foo-term"),
       "addressable colours=8 no-bce no-styles mouse alt"},
      {"TERM unset", TerminfoAnswers{}, Env(""),
       "unaddressable colours=16 bce styles no-mouse no-alt"},
      {"an entry without cursor addressing",
       [] {
         TerminfoAnswers a;
         // Found, but with no Cup: the entry is believed and the terminal counts as unaddressable.
         // An unknown TERM without an entry is instead taken to be addressable by plain ANSI.
         a.Found = true;
         return a;
       }(),
       Env("glass"), "unaddressable mono no-bce no-styles no-mouse no-alt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Summary(Choose_Capabilities(c.info, c.env)), c.summary);
  }
  // The reset string and Utf8 are not part of the summary, so they are checked on their own.
  Environment tmux = Env("screen");
  tmux.Tmux = true;
  EXPECT_EQ(Choose_Capabilities(screen, tmux).CursorStyleReset, "\x1b[2 q");
  EXPECT_TRUE(Choose_Capabilities(xterm, Env("xterm", true)).Render.Utf8);
  EXPECT_FALSE(Choose_Capabilities(xterm, Env("xterm", false)).Render.Utf8);
}

// The terminal families that take cursor styles although their entries do
// not say so, told by the start of TERM, with the style put back at the end.
TEST(Capabilities, CursorStylesOfTheKnownFamilies) {
  // Three entries that differ only in Ss and Se, so that a difference between rows comes from
  // these two or from the name in TERM.
  TerminfoAnswers no_styles;  // an entry without Ss and Se
  no_styles.Found = true;
  no_styles.Bce = true;
  no_styles.Colors = 8;
  no_styles.Cup = "\x1b[%i%p1%d;%p2%dH";
  no_styles.Smcup = "\x1b[?1049h";
  no_styles.Rmcup = "\x1b[?1049l";
  no_styles.Kmous = "\x1b[M";
  TerminfoAnswers own_style = no_styles;  // an entry with its own usual style
  own_style.Ss = "\x1b[%p1%d q";
  // Style 4 rather than the families' 2, so that the reset shows which of the two was used.
  own_style.Se = "\x1b[4 q";
  TerminfoAnswers set_only = own_style;  // Ss without Se
  set_only.Se = "";

  struct Case {
    const char* name;
    const TerminfoAnswers& info;
    const char* term;
    bool styles;
    // Asked when the name starts with xterm or the entry has Ss. That is why rxvt-unicode is not
    // asked with no_styles but is asked with set_only.
    bool ask;
    const char* reset;
  } cases[] = {
      {"xterm-mono: xterm's family, which answers", no_styles, "xterm-mono", true, true,
       "\x1b[2 q"},
      {"a bare xterm entry", no_styles, "xterm", true, true, "\x1b[2 q"},
      {"rxvt-unicode: styles, but no answer to ask for", no_styles, "rxvt-unicode", true, false,
       "\x1b[2 q"},
      {"rxvt-unicode-256color", no_styles, "rxvt-unicode-256color", true, false, "\x1b[2 q"},
      {"plain rxvt is not of the family", no_styles, "rxvt", false, false, ""},
      {"a name that has the family's only inside", no_styles, "my-xterm", false, false, ""},
      {"screen: none", no_styles, "screen", false, false, ""},
      {"no entry at all, of the family", TerminfoAnswers{}, "xterm-kitty", true, true, "\x1b[2 q"},
      {"no entry, of no family", TerminfoAnswers{}, "foo-term", false, false, ""},
      {"the entry's own Se wins", own_style, "xterm-mono", true, true, "\x1b[4 q"},
      {"Ss without Se: the family's usual style", set_only, "rxvt-unicode", true, true, "\x1b[2 q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Capabilities caps = Choose_Capabilities(c.info, Env(c.term));
    EXPECT_EQ(caps.Render.CursorShape, c.styles);
    EXPECT_EQ(caps.AskCursorStyle, c.ask);
    EXPECT_EQ(caps.CursorStyleReset, c.reset);
    // The style is put back at every ending as the mode table holds it.
    std::string on, off;
    // NoCursorStyle stands for a terminal that told no style, which leaves the reset string of the
    // capabilities to be used.
    Terminal::Mode_Strings(Terminal::Mode_Table(caps, false, Terminal::NoCursorStyle), on, off);
    // " q" ends the cursor style sequence and so marks it in the off string. It must be there
    // exactly when the terminal takes styles and the reset is not empty.
    EXPECT_EQ(off.find(" q") != std::string::npos, c.styles && *c.reset);
  }
}

// The on and off strings of the session, from the one table.
TEST(Capabilities, TheModesGoOnAndComeOffInReverse) {
  Capabilities caps = Choose_Capabilities(Read_Terminfo("xterm-256color"), Env("xterm-256color"));
  std::string on, off;
  // The second argument asks for the mouse: with true the modes 1003 and 1006 are in both strings,
  // with false in neither.
  Terminal::Mode_Strings(Terminal::Mode_Table(caps, true, Terminal::NoCursorStyle), on, off);
  // The full-screen mode comes first and the question for the cursor style last. Mode 1036 is
  // saved with "s" before it is set, so that the off string can restore the user's own setting
  // with "r".
  EXPECT_EQ(on,
            "\x1b[?1049h\x1b[22;0;0t\x1b[?1l\x1b>\x1b[?1036s\x1b[?1036h\x1b[?1003h\x1b[?1006h"
            "\x1bP$q q\x1b\\");
  // Colours, cursor and style are put back first, then the modes in reverse, 1006 before 1003, and
  // the full-screen mode is left last. The question has nothing to undo.
  EXPECT_EQ(off,
            "\x1b[0m\x1b[?25h\x1b[2 q\x1b[?1006l\x1b[?1003l\x1b[?1036r\x1b[?1l"
            "\x1b[?1049l\x1b[23;0;0t");
  // The style the terminal told is the one put back.
  Terminal::Mode_Strings(Terminal::Mode_Table(caps, false, 1), on, off);
  // The told style 1 stands where the capabilities' own 2 stood above.
  EXPECT_EQ(off, "\x1b[0m\x1b[?25h\x1b[1 q\x1b[?1036r\x1b[?1l\x1b[?1049l\x1b[23;0;0t");
  // No cursor styles, no full-screen mode: no style sent, the screen cleared.
  caps = Choose_Capabilities(Read_Terminfo("linux"), Env("linux"));
  Terminal::Mode_Strings(Terminal::Mode_Table(caps, false, Terminal::NoCursorStyle), on, off);
  EXPECT_EQ(on, "\x1b[?1l\x1b>\x1b[?1036s\x1b[?1036h");
  // With no full-screen mode to leave, the end is cursor home and clear screen.
  EXPECT_EQ(off, "\x1b[0m\x1b[?25h\x1b[?1036r\x1b[?1l\x1b[H\x1b[2J");
}

TEST(Capabilities, TheCursorStyleAnswer) {
  struct Case {
    const char* name;
    std::string bytes;
    bool found;
    int style;
  } cases[] = {
      {"xterm's answer", "\x1bP1$r2 q\x1b\\", true, 2},
      {"ended by BEL", "\x1bP1$r4 q\a", true, 4},
      {"keys around it", "a\x1b[A\x1bP1$r6 q\x1b\\b", true, 6},
      {"the older valid mark 0", "\x1bP0$r1 q\x1b\\", true, 1},
      {"an invalid request", "\x1bP0$r\x1b\\", false, 0},
      {"another setting's answer", "\x1bP1$r0m\x1b\\", false, 0},
      {"not yet ended", "\x1bP1$r2 q\x1b", false, 0},
      {"Alt-Shift-P typed", "\x1bP", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int style = 0;
    EXPECT_EQ(Terminal::Find_Cursor_Style_Answer(c.bytes, style), c.found);
    // What style holds after a failed search is left open by this test.
    if (c.found) {
      EXPECT_EQ(style, c.style);
    }
  }
}

// The character set from the locale's name: the first of LC_ALL, LC_CTYPE
// and LANG that is set and not empty.
TEST(Capabilities, TheLocaleNamesTheCharacterSet) {
  // A null pointer is a variable that is not set, kept apart from one set to the empty string so
  // that both can be tried.
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_GB.utf8", true},
      {nullptr, nullptr, "de_DE.UTF-8@euro", true},
      {nullptr, nullptr, "tr_TR.Utf_8", true},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "en_US", false},  // its codeset is the locale's own, not UTF-8
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "ja_JP.eucJP", false},
      {nullptr, nullptr, "en_US.UTF-16", false},
      {nullptr, nullptr, "en_US.UTF-8x", false},
      {nullptr, nullptr, "en_US.@utf8", false},  // a modifier, no codeset
      {nullptr, nullptr, "", false},
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "C.UTF-8", false},  // LC_ALL first
      {"C.UTF-8", "C", "C", true},
      {nullptr, "C", "C.UTF-8", false},  // then LC_CTYPE
      {nullptr, "C.UTF-8", "C", true},
      {"", "", "C.UTF-8", true},  // an empty one counts as not set
      {"", "C", "C.UTF-8", false},
  };
  for (const Case& c : cases) {
    // Null pointers are replaced before joining, since adding one to a std::string is undefined.
    SCOPED_TRACE(std::string("LC_ALL=") + (c.lc_all ? c.lc_all : "(unset)") + " LC_CTYPE=" +
                 (c.lc_ctype ? c.lc_ctype : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
    EXPECT_EQ(Terminal::Locale_Is_Utf8(c.lc_all, c.lc_ctype, c.lang), c.utf8);
  }
}

}  // namespace
