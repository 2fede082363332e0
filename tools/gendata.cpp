// quilvermarch-gendata: writes a sample item data file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sample_data.h"

namespace {

// Turns the command line into settings, has the whole file built in memory and only then opens
// OUTPUT, so a bad command line leaves an existing file untouched. A usage error exits with 64, a
// failed write with 1.
const char* const Usage =
    "Usage: quilvermarch-gendata [--seed N] [--records N] [--bytes N] OUTPUT\n"
    "Write a sample Ostrakmoor item data file: record 0 and 200 invented items\n"
    "(39,195 bytes), the same bytes for the same seed.\n"
    "  --seed N     another set of items (default 1)\n"
    "  --records N  write N item records (0-1000, default 200)\n"
    "  --bytes N    cut or extend the file to N bytes (test fixtures)\n"
    "  --help       show this help\n";

bool Number(const char* s, long long min, long long max, long long& out) {
  // An empty text would otherwise pass as 0, since strtoll stops at its end without an error.
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but doesn't clear it on success, so an older error would look
  // like a bad number.
  errno = 0;
  long long v = std::strtoll(s, &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

int Usage_Error(const std::string& what) {
  std::fprintf(stderr, "quilvermarch-gendata: %s\n%s", what.c_str(), Usage);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  SampleData::Settings s;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long long v = 0;
    if (a == "--help") {
      std::fputs(Usage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (a == "--seed" || a == "--records" || a == "--bytes") {
      // The seed's limit is the largest uint32_t, so the cast below loses nothing.
      const long long max = a == "--seed" ? 0xFFFFFFFFll : a == "--records" ? 1000 : 1ll << 30;
      if (i + 1 >= argc || !Number(argv[i + 1], 0, max, v))
        return Usage_Error("bad or missing number after " + a);
      ++i;
      if (a == "--seed") s.seed = static_cast<uint32_t>(v);
      if (a == "--records") s.records = static_cast<int>(v);
      // 0 is a real length and gives an empty file; without the option the default of -1 keeps the
      // natural length.
      if (a == "--bytes") s.bytes = v;
      continue;
    }
    // A lone "-" passes as a file name.
    if (a.size() > 1 && a[0] == '-') return Usage_Error("unknown option " + a);
    if (output) return Usage_Error("more than one OUTPUT");
    output = argv[i];
  }
  if (!output) return Usage_Error("no OUTPUT given");

  const std::vector<uint8_t> file = SampleData::Build(s);
  std::FILE* f = std::fopen(output, "wb");
  if (!f) {
    std::fprintf(stderr, "quilvermarch-gendata: %s: %s\n", output, std::strerror(errno));
    return 1;
  }
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose comes first in the test so that it runs after a short write too; it also reports
  // buffered bytes that fail to reach the file.
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "quilvermarch-gendata: %s: %s\n", output, std::strerror(errno));
    return 1;
  }
  return 0;
}
