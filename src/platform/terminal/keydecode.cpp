// The terminal key decoder: xterm, rxvt, tmux/screen and Linux console
// sequences, Alt as an Esc prefix, UTF-8 characters, all to DOS codes.
//
// An escape sequence is kept whole in Pending until it ends; it then maps
// to one key or to nothing. Pending holds ESC, an optional second ESC (the
// Alt prefix some terminals put before a whole sequence), the introducer
// ('[' or 'O') and the body. Anything unknown or cut short is dropped whole.
#include "platform/terminal/keydecode.h"

#include "platform/cp437.h"

namespace terminal {
namespace {

constexpr uint8_t Esc = 0x1B;

// One extended key's DOS scan codes alone and with each modifier.
struct ExtendedKey {
  uint8_t Normal, Shift, Ctrl, Alt;
};

enum KeyId {
  KeyUp, KeyDown, KeyRight, KeyLeft, KeyHome, KeyEnd, KeyPgUp, KeyPgDn, KeyIns, KeyDel,
  KeyF1, KeyF2, KeyF3, KeyF4, KeyF5, KeyF6, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12,
  KeyShiftTab, KeyCount, NoKey = -1
};

// Shift leaves the cursor keys as they are, as the BIOS does.
constexpr ExtendedKey ExtendedKeys[KeyCount] = {
    {72, 72, 141, 152},  {80, 80, 145, 160},  {77, 77, 116, 157},  {75, 75, 115, 155},
    {71, 71, 119, 151},  {79, 79, 117, 159},  {73, 73, 132, 153},  {81, 81, 118, 161},
    {82, 82, 146, 162},  {83, 83, 147, 163},  {59, 84, 94, 104},   {60, 85, 95, 105},
    {61, 86, 96, 106},   {62, 87, 97, 107},   {63, 88, 98, 108},   {64, 89, 99, 109},
    {65, 90, 100, 110},  {66, 91, 101, 111},  {67, 92, 102, 112},  {68, 93, 103, 113},
    {133, 135, 137, 139}, {134, 136, 138, 140}, {15, 15, 15, 15},
};

// "ESC [ n ~" (and rxvt's "^", "$", "@" endings): the key numbered n.
KeyId TildeKey(int n) {
  switch (n) {
    case 1: case 7: return KeyHome;
    case 2: return KeyIns;
    case 3: return KeyDel;
    case 4: case 8: return KeyEnd;
    case 5: return KeyPgUp;
    case 6: return KeyPgDn;
    case 11: return KeyF1;
    case 12: return KeyF2;
    case 13: return KeyF3;
    case 14: return KeyF4;
    case 15: return KeyF5;
    case 17: return KeyF6;
    case 18: return KeyF7;
    case 19: return KeyF8;
    case 20: return KeyF9;
    case 21: return KeyF10;
    case 23: return KeyF11;
    case 24: return KeyF12;
    default: return NoKey;
  }
}

// The final letter of "ESC [ ... x" and "ESC O ... x".
KeyId LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'H': return KeyHome;
    case 'F': return KeyEnd;
    case 'P': return KeyF1;
    case 'Q': return KeyF2;
    case 'R': return KeyF3;
    case 'S': return KeyF4;
    case 'Z': return KeyShiftTab;
    default: return NoKey;
  }
}

// The key an application-mode keypad key ("ESC O x") stands for, 0 for
// none. The Linux console sends its + as l, where xterm has a comma key a
// PC keypad lacks.
uint8_t KeypadKey(uint8_t final) {
  if (final >= 'p' && final <= 'y') return static_cast<uint8_t>('0' + final - 'p');
  switch (final) {
    case 'M': return '\r';
    case 'j': return '*';
    case 'k': case 'l': return '+';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return 0;
  }
}

// Modifier bits as xterm numbers them, less one.
constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4, ModMeta = 8;

void EmitExtended(std::string& keys, uint8_t scan) {
  keys.push_back('\0');
  keys.push_back(static_cast<char>(scan));
}

void EmitKey(std::string& keys, KeyId key, int modifiers) {
  const ExtendedKey& codes = ExtendedKeys[key];
  uint8_t scan = codes.Normal;
  if (modifiers & ModCtrl) {
    scan = codes.Ctrl;
  } else if (modifiers & (ModAlt | ModMeta)) {
    scan = codes.Alt;
  } else if (modifiers & ModShift) {
    scan = codes.Shift;
  }
  EmitExtended(keys, scan);
}

// Alt plus a plain key, as the BIOS reports it: the key's scan code.
bool AltScanCode(uint8_t c, uint8_t& scan) {
  static constexpr uint8_t Letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') {
    scan = Letters[c - 'A'];
  } else if (c >= '1' && c <= '9') {
    scan = static_cast<uint8_t>(120 + c - '1');
  } else if (c == '0') {
    scan = 129;
  } else if (c == '-') {
    scan = 130;
  } else if (c == '=') {
    scan = 131;
  } else {
    return false;
  }
  return true;
}

// Parameters "n;m;..." of a sequence body; false when they are not plain
// decimal numbers (private markers, sub-parameters and the like).
bool ParseParameters(const uint8_t* body, int length, int numbers[4], int& count) {
  count = 0;
  if (length == 0) return true;
  int value = 0;
  bool digits = false;
  for (int i = 0; i <= length; ++i) {
    if (i == length || body[i] == ';') {
      if (count == 4) return false;
      numbers[count++] = digits ? value : 1;
      value = 0;
      digits = false;
    } else if (body[i] >= '0' && body[i] <= '9') {
      value = value * 10 + (body[i] - '0');
      if (value > 9999) return false;
      digits = true;
    } else {
      return false;
    }
  }
  return true;
}

// A complete "ESC [ body final" or "ESC O body final"; the key it names or nothing.
void FinishSequence(bool meta, uint8_t introducer, const uint8_t* body, int length, uint8_t final,
                    std::string& keys) {
  if (introducer == '[' && length == 1 && body[0] == '[') {
    // Linux console F1-F5: ESC [ [ A .. E.
    if (final >= 'A' && final <= 'E') EmitKey(keys, static_cast<KeyId>(KeyF1 + final - 'A'), meta ? ModAlt : 0);
    return;
  }
  int numbers[4];
  int count;
  if (!ParseParameters(body, length, numbers, count)) return;
  int modifiers = meta ? ModAlt : 0;
  KeyId key = NoKey;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (count == 0) return;
    key = TildeKey(numbers[0]);
    if (count >= 2) modifiers |= numbers[1] - 1;
    if (final == '^') modifiers |= ModCtrl;
    if (final == '$') modifiers |= ModShift;
    if (final == '@') modifiers |= ModCtrl | ModShift;
  } else if (final >= 'a' && final <= 'd') {
    // rxvt: ESC O a..d Ctrl+arrows, ESC [ a..d Shift+arrows.
    if (count != 0) return;
    static constexpr KeyId Arrows[4] = {KeyUp, KeyDown, KeyRight, KeyLeft};
    key = Arrows[final - 'a'];
    modifiers |= introducer == 'O' ? ModCtrl : ModShift;
  } else if (introducer == 'O' && count == 0 && KeypadKey(final) != 0) {
    keys.push_back(static_cast<char>(KeypadKey(final)));
    return;
  } else {
    key = LetterKey(final);
    if (count >= 2) {
      modifiers |= numbers[1] - 1;
    } else if (count == 1) {
      modifiers |= numbers[0] - 1;
    }
  }
  if (key == NoKey || modifiers < 0 || modifiers > 15) return;
  EmitKey(keys, key, modifiers);
}

void Begin(KeyDecoder& decoder, uint8_t byte) {
  decoder.Pending[0] = byte;
  decoder.Length = 1;
}

void Utf8Finish(KeyDecoder& decoder, std::string& keys) {
  const uint8_t* p = decoder.Pending;
  char32_t c;
  char32_t least;
  if (decoder.Length == 2) {
    c = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    least = 0x80;
  } else if (decoder.Length == 3) {
    c = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    least = 0x800;
  } else {
    c = (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    least = 0x10000;
  }
  decoder.Length = 0;
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  uint8_t byte;
  // Only characters beyond ASCII: a control character never comes as UTF-8.
  if (plat::UnicodeToCp437(c, byte) && byte >= 0x80) keys.push_back(static_cast<char>(byte));
}

void FeedFresh(KeyDecoder& decoder, uint8_t byte, std::string& keys) {
  if (byte == Esc) {
    Begin(decoder, byte);
  } else if (byte == 0x7F) {
    keys.push_back('\b');  // the Backspace key of most terminals
  } else if (byte == 0) {
    EmitExtended(keys, 3);  // Ctrl+@ (Ctrl+Space, Ctrl+2)
  } else if (byte < 0x80) {
    keys.push_back(static_cast<char>(byte));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    Begin(decoder, byte);
    decoder.Utf8Needed = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  }
  // Other bytes (stray continuation bytes, invalid leads) are dropped.
}

void FeedEscape(KeyDecoder& decoder, uint8_t byte, std::string& keys) {
  const bool meta = decoder.Length >= 2 && decoder.Pending[1] == Esc;
  const int introducerAt = meta ? 2 : 1;
  if (decoder.Length == introducerAt) {
    if (byte == '[' || byte == 'O') {
      decoder.Pending[decoder.Length++] = byte;
    } else if (!meta && byte == Esc) {
      decoder.Pending[decoder.Length++] = byte;
    } else if (meta) {
      // Esc, then Esc with this byte.
      keys.push_back(static_cast<char>(Esc));
      decoder.Length = 1;
      FeedEscape(decoder, byte, keys);
    } else {
      decoder.Length = 0;
      uint8_t scan;
      if (AltScanCode(byte, scan)) EmitExtended(keys, scan);
    }
    return;
  }
  const uint8_t introducer = decoder.Pending[introducerAt];
  const uint8_t* body = decoder.Pending + introducerAt + 1;
  const int bodyLength = decoder.Length - introducerAt - 1;
  const bool linuxPrefix = introducer == '[' && bodyLength == 1 && body[0] == '[';
  // After the Linux console's "ESC [ [" any printable byte ends the sequence.
  const bool isFinal = (byte >= 0x40 && byte <= 0x7E) || (introducer == '[' && byte == '$') ||
                       (linuxPrefix && byte >= 0x20 && byte <= 0x7E);
  const bool isBody = (byte >= 0x20 && byte <= 0x3F) || (byte == '[' && introducer == '[' && bodyLength == 0);
  if (isBody && !linuxPrefix && !(isFinal && bodyLength > 0)) {
    if (decoder.Length == DecoderCapacity) {
      decoder.Length = 0;
      decoder.Discarding = true;
    } else {
      decoder.Pending[decoder.Length++] = byte;
    }
  } else if (isFinal) {
    decoder.Length = 0;
    FinishSequence(meta, introducer, body, bodyLength, byte, keys);
  } else {
    // A control byte or another Esc cuts the sequence short: drop it and
    // take the byte as the start of what follows.
    decoder.Length = 0;
    FeedFresh(decoder, byte, keys);
  }
}

}  // namespace

void DecoderReset(KeyDecoder& decoder) {
  decoder.Length = 0;
  decoder.Utf8Needed = 0;
  decoder.Discarding = false;
}

void DecoderFeed(KeyDecoder& decoder, uint8_t byte, std::string& keys) {
  if (decoder.Discarding) {
    if (byte >= 0x20 && byte <= 0x3F) return;
    decoder.Discarding = false;
    if (byte >= 0x40 && byte <= 0x7E) return;  // the overlong sequence's final byte
  }
  if (decoder.Length == 0) {
    FeedFresh(decoder, byte, keys);
  } else if (decoder.Pending[0] == Esc) {
    FeedEscape(decoder, byte, keys);
  } else if (byte >= 0x80 && byte <= 0xBF) {
    decoder.Pending[decoder.Length++] = byte;
    if (decoder.Length == decoder.Utf8Needed) Utf8Finish(decoder, keys);
  } else {
    decoder.Length = 0;  // a character cut short
    FeedFresh(decoder, byte, keys);
  }
}

bool DecoderWaiting(const KeyDecoder& decoder) { return decoder.Length > 0 || decoder.Discarding; }

void DecoderTimeout(KeyDecoder& decoder, std::string& keys) {
  const uint8_t* p = decoder.Pending;
  if (decoder.Length >= 1 && p[0] == Esc) {
    if (decoder.Length == 1) {
      keys.push_back(static_cast<char>(Esc));
    } else if (decoder.Length == 2 && p[1] == Esc) {
      keys.append(2, static_cast<char>(Esc));
    } else if (decoder.Length == 2 && p[1] == 'O') {
      EmitExtended(keys, 24);  // Alt+O, which is also how SS3 begins
    }
  }
  decoder.Length = 0;
  decoder.Discarding = false;
}

}  // namespace terminal
