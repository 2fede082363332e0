// The command line: options, the batch listing and the start on the terminal.
#include "cli/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/printable.h"
#include "cli/cli.h"
#include "cli/modes.h"
#include "cli/output_target.h"
#include "cli/workbook_link.h"
#include "console/endings.h"
#include "records/output.h"
#include "records/trace_files.h"
#include "tables/merge.h"
#include "tables/table.h"
#include "terminal/terminal.h"

namespace Cli {

using Editor::Edit;
using Records::Claim_Data_File;
using Records::Error_Number;
using Records::GuardedName;
using Records::HolderKind;
using Records::Open_Standard_Descriptors;
using Records::RecordFile;
using Records::Remove_Pending_Output;
using Records::Set_Holder_Reader;
using Records::Start_Trace;
using Records::TraceVariable;
using Records::Write_Text;
using Tables::Column_Named;
using Tables::MergeSide;
using Tables::TableFormat;

namespace {

// --help and --version print to standard output; a failed write, or a
// standard output that was closed at the start, is reported on standard
// error and ends with the system's error number.
int Print(const Text& text) {
  // Standard output closed at the start is /dev/null now: the text would be
  // lost without a word.
  int error = EBADF;
  if (!RecordFile.ClosedAtStart[STDOUT_FILENO]) {
    if (Write_Text(STDOUT_FILENO, text)) return 0;
    error = Error_Number(EIO);
  }
  Write_Text(STDERR_FILENO, Text("quilvermarch: write error: ") + std::strerror(error) + "\n");
  return error;
}

// The guarded file that descriptor fd is (the same device and inode, by any
// name and in any open mode), or nullptr. Only a regular file holds records.
const GuardedName* Guarded_Stream(int fd, const std::vector<GuardedName>& files) {
  struct stat stream {};
  if (::fstat(fd, &stream) != 0 || !S_ISREG(stream.st_mode)) return nullptr;
  for (const GuardedName& f : files) {
    struct stat named {};
    if (f.Name.empty() || ::stat(f.Name.c_str(), &named) != 0) continue;
    if (Records::Same_File(named, stream)) return &f;
  }
  return nullptr;
}

// Before anything is written, usage, help and version texts included:
// standard output or error that is the data file, ORIGINAL, or a data file
// the merge reads (`>> dalvex.dat`, `1<>dalvex.dat`) would take the
// program's text into the records, and one that is the data file's journal
// (under its name or its new one) would take it into the old records kept
// there. 0 to go on; otherwise SameFileError after one line on standard
// error, or after none when standard error is such a file itself.
int Guard_Standard_Streams(const Options& o) {
  const std::vector<GuardedName> files = Records::With_Journal_Names(Guarded_Names(o));
  const GuardedName* out = Guarded_Stream(STDOUT_FILENO, files);
  const GuardedName* err = Guarded_Stream(STDERR_FILENO, files);
  if (!out && !err) return 0;
  if (!err)
    Write_Text(STDERR_FILENO, "quilvermarch: standard output is " + Text(out->What) + " \"" +
                                  Base::Printable_Text(out->Name) +
                                  "\"; writing there would overwrite its records, so nothing "
                                  "was done\n");
  return Base::SameFileError;
}

// The names of --ignore-columns, split at the commas, into `names`: "", or
// why they cannot be taken. The records' own columns are never left out: a
// table without one of them leaves that field of every record alone.
Text Read_Column_Names(const Text& list, std::vector<Text>& names) {
  if (list.empty()) return "--ignore-columns needs a column's name";
  for (size_t at = 0;;) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const Text name = list.substr(at, comma - at);
    if (name.empty()) return "--ignore-columns: an empty name in \"" + list + "\"";
    if (Column_Named(name) >= 0)
      return "--ignore-columns: " + name +
             " is a column of the records; a table without it leaves that field alone";
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    if (comma == list.size()) return "";
    at = comma + 1;
  }
}

// --- The options, one row each ---------------------------------------------------

// An option: its whole name, whether a value follows it after "=" (the
// option is then NAME=VALUE), the flag it sets when it is met (may be none)
// and what it takes from its value (may be nothing): "" or why the value
// cannot be taken.
struct OptionRow {
  const char* Name;
  bool TakesValue;
  bool Options::*Flag;
  Text (*Take)(Options& o, const Text& value);
};

// A file name that must not be empty.
Text File_Value(const Text& value, std::string& name, const char* option) {
  name = value;
  return value.empty() ? Text(option) + " needs a file name" : Text();
}

Text Take_Format(Options& o, const Text& value) {
  const FormatRow* row = Format_Named(value);
  if (row == nullptr) return "unknown format '" + value + "' (listing, csv, jsonl or xlsx)";
  o.Format = row->Format;
  return "";
}

Text Take_Prefer(Options& o, const Text& value) {
  if (value == "ours")
    o.Prefer = MergeSide::Ours;
  else if (value == "theirs")
    o.Prefer = MergeSide::Theirs;
  else
    return "unknown --prefer '" + value + "' (ours or theirs)";
  return "";
}

const OptionRow OptionRows[] = {
    {"--help", false, &Options::Help, nullptr},
    {"--version", false, &Options::Version, nullptr},
    {"--no-mouse", false, &Options::NoMouse, nullptr},
    {"--palette=vga", false, nullptr,
     [](Options& o, const Text&) {
       o.Palette = PaletteChoice::Vga;
       return Text();
     }},
    {"--palette=terminal", false, nullptr,
     [](Options& o, const Text&) {
       o.Palette = PaletteChoice::Terminal;
       return Text();
     }},
    {"--export", false, &Options::BatchExport, nullptr},
    {"--format", true, &Options::FormatGiven, Take_Format},
    {"--output", true, &Options::OutputGiven,
     [](Options& o, const Text& value) { return File_Value(value, o.Output, "--output"); }},
    {"--changes-from", true, nullptr,
     [](Options& o, const Text& value) {
       return File_Value(value, o.ChangesFrom, "--changes-from");
     }},
    {"--import", true, nullptr,
     [](Options& o, const Text& value) { return File_Value(value, o.ImportFile, "--import"); }},
    {"--ignore-columns", true, &Options::IgnoreColumnsGiven,
     [](Options& o, const Text& value) { return Read_Column_Names(value, o.IgnoreColumns); }},
    {"--dry-run", false, &Options::DryRun, nullptr},
    {"--accept-conversions", false, &Options::AcceptConversions, nullptr},
    {"--exact", false, &Options::Exact, nullptr},
    {"--quote=texts", false, &Options::QuoteTexts, nullptr},
    {"--merge", true, nullptr,
     [](Options& o, const Text& value) { return File_Value(value, o.MergeFile, "--merge"); }},
    {"--base", true, nullptr,
     [](Options& o, const Text& value) { return File_Value(value, o.BaseFile, "--base"); }},
    {"--prefer", true, nullptr, Take_Prefer},
};

// The row of the option `arg` is, by its whole name, with the value after
// its "="; nullptr when it is none.
const OptionRow* Find_Option(const Text& arg, Text& value) {
  for (const OptionRow& row : OptionRows) {
    const size_t length = std::strlen(row.Name);
    if (!row.TakesValue && arg == row.Name) return &row;
    if (row.TakesValue && arg.size() > length && arg[length] == '=' &&
        arg.compare(0, length, row.Name) == 0) {
      value = arg.substr(length + 1);
      return &row;
    }
  }
  return nullptr;
}

// Takes the option `arg` into the options: the first unknown one is the bad
// option; the first problem of a value, or of an option given again (a later
// value would silently win over an earlier one), the usage error. `given`
// holds the options met so far, by their names before any "=".
void Take_Option(const Text& arg, Options& o, std::vector<Text>& given) {
  Text value;
  const OptionRow* row = Find_Option(arg, value);
  if (row == nullptr) {
    if (o.BadOption.empty()) o.BadOption = arg;
    return;
  }
  if (row->Flag != nullptr) o.*row->Flag = true;
  const Text problem = row->Take != nullptr ? row->Take(o, value) : Text();
  if (!problem.empty() && o.UsageError.empty()) o.UsageError = problem;
  const Text name = arg.substr(0, arg.find('='));
  if (std::find(given.begin(), given.end(), name) == given.end()) {
    given.push_back(name);
  } else if (o.UsageError.empty()) {
    o.UsageError = name + " is given more than once";
  }
}

// --- Options that mean nothing together, one row each ----------------------------

bool Merging(const Options& o) {
  return !o.MergeFile.empty();
}
bool Importing(const Options& o) {
  return !o.ImportFile.empty();
}
// The modes that read a table: the import, and the merge of one.
bool Reading(const Options& o) {
  return Importing(o) || Merging(o);
}
bool Listing_Named(const Options& o) {
  return o.FormatGiven && o.Format == TableFormat::Listing;
}
bool Listing_Export(const Options& o) {
  return o.BatchExport && o.Format == TableFormat::Listing;
}

// Options that mean nothing together, and what the usage error says; the
// first row that holds is told.
struct CombinationRow {
  bool (*Meaningless)(const Options& o);
  Text Message;
};

// Made before the program starts: the listing's message names the listing's
// own file.
const CombinationRow CombinationRows[] = {
    // The merge's options.
    {[](const Options& o) { return !Merging(o) && !o.BaseFile.empty(); },
     "--base goes with --merge"},
    {[](const Options& o) { return !Merging(o) && o.Prefer != MergeSide::Neither; },
     "--prefer goes with --merge"},
    {[](const Options& o) { return Merging(o) && Importing(o); },
     "--merge and --import do not go together"},
    {[](const Options& o) { return Merging(o) && o.BatchExport; },
     "--merge and --export do not go together"},
    {[](const Options& o) { return Merging(o) && o.BaseFile.empty(); },
     "--merge needs --base=BASE, the data file both sides were made from"},
    {[](const Options& o) { return Merging(o) && Listing_Named(o); },
     "the listing cannot be merged; --format=csv, jsonl or xlsx"},
    // The modes and what goes with each.
    {[](const Options& o) { return Importing(o) && o.BatchExport; },
     "--import and --export do not go together"},
    {[](const Options& o) { return o.FormatGiven && !Reading(o) && !o.BatchExport; },
     "--format goes with --export, --import or --merge"},
    {[](const Options& o) { return o.DryRun && !Reading(o); },
     "--dry-run goes with --import or --merge"},
    {[](const Options& o) { return o.AcceptConversions && !Reading(o); },
     "--accept-conversions goes with --import or --merge"},
    {[](const Options& o) { return o.Exact && !Reading(o); },
     "--exact goes with --import or --merge"},
    {[](const Options& o) { return o.IgnoreColumnsGiven && !Reading(o); },
     "--ignore-columns goes with --import or --merge"},
    {[](const Options& o) { return o.Exact && o.AcceptConversions; },
     "--exact stores every value as it is; --accept-conversions means nothing with it"},
    {[](const Options& o) {
       return o.QuoteTexts && !(o.BatchExport && o.Format == TableFormat::Csv);
     },
     "--quote=texts goes with --export --format=csv"},
    {[](const Options& o) { return o.OutputGiven && !o.BatchExport; },
     "--output goes with --export"},
    {[](const Options& o) { return !o.ChangesFrom.empty() && !o.BatchExport; },
     "--changes-from goes with --export"},
    {[](const Options& o) { return Listing_Export(o) && o.OutputGiven; },
     Text("the listing is always written to ") + Default_Output_Name(TableFormat::Listing) +
         "; --output goes with csv, jsonl or xlsx"},
    {[](const Options& o) { return Listing_Export(o) && !o.ChangesFrom.empty(); },
     "--changes-from goes with --format=csv, jsonl or xlsx"},
    {[](const Options& o) { return Importing(o) && Listing_Named(o); },
     "the listing cannot be imported; --format=csv, jsonl or xlsx"},
};

// What the options mean nothing with; empty when they go together.
Text Combination_Error(const Options& o) {
  for (const CombinationRow& row : CombinationRows)
    if (row.Meaningless(o)) return row.Message;
  return "";
}

}  // namespace

Options Parse_Options(int argc, const char* const* argv) {
  Options o;
  bool options_end = false;
  bool file_named = false;
  std::vector<Text> given;
  for (int i = 1; i < argc; ++i) {
    const Text a = argv[i] ? argv[i] : "";
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // An option anywhere before "--", in front of DATAFILE or after it; a
    // long option only by its whole name.
    if (!options_end && a.size() > 1 && a[0] == '-') {
      Take_Option(a, o, given);
      continue;
    }
    // The first argument that is not an option names the data file, wherever
    // it stands; an empty one means the default. Further arguments are
    // ignored.
    if (file_named) continue;
    file_named = true;
    if (!a.empty()) o.DataFile = a;
  }
  if (o.UsageError.empty()) o.UsageError = Combination_Error(o);
  return o;
}

HolderKind Holder_From_Command_Line(int argc, const char* const* argv) {
  const Options o = Parse_Options(argc, argv);
  if (!o.BadOption.empty() || !o.UsageError.empty()) return HolderKind::Unknown;
  if (!o.ImportFile.empty()) return o.DryRun ? HolderKind::DryRun : HolderKind::Import;
  if (!o.MergeFile.empty()) return o.DryRun ? HolderKind::DryRun : HolderKind::Merge;
  if (o.BatchExport || o.Help || o.Version) return HolderKind::Unknown;
  return HolderKind::Editor;
}

std::vector<GuardedName> Guarded_Names(const Options& o) {
  return {{o.DataFile, "the data file"},
          {o.ChangesFrom, "the original file"},
          {o.BaseFile, "the base file"},
          {o.MergeFile, "their file"}};
}

Text Usage_Text() {
  // The exports' own file names, as the formats' table gives them.
  const Text listing = Default_Output_Name(TableFormat::Listing);
  const Text csv = Default_Output_Name(TableFormat::Csv);
  const Text jsonl = Default_Output_Name(TableFormat::Jsonl);
  const Text xlsx = Default_Output_Name(TableFormat::Xlsx);
  return "Usage: quilvermarch [OPTION]... [DATAFILE]\n"
         "       quilvermarch --export [--format=listing|csv|jsonl|xlsx] [--output=FILE]\n"
         "                    [--changes-from=ORIGINAL] [DATAFILE]\n"
         "       quilvermarch --import=FILE [--format=csv|jsonl|xlsx] [--dry-run]\n"
         "                    [--ignore-columns=NAME[,NAME...]] [DATAFILE]\n"
         "       quilvermarch --merge=THEIRS --base=BASE [--prefer=ours|theirs]\n"
         "                    [--dry-run] [--ignore-columns=NAME[,NAME...]] [DATAFILE]\n"
         "Edit the item data file of Ostrakmoor v1.03d (200 records of 195 bytes)\n"
         "in a full-screen form. DATAFILE defaults to dalvex.dat in the current\n"
         "directory; it must exist and be writable (readable is enough for --export\n"
         "and --dry-run). Options may stand before or after DATAFILE, up to --, each\n"
         "at most once and by its whole name.\n"
         "\n"
         "Options:\n"
         "  --export     write the listing " +
         listing +
         " in the current directory from\n"
         "               DATAFILE, without opening the screen, and exit\n"
         "  --format=F   listing (the default), csv (one row per record, a header\n"
         "               Rec,Name1,Name2,Price,Prob,Extra,Des1,Des2) or jsonl (one\n"
         "               JSON object per record); texts in UTF-8, code page 437;\n"
         "               xlsx: a workbook with the records as text and number cells\n"
         "               that a spreadsheet checks as the form does, and a chart\n"
         "  --output=FILE  where csv, jsonl or xlsx go (default " +
         csv +
         ",\n"
         "               " +
         jsonl + " or " + xlsx +
         "; - is standard output, never a\n"
         "               terminal for xlsx); /dev/stdout, /dev/fd/N, a device or a\n"
         "               FIFO is written as it is, a link to its target; never the\n"
         "               data file or ORIGINAL\n"
         "  --changes-from=ORIGINAL  only the records that differ from ORIGINAL; in\n"
         "               jsonl only Rec and the fields that differ: a change set\n"
         "  --import=FILE  apply a csv, jsonl or xlsx table (- is standard input): every\n"
         "               value that differs is checked as the form checks typing,\n"
         "               all rows before anything is written; errors as FILE:LINE:\n"
         "               FIELD: message; only changed records are written; the summary\n"
         "               says how many of the 200 records the table held\n"
         "  --merge=THEIRS  put their mod onto DATAFILE field by field over BASE: a\n"
         "               field only they changed is taken, one only DATAFILE changed\n"
         "               stays, one both changed differently is a conflict, reported\n"
         "               as THEIRS: REC FIELD: base V, ours V, theirs V (nothing is\n"
         "               written); THEIRS is a data file, or a csv, jsonl or xlsx\n"
         "               table of their changes over BASE (- is standard input)\n"
         "  --base=BASE  with --merge: the data file both mods were made from\n"
         "  --prefer=ours, --prefer=theirs\n"
         "               with --merge: settle every conflict for that side, telling each\n"
         "  --dry-run    with --import or --merge: check and tell what would change,\n"
         "               write nothing; reads DATAFILE only (a read-only file will do)\n"
         "  --accept-conversions\n"
         "               with --import or a table --merge: store texts a spreadsheet\n"
         "               or a script rewrote (\"+2\" as \"2\", \"NA\" as \"\")\n"
         "  --exact      with --import or a table --merge: store each value as the file\n"
         "               holds it (any 16-bit number, any byte, the case kept): for a\n"
         "               change set\n"
         "  --ignore-columns=NAME[,NAME...]\n"
         "               with --import or a table --merge: leave out the table's columns\n"
         "               or keys of these exact names (case and blanks count), whatever\n"
         "               they hold; never one of the records' own (Rec to Des2)\n"
         "  --quote=texts\n"
         "               with --export --format=csv: every text in quotes\n"
         "  --no-mouse   do not take the mouse (the terminal's own selection works)\n"
         "  --palette=vga       the VGA's own 16 colours (24-bit colour terminals)\n"
         "  --palette=terminal  the terminal's own palette (the default)\n"
         "  --help       show this help and exit\n"
         "  --version    show the version and exit\n"
         "  --           end of options (for a DATAFILE whose name starts with -)\n"
         "\n"
         "Keys:\n"
         "  PgUp, PgDn         next and previous record (200 is followed by 1)\n"
         "  Tab, Enter         next field; Shift-Tab previous field; Up, Down\n"
         "  Record # field     type a number 1-200 and leave the field to go there\n"
         "  F1                 store the record in the data file\n"
         "  F2, F3             find the Search String in Name1 or Name2, from record 1\n"
         "                     or after the current record (exact, upper case)\n"
         "  F4                 write all records to " +
         listing +
         "\n"
         "  F10                quit (changes not stored with F1 are dropped)\n"
         "  Ins                insert or overwrite; Home, End, Left, Right, Backspace, Del\n"
         "  Alt-D, Alt-E       clear the field, clear all fields (asks first)\n"
         "  Esc                at a message: put the field back as it was\n"
         "  Ctrl-Z             suspend (fg resumes) where the shell has job control\n"
         "  Ctrl-C             an ordinary key, not a command; Ctrl-Break is the signal\n"
         "                     SIGINT, sent with kill -INT (exit status 255)\n"
         "\n"
         "Only one editor at a time works on a data file (by any name): a second one\n"
         "ends at once with status 75. Every store is checked against the file and\n"
         "flushed to the disk. The listing is written into a new file beside\n" +
         listing +
         " and renamed over it only when it is complete; it is never\n"
         "written into the data file itself. An import keeps the old records in a\n"
         "journal beside the data file (dalvex.dat.journal, written first as\n"
         "dalvex.dat.journal.new) until the new ones are on the disk: after a crash\n"
         "the next editor or import puts them back.\n"
         "\n"
         "Exit status:\n"
         "  0    normal end\n"
         "  1    the data file is missing or cannot be opened for writing (for\n"
         "       reading by --export and --dry-run)\n"
         "  64   usage error: an unknown option, one given twice, or options that do\n"
         "       not go together (--dry-run without --import or --merge, say)\n"
         "  65   --import: a row does not pass the checks; --merge: a conflict that no\n"
         "       --prefer settles (nothing was written)\n"
         "  66   --import, --merge: the import file, THEIRS or BASE is missing or cannot\n"
         "       be read (also - with standard input closed)\n"
         "  69   the workbook modes: quilvermarch-workbook (the export) or\n"
         "       quilvermarch-workbook-import (the import, a merge) is missing or cannot\n"
         "       start\n"
         "  70   internal error of the form engine\n"
         "  75   the data file is held by another Quilvermarch (an editor, an import\n"
         "       or a dry run) or another program\n"
         "  100  a record lies beyond the end of the data file\n"
         "  101  a write stored less than a record (disk full)\n"
         "  129  the terminal went away (SIGHUP); 128+N: ended by signal N\n"
         "  201  internal error: a record number outside 1-200\n"
         "  202  standard output or error is the data file, ORIGINAL, BASE or THEIRS, by\n"
         "       any name and with >> or 1<> alike (a > has emptied it before the\n"
         "       program started, which nothing can undo), or an output or\n"
         "       QUILVERMARCH_TRACE would be one of them (or the journal), or BASE or\n"
         "       THEIRS is the data file; nothing written\n"
         "  203  the data file was deleted, renamed or replaced while being edited\n"
         "  204  the data file is not a regular file (a FIFO or a device), or --output\n"
         "       names a socket or a block device\n"
         "  205  --export, --dry-run, and --merge for BASE and THEIRS: an import was cut\n"
         "       short; start the editor or run the import to put the old records back\n"
         "       from its journal\n"
         "  206  what lies under the journal's names is not a whole journal of the\n"
         "       data file (another file's, damaged, a file of yours); both kept. A\n"
         "       damaged one: the file may be half imported; restore a copy, or remove\n"
         "       the journal by hand to keep the file as it is (--merge: beside BASE\n"
         "       or THEIRS too)\n"
         "  254  no usable terminal\n"
         "  255  Ctrl-Break: the signal SIGINT (kill -INT)\n"
         "  other  the system's error number of a failed file or output operation,\n"
         "         reported as \"Runtime error NNN at PLACE.\" on standard output; 9\n"
         "         (EBADF): --output=-, --dry-run, --help or --version with standard\n"
         "         output closed\n"
         "\n"
         "Environment:\n"
         "  QUILVERMARCH_NO_MOUSE=1  as --no-mouse\n"
         "  QUILVERMARCH_PALETTE=vga as --palette=vga\n"
         "  QUILVERMARCH_TRACE=FILE  append a trace for a bug report to FILE: the bytes\n"
         "                           read and sent, the keys, the file operations (it\n"
         "                           holds what was typed; terminal answers only as\n"
         "                           their length)\n"
         "  NO_COLOR                 set and not empty: shown as on a monochrome display\n"
         "  TERM                     the terminal type\n"
         "  ESCDELAY                 ms a lone Esc waits (0-10000; default 25)\n"
         "  LC_ALL, LC_CTYPE, LANG   the first set names the locale: a UTF-8 one\n"
         "                           (C.UTF-8) shows the line and block characters;\n"
         "                           otherwise ASCII stand-ins are drawn\n";
}

void Reset_State() {
  Reset_Batch_State();
  Reset_Merge_State();
  Editor::Reset_State();
}

int Run(int argc, char** argv) {
  // Before anything is opened: no file may become standard output or error.
  Open_Standard_Descriptors();
  // In every mode a write past the file size limit fails and is reported.
  Console::Ignore_Write_Failure_Signals();
  // Nothing is written before standard output and error are known to be
  // neither the data file nor ORIGINAL.
  Remember_Arguments(argc, argv);
  Set_Holder_Reader(Holder_From_Command_Line);
  const Options o = Parse_Options(argc, argv);
  const int guarded = Guard_Standard_Streams(o);
  if (guarded != 0) return guarded;
  if (!o.BadOption.empty()) {
    Write_Text(STDERR_FILENO, "quilvermarch: unrecognized option '" +
                                  Base::Printable_Text(o.BadOption) +
                                  "'\nTry 'quilvermarch --help' for more information.\n");
    return Base::UsageExitCode;
  }
  if (o.Help) return Print(Usage_Text());
  if (o.Version) return Print(Text("quilvermarch ") + QV_VERSION + "\n");
  if (!o.UsageError.empty()) {
    Write_Text(STDERR_FILENO, "quilvermarch: " + Base::Printable_Text(o.UsageError) +
                                  "\nTry 'quilvermarch --help' for more information.\n");
    return Base::UsageExitCode;
  }
  const int traced = Start_Trace(std::getenv(TraceVariable), Guarded_Names(o));
  if (traced != 0) return traced;
  if (!o.ImportFile.empty()) return Batch_Import(o);
  if (!o.MergeFile.empty()) return Batch_Merge(o);
  if (o.BatchExport && o.Format != TableFormat::Listing) return Batch_Table_Export(o);
  if (o.BatchExport) return Batch_Export(o.DataFile);
  // One editor per data file: the lock is taken before the screen is drawn.
  const int claimed = Claim_Data_File(o.DataFile);
  if (claimed != 0) return claimed;
  Terminal::Options t;
  t.Mouse = !(o.NoMouse || Terminal::Mouse_Opted_Out_By_Environment());
  t.VgaPalette = o.Palette == PaletteChoice::Vga || (o.Palette == PaletteChoice::Unset &&
                                                     Terminal::Vga_Palette_Asked_By_Environment());
  // An ending signal removes an output not yet renamed over its target.
  Console::Set_Ending_Job(Console::EndingJob::RemoveNewFiles, Remove_Pending_Output);
  std::string reason;
  if (!Terminal::Start(t, reason)) {
    Write_Text(STDERR_FILENO, "quilvermarch: " + Base::Printable_Text(reason) + "\n");
    return Terminal::NoTerminalExitCode;
  }
  Edit(o.DataFile);
}

}  // namespace Cli
