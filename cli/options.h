// The command line's options: what they ask (Options), how they are read
// (Parse_Options), the help text, and the files that the program's own
// output must never be (Guarded_Names).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "records/output.h"
#include "records/trace_files.h"
#include "tables/merge.h"
#include "tables/table.h"

namespace Cli {

using Base::Text;

// The colours the screen is shown in: the terminal's own palette, or the
// VGA's; Unset leaves it to QUILVERMARCH_PALETTE.
enum class Palette : uint8_t { Unset, Terminal, Vga };
struct Options {
  bool help = false;
  bool version = false;
  bool no_mouse = false;
  Palette palette = Palette::Unset;
  bool batch_export = false;
  std::string data_file = "dalvex.dat";
  Text bad_option;  // not empty: a usage error
  // The table formats: --format, --output, --changes-from, --import, --dry-run.
  Tables::Table_Format format{};  // the listing unless --format names another
  bool format_given = false;
  std::string output;  // empty: the format's default name; "-": standard output
  bool output_given = false;
  std::string changes_from;  // not empty: only what differs from this file
  std::string import_file;   // not empty: the import
  bool dry_run = false;
  bool accept_conversions = false;  // --accept-conversions, with --import
  bool exact = false;               // --exact, with --import
  bool quote_texts = false;         // --quote=texts, with --export --format=csv
  // The merge: --merge, --base, --prefer.
  std::string merge_file;   // not empty: the merge of this file (THEIRS); "-": standard input
  std::string base_file;    // --base: the file both sides were made from
  Tables::Prefer prefer{};  // --prefer: Neither unless given
  // --ignore-columns=NAME[,NAME...]: columns or keys of an import's table
  // left out, by their exact names; never one of the records' own.
  std::vector<Text> ignore_columns;
  bool ignore_columns_given = false;
  Text usage_error;  // not empty: options that do not go together
};

Options Parse_Options(int argc, const char* const* argv);
Text Usage_Text();
// What a process running this program with these arguments holds the data
// file's lock for, as Parse_Options reads them (Set_Holder_Reader,
// records/output.h): an import, a merge or a dry run; an editor when no
// mode is asked; Unknown for options that are wrong or a mode that takes no
// lock (an export, the help, the version).
Records::HolderKind Holder_From_Command_Line(int argc, const char* const* argv);
// The files the command line names that no output of the program may be:
// the data file first, then ORIGINAL, BASE and THEIRS (empty when not
// given).
std::vector<Records::GuardedName> Guarded_Names(const Options& o);

}  // namespace Cli
