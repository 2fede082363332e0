// The command line: options, the batch listing and the start on the terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "console/endings.h"
#include "records/journal.h"
#include "records/output.h"
#include "records/table.h"
#include "records/trace_files.h"
#include "terminal/terminal.h"

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace App {
namespace {

// --help and --version print to standard output; a failed write, or a
// standard output that was closed at the start, is reported on standard
// error and ends with the system's error number.
int Print(const Text& text) {
  // Standard output closed at the start is /dev/null now: the text would be
  // lost without a word.
  int error = EBADF;
  if (!RecordFile.Closed_At_Start[STDOUT_FILENO]) {
    if (Write_Text(STDOUT_FILENO, text)) return 0;
    error = Error_Number(EIO);
  }
  Write_Text(STDERR_FILENO, Text("quilvermarch: write error: ") + std::strerror(error) + "\n");
  return error;
}

// A file that standard output and error must never be, by the name the
// command line gives it.
struct Guarded_File {
  const Text& name;
  const char* what;
};

// The guarded file that descriptor fd is (the same device and inode, by any
// name and in any open mode), or nullptr. Only a regular file holds records.
const Guarded_File* Guarded_Stream(int fd, const Guarded_File (&files)[2]) {
  struct stat stream {};
  if (::fstat(fd, &stream) != 0 || !S_ISREG(stream.st_mode)) return nullptr;
  for (const Guarded_File& f : files) {
    struct stat named {};
    if (f.name.empty() || ::stat(f.name.c_str(), &named) != 0) continue;
    if (named.st_dev == stream.st_dev && named.st_ino == stream.st_ino) return &f;
  }
  return nullptr;
}

// Before anything is written, usage, help and version texts included:
// standard output or error that is the data file or ORIGINAL (`>>
// dalvex.dat`, `1<>dalvex.dat`) would take the program's text into the
// records. 0 to go on; otherwise SameFileError after one line on standard
// error, or after none when standard error is such a file itself.
int Guard_Standard_Streams(const Options& o) {
  const Guarded_File files[2] = {{o.data_file, "the data file"},
                                 {o.changes_from, "the original file"}};
  const Guarded_File* out = Guarded_Stream(STDOUT_FILENO, files);
  const Guarded_File* err = Guarded_Stream(STDERR_FILENO, files);
  if (!out && !err) return 0;
  if (!err)
    Write_Text(STDERR_FILENO, "quilvermarch: standard output is " + Text(out->what) + " \"" +
                                  Printable_Text(out->name) +
                                  "\"; writing there would overwrite its records, so nothing "
                                  "was done\n");
  return SameFileError;
}

}  // namespace

Options Parse_Options(int argc, const char* const* argv) {
  Options o;
  bool options_end = false;
  bool file_named = false;
  // The options met so far, by name: each may be given once.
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
      bool known = true;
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
        const Text f = a.substr(9);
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
        if (o.output.empty() && o.usage_error.empty()) o.usage_error = "--output needs a file name";
      } else if (a.rfind("--changes-from=", 0) == 0) {
        o.changes_from = a.substr(15);
        if (o.changes_from.empty() && o.usage_error.empty())
          o.usage_error = "--changes-from needs a file name";
      } else if (a.rfind("--import=", 0) == 0) {
        o.import_file = a.substr(9);
        if (o.import_file.empty() && o.usage_error.empty())
          o.usage_error = "--import needs a file name";
      } else if (a == "--dry-run")
        o.dry_run = true;
      else if (a == "--accept-conversions")
        o.accept_conversions = true;
      else if (a == "--exact")
        o.exact = true;
      else if (a == "--quote=texts")
        o.quote_texts = true;
      else
        known = false;
      if (!known) {
        if (o.bad_option.empty()) o.bad_option = a;
        continue;
      }
      // Given twice, a later value would silently win over an earlier one.
      const Text name = a.substr(0, a.find('='));
      if (std::find(given.begin(), given.end(), name) != given.end()) {
        if (o.usage_error.empty()) o.usage_error = name + " is given more than once";
      } else {
        given.push_back(name);
      }
      continue;
    }
    // The first argument that is not an option names the data file, wherever
    // it stands; an empty one means the default. Further arguments are
    // ignored.
    if (file_named) continue;
    file_named = true;
    if (!a.empty()) o.data_file = a;
  }
  // Options that do not go together.
  if (o.usage_error.empty()) {
    const bool importing = !o.import_file.empty();
    if (importing && o.batch_export)
      o.usage_error = "--import and --export do not go together";
    else if (o.format_given && !importing && !o.batch_export)
      o.usage_error = "--format goes with --export or --import";
    else if (o.dry_run && !importing)
      o.usage_error = "--dry-run goes with --import";
    else if (o.accept_conversions && !importing)
      o.usage_error = "--accept-conversions goes with --import";
    else if (o.exact && !importing)
      o.usage_error = "--exact goes with --import";
    else if (o.exact && o.accept_conversions)
      o.usage_error =
          "--exact stores every value as it is; --accept-conversions means nothing with it";
    else if (o.quote_texts && !(o.batch_export && o.format == Table_Format::Csv))
      o.usage_error = "--quote=texts goes with --export --format=csv";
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

Text Usage_Text() {
  return "Usage: quilvermarch [OPTION]... [DATAFILE]\n"
         "       quilvermarch --export [--format=listing|csv|jsonl|xlsx] [--output=FILE]\n"
         "                    [--changes-from=ORIGINAL] [DATAFILE]\n"
         "       quilvermarch --import=FILE [--format=csv|jsonl|xlsx] [--dry-run] [DATAFILE]\n"
         "Edit the item data file of Ostrakmoor v1.03d (200 records of 195 bytes)\n"
         "in a full-screen form. DATAFILE defaults to dalvex.dat in the current\n"
         "directory; it must exist and be writable. Options may stand before or\n"
         "after DATAFILE, up to --, each at most once and by its whole name.\n"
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
         "               terminal for xlsx); /dev/stdout, /dev/fd/N, a device or a\n"
         "               FIFO is written as it is, a link to its target; never the\n"
         "               data file or ORIGINAL\n"
         "  --changes-from=ORIGINAL  only the records that differ from ORIGINAL; in\n"
         "               jsonl only Rec and the fields that differ: a change set\n"
         "  --import=FILE  apply a csv, jsonl or xlsx table (- is standard input): every\n"
         "               value that differs is checked as the form checks typing,\n"
         "               all rows before anything is written; errors as FILE:LINE:\n"
         "               FIELD: message; only changed records are written\n"
         "  --dry-run    with --import: check and tell what would change, write nothing;\n"
         "               reads DATAFILE only (a read-only file will do)\n"
         "  --accept-conversions\n"
         "               with --import: store texts a spreadsheet rewrote (\"+2\" as \"2\")\n"
         "  --exact      with --import: store each value as the file holds it (any\n"
         "               16-bit number, any byte, the case kept): for a change set\n"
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
         "written into the data file itself. An import keeps the old records in a\n"
         "journal beside the data file (dalvex.dat.journal) until the new ones are on\n"
         "the disk: after a crash the next editor or import puts them back.\n"
         "\n"
         "Exit status:\n"
         "  0    normal end\n"
         "  1    the data file is missing or cannot be opened for writing\n"
         "  64   usage error: an unknown option, one given twice, or options that do\n"
         "       not go together (--dry-run without --import, say)\n"
         "  65   --import: a row does not pass the checks (nothing was written)\n"
         "  66   --import: the import file is missing or cannot be read (also - with\n"
         "       standard input closed)\n"
         "  69   the workbook modes: quilvermarch-workbook (the export) or\n"
         "       quilvermarch-workbook-import (the import) is missing or cannot start\n"
         "  70   internal error of the form engine\n"
         "  75   the data file is held by another Quilvermarch (an editor, an import\n"
         "       or a dry run) or another program\n"
         "  100  a record lies beyond the end of the data file\n"
         "  101  a write stored less than a record (disk full)\n"
         "  129  the terminal went away (SIGHUP); 128+N: ended by signal N\n"
         "  201  internal error: a record number outside 1-200\n"
         "  202  standard output or error is the data file or ORIGINAL, by any name and\n"
         "       with >> or 1<> alike (a > has emptied it before the program started,\n"
         "       which nothing can undo), or an output or QUILVERMARCH_TRACE would be\n"
         "       one of them (or the journal); nothing written\n"
         "  203  the data file was deleted, renamed or replaced while being edited\n"
         "  204  the data file is not a regular file (a FIFO or a device), or --output\n"
         "       names a socket or a block device\n"
         "  205  --export, --dry-run: an import was cut short; start the editor or run\n"
         "       the import to put the old records back from its journal\n"
         "  206  the journal beside the data file does not match it; both kept\n"
         "  254  no usable terminal\n"
         "  255  Ctrl-Break: the signal SIGINT (kill -INT)\n"
         "  other  the system's error number of a failed file or output operation,\n"
         "         reported as \"Runtime error NNN at PLACE.\" on standard output; 9\n"
         "         (EBADF): --output=-, --help or --version with standard output closed\n"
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

int Batch_Export(const Text& data_file_name) {
  RecordFile.Screen_Mode = false;
  RecordFile.DataFileName = data_file_name;
  int error = 0;
  if (!FileExists(RecordFile.DataFileName, error))
    End_Program(MissingFileExitCode, "", Missing_File_Note(error));
  Open_Data_File();
  // The listing only reads: the journal of an import cut short stops it.
  const int settled =
      Settle_Journal(RecordFile.DataFile, RecordFile.DataFileName, Journal_Part::Refuse);
  if (settled != 0) {
    Close_Data_File();
    return settled;
  }
  // As in the editor: record 1 is current when the listing is written.
  Load_First_Record();
  ExportRecords();
  Close_Data_File();
  return NormalExitCode;
}

int Run(int argc, char** argv) {
  // Before anything is opened: no file may become standard output or error.
  Open_Standard_Descriptors();
  // Nothing is written before standard output and error are known to be
  // neither the data file nor ORIGINAL.
  Remember_Arguments(argc, argv);
  Set_Options_Reader(Parse_Options);
  const Options o = Parse_Options(argc, argv);
  const int guarded = Guard_Standard_Streams(o);
  if (guarded != 0) return guarded;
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
  const int traced = Start_Trace(o, std::getenv(TraceVariable));
  if (traced != 0) return traced;
  if (!o.import_file.empty()) return Batch_Import(o);
  if (o.batch_export && o.format != Table_Format::Listing) return Batch_Table_Export(o);
  if (o.batch_export) return Batch_Export(o.data_file);
  // One editor per data file: the lock is taken before the screen is drawn.
  const int claimed = Claim_Data_File(o.data_file);
  if (claimed != 0) return claimed;
  Terminal::Options t;
  t.mouse = !(o.no_mouse || Terminal::Mouse_Opted_Out_By_Environment());
  t.vga_palette = o.palette == Palette::Vga ||
                  (o.palette == Palette::Unset && Terminal::Vga_Palette_Asked_By_Environment());
  // An ending signal removes an output not yet renamed over its target.
  Console::Set_Ending_Job(Console::Ending_Job::Remove_New_Files, Remove_Pending_Output);
  std::string reason;
  if (!Terminal::Start(t, reason)) {
    Write_Text(STDERR_FILENO, "quilvermarch: " + Printable_Text(reason) + "\n");
    return Terminal::NoTerminalExitCode;
  }
  Edit(o.data_file);
}

}  // namespace App
