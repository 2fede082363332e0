/* The floor of the workbook export: the least a C program does to write the
 * same workbook through libxlsxwriter. It reads the data file, writes the
 * sheet of the 200 records (a bold text header, the columns' widths and text
 * format, the frozen header row, the texts in UTF-8 as inline strings, the
 * numbers, each column's validation) and the chart sheet of Price against
 * Prob, with the library's defaults otherwise (its scratch files in /tmp),
 * and puts it in place as the program does: beside the target, flushed to
 * the disk and renamed over it. No checks, no reports: exit 0 or 1.
 *
 *   floor-xlsx-export DATAFILE OUTPUT */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include "floor_cp437.h"

enum { RecordSize = 195, Records = 200 };

/* The columns as the export writes them: name, text capacity (0: a number),
 * the range of a number. */
static const struct {
  const char* name;
  int offset, capacity, min, max;
} Columns[8] = {
    {"Rec", -1, 0, 1, 200},          {"Name1", 0, 15, 0, 0},         {"Name2", 16, 15, 0, 0},
    {"Price", 32, 0, -32767, 32767}, {"Prob", 34, 0, -32767, 32767}, {"Extra", 36, 0, 0, 255},
    {"Des1", 37, 78, 0, 0},          {"Des2", 116, 78, 0, 0},
};

static int Number(const uint8_t* record, int c) {
  const uint8_t* p = record + Columns[c].offset;
  if (Columns[c].offset == 36) return p[0];
  return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
}

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  static uint8_t file[(Records + 1) * RecordSize];
  const int data = open(argv[1], O_RDONLY);
  if (data < 0 || read(data, file, sizeof file) != (ssize_t)sizeof file) return 1;
  close(data);

  char temp[4096];
  snprintf(temp, sizeof temp, "%s.new", argv[2]);
  lxw_workbook_options options = {.constant_memory = LXW_TRUE};
  lxw_workbook* book = workbook_new_opt(temp, &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Records");
  lxw_format* text = workbook_add_format(book);
  format_set_num_format(text, "@");
  lxw_format* header = workbook_add_format(book);
  format_set_num_format(header, "@");
  format_set_bold(header);
  for (lxw_col_t c = 0; c < 8; ++c) {
    const double width = Columns[c].capacity ? Columns[c].capacity + 2.0 : c == 0 ? 6.0 : 8.0;
    worksheet_set_column(sheet, c, c, width, Columns[c].capacity ? text : NULL);
    worksheet_write_string(sheet, 0, c, Columns[c].name, header);
  }
  worksheet_freeze_panes(sheet, 1, 0);
  char utf8[3 * 78 + 1];
  for (int n = 1; n <= Records; ++n) {
    const uint8_t* r = file + n * RecordSize;
    worksheet_write_number(sheet, (lxw_row_t)n, 0, n, NULL);
    for (lxw_col_t c = 1; c < 8; ++c) {
      if (!Columns[c].capacity) {
        worksheet_write_number(sheet, (lxw_row_t)n, c, Number(r, c), NULL);
        continue;
      }
      const uint8_t* t = r + Columns[c].offset;
      const size_t len = t[0] > Columns[c].capacity ? (size_t)Columns[c].capacity : t[0];
      Floor_To_Utf8(t + 1, len, utf8);
      worksheet_write_string(sheet, (lxw_row_t)n, c, utf8, text);
    }
  }
  char titles[8][16], messages[8][64];
  for (lxw_col_t c = 0; c < 8; ++c) {
    lxw_data_validation v = {0};
    snprintf(titles[c], sizeof titles[c], "%s", Columns[c].name);
    if (Columns[c].capacity) {
      v.validate = LXW_VALIDATION_TYPE_LENGTH;
      v.criteria = LXW_VALIDATION_CRITERIA_LESS_THAN_OR_EQUAL_TO;
      v.value_number = Columns[c].capacity;
      snprintf(messages[c], sizeof messages[c], "at most %d characters", Columns[c].capacity);
    } else {
      v.validate = LXW_VALIDATION_TYPE_INTEGER;
      v.criteria = LXW_VALIDATION_CRITERIA_BETWEEN;
      v.minimum_number = Columns[c].min;
      v.maximum_number = Columns[c].max;
      snprintf(messages[c], sizeof messages[c], "a whole number from %d to %d", Columns[c].min,
               Columns[c].max);
    }
    v.error_type = LXW_VALIDATION_ERROR_TYPE_STOP;
    v.error_title = titles[c];
    v.error_message = messages[c];
    worksheet_data_validation_range(sheet, 1, c, Records, c, &v);
  }
  lxw_chart* chart = workbook_add_chart(book, LXW_CHART_SCATTER);
  chart_add_series(chart, "=Records!$E$2:$E$201", "=Records!$D$2:$D$201");
  chart_title_set_name(chart, "Price against Prob");
  chart_axis_set_name(chart->x_axis, "Prob");
  chart_axis_set_name(chart->y_axis, "Price");
  chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  lxw_chartsheet* chart_sheet = workbook_add_chartsheet(book, "Price and Prob");
  chartsheet_set_chart(chart_sheet, chart);
  if (workbook_close(book) != LXW_NO_ERROR) return 1;

  const int out = open(temp, O_RDONLY);
  if (out < 0 || fsync(out) != 0) return 1;
  close(out);
  return rename(temp, argv[2]) == 0 ? 0 : 1;
}
