// PNG and APNG with a 16-colour palette: 8-bit palette indices, filter 0
// on every row, zlib at its best. An animation's first frame is the whole
// picture (its IDAT); each later frame covers only the rectangle that
// changed (fcTL offsets, fdAT), drawn over the previous one.
#include <algorithm>

#include <zlib.h>

#include "pictures/pictures.h"
#include "platform/palette.h"

namespace pictures {

namespace {

void Put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift & 0xFF));
}

void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xFF));
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  Put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

struct Box {
  int X = 0, Y = 0, W = 0, H = 0;
};

// The rows of a rectangle of the image, each after its filter byte, compressed.
std::string Compressed(const Image& image, const Box& box) {
  std::string raw;
  raw.reserve(static_cast<size_t>(box.H) * (box.W + 1));
  for (int y = box.Y; y < box.Y + box.H; ++y) {
    raw.push_back(0);
    const auto row = image.Pixels.begin() + y * image.W + box.X;
    raw.append(row, row + box.W);
  }
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  packed.resize(size);
  return packed;
}

// The smallest rectangle holding every pixel that differs; 1x1 when none does.
Box Changed(const Image& before, const Image& after) {
  int left = after.W, right = -1, top = after.H, bottom = -1;
  for (int y = 0; y < after.H; ++y) {
    for (int x = 0; x < after.W; ++x) {
      if (before.Pixels[y * after.W + x] == after.Pixels[y * after.W + x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return Box{0, 0, 1, 1};
  return Box{left, top, right - left + 1, bottom - top + 1};
}

std::string FrameControl(uint32_t sequence, const Box& box, unsigned ms) {
  std::string fc;
  Put32(fc, sequence);
  Put32(fc, static_cast<uint32_t>(box.W));
  Put32(fc, static_cast<uint32_t>(box.H));
  Put32(fc, static_cast<uint32_t>(box.X));
  Put32(fc, static_cast<uint32_t>(box.Y));
  Put16(fc, static_cast<uint16_t>(std::min(ms, 65535u)));  // delay: ms / 1000
  Put16(fc, 1000);
  fc.push_back(0);  // dispose: none
  fc.push_back(0);  // blend: source
  return fc;
}

}  // namespace

std::string EncodePng(const std::vector<Still>& frames) {
  const Image& first = frames.front().Picture;
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Put32(header, static_cast<uint32_t>(first.W));
  Put32(header, static_cast<uint32_t>(first.H));
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, palette, deflate, filter 0, no interlace
  Chunk(png, "IHDR", header);
  std::string palette;
  for (const auto& rgb : plat::CgaRgb) palette.append(reinterpret_cast<const char*>(rgb), 3);
  Chunk(png, "PLTE", palette);
  const bool animated = frames.size() > 1;
  uint32_t sequence = 0;
  if (animated) {
    std::string control;
    Put32(control, static_cast<uint32_t>(frames.size()));
    Put32(control, 0);  // plays for ever
    Chunk(png, "acTL", control);
    Chunk(png, "fcTL", FrameControl(sequence++, Box{0, 0, first.W, first.H}, frames.front().Ms));
  }
  Chunk(png, "IDAT", Compressed(first, Box{0, 0, first.W, first.H}));
  for (size_t i = 1; i < frames.size(); ++i) {
    const Box box = Changed(frames[i - 1].Picture, frames[i].Picture);
    Chunk(png, "fcTL", FrameControl(sequence++, box, frames[i].Ms));
    std::string data;
    Put32(data, sequence++);
    data += Compressed(frames[i].Picture, box);
    Chunk(png, "fdAT", data);
  }
  Chunk(png, "IEND", "");
  return png;
}

}  // namespace pictures
