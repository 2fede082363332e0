// The command line: options, the batch listing and the start on the terminal.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/output.h"
#include "app/table.h"
#include "console/terminal.h"

#ifndef QV_VERSION
// Used when the build does not define a version; --version then prints "quilvermarch unknown".
#define QV_VERSION "unknown"
#endif

namespace App {
namespace {

// --help and --version print to standard output; a failed write is reported
// on standard error and ends with the system's error number.
int Print(const Text& text) {
  // Write_Text reports failure through errno, so the number is saved before the second write can
  // change it. The EIO fallback keeps the returned exit status from being 0, which would mean
  // success.
  if (Write_Text(STDOUT_FILENO, text)) return 0;
  const int error = Error_Number(EIO);
  Write_Text(STDERR_FILENO, Text("quilvermarch: write error: ") + std::strerror(error) + "\n");
  return error;
}

}  // namespace

// Scans from left to right and stops at the first argument that is not an option, so in
// "quilvermarch my.dat --export" the --export is ignored. Nothing is printed here: faults are
// recorded in bad_option and usage_error, each keeping the first one found, and the caller has to
// test both before using the rest. When an option is repeated with another value, the last value
// counts.
Options Parse_Options(int argc, const char* const* argv) {
  Options o;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    // A null entry reads as an empty argument, since a Text cannot be built from a null pointer.
    const Text a = argv[i] ? argv[i] : "";
    // Only the first -- is the marker. After it, a name such as -x.dat, or even a second --, falls
    // through to the data file name below.
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // A lone - has size 1, so it is taken as a data file name and not as an option.
    if (!options_end && a.size() > 1 && a[0] == '-') {
      if (a == "--help")
        o.help = true;
      else if (a == "--version")
        o.version = true;
      else if (a == "--no-mouse")
        o.no_mouse = true;
      else if (a == "--palette=vga")
        o.palette = Palette::Vga;
      else if (a == "--palette=terminal")
        o.palette = Palette::Terminal;
      else if (a == "--export")
        o.batch_export = true;
      else if (a.rfind("--format=", 0) == 0) {
        // 9 is the length of "--format=", so --format=csv leaves csv. The substr calls below skip
        // their own prefixes in the same way, and a changed option name needs a changed number.
        const Text f = a.substr(9);
        // Set for --format=listing too, so that the checks after the loop can tell a format that
        // was asked for from the default.
        o.format_given = true;
        if (f == "listing")
          o.format = Table_Format::Listing;
        else if (f == "csv")
          o.format = Table_Format::Csv;
        else if (f == "jsonl")
          o.format = Table_Format::Jsonl;
        else if (f == "xlsx")
          o.format = Table_Format::Xlsx;
        else if (o.usage_error.empty())
          o.usage_error = "unknown format '" + f + "' (listing, csv, jsonl or xlsx)";
      } else if (a.rfind("--output=", 0) == 0) {
        o.output = a.substr(9);
        o.output_given = true;
        // An empty name is refused, because an empty output stands for the format's default name.
        if (o.output.empty() && o.usage_error.empty()) o.usage_error = "--output needs a file name";
      } else if (a.rfind("--changes-from=", 0) == 0) {
        o.changes_from = a.substr(15);
        // An empty value must not pass: an empty changes_from means that no comparison was asked
        // for, and the user would get the whole table instead of a change set.
        if (o.changes_from.empty() && o.usage_error.empty())
          o.usage_error = "--changes-from needs a file name";
      } else if (a.rfind("--import=", 0) == 0) {
        o.import_file = a.substr(9);
        // Refused for the same kind of reason: an empty import_file means no import, and Run would
        // go on to the export or the editor.
        if (o.import_file.empty() && o.usage_error.empty())
          o.usage_error = "--import needs a file name";
      } else if (a == "--dry-run")
        o.dry_run = true;
      else if (o.bad_option.empty())
        o.bad_option = a;
      // Ends the option branch. Without it the option would reach the lines below, be taken as the
      // data file name and stop the scan.
      continue;
    }
    // The first argument that is not an option names the data file; an
    // empty one means the default. Further arguments are ignored.
    if (!a.empty()) o.data_file = a;
    break;
  }
  // Options that do not go together.
  if (o.usage_error.empty()) {
    // These checks run only when no single value was at fault, so the earlier message stands.
    // Their order decides which message appears when several apply: --format=csv --dry-run without
    // a mode reports the format and says nothing of the dry run.
    const bool importing = !o.import_file.empty();
    if (importing && o.batch_export)
      o.usage_error = "--import and --export do not go together";
    else if (o.format_given && !importing && !o.batch_export)
      o.usage_error = "--format goes with --export or --import";
    else if (o.dry_run && !importing)
      o.usage_error = "--dry-run goes with --import";
    else if ((o.output_given || !o.changes_from.empty()) && !o.batch_export)
      o.usage_error = Text(o.output_given ? "--output" : "--changes-from") + " goes with --export";
    else if (o.batch_export && o.format == Table_Format::Listing && o.output_given)
      o.usage_error =
          "the listing is always written to dalvex.txt; --output goes with csv or jsonl";
    else if (o.batch_export && o.format == Table_Format::Listing && !o.changes_from.empty())
      o.usage_error = "--changes-from goes with --format=csv or jsonl";
    else if (importing && o.format_given && o.format == Table_Format::Listing)
      o.usage_error = "the listing cannot be imported; --format=csv or jsonl";
  }
  return o;
}

// The text is written by hand and nothing ties it to the code at compile time. The options repeat
// what Parse_Options accepts, and the exit statuses repeat constants such as UsageExitCode (64),
// ShortReadError (100) and DataFileGoneError (203), so a change to either has to be made here too.
Text Usage_Text() {
  return "Usage: quilvermarch [OPTION]... [DATAFILE]\n"
         "       quilvermarch --export [--format=listing|csv|jsonl|xlsx] [--output=FILE]\n"
         "                    [--changes-from=ORIGINAL] [DATAFILE]\n"
         "       quilvermarch --import=FILE [--format=csv|jsonl|xlsx] [--dry-run] [DATAFILE]\n"
         "Edit the item data file of Ostrakmoor v1.03d (200 records of 195 bytes)\n"
         "in a full-screen form. DATAFILE defaults to dalvex.dat in the current\n"
         "directory; it must exist and be writable. Options come before DATAFILE.\n"
         "\n"
         "Options:\n"
         "  --export     write the listing dalvex.txt in the current directory from\n"
         "               DATAFILE, without opening the screen, and exit\n"
         "  --format=F   listing (the default), csv (one row per record, a header\n"
         "               Rec,Name1,Name2,Price,Prob,Extra,Des1,Des2) or jsonl (one\n"
         "               JSON object per record); texts in UTF-8, code page 437;\n"
         "               xlsx: a workbook with the records as text and number cells\n"
         "               that a spreadsheet checks as the form does, and a chart\n"
         "  --output=FILE  where csv, jsonl or xlsx go (default dalvex.csv,\n"
         "               dalvex.jsonl or dalvex.xlsx; - is standard output, never a\n"
         "               terminal for xlsx); never the data file or ORIGINAL\n"
         "  --changes-from=ORIGINAL  only the records that differ from ORIGINAL; in\n"
         "               jsonl only Rec and the fields that differ: a change set\n"
         "  --import=FILE  apply a csv, jsonl or xlsx table (- is standard input): every\n"
         "               value that differs is checked as the form checks typing,\n"
         "               all rows before anything is written; errors as FILE:LINE:\n"
         "               FIELD: message; only changed records are written\n"
         "  --dry-run    with --import: check and tell what would change, write nothing\n"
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
         "  F4                 write all records to dalvex.txt\n"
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
         "flushed to the disk. The listing is written into a new file beside\n"
         "dalvex.txt and renamed over it only when it is complete; it is never\n"
         "written into the data file itself.\n"
         "\n"
         "Exit status:\n"
         "  0    normal end\n"
         "  1    the data file is missing or cannot be opened for writing\n"
         "  64   usage error (an unknown option)\n"
         "  65   --import: a row does not pass the checks (nothing was written)\n"
         "  66   --import: the import file is missing or cannot be read\n"
         "  69   the workbook modes: quilvermarch-workbook is missing or cannot start\n"
         "  70   internal error of the form engine\n"
         "  75   the data file is being edited by another Quilvermarch\n"
         "  100  a record lies beyond the end of the data file\n"
         "  101  a write stored less than a record (disk full)\n"
         "  129  the terminal went away (SIGHUP); 128+N: ended by signal N\n"
         "  201  internal error: a record number outside 1-200\n"
         "  202  dalvex.txt is the data file under another name; nothing written\n"
         "  203  the data file was deleted, renamed or replaced while being edited\n"
         "  204  the data file is not a regular file (a FIFO or a device)\n"
         "  254  no usable terminal\n"
         "  255  Ctrl-Break: the signal SIGINT (kill -INT)\n"
         "  other  the system's error number of a failed file or output operation,\n"
         "         reported as \"Runtime error NNN at PLACE.\" on standard output\n"
         "\n"
         "Environment:\n"
         "  QUILVERMARCH_NO_MOUSE=1  as --no-mouse\n"
         "  QUILVERMARCH_PALETTE=vga as --palette=vga\n"
         "  NO_COLOR                 set and not empty: shown as on a monochrome display\n"
         "  TERM                     the terminal type\n"
         "  LANG, LC_ALL             a UTF-8 locale shows the line and block characters;\n"
         "                           otherwise ASCII stand-ins are drawn\n";
}

// Goes through the same ExportRecords as F4 in the form, only without a screen. Each step that
// fails ends the program itself, so the return at the end is reached only after a complete
// listing.
int Batch_Export(const Text& data_file_name) {
  // Has to come before anything that can fail: End_Program looks at Screen_Mode to choose between
  // the console and plain descriptors, and Run has not started the terminal on this path. It also
  // silences the progress numbers.
  Editor.Screen_Mode = false;
  Editor.DataFileName = data_file_name;
  int error = 0;
  // Tried before the real opening so that a missing or unwritable file ends with exit code 1 and a
  // reason on standard error. Open_Data_File alone would end with a runtime error carrying the
  // system's number.
  if (!FileExists(Editor.DataFileName, error))
    End_Program(MissingFileExitCode, "", Missing_File_Note(error));
  Open_Data_File();
  // As in the editor: record 1 is current when the listing is written.
  Load_First_Record();
  ExportRecords();
  // The close is checked as well: a failure here ends the program with its error number instead of
  // the 0 below.
  Close_Data_File();
  return NormalExitCode;
}

// The order of the tests is the precedence. An unknown option beats --help, and --help and
// --version beat options that merely do not go together: --help --dry-run prints the help, while
// --help --nonsense ends with 64. The batch modes return before the lock and the terminal start
// below, which belong to the editor alone.
int Run(int argc, char** argv) {
  // Before anything is opened: no file may become standard output or error.
  Open_Standard_Descriptors();
  Remember_Arguments(argc, argv);
  const Options o = Parse_Options(argc, argv);
  if (!o.bad_option.empty()) {
    Write_Text(STDERR_FILENO, "quilvermarch: unrecognized option '" + Printable_Text(o.bad_option) +
                                  "'\nTry 'quilvermarch --help' for more information.\n");
    return UsageExitCode;
  }
  if (o.help) return Print(Usage_Text());
  if (o.version) return Print(Text("quilvermarch ") + QV_VERSION + "\n");
  if (!o.usage_error.empty()) {
    Write_Text(STDERR_FILENO, "quilvermarch: " + Printable_Text(o.usage_error) +
                                  "\nTry 'quilvermarch --help' for more information.\n");
    return UsageExitCode;
  }
  if (!o.import_file.empty()) return Batch_Import(o);
  // Parse_Options has already refused --import together with --export, so testing the import first
  // hides no export. The listing has its own routine; any other format goes to the table export.
  if (o.batch_export && o.format != Table_Format::Listing) return Batch_Table_Export(o);
  if (o.batch_export) return Batch_Export(o.data_file);
  // One editor per data file: the lock is taken before the screen is drawn.
  const int claimed = Claim_Data_File(o.data_file);
  // Returned before Terminal::Start, so the report on standard error stays readable and no
  // terminal setting has to be undone.
  if (claimed != 0) return claimed;
  Terminal::Options t;
  // Either the option or the environment is enough to leave the mouse alone, and neither can
  // switch it back on against the other.
  t.mouse = !(o.no_mouse || Terminal::Mouse_Opted_Out_By_Environment());
  // The option wins over the environment, which is asked only while the palette is Unset: with
  // --palette=terminal, QUILVERMARCH_PALETTE=vga has no effect.
  t.vga_palette = o.palette == Palette::Vga ||
                  (o.palette == Palette::Unset && Terminal::Vga_Palette_Asked_By_Environment());
  // An ending signal removes an output not yet renamed over its target.
  Terminal::Set_Ending_Hook(Remove_Pending_Output);
  std::string reason;
  // When the start fails no form has appeared, so the reason can go straight to standard error,
  // and the distinct exit code tells a script that the terminal was at fault and not the data
  // file.
  if (!Terminal::Start(t, reason)) {
    Write_Text(STDERR_FILENO, "quilvermarch: " + Printable_Text(reason) + "\n");
    return Terminal::NoTerminalExitCode;
  }
  // Edit is declared noreturn, so no return statement follows; the exit code is chosen where the
  // editor ends the program.
  Edit(o.data_file);
}

}  // namespace App
