// Terminal input bytes to DOS key codes: the pure decoder behind the
// terminal keyboard, with no clock and no I/O so it can be tested and fuzzed.
//
// Output is the byte stream a DOS program reads: a plain key is its
// character code, an extended key is 0 followed by its scan code. The
// caller owns time: when DecoderWaiting() is true after the last byte and
// the escape time has passed with no new byte, it calls DecoderTimeout(),
// which turns a lone Esc into key 27 and drops any other unfinished
// sequence whole.
#pragma once

#include <cstdint>
#include <string>

namespace terminal {

constexpr int DecoderCapacity = 32;  // longest sequence kept; longer ones are dropped

struct KeyDecoder {
  uint8_t Pending[DecoderCapacity];  // bytes of an unfinished sequence
  int Length;                        // 0: nothing pending
  int Utf8Needed;                    // total length of the UTF-8 character in Pending
  bool Discarding;                   // skipping the rest of an overlong escape sequence
};

void DecoderReset(KeyDecoder& decoder);
// Appends the keys this byte completes (if any) to keys.
void DecoderFeed(KeyDecoder& decoder, uint8_t byte, std::string& keys);
// True while bytes wait for more input (an Esc, a partial sequence or character).
bool DecoderWaiting(const KeyDecoder& decoder);
// The escape time passed with no new byte.
void DecoderTimeout(KeyDecoder& decoder, std::string& keys);

}  // namespace terminal
