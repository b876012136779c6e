// Start-up, exit and signals: the terminal is taken only when the program
// first shows, reads, waits or sounds, and put back on every way out.
//
// Start only checks that the terminal can be used, so an error found while
// the program starts (a settings file) is told on an untouched terminal.
// Normal exits go through plat::Exit (or atexit as a safety net), which
// gives the screen and the speaker back, then prints the message. Signals
// that end the process write the saved reset sequence and the saved
// terminal modes with async-signal-safe calls only, then die of the same
// signal; a stop (SIGTSTP) does the same. Whenever the process continues
// (SIGCONT, after any stop, SIGSTOP included) the terminal is taken again
// and the picture drawn anew. Keys typed but not read when the terminal is
// given back are thrown away, so none lands on the shell's prompt.
//
// A terminal that speaks the kitty keyboard protocol reports each key's
// press and release: its flags are pushed after entering the alternate
// screen and popped before leaving it, on every way out, and focus reports
// let a lost focus release every held key.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

struct SessionState {
  bool Ready = false;  // Start found a usable terminal
  bool Taken = false;
  termios SavedModes{};
  termios RawModes{};
  bool HaveSavedModes = false;
  int SavedStderr = -1;  // the real stderr while library chatter goes to /dev/null
};
SessionState Session;
volatile sig_atomic_t TerminalTaken = 0;  // the signal handlers' view of Taken

// Disambiguate (1), report event types (2), alternate keys (4: the
// shifted key, so Shift gives the character the layout prints) and all
// keys as escape codes (8: a plain key's press and repeat look alike
// otherwise); the focus reports with them.
constexpr char KeyboardPush[] = "\x1b[>15u\x1b[?1004h";
constexpr int ReportEventTypes = 2;
// The same flags on the entry already pushed, after a stop that could not
// give the terminal back (SIGSTOP).
constexpr char KeyboardSet[] = "\x1b[=15;1u\x1b[?1004h";
constexpr char KeyboardPop[] = "\x1b[?1004l\x1b[<u";
volatile sig_atomic_t KeyboardPushed = 0;  // our flags are on the terminal's stack
volatile sig_atomic_t GivenBack = 0;       // a stop gave the terminal back

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void WriteSequence(const char* bytes, int length) {
  ssize_t ignored = write(STDOUT_FILENO, bytes, static_cast<size_t>(length));
  (void)ignored;
}

// Async-signal-safe: the screen and the modes as the shell had them, and
// no key left for the shell to read.
void GiveBackFromSignal() {
  if (KeyboardPushed) WriteSequence(KeyboardPop, sizeof KeyboardPop - 1);
  int length;
  const char* reset = ResetSequence(length);
  WriteSequence(reset, length);
  if (Session.HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &Session.SavedModes);
  tcflush(STDIN_FILENO, TCIFLUSH);
}

void OnEndingSignal(int signal) {
  if (TerminalTaken) {
    TerminalTaken = 0;
    GiveBackFromSignal();
    WriteSequence("\r\n", 2);
    if (Session.SavedStderr >= 0) dup2(Session.SavedStderr, STDERR_FILENO);
  }
  // SA_RESETHAND put the default action back; it runs when this returns.
  raise(signal);
}

void OnStop(int) {
  const int savedErrno = errno;
  if (TerminalTaken) {
    GiveBackFromSignal();
    GivenBack = 1;
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  struct sigaction ours;
  sigaction(SIGTSTP, &action, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until continued (OnContinue)
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  errno = savedErrno;
}

// After any stop: a SIGSTOP could not give the terminal back, and the
// shell has since put its own modes back and written over the picture.
void OnContinue(int) {
  const int savedErrno = errno;
  if (TerminalTaken) {
    if (Session.HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &Session.RawModes);
    int length;
    const char* retake = RetakeSequence(length);
    WriteSequence(retake, length);
    if (KeyboardPushed && GivenBack) {
      WriteSequence(KeyboardPush, sizeof KeyboardPush - 1);
    } else if (KeyboardPushed) {
      WriteSequence(KeyboardSet, sizeof KeyboardSet - 1);
    }
    // Releases made while stopped never came.
    ForgetHeldKeys();
    // Draw the whole picture again, at whatever size the terminal has now.
    NoteResize();
    kill(getpid(), SIGWINCH);
  }
  GivenBack = 0;
  errno = savedErrno;
}

void OnResize(int) {
  NoteResize();
  WakeFromSignal();
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndingSignal;
  action.sa_flags = SA_RESETHAND;
  for (int signal : EndingSignals) sigaction(signal, &action, nullptr);
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = OnStop;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, nullptr);
}

// Keeps libraries' warnings (audio back ends print to stderr) off the
// picture; the real stderr comes back when the terminal is restored.
void SilenceStderr() {
  if (!isatty(STDERR_FILENO)) return;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  Session.SavedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (Session.SavedStderr >= 0) dup2(null, STDERR_FILENO);
  close(null);
}

// Every key byte as it comes (Ctrl-C, Ctrl-Z, Ctrl-S and Enter included),
// unechoed; output processing stays as the shell had it.
termios RawFrom(const termios& modes) {
  termios raw = modes;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void RestoreAtExit() { Restore(); }

}  // namespace

void Start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("brickduel: needs a terminal (stdin and stdout)\n", stderr);
    std::exit(1);
  }
  if (!LoadScreen(STDOUT_FILENO)) {
    std::fputs("brickduel: cannot use this terminal (check TERM)\n", stderr);
    std::exit(1);
  }
  Session.Ready = true;
  std::atexit(RestoreAtExit);
  StartSpeaker();
  plat::ConsoleReset(3);
}

void StartDetached() {
  plat::ConsoleReset(3);
  StartKeyboard();
}

void TakeTerminal() {
  SessionState& s = Session;
  if (!s.Ready || s.Taken) return;
  s.Taken = true;
  s.HaveSavedModes = tcgetattr(STDIN_FILENO, &s.SavedModes) == 0;
  if (s.HaveSavedModes) {
    s.RawModes = RawFrom(s.SavedModes);
    tcsetattr(STDIN_FILENO, TCSANOW, &s.RawModes);
  }
  TerminalTaken = 1;
  InstallSignalHandlers();
  StartKeyboard();
  SilenceStderr();
  StartGamepads(PadStart::WhenPresent);
  const bool speaksKitty = AskKeyboardFlags() >= 0;
  TakeScreen();
  if (speaksKitty) {
    WriteSequence(KeyboardPush, sizeof KeyboardPush - 1);
    KeyboardPushed = 1;
    // Held keys repeat here only where releases do come: asked again, the
    // terminal names the flags it took.
    const int taken = AskKeyboardFlags();
    RepeatHeldKeys(taken >= 0 && (taken & ReportEventTypes) != 0);
  }
}

void Restore() {
  StopSpeaker();
  StopGamepads();
  Session.Ready = false;  // nothing takes the terminal again
  if (!Session.Taken) return;
  Session.Taken = false;
  TerminalTaken = 0;
  if (KeyboardPushed) {
    KeyboardPushed = 0;
    WriteSequence(KeyboardPop, sizeof KeyboardPop - 1);
  }
  ReleaseScreen();
  if (Session.HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &Session.SavedModes);
  tcflush(STDIN_FILENO, TCIFLUSH);
  if (Session.SavedStderr >= 0) {
    dup2(Session.SavedStderr, STDERR_FILENO);
    close(Session.SavedStderr);
    Session.SavedStderr = -1;
  }
}

}  // namespace terminal

namespace plat {

void Exit(int code, std::string_view message) {
  terminal::Restore();
  // A failure's message goes with the errors; a normal stop's with the output.
  std::FILE* out = code == 0 ? stdout : stderr;
  if (!message.empty()) {
    std::fwrite(message.data(), 1, message.size(), out);
    std::fputc('\n', out);
  }
  std::fflush(out);
  std::exit(code);
}

}  // namespace plat
