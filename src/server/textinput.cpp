// The lobby's typed fields: printable ASCII only, bounded, a key at a time.
#include "server/internal.h"

namespace server {

namespace {
constexpr uint8_t Enter = 13, Backspace = 8, Esc = 27;
}

TextInput::Result TextInput::Take(std::string_view keys, size_t& at) {
  if (at >= keys.size()) return Result::Going;
  const uint8_t key = static_cast<uint8_t>(keys[at]);
  if (key == 0) {  // an extended key: its scan code follows
    at += at + 1 < keys.size() ? 2 : 1;
    return Result::Going;
  }
  ++at;
  if (key == Enter) return Result::Done;
  if (key == Esc) return Result::Cancelled;
  if (key == Backspace) {
    if (!Typed.empty()) Typed.pop_back();
  } else if (key >= ' ' && key <= '~' && Typed.size() < Most) {
    Typed.push_back(static_cast<char>(key));
  }
  return Result::Going;
}

void TextInput::Offer(std::string_view text) {
  Typed.clear();
  for (const char c : text) {
    if (c >= ' ' && c <= '~' && Typed.size() < Most) Typed.push_back(c);
  }
}

}  // namespace server
