// Start-up, exit and signals: the terminal is put back on every way out.
//
// Normal exits go through plat::Exit (or atexit as a safety net), which
// ends curses and the speaker, then prints the message. Signals that end
// the process write the saved reset sequence and the saved terminal modes
// with async-signal-safe calls only, then die of the same signal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

struct SessionState {
  bool Started = false;
  termios SavedModes{};
  bool HaveSavedModes = false;
  int SavedStderr = -1;  // the real stderr while library chatter goes to /dev/null
};
SessionState Session;
volatile sig_atomic_t TerminalTaken = 0;  // the signal handlers' view of Started

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void OnEndingSignal(int signal) {
  if (TerminalTaken) {
    TerminalTaken = 0;
    int length;
    const char* reset = ResetSequence(length);
    ssize_t ignored = write(STDOUT_FILENO, reset, static_cast<size_t>(length));
    ignored = write(STDOUT_FILENO, "\r\n", 2);
    (void)ignored;
    if (Session.HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &Session.SavedModes);
    if (Session.SavedStderr >= 0) dup2(Session.SavedStderr, STDERR_FILENO);
  }
  // SA_RESETHAND put the default action back; it runs when this returns.
  raise(signal);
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

void UseUtf8Locale() {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return;
  // The glyphs need UTF-8; most terminals speak it whatever the locale says.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

void RestoreAtExit() { Restore(); }

}  // namespace

void Start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("brickduel: needs a terminal (stdin and stdout)\n", stderr);
    std::exit(1);
  }
  UseUtf8Locale();
  Session.HaveSavedModes = tcgetattr(STDIN_FILENO, &Session.SavedModes) == 0;
  if (!StartScreen()) {
    std::fputs("brickduel: cannot use this terminal (check TERM)\n", stderr);
    std::exit(1);
  }
  Session.Started = true;
  TerminalTaken = 1;
  std::atexit(RestoreAtExit);
  InstallSignalHandlers();
  StartKeyboard();
  SilenceStderr();
  StartSpeaker();
  plat::ConsoleReset(3);
}

void Restore() {
  StopSpeaker();
  if (!Session.Started) return;
  Session.Started = false;
  TerminalTaken = 0;
  StopScreen();
  if (Session.HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &Session.SavedModes);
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
