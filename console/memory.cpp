// The memory the system can still give, as the console reports it.
#include <sys/sysinfo.h>

#include <cstdio>

#include "console/backend.h"

namespace Console {

double System_Memory_Available() {
  // MemAvailable counts what can be had without swapping, page cache included.
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kb = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(f);
    if (found) return static_cast<double>(kb) * 1024.0;
  }
  struct sysinfo info;
  if (sysinfo(&info) == 0) {
    return static_cast<double>(info.freeram) * static_cast<double>(info.mem_unit);
  }
  return 0.0;
}

}  // namespace Console
