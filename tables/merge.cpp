// The three-way merge of the records, field by field, and how its reports
// show a field's values.
#include "tables/merge.h"

#include <cstring>

#include "base/number.h"
#include "records/item_fields.h"

namespace Tables {

using Records::ColExtra;
using Records::ColName1;
using Records::ColPrice;
using Records::ColProb;
using Records::ColRec;
using Records::FirstRecord;
using Records::ItemColumns;
using Records::ItemFields;
using Records::ItemRecord;
using Records::LastRecord;
using Records::RecordSet;
using Records::RecordSize;
using Records::Set_Text;
using Records::With_Text;

FieldVerdict Merge_Field(const ItemRecord& base, const ItemRecord& ours, const ItemRecord& theirs,
                         int column) {
  if (Same_Value(theirs, base, column) || Same_Value(theirs, ours, column))
    return FieldVerdict::Ours;
  if (Same_Value(ours, base, column)) return FieldVerdict::Theirs;
  return FieldVerdict::Conflict;
}

void Take_Field(ItemRecord& into, const ItemRecord& from, int column) {
  switch (column) {
    case ColPrice:
      std::memcpy(into.Price, from.Price, sizeof into.Price);
      return;
    case ColProb:
      std::memcpy(into.Prob, from.Prob, sizeof into.Prob);
      return;
    case ColExtra:
      into.Extra = from.Extra;
      return;
    default:
      break;
  }
  const Text text = Stored_Text(from, column);
  With_Text(into, column, [&](auto& t) { Set_Text(t, text); });
}

int MergePlan::Changed_Count() const {
  return Marked_Count(Changed);
}

void Plan_Merge(const RecordSet& base, const RecordSet& ours, const RecordSet& theirs,
                MergeSide prefer, MergePlan& plan) {
  plan.Records = ours;
  plan.Changed.fill(false);
  plan.Conflicts.clear();
  plan.Prefer = prefer;
  plan.FieldsTaken = 0;
  for (int n = FirstRecord; n <= LastRecord; ++n) {
    for (int c = ColName1; c < ItemColumns; ++c) {
      const FieldVerdict v = Merge_Field(base[n], ours[n], theirs[n], c);
      if (v == FieldVerdict::Ours) continue;
      if (v == FieldVerdict::Conflict) {
        plan.Conflicts.push_back({n, c});
        if (prefer != MergeSide::Theirs) continue;
      }
      Take_Field(plan.Records[n], theirs[n], c);
      ++plan.FieldsTaken;
    }
    plan.Changed[n] = std::memcmp(&plan.Records[n], &ours[n], RecordSize) != 0;
  }
}

Utf8Text Merge_Value(const ItemRecord& r, int column) {
  if (ItemFields[column].Integer) return Base::Integer_Text(Stored_Number(r, column));
  Text out = "\"";
  for (char ch : Table_Utf8(Stored_Text(r, column))) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

Utf8Text Conflict_Text(const RecordSet& base, const RecordSet& ours, const RecordSet& theirs,
                       const MergeConflict& c) {
  return Base::Integer_Text(c.Rec) + " " + ItemFields[c.Column].Name + ": base " +
         Merge_Value(base[c.Rec], c.Column) + ", ours " + Merge_Value(ours[c.Rec], c.Column) +
         ", theirs " + Merge_Value(theirs[c.Rec], c.Column);
}

namespace {

// The place of the first character after `at` that is no JSON blank.
size_t Skip_Blanks(std::string_view text, size_t at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
    ++at;
  return at;
}

// JSON as the import reads it opens an object with a key, or an array with
// an object: `{"`, `[{` (or is empty, `{}`, `[]`). A data file whose record
// 0 starts with "[" or "{" and goes on otherwise (the sample files' "[record
// 0: ...]") is none.
bool Opens_Json(std::string_view body) {
  const size_t at = Skip_Blanks(body, 0);
  const size_t next = Skip_Blanks(body, at + 1);
  if (next >= body.size()) return false;
  const char c = body[next];
  return body[at] == '{' ? c == '"' || c == '}' : c == '{' || c == ']';
}

}  // namespace

bool Is_Table(const std::string& input, TableFormat& format) {
  format = Detect_Format(input);
  std::string_view body(input);
  body.remove_prefix(Skip_Bom(body));
  if (format == TableFormat::Xlsx) return true;
  if (format == TableFormat::Jsonl) return Opens_Json(body);
  // CSV by its header: the first row that holds a field.
  CsvReader reader;
  Start_Csv(reader, body);
  TableErrors ignored;
  Text field;
  while (Next_Csv(reader, field, ignored) == CsvStep::Field)
    if (field == ItemFields[ColRec].Name) return true;
  return false;
}

}  // namespace Tables
