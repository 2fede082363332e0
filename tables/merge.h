// The three-way merge of the records: their mod put onto ours, field by
// field, over the file both were made from (the base). Everything here works
// on records in memory; the batch mode (Batch_Merge, cli/modes.h) brings the
// files, in cli/merge_batch.cpp.
//
// For each record 1 to 200 and each of its seven fields (Name1 to Des2, as
// the tables name them): where theirs equals the base, ours stays; where ours
// equals the base, theirs is taken; where both made the same change, it
// stays; otherwise the field is a conflict, which --prefer settles for one
// side. Equal means equal by value, as the change sets compare: a text's
// length and its bytes within it (a length byte beyond the field's capacity
// read as the capacity), a number's two bytes, Extra's byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record.h"
#include "tables/table.h"

namespace Tables {

// Who a conflict is settled for: nobody (it is reported), or one side.
enum class Prefer : uint8_t { Neither, Ours, Theirs };

// What the merge does with one field.
enum class Field_Verdict : uint8_t {
  Ours,      // theirs left it as the base has it, or made ours's change: ours stays
  Theirs,    // only theirs changed it: theirs's value is taken
  Conflict,  // both changed it, each to a value of its own
};
// The verdict for field `column` (ColName1 to ColDes2) of one record.
Field_Verdict Merge_Field(const Records::ItemRecord& base, const Records::ItemRecord& ours,
                          const Records::ItemRecord& theirs, int column);
// Puts `from`'s value of `column` into `into`: a number's bytes, or a text's
// length and characters; the bytes after a text's new length stay as `into`
// has them.
void Take_Field(Records::ItemRecord& into, const Records::ItemRecord& from, int column);

// A field both sides changed, each in its own way.
struct Merge_Conflict {
  int rec;
  int column;
};

// What a merge would do. `records` starts as ours and ends with what is
// taken from theirs; `changed` names the records that differ from ours.
struct Merge_Plan {
  Records::Record_Set records;
  Records::Record_Flags changed{};
  // Every conflict, in record and column order; with `prefer` they are all
  // settled, for that side.
  std::vector<Merge_Conflict> conflicts;
  Prefer prefer = Prefer::Neither;
  int fields_taken = 0;  // the fields whose value came from theirs, settled ones too
  int changed_count() const;
};
void Plan_Merge(const Records::Record_Set& base, const Records::Record_Set& ours,
                const Records::Record_Set& theirs, Prefer prefer, Merge_Plan& plan);

// A field's value as the CSV export writes it, for the merge's reports: a
// number in decimal; a text as UTF-8 (code page 437), in double quotes, with
// `"` and `\` escaped by `\`.
Utf8Text Merge_Value(const Records::ItemRecord& r, int column);
// `5 Price: base 100, ours 110, theirs 120`: a conflict as the reports
// name it, after the place in their file.
Utf8Text Conflict_Text(const Records::Record_Set& base, const Records::Record_Set& ours,
                       const Records::Record_Set& theirs, const Merge_Conflict& c);

// Whether their file is a table, as the import would take it by its
// content: a workbook, JSON (that opens an object with a key, or an array
// with an object), or CSV whose header names the column Rec (after a
// byte-order mark and a "sep=" line). Anything else is a data file.
// `format` is the table's format when it is one.
bool Is_Table(const std::string& input, Table_Format& format);

}  // namespace Tables
