/* The floor of the workbook import: the least a C program does to apply the
 * same workbook through minizip and expat with the same durable work. It
 * reads the data file under an exclusive lock, unpacks the sheet of the
 * records (and the shared strings, when the workbook has them) and parses it
 * as it is unpacked, sets each record's fields from its row (texts from UTF-8
 * into code page 437), and writes the records that changed as the import
 * does: the old ones into a journal under a temporary name, flushed, renamed
 * into place and its folder flushed; the new ones, one positioned write for
 * each run of neighbouring records, flushed; the journal removed and its
 * folder flushed. No checks, no reports: exit 0 or 1.
 *
 *   floor-xlsx-import WORKBOOK DATAFILE */
#include <expat.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include "floor_cp437.h"

enum { RecordSize = 195, Records = 200 };

/* Where each column's field lies in a record, and its capacity (0: a
 * number; -1: the record number). */
static const struct {
  int offset, capacity;
} Fields[8] = {{0, -1}, {0, 15}, {16, 15}, {32, 0}, {34, 0}, {36, 0}, {37, 78}, {116, 78}};

struct Parse {
  uint8_t (*records)[RecordSize]; /* the new records, 0 to 200 */
  char** shared;                  /* the shared strings */
  size_t shared_count, shared_room;
  int in_value;          /* inside <v> or <t> */
  int row, column, kind; /* kind: 0 number, 1 inline, 2 shared */
  char text[1024];
  size_t length;
  int rec_of_row;
};

static void Add_Text(struct Parse* p, const char* s, int len) {
  if (!p->in_value) return;
  if (p->length + (size_t)len >= sizeof p->text) len = (int)(sizeof p->text - 1 - p->length);
  memcpy(p->text + p->length, s, (size_t)len);
  p->length += (size_t)len;
}

static void Start_Cell(void* data, const XML_Char* name, const XML_Char** attributes) {
  struct Parse* p = data;
  if (strcmp(name, "c") == 0) {
    p->kind = 0;
    p->length = 0;
    for (int i = 0; attributes[i]; i += 2) {
      if (strcmp(attributes[i], "r") == 0) {
        const char* r = attributes[i + 1];
        p->column = 0;
        for (; *r >= 'A' && *r <= 'Z'; ++r) p->column = p->column * 26 + (*r - 'A' + 1);
        p->column -= 1;
        const int row = atoi(r);
        if (row != p->row) p->rec_of_row = 0;
        p->row = row;
      } else if (strcmp(attributes[i], "t") == 0) {
        p->kind = strcmp(attributes[i + 1], "s") == 0   ? 2
                  : strcmp(attributes[i + 1], "n") == 0 ? 0
                                                        : 1;
      }
    }
  } else if (strcmp(name, "v") == 0 || strcmp(name, "t") == 0) {
    p->in_value = 1;
  }
}

static void End_Cell(void* data, const XML_Char* name) {
  struct Parse* p = data;
  if (strcmp(name, "v") == 0 || strcmp(name, "t") == 0) {
    p->in_value = 0;
    return;
  }
  if (strcmp(name, "c") != 0 || p->row < 2 || p->column < 0 || p->column > 7) return;
  p->text[p->length] = '\0';
  const char* value = p->text;
  size_t length = p->length;
  if (p->kind == 2) {
    const size_t i = strtoul(p->text, NULL, 10);
    value = i < p->shared_count ? p->shared[i] : "";
    length = strlen(value);
  }
  if (p->column == 0) {
    p->rec_of_row = atoi(value);
    return;
  }
  if (p->rec_of_row < 1 || p->rec_of_row > Records) return;
  uint8_t* field = p->records[p->rec_of_row] + Fields[p->column].offset;
  if (Fields[p->column].capacity > 0) {
    uint8_t was[1 + 78];
    memcpy(was, field, 1 + (size_t)Fields[p->column].capacity);
    field[0] =
        (uint8_t)Floor_From_Utf8(value, length, field + 1, (size_t)Fields[p->column].capacity);
    /* A name that changes is kept in upper case, as the form keeps it. */
    if (p->column <= 2 && memcmp(was, field, 1 + (size_t)field[0]) != 0)
      for (int i = 1; i <= field[0]; ++i)
        if (field[i] >= 'a' && field[i] <= 'z') field[i] = (uint8_t)(field[i] - 'a' + 'A');
  } else if (p->column == 5) {
    field[0] = (uint8_t)atoi(value);
  } else {
    const int v = atoi(value);
    field[0] = (uint8_t)(v & 0xFF);
    field[1] = (uint8_t)((v >> 8) & 0xFF);
  }
}

static void Start_Shared(void* data, const XML_Char* name, const XML_Char** attributes) {
  struct Parse* p = data;
  (void)attributes;
  if (strcmp(name, "si") == 0) p->length = 0;
  if (strcmp(name, "t") == 0) p->in_value = 1;
}

static void End_Shared(void* data, const XML_Char* name) {
  struct Parse* p = data;
  if (strcmp(name, "t") == 0) p->in_value = 0;
  if (strcmp(name, "si") != 0) return;
  if (p->shared_count == p->shared_room) {
    p->shared_room = p->shared_room ? 2 * p->shared_room : 256;
    p->shared = realloc(p->shared, p->shared_room * sizeof *p->shared);
  }
  p->text[p->length] = '\0';
  p->shared[p->shared_count++] = strdup(p->text);
}

/* Unpacks one part of the workbook into the parser as it comes; 0 when the
 * part is missing, -1 on an error. */
static int Parse_Part(unzFile zip, const char* part, struct Parse* p, XML_StartElementHandler start,
                      XML_EndElementHandler end) {
  if (unzLocateFile(zip, part, 0) != UNZ_OK) return 0;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return -1;
  XML_Parser parser = XML_ParserCreate(NULL);
  XML_SetUserData(parser, p);
  XML_SetElementHandler(parser, start, end);
  XML_SetCharacterDataHandler(parser, (XML_CharacterDataHandler)Add_Text);
  char chunk[16384];
  int n, ok = 1;
  while (ok && (n = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0)
    ok = XML_Parse(parser, chunk, n, 0) == XML_STATUS_OK;
  ok = ok && n == 0 && XML_Parse(parser, NULL, 0, 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  unzCloseCurrentFile(zip);
  return ok ? 1 : -1;
}

static int Sync_Folder(const char* path) {
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", path);
  const int fd = open(dirname(copy), O_RDONLY | O_DIRECTORY);
  const int ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok ? 0 : -1;
}

static void Put_Le(uint8_t* at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = (uint8_t)(v >> (8 * i));
}

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  static uint8_t old[Records + 1][RecordSize], new_records[Records + 1][RecordSize];
  const int data = open(argv[2], O_RDWR);
  if (data < 0 || flock(data, LOCK_EX | LOCK_NB) != 0) return 1;
  if (pread(data, old, sizeof old, 0) != (ssize_t)sizeof old) return 1;
  memcpy(new_records, old, sizeof old);

  struct Parse p = {.records = new_records};
  unzFile zip = unzOpen(argv[1]);
  if (!zip) return 1;
  if (Parse_Part(zip, "xl/sharedStrings.xml", &p, Start_Shared, End_Shared) < 0 ||
      Parse_Part(zip, "xl/worksheets/sheet1.xml", &p, Start_Cell, End_Cell) != 1)
    return 1;
  unzClose(zip);

  /* The journal: a head (its mark, the data file's device, inode and length,
   * the count), each changed record's number and old bytes, a CRC-32. */
  static uint8_t journal[36 + Records * (2 + RecordSize) + 4];
  struct stat st;
  if (fstat(data, &st) != 0) return 1;
  memcpy(journal, "QVJOURN1", 8);
  Put_Le(journal + 8, (uint64_t)st.st_dev, 8);
  Put_Le(journal + 16, (uint64_t)st.st_ino, 8);
  Put_Le(journal + 24, (uint64_t)st.st_size, 8);
  size_t at = 36;
  int count = 0;
  for (int n = 1; n <= Records; ++n) {
    if (memcmp(old[n], new_records[n], RecordSize) == 0) continue;
    Put_Le(journal + at, (uint64_t)n, 2);
    memcpy(journal + at + 2, old[n], RecordSize);
    at += 2 + RecordSize;
    ++count;
  }
  if (count == 0) return 0;
  Put_Le(journal + 32, (uint64_t)count, 4);
  Put_Le(journal + at, crc32(0, journal, (uInt)at), 4);
  at += 4;

  char path[4096], temp[4096];
  snprintf(path, sizeof path, "%s.journal", argv[2]);
  snprintf(temp, sizeof temp, "%s.journal.new", argv[2]);
  const int j = open(temp, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0666);
  if (j < 0 || write(j, journal, at) != (ssize_t)at || fsync(j) != 0) return 1;
  close(j);
  if (rename(temp, path) != 0 || Sync_Folder(path) != 0) return 1;
  for (int n = 1; n <= Records;) {
    if (memcmp(old[n], new_records[n], RecordSize) == 0) {
      ++n;
      continue;
    }
    int end = n;
    while (end + 1 <= Records && memcmp(old[end + 1], new_records[end + 1], RecordSize) != 0) ++end;
    const size_t bytes = (size_t)(end - n + 1) * RecordSize;
    if (pwrite(data, new_records[n], bytes, (off_t)n * RecordSize) != (ssize_t)bytes) return 1;
    n = end + 1;
  }
  if (fdatasync(data) != 0) return 1;
  if (unlink(path) != 0 || Sync_Folder(path) != 0) return 1;
  return 0;
}
