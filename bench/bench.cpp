// quilvermarch-bench: the editor and, side by side, dialog --form with a
// nine-field form, each run in a pseudo-terminal of 80 x 25 (TERM=xterm-256color
// unless --term names another, LANG=C.UTF-8) on a generated data file. Prints
// one markdown table of medians.
//
//   build/quilvermarch-bench [--runs N] [--settle MS] [--term NAME]
//                            [--dialog PATH | --no-dialog] [--dump]
//
// A screen counts as settled when no byte came for the settle time; times are
// to the last byte before that silence. Every screen step is also set against
// the least bytes its changed cells need (bench/bound.h).
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bound.h"
#include "bench/pty.h"
#include "bench/workbooks.h"

namespace Bench {
namespace {

struct Options {
  int runs = 9;
  int settle_ms = 100;
  std::string build_dir;
  std::string dialog = "/usr/bin/dialog";
  bool use_dialog = true;
  bool dump = false;
  std::string term = "xterm-256color";  // TERM for both programs
  std::string scratch;                  // the folder every file of the run is in
  bool bce = true;                      // its entry has back-colour erase: the bounds' erases
};

constexpr int Bound_Ms = 15000;                  // a step that takes longer has hung
constexpr double Workbook_Bound_Kb = 24 * 1024;  // any workbook import
constexpr size_t Errors_Csv_Bytes = 16 << 20;    // the import of the memory row

// The workbooks of the memory rows, made once in the scratch folder.
std::vector<Memory_Workbook> Memory_Workbooks;

// Samples of one figure over the runs.
using Samples = std::map<std::string, std::vector<double>>;

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of the samples under `key`; NAN when there are none.
double Median_Of(const Samples& s, const std::string& key) {
  auto it = s.find(key);
  return it == s.end() ? NAN : Median(it->second);
}

double Min(const std::vector<double>& v) {
  return v.empty() ? NAN : *std::min_element(v.begin(), v.end());
}

std::string Self_Dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

bool Executable(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

int Remove_Entry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

struct Scratch {
  std::string path;
  Scratch() {
    char tmpl[] = "/tmp/quilvermarch-bench.XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~Scratch() {
    if (!path.empty()) nftw(path.c_str(), Remove_Entry, 16, FTW_DEPTH | FTW_PHYS);
  }
};

void Dump(const Options& o, const char* what, const Pty& pty, const Step& s) {
  if (!o.dump) return;
  std::string shown;
  for (char ch : s.bytes.substr(0, 400)) {
    if (static_cast<unsigned char>(ch) < 32 || ch == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(ch));
      shown += hex;
    } else {
      shown += ch;
    }
  }
  std::fprintf(stderr, "--- %s: %zu bytes, %.2f ms\n%s\n%s", what, s.bytes.size(), s.Latency_Ms(),
               shown.c_str(), pty.Screen_Text().c_str());
}

// One measured screen step: bytes, time to the last byte, and the bound.
// A step that shows a series of numbers (a watch) is bounded frame by frame:
// each new number must reach the screen.
void Record_Step(const Options& o, Samples& out, const std::string& name, const Step& s,
                 const Shot& before, const Shot& after, const Watch* watch) {
  out[name + ".bytes"].push_back(static_cast<double>(s.bytes.size()));
  out[name + ".ms"].push_back(s.Latency_Ms());
  long bound = 0;
  const Shot* from = &before;
  if (watch) {
    for (const Shot& f : watch->frames) {
      bound += Lower_Bound(*from, f, 0, false, o.bce);
      from = &f;
    }
  }
  bound += Lower_Bound(*from, after, s.bells, true, o.bce);
  out[name + ".bound"].push_back(static_cast<double>(bound));
}

// Sends the key and waits for the screen to settle; records it under `name`
// unless the name is empty.
Step Key(Pty& pty, const Options& o, Samples& out, const std::string& name, const std::string& key,
         Watch* watch = nullptr, bool wait_first = false) {
  Shot before = pty.Screen();
  const ProcStats cpu0 = Read_Proc(pty.Pid());
  Step s = pty.Send(key);
  pty.Settle(s, o.settle_ms, Bound_Ms, watch, wait_first);
  const ProcStats cpu1 = Read_Proc(pty.Pid());
  if (!name.empty() && cpu0.run_ns >= 0 && cpu1.run_ns >= 0)
    out[name + ".cpu_ms"].push_back(static_cast<double>(cpu1.run_ns - cpu0.run_ns) / 1e6);
  if (!name.empty()) {
    Record_Step(o, out, name, s, before, pty.Screen(), watch);
    Dump(o, name.c_str(), pty, s);
  }
  return s;
}

void Idle(Pty& pty, const Options& o, Samples& out) {
  // The emulator reads the bytes once the screen has settled, and only then
  // answers the program's queries (the cursor style): a terminal answers at
  // once, so the program takes the answers before the idle time starts.
  Step answers = pty.Send("");
  pty.Settle(answers, o.settle_ms, Bound_Ms);
  ProcStats a = Read_Proc(pty.Pid());
  usleep(2000 * 1000);
  ProcStats b = Read_Proc(pty.Pid());
  out["idle.ticks"].push_back(static_cast<double>(b.ticks - a.ticks));
  if (a.run_ns >= 0 && b.run_ns >= 0)
    out["idle.cpu_us"].push_back(static_cast<double>(b.run_ns - a.run_ns) / 1e3);
  out["idle.wakeups"].push_back(static_cast<double>(b.switches - a.switches));
  Step s = pty.Send("");
  pty.Settle(s, o.settle_ms, Bound_Ms);
  out["idle.bytes"].push_back(static_cast<double>(s.bytes.size()));
}

void Memory(Pty& pty, Samples& out) {
  ProcStats m = Read_Proc(pty.Pid());
  out["mem.peak_kb"].push_back(static_cast<double>(m.hwm_kb));
  out["mem.private_kb"].push_back(static_cast<double>(m.private_kb));
}

bool Start(Pty& pty, const Options& o, Samples& out, const std::vector<std::string>& argv,
           const std::string& cwd, std::string& error, std::string* paint = nullptr) {
  Shot blank = pty.Screen();
  Step s;
  if (!pty.Start(argv, cwd, s, error, o.term)) return false;
  pty.Settle(s, o.settle_ms, Bound_Ms);
  if (s.bytes.empty() || s.ended) {
    error = argv[0] + " showed no screen";
    return false;
  }
  if (paint) *paint = s.bytes;
  out["start.ms"].push_back(s.Latency_Ms());
  out["paint.bytes"].push_back(static_cast<double>(s.bytes.size()));
  out["paint.bound"].push_back(
      static_cast<double>(Lower_Bound(blank, pty.Screen(), s.bells, true, o.bce)));
  Dump(o, "first paint", pty, s);
  return true;
}

const char* const F2 = "\x1bOQ";
const char* const F4 = "\x1bOS";
const char* const F10 = "\x1b[21~";
const char* const PgUp = "\x1b[5~";

// What the disk alone costs F4: a file of the listing's size written into the
// same folder, flushed to the disk and renamed, as the listing is. The
// listing must be on the disk before it replaces the old one, and that wait
// is the disk's, not the program's.
double Disk_Ms(const std::string& dir, size_t size) {
  const std::string path = dir + "/disk-probe.tmp";
  const std::string bytes(size, 'x');
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = fsync(fd) == 0 && ok;
  close(fd);
  ok = ok && rename(path.c_str(), (dir + "/disk-probe").c_str()) == 0;
  const auto end = std::chrono::steady_clock::now();
  unlink(path.c_str());
  unlink((dir + "/disk-probe").c_str());
  return ok ? std::chrono::duration<double, std::milli>(end - start).count() : 0;
}

// The editor's first paint, which the editor's floor writes as its own.
const char* const PaintFile = "first-paint.bytes";

bool Save_Paint(const std::string& dir, const std::string& paint) {
  FILE* f = std::fopen((dir + "/" + PaintFile).c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(paint.data(), 1, paint.size(), f) == paint.size();
  return std::fclose(f) == 0 && ok;
}

bool Run_Ours(const Options& o, const std::string& dir, Samples& out, std::string& error) {
  Pty pty;
  const std::string data = dir + "/dalvex.dat";
  std::string paint;
  if (!Start(pty, o, out, {o.build_dir + "/quilvermarch", data}, dir, error, &paint)) return false;
  if (!Save_Paint(dir, paint)) {
    error = "cannot save the first paint for the floor";
    return false;
  }
  Idle(pty, o, out);
  // Field 1 (Record #) is current: Tab to Name1, type a letter, on to Price.
  Key(pty, o, out, "tab", "\t");
  Key(pty, o, out, "char", "Q");
  Key(pty, o, out, "", "\t");
  Key(pty, o, out, "", "\t");
  Key(pty, o, out, "reject", "z");  // Price takes digits only: a beep
  Step esc = Key(pty, o, out, "esc", "\x1b", nullptr, true);
  out["esc.bell_ms"].push_back(esc.Bell_Ms());
  Key(pty, o, out, "pgup", PgUp);
  // A search text that no record has, in field 9; Tab leaves it for field 1.
  for (int i = 0; i < 5; ++i) Key(pty, o, out, "", "\t");
  Key(pty, o, out, "", "NOSUCHITEM");
  Key(pty, o, out, "", "\t");
  Watch w2;
  Key(pty, o, out, "f2", F2, &w2);
  Watch w4;
  Key(pty, o, out, "f4", F4, &w4);
  auto shown = [](const Watch& w) {
    int n = 0;
    for (int i = 1; i <= 200; ++i) n += w.seen.count(i) ? 1 : 0;
    return static_cast<double>(n);
  };
  out["f2.progress"].push_back(shown(w2));
  out["f4.progress"].push_back(shown(w4));
  struct stat st;
  const bool listed = stat((dir + "/dalvex.txt").c_str(), &st) == 0;
  out["f4.file"].push_back(listed ? 1.0 : 0.0);
  if (listed) out["f4.disk_ms"].push_back(Disk_Ms(dir, static_cast<size_t>(st.st_size)));
  unlink((dir + "/dalvex.txt").c_str());
  Memory(pty, out);
  pty.Send(F10);
  int code = pty.Finish(Bound_Ms);
  if (code != 0) {
    error = "quilvermarch ended with " + std::to_string(code);
    return false;
  }
  return true;
}

// In the child of a batch step: the command in `dir`, its standard streams
// on /dev/null, traced by its parent when `traced`. Never returns.
[[noreturn]] void Exec_Batch(const std::vector<std::string>& args, const std::string& dir,
                             bool traced) {
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
  execv(argv[0], argv.data());
  _exit(127);
}

// One batch command in `dir`, its output and reports to /dev/null: the time
// from the fork to its ending and its CPU time; false when it did not end
// with 0.
bool Batch(const std::vector<std::string>& args, const std::string& dir, double& ms,
           double& cpu_ms) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) Exec_Batch(args, dir, false);
  int status = 0;
  struct rusage use {};
  if (wait4(pid, &status, 0, &use) != pid) return false;
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  cpu_ms = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a batch step as Batch does and reads its peak memory (VmHWM) at its
// end: the step is traced only so that it stops as it exits, while its memory
// is still its own (after the workbook program took its place, that
// program's). False when it did not end with `code`.
bool Batch_Peak(const std::vector<std::string>& args, const std::string& dir, int code,
                long& peak_kb) {
  peak_kb = -1;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) Exec_Batch(args, dir, true);  // the tracer sees it stop at the exec first
  int status = 0;
  // Stopped at the program's start: from here on it stops again only as it exits.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) != 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
  }
  int pass = 0;  // the signal handed on
  while (ptrace(PTRACE_CONT, pid, nullptr, pass) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFSTOPPED(status)) {
    pass = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak_kb = Read_Proc(pid).hwm_kb;
      pass = 0;
    }
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) pass = 0;
  }
  if (!WIFEXITED(status) && !WIFSIGNALED(status)) waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == code && peak_kb > 0;
}

bool Copy_File(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = in ? std::fopen(to.c_str(), "wb") : nullptr;
  bool ok = in && out;
  char buf[65536];
  size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
  if (in) std::fclose(in);
  if (out && std::fclose(out) != 0) ok = false;
  return ok;
}

// True when both files open and hold the same bytes.
bool Same_Files(const std::string& first, const std::string& second) {
  FILE* a = std::fopen(first.c_str(), "rb");
  FILE* b = std::fopen(second.c_str(), "rb");
  bool same = a && b;
  for (int ca = 0, cb = 0; same && ca != EOF;) {
    ca = std::fgetc(a);
    cb = std::fgetc(b);
    same = ca == cb;
  }
  if (a) std::fclose(a);
  if (b) std::fclose(b);
  return same;
}

// The batch modes on the same file: the listing, the CSV, JSON Lines and
// workbook exports, and imports that change all 200 records (the CSV and
// the workbook of another sample file, applied to a fresh copy of the data
// file each time); the merges of the same 200 changed records, that CSV and
// the other sample file itself over the data file.
bool Run_Batch(const Options& o, const std::string& dir, Samples& out, std::string& error) {
  const std::string program = o.build_dir + "/quilvermarch";
  const struct {
    const char* key;
    std::vector<std::string> args;
  } steps[] = {
      {"listing", {program, "--export", "dalvex.dat"}},
      {"csv", {program, "--export", "--format=csv", "--output=bench.csv", "dalvex.dat"}},
      {"jsonl", {program, "--export", "--format=jsonl", "--output=bench.jsonl", "dalvex.dat"}},
      {"import", {program, "--import=other.csv", "import.dat"}},
      {"xlsx", {program, "--export", "--format=xlsx", "--output=bench.xlsx", "dalvex.dat"}},
      {"xlsx_import", {program, "--import=other.xlsx", "import.dat"}},
      {"merge", {program, "--merge=other.csv", "--base=dalvex.dat", "import.dat"}},
      {"merge_dat", {program, "--merge=other.dat", "--base=dalvex.dat", "import.dat"}},
  };
  for (const auto& s : steps) {
    const std::string key = s.key;
    if ((key == "import" || key == "xlsx_import" || key.rfind("merge", 0) == 0) &&
        !Copy_File(dir + "/dalvex.dat", dir + "/import.dat")) {
      error = "cannot copy the data file for the import";
      return false;
    }
    double ms = 0, cpu = 0;
    if (!Batch(s.args, dir, ms, cpu)) {
      error = std::string("the batch step ") + s.key + " failed";
      return false;
    }
    out[std::string("batch.") + s.key + ".ms"].push_back(ms);
    out[std::string("batch.") + s.key + ".cpu_ms"].push_back(cpu);
  }
  // An import of 16 MiB in which every row fails: refused with 65, and its
  // peak memory.
  if (!Copy_File(dir + "/dalvex.dat", dir + "/import.dat")) {
    error = "cannot copy the data file for the import";
    return false;
  }
  long peak = 0;
  if (!Batch_Peak({program, "--import=errors.csv", "import.dat"}, dir, 65, peak)) {
    error = "the import of errors.csv did not end with 65 or was not measured";
    return false;
  }
  out["batch.errors.peak_kb"].push_back(static_cast<double>(peak));
  // An import of 16 MiB whose one text is zeros and a 2, over record 2's
  // stored "+2": refused with 65 for its length, and its peak memory.
  if (!Batch_Peak({program, "--import=zeros.csv", "import.dat"}, dir, 65, peak)) {
    error = "the import of zeros.csv did not end with 65 or was not measured";
    return false;
  }
  out["batch.zeros.peak_kb"].push_back(static_cast<double>(peak));
  // The workbooks of the memory rows, each refused.
  for (const Memory_Workbook& w : Memory_Workbooks) {
    if (!Batch_Peak({program, "--import=" + w.file, "import.dat"}, dir, w.code, peak)) {
      error = "the import of " + w.file + " did not end with " + std::to_string(w.code) +
              " or was not measured";
      return false;
    }
    out["batch." + w.key + ".peak_kb"].push_back(static_cast<double>(peak));
  }
  return true;
}

// --- The floors ---------------------------------------------------------------
// Minimal C programs that do the same work on the same libraries
// (bench/floor_*.c), run in each run beside the program: the least time and
// memory that work takes on this machine.
struct Floors {
  std::string editor, xlsx_export, xlsx_import;  // empty when not built
};

Floors Find_Floors(const Options& o) {
  Floors f;
  auto found = [&](const char* name) {
    const std::string path = o.build_dir + "/" + name;
    return Executable(path) ? path : std::string();
  };
  f.editor = found("quilvermarch-floor-editor");
  f.xlsx_export = found("quilvermarch-floor-xlsx-export");
  f.xlsx_import = found("quilvermarch-floor-xlsx-import");
  return f;
}

// The editor's floor in a pseudo-terminal as the editor runs: its start-up
// to the editor's first paint, which it writes whole, and its peak memory;
// Ctrl-C ends it.
bool Run_Floor_Editor(const Options& o, const Floors& f, const std::string& dir, Samples& out,
                      std::string& error) {
  if (f.editor.empty()) return true;
  Pty pty;
  if (!Start(pty, o, out, {f.editor, dir + "/dalvex.dat", dir + "/" + PaintFile}, dir, error))
    return false;
  Memory(pty, out);
  pty.Send("\x03");
  if (pty.Finish(Bound_Ms) != 0) {
    error = "the editor's floor did not end with 0";
    return false;
  }
  return true;
}

// The workbook's floors on the same files as the batch steps: the export of
// the data file, and the import of the other sample's workbook into a fresh
// copy, which must give the records the program's import gives.
bool Run_Workbook_Floors(const Floors& f, const std::string& dir, Samples& out,
                         std::string& error) {
  double ms = 0, cpu = 0;
  if (!f.xlsx_export.empty()) {
    if (!Batch({f.xlsx_export, "dalvex.dat", "floor.xlsx"}, dir, ms, cpu)) {
      error = "the workbook export's floor failed";
      return false;
    }
    out["batch.xlsx.ms"].push_back(ms);
    out["batch.xlsx.cpu_ms"].push_back(cpu);
  }
  if (f.xlsx_import.empty()) return true;
  if (!Copy_File(dir + "/dalvex.dat", dir + "/import.dat") ||
      !Batch({f.xlsx_import, "other.xlsx", "import.dat"}, dir, ms, cpu)) {
    error = "the workbook import's floor failed";
    return false;
  }
  out["batch.xlsx_import.ms"].push_back(ms);
  out["batch.xlsx_import.cpu_ms"].push_back(cpu);
  if (!Same_Files(dir + "/import.dat", dir + "/imported.dat")) {
    error = "the workbook import's floor wrote other records than the program";
    return false;
  }
  return true;
}

// --- The import against its C floor -------------------------------------------
// The same CSV imported into fresh copies of the data file, side by side, by
// quilvermarch and by quilvermarch-import-floor (bench/import_floor.c: the
// same protocol and flushes, nothing more), in the same folder of the same
// file system, in turns whose order alternates; each pair gives one ratio.
// False when either fails or the two files differ afterwards.
constexpr int Floor_Pairs = 5;  // pairs in each run

bool Run_Import_Floor(const Options& o, const std::string& dir, Samples& out, std::string& error) {
  const std::vector<std::string> ours = {o.build_dir + "/quilvermarch", "--import=other.csv",
                                         "ours.dat"};
  const std::vector<std::string> floor = {o.build_dir + "/quilvermarch-import-floor", "other.csv",
                                          "floor.dat"};
  for (int pair = 0; pair < Floor_Pairs; ++pair) {
    if (!Copy_File(dir + "/dalvex.dat", dir + "/ours.dat") ||
        !Copy_File(dir + "/dalvex.dat", dir + "/floor.dat")) {
      error = "cannot copy the data file for the import's floor";
      return false;
    }
    double ms = 0, cpu = 0, floor_ms = 0, floor_cpu = 0;
    const bool ours_first = pair % 2 == 0;
    bool ok = true;
    for (int turn = 0; turn < 2 && ok; ++turn)
      ok = (turn == 0) == ours_first ? Batch(ours, dir, ms, cpu)
                                     : Batch(floor, dir, floor_ms, floor_cpu);
    if (!ok) {
      error = "the import or its C floor failed";
      return false;
    }
    if (!Same_Files(dir + "/ours.dat", dir + "/floor.dat")) {
      error = "the C floor wrote other bytes than the import";
      return false;
    }
    out["floor.ours.ms"].push_back(ms);
    out["floor.ours.cpu_ms"].push_back(cpu);
    out["floor.c.ms"].push_back(floor_ms);
    out["floor.c.cpu_ms"].push_back(floor_cpu);
    out["floor.ratio"].push_back(ms / floor_ms);
  }
  return true;
}

// The file system that holds `dir`, as the system's table of mounts names
// it: "ext4 on /dev/vda, mounted at /".
std::string File_System_Of(const std::string& dir) {
  char real[PATH_MAX];
  if (!realpath(dir.c_str(), real)) return "unknown";
  const std::string path = real;
  std::FILE* mounts = std::fopen("/proc/self/mounts", "r");
  if (!mounts) return "unknown";
  std::string best, named = "unknown";
  char device[512], at[PATH_MAX], type[128];
  while (std::fscanf(mounts, "%511s %4095s %127s %*[^\n]", device, at, type) == 3) {
    const std::string point = at;
    const bool holds = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
    if (holds && point.size() >= best.size()) {
      best = point;
      named = std::string(type) + " on " + device + ", mounted at " + point;
    }
  }
  std::fclose(mounts);
  return named;
}

// The import file of the memory row: 16 MiB of CSV rows that each fail.
bool Write_Errors_Csv(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fputs("Rec,Price\n", f) >= 0;
  for (size_t n = 10; ok && n + 4 <= Errors_Csv_Bytes; n += 4) ok = std::fputs("x,1\n", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// The import file of the second memory row: 16 MiB of CSV whose one text
// is zeros and a 2, for record 2's Name2.
bool Write_Zeros_Csv(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::string head = "Rec,Name2\n2,", tail = "2\n";
  const std::string zeros(Errors_Csv_Bytes - head.size() - tail.size(), '0');
  bool ok = std::fputs(head.c_str(), f) >= 0 && std::fputs(zeros.c_str(), f) >= 0 &&
            std::fputs(tail.c_str(), f) >= 0;
  return std::fclose(f) == 0 && ok;
}

std::vector<std::string> Dialog_Form(const std::string& dialog) {
  // Nine fields laid out like the editor's, with record 1's kind of content.
  // Sorted by row: dialog draws the items in the order given.
  const char* items[][8] = {
      {"Record #", "1", "1", "1", "1", "16", "6", "6"},
      {"Name1:", "3", "1", "LONG SWORD", "3", "16", "16", "15"},
      {"Name2:", "4", "1", "SWORD", "4", "16", "16", "15"},
      {"Search String:", "4", "36", "", "4", "51", "16", "15"},
      {"Price:", "5", "1", "150", "5", "16", "7", "6"},
      {"Prob :", "6", "1", "12", "6", "16", "7", "6"},
      {"?    :", "6", "26", "0", "6", "34", "4", "3"},
      {"Description :", "8", "1", "A plain sword of good steel.", "9", "1", "66", "78"},
      {"Description :", "10", "1", "", "10", "15", "52", "78"},
  };
  std::vector<std::string> argv = {
      dialog, "--title", "Edit item", "--form", "F1:Save  PgUp:Up  PgDn:Down", "20", "76", "11"};
  for (const auto& it : items)
    for (const char* s : it) argv.push_back(s);
  return argv;
}

bool Run_Dialog(const Options& o, const std::string& dir, Samples& out, std::string& error) {
  Pty pty;
  if (!Start(pty, o, out, Dialog_Form(o.dialog), dir, error)) return false;
  Idle(pty, o, out);
  Key(pty, o, out, "char", "Q");
  // Down: the next field (Tab goes to the buttons); dialog has switched the
  // cursor keys into application mode, in which a terminal sends ESC O B.
  Key(pty, o, out, "tab", "\x1bOB");
  Key(pty, o, out, "tab_key", "\t");
  Memory(pty, out);
  Step esc = pty.Send("\x1b");
  pty.Settle(esc, o.settle_ms, Bound_Ms, nullptr, true);
  out["esc.bell_ms"].push_back(esc.First_Ms());  // dialog answers a lone Esc by ending
  pty.Finish(Bound_Ms);
  return true;
}

// --- The table ---------------------------------------------------------------

std::string Num(double v, int decimals = 0) {
  if (std::isnan(v)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Ratio(double a, double b) {
  if (std::isnan(a) || std::isnan(b) || b == 0) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", a / b);
  return buf;
}

struct Table {
  std::vector<std::vector<std::string>> rows;
  void Add(std::vector<std::string> r) { rows.push_back(std::move(r)); }
  void Print() const {
    std::printf(
        "| Measure | Quilvermarch | Lower bound | Ours / bound | dialog --form | Ours / dialog | "
        "Target | Met |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---|---|\n");
    for (const auto& r : rows) {
      std::printf("|");
      for (const auto& c : r) std::printf(" %s |", c.c_str());
      std::printf("\n");
    }
  }
};

const char* Yes(bool ok) {
  return ok ? "yes" : "**no**";
}

void Report(const Options& o, Samples& q, Samples& d, int runs_done) {
  Table t;
  const double start = Median_Of(q, "start.ms"), dstart = Median_Of(d, "start.ms");
  t.Add({"start-up to the settled first screen (ms)", Num(start, 1), "", "", Num(dstart, 1),
         Ratio(start, dstart), "<= 0.5 x dialog, run by run (below)", "below"});
  const double paint = Median_Of(q, "paint.bytes"), pbound = Median_Of(q, "paint.bound"),
               dpaint = Median_Of(d, "paint.bytes");
  t.Add({"first paint (bytes)", Num(paint), Num(pbound), Ratio(paint, pbound),
         Num(dpaint) + " (bound " + Num(Median_Of(d, "paint.bound")) + ")", Ratio(paint, dpaint),
         "<= 1.25 x bound, < dialog",
         Yes(paint <= 1.25 * pbound && (std::isnan(dpaint) || paint < dpaint))});
  struct StepRow {
    const char* key;
    const char* name;
    const char* dialog_key;  // comparable step of dialog, or nullptr
  };
  const StepRow steps[] = {
      {"char", "type one character", "char"},
      {"tab", "Tab to the next field (dialog: Down)", "tab"},
      {"reject", "rejected character (beep)", nullptr},
      {"esc", "lone Esc (beep)", nullptr},
      {"pgup", "PgUp (all nine fields change)", nullptr},
      {"f2", "F2 over 200 records, not found", nullptr},
      {"f4", "F4 export of 200 records", nullptr},
  };
  const double pgup_ms = Median_Of(q, "pgup.ms");
  for (const StepRow& s : steps) {
    const std::string k = s.key;
    const double bytes = Median_Of(q, k + ".bytes"), bound = Median_Of(q, k + ".bound");
    std::string dbytes = "-", dms = "-", dratio = "-";
    if (s.dialog_key && d.count(std::string(s.dialog_key) + ".bytes")) {
      dbytes = Num(Median_Of(d, std::string(s.dialog_key) + ".bytes"));
      dms = Num(Median_Of(d, std::string(s.dialog_key) + ".ms"), 2);
      dratio = Ratio(bytes, Median_Of(d, std::string(s.dialog_key) + ".bytes"));
    }
    t.Add({std::string(s.name) + " (bytes)", Num(bytes), Num(bound), Ratio(bytes, bound), dbytes,
           dratio, "<= 1.25 x bound", Yes(bytes <= 1.25 * bound)});
    const double ms = Median_Of(q, k + ".ms");
    std::string target = "-", met = "-";
    if (k == "f2") {
      target = "< 10 x PgUp (" + Num(10 * pgup_ms, 1) + " ms)";
      met = Yes(ms < 10 * pgup_ms);
    } else if (k == "f4") {
      // The listing waits for the disk before it replaces the old one.
      const double disk_ms = Median_Of(q, "f4.disk_ms");
      target = "< 10 x PgUp + the disk (" + Num(10 * pgup_ms + disk_ms, 1) + " ms)";
      met = Yes(ms < 10 * pgup_ms + disk_ms);
    }
    t.Add({std::string(s.name) + " (ms to the last byte; of it on a CPU " +
               Num(Median_Of(q, k + ".cpu_ms"), 2) + ")",
           Num(ms, 2), "", "", dms, "", target, met});
  }
  for (const char* k : {"f2", "f4"}) {
    const double shown = Min(q[std::string(k) + ".progress"]);
    t.Add({std::string(k == std::string("f2") ? "F2" : "F4") +
               " progress numbers 1-200 shown (fewest in a run)",
           Num(shown), "", "", "", "", "all 200", Yes(shown == 200)});
  }
  t.Add({"the disk: a file of the listing's size written, flushed and renamed beside it (ms)",
         Num(Median_Of(q, "f4.disk_ms"), 2), "", "", "", "", "-", "-"});
  t.Add({"F4 wrote dalvex.txt (runs)", Num(Min(q["f4.file"]) * runs_done) + "/" + Num(runs_done),
         "", "", "", "", "every run", Yes(Min(q["f4.file"]) == 1)});
  const double listing_ms = Median_Of(q, "batch.listing.ms");
  const struct {
    const char* key;
    const char* name;
  } batch[] = {
      {"listing", "--export: the listing of 200 records"},
      {"csv", "--export --format=csv"},
      {"jsonl", "--export --format=jsonl"},
      {"import", "--import of a CSV that changes all 200 records"},
      {"xlsx", "--export --format=xlsx (the workbook program run in its place)"},
      {"xlsx_import", "--import of a workbook that changes all 200 records"},
  };
  for (const auto& b : batch) {
    const std::string k = std::string("batch.") + b.key;
    const double ms = Median_Of(q, k + ".ms");
    const bool listing = std::string(b.key) == "listing";
    t.Add({std::string(b.name) + " (ms from the fork to the end; of it on a CPU " +
               Num(Median_Of(q, k + ".cpu_ms"), 2) + ")",
           Num(ms, 2), "", "", "-", "",
           listing ? "-" : "<= 3 x the listing (here " + Ratio(ms, listing_ms) + " x)",
           listing ? "-" : Yes(ms <= 3 * listing_ms)});
  }
  {
    // The import beside its C floor: the medians of each and of the pairs'
    // ratios, with the smallest and largest ratio.
    const auto& ratios = q["floor.ratio"];
    const double ratio = Median(ratios);
    const std::string spread =
        ratios.empty() ? "-"
                       : Num(*std::min_element(ratios.begin(), ratios.end()), 2) + " to " +
                             Num(*std::max_element(ratios.begin(), ratios.end()), 2);
    t.Add(
        {"--import of a CSV that changes all 200 records, beside a C program doing the same "
         "durable work (ms from the fork to the end, medians of " +
             std::to_string(ratios.size()) + " pairs; on a CPU " +
             Num(Median_Of(q, "floor.ours.cpu_ms"), 2) + " against " +
             Num(Median_Of(q, "floor.c.cpu_ms"), 2) + "; on " + File_System_Of(o.scratch) + ")",
         Num(Median_Of(q, "floor.ours.ms"), 2), Num(Median_Of(q, "floor.c.ms"), 2), Num(ratio, 2),
         "-", "", "<= 1.25 x the C floor (pairs " + spread + ")", Yes(ratio <= 1.25)});
  }
  {
    // The merges of the same 200 changed records, set against their import.
    const double import_ms = Median_Of(q, "batch.import.ms");
    const struct {
      const char* key;
      const char* name;
    } merges[] = {
        {"merge", "--merge of that CSV over the data file (200 records changed)"},
        {"merge_dat", "--merge of the other data file itself (200 records changed)"},
    };
    for (const auto& b : merges) {
      const std::string k = std::string("batch.") + b.key;
      const double ms = Median_Of(q, k + ".ms");
      t.Add({std::string(b.name) + " (ms from the fork to the end; of it on a CPU " +
                 Num(Median_Of(q, k + ".cpu_ms"), 2) + ")",
             Num(ms, 2), "", "", "-", "",
             "<= 1.5 x the import of the CSV (here " + Ratio(ms, import_ms) + " x)",
             Yes(ms <= 1.5 * import_ms)});
    }
  }
  {
    // The largest of the runs, against 8 MiB and three times the input.
    const auto& peaks = q["batch.errors.peak_kb"];
    const double peak = peaks.empty() ? NAN : *std::max_element(peaks.begin(), peaks.end());
    const double bound = 8 * 1024 + 3 * static_cast<double>(Errors_Csv_Bytes / 1024);
    t.Add(
        {"--import of 16 MiB of rows that all fail: peak memory, VmHWM (KiB, largest of the runs)",
         Num(peak), "", "", "-", "", "<= 8 MiB + 3 x 16 MiB (" + Num(bound) + ")",
         Yes(peak <= bound)});
    const auto& zeros = q["batch.zeros.peak_kb"];
    const double zpeak = zeros.empty() ? NAN : *std::max_element(zeros.begin(), zeros.end());
    t.Add(
        {"--import of 16 MiB whose one text is zeros and a 2 over \"+2\": peak memory, VmHWM "
         "(KiB, largest of the runs)",
         Num(zpeak), "", "", "-", "", "<= 8 MiB + 3 x 16 MiB (" + Num(bound) + ")",
         Yes(zpeak <= bound)});
  }
  for (const Memory_Workbook& w : Memory_Workbooks) {
    const auto& peaks = q["batch." + w.key + ".peak_kb"];
    const double peak = peaks.empty() ? NAN : *std::max_element(peaks.begin(), peaks.end());
    t.Add(
        {"--import of a workbook of " + w.what + ": peak memory, VmHWM (KiB, largest of the runs)",
         Num(peak), "", "", "-", "", "<= 24 MiB (" + Num(Workbook_Bound_Kb) + ")",
         Yes(peak <= Workbook_Bound_Kb)});
  }
  const double esc = Median_Of(q, "esc.bell_ms"), desc = Median_Of(d, "esc.bell_ms");
  t.Add({"lone Esc: ESC sent to BEL (dialog: to its answer) (ms)", Num(esc, 1), "", "",
         Num(desc, 1), Ratio(esc, desc), "<= 50 ms", Yes(esc >= 0 && esc <= 50)});
  const double ticks = Median_Of(q, "idle.ticks"), wake = Median_Of(q, "idle.wakeups");
  const double maxticks = q.count("idle.ticks")
                              ? *std::max_element(q["idle.ticks"].begin(), q["idle.ticks"].end())
                              : NAN;
  const double maxwake = q.count("idle.wakeups")
                             ? *std::max_element(q["idle.wakeups"].begin(), q["idle.wakeups"].end())
                             : NAN;
  t.Add({"idle 2 s: CPU (clock ticks, utime + stime)", Num(ticks), "", "",
         Num(Median_Of(d, "idle.ticks")), "", "0 (every run)", Yes(maxticks == 0)});
  t.Add({"idle 2 s: CPU (us on a CPU, schedstat)", Num(Median_Of(q, "idle.cpu_us"), 1), "", "",
         Num(Median_Of(d, "idle.cpu_us"), 1), "", "-", "-"});
  t.Add({"idle 2 s: wake-ups (context switches)", Num(wake), "", "",
         Num(Median_Of(d, "idle.wakeups")), "", "0 (every run)", Yes(maxwake == 0)});
  t.Add({"idle 2 s: bytes sent", Num(Median_Of(q, "idle.bytes")), "", "",
         Num(Median_Of(d, "idle.bytes")), "", "0", Yes(Median_Of(q, "idle.bytes") == 0)});
  const double peak = Median_Of(q, "mem.peak_kb"), dpeak = Median_Of(d, "mem.peak_kb");
  t.Add({"peak memory, VmHWM (KiB)", Num(peak), "", "", Num(dpeak), Ratio(peak, dpeak),
         "<= 0.65 x dialog, run by run (below)", "below"});
  const double priv = Median_Of(q, "mem.private_kb"), dpriv = Median_Of(d, "mem.private_kb");
  t.Add({"private memory, Private_Clean + Private_Dirty (KiB)", Num(priv), "", "", Num(dpriv),
         Ratio(priv, dpriv), "-", "-"});
  std::printf(
      "Medians of %d runs; 80 x 25, TERM=%s (%s back-colour erase), LANG=C.UTF-8; settled = %d "
      "ms without output.\n\n",
      runs_done, o.term.c_str(), o.bce ? "with" : "without", o.settle_ms);
  t.Print();
}

// --- Against dialog and the floors, run by run ---------------------------------
// A ratio of two figures taken in the same run, over the runs: its median
// and the lowest and highest of the runs.
struct Spread {
  double median = NAN, low = NAN, high = NAN;
};

Spread Run_Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0) r.push_back(a[i] / b[i]);
  Spread s;
  if (r.empty()) return s;
  s.median = Median(r);
  s.low = *std::min_element(r.begin(), r.end());
  s.high = *std::max_element(r.begin(), r.end());
  return s;
}

std::string Spread_Text(const Spread& s) {
  if (std::isnan(s.median)) return "-";
  return Num(s.median, 2) + " (" + Num(s.low, 2) + "-" + Num(s.high, 2) + ")";
}

void Report_Floors(Samples& q, Samples& d, Samples& f) {
  std::printf(
      "\nRatios of figures taken in the same run: the median of the runs and, in brackets, the "
      "lowest and the highest. The floor is a minimal C program doing the same work on the same "
      "libraries (bench/floor_*.c).\n\n");
  std::printf("| Measure | Quilvermarch | Floor | dialog --form | Ratio | Target | Met |\n");
  std::printf("|---|---:|---:|---:|---|---|---|\n");
  auto row = [&](const std::string& name, const std::string& key, int decimals, Samples& over,
                 const char* over_name, double target) {
    const Spread r = Run_Ratios(q[key], over[key]);
    const std::string met =
        std::isnan(target) || std::isnan(r.median) ? "-" : Yes(r.median <= target);
    std::printf("| %s | %s | %s | %s | Quilvermarch / %s %s | %s | %s |\n", name.c_str(),
                Num(Median_Of(q, key), decimals).c_str(), Num(Median_Of(f, key), decimals).c_str(),
                Num(Median_Of(d, key), decimals).c_str(), over_name, Spread_Text(r).c_str(),
                std::isnan(target) ? "-" : ("<= " + Num(target, 2) + " x " + over_name).c_str(),
                met.c_str());
  };
  auto floor_row = [&](const std::string& name, const std::string& key, int decimals) {
    const Spread r = Run_Ratios(f[key], d[key]);
    std::printf("| %s | | %s | %s | floor / dialog %s | - | - |\n", name.c_str(),
                Num(Median_Of(f, key), decimals).c_str(), Num(Median_Of(d, key), decimals).c_str(),
                Spread_Text(r).c_str());
  };
  row("start-up to the settled first screen (ms)", "start.ms", 2, d, "dialog", 0.5);
  floor_row("start-up: the floor (libtinfo, raw mode, the same first paint)", "start.ms", 2);
  row("start-up: Quilvermarch against the floor (ms)", "start.ms", 2, f, "floor", NAN);
  row("peak memory, VmHWM (KiB)", "mem.peak_kb", 0, d, "dialog", 0.65);
  floor_row("peak memory: the floor (KiB)", "mem.peak_kb", 0);
  row("peak memory: Quilvermarch against the floor (KiB)", "mem.peak_kb", 0, f, "floor", NAN);
  row("--export --format=xlsx (ms; floor: C on libxlsxwriter)", "batch.xlsx.ms", 2, f, "floor",
      1.25);
  row("--import of a workbook, 200 records (ms; floor: C on minizip and expat)",
      "batch.xlsx_import.ms", 2, f, "floor", 1.25);
}

int Usage(const char* why) {
  std::fprintf(stderr,
               "quilvermarch-bench: %s\nUsage: quilvermarch-bench [--runs N] [--settle MS] "
               "[--term NAME] [--build-dir DIR] [--dialog PATH | --no-dialog] [--dump]\n",
               why);
  return 64;
}

}  // namespace
}  // namespace Bench

int main(int argc, char** argv) {
  using namespace Bench;
  Options o;
  o.build_dir = Self_Dir();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--runs") {
      const char* v = value();
      o.runs = v ? std::atoi(v) : 0;
      if (o.runs < 1) return Usage("--runs needs a number of at least 1");
    } else if (a == "--settle") {
      const char* v = value();
      o.settle_ms = v ? std::atoi(v) : 0;
      if (o.settle_ms < 10) return Usage("--settle needs a number of at least 10 (ms)");
    } else if (a == "--build-dir") {
      const char* v = value();
      if (!v) return Usage("--build-dir needs a directory");
      o.build_dir = v;
    } else if (a == "--dialog") {
      const char* v = value();
      if (!v) return Usage("--dialog needs a path");
      o.dialog = v;
    } else if (a == "--term") {
      const char* v = value();
      if (!v || !*v) return Usage("--term needs a terminal type");
      o.term = v;
    } else if (a == "--no-dialog") {
      o.use_dialog = false;
    } else if (a == "--dump") {
      o.dump = true;
    } else if (a == "--help") {
      Usage("the editor beside dialog --form, in a pseudo-terminal");
      return 0;
    } else {
      return Usage(("unknown argument " + a).c_str());
    }
  }
  o.bce = Entry_Has_Bce(o.term);
  const std::string program = o.build_dir + "/quilvermarch";
  const std::string gendata = o.build_dir + "/quilvermarch-gendata";
  if (!Executable(program) || !Executable(gendata))
    return Usage(("no quilvermarch and quilvermarch-gendata in " + o.build_dir).c_str());
  if (o.use_dialog && !Executable(o.dialog)) {
    std::fprintf(stderr, "quilvermarch-bench: no %s; running without it\n", o.dialog.c_str());
    o.use_dialog = false;
  }
  Scratch dir;
  if (dir.path.empty()) return Usage("cannot make a scratch directory");
  o.scratch = dir.path;
  const std::string gen = "'" + gendata + "' '" + dir.path + "/dalvex.dat' >/dev/null";
  if (std::system(gen.c_str()) != 0) return Usage("quilvermarch-gendata failed");
  // The table that the import step applies: every record of another sample.
  const std::string other = "'" + gendata + "' --seed 2 '" + dir.path + "/other.dat' >/dev/null";
  const std::string other_csv = "cd '" + dir.path + "' && '" + program +
                                "' --export --format=csv --output=other.csv other.dat && '" +
                                program + "' --export --format=xlsx --output=other.xlsx other.dat";
  if (std::system(other.c_str()) != 0 || std::system(other_csv.c_str()) != 0)
    return Usage("cannot make the table for the import step");
  if (!Write_Errors_Csv(dir.path + "/errors.csv") || !Write_Zeros_Csv(dir.path + "/zeros.csv"))
    return Usage("cannot make the import files of the memory rows");
  Memory_Workbooks = Write_Memory_Workbooks(dir.path);
  if (Memory_Workbooks.empty()) return Usage("cannot make the workbooks of the memory rows");
  // What the workbook import's floor must give: the program's own import.
  const std::string imported = "cd '" + dir.path + "' && cp dalvex.dat imported.dat && '" +
                               program + "' --import=other.xlsx imported.dat 2>/dev/null";
  if (std::system(imported.c_str()) != 0) return Usage("cannot import the workbook of the floor");
  const Floors floors = Find_Floors(o);

  Samples ours, theirs, floor;
  int done = 0;
  for (int run = 0; run < o.runs; ++run) {
    std::string error;
    if (!Run_Ours(o, dir.path, ours, error) ||
        !Run_Floor_Editor(o, floors, dir.path, floor, error)) {
      std::fprintf(stderr, "quilvermarch-bench: run %d: %s\n", run + 1, error.c_str());
      return 1;
    }
    if (!Run_Batch(o, dir.path, ours, error) || !Run_Import_Floor(o, dir.path, ours, error) ||
        !Run_Workbook_Floors(floors, dir.path, floor, error)) {
      std::fprintf(stderr, "quilvermarch-bench: run %d: %s\n", run + 1, error.c_str());
      return 1;
    }
    if (o.use_dialog && !Run_Dialog(o, dir.path, theirs, error)) {
      std::fprintf(stderr, "quilvermarch-bench: run %d: %s\n", run + 1, error.c_str());
      return 1;
    }
    ++done;
    std::fprintf(stderr, "run %d of %d done\n", done, o.runs);
  }
  Report(o, ours, theirs, done);
  Report_Floors(ours, theirs, floor);
  return 0;
}
