// Start-up, the banner, the fixed parts of the editor screen, and shutdown.
#include <cerrno>
#include <cstring>
#include <string>

#include "base/exit_codes.h"
#include "console/console.h"
#include "editor/editor.h"
#include "fields/fields.h"
#include "records/journal.h"
#include "records/output.h"
#include "screen/keys.h"
#include "screen/regions.h"
#include "screen/screen.h"

namespace Editor {

using Records::Close_Data_File;
using Records::Failed;
using Records::Failure;
using Records::FileExists;
using Records::FirstRecord;
using Records::Journal_Part;
using Records::Missing_File_Note;
using Records::Open_Data_File;
using Records::RecordFile;
using Records::Remove_Pending_Output;
using Records::Reset_Record_File;
using Records::Runtime_Failure;
using Records::Settle_Journal;
using Records::Take_Editor_Lock;

const char* const TitleLine = "Edit Quilvermarch v1.00 by Zendrakovish";
const char* const HelpLine = "F1:Save  PgUp:Up  PgDn:Down  F2:Find  F3:FndNxt  F4:Write  F10:Quit";
constexpr const char* CreditText =
    "Quilvermarch item editor by Zendrakovish - (c) Harrowmere Softworks";
// The credit line is laid out for 67 characters between its line segments.
static_assert(std::char_traits<char>::length(CreditText) == 67);

namespace {

namespace Colour = Screen::Colour;

// The frame style of single lines all round.
constexpr uint16_t SingleLines = 1;
// The banner's colours are the terminal's own (SGR codes), not the screen's.
constexpr int SgrBlue = 34;
constexpr int SgrRed = 31;

// The banner's first row, where the cursor stands when it is written: its
// nine lines fill rows 14 to 22.
constexpr int BannerRow = 14;
// The missing-file ending's two lines, written at the console's cursor: the
// message, then the request for a key.
constexpr int MissingFileColumn = 3;
constexpr int MissingFileRow = 5;
constexpr int PressKeyRow = 10;
// The title line over the frame's top, the help line over its bottom.
constexpr uint8_t TitleRow = 1;
constexpr uint8_t HelpRow = 25;

constexpr char Esc = '\x1b';
constexpr char HLine = static_cast<char>(196);
constexpr char FullBlock = static_cast<char>(219);
constexpr char LowerHalf = static_cast<char>(220);

// The logo's two parts. "EDIT" fills cells 2-28 on all five logo lines:
// '#' a bright-blue block, '.' the blue line it stands on.
const char* const EditLogo[5] = {
    ".#####..####...###..#####..", ".#......#...#...#.....#....", ".####...#...#...#.....#....",
    ".#......#...#...#.....#....", ".#####..####...###....#....",
};
// The title in half-block letters, three lines high, cells 29-79 of logo
// lines 2 to 4: 'F' full block, 'L' lower half block, '/' and '\' as they
// are, ' ' blank; each line is framed by red line segments.
const char* const TitleLogo[3] = {
    "LLL  L L L L   L L LLL LLL LLLLL LLL LLL LLL L L",
    "F F  F F F F   F F FL  FLF F F F FLF FLF F   FLF",
    "FLF\\ FLF F FLL \\L/ FLL F \\ F F F F F F \\ FLL F F",
};

struct BannerStyle {
  int Colour = -1;   // SgrBlue or SgrRed; -1 unknown
  bool Bold = true;  // unknown counts as bold, so the first segment resets
};

// Appends the sequences that switch to a line segment (normal) or a block
// (bold) in the given colour, as few as the current style needs.
void Switch(Text& out, BannerStyle& st, int colour, bool bold) {
  if (!bold && st.Bold) {
    out += Esc;
    out += "[0;" + std::to_string(colour) + "m";
    st.Colour = colour;
    st.Bold = false;
    return;
  }
  if (st.Colour != colour) {
    out += Esc;
    out += "[" + std::to_string(colour) + "m";
    st.Colour = colour;
  }
  if (bold && !st.Bold) {
    out += Esc;
    out += "[1m";
    st.Bold = true;
  }
}

void Cell(Text& out, BannerStyle& st, char pattern, int colour) {
  switch (pattern) {
    case '#':
    case 'F':
      Switch(out, st, colour, true);
      out += FullBlock;
      break;
    case 'L':
      Switch(out, st, colour, true);
      out += LowerHalf;
      break;
    case '/':
    case '\\':
      Switch(out, st, colour, true);
      out += pattern;
      break;
    case '.':
    case '-':
      Switch(out, st, colour, false);
      out += HLine;
      break;
    default:
      out += ' ';
      break;
  }
}

// Logo line i (0..4): cell 1, "EDIT", then the title between line segments.
Text Logo_Line(int i, BannerStyle& st) {
  Text out;
  if (i == 0) {
    out += Esc;
    out += "[39m";
    out += Esc;
    out += "[1C";
  } else {
    out += ' ';
  }
  for (const char* p = EditLogo[i]; *p; ++p) Cell(out, st, *p, SgrBlue);
  const char* title = (i >= 1 && i <= 3) ? TitleLogo[i - 1] : nullptr;
  const size_t letters = title ? std::strlen(title) : 0;
  // 51 cells: one segment, the letters, the rest segments.
  for (size_t c = 0; c < 51; ++c) {
    if (title && c >= 1 && c < 1 + letters)
      Cell(out, st, title[c - 1], SgrRed);
    else
      Cell(out, st, '-', SgrRed);
  }
  return out + "\r\n";
}

void Write_Banner_Line(const Text& line) {
  Write_Stdout(line, "WriteBanner/write");
}

[[noreturn]] void Missing_File_Ending(int error) {
  Console::Text_Color(Colour::Red);
  Console::Go_To(MissingFileColumn, MissingFileRow);
  Write_Stdout("ERROR: This program needs the Ostrakmoor v1.03d data file called DALVEX.DAT.\r\n",
               "MissingFile/write");
  Console::Text_Color(Colour::Blue);
  Console::Go_To(MissingFileColumn, PressKeyRow);
  // Both lines are the original editor's, word for word: whatever the second
  // says, every key ends the program.
  Write_Stdout("              Press any key to continue or any other to exit.\r\n",
               "MissingFile/write");
  // One key; of an extended key the first byte is enough. The clear leaves
  // a terminal in its own colours.
  (void)Console::Read_Key();
  Console::Clr_Scr_At_End();
  End_Editor(Failure{Base::MissingFileExitCode, "", Missing_File_Note(error)});
}

void Draw_Labels() {
  struct Label {
    uint8_t X, Y;
    const char* Caption;
  };
  static const Label labels[] = {
      {2, 3, "Record #"}, {2, 5, "Name1:"},  {2, 6, "Name2:"},         {2, 7, "Price:"},
      {2, 8, "Prob :"},   {22, 8, "?    :"}, {2, 10, "Description :"}, {40, 6, "Search String:"},
  };
  for (const Label& l : labels) Screen::Put_Text(l.X, l.Y, Colour::White, Colour::Black, l.Caption);
  Screen::Put_Centred(HelpRow, Colour::LightRed, Colour::Black, HelpLine);
  Screen::Put_Centred(TitleRow, Colour::LightRed, Colour::Black, TitleLine);
}

}  // namespace

EditorState Editing;

void Reset_State() {
  Editing = EditorState{};
  Reset_Record_File();
}

Failure Load_First_Record() {
  // No form exists yet: it shows the record when it starts.
  Fields::RefreshCode unused = Fields::NoRefresh;
  if (Failure f = Show_Record(FirstRecord, unused); Failed(f)) return f;
  Editing.LastLoadedRec = FirstRecord;
  return {};
}

void End_Editor(const Failure& failure) {
  // An output not yet renamed over its target is never left behind.
  Remove_Pending_Output();
  Console::Halt_Report(failure.Code, failure.Report, failure.Note);
}

void End_If_Failed(const Failure& failure) {
  if (Failed(failure)) End_Editor(failure);
}

void Write_Stdout(const Text& text, const char* location) {
  int error = 0;
  if (!Console::Stdout_Write(text.data(), text.size(), error))
    End_Editor(Runtime_Failure(error != 0 ? error : EIO, location));
}

void Show_Counter(const Text& shown, const char* location) {
  Console::Go_To(ProgressColumn, ProgressRow);
  Write_Stdout(shown, location);
}

void WriteBanner() {
  Write_Banner_Line(Text(1, Esc) + "[40m\r\n");
  BannerStyle st;
  for (int i = 0; i < 5; ++i) Write_Banner_Line(Logo_Line(i, st));
  Write_Banner_Line("\r\n");
  Text credit = " ";
  credit += Esc;
  credit += "[32m" + Text(5, HLine);
  credit += Esc;
  credit += "[1m";
  credit += CreditText;
  credit += Esc;
  credit += "[0;32m" + Text(6, HLine) + "\r\n";
  Write_Banner_Line(credit);
  Write_Banner_Line(" " + Text(78, HLine) + "\r\n");
}

void Edit(const Text& data_file_name) {
  // The layers start from the bottom up. The console takes its colour from
  // the cell under the cursor, without blink, so that the shutdown's clear
  // leaves the screen in the colour the user had.
  const uint8_t attr = static_cast<uint8_t>(
      Console::Cells()[Console::Cell_Offset(Console::Where_X(), Console::Where_Y()) + 1] & 0x7F);
  Console::Text_Color(attr & 0x0F);
  Console::Text_Background(static_cast<uint8_t>(attr >> 4));
  Screen::Init_Toolkit();
  Fields::Init_Engine();
  // An empty search text; then a clear screen on black (the foreground stays
  // as found) with the cursor on row 14, where the banner begins.
  Editing.SearchText[0] = 0;
  Console::Text_Background(Colour::Black);
  Console::Clr_Scr();
  Console::Go_To(1, BannerRow);
  // The banner goes through standard output, which is the console driver's
  // from here on, and fills rows 14 to 22. The frame draws only the border:
  // the banner stays inside it while the editor runs.
  WriteBanner();
  Screen::Draw_Frame(1, 1, Screen::Screen_Columns, Console::Rows, Colour::Blue, Colour::Black,
                     SingleLines);
  // The data file: a name that does not open for reading and writing ends
  // the program with the missing-file screen. Claim_Data_File opened and
  // locked it before the terminal was set up when it could; otherwise it is
  // opened here. The lock is taken either way (the same descriptor keeps
  // it). Record 1 is current.
  RecordFile.DataFileName = data_file_name;
  int error = 0;
  Failure failure;
  if (!FileExists(RecordFile.DataFileName, error, failure)) Missing_File_Ending(error);
  End_If_Failed(failure);
  const bool claimed = RecordFile.DataFile >= 0;
  if (!claimed) End_If_Failed(Open_Data_File());
  End_If_Failed(Take_Editor_Lock());
  // A file that opened only now never had its journal looked at before the
  // screen: beside a whole one the editor does not run (started again, it
  // puts the old records back first).
  if (!claimed) {
    Text lines;
    const int settled =
        Settle_Journal(RecordFile.DataFile, RecordFile.DataFileName, Journal_Part::Refuse, &lines);
    if (settled != 0) End_Editor(Failure{settled, "", lines});
  }
  End_If_Failed(Load_First_Record());
  // The labels, then the help and title lines over the frame's border.
  Draw_Labels();
  // The form runs until F10.
  Editor_Run();
  // Shutdown: the record buffer is never stored here, so changes not stored
  // with F1 are dropped without a question, as the editor always did. The
  // clear leaves a terminal in its own colours.
  Console::Clr_Scr_At_End();
  End_If_Failed(Close_Data_File());
  Console::Halt(Base::NormalExitCode);
}

}  // namespace Editor
