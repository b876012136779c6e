// The keyboard, the millisecond delay and idle waiting.
//
// Bytes are read from stdin (raw mode, set by the session) without
// blocking and decoded into DOS key bytes, which queue until ReadKey takes
// them. Every wait (ReadKey, Delay, an idle key test) ends at a key, a
// resize or a held key's next repeat, so keys are decoded as they come,
// the escape time is measured from the last byte, a resize is drawn at
// once and held keys repeat on time; with no key held no wait is cut short.
//
// On a terminal the waits take SIGIO (input on the terminal) and SIGWINCH
// as blocked signals with sigtimedwait: a pending one ends the wait at
// once, so none is missed, and a wake-up costs less than polling the
// terminal (the idle round wakes 18 times a second). SIGIO comes from a
// descriptor of our own on the terminal, closed with the process, so no
// signal owner outlives it. Elsewhere they poll stdin and a wake-up pipe
// that signal handlers write to.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/terminal/keyinput.h"
#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

constexpr uint64_t EscapeTimeUs = 25000;
// The longest the start-up query waits for the terminal's answers.
constexpr uint64_t AnswerTimeUs = 200000;
// Empty key tests in a row, with no delay between, before one waits for
// the next tick: a loop with several key tests per pass still runs each
// pass once per tick.
constexpr int SpinAllowance = 8;
// A key test this soon after stdin was found empty trusts that finding:
// spinning key tests then cost no system call.
constexpr uint64_t RecheckUs = 1000;
// The gamepads' descriptors a poll-based wait watches (the watch and 8 controllers).
constexpr int MaxPadWaits = 9;

struct TerminalKeysState {
  bool Active = false;
  KeyInput Input;
  std::string Queue;     // decoded DOS key bytes not yet read
  size_t QueueHead = 0;
  uint64_t LastByteUs = 0;
  uint64_t EmptySinceUs = 0;  // stdin was last found empty at this time
  bool KnownEmpty = false;
  int EmptyTests = 0;    // empty key tests since the last key, delay or idle wait
  int WakePipe[2] = {-1, -1};
  int SignalFd = -1;       // our own descriptor on the terminal, raising SIGIO
  sigset_t WaitSignals{};  // SIGIO and SIGWINCH, blocked, taken by sigtimedwait
  plat::OutsideService Outside = nullptr;
  bool OutsideArrived = false;  // the service brought something since the last key test
};
TerminalKeysState TerminalKeys;
volatile sig_atomic_t KeysLost = 0;  // the terminal was away: nothing is held any more

void ServeOutside() {
  if (TerminalKeys.Outside != nullptr && TerminalKeys.Outside()) TerminalKeys.OutsideArrived = true;
}

bool QueueEmpty() { return TerminalKeys.QueueHead >= TerminalKeys.Queue.size(); }

void DrainWakePipe() {
  char buffer[64];
  while (read(TerminalKeys.WakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

// Reads whatever stdin holds right now.
void ReadAvailable() {
  uint8_t buffer[256];
  for (;;) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || !(input.revents & (POLLIN | POLLHUP | POLLERR))) {
      TerminalKeys.KnownEmpty = true;
      TerminalKeys.EmptySinceUs = NowUs();
      return;
    }
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) plat::Exit(1, "brickduel: the terminal closed");
    TerminalKeys.LastByteUs = NowUs();
    TerminalKeys.Input.Feed(buffer, static_cast<size_t>(got), TerminalKeys.LastByteUs / 1000, TerminalKeys.Queue);
    if (got < static_cast<ssize_t>(sizeof buffer)) return;
  }
}

void CheckEscapeTime() {
  if (TerminalKeys.Input.Waiting() && NowUs() - TerminalKeys.LastByteUs >= EscapeTimeUs) {
    TerminalKeys.Input.TimeOut(TerminalKeys.Queue);
  }
}

// Held keys' repeats, and the gamepads' presses and repeats.
void CollectRepeats() {
  if (KeysLost) {
    KeysLost = 0;
    TerminalKeys.Input.ReleaseAll();
  }
  const uint64_t nowMs = NowUs() / 1000;
  TerminalKeys.Input.Collect(nowMs, TerminalKeys.Queue);
  PollGamepads(nowMs, TerminalKeys.Queue);
}

void Pump() {
  if (!TerminalKeys.Active) return;
  if (!TerminalKeys.KnownEmpty || NowUs() - TerminalKeys.EmptySinceUs >= RecheckUs) ReadAvailable();
  CheckEscapeTime();
  CollectRepeats();
}

void NothingCame() {
  TerminalKeys.KnownEmpty = true;
  TerminalKeys.EmptySinceUs = NowUs();
  CheckEscapeTime();
  CollectRepeats();
}

// The time from now until `until` (microseconds on NowUs's clock), none when past.
timespec TimeLeft(uint64_t until) {
  const uint64_t now = NowUs();
  const uint64_t left = until > now ? until - now : 0;
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(left / 1000000);
  timeout.tv_nsec = static_cast<long>(left % 1000000) * 1000;
  return timeout;
}

void WaitForSignal(uint64_t until) {
  const timespec timeout = TimeLeft(until);
  const int signal = sigtimedwait(&TerminalKeys.WaitSignals, nullptr, until != 0 ? &timeout : nullptr);
  if (signal < 0 && errno == EAGAIN) {
    NothingCame();
    return;
  }
  TerminalKeys.KnownEmpty = false;
  if (signal == SIGWINCH) {
    NoteResize();
    Present();  // draw the new size at once
  }
  if (signal == SIGIO) ServeOutside();
  Pump();
}

void IgnoreSignal(int) {}

// SIGIO from a descriptor of our own on the terminal; false when there is
// no terminal to open (the waits then poll).
bool StartSignalWaits() {
  const char* name = ttyname(STDIN_FILENO);
  if (name == nullptr) return false;
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = IgnoreSignal;  // never the default (which ends the process)
  action.sa_flags = SA_RESTART;
  sigaction(SIGIO, &action, nullptr);
  sigemptyset(&TerminalKeys.WaitSignals);
  sigaddset(&TerminalKeys.WaitSignals, SIGIO);
  sigaddset(&TerminalKeys.WaitSignals, SIGWINCH);
  // Blocked before any other thread starts, so every thread inherits it.
  pthread_sigmask(SIG_BLOCK, &TerminalKeys.WaitSignals, nullptr);
  if (fcntl(fd, F_SETOWN, getpid()) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC) != 0) {
    pthread_sigmask(SIG_UNBLOCK, &TerminalKeys.WaitSignals, nullptr);
    close(fd);
    return false;
  }
  TerminalKeys.SignalFd = fd;
  return true;
}

// Waits until input, a signal's wake-up, the escape time or deadlineUs
// (0: no deadline), whichever comes first, then takes in what came.
void WaitForInput(uint64_t deadlineUs) {
  uint64_t until = deadlineUs;
  if (TerminalKeys.Active && TerminalKeys.Input.Waiting()) {
    const uint64_t escapeEnd = TerminalKeys.LastByteUs + EscapeTimeUs;
    if (until == 0 || escapeEnd < until) until = escapeEnd;
  }
  const uint64_t repeatMs = std::min(TerminalKeys.Input.NextDueMs(), GamepadsDueMs());
  if (TerminalKeys.Active && repeatMs != plat::Typematic::Never) {
    const uint64_t repeatAt = repeatMs * 1000;
    if (until == 0 || repeatAt < until) until = repeatAt;
  }
  if (TerminalKeys.Active && TerminalKeys.SignalFd >= 0) {
    WaitForSignal(until);
    return;
  }
  pollfd waits[2 + MaxPadWaits] = {{STDIN_FILENO, POLLIN, 0}, {TerminalKeys.WakePipe[0], POLLIN, 0}};
  int pads[MaxPadWaits];
  const int padCount = GamepadWaitFds(pads, MaxPadWaits);
  for (int i = 0; i < padCount; ++i) waits[2 + i] = {pads[i], POLLIN, 0};
  const int count = TerminalKeys.Active ? 2 + padCount : 0;
  // Nothing to wait for and no deadline: a second at a time.
  if (count == 0 && until == 0) until = NowUs() + 1000000;
  const timespec timeout = TimeLeft(until);
  const int ready = ppoll(waits, count, until != 0 ? &timeout : nullptr, nullptr);
  if (ready == 0 && count) {
    NothingCame();
    return;
  }
  TerminalKeys.KnownEmpty = false;
  if (count && (waits[1].revents & POLLIN)) {
    DrainWakePipe();
    Present();  // a resize: draw the new size at once
  }
  ServeOutside();
  Pump();
}

}  // namespace

bool TickRead = true;
bool IdlePromised = false;
uint16_t IdleTick = 0;

void StartKeyboard() {
  if (TerminalKeys.Active) return;
  TerminalKeys.Input.Reset();
  if (pipe(TerminalKeys.WakePipe) == 0) {
    for (int fd : TerminalKeys.WakePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  StartSignalWaits();
  TerminalKeys.Active = true;
}

int AskKeyboardFlags() {
  if (!TerminalKeys.Active) return -1;
  static constexpr char Query[] = "\x1b[?u\x1b[c";
  if (write(STDOUT_FILENO, Query, sizeof Query - 1) != static_cast<ssize_t>(sizeof Query - 1)) return -1;
  TerminalKeys.Input.ExpectAnswers();
  const uint64_t deadline = NowUs() + AnswerTimeUs;
  while (!TerminalKeys.Input.AttributesAnswered() && NowUs() < deadline) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    const timespec timeout = TimeLeft(deadline);
    if (ppoll(&input, 1, &timeout, nullptr) > 0) ReadAvailable();
  }
  return TerminalKeys.Input.FlagsAnswered() ? TerminalKeys.Input.AnsweredFlags() : -1;
}

void RepeatHeldKeys(bool on) { TerminalKeys.Input.SetRepeating(on); }

void ForgetHeldKeys() { KeysLost = 1; }

void WakeFromSignal() {
  if (TerminalKeys.WakePipe[1] >= 0) {
    const char byte = 1;
    ssize_t ignored = write(TerminalKeys.WakePipe[1], &byte, 1);
    (void)ignored;
  }
}

}  // namespace terminal

namespace plat {

bool KeyPressed() {
  using namespace terminal;
  Present();
  ServeOutside();
  Pump();
  if (!QueueEmpty()) {
    TerminalKeys.EmptyTests = 0;
    return true;
  }
  // The program is spinning on the key test: nothing can change before the
  // next tick but a key, so wait for whichever comes first. A program that
  // has not read the clock since the last such wait does the same thing on
  // every pass until a key comes, so it waits for the key alone.
  if (++TerminalKeys.EmptyTests > SpinAllowance) {
    TerminalKeys.EmptyTests = 0;
    const bool clockWatched = TickRead;
    const uint64_t tick = !clockWatched ? 0 : IdlePromised ? TickUs(IdleTick) : NextTickUs();
    IdlePromised = false;
    TickRead = false;
    while (QueueEmpty() && !TerminalKeys.OutsideArrived && (tick == 0 || NowUs() < tick)) WaitForInput(tick);
  }
  TerminalKeys.OutsideArrived = false;
  return !QueueEmpty();
}

uint8_t ReadKey() {
  using namespace terminal;
  Present();
  ServeOutside();
  Pump();
  while (QueueEmpty()) WaitForInput(0);
  TerminalKeys.EmptyTests = 0;
  IdlePromised = false;  // a key taken is a new situation for the program
  const uint8_t key = static_cast<uint8_t>(TerminalKeys.Queue[TerminalKeys.QueueHead++]);
  if (QueueEmpty()) {
    TerminalKeys.Queue.clear();
    TerminalKeys.QueueHead = 0;
  }
  return key;
}

// Raw mode keeps Ctrl-C an ordinary key whatever the switch says, and a
// terminal has no Ctrl-Break, so the switch changes nothing here.
void SetBreakCheck(bool) {}

void SetOutsideService(OutsideService service) { terminal::TerminalKeys.Outside = service; }

void IdleUntilTick(uint16_t tick) {
  terminal::IdlePromised = true;
  terminal::IdleTick = tick;
}

void Delay(unsigned ms) {
  using namespace terminal;
  Present();
  ServeOutside();
  const uint64_t deadline = NowUs() + static_cast<uint64_t>(ms) * 1000;
  while (NowUs() < deadline) WaitForInput(deadline);
  TerminalKeys.EmptyTests = 0;
  IdlePromised = false;
  TickRead = true;  // time passed under the program's eyes
}

bool KeyWithin(unsigned ms) {
  using namespace terminal;
  Present();
  ServeOutside();
  Pump();
  const uint64_t deadline = NowUs() + static_cast<uint64_t>(ms) * 1000;
  while (QueueEmpty() && !TerminalKeys.OutsideArrived && NowUs() < deadline) WaitForInput(deadline);
  TerminalKeys.OutsideArrived = false;
  TerminalKeys.EmptyTests = 0;
  IdlePromised = false;
  TickRead = true;
  return !QueueEmpty();
}

}  // namespace plat
