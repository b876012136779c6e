// The recording's header (layout in docs/protocol.md, "Recordings") and the
// way stream times are shown to a player.
#include <algorithm>
#include <cstdio>

#include "record/record.h"

namespace record {

namespace {

// Bytes from 0x80 up fail whether char is signed (they are negative, so below 0x20) or unsigned
// (above 0x7E). Empty text passes, so ParseHeader tests for length 0 itself.
bool Printable(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Low byte first: Put(out, 0x0102, 2) appends 02 then 01. Bits above the given byte count are
// dropped without notice.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// Checks no bounds: callers must first make sure that at + count lies inside bytes. The cast
// through uint8_t keeps a byte such as 0xFF from being sign-extended over the higher bytes.
uint64_t Get(std::string_view bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// The sum of PutMark's fields, 4 + 2 + 1 + 2; an index entry adds an 8-byte offset, making 17.
constexpr size_t MarkBytes = 9;
constexpr size_t KeyBytes = MarkBytes + 8;
constexpr size_t IndexHead = sizeof IndexMagic + 8;  // magic, end time, count
constexpr uint8_t RoundStartFlag = 1;

void PutMark(std::string& out, const KeyPoint& key) {
  Put(out, key.Ms, 4);
  Put(out, key.Round, 2);
  Put(out, key.RoundStart ? RoundStartFlag : 0, 1);
  Put(out, key.Hz, 2);
}

// Flags are tested before anything is stored, so a mark with an unknown flag bit leaves key as it
// was. Offset is never set here: ParseIndex and Reader::Next fill it in.
bool GetMark(std::string_view bytes, size_t at, KeyPoint& key) {
  const auto flags = static_cast<uint8_t>(Get(bytes, at + 6, 1));
  if (flags & ~RoundStartFlag) return false;
  key.Ms = static_cast<uint32_t>(Get(bytes, at, 4));
  key.Round = static_cast<uint16_t>(Get(bytes, at + 4, 2));
  key.RoundStart = flags & RoundStartFlag;
  key.Hz = static_cast<uint16_t>(Get(bytes, at + 7, 2));
  return true;
}

}  // namespace

std::string EncodeMark(const KeyPoint& key) {
  std::string out;
  PutMark(out, key);
  return out;
}

bool DecodeMark(std::string_view payload, KeyPoint& key) {
  return payload.size() == MarkBytes && GetMark(payload, 0, key);
}

// The index's own offset goes last, so a reader can find the index from the file's final 8 bytes.
// Two keys take 16 + 2 * 17 + 8 = 58 bytes.
std::string EncodeIndex(const Index& index, uint64_t indexOffset) {
  std::string out(IndexMagic, sizeof IndexMagic);
  Put(out, index.EndMs, 4);
  Put(out, index.Keys.size(), 4);
  for (const KeyPoint& key : index.Keys) {
    PutMark(out, key);
    Put(out, key.Offset, 8);
  }
  Put(out, indexOffset, IndexTrailer);
  return out;
}

bool ParseIndex(std::string_view bytes, uint64_t indexOffset, uint64_t bodyStart, Index& index) {
  if (bytes.size() < IndexHead + IndexTrailer || bytes.substr(0, sizeof IndexMagic) != std::string_view(IndexMagic, sizeof IndexMagic))
    return false;
  const uint64_t count = Get(bytes, sizeof IndexMagic + 4, 4);
  // Division alone would let up to 16 stray bytes through: 60 bytes give (60 - 24) / 17 = 2, but
  // two keys need exactly 58, so the second test refuses them. The minimum size tested above keeps
  // the subtraction from wrapping.
  if (count != (bytes.size() - IndexHead - IndexTrailer) / KeyBytes ||
      bytes.size() != IndexHead + IndexTrailer + count * KeyBytes || Get(bytes, bytes.size() - IndexTrailer, 8) != indexOffset)
    return false;
  Index read;
  read.EndMs = static_cast<uint32_t>(Get(bytes, sizeof IndexMagic, 4));
  for (size_t i = 0; i < count; ++i) {
    const size_t at = IndexHead + i * KeyBytes;
    KeyPoint key;
    if (!GetMark(bytes, at, key)) return false;
    key.Offset = Get(bytes, at + MarkBytes, 8);
    // In the file's order, inside the body, and times never going back.
    const uint64_t after = read.Keys.empty() ? bodyStart : read.Keys.back().Offset + 1;
    // Offsets must strictly rise, while equal times are allowed.
    if (key.Offset < after || key.Offset >= indexOffset || key.Ms > read.EndMs ||
        (!read.Keys.empty() && key.Ms < read.Keys.back().Ms))
      return false;
    read.Keys.push_back(key);
  }
  // Stored only once every key has passed, so a refused index leaves the caller's untouched.
  index = std::move(read);
  return true;
}

// Tells an index that was cut off from one that is wrong. With fewer bytes than the magic, only
// those present are compared.
bool IndexCut(std::string_view bytes) {
  const std::string_view magic(IndexMagic, sizeof IndexMagic);
  if (bytes.substr(0, magic.size()) != magic.substr(0, std::min(bytes.size(), magic.size()))) return false;
  if (bytes.size() < IndexHead) return true;
  // A count of 2 calls for 58 bytes, so 50 are a cut index; 58 or more are not, whatever they
  // hold.
  return bytes.size() < IndexHead + IndexTrailer + Get(bytes, sizeof IndexMagic + 4, 4) * KeyBytes;
}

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
  // Comparing only the bytes present lets a file that ends inside the magic be reported as cut
  // short below, not as something else.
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
  // Length can be up to 255 here, so the whole header must be present before the version text and
  // date are taken from it.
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

// Digits are cut, not rounded: 83456 gives 1:23.4. Minutes never carry into hours, so one hour
// reads 60:00.0.
std::string FormatTime(uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u.%u", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
  return text;
}

}  // namespace record
