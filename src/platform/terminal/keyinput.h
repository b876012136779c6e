// Keys as the game reads them from a terminal: the decoder's keys and,
// where the terminal reports releases (the kitty keyboard protocol), the
// repeat of every held key, so two players can hold keys at once. Pure
// like the decoder: the caller brings the bytes and the clock, so tests run
// it on a virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/termcodes/keydecode.h"
#include "platform/typematic.h"

namespace terminal {

// The key decoder is the terminals' shared one (platform/termcodes/).
using termcodes::KeyDecoder;
using termcodes::KeyEvent;
using termcodes::KeyEvents;

class KeyInput {
 public:
  void Reset();
  // Bytes the terminal sent at nowMs: their keys are appended to keys.
  void Feed(const uint8_t* bytes, size_t count, uint64_t nowMs, std::string& keys);
  bool Waiting() const { return DecoderWaiting(Decoder); }
  void TimeOut(std::string& keys) { DecoderTimeout(Decoder, keys); }
  // Held keys repeat here only where the terminal reports releases (else
  // a held key would repeat for ever); elsewhere the terminal's own
  // repeats are the repeats.
  void SetRepeating(bool on);
  void ReleaseAll() { Repeat.ReleaseAll(); }
  // The repeats of held keys due by nowMs, and when the next falls due.
  void Collect(uint64_t nowMs, std::string& keys) { Repeat.Collect(nowMs, keys); }
  uint64_t NextDueMs() const { return Repeat.NextDueMs(); }

  // The start-up queries: the kitty protocol's flags, then the device
  // attributes, which every terminal answers. The protocol is spoken when
  // its answer comes first; the answer is the flags in force.
  void ExpectAnswers();
  bool AttributesAnswered() const { return Attributes; }
  bool FlagsAnswered() const { return Flags; }
  int AnsweredFlags() const { return FlagsValue; }

 private:
  void Apply(const KeyEvent& event, uint64_t nowMs, std::string& keys);

  KeyDecoder Decoder{};
  plat::Typematic Repeat;
  KeyEvents Events;
  bool Repeating = false;
  bool Flags = false, Attributes = false;
  int FlagsValue = 0;
};

}  // namespace terminal
