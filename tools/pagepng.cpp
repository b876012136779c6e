// pagepng: pictures of a recording's pages, for the README's images.
//   pagepng FONT REC OUT.png [MS]           the page MS after the recording's
//                                           first frame (default: its last page)
//   pagepng FONT REC OUT.png FROM_MS TO_MS  an animated PNG of that stretch
// FONT is an 8x16 PSF console font. OUT.png is replaced through a new file
// renamed over it, so a failed run leaves the old picture.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pictures/pictures.h"
#include "record/record.h"

namespace {

// Animation frames closer together than this are shown as one.
constexpr uint32_t ShortestFrameMs = 40;
constexpr unsigned LastFrameMs = 1500;

int Fail(const std::string& why) {
  std::fprintf(stderr, "pagepng: %s\n", why.c_str());
  return 1;
}

bool Write(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out && std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fputs("usage: pagepng FONT REC OUT.png [MS | FROM_MS TO_MS]\n", stderr);
    return 2;
  }
  pictures::Font font;
  std::string error;
  if (!pictures::LoadFont(argv[1], font, error)) return Fail(error);
  record::Reader reader;
  if (!record::OpenRecording(argv[2], reader, error)) return Fail(error);
  const bool animate = argc == 6;
  const uint64_t from = argc >= 5 ? std::strtoull(argv[4], nullptr, 10) : UINT64_MAX;
  const uint64_t to = animate ? std::strtoull(argv[5], nullptr, 10) : from;

  std::vector<pictures::Still> stills;
  std::vector<uint32_t> times;
  stream::Page page = stream::BlankPage();
  stream::Frame frame;
  record::ReadStatus status;
  auto keep = [&](uint32_t at) {
    if (!times.empty() && at - times.back() < ShortestFrameMs) stills.pop_back(), times.pop_back();
    stills.push_back({});
    pictures::DrawPage(font, page, stills.back().Picture);
    times.push_back(at);
  };
  bool shown = false;
  while ((status = reader.Next(frame, error)) == record::ReadStatus::Frame) {
    const uint64_t at = frame.Ms - reader.FirstMs();
    if (at > to) break;
    stream::ApplyFrame(page, frame);
    shown = true;
    if (animate && at >= from) keep(static_cast<uint32_t>(at));
  }
  if (status == record::ReadStatus::Broken) return Fail(std::string(argv[2]) + ": " + error);
  if (!shown) return Fail(std::string(argv[2]) + ": nothing to show");
  if (stills.empty()) keep(static_cast<uint32_t>(from == UINT64_MAX ? 0 : from));
  for (size_t i = 0; i < stills.size(); ++i) stills[i].Ms = i + 1 < stills.size() ? times[i + 1] - times[i] : LastFrameMs;
  if (!Write(argv[3], pictures::EncodePng(stills))) return Fail(std::string("cannot write ") + argv[3]);
  return 0;
}
