// The asciicast v2 export: a header line, then one event line [time, "o",
// text] for each moment the picture changes. The text draws only the cells
// that changed, as UTF-8 glyphs of code page 437 with 256-colour escapes,
// so any asciicast player shows the game as the terminal did.
//
// Screen positions in escapes are 1-based (line;column), as in the page.
#include <unistd.h>

#include <array>
#include <cerrno>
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
  const bool moved = !out.empty() || screen.Fresh;
  if (page.CursorVisible && (moved || page.CursorLine != screen.Shown.CursorLine ||
                             page.CursorColumn != screen.Shown.CursorColumn)) {
    MoveTo(out, screen, page.CursorLine, page.CursorColumn);
  }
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

}  // namespace

bool CastText(Reader& reader, std::string& cast, std::string& error) {
  cast = "{\"version\": 2, \"width\": " + std::to_string(PageColumns) + ", \"height\": " + std::to_string(PageLines) +
         ", \"timestamp\": " + std::to_string(reader.Info().Date) + ", \"title\": ";
  AppendJsonString(cast, "Brickduel " + reader.Info().ProgramVersion);
  cast += ", \"env\": {\"TERM\": \"xterm-256color\"}}\n";
  CastScreen screen;
  stream::Page page = stream::BlankPage();
  stream::Frame frame;
  // Frames of one millisecond become one event.
  bool pending = false;
  uint32_t pendingMs = 0;
  for (;;) {
    const ReadStatus status = reader.Next(frame, error);
    if (pending && (status != ReadStatus::Frame || frame.Ms != pendingMs)) {
      const std::string text = DrawDifference(screen, page);
      if (!text.empty()) AppendEvent(cast, pendingMs - reader.FirstMs(), text);
      pending = false;
    }
    if (status == ReadStatus::End) return true;
    if (status == ReadStatus::Broken) return false;
    stream::ApplyFrame(page, frame);
    pending = true;
    pendingMs = frame.Ms;
  }
}

int ExportCast(const std::string& path, const std::string& castPath) {
  std::string error;
  Reader reader;
  if (!OpenRecording(path, reader, error)) {
    std::fprintf(stderr, "brickduel: %s\n", error.c_str());
    return 1;
  }
  std::string cast;
  const bool whole = CastText(reader, cast, error);
  const int fd = CreateNewFile(castPath, error);
  std::string why;
  if (fd < 0 || !WriteFileBytes(fd, cast, why) || close(fd) != 0) {
    if (fd >= 0) {
      unlink(castPath.c_str());  // our own unfinished file
      error = "cannot write " + castPath + ": " + (why.empty() ? std::strerror(errno) : why);
    }
    std::fprintf(stderr, "brickduel: %s\n", error.c_str());
    return 1;
  }
  if (!whole) {
    std::fprintf(stderr, "brickduel: %s: %s (exported up to there)\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace record
