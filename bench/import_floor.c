/* quilvermarch-import-floor: the least a program can do for a durable
 * import, the floor the benchmark sets the import against. It reads the
 * same CSV as `quilvermarch --import` (a header naming Rec and any of Name1,
 * Name2, Price, Prob, Extra, Des1, Des2; quoted fields with "" inside) into
 * the records of the data file, and writes the changed ones by the same
 * protocol:
 *
 *   the data file opened and locked, records 1-200 read in one read, the
 *   journal's two names looked at (nothing may be there);
 *   the journal (the same bytes: head, old records, CRC-32) written under
 *   its temporary name and flushed (fdatasync), renamed to its name (never
 *   over a file), its folder flushed;
 *   each run of neighbouring changed records written in one pwrite, the data
 *   file flushed (fdatasync);
 *   the journal removed, its folder flushed; one line on standard error.
 *
 * It checks no more than it must to write the same bytes (texts of ASCII
 * within their field's length, numbers within their range), which is what
 * makes it a floor: a row it cannot take ends it with 65 and nothing written.
 *
 *   quilvermarch-import-floor FILE.csv DATAFILE
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { RecordSize = 195, Records = 200, HeadSize = 36, EntrySize = 2 + RecordSize };

/* Where each column's bytes lie in a record, and what it holds. */
enum Kind { Text, Int16, Byte };
struct Column {
  const char* name;
  int at;
  enum Kind kind;
  int max;   /* a text's characters */
  int upper; /* a changed one stored in capitals, as the form stores the names */
};
static const struct Column Columns[] = {
    {"Name1", 0, Text, 15, 1},  {"Name2", 16, Text, 15, 1}, {"Price", 32, Int16, 0, 0},
    {"Prob", 34, Int16, 0, 0},  {"Extra", 36, Byte, 0, 0},  {"Des1", 37, Text, 78, 0},
    {"Des2", 116, Text, 78, 0},
};
enum { ColumnCount = sizeof Columns / sizeof Columns[0], MaxFields = 16 };

/* Records 0 to 200 one after another, as in the file. */
static unsigned char records[(Records + 1) * RecordSize], old[(Records + 1) * RecordSize];
#define RECORD(set, n) ((set) + (size_t)(n)*RecordSize)
static char changed[Records + 1];
static uint32_t crc_table[256];

static int Fail(const char* what, const char* name) {
  fprintf(stderr, "quilvermarch-import-floor: %s %s: %s\n", what, name, strerror(errno));
  return errno == ENOSPC ? 101 : errno ? errno : 5;
}

static uint32_t Crc32(const unsigned char* p, size_t n) {
  if (crc_table[1] == 0)
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      crc_table[i] = c;
    }
  uint32_t crc = 0xFFFFFFFFu;
  while (n--) crc = crc_table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

static unsigned char* Put_Le(unsigned char* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *out++ = (unsigned char)(v >> (8 * i));
  return out;
}

/* The fields of the line at *at, each cut out in place (quotes undone);
 * *at moves past its line end. The number of fields. */
static int Split_Line(char** at, char* end, char* field[], int len[]) {
  int n = 0;
  char* p = *at;
  for (;;) {
    char* out = p;
    char* start = p;
    if (p < end && *p == '"') {
      for (++p; p < end; ++p) {
        if (*p == '"' && p + 1 < end && p[1] == '"') {
          *out++ = '"';
          ++p;
        } else if (*p == '"') {
          ++p;
          break;
        } else {
          *out++ = *p;
        }
      }
    } else {
      while (p < end && *p != ',' && *p != '\n' && *p != '\r') *out++ = *p++;
    }
    if (n < MaxFields) {
      field[n] = start;
      len[n] = (int)(out - start);
      ++n;
    }
    if (p < end && *p == ',') {
      ++p;
      continue;
    }
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
    *at = p;
    return n;
  }
}

static int Number(const char* s, int len, long lo, long hi, long* v) {
  char buf[16];
  if (len <= 0 || len >= (int)sizeof buf) return 0;
  memcpy(buf, s, (size_t)len);
  buf[len] = 0;
  char* e;
  *v = strtol(buf, &e, 10);
  return *e == 0 && *v >= lo && *v <= hi;
}

/* One field into record r; 0 when it cannot be taken. */
static int Set_Field(unsigned char* r, const struct Column* c, const char* s, int len) {
  long v;
  switch (c->kind) {
    case Text:
      if (len > c->max) return 0;
      for (int i = 0; i < len; ++i)
        if ((unsigned char)s[i] >= 0x80) return 0;
      /* A text that did not change is left as it is, as the form leaves it. */
      if (r[c->at] == len && memcmp(r + c->at + 1, s, (size_t)len) == 0) return 1;
      r[c->at] = (unsigned char)len;
      for (int i = 0; i < len; ++i)
        r[c->at + 1 + i] =
            (unsigned char)(c->upper && s[i] >= 'a' && s[i] <= 'z' ? s[i] - 32 : s[i]);
      return 1;
    case Int16:
      if (!Number(s, len, -32767, 32767, &v)) return 0;
      r[c->at] = (unsigned char)(v & 0xFF);
      r[c->at + 1] = (unsigned char)(((unsigned long)v >> 8) & 0xFF);
      return 1;
    case Byte:
      if (!Number(s, len, 0, 255, &v)) return 0;
      r[c->at] = (unsigned char)v;
      return 1;
  }
  return 0;
}

/* The table into `records`; 0 when a row cannot be taken. */
static int Read_Table(char* p, char* end) {
  char* field[MaxFields];
  int len[MaxFields];
  const struct Column* of[MaxFields] = {0};
  int rec_at = -1;
  const int names = Split_Line(&p, end, field, len);
  for (int i = 0; i < names; ++i) {
    if (len[i] == 3 && memcmp(field[i], "Rec", 3) == 0) rec_at = i;
    for (int c = 0; c < ColumnCount; ++c)
      if ((int)strlen(Columns[c].name) == len[i] &&
          memcmp(field[i], Columns[c].name, (size_t)len[i]) == 0)
        of[i] = &Columns[c];
  }
  if (rec_at < 0) return 0;
  while (p < end) {
    const int n = Split_Line(&p, end, field, len);
    long rec;
    if (n != names || !Number(field[rec_at], len[rec_at], 1, Records, &rec)) return 0;
    for (int i = 0; i < n; ++i)
      if (of[i] && !Set_Field(RECORD(records, rec), of[i], field[i], len[i])) return 0;
  }
  return 1;
}

/* Flushes the folder open as dir. */
static int Sync_Folder(int dir, const char* name) {
  return fsync(dir) == 0 ? 0 : Fail("cannot flush the folder of", name);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: quilvermarch-import-floor FILE.csv DATAFILE\n");
    return 64;
  }
  const char* data_name = argv[2];
  char journal[4096], temp[4096], folder[4096];
  snprintf(journal, sizeof journal, "%s.journal", data_name);
  snprintf(temp, sizeof temp, "%s.journal.new", data_name);
  snprintf(folder, sizeof folder, "%s", data_name);
  char* slash = strrchr(folder, '/');
  if (slash)
    slash[1] = 0;
  else
    strcpy(folder, ".");

  const int data = open(data_name, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (data < 0) return Fail("cannot open", data_name);
  struct stat st;
  if (fstat(data, &st) != 0 || flock(data, LOCK_EX | LOCK_NB) != 0)
    return Fail("cannot lock", data_name);
  if (access(journal, F_OK) == 0 || access(temp, F_OK) == 0) {
    fprintf(stderr, "quilvermarch-import-floor: a journal lies beside %s\n", data_name);
    return 206;
  }
  if (pread(data, RECORD(records, 1), (size_t)Records * RecordSize, RecordSize) !=
      (ssize_t)Records * RecordSize)
    return Fail("cannot read", data_name);
  memcpy(old, records, sizeof old);

  const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat ist;
  if (in < 0 || fstat(in, &ist) != 0) return Fail("cannot open", argv[1]);
  char* csv = malloc((size_t)ist.st_size + 1);
  ssize_t got = 0;
  while (csv && got < ist.st_size) {
    const ssize_t r = read(in, csv + got, (size_t)(ist.st_size - got));
    if (r <= 0) return Fail("cannot read", argv[1]);
    got += r;
  }
  close(in);
  if (!csv || !Read_Table(csv, csv + got)) {
    fprintf(stderr, "quilvermarch-import-floor: %s: a row it cannot take; nothing written\n",
            argv[1]);
    return 65;
  }

  int count = 0;
  for (int n = 1; n <= Records; ++n)
    count += changed[n] = memcmp(RECORD(records, n), RECORD(old, n), RecordSize) != 0;
  if (count == 0) {
    fprintf(stderr, "quilvermarch-import-floor: %s: no record changed\n", data_name);
    return 0;
  }

  /* The journal, under its temporary name, then its name. */
  static unsigned char bytes[HeadSize + Records * EntrySize + 4];
  unsigned char* out = bytes;
  memcpy(out, "QVJRNL1\n", 8);
  out = Put_Le(out + 8, (uint64_t)st.st_dev, 8);
  out = Put_Le(out, (uint64_t)st.st_ino, 8);
  out = Put_Le(out, (uint64_t)st.st_size, 8);
  out = Put_Le(out, (uint64_t)count, 4);
  for (int n = 1; n <= Records; ++n) {
    if (!changed[n]) continue;
    out = Put_Le(out, (uint64_t)n, 2);
    memcpy(out, RECORD(old, n), RecordSize);
    out += RecordSize;
  }
  out = Put_Le(out, Crc32(bytes, (size_t)(out - bytes)), 4);
  const int j = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0666);
  if (j < 0) return Fail("cannot create", temp);
  if (write(j, bytes, (size_t)(out - bytes)) != out - bytes || fdatasync(j) != 0 || close(j) != 0)
    return Fail("cannot write", temp);
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, journal, RENAME_NOREPLACE) != 0)
    return Fail("cannot rename", temp);
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Fail("cannot open", folder);
  int error = Sync_Folder(dir, journal);
  if (error) return error;

  /* The records, a run of neighbours in one write. */
  for (int n = 1; n <= Records; ++n) {
    if (!changed[n]) continue;
    int last = n;
    while (last < Records && changed[last + 1]) ++last;
    const size_t size = (size_t)(last - n + 1) * RecordSize;
    if (pwrite(data, RECORD(records, n), size, (off_t)n * RecordSize) != (ssize_t)size)
      return Fail("cannot write", data_name);
    n = last;
  }
  if (fdatasync(data) != 0) return Fail("cannot flush", data_name);

  if (unlink(journal) != 0) return Fail("cannot remove", journal);
  error = Sync_Folder(dir, journal);
  if (error) return error;
  close(dir);
  close(data);
  fprintf(stderr, "quilvermarch-import-floor: %s: %d records changed\n", data_name, count);
  return 0;
}
