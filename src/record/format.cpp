// The recording's header (layout in docs/protocol.md, "Recordings") and the
// way stream times are shown to a player.
#include <algorithm>
#include <cstdio>

#include "record/record.h"

namespace record {

namespace {

bool Printable(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

std::string EncodeHeader(const Header& header) {
  std::string out(Magic, sizeof Magic);
  out.push_back(static_cast<char>(header.Version));
  const std::string version = header.ProgramVersion.substr(0, MaxProgramVersion);
  out.push_back(static_cast<char>(version.size()));
  out += version;
  const auto date = static_cast<uint64_t>(header.Date);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(date >> (8 * i) & 0xFF));
  return out;
}

bool ParseHeader(std::string_view bytes, Header& header, size_t& used, std::string& error) {
  const std::string_view magic(Magic, sizeof Magic);
  if (bytes.empty()) {
    error = "empty, not a Brickduel recording";
    return false;
  }
  if (bytes.substr(0, magic.size()) != magic.substr(0, std::min(bytes.size(), magic.size()))) {
    error = "not a Brickduel recording";
    return false;
  }
  if (bytes.size() < magic.size() + 2) {
    error = "cut short in its header";
    return false;
  }
  Header h;
  h.Version = static_cast<uint8_t>(bytes[magic.size()]);
  if (h.Version > FormatVersion) {
    error = "made by a newer Brickduel (recording format " + std::to_string(h.Version) + "; this one reads " +
            std::to_string(FormatVersion) + ")";
    return false;
  }
  if (h.Version == 0) {
    error = "corrupt header (format version 0)";
    return false;
  }
  const size_t length = static_cast<uint8_t>(bytes[magic.size() + 1]);
  const size_t size = magic.size() + 2 + length + 8;
  if (bytes.size() < size) {
    error = "cut short in its header";
    return false;
  }
  h.ProgramVersion = std::string(bytes.substr(magic.size() + 2, length));
  if (length == 0 || length > MaxProgramVersion || !Printable(h.ProgramVersion)) {
    error = "corrupt header (program version)";
    return false;
  }
  uint64_t date = 0;
  for (int i = 0; i < 8; ++i) date |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[size - 8 + i])) << (8 * i);
  h.Date = static_cast<int64_t>(date);
  header = std::move(h);
  used = size;
  return true;
}

std::string FormatTime(uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u.%u", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
  return text;
}

}  // namespace record
