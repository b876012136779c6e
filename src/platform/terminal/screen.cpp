// The presenter: a page of screen memory shown on this process's terminal
// by the painter (paint.h), each update written at once; taking and giving
// back the screen, resizes and the note.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/publish.h"
#include "platform/terminal/terminal.h"

namespace terminal {

TermStrings Term;
namespace {

struct PresenterState {
  bool Loaded = false;  // the terminal's description is read
  bool Active = false;  // the screen is taken
  int Output = STDOUT_FILENO;
  Painter Paint{Term};
  std::string Out;      // the update being built
  char Reset[1024];     // Term.Leave, for the signal handlers
  int ResetLength = 0;
  char Retake[1024];    // Term.Enter, after a stop
  int RetakeLength = 0;
};
PresenterState Presenter;
volatile sig_atomic_t ResizePending = 0;

int CopySequence(const std::string& sequence, char* to, size_t capacity) {
  const size_t length = std::min(sequence.size(), capacity);
  std::memcpy(to, sequence.data(), length);
  return static_cast<int>(length);
}

void WriteTerminal(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(Presenter.Output, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EAGAIN) {
      pollfd out = {Presenter.Output, POLLOUT, 0};
      poll(&out, 1, 100);
    } else if (wrote < 0 && errno != EINTR) {
      return;  // the terminal is gone; the input side ends the program
    }
  }
}

void ApplyResize() {
  ResizePending = 0;
  winsize size;
  if (ioctl(Presenter.Output, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    SetScreenSize(size.ws_col, size.ws_row);
  } else {
    SetScreenSize(Term.Columns, Term.Lines);
  }
}

}  // namespace

bool LoadScreen(int fd) {
  PresenterState& p = Presenter;
  p.Output = fd;
  p.Loaded = LoadTermStrings(fd, Term);
  if (!p.Loaded) return false;
  p.ResetLength = CopySequence(Term.Leave, p.Reset, sizeof p.Reset);
  p.RetakeLength = CopySequence(Term.Enter, p.Retake, sizeof p.Retake);
  return true;
}

void TakeScreen() {
  PresenterState& p = Presenter;
  if (!p.Loaded || p.Active) return;
  p.Active = true;
  // First among the stream's consumers: the player's own screen leads.
  plat::AddFrameConsumer([](const stream::Frame&, const stream::Page& page) { PresentStreamPage(page); },
                        plat::Hears::PageOnly);
  ApplyResize();
  WriteTerminal(Term.Enter);
}

void ReleaseScreen() {
  if (!Presenter.Active) return;
  Presenter.Active = false;
  WriteTerminal(Term.Leave);
}

void SetScreenSize(int columns, int lines) { Presenter.Paint.Resize(columns, lines); }

const char* ResetSequence(int& length) {
  length = Presenter.ResetLength;
  return Presenter.Reset;
}

const char* RetakeSequence(int& length) {
  length = Presenter.RetakeLength;
  return Presenter.Retake;
}

void NoteResize() { ResizePending = 1; }

void PresentPage(const uint8_t* cells, int cursorColumn, int cursorLine, bool cursorVisible) {
  PresenterState& p = Presenter;
  if (!p.Active) return;
  if (ResizePending) ApplyResize();
  std::string& out = p.Out;
  out.clear();
  p.Paint.Paint(cells, cursorColumn, cursorLine, cursorVisible, plat::Console.Monochrome, out);
  if (!out.empty()) WriteTerminal(out);
}

// The flush point of the terminal: the console's page goes out as a frame
// of the screen stream, which this presenter draws as one of its
// consumers; a resize or a repaint draws the page the stream last carried.
void Present() {
  TakeTerminal();
  // Detached, the stream's consumers still take their frames.
  plat::PublishFrame(NowUs() / 1000);
  if (!Presenter.Active) return;
  if (Presenter.Paint.Repainting() || ResizePending) PresentStreamPage(plat::PublishedPage());
}

void PresentStreamPage(const stream::Page& page) {
  PresentPage(page.Cells, page.CursorColumn, page.CursorLine, page.CursorVisible);
}

}  // namespace terminal

namespace plat {

// The cells under an old note come back with a whole repaint.
void ShowNote(std::string_view text) {
  terminal::Presenter.Paint.Note = std::string(text.substr(0, ScreenColumns - 1));
  terminal::Presenter.Paint.Repaint();
}

}  // namespace plat
