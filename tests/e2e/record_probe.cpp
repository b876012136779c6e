// record_probe: looks into recordings for the tests, through the reader the
// game uses.
//   record_probe info REC         header, frame count, times, how it ends, seek points
//   record_probe rounds REC       each round's start (ms after the first frame)
//   record_probe pages REC [TEXT] each new page (a digest) and each tone, in
//                                 order, without times: two recordings of
//                                 the same run compare equal however their
//                                 clocks jittered. With TEXT: from the first
//                                 page showing TEXT on.
//   record_probe screen REC MS    the page MS after the first frame, as text
//   record_probe cast REC CAST    plays the asciicast on a virtual terminal
//                                 of its own and checks that after every event
//                                 it shows the recording's page at that time
//   record_probe craft KIND N REC writes a new recording an attacker might:
//                                 flicker: a whole page, then N frames 10 ms
//                                 apart, each changing every cell (glyph and
//                                 colour) to the other of two pages;
//                                 burst: a page saying "start", N frames at
//                                 that same moment changing one cell each,
//                                 the last of them adding "burst end", then
//                                 a last page saying "the end" at 0:01.0
// Exit 0 when the recording reads to its end (and the check passes), 1
// otherwise, with the reason on stderr.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/cp437.h"
#include "record/record.h"
#include "record_vterm.h"

namespace {

int Usage() {
  std::fputs("usage: record_probe info REC | rounds REC | pages REC [TEXT] | screen REC MS | cast REC CAST\n"
             "       record_probe craft flicker|burst N REC\n",
             stderr);
  return 2;
}

uint64_t Digest(const stream::Page& page) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  auto mix = [&](uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (uint8_t byte : page.Cells) mix(byte);
  mix(page.CursorColumn);
  mix(page.CursorLine);
  mix(page.CursorVisible);
  return hash;
}

std::string PageText(const stream::Page& page) {
  std::string text;
  for (int line = 0; line < stream::PageLines; ++line) {
    std::string row;
    for (int column = 0; column < stream::PageColumns; ++column)
      plat::AppendUtf8(row, plat::Cp437ToUnicode(page.Cells[2 * (line * stream::PageColumns + column)]));
    row.erase(row.find_last_not_of(' ') + 1);
    text += row + "\n";
  }
  return text;
}

int Finish(record::ReadStatus status, const std::string& error) {
  if (status == record::ReadStatus::End) return 0;
  std::fprintf(stderr, "record_probe: %s\n", error.c_str());
  return 1;
}

int Info(record::Reader& reader) {
  stream::Frame frame;
  std::string error;
  size_t frames = 0, tones = 0, whole = 0;
  record::ReadStatus status;
  while ((status = reader.Next(frame, error)) == record::ReadStatus::Frame) {
    ++frames;
    tones += frame.Tones.size();
    whole += frame.Whole;
  }
  std::printf("format %u program %s date %lld\n", reader.Info().Version, reader.Info().ProgramVersion.c_str(),
              static_cast<long long>(reader.Info().Date));
  std::printf("frames %zu whole %zu tones %zu first %u last %u length %s\n", frames, whole, tones,
              reader.FirstMs(), reader.LastMs(), record::FormatTime(reader.LastMs() - reader.FirstMs()).c_str());
  std::printf("%s\n", status == record::ReadStatus::End ? "end" : ("broken: " + error).c_str());
  size_t starts = 0;
  for (const record::KeyPoint& key : reader.Keys()) starts += key.RoundStart;
  std::printf("seeks %zu rounds %zu\n", reader.Keys().size(), starts);
  return Finish(status, error);
}

// Each round's start, in ms after the first frame, one a line.
int Rounds(record::Reader& reader) {
  stream::Frame frame;
  std::string error;
  if (reader.Next(frame, error) != record::ReadStatus::Frame) return Finish(record::ReadStatus::Broken, error);
  for (const record::KeyPoint& key : reader.Keys()) {
    if (key.RoundStart) std::printf("%u\n", key.Ms - reader.FirstMs());
  }
  return 0;
}

int Pages(record::Reader& reader, const std::string& from) {
  stream::Page page = stream::BlankPage();
  uint64_t shown = 0;
  stream::Frame frame;
  std::string error;
  record::ReadStatus status;
  bool started = from.empty();
  while ((status = reader.Next(frame, error)) == record::ReadStatus::Frame) {
    stream::ApplyFrame(page, frame);
    if (!started && PageText(page).find(from) == std::string::npos) continue;
    if (started) {
      for (const stream::Tone& tone : frame.Tones) std::printf("tone %u\n", tone.Hz);
    }
    started = true;
    const uint64_t digest = Digest(page);
    if (digest != shown) std::printf("page %016llx\n", static_cast<unsigned long long>(digest));
    shown = digest;
  }
  return Finish(status, error);
}

int Screen(record::Reader& reader, uint64_t at) {
  stream::Page page = stream::BlankPage();
  stream::Frame frame;
  std::string error;
  record::ReadStatus status;
  while ((status = reader.Next(frame, error)) == record::ReadStatus::Frame && frame.Ms - reader.FirstMs() <= at)
    stream::ApplyFrame(page, frame);
  std::fputs(PageText(page).c_str(), stdout);
  return status == record::ReadStatus::Broken ? Finish(status, error) : 0;
}

int Cast(record::Reader& reader, const std::string& castPath) {
  std::ifstream file(castPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::string error;
  if (!file || !vterm::CheckCast(text.str(), reader, error)) {
    std::fprintf(stderr, "record_probe: %s: %s\n", castPath.c_str(), file ? error.c_str() : "cannot read");
    return 1;
  }
  std::puts("cast matches the recording");
  return 0;
}

// ---- Crafted recordings ----------------------------------------------------------
struct Crafter {
  stream::Deflater Squeeze;
  std::string Plain, Packed;
  stream::Page Page = stream::BlankPage();

  void Frame(const stream::Page& next, uint32_t ms, bool whole) {
    stream::Frame frame = stream::DiffPages(Page, next, whole);
    frame.Ms = ms;
    stream::AppendMessage(Plain, stream::MessageType::Frame, stream::EncodeFrame(frame));
    Page = next;
    if (Plain.size() > 65536) Flush(stream::Flush::Partial);
  }
  void Flush(stream::Flush how) {
    Squeeze.Add(Plain, Packed, how);
    Plain.clear();
  }
};

void Put(stream::Page& page, int line, int column, const std::string& text, uint8_t attribute = 0x07) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int cell = (line - 1) * stream::PageColumns + column - 1 + static_cast<int>(i);
    page.Cells[2 * cell] = static_cast<uint8_t>(text[i]);
    page.Cells[2 * cell + 1] = attribute;
  }
}

int Craft(const std::string& kind, long frames, const std::string& path) {
  Crafter c;
  if (kind == "flicker") {
    stream::Page pages[2];
    for (int p = 0; p < 2; ++p) {
      pages[p] = stream::BlankPage();
      for (int cell = 0; cell < stream::PageCells; ++cell) {
        pages[p].Cells[2 * cell] = static_cast<uint8_t>(p == 0 ? 'A' + cell % 26 : 0xB0 + cell % 3);
        pages[p].Cells[2 * cell + 1] = static_cast<uint8_t>((cell + 7 * p) % 128 + 1);
      }
    }
    c.Frame(pages[0], 0, true);
    for (long i = 1; i <= frames; ++i) c.Frame(pages[i % 2], static_cast<uint32_t>(10 * i), false);
  } else if (kind == "burst") {
    stream::Page page = stream::BlankPage();
    Put(page, 1, 1, "start");
    c.Frame(page, 0, true);
    for (long i = 1; i <= frames; ++i) {
      Put(page, 3 + i % 20, 1 + i % 80, std::string(1, static_cast<char>('0' + i % 10)));
      if (i == frames) Put(page, 1, 1, "burst end");
      c.Frame(page, 0, false);
    }
    Put(page, 1, 1, "the end  ");
    c.Frame(page, 1000, false);
  } else {
    return Usage();
  }
  c.Flush(stream::Flush::Finish);
  record::Header header;
  header.ProgramVersion = "probe";
  std::string error;
  const int fd = record::CreateNewFile(path, error);
  if (fd < 0 || !record::WriteFileBytes(fd, record::EncodeHeader(header) + c.Packed, error) || close(fd) != 0) {
    std::fprintf(stderr, "record_probe: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "craft") return Craft(argv[2], std::atol(argv[3]), argv[4]);
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  record::Reader reader;
  std::string error;
  if (!record::OpenRecording(argv[2], reader, error)) {
    std::fprintf(stderr, "record_probe: %s\n", error.c_str());
    return 1;
  }
  if (command == "info" && argc == 3) return Info(reader);
  if (command == "rounds" && argc == 3) return Rounds(reader);
  if (command == "pages" && (argc == 3 || argc == 4)) return Pages(reader, argc == 4 ? argv[3] : "");
  if (command == "screen" && argc == 4) return Screen(reader, std::strtoull(argv[3], nullptr, 10));
  if (command == "cast" && argc == 4) return Cast(reader, argv[3]);
  return Usage();
}
