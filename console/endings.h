// The signals that end the process, for every layer: one table of every
// signal whose default action ends it, each with what the program does with
// it, and the one handler that puts the terminal back and removes the new
// files before the signal ends the process.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace Console {

// What the program does with an ending signal.
enum class EndingTreatment {
  // The ending jobs (the terminal put back, the new files removed), then the
  // signal's own ending: the shell sees 128 + N.
  End,
  // SIGINT, the Ctrl-Break: while the terminal session runs, its handler
  // notes it and the next key read ends the program with exit code 255;
  // without a terminal (the batch modes) an End.
  Break,
  // SIGPIPE: ignored while the terminal session runs, so a write to a reader
  // that went away fails with EPIPE and its report; without a terminal an
  // End, as in any pipeline.
  ClosedReader,
  // SIGXFSZ: ignored, so a write past the file size limit fails with EFBIG
  // and its report.
  WriteFails,
};

// The row of the real-time signals, SIGRTMIN to SIGRTMAX: the C library
// tells their numbers only at run time.
constexpr int RealTimeSignals = 0;

struct EndingRow {
  int Signal;  // its number, or RealTimeSignals
  const char* Name;
  EndingTreatment Treatment;
};

// Every signal whose default action ends the process (signal(7): Term and
// Core), SIGKILL and SIGSTOP aside, which no program can catch.
std::span<const EndingRow> Ending_Table();
// The row of `sig`; nullptr when its default action does not end the process.
const EndingRow* Ending_Row_Of(int sig);

// Who takes the ending signals.
enum class EndingMode {
  // The terminal session: every ending signal is taken, even one ignored at
  // the start, since the terminal must come back; SIGINT goes to `on_break`
  // (without one it ends the program like the others).
  Terminal,
  // No terminal (the batch modes): a signal ignored by whoever started the
  // program stays ignored.
  Batch,
};
// What the system refused while the guard was set up: its error number (0:
// nothing was refused) and the signal whose action it refused (0: the
// alternate stack).
struct SignalRefusal {
  int Error = 0;
  int Signal = 0;
};
// Installs the handlers the table gives for this mode, with every signal held
// off while the ending handler runs and an alternate stack for it (a crash by
// stack overflow still reaches it). Called again, it first puts back what it
// changed. When the system refuses the stack or an action, every action and
// the stack are put back as they were and the refusal is returned.
SignalRefusal Guard_Ending_Signals(EndingMode mode, void (*on_break)(int) = nullptr);
// Puts back every handler that Guard_Ending_Signals changed, and the
// alternate stack there was before.
void Release_Ending_Signals();
// The signals the table ignores in every mode (WriteFails: SIGXFSZ) ignored
// from here on, before any file is written, whatever mode follows: a write
// past the file size limit then fails with EFBIG and is reported like any
// failed write. Guard_Ending_Signals keeps them ignored; Release_Ending_Signals
// puts back what they were.
void Ignore_Write_Failure_Signals();

// The jobs of the ending handler, done in this order before the signal ends
// the process. Each is async-signal-safe; a job not set is skipped.
enum class EndingJob { RestoreTerminal, RemoveNewFiles };
void Set_Ending_Job(EndingJob job, void (*run)());

// Adds every ending signal that is not ignored in the batch modes (all rows
// but WriteFails) to `set`: what a run of writes holds back.
void Add_Ending_Signals(sigset_t& set);

// Which signals a SignalsHeld holds back.
enum class Held : uint8_t {
  // Every signal: while something a handler reads changes (the actions and
  // what they were, the terminal's prepared strings, a new file and its
  // slot), so that no handler finds it half made, and while a trace line goes
  // out in pieces.
  All,
  // The ending signals that are not ignored (Add_Ending_Signals: all but
  // SIGXFSZ, so that a write past the file size limit still fails at once):
  // while a run of writes must finish before one of them ends the process.
  Ending,
};

// Holds the signals back while it lives; the mask it found comes back when it
// goes, and a signal that came meanwhile is delivered then. Held::All is
// async-signal-safe: the trace holds it inside the handlers.
struct SignalsHeld {
  sigset_t Old;
  explicit SignalsHeld(Held which = Held::All);
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

}  // namespace Console
