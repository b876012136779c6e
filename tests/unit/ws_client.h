// A browser's side of a WebSocket, as much as the tests need: its masked
// frames, and the server's unmasked frames read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wsclient {

// A client frame: FIN and opcode in the first byte as given, the length in
// its shortest form (or the 64-bit form when forced), masked with mask.
inline std::string Frame(uint8_t first, std::string_view payload, uint32_t mask = 0x1A2B3C4D, bool masked = true) {
  std::string out(1, static_cast<char>(first));
  const uint8_t maskBit = masked ? 0x80 : 0;
  const uint64_t length = payload.size();
  if (length < 126) {
    out.push_back(static_cast<char>(maskBit | length));
  } else if (length <= 0xFFFF) {
    out.push_back(static_cast<char>(maskBit | 126));
    for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
  } else {
    out.push_back(static_cast<char>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
  }
  const uint8_t key[4] = {static_cast<uint8_t>(mask >> 24), static_cast<uint8_t>(mask >> 16),
                          static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask)};
  if (masked) out.append(reinterpret_cast<const char*>(key), 4);
  for (size_t i = 0; i < payload.size(); ++i)
    out.push_back(static_cast<char>(payload[i] ^ (masked ? key[i % 4] : 0)));
  return out;
}

inline std::string Binary(std::string_view payload) { return Frame(0x82, payload); }

struct ServerFrame {
  uint8_t First = 0;
  std::string Payload;
};

// One whole unmasked frame from the front of bytes, taken off them; false
// when it has not all come (or is masked, which a server never sends).
inline bool Take(std::string& bytes, ServerFrame& frame) {
  if (bytes.size() < 2 || (static_cast<uint8_t>(bytes[1]) & 0x80)) return false;
  uint64_t length = static_cast<uint8_t>(bytes[1]) & 0x7F;
  size_t at = 2;
  const size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (bytes.size() < at + extra) return false;
  if (extra > 0) {
    length = 0;
    for (size_t i = 0; i < extra; ++i) length = length << 8 | static_cast<uint8_t>(bytes[at + i]);
    at += extra;
  }
  if (bytes.size() < at + length) return false;
  frame.First = static_cast<uint8_t>(bytes[0]);
  frame.Payload = bytes.substr(at, length);
  bytes.erase(0, at + length);
  return true;
}

}  // namespace wsclient
