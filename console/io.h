// Writing to a file descriptor, for every layer: the terminal, standard output
// and standard error, the trace, the data files and the new files.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace Console {

// The write(2) that Write_Whole makes: the system's, or a test seam's.
using WriteCall = ssize_t (*)(int fd, const void* data, size_t n);

// Writes all n bytes of data to fd with `write`: 0, or the error number. A
// partial write goes on with the rest and a write cut short by a signal
// (EINTR) is made again; a failure that gives no error number is EIO. A
// write that takes no byte and gives no reason is a full device, ENOSPC: a
// write that stores less than it was given is the short write (a full disk),
// and it stored nothing. Async-signal-safe: the restore path of the signal
// handlers uses it. errno is what the last write left.
int Write_Whole(int fd, const void* data, size_t n, WriteCall write = ::write);

// Write_Whole with the system's write: false on failure, with errno its
// error number.
bool Write_All(int fd, const void* data, size_t n);

}  // namespace Console
