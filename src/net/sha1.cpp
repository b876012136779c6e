// SHA-1 and base64, as small as the WebSocket handshake needs them
// (websocket.h). SHA-1 serves there only to prove that the server read the
// key, never to keep a secret.
#include <cstdint>

#include "net/websocket.h"

namespace net::ws {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t KeyBytes = 16;

// bits must lie between 1 and 31, since a shift by 0 or 32 would make one of the two shifts
// undefined. The calls here use 1, 5 and 30.
uint32_t Rotate(uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

// Mixes one 64-byte block into state. Each block starts from the state the block before it left,
// so Sha1 must pass them in message order.
void Block(uint32_t state[5], const unsigned char* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    // Words are read high byte first. The casts come before the shifts because a byte of 0x80 or
    // more, shifted 24 as an int, would reach the sign bit.
    w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  }
  for (int i = 16; i < 80; ++i) w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d), k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d, k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d, k = 0xCA62C1D6;
    }
    const uint32_t next = Rotate(a, 5) + f + e + k + w[i];
    e = d, d = c, c = Rotate(b, 30), b = a, a = next;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

// The scan stops at 64, so the literal's closing null never matches. A '=' gives -1 too, so
// padding among a key's first 22 characters is refused.
int Sextet(char c) {
  for (int i = 0; i < 64; ++i) {
    if (Alphabet[i] == c) return i;
  }
  return -1;
}

}  // namespace

std::string Sha1(std::string_view bytes) {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  // The message, a 1 bit, zeros, and its length in bits: whole blocks.
  std::string padded(bytes);
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  padded.push_back(static_cast<char>(0x80));
  while (padded.size() % 64 != 56) padded.push_back('\0');
  // The eight length bytes fill the last block from 56 to 64. A 3-byte message pads to 64 bytes,
  // while one of 56 has no room left and pads to 128, two blocks.
  for (int shift = 56; shift >= 0; shift -= 8) padded.push_back(static_cast<char>(bits >> shift));
  for (size_t at = 0; at < padded.size(); at += 64) Block(state, reinterpret_cast<const unsigned char*>(&padded[at]));
  // Twenty raw bytes, high byte of each word first, not hex text.
  std::string digest;
  for (uint32_t word : state) {
    for (int shift = 24; shift >= 0; shift -= 8) digest.push_back(static_cast<char>(word >> shift));
  }
  return digest;
}

std::string Base64(std::string_view bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t have = bytes.size() - at < 3 ? bytes.size() - at : 3;
    uint32_t group = 0;
    for (size_t i = 0; i < 3; ++i) group = group << 8 | (i < have ? static_cast<unsigned char>(bytes[at + i]) : 0);
    // have bytes give have + 1 characters, then '='. The single byte 0x4D makes the group
    // 0x4D0000, whose sextets 19 and 16 give "TQ==".
    for (size_t i = 0; i < 4; ++i) out.push_back(i <= have ? Alphabet[group >> (18 - 6 * i) & 63] : '=');
  }
  return out;
}

// 16 bytes are 22 characters and "==".
bool DecodeKey(std::string_view text, std::string& bytes) {
  if (text.size() != 24 || text.substr(22) != "==") return false;
  std::string out;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text.substr(0, 22)) {
    const int sextet = Sextet(c);
    if (sextet < 0) return false;
    group = group << 6 | static_cast<uint32_t>(sextet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // group is never cleared: bits already written stay above the new ones, and the cast to a
      // byte drops them.
      out.push_back(static_cast<char>(group >> bits));
    }
  }
  if ((group & ((1u << bits) - 1)) != 0 || out.size() != KeyBytes) return false;  // the unused low bits are zero
  bytes = out;
  return true;
}

}  // namespace net::ws
