// The signals whose default action ends a process, found by trying each one
// on a child process rather than read from any list of the program's: what
// the platform layer's table of ending signals is held against, and what the
// tests of every ending send.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Test_Signals {

// Every signal a program may catch (one the C library keeps for itself is
// refused by sigaction) that ends a child left with its default action;
// SIGKILL and SIGSTOP, which no program can catch, are not tried. A signal
// that stops the child instead is no ending.
inline std::vector<int> Signals_That_End_A_Process() {
  std::vector<int> found;
  std::fflush(nullptr);
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    struct sigaction now {};
    if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &now) != 0) continue;
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      sigprocmask(SIG_UNBLOCK, &one, nullptr);
      raise(sig);
      _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, WUNTRACED) != pid) continue;
    if (WIFSTOPPED(status)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      continue;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == sig) found.push_back(sig);
  }
  return found;
}

// "SIGPWR (30)": for failure messages.
inline std::string Signal_Name(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  std::string name = abbrev ? std::string("SIG") + abbrev : "signal";
  if (!abbrev && sig >= SIGRTMIN && sig <= SIGRTMAX)
    name = "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
  return name + " (" + std::to_string(sig) + ")";
}

}  // namespace Test_Signals
