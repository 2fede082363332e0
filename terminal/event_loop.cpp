// The terminal backend: the emulated console shown on the session's terminal,
// its input read and decoded, a resize or a stop answered with a repaint.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/backend.h"
#include "console/io.h"
#include "console/trace.h"
#include "terminal/keydecode.h"
#include "terminal/render.h"
#include "terminal/session.h"
#include "terminal/trace_terminal.h"

namespace Terminal {

using Console::Write_All;

namespace {

constexpr uint8_t CtrlZ = 0x1A;
constexpr uint8_t F10Scan = 68;
// The cursor style's answer comes in one piece; this much of the input is
// kept to find it when a read splits it.
constexpr size_t AnswerScanBytes = 64;

// Video BIOS cursor shape (scan lines) to the DECSCUSR number: bit 5 of the
// top line hides the cursor; a cursor that starts in the upper half is a block.
void Map_Cursor_Shape(uint8_t top, uint8_t bottom, int& shape, bool& visible) {
  visible = (top & 0x20) == 0;
  shape = (top & 0x1F) <= (bottom & 0x1F) / 2 ? 2 : 4;
}

class TerminalBackend final : public Console::Backend {
 public:
  RenderCaps Caps;
  KeyDecoder Decoder;
  TermScreen Shown;
  bool StdoutIsScreen = false;
  bool Closed = false;
  bool BellPending = false;
  int Cols = Console::Columns;
  int Rows = Console::Rows;
  bool NoticeShown = false;
  bool ClearFirst = true;    // the next frame starts from an erased screen
  std::string PendingInput;  // bytes fed to the decoder since its last event
  std::string AnswerScan;    // the last input, while the cursor style's answer is awaited
  // The last frame, kept to repaint it after a resize.
  bool HaveFrame = false;
  uint8_t Cells[Console::CellBytes] = {};
  Console::Frame LastFrame;
  std::string Out;

  bool Too_Small() const { return Cols < MinColumns || Rows < MinRows; }

  void Read_Size() {
    winsize ws{};
    if (ioctl(Session.TtyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      Cols = ws.ws_col;
      Rows = ws.ws_row;
    }
    Caps.TerminalCols = Cols;
    Caps.TerminalRows = Rows;
  }

  // Sends `out` in one write (a partial write is continued); a terminal that
  // went away ends the input too.
  void Send() {
    if (Session.LostError != 0) {  // the terminal is not ours any more: the ending is near
      Out.clear();
      return;
    }
    if (Console::Trace::On()) Console::Trace::Bytes("frame", Out.data(), Out.size());
    if (!Seam.Tty.WriteAll(Session.TtyFd, Out.data(), Out.size())) {
      if (errno == EIO) Closed = true;
      // What the terminal shows is not known now: the next frame repaints.
      Shown.Valid = false;
      NoticeShown = false;
      ClearFirst = true;
    }
    Out.clear();
  }

  void Draw() {
    Out.clear();
    if (BellPending) Out.push_back('\a');
    BellPending = false;
    // An ending's clear takes the notice away too.
    if (Too_Small() && !(HaveFrame && LastFrame.EndingClear)) {
      if (!NoticeShown) {
        Out += "\x1b[0m\x1b[H\x1b[2J";
        std::string notice = Size_Notice(Cols, Rows);
        for (char c : notice) {
          if (c == '\n') Out += "\r";
          Out.push_back(c);
        }
        NoticeShown = true;
        Shown.Valid = false;
        ClearFirst = true;
      }
    } else if (HaveFrame) {
      NoticeShown = false;
      if (ClearFirst) {
        // What lies outside the 80 x 25 screen is blank in the terminal's
        // own colours.
        Out += "\x1b[0m\x1b[H\x1b[2J";
        Shown.Valid = false;
        Shown.Attr = -1;
        ClearFirst = false;
      }
      RenderInput in;
      in.Cells = Cells;
      in.CursorCol = LastFrame.CursorLater ? 0 : LastFrame.CursorCol;
      in.CursorRow = LastFrame.CursorRow;
      bool visible = true;
      int shape = 0;
      Map_Cursor_Shape(LastFrame.ShapeTop, LastFrame.ShapeBottom, shape, visible);
      in.CursorShape = Caps.CursorShape ? shape : 0;
      in.CursorVisible = visible;
      in.EndingClear = LastFrame.EndingClear;
      Render(Shown, in, Caps, Out);
    }
    if (!Out.empty()) Send();
  }

  void Present(const Console::Frame& f) override {
    std::memcpy(Cells, f.Cells, sizeof Cells);
    LastFrame = f;
    LastFrame.Cells = Cells;
    HaveFrame = true;
    Draw();
  }

  // Handles what the signal handlers noted; the wake pipe is emptied only
  // when poll found it readable (a byte left there wakes the next poll at
  // once). A terminal that did not take the modes again after a stop is no
  // terminal to run on: the program ends.
  void Take_Signals(bool woken, std::vector<Console::Event>& events) {
    if (woken) {
      char buf[64];
      while (read(Session.WakePipe[0], buf, sizeof buf) > 0) {
      }
    }
    if (Session.LostError != 0)
      Exit(NoTerminalExitCode, "",
           std::string(program_invocation_short_name) + ": no terminal to run on: /dev/tty (" +
               std::strerror(Session.LostError) + ")");
    if (Session.ResizeFlag) {
      Session.ResizeFlag = 0;
      Read_Size();
      Shown.Valid = false;
      NoticeShown = false;
      ClearFirst = true;
      Draw();
      Console::Event e;
      e.Kind = Console::Event::Resize;
      events.push_back(e);
    }
    if (Session.BreakFlag) {
      Session.BreakFlag = 0;
      Console::Event e;
      e.Kind = Console::Event::Break;
      events.push_back(e);
    }
  }

  void Note_Events(size_t before, const std::vector<Console::Event>& events) {
    if (Console::Trace::On())
      for (size_t i = before; i < events.size(); ++i)
        Console::Trace::Line("event", Event_Text(events[i]));
    if (events.size() == before) {
      // Bytes the decoder dropped whole (a terminal's answer) belong to no key.
      if (Decoder.Pending.empty()) PendingInput.clear();
      return;
    }
    // The decoder keeps the bytes of an unfinished sequence; they belong to
    // the next event.
    size_t keep = std::min(Decoder.Pending.size(), PendingInput.size());
    Session.LastInput = PendingInput.substr(0, PendingInput.size() - keep);
    PendingInput.erase(0, PendingInput.size() - keep);
  }

  // Ctrl-Z stops the program where job control allows it. While the notice
  // hides the screen, every key but F10 only beeps and the mouse is not
  // taken; F10 there asks the program to end, as the notice says.
  void Filter_Events(size_t first, std::vector<Console::Event>& events) {
    size_t kept = first;
    for (size_t i = first; i < events.size(); ++i) {
      Console::Event e = events[i];
      if (e.Kind == Console::Event::Key && e.Ch == CtrlZ && Job_Control()) {
        Suspend();
        continue;
      }
      if (Too_Small() && e.Kind == Console::Event::Key) {
        if (e.Ch == 0 && e.Scan == F10Scan) {
          e.Kind = Console::Event::Quit;
        } else {
          BellPending = true;
          continue;
        }
      }
      if (Too_Small() && e.Kind == Console::Event::Mouse) continue;
      events[kept++] = e;
    }
    events.resize(kept);
    if (BellPending) Draw();
  }

  // The terminal's answer to the cursor-style question, found in the input;
  // the decoder drops it like any other DCS string.
  void Look_For_Style_Answer(const uint8_t* data, size_t n) {
    if (!Session.AwaitingStyle) return;
    AnswerScan.append(reinterpret_cast<const char*>(data), n);
    int style = 0;
    if (Find_Cursor_Style_Answer(AnswerScan, style)) {
      Cursor_Style_Found(style);
      AnswerScan.clear();
      return;
    }
    if (AnswerScan.size() > AnswerScanBytes)
      AnswerScan.erase(0, AnswerScan.size() - AnswerScanBytes);
  }

  void Wait(int timeout_ms, std::vector<Console::Event>& events) override {
    const size_t first = events.size();
    const int64_t start = Now_Ms();
    bool polled = false;
    bool woken = false;  // poll found the wake pipe readable
    for (;;) {
      if (Closed) {
        Console::Event e;
        e.Kind = Console::Event::Closed;
        events.push_back(e);
        return;
      }
      Take_Signals(woken, events);
      woken = false;
      int64_t now = Now_Ms();
      int deadline = Decode_Deadline(Decoder, now);
      if (deadline == 0) {
        size_t before = events.size();
        Decode_Idle(Decoder, now, events);
        Note_Events(before, events);
        Filter_Events(before, events);
        deadline = Decode_Deadline(Decoder, now);
        if (deadline == 0) deadline = -1;  // nothing more can come of waiting
      }
      if (events.size() > first) return;
      int wait = -1;
      if (timeout_ms >= 0) {
        int64_t left = timeout_ms - (now - start);
        if (polled && left <= 0) return;
        wait = left > 0 ? static_cast<int>(left) : 0;
      }
      if (deadline >= 0 && (wait < 0 || deadline < wait)) wait = deadline;
      pollfd fds[2] = {{Session.TtyFd, POLLIN, 0}, {Session.WakePipe[0], POLLIN, 0}};
      int r = poll(fds, 2, wait);
      polled = true;
      woken = r > 0 && (fds[1].revents & POLLIN) != 0;
      if (r < 0) {
        if (errno == EINTR) continue;
        Closed = true;
        continue;
      }
      if (fds[0].revents & POLLIN) {
        uint8_t buf[4096];
        ssize_t n = read(Session.TtyFd, buf, sizeof buf);
        if (n > 0) {
          Look_For_Style_Answer(buf, static_cast<size_t>(n));
          // One byte at a time, so that each event's own bytes are known.
          const int64_t at = Now_Ms();
          if (Console::Trace::On())
            Console::Trace::Line("read", Read_Text(Decoder, buf, static_cast<size_t>(n), at));
          const size_t before = events.size();
          for (ssize_t i = 0; i < n; ++i) {
            PendingInput.push_back(static_cast<char>(buf[i]));
            size_t b = events.size();
            Decode_Bytes(Decoder, &buf[i], 1, at, events);
            Note_Events(b, events);
          }
          Filter_Events(before, events);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          Closed = true;
        }
      } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        Closed = true;
      }
    }
  }

  void Bell() override { BellPending = true; }

  // The input is read meanwhile: a key ends the pause. Once the time is up,
  // what has come is taken too.
  void Pause(unsigned ms, std::vector<Console::Event>& events) override {
    if (BellPending) Draw();
    const int64_t until = Now_Ms() + ms;
    for (;;) {
      const size_t before = events.size();
      const int64_t left = std::max<int64_t>(0, until - Now_Ms());
      Wait(static_cast<int>(left), events);
      if (std::any_of(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
                      Console::Cuts_Pause_Short) ||
          left == 0)
        return;
    }
  }

  bool Mouse_Available() override { return Session.Mouse; }
  bool Monochrome() override { return Session.Caps.Monochrome; }
  bool Stdout_Is_Screen() override { return StdoutIsScreen; }

  bool Write_Stdout(const void* data, size_t n, int& error) override {
    error = 0;
    if (Write_All(STDOUT_FILENO, data, n)) return true;
    error = errno;
    return false;
  }

  void Restore() override {
    Restore_Terminal();
    Restore_Handlers();
  }

  [[noreturn]] void Exit(int code, const std::string& report, const std::string& note) override {
    // The handlers go back after the last writes: with SIGPIPE ignored, a
    // report to a closed pipe fails and goes to standard error instead.
    Restore_Terminal();
    if (!report.empty()) {
      int error = 0;
      if (!Write_Stdout(report.data(), report.size(), error))
        Write_All(STDERR_FILENO, report.data(), report.size());
    }
    if (!note.empty()) {
      std::string line = note + "\n";
      Write_All(STDERR_FILENO, line.data(), line.size());
    }
    std::fflush(nullptr);
    Restore_Handlers();
    _exit(code);
  }
};

}  // namespace

std::string Size_Notice(int cols, int rows) {
  return "Quilvermarch needs a terminal of at least " + std::to_string(MinColumns) + " x " +
         std::to_string(MinRows) + ";\nthis one is " + std::to_string(cols) + " x " +
         std::to_string(rows) + ".\nF10 quits.";
}

const std::string& Last_Input_Bytes() {
  return Session.LastInput;
}

void Install_Backend() {
  auto owned = std::make_unique<TerminalBackend>();
  TerminalBackend* b = owned.get();
  b->Caps = Session.Caps.Render;
  b->Decoder.Utf8 = b->Caps.Utf8;
  b->Decoder.Rxvt = Session.Caps.EscPrefixIsAlt;
  b->Decoder.EscDelayMs = Esc_Wait_From_Environment(std::getenv("ESCDELAY"));
  // Standard output is the screen when it is this process's controlling
  // terminal (/dev/tty itself is a different device node, so compare sessions).
  b->StdoutIsScreen = isatty(STDOUT_FILENO) && tcgetsid(STDOUT_FILENO) != -1;
  b->Read_Size();
  Console::Set_Backend(b);
  Session.InstalledBackend = std::move(owned);  // the one before, if any, goes
  Console::Reset_State();
}

}  // namespace Terminal
