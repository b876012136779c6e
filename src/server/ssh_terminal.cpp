// A remote terminal: the painter and the key decoder over one description.
#include "server/ssh_terminal.h"

#include <algorithm>

namespace server {
namespace {

// A size the peer sent: none (0) or nonsense (negative) is unknown; any
// larger than a terminal can be is taken as the largest (the page centred
// in it), never as a number to allocate by.
int Plausible(int value, int fallback) { return value >= 1 ? std::min(value, termcodes::LargestSide) : fallback; }

}  // namespace

bool RemoteTerminal::Open(std::string_view termName, int columns, int lines) {
  if (!termcodes::DescribeRemoteTerminal(termName, Term)) return false;
  Painter = std::make_unique<termcodes::Painter>(Term);
  termcodes::DecoderReset(Decoder);
  Resize(columns, lines);
  return true;
}

void RemoteTerminal::Resize(int columns, int lines) {
  if (Painter == nullptr) return;
  Painter->Resize(Plausible(columns, Plausible(Term.Columns, 80)), Plausible(lines, Plausible(Term.Lines, 24)));
}

void RemoteTerminal::Paint(const stream::Page& page, std::string& out) {
  if (Painter == nullptr) return;
  Painter->Paint(page.Cells, page.CursorColumn, page.CursorLine, page.CursorVisible, false, out);
}

void RemoteTerminal::Feed(std::string_view bytes, uint64_t nowMs, std::string& keys) {
  if (bytes.empty()) return;
  // A sequence is settled before new bytes come when its time ran out.
  Settle(nowMs, keys);
  for (const char byte : bytes) termcodes::DecoderFeed(Decoder, static_cast<uint8_t>(byte), keys, Events);
  Events.clear();  // presses are among the keys; releases and answers mean nothing here
  LastByteMs = nowMs;
}

uint64_t RemoteTerminal::SettleAt() const {
  return termcodes::DecoderWaiting(Decoder) ? LastByteMs + EscapeMs : UINT64_MAX;
}

void RemoteTerminal::Settle(uint64_t nowMs, std::string& keys) {
  if (termcodes::DecoderWaiting(Decoder) && nowMs >= LastByteMs + EscapeMs) termcodes::DecoderTimeout(Decoder, keys);
}

}  // namespace server
