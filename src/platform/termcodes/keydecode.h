// Terminal input bytes to DOS key codes: the pure decoder behind the
// terminal keyboard, with no clock and no I/O so it can be tested and fuzzed.
//
// Output is the byte stream a DOS program reads: a plain key is its
// character code, an extended key is 0 followed by its scan code. The
// caller owns time: when DecoderWaiting() is true after the last byte and
// the escape time has passed with no new byte, it calls DecoderTimeout(),
// which turns a lone Esc into key 27 and drops any other unfinished
// sequence whole.
//
// Beside the keys come events: what a terminal speaking the kitty keyboard
// protocol says of each key (pressed, repeated by the terminal, released),
// that the window lost the focus, and the terminal's answers to the
// start-up queries. A press's stroke is also among the keys; a release
// strikes nothing, and the terminal's own repeat only what the caller
// makes of it. Whether held keys repeat is the caller's choice: the
// decoder cannot know whether releases will follow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace termcodes {

constexpr int DecoderCapacity = 32;  // longest sequence kept; longer ones are dropped

struct KeyDecoder {
  uint8_t Pending[DecoderCapacity];  // bytes of an unfinished sequence
  int Length;                        // 0: nothing pending
  int Utf8Needed;                    // total length of the UTF-8 character in Pending
  bool Discarding;                   // skipping the rest of an overlong escape sequence
  bool DiscardingAnswer;             // and it began as an answer ("ESC [ ?")
};

struct KeyEvent {
  enum Kind : uint8_t {
    Press,             // Id went down and struck Stroke
    Repeat,            // the terminal repeated Id (Stroke), which struck nothing
    Release,           // Id came up
    FocusLost,         // every held key is up as far as the game can tell
    KeyboardFlags,     // "CSI ? flags u": the kitty protocol is spoken (Flags)
    DeviceAttributes,  // the answer to "CSI c", which every terminal gives
  };
  Kind What;
  uint32_t Id = 0;  // the physical key, the same in its press and release
  uint8_t Stroke[2] = {0, 0};
  uint8_t StrokeLength = 0;
  int Flags = 0;
};
using KeyEvents = std::vector<KeyEvent>;

void DecoderReset(KeyDecoder& decoder);
// Appends the keys this byte completes (if any) to keys, and what it says
// beside them to events.
void DecoderFeed(KeyDecoder& decoder, uint8_t byte, std::string& keys, KeyEvents& events);
// True while bytes wait for more input (an Esc, a partial sequence or character).
bool DecoderWaiting(const KeyDecoder& decoder);
// The escape time passed with no new byte.
void DecoderTimeout(KeyDecoder& decoder, std::string& keys);

}  // namespace termcodes
