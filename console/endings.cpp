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

using T = EndingTreatment;

// Every signal whose default action is Term or Core in signal(7), but
// SIGKILL, which no program can catch (SIGSTOP only stops).
constexpr EndingRow Table[] = {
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
    {SIGPIPE, "SIGPIPE", T::ClosedReader},
    {SIGALRM, "SIGALRM", T::End},
    {SIGTERM, "SIGTERM", T::End},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT", T::End},
#endif
    {SIGXCPU, "SIGXCPU", T::End},
    {SIGXFSZ, "SIGXFSZ", T::WriteFails},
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
struct sigaction Before[NSIG];
volatile sig_atomic_t Changed[NSIG];
void (*volatile Jobs[2])() = {nullptr, nullptr};  // in the order of EndingJob
char AltStack[64 * 1024];
stack_t StackBefore;        // the alternate stack before ours
bool StackChanged = false;  // ours is in place

bool In_Row(const EndingRow& row, int sig) {
  if (row.Signal != RealTimeSignals) return row.Signal == sig;
  return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

// Calls `f` with every signal number of the table, and the row it is in.
template <typename F>
void For_Each_Signal(F f) {
  for (const EndingRow& row : Table) {
    if (row.Signal != RealTimeSignals) {
      f(row.Signal, row);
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
    const EndingRow* row = Ending_Row_Of(sig);
    Trace::Signal(sig, row ? row->Name : "");
  }
  for (void (*job)() : Jobs)
    if (job) job();
  const int saved_errno = errno;
  if (sig > 0 && sig < NSIG && Changed[sig]) {
    const struct sigaction& was = Before[sig];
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
  if (Seam.Signals.SetAction(sig, &action, &was) != 0) return errno;
  Before[sig] = was;
  Changed[sig] = 1;
  return 0;
}

}  // namespace

std::span<const EndingRow> Ending_Table() {
  return Table;
}

const EndingRow* Ending_Row_Of(int sig) {
  for (const EndingRow& row : Table)
    if (In_Row(row, sig)) return &row;
  return nullptr;
}

SignalRefusal Guard_Ending_Signals(EndingMode mode, void (*on_break)(int)) {
  // Every signal held off while the actions and what they were change, so
  // that the handler never finds the two apart.
  SignalsHeld held;
  Release_Ending_Signals();
  stack_t ss{};
  ss.ss_sp = AltStack;
  ss.ss_size = sizeof AltStack;
  if (Seam.Signals.AltStack(&ss, &StackBefore) != 0) return {errno, 0};
  StackChanged = true;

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

  const bool terminal = mode == EndingMode::Terminal;
  SignalRefusal refused;
  For_Each_Signal([&](int sig, const EndingRow& row) {
    if (refused.Error != 0) return;
    if (!terminal) {
      // A signal ignored by whoever started the program stays ignored.
      struct sigaction now {};
      if (Seam.Signals.SetAction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
    }
    const struct sigaction* action = &ending;
    switch (row.Treatment) {
      case T::End:
        break;
      case T::Break:
        if (terminal && on_break) action = &brk;
        break;
      case T::ClosedReader:
        if (terminal) action = &ignore;
        break;
      case T::WriteFails:
        action = &ignore;
        break;
    }
    if (const int error = Set_Action(sig, *action)) refused = {error, sig};
  });
  // A refusal leaves every action and the stack as they were.
  if (refused.Error != 0) Release_Ending_Signals();
  return refused;
}

void Release_Ending_Signals() {
  SignalsHeld held;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!Changed[sig]) continue;
    Changed[sig] = 0;
    sigaction(sig, &Before[sig], nullptr);
  }
  if (StackChanged) {
    StackChanged = false;
    // Refused only while a handler runs on our stack, which never calls this.
    sigaltstack(&StackBefore, nullptr);
  }
}

void Ignore_Write_Failure_Signals() {
  SignalsHeld held;
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  For_Each_Signal([&](int sig, const EndingRow& row) {
    if (row.Treatment == T::WriteFails && !Changed[sig]) Set_Action(sig, ignore);
  });
}

void Set_Ending_Job(EndingJob job, void (*run)()) {
  Jobs[static_cast<int>(job)] = run;
}

void Add_Ending_Signals(sigset_t& set) {
  For_Each_Signal([&](int sig, const EndingRow& row) {
    if (row.Treatment != T::WriteFails) sigaddset(&set, sig);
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
