// The export of a workbook through libxlsxwriter: the sheet of the records,
// made so that a spreadsheet keeps the texts as texts and refuses a value the
// form would refuse, and a chart sheet of Price against Prob.
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/item_fields.h"
#include "workbook/workbook.h"

namespace Workbook {

using Records::Item_Fields;
using Records::ItemColumns;

namespace {

// The columns' widths in characters: a text's capacity and a little more,
// a number's six characters.
double Column_Width(const Records::Item_Field& f) {
  if (!f.integer) return f.capacity + 2.0;
  return f.min == Records::FirstRecord ? 6.0 : 8.0;
}

bool Differs(const Records::ItemRecord& a, const Records::ItemRecord& b) {
  for (int c = Records::ColName1; c < ItemColumns; ++c)
    if (!Tables::Same_Value(a, b, c)) return true;
  return false;
}

// The validation of a column from the field table: a whole number within the
// field's range, or a text within its capacity. Blank cells pass, as an
// empty text does.
void Validate_Column(lxw_worksheet* sheet, int column, Utf8Text& title, Utf8Text& message) {
  const Records::Item_Field& f = Item_Fields[column];
  lxw_data_validation v{};
  title = f.name;
  if (f.integer) {
    v.validate = LXW_VALIDATION_TYPE_INTEGER;
    v.criteria = LXW_VALIDATION_CRITERIA_BETWEEN;
    v.minimum_number = f.min;
    v.maximum_number = f.max;
    message = "a whole number from " + std::to_string(f.min) + " to " + std::to_string(f.max);
  } else {
    v.validate = LXW_VALIDATION_TYPE_LENGTH;
    v.criteria = LXW_VALIDATION_CRITERIA_LESS_THAN_OR_EQUAL_TO;
    v.value_number = f.capacity;
    message = "at most " + std::to_string(f.capacity) + " characters";
  }
  v.error_type = LXW_VALIDATION_ERROR_TYPE_STOP;
  v.error_title = title.data();
  v.error_message = message.data();
  worksheet_data_validation_range(sheet, 1, static_cast<lxw_col_t>(column), Records::LastRecord,
                                  static_cast<lxw_col_t>(column), &v);
}

// The records the sheet holds (all of them, or those that differ from the
// original) and their texts in the order they are written, as the sheet
// holds them; `escaped` when a text holds what reads as an escape, which the
// sheet then writes escaped itself (_x005F_x0041_).
struct Written_Rows {
  std::vector<int> records;
  std::vector<Utf8Text> texts;
  bool escaped = false;
};

Written_Rows Rows_To_Write(const Records::Record_Set& records,
                           const Records::Record_Set* original) {
  Written_Rows rows;
  for (int n = Records::FirstRecord; n <= Records::LastRecord; ++n) {
    const Records::ItemRecord& r = records[n];
    if (original && !Differs(r, (*original)[n])) continue;
    rows.records.push_back(n);
    for (int c = Records::ColName1; c < ItemColumns; ++c) {
      if (Item_Fields[c].integer) continue;
      const Utf8Text utf8 = Tables::Table_Utf8(Tables::Stored_Text(r, c));
      rows.texts.push_back(Escape_Underscores(utf8));
      if (rows.texts.back().size() != utf8.size()) rows.escaped = true;
    }
  }
  return rows;
}

// The numbers a game's item uses as markers rather than as amounts
// ("never", "always"): far from every other value, they would squash the
// other points of the chart into a sliver, so its scales leave them out.
bool Beyond_Scale(int value) {
  return value == INT16_MIN || value == -INT16_MAX || value == INT16_MAX;
}

// The scale of one of the chart's axes: from a round number at or below the
// least value to one at or above the greatest, the values beyond the scale
// left out. Unset (the spreadsheet's own scale) when no value is left.
struct Axis_Scale {
  bool set = false;
  double min = 0, max = 0;
  bool left_out = false;  // a value lies beyond it
};

Axis_Scale Scale_Of(const std::vector<int>& values) {
  Axis_Scale scale;
  int least = 0, greatest = 0;
  for (const int v : values) {
    if (Beyond_Scale(v)) {
      scale.left_out = true;
      continue;
    }
    if (!scale.set || v < least) least = v;
    if (!scale.set || v > greatest) greatest = v;
    scale.set = true;
  }
  if (!scale.set) {
    scale.left_out = false;  // the spreadsheet's scale shows them all
    return scale;
  }
  // The ends rounded out to a power of ten of at most a tenth of the span:
  // round numbers, with little room beside the points.
  const int span = greatest - least;
  int step = 1;
  while (step * 100 <= span) step *= 10;
  const auto floor_to = [&](int v) {
    return (v >= 0 ? v / step : -((-v + step - 1) / step)) * step;
  };
  const auto ceil_to = [&](int v) { return -floor_to(-v); };
  int min = floor_to(least), max = ceil_to(greatest);
  if (min == max) {  // one value: room on both sides
    min -= step;
    max += step;
  }
  // Never so far out that a value left out would be inside again.
  scale.min = std::max(min, -INT16_MAX + 1);
  scale.max = std::min(max, INT16_MAX - 1);
  return scale;
}

void Apply_Scale(lxw_chart_axis* axis, const Axis_Scale& scale) {
  if (!scale.set) return;
  chart_axis_set_min(axis, scale.min);
  chart_axis_set_max(axis, scale.max);
}

// The chart sheet: Price against Prob, one point for each record the sheet
// holds, read from the sheet by its references.
void Add_Chart(lxw_workbook* book, const Records::Record_Set& records, const Written_Rows& rows) {
  lxw_chart* chart = workbook_add_chart(book, LXW_CHART_SCATTER);
  const size_t count = rows.records.size();
  const Utf8Text last = std::to_string(count < 1 ? 2 : count + 1);
  const Utf8Text prob = "=" + Utf8Text(RecordsSheet) + "!$E$2:$E$" + last;
  const Utf8Text price = "=" + Utf8Text(RecordsSheet) + "!$D$2:$D$" + last;
  chart_add_series(chart, prob.c_str(), price.c_str());
  std::vector<int> prices, probs;
  for (const int n : rows.records) {
    prices.push_back(Tables::Stored_Number(records[n], Records::ColPrice));
    probs.push_back(Tables::Stored_Number(records[n], Records::ColProb));
  }
  const Axis_Scale price_scale = Scale_Of(prices), prob_scale = Scale_Of(probs);
  Apply_Scale(chart->y_axis, price_scale);
  Apply_Scale(chart->x_axis, prob_scale);
  chart_title_set_name(chart, price_scale.left_out || prob_scale.left_out
                                  ? "Price against Prob (-32768, -32767 and 32767 left out of "
                                    "the scale)"
                                  : "Price against Prob");
  chart_axis_set_name(chart->x_axis, "Prob");
  chart_axis_set_name(chart->y_axis, "Price");
  chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  lxw_chartsheet* chart_sheet = workbook_add_chartsheet(book, ChartSheet);
  chartsheet_set_chart(chart_sheet, chart);
}

// Where the library keeps its scratch files (each removed as soon as it is
// made, and closed with the workbook): TMPDIR when it names a folder, else
// the system's folder in memory when there is one, which saves the file
// system's work on files that never need to reach the disk (about a tenth of
// the export's time), else /tmp.
const char* Scratch_Folder() {
  const char* t = std::getenv("TMPDIR");
  if (t && t[0] == '/') return t;
  constexpr const char* InMemory = "/dev/shm";
  struct statfs fs {};
  if (::statfs(InMemory, &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
      ::access(InMemory, W_OK | X_OK) == 0)
    return InMemory;
  return "/tmp";
}

}  // namespace

int Write(const char* path, const Records::Record_Set& records, const Records::Record_Set* original,
          Utf8Text& reason) {
  lxw_workbook_options options{};
  // The library's own scratch files for the parts, removed when it closes.
  std::string scratch = Scratch_Folder();
  options.tmpdir = scratch.data();
  // Each row goes out as it is written, its texts as inline strings, and the
  // chart keeps only its references (a spreadsheet reads the points from
  // the sheet): no table of shared strings and no copy of the points, which
  // takes about a third off the export's time. The rows are written in
  // order, as this mode asks. A text that holds an escape's spelling
  // (_x0041_) needs the table of shared strings: openpyxl, and pandas with
  // it, reads the escapes only there.
  const Written_Rows rows = Rows_To_Write(records, original);
  options.constant_memory = rows.escaped ? LXW_FALSE : LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path, &options);
  if (!book) {
    reason = "the workbook could not be started";
    return ENOMEM;
  }
  lxw_worksheet* sheet = workbook_add_worksheet(book, RecordsSheet);
  // "@": a text format, so that a text stays a text even when it is typed again.
  lxw_format* text = workbook_add_format(book);
  format_set_num_format(text, "@");
  lxw_format* header = workbook_add_format(book);
  format_set_num_format(header, "@");
  format_set_bold(header);

  for (int c = 0; c < ItemColumns; ++c) {
    const auto col = static_cast<lxw_col_t>(c);
    worksheet_set_column(sheet, col, col, Column_Width(Item_Fields[c]),
                         Item_Fields[c].integer ? nullptr : text);
    worksheet_write_string(sheet, 0, col, Item_Fields[c].name, header);
  }
  worksheet_freeze_panes(sheet, 1, 0);

  lxw_row_t row = 0;
  size_t next_text = 0;
  for (const int n : rows.records) {
    const Records::ItemRecord& r = records[n];
    ++row;
    worksheet_write_number(sheet, row, 0, n, nullptr);
    for (int c = Records::ColName1; c < ItemColumns; ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      if (Item_Fields[c].integer)
        worksheet_write_number(sheet, row, col, Tables::Stored_Number(r, c), nullptr);
      else
        worksheet_write_string(sheet, row, col, rows.texts[next_text++].c_str(), text);
    }
  }
  // Kept alive until the workbook is closed: the library keeps the pointers.
  Utf8Text titles[ItemColumns], messages[ItemColumns];
  for (int c = 0; c < ItemColumns; ++c) Validate_Column(sheet, c, titles[c], messages[c]);

  Add_Chart(book, records, rows);

  errno = 0;
  const lxw_error closed = workbook_close(book);
  if (closed != LXW_NO_ERROR) {
    reason = lxw_strerror(closed);
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace Workbook
