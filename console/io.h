// Writing to a file descriptor, for every layer: the terminal, standard output
// and standard error, the data files.
#pragma once

#include <cstddef>

namespace Console {

// Writes all n bytes to fd, going on after a partial write and after a signal
// (EINTR). False on failure with errno telling why (EIO when write() took no
// byte). Async-signal-safe: the restore path of the signal handlers uses it.
bool Write_All(int fd, const void* data, size_t n);

}  // namespace Console
