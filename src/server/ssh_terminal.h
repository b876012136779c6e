// A person's terminal at the far end of an ssh channel: its description
// (by the TERM the client sent), its size, what it shows and the decoding
// of its keys, with the terminal backend's own painter and key decoder, so
// a remote terminal shows pages exactly as the local one does. No I/O: the
// door carries the bytes both ways.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/termcodes/keydecode.h"
#include "platform/termcodes/paint.h"
#include "stream/stream.h"

namespace server {

class RemoteTerminal {
 public:
  // The terminal a pty request describes; false when no description, not
  // even a fallback, is there. A size under 1 counts as unknown (the
  // description's own, then 80x24); one over termcodes::LargestSide as that.
  bool Open(std::string_view termName, int columns, int lines);
  void Resize(int columns, int lines);
  const termcodes::TermStrings& Description() const { return Term; }
  // Taking the screen, and giving it back (modes reset, the normal screen).
  const std::string& Enter() const { return Term.Enter; }
  const std::string& Leave() const { return Term.Leave; }
  // Appends what makes the terminal show page (nothing when it does).
  void Paint(const stream::Page& page, std::string& out);
  // The channel's bytes at nowMs: the keys they complete as DOS key bytes.
  void Feed(std::string_view bytes, uint64_t nowMs, std::string& keys);
  // When a lone Esc or an unfinished sequence must be settled (Settle);
  // UINT64_MAX when nothing waits.
  uint64_t SettleAt() const;
  void Settle(uint64_t nowMs, std::string& keys);

  // A bare Esc is told from the start of a sequence by this much silence.
  static constexpr uint64_t EscapeMs = 25;

 private:
  termcodes::TermStrings Term;
  std::unique_ptr<termcodes::Painter> Painter;  // holds a reference to Term
  termcodes::KeyDecoder Decoder{};
  termcodes::KeyEvents Events;
  uint64_t LastByteMs = 0;
};

}  // namespace server
