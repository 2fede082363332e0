/* The floor of the editor's start: the least a C program does to put the
 * editor's first screen on the terminal with the same libraries. It opens
 * the data file for reading and writing under an exclusive lock and reads
 * record 1, asks the terminal library for the terminal's entry, puts the
 * terminal into raw mode and writes the bytes of the editor's first paint
 * (read from PAINTFILE, as the benchmark saved them) in one write; then it
 * waits for Ctrl-C (byte 3), puts the terminal back and ends. No checks: exit 0 or 1.
 *
 *   floor-editor DATAFILE PAINTFILE */
#include <curses.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  static char paint[65536];
  const int p = open(argv[2], O_RDONLY);
  const ssize_t size = p < 0 ? -1 : read(p, paint, sizeof paint);
  if (size <= 0) return 1;
  close(p);
  const int data = open(argv[1], O_RDWR);
  char record[195];
  if (data < 0 || flock(data, LOCK_EX | LOCK_NB) != 0 ||
      pread(data, record, sizeof record, sizeof record) != (ssize_t)sizeof record)
    return 1;
  const int tty = open("/dev/tty", O_RDWR);
  int error = 0;
  if (tty < 0 || setupterm(NULL, tty, &error) != 0) return 1;
  struct termios before, raw;
  if (tcgetattr(tty, &before) != 0) return 1;
  raw = before;
  cfmakeraw(&raw);
  if (tcsetattr(tty, TCSANOW, &raw) != 0 || write(tty, paint, (size_t)size) != size) return 1;
  /* The terminal's answers to the paint's queries are passed over. */
  char key = 0;
  while (key != 3 && read(tty, &key, 1) == 1) {
  }
  tcsetattr(tty, TCSANOW, &before);
  return 0;
}
