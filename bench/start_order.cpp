// quilvermarch-start-order: the functions of the program's own file that the
// editor runs in the benchmark's session (its start, the keys, F2, F4 twice, F10),
// one mangled name a line in the order they first ran, for the link to lay
// them side by side (cmake/editor-start.order).
//
// The program runs in an 80 x 25 pseudo-terminal whose emulator answers its
// questions, as in the benchmark, traced: every function of its file starts
// with a breakpoint, and each breakpoint taken is noted and removed, so that
// the program runs at nearly its speed and every function shows once.
//
// Usage: quilvermarch-start-order [--term NAME] [--compiler TEXT] [--check LIST]
//                                 PROGRAM DATAFILE
// --compiler names the compiler that built PROGRAM, as the list records it.
// With --check, prints nothing of the list and ends with 1, naming them, when
// functions that ran are not in LIST (the test build.start_order_complete);
// it says "skipped" and ends with 0 when LIST was made with another compiler
// or the system lets no program trace its child.
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pty/driver.h"

namespace {

// The function symbols of an ELF file: address, then every name there.
using Functions = std::map<uint64_t, std::vector<std::string>>;

bool Read_Functions(const std::string& path, Functions& out, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED || size < sizeof(Elf64_Ehdr)) {
    error = path + ": not a readable ELF file";
    return false;
  }
  const auto* base = static_cast<const unsigned char*>(map);
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
      eh->e_shoff == 0 || eh->e_shoff + eh->e_shnum * sizeof(Elf64_Shdr) > size) {
    error = path + ": not a 64-bit ELF file with sections";
    return false;
  }
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum) continue;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
    const char* names = reinterpret_cast<const char*>(base + sh[sh[i].sh_link].sh_offset);
    const size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
    for (size_t s = 0; s < count; ++s) {
      if (ELF64_ST_TYPE(syms[s].st_info) != STT_FUNC || syms[s].st_shndx == SHN_UNDEF ||
          syms[s].st_value == 0 || syms[s].st_size == 0)
        continue;
      out[syms[s].st_value].push_back(names + syms[s].st_name);
    }
  }
  munmap(map, size);
  if (out.empty()) error = path + ": no function symbols (a stripped program?)";
  return !out.empty();
}

// Where the kernel put the program's file: the start of its mapping at offset 0.
uint64_t Load_Base(pid_t pid, const std::string& path) {
  char real[4096];
  const ssize_t n = readlink(path.c_str(), real, sizeof real - 1);
  const std::string want = n > 0 ? std::string(real, static_cast<size_t>(n)) : path;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long lo = 0, hi = 0, off = 0;
    char perms[8] = {}, file[4096] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %*s %*s %4095s", &lo, &hi, perms, &off, file) ==
            5 &&
        off == 0 && (want == file || path == file))
      return lo;
  }
  return 0;
}

struct Tracer {
  pid_t pid = -1;
  int mem = -1;
  uint64_t base = 0;
  std::map<uint64_t, unsigned char> armed;  // breakpoint address: the byte it replaced
  std::vector<uint64_t> order;              // symbol addresses in the order they ran
};

bool Arm(Tracer& t, const Functions& functions) {
  for (const auto& f : functions) {
    const uint64_t at = t.base + f.first;
    unsigned char byte = 0;
    const unsigned char trap = 0xCC;
    if (pread(t.mem, &byte, 1, static_cast<off_t>(at)) != 1 ||
        pwrite(t.mem, &trap, 1, static_cast<off_t>(at)) != 1)
      return false;
    t.armed[at] = byte;
  }
  return true;
}

// One stop of the traced program: a breakpoint taken is noted, put back and
// run; any other signal is handed on. False once the program has ended.
bool Handle_Stop(Tracer& t, int status) {
  if (WIFEXITED(status) || WIFSIGNALED(status)) return false;
  if (!WIFSTOPPED(status)) return true;
  int signal_to_pass = WSTOPSIG(status);
  if (signal_to_pass == SIGTRAP) {
    signal_to_pass = 0;
    user_regs_struct regs{};
    ptrace(PTRACE_GETREGS, t.pid, nullptr, &regs);
    const auto hit = t.armed.find(regs.rip - 1);
    if (hit != t.armed.end()) {
      if (pwrite(t.mem, &hit->second, 1, static_cast<off_t>(hit->first)) != 1) return false;
      regs.rip -= 1;
      ptrace(PTRACE_SETREGS, t.pid, nullptr, &regs);
      t.order.push_back(hit->first - t.base);
      t.armed.erase(hit);
    }
  }
  ptrace(PTRACE_CONT, t.pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_to_pass)));
  return true;
}

// Runs the traced program and the terminal until no byte came for
// settle_ms; false once the program has ended.
bool Settle(Tracer& t, Pty_Driver::Emulator& emu, int master, int settle_ms) {
  int64_t last = Pty_Driver::Now_Ns();
  for (;;) {
    int status = 0;
    const pid_t w = waitpid(t.pid, &status, WNOHANG | __WALL);
    if (w == t.pid) {
      if (!Handle_Stop(t, status)) return false;
      continue;
    }
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 1) > 0) {
      char buf[65536];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        Pty_Driver::Feed(emu, buf, static_cast<size_t>(n));
        last = Pty_Driver::Now_Ns();
      }
    }
    if (Pty_Driver::Now_Ns() - last > int64_t(settle_ms) * 1000000) return true;
  }
}

// What the tool was asked.
struct Arguments {
  std::string term = "xterm-256color";
  std::string compiler;  // as the list names it, "" for none
  std::string check;     // the list to check, "" to print one
  std::string program;   // absolute: the program runs in the data file's folder
  std::string data;
};

bool Parse_Arguments(int argc, char** argv, Arguments& a) {
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    std::string* const value = std::strcmp(argv[first], "--term") == 0       ? &a.term
                               : std::strcmp(argv[first], "--compiler") == 0 ? &a.compiler
                               : std::strcmp(argv[first], "--check") == 0    ? &a.check
                                                                             : nullptr;
    if (!value) break;
    *value = argv[first + 1];
  }
  if (argc - first != 2) return false;
  char* const absolute = realpath(argv[first], nullptr);
  a.program = absolute ? absolute : argv[first];
  std::free(absolute);
  a.data = argv[first + 1];
  return true;
}

// The traced side's exit code when the system refuses it a tracer.
constexpr int NotTraceable = 126;

enum class Traced { Done, NotPermitted, Failed };

// Starts the program on `a.data` in a pseudo-terminal, traced and stopped at
// its exec with a breakpoint on every function of `functions`; `child` is
// its terminal.
Traced Start_Traced(const Arguments& a, const Functions& functions, Pty_Driver::Spawn_Options& o,
                    Pty_Driver::Child& child, Tracer& t) {
  const size_t slash = a.data.rfind('/');
  o.path = "/proc/self/exe";
  o.args = {"--traced", a.program, a.data.substr(slash == std::string::npos ? 0 : slash + 1)};
  o.cwd = slash == std::string::npos ? "" : a.data.substr(0, slash);
  o.env = {"TERM=" + a.term};
  std::string error;
  if (!Pty_Driver::Spawn(o, child, error)) {
    std::fprintf(stderr, "quilvermarch-start-order: %s\n", error.c_str());
    return Traced::Failed;
  }
  close(child.slave);
  t.pid = child.pid;
  int status = 0;
  // The first stop is the program's exec: its file is mapped, nothing of it has run.
  if (waitpid(t.pid, &status, __WALL) != t.pid || !WIFSTOPPED(status)) {
    close(child.master);
    if (WIFEXITED(status) && WEXITSTATUS(status) == NotTraceable) return Traced::NotPermitted;
    std::fprintf(stderr, "quilvermarch-start-order: %s did not start\n", a.program.c_str());
    return Traced::Failed;
  }
  ptrace(PTRACE_SETOPTIONS, t.pid, nullptr, reinterpret_cast<void*>(PTRACE_O_EXITKILL));
  t.base = Load_Base(t.pid, a.program);
  t.mem = open(("/proc/" + std::to_string(t.pid) + "/mem").c_str(), O_RDWR | O_CLOEXEC);
  if (t.base == 0 || t.mem < 0 || !Arm(t, functions)) {
    std::fprintf(stderr, "quilvermarch-start-order: cannot set the breakpoints in %s\n",
                 a.program.c_str());
    kill(t.pid, SIGKILL);
    close(child.master);
    return Traced::Failed;
  }
  return Traced::Done;
}

// Runs the program through the session, traced: the addresses of its
// functions in the order they first ran. Failed, said on standard error,
// when it could not.
Traced Trace_Session(const Arguments& a, const Functions& functions, std::vector<uint64_t>& order) {
  Pty_Driver::Spawn_Options o;
  Pty_Driver::Child child;
  Tracer t;
  const Traced started = Start_Traced(a, functions, o, child, t);
  if (started != Traced::Done) return started;
  ptrace(PTRACE_CONT, t.pid, nullptr, nullptr);
  Pty_Driver::Emulator emu;
  Pty_Driver::Open(emu, o.rows, o.cols);
  emu.answer_fd = child.master;
  // The benchmark's session (bench.cpp, Run_Ours), F4 once more (which
  // replaces the listing the first one wrote), then F10.
  const std::vector<std::string> session = {
      "\t", "Q",  "\t", "\t",         "z",  "\x1b",   "\x1b[5~", "\t",     "\t",
      "\t", "\t", "\t", "NOSUCHITEM", "\t", "\x1bOQ", "\x1bOS",  "\x1bOS", "\x1b[21~"};
  bool running = Settle(t, emu, child.master, 300);
  for (size_t k = 0; running && k < session.size(); ++k) {
    if (write(child.master, session[k].data(), session[k].size()) < 0) break;
    running = Settle(t, emu, child.master, 200);
  }
  Pty_Driver::Close(emu);
  close(child.master);
  close(t.mem);
  if (running) {
    int status = 0;
    kill(t.pid, SIGKILL);
    waitpid(t.pid, &status, __WALL);
    std::fprintf(stderr, "quilvermarch-start-order: the program did not end after F10\n");
    return Traced::Failed;
  }
  order = t.order;
  return Traced::Done;
}

// The names of the functions that ran, each once, in the order they first ran.
std::vector<std::string> Names_In_Order(const std::vector<uint64_t>& order,
                                        const Functions& functions) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (uint64_t at : order)
    for (const std::string& name : functions.at(at))
      if (seen.insert(name).second) names.push_back(name);
  return names;
}

void Print_List(const std::vector<std::string>& names, const std::string& term,
                const std::string& compiler) {
  std::printf(
      "# The functions of quilvermarch that the editor runs from its start through the\n"
      "# benchmark's session (TERM=%s) and a second F4, in the order they first\n"
      "# ran: the link lays them side by side (cmake/start_order.cmake). Made by\n"
      "# quilvermarch-start-order; `cmake --build build --target start-order` makes it anew.\n",
      term.c_str());
  // The names are the compiler's (its clones and what it inlines): the
  // tests check the list only against a program built by the same one.
  if (!compiler.empty()) std::printf("# compiler: %s\n", compiler.c_str());
  for (const std::string& name : names) std::printf("%s\n", name.c_str());
}

// The names of the list `path` and the compiler it was made with ("" when
// it names none); false, said on standard error, when it cannot be read.
bool Read_List(const std::string& path, std::set<std::string>& listed, std::string& compiler) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "quilvermarch-start-order: cannot read %s\n", path.c_str());
    return false;
  }
  const std::string stamp = "# compiler: ";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, stamp.size(), stamp) == 0) compiler = line.substr(stamp.size());
    if (!line.empty() && line[0] != '#') listed.insert(line);
  }
  return true;
}

// 0 when every function that ran is in the list `path` (its names
// `listed`); else 1, naming them.
int Check_List(const std::string& path, const std::set<std::string>& listed,
               const std::vector<std::string>& names) {
  std::vector<std::string> unlisted;
  for (const std::string& name : names)
    if (!listed.count(name)) unlisted.push_back(name);
  if (unlisted.empty()) {
    std::printf("all %zu functions the editor ran are in %s\n", names.size(), path.c_str());
    return 0;
  }
  std::fprintf(stderr, "%zu functions the editor ran are not in %s:\n", unlisted.size(),
               path.c_str());
  for (const std::string& name : unlisted) std::fprintf(stderr, "  %s\n", name.c_str());
  std::fprintf(stderr,
               "The list is out of date (a function renamed, added or moved): `cmake --build "
               "build --target start-order` makes it anew from the program as it is now; "
               "commit cmake/editor-start.order.\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The traced side: asks to be traced, then becomes the program.
  if (argc >= 3 && std::strcmp(argv[1], "--traced") == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(NotTraceable);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  Arguments a;
  if (!Parse_Arguments(argc, argv, a)) {
    std::fprintf(stderr,
                 "usage: %s [--term NAME] [--compiler TEXT] [--check LIST] PROGRAM DATAFILE\n",
                 argv[0]);
    return 64;
  }
  std::set<std::string> listed;
  if (!a.check.empty()) {
    std::string made_with;
    if (!Read_List(a.check, listed, made_with)) return 1;
    if (!made_with.empty() && !a.compiler.empty() && made_with != a.compiler) {
      std::printf(
          "skipped: %s was made with %s, this build's compiler is %s; `cmake --build "
          "build --target start-order` makes it anew\n",
          a.check.c_str(), made_with.c_str(), a.compiler.c_str());
      return 0;
    }
  }
  Functions functions;
  std::string error;
  if (!Read_Functions(a.program, functions, error)) {
    std::fprintf(stderr, "quilvermarch-start-order: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint64_t> order;
  const Traced traced = Trace_Session(a, functions, order);
  if (traced == Traced::NotPermitted) {
    std::printf("skipped: this system does not let a program trace its child (ptrace)\n");
    return 0;
  }
  if (traced != Traced::Done) return 1;
  const std::vector<std::string> names = Names_In_Order(order, functions);
  if (!a.check.empty()) return Check_List(a.check, listed, names);
  Print_List(names, a.term, a.compiler);
  return 0;
}
