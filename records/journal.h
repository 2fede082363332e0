// The import's rollback journal: the old bytes of every record an import
// changes, on the disk beside the data file before the first record is
// written, so that an import cut short (killed, a power failure) is put back
// whole by the next program that writes the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "records/record.h"

namespace Records {

using Base::Text;

// The journal's name: the name of the file the data file's name reaches
// through its symbolic links, with this after it, in that file's folder.
constexpr const char* JournalSuffix = ".journal";
// The journal is written under its name with this after it
// ("dalvex.dat.journal.new"), flushed, and only then renamed to its name:
// what lies under the journal's name is a whole journal, or damage.
constexpr const char* JournalNewSuffix = ".new";
// A mode that only reads (the exports, the dry run) found the whole journal
// of an import that was cut short (Base::JournalPendingError): the editor or
// an import puts the old records back first. What lies under the journal's
// name is not a whole journal of this data file (a journal of another file, a
// damaged one, a file of the user's, a link, a FIFO), or what lies under its
// new name is not the beginning of one (Base::JournalMismatchError): it is
// kept as it is, the data file is not touched, nothing runs.

// The journal's name for the data file `name`. False with errno when a link
// on the way cannot be read.
bool Journal_Path(const std::string& name, std::string& path);

// What a start does with a journal beside its data file.
enum class Journal_Part : uint8_t {
  Recover,  // the editor and the import, with the lock held: roll it back
  Refuse    // the modes that only read: a whole journal stops them
};
// Looks for the journal beside the open data file `fd` named `name`, and for
// a file under its new name; every mode that opens a data file calls it
// first. Anything under the journal's name that is not a whole journal of
// this file, and anything under the new name that is not the beginning of a
// journal (a regular file of one link, empty or beginning as a journal
// does), is kept as it is and refuses the start (JournalMismatchError),
// with a line that names it and says how to go on. Recover: a whole journal
// of this file is rolled back (the old records written and flushed, the
// journal removed, one line on standard error), and the beginning of one
// under the new name, left by an import killed before it wrote any record,
// is removed with a line that says so. Refuse: a whole journal refuses the
// start (JournalPendingError); the beginning of one is left alone. 0 to go
// on, or the exit code after the report on standard error; with `lines`, the
// report's lines are kept there (without the last line end) instead.
int Settle_Journal(int fd, const Text& name, Journal_Part part, Text* lines = nullptr);

// The import's write of the records `changed` from `records` in place, with
// the journal of their `old` bytes around it: the journal written under its
// new name and flushed, renamed to its name and its folder flushed; the
// records written (each run of neighbours in one positioned write) and
// flushed; the journal removed and its folder flushed. When a step fails
// after the first record was written, what was written is put back at once;
// when even that fails the journal stays for the next start. 0, or the exit
// code after the report.
int Journaled_Write(int fd, const Text& name, const Record_Set& old, const Record_Set& records,
                    const Record_Flags& changed);

}  // namespace Records
