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
using Records::Item_Fields;
using Records::ItemColumns;
using Records::ItemRecord;
using Records::LastRecord;
using Records::Record_Set;
using Records::RecordSize;
using Records::Set_Text;
using Records::With_Text;

Field_Verdict Merge_Field(const ItemRecord& base, const ItemRecord& ours, const ItemRecord& theirs,
                          int column) {
  if (Same_Value(theirs, base, column) || Same_Value(theirs, ours, column))
    return Field_Verdict::Ours;
  if (Same_Value(ours, base, column)) return Field_Verdict::Theirs;
  return Field_Verdict::Conflict;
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

int Merge_Plan::changed_count() const {
  int n = 0;
  for (int r = FirstRecord; r <= LastRecord; ++r) n += changed[r] ? 1 : 0;
  return n;
}

void Plan_Merge(const Record_Set& base, const Record_Set& ours, const Record_Set& theirs,
                Prefer prefer, Merge_Plan& plan) {
  plan.records = ours;
  plan.changed.fill(false);
  plan.conflicts.clear();
  plan.prefer = prefer;
  plan.fields_taken = 0;
  for (int n = FirstRecord; n <= LastRecord; ++n) {
    for (int c = ColName1; c < ItemColumns; ++c) {
      const Field_Verdict v = Merge_Field(base[n], ours[n], theirs[n], c);
      if (v == Field_Verdict::Ours) continue;
      if (v == Field_Verdict::Conflict) {
        plan.conflicts.push_back({n, c});
        if (prefer != Prefer::Theirs) continue;
      }
      Take_Field(plan.records[n], theirs[n], c);
      ++plan.fields_taken;
    }
    plan.changed[n] = std::memcmp(&plan.records[n], &ours[n], RecordSize) != 0;
  }
}

Utf8Text Merge_Value(const ItemRecord& r, int column) {
  if (Item_Fields[column].integer) return Base::Integer_Text(Stored_Number(r, column));
  Text out = "\"";
  for (char ch : Table_Utf8(Stored_Text(r, column))) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

Utf8Text Conflict_Text(const Record_Set& base, const Record_Set& ours, const Record_Set& theirs,
                       const Merge_Conflict& c) {
  return Base::Integer_Text(c.rec) + " " + Item_Fields[c.column].name + ": base " +
         Merge_Value(base[c.rec], c.column) + ", ours " + Merge_Value(ours[c.rec], c.column) +
         ", theirs " + Merge_Value(theirs[c.rec], c.column);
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

bool Is_Table(const std::string& input, Table_Format& format) {
  format = Detect_Format(input);
  std::string_view body(input);
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  if (format == Table_Format::Xlsx) return true;
  if (format == Table_Format::Jsonl) return Opens_Json(body);
  // CSV by its header: the first row that holds a field.
  Csv_Reader reader;
  Start_Csv(reader, body);
  Table_Errors ignored;
  Text field;
  while (Next_Csv(reader, field, ignored) == Csv_Step::Field)
    if (field == Item_Fields[ColRec].name) return true;
  return false;
}

}  // namespace Tables
