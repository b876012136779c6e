// The asciicast v2 export: a header line, then one event line [time, "o",
// text] for each moment the picture changes, written as the recording is
// read, so memory stays the same however long the cast grows. The text draws only the cells
// that changed, as UTF-8 glyphs of code page 437 with 256-colour escapes,
// so any asciicast player shows the game as the terminal did.
//
// Screen positions in escapes are 1-based (line;column), as in the page.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/palette.h"
#include "record/record.h"

namespace record {

namespace {

using stream::PageColumns;
using stream::PageLines;

// What the player's terminal shows, so each event sends only the difference.
struct CastScreen {
  stream::Page Shown;
  bool Fresh = true;       // nothing drawn yet
  int Pen = -1;            // the attribute the terminal draws in; -1 unknown
  int Line = 0, Column = 0;  // where the next glyph lands; 0: unknown
  bool CursorOn = true;
};

// The 256-colour entry of each DOS colour, as text.
const std::string& Entry(int colour) {
  static const auto table = [] {
    std::array<std::string, 16> entries;
    for (int c = 0; c < 16; ++c) entries[c] = std::to_string(plat::Nearest256(plat::CgaRgb[c]));
    return entries;
  }();
  return table[colour];
}

void AppendSgr(std::string& out, uint8_t attribute) {
  out += "\x1b[0;38;5;" + Entry(attribute & 0x0F) + ";48;5;" + Entry(attribute >> 4 & 0x07);
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

void MoveTo(std::string& out, CastScreen& screen, int line, int column) {
  if (screen.Line == line && screen.Column == column) return;
  out += "\x1b[" + std::to_string(line) + ';' + std::to_string(column) + 'H';
  screen.Line = line;
  screen.Column = column;
}

// The text that takes the player's screen to page.
std::string DrawDifference(CastScreen& screen, const stream::Page& page) {
  std::string out;
  if (screen.Fresh) out += "\x1b[0m\x1b[2J";
  for (int cell = 0; cell < stream::PageCells; ++cell) {
    const uint8_t* now = page.Cells + 2 * cell;
    if (!screen.Fresh && std::memcmp(now, screen.Shown.Cells + 2 * cell, 2) == 0) continue;
    const int line = cell / PageColumns + 1, column = cell % PageColumns + 1;
    MoveTo(out, screen, line, column);
    if (screen.Pen != now[1]) {
      AppendSgr(out, now[1]);
      screen.Pen = now[1];
    }
    plat::AppendUtf8(out, plat::Cp437ToUnicode(now[0]));
    // After the last column the terminal waits to wrap: place the next glyph anew.
    if (column == PageColumns) screen.Line = 0;
    else ++screen.Column;
  }
  // Where the terminal's cursor is, not where the last page had it: a hidden
  // cursor is never placed, so one that shows again may be anywhere.
  if (page.CursorVisible) MoveTo(out, screen, page.CursorLine, page.CursorColumn);
  if (page.CursorVisible != screen.CursorOn || screen.Fresh) out += page.CursorVisible ? "\x1b[?25h" : "\x1b[?25l";
  screen.CursorOn = page.CursorVisible;
  screen.Shown = page;
  screen.Fresh = false;
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendEvent(std::string& cast, uint32_t ms, std::string_view text) {
  char time[32];
  std::snprintf(time, sizeof time, "[%u.%03u, \"o\", ", ms / 1000, ms % 1000);
  cast += time;
  AppendJsonString(cast, text);
  cast += "]\n";
}

// Hands the cast to sink a piece at a time, each piece at most about
// SinkBytes and one event, so the cast never sits in memory whole.
constexpr size_t SinkBytes = 64 * 1024;
enum class CastEnd { Whole, Broken, SinkFailed };
template <typename Sink>
CastEnd MakeCast(Reader& reader, Sink&& sink, std::string& error) {
  CastMaker maker(reader);
  std::string piece;
  bool more;
  do {
    piece.clear();
    more = maker.More(piece, SinkBytes);
    if (!piece.empty() && !sink(std::string_view(piece))) return CastEnd::SinkFailed;
  } while (more);
  error = maker.Trouble();
  return error.empty() ? CastEnd::Whole : CastEnd::Broken;
}

}  // namespace

struct CastMaker::State {
  CastScreen Screen;
  stream::Page Page = stream::BlankPage();
  bool Started = false;
  bool Done = false;
  // Frames of one millisecond become one event.
  bool Pending = false;
  uint32_t PendingMs = 0;
};

CastMaker::CastMaker(Reader& reader) : Source(reader), At(std::make_unique<State>()) {}
CastMaker::~CastMaker() = default;

bool CastMaker::More(std::string& cast, size_t most) {
  State& s = *At;
  if (s.Done) return false;
  const size_t start = cast.size();
  if (!s.Started) {
    cast += "{\"version\": 2, \"width\": " + std::to_string(PageColumns) + ", \"height\": " + std::to_string(PageLines) +
            ", \"timestamp\": " + std::to_string(Source.Info().Date) + ", \"title\": ";
    AppendJsonString(cast, "Brickduel " + Source.Info().ProgramVersion);
    cast += ", \"env\": {\"TERM\": \"xterm-256color\"}}\n";
    s.Started = true;
  }
  stream::Frame frame;
  while (cast.size() - start < most) {
    const ReadStatus status = Source.Next(frame, Error);
    if (s.Pending && (status != ReadStatus::Frame || frame.Ms != s.PendingMs)) {
      const std::string text = DrawDifference(s.Screen, s.Page);
      if (!text.empty()) AppendEvent(cast, s.PendingMs - Source.FirstMs(), text);
      s.Pending = false;
    }
    if (status != ReadStatus::Frame) {
      if (status == ReadStatus::End) Error.clear();
      s.Done = true;
      return false;
    }
    stream::ApplyFrame(s.Page, frame);
    s.Pending = true;
    s.PendingMs = frame.Ms;
  }
  return true;
}

bool CastText(Reader& reader, std::string& cast, std::string& error) {
  cast.clear();
  const auto keep = [&cast](std::string_view piece) {
    cast += piece;
    return true;
  };
  return MakeCast(reader, keep, error) == CastEnd::Whole;
}

int ExportCast(const std::string& path, const std::string& castPath) {
  std::string error;
  Reader reader;
  if (!OpenRecording(path, reader, error)) {
    std::fprintf(stderr, "brickduel: %s\n", error.c_str());
    return 1;
  }
  const int fd = CreateNewFile(castPath, error);
  if (fd < 0) {
    std::fprintf(stderr, "brickduel: %s\n", error.c_str());
    return 1;
  }
  // Past a file size limit a write fails like one to a full disk, and is
  // reported the same way, instead of the signal ending us mid-file.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string why;
  const auto write = [fd, &why](std::string_view piece) { return WriteFileBytes(fd, piece, why); };
  const CastEnd end = MakeCast(reader, write, error);
  const bool closed = close(fd) == 0;
  if (end == CastEnd::SinkFailed || !closed) {
    if (why.empty()) why = std::strerror(errno);
    unlink(castPath.c_str());  // our own unfinished file
    std::fprintf(stderr, "brickduel: cannot write %s: %s\n", castPath.c_str(), why.c_str());
    return 1;
  }
  if (end == CastEnd::Broken) {
    std::fprintf(stderr, "brickduel: %s: %s (exported up to there)\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace record
