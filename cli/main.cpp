// The program: the item editor on the terminal, or the batch listing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/workbook_link.h"
#include "tables/table.h"

namespace {

// The import, or the merge, of a workbook in a file that can be read twice:
// the command line names it (not standard input) and it is a regular file
// that --format=xlsx or its first bytes make a workbook. A FIFO, a device or
// anything else is never opened here: it is read once, by Run.
bool Names_Workbook_File(const Cli::Options& o) {
  if (!o.UsageError.empty() || !o.BadOption.empty() || o.Help || o.Version) return false;
  const std::string& name = !o.ImportFile.empty() ? o.ImportFile : o.MergeFile;
  if (name.empty() || name == "-") return false;
  if (o.FormatGiven && o.Format != Tables::TableFormat::Xlsx) return false;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (o.FormatGiven) return true;
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[8];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  return n > 0 && Tables::Detect_Format(Base::Utf8Text(head, static_cast<size_t>(n))) ==
                      Tables::TableFormat::Xlsx;
}

}  // namespace

int main(int argc, char** argv) {
  // A workbook's import is quilvermarch-workbook-import's from the start:
  // it runs in this one's place before anything is opened or read, with the
  // same arguments, and does all that this program would do for it.
  if (Names_Workbook_File(Cli::Parse_Options(argc, argv))) Cli::Start_Workbook_Import(argv);
  return Cli::Run(argc, argv);
}
