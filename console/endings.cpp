// The ending signals: one table, one handler. Whatever the program is doing
// (the editor with its terminal, a batch mode writing a new file), a signal
// whose default action ends the process first puts the terminal back and
// removes the new files, then ends the process as the signal would have.
#include "console/endings.h"

#include <cerrno>

#include "console/seam.h"
#include "console/trace.h"

namespace Console {
namespace {

using T = Ending_Treatment;

// Every signal whose default action is Term or Core in signal(7), but
// SIGKILL, which no program can catch (SIGSTOP only stops).
constexpr Ending_Row Table[] = {
    {SIGHUP, "SIGHUP", T::End},  // the terminal went away
    {SIGINT, "SIGINT", T::Break},
    {SIGQUIT, "SIGQUIT", T::End},
    {SIGILL, "SIGILL", T::End},
    {SIGTRAP, "SIGTRAP", T::End},
    {SIGABRT, "SIGABRT", T::End},
    {SIGBUS, "SIGBUS", T::End},
    {SIGFPE, "SIGFPE", T::End},
    {SIGUSR1, "SIGUSR1", T::End},
    {SIGSEGV, "SIGSEGV", T::End},
    {SIGUSR2, "SIGUSR2", T::End},
    {SIGPIPE, "SIGPIPE", T::Closed_Reader},
    {SIGALRM, "SIGALRM", T::End},
    {SIGTERM, "SIGTERM", T::End},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT", T::End},
#endif
    {SIGXCPU, "SIGXCPU", T::End},
    {SIGXFSZ, "SIGXFSZ", T::Write_Fails},
    {SIGVTALRM, "SIGVTALRM", T::End},
    {SIGPROF, "SIGPROF", T::End},
    {SIGIO, "SIGIO", T::End},  // also SIGPOLL
#ifdef SIGPWR
    {SIGPWR, "SIGPWR", T::End},
#endif
    {SIGSYS, "SIGSYS", T::End},
    {RealTimeSignals, "SIGRTMIN..SIGRTMAX", T::End},
};

// --- State the handler reads: written with every signal held off, or before
// the handlers are installed.

// What each signal's action was before the guard changed it.
struct sigaction before[NSIG];
volatile sig_atomic_t changed[NSIG];
void (*volatile jobs[2])() = {nullptr, nullptr};  // in the order of Ending_Job
char alt_stack[64 * 1024];
stack_t stack_before;        // the alternate stack before ours
bool stack_changed = false;  // ours is in place

bool In_Row(const Ending_Row& row, int sig) {
  if (row.signal != RealTimeSignals) return row.signal == sig;
  return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

// Calls `f` with every signal number of the table, and the row it is in.
template <typename F>
void For_Each_Signal(F f) {
  for (const Ending_Row& row : Table) {
    if (row.signal != RealTimeSignals) {
      f(row.signal, row);
      continue;
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig, row);
  }
}

// The one ending path. The handler that was there before ours (a
// sanitizer's, which reports the crash) gets the signal as it came, once the
// terminal is back and the new files are gone.
void On_Ending_Signal(int sig, siginfo_t* info, void* context) {
  if (Trace::On()) {
    const Ending_Row* row = Ending_Row_Of(sig);
    Trace::Signal(sig, row ? row->name : "");
  }
  for (void (*job)() : jobs)
    if (job) job();
  const int saved_errno = errno;
  if (sig > 0 && sig < NSIG && changed[sig]) {
    const struct sigaction& was = before[sig];
    if (was.sa_flags & SA_SIGINFO) {
      if (was.sa_sigaction) was.sa_sigaction(sig, info, context);
    } else if (was.sa_handler != SIG_DFL && was.sa_handler != SIG_IGN) {
      was.sa_handler(sig);
    }
  }
  signal(sig, SIG_DFL);
  errno = saved_errno;
  raise(sig);  // delivered when the handler returns: the status is 128 + sig
}

// Sets the action of `sig`, keeping the one it had before; the error number
// when it is refused, else 0.
int Set_Action(int sig, const struct sigaction& action) {
  struct sigaction was {};
  if (seam.signals.set_action(sig, &action, &was) != 0) return errno;
  before[sig] = was;
  changed[sig] = 1;
  return 0;
}

}  // namespace

std::span<const Ending_Row> Ending_Table() {
  return Table;
}

const Ending_Row* Ending_Row_Of(int sig) {
  for (const Ending_Row& row : Table)
    if (In_Row(row, sig)) return &row;
  return nullptr;
}

Signal_Refusal Guard_Ending_Signals(Ending_Mode mode, void (*on_break)(int)) {
  // Every signal held off while the actions and what they were change, so
  // that the handler never finds the two apart.
  SignalsHeld held;
  Release_Ending_Signals();
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  if (seam.signals.alt_stack(&ss, &stack_before) != 0) return {errno, 0};
  stack_changed = true;

  struct sigaction ending {};
  sigfillset(&ending.sa_mask);
  ending.sa_flags = SA_ONSTACK | SA_SIGINFO;
  ending.sa_sigaction = On_Ending_Signal;
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  struct sigaction brk {};
  sigemptyset(&brk.sa_mask);
  brk.sa_flags = SA_RESTART;
  brk.sa_handler = on_break;

  const bool terminal = mode == Ending_Mode::Terminal;
  Signal_Refusal refused;
  For_Each_Signal([&](int sig, const Ending_Row& row) {
    if (refused.error != 0) return;
    if (!terminal) {
      // A signal ignored by whoever started the program stays ignored.
      struct sigaction now {};
      if (seam.signals.set_action(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
    }
    const struct sigaction* action = &ending;
    switch (row.treatment) {
      case T::End:
        break;
      case T::Break:
        if (terminal && on_break) action = &brk;
        break;
      case T::Closed_Reader:
        if (terminal) action = &ignore;
        break;
      case T::Write_Fails:
        action = &ignore;
        break;
    }
    if (const int error = Set_Action(sig, *action)) refused = {error, sig};
  });
  // A refusal leaves every action and the stack as they were.
  if (refused.error != 0) Release_Ending_Signals();
  return refused;
}

void Release_Ending_Signals() {
  SignalsHeld held;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!changed[sig]) continue;
    changed[sig] = 0;
    sigaction(sig, &before[sig], nullptr);
  }
  if (stack_changed) {
    stack_changed = false;
    // Refused only while a handler runs on our stack, which never calls this.
    sigaltstack(&stack_before, nullptr);
  }
}

void Ignore_Write_Failure_Signals() {
  SignalsHeld held;
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  For_Each_Signal([&](int sig, const Ending_Row& row) {
    if (row.treatment == T::Write_Fails && !changed[sig]) Set_Action(sig, ignore);
  });
}

void Set_Ending_Job(Ending_Job job, void (*run)()) {
  jobs[static_cast<int>(job)] = run;
}

void Add_Ending_Signals(sigset_t& set) {
  For_Each_Signal([&](int sig, const Ending_Row& row) {
    if (row.treatment != T::Write_Fails) sigaddset(&set, sig);
  });
}

SignalsHeld::SignalsHeld(Held which) {
  sigset_t set;
  if (which == Held::All) {
    sigfillset(&set);
  } else {
    sigemptyset(&set);
    Add_Ending_Signals(set);
  }
  sigprocmask(SIG_BLOCK, &set, &Old);
}

SignalsHeld::~SignalsHeld() {
  sigprocmask(SIG_SETMASK, &Old, nullptr);
}

}  // namespace Console
