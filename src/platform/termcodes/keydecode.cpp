// The terminal key decoder: xterm, rxvt, tmux/screen and Linux console
// sequences, Alt as an Esc prefix, UTF-8 characters, the kitty keyboard
// protocol's reports of presses and releases, all to DOS codes.
//
// An escape sequence is kept whole in Pending until it ends; it then maps
// to one key or to nothing. Pending holds ESC, an optional second ESC (the
// Alt prefix some terminals put before a whole sequence), the introducer
// ('[' or 'O') and the body. Anything unknown or cut short is dropped whole.
#include "platform/termcodes/keydecode.h"

#include "platform/cp437.h"

namespace termcodes {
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

// Modifier bits as xterm numbers them, less one. The kitty protocol calls
// 8 Super and adds Hyper (16), Meta, Caps Lock and Num Lock (128) above
// them; Super, Hyper and Num Lock change no key here.
constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4, ModMeta = 8, ModKittyMeta = 32, ModCapsLock = 64;

// One key's DOS bytes: a character, or 0 and a scan code.
struct Stroke {
  uint8_t Bytes[2] = {0, 0};
  uint8_t Length = 0;
};

Stroke Plain(uint8_t code) { return Stroke{{code, 0}, 1}; }
Stroke Extended(uint8_t scan) { return Stroke{{0, scan}, 2}; }

// Where a byte's keys and events go.
struct Output {
  std::string& Keys;
  KeyEvents& Events;
};

void EmitExtended(std::string& keys, uint8_t scan) {
  keys.push_back('\0');
  keys.push_back(static_cast<char>(scan));
}

void Emit(Output& out, const Stroke& stroke) {
  out.Keys.append(reinterpret_cast<const char*>(stroke.Bytes), stroke.Length);
}

void EmitEvent(Output& out, KeyEvent::Kind what, uint32_t id = 0, int flags = 0) {
  KeyEvent event{what};
  event.Id = id;
  event.Flags = flags;
  out.Events.push_back(event);
}

Stroke KeyStroke(KeyId key, int modifiers) {
  const ExtendedKey& codes = ExtendedKeys[key];
  uint8_t scan = codes.Normal;
  if (modifiers & ModCtrl) {
    scan = codes.Ctrl;
  } else if (modifiers & (ModAlt | ModMeta)) {
    scan = codes.Alt;
  } else if (modifiers & ModShift) {
    scan = codes.Shift;
  }
  return Extended(scan);
}

void EmitKey(Output& out, KeyId key, int modifiers) { Emit(out, KeyStroke(key, modifiers)); }

// Alt plus a plain key, as the BIOS reports it: the key's scan code.
bool AltScanCode(uint32_t c, uint8_t& scan) {
  static constexpr uint8_t Letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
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

// A sequence's parameters: up to four fields split by ';', each of up to
// three parts split by ':' (the kitty protocol's "code:shifted" and
// "modifiers:event").
constexpr int MaxFields = 4, MaxParts = 3;
constexpr uint32_t LargestNumber = 0x10FFFF;  // the last Unicode code point

struct Parameters {
  int Count = 0;  // fields
  uint32_t Value[MaxFields][MaxParts] = {};
  bool Given[MaxFields][MaxParts] = {};
  bool Parts = false;  // some field has more than one part
};

// False when the body is not decimal numbers so split (private markers and the like).
bool ParseParameters(const uint8_t* body, int length, Parameters& p) {
  if (length == 0) return true;
  int part = 0;
  p.Count = 1;
  for (int i = 0; i < length; ++i) {
    const uint8_t byte = body[i];
    if (byte == ';') {
      if (p.Count == MaxFields) return false;
      ++p.Count;
      part = 0;
    } else if (byte == ':') {
      if (part + 1 == MaxParts) return false;
      ++part;
      p.Parts = true;
    } else if (byte >= '0' && byte <= '9') {
      uint32_t& value = p.Value[p.Count - 1][part];
      value = value * 10 + (byte - '0');
      if (value > LargestNumber) return false;
      p.Given[p.Count - 1][part] = true;
    } else {
      return false;
    }
  }
  return true;
}

// A field's first part, or fallback when the field is absent or empty.
uint32_t FieldOr(const Parameters& p, int field, uint32_t fallback) {
  return field < p.Count && p.Given[field][0] ? p.Value[field][0] : fallback;
}

// The event of a kitty report: press, repeat or release; 0 when none of them.
enum EventType { BadEvent = 0, PressEvent = 1, RepeatEvent = 2, ReleaseEvent = 3 };

EventType EventOf(const Parameters& p) {
  if (p.Count < 2 || !p.Given[1][1]) return PressEvent;
  const uint32_t type = p.Value[1][1];
  return type >= 1 && type <= 3 ? static_cast<EventType>(type) : BadEvent;
}

// The xterm modifier bits (Shift, Alt, Ctrl, Meta) of a modifier field,
// the locks and Hyper left out; -1 when the field is malformed.
int LegacyModifiers(const Parameters& p) {
  const uint32_t field = FieldOr(p, 1, 1);
  if (field == 0 || field > 256) return -1;
  const int bits = static_cast<int>(field - 1);
  return (bits & (ModShift | ModAlt | ModCtrl | ModMeta)) | ((bits & ModKittyMeta) ? ModAlt : 0);
}

// A key's press strikes its stroke; a key the kitty protocol reports is
// also told as an event: its press, the terminal's repeat (which strikes
// nothing here: the caller repeats held keys itself, or lets these through)
// and its release.
void Strike(Output& out, const Stroke& stroke, uint32_t id, EventType event) {
  if (event == ReleaseEvent) {
    EmitEvent(out, KeyEvent::Release, id);
    return;
  }
  if (event == PressEvent) Emit(out, stroke);
  KeyEvent told{event == PressEvent ? KeyEvent::Press : KeyEvent::Repeat};
  told.Id = id;
  told.Stroke[0] = stroke.Bytes[0];
  told.Stroke[1] = stroke.Bytes[1];
  told.StrokeLength = stroke.Length;
  out.Events.push_back(told);
}

// Keys the kitty protocol numbers in the private-use range: the keypad's
// (57399 on), then nothing the game has a code for (F13 up, media keys,
// modifiers and locks alone).
constexpr uint32_t KeypadFirst = 57399, KeypadDigitsEnd = 57417, KeypadLast = 57426;
constexpr uint32_t PrivateUseFirst = 0xE000, PrivateUseLast = 0xF8FF;

// With Num Lock the keypad gives what is printed on it; without, the keys
// in its second row of labels.
Stroke KeypadStroke(uint32_t code, int modifiers) {
  static constexpr char Printed[] = "0123456789./*-+\r=,";
  static constexpr KeyId Moves[] = {KeyLeft, KeyRight, KeyUp,  KeyDown, KeyPgUp,
                                    KeyPgDn, KeyHome,  KeyEnd, KeyIns,  KeyDel};
  if (code < KeypadDigitsEnd) return Plain(static_cast<uint8_t>(Printed[code - KeypadFirst]));
  return KeyStroke(Moves[code - KeypadDigitsEnd], modifiers);
}

// Ctrl with a key that makes a character, as a PC keyboard gives it.
Stroke ControlStroke(uint32_t c) {
  if (c >= 'a' && c <= 'z') return Plain(static_cast<uint8_t>(c - 'a' + 1));
  if (c >= '@' && c <= '_') return c == '@' ? Extended(3) : Plain(static_cast<uint8_t>(c - '@'));
  if (c == ' ' || c == '2') return Extended(3);  // Ctrl+@, as terminals send it
  if (c == '6') return Plain(30);
  if (c == '-') return Plain(31);
  return Plain(static_cast<uint8_t>(c));
}

// A kitty key code (the key's unshifted character, or a functional key's
// number) to the DOS key it strikes; false for keys with no DOS code.
// shifted is the key's character with Shift as the terminal reports it
// (0 when it does not); Caps Lock turns only letters.
bool KittyStroke(uint32_t code, uint32_t shifted, int bits, Stroke& stroke) {
  const int modifiers = (bits & (ModShift | ModAlt | ModCtrl)) | ((bits & ModKittyMeta) ? ModAlt : 0);
  switch (code) {
    case 27: stroke = Plain(27); return true;
    case 13: stroke = Plain(13); return true;
    case 9: stroke = (modifiers & ModShift) ? Extended(15) : Plain(9); return true;
    case 8: case 127: stroke = Plain(8); return true;
    default: break;
  }
  if (code >= KeypadFirst && code <= KeypadLast) {
    stroke = KeypadStroke(code, modifiers);
    return true;
  }
  if (code < 32 || code == 127 || code > LargestNumber) return false;
  if (code >= PrivateUseFirst && code <= PrivateUseLast) return false;
  if (code >= 0xD800 && code <= 0xDFFF) return false;
  uint32_t c = code;
  if (modifiers & ModShift) c = shifted != 0 ? shifted : (c >= 'a' && c <= 'z' ? c - 32 : c);
  if ((bits & ModCapsLock) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
  if (modifiers & ModAlt) {
    uint8_t scan;
    if (!AltScanCode(c, scan)) return false;
    stroke = Extended(scan);
    return true;
  }
  if (c < 128) {
    stroke = (modifiers & ModCtrl) ? ControlStroke(c) : Plain(static_cast<uint8_t>(c));
    return c >= 32 && c != 127;
  }
  uint8_t byte;
  if (!plat::UnicodeToCp437(static_cast<char32_t>(c), byte) || byte < 0x80) return false;
  stroke = Plain(byte);
  return true;
}

// "CSI code[:shifted[:base]] ; modifiers[:event] u", the kitty protocol's
// report of a key; the key code is the physical key's id.
void KittyKey(const Parameters& p, Output& out) {
  if (p.Count < 1 || !p.Given[0][0] || p.Count > 3) return;
  const uint32_t modifierField = FieldOr(p, 1, 1);
  const EventType event = EventOf(p);
  if (modifierField == 0 || modifierField > 256 || event == BadEvent) return;
  const uint32_t code = p.Value[0][0];
  Stroke stroke;
  if (!KittyStroke(code, p.Given[0][1] ? p.Value[0][1] : 0, static_cast<int>(modifierField - 1), stroke)) return;
  Strike(out, stroke, code, event);
}

// The physical key of a functional key's report ("CSI 1;mods:event A",
// "CSI number;mods:event ~"): apart from every kitty key code.
uint32_t FunctionalId(uint8_t final, uint32_t number) {
  return 0x1000000u + (static_cast<uint32_t>(final) << 16) + (number & 0xFFFF);
}

// "CSI ? ... final": an answer to one of the start-up queries.
void Answer(const uint8_t* body, int length, uint8_t final, Output& out) {
  if (final == 'c') {
    EmitEvent(out, KeyEvent::DeviceAttributes);
    return;
  }
  Parameters p;
  if (final != 'u' || !ParseParameters(body, length, p) || p.Count > 1 || p.Parts) return;
  EmitEvent(out, KeyEvent::KeyboardFlags, 0, static_cast<int>(FieldOr(p, 0, 0)));
}

// A complete "ESC [ body final" or "ESC O body final"; the key it names or nothing.
void FinishSequence(bool meta, uint8_t introducer, const uint8_t* body, int length, uint8_t final,
                    Output& out) {
  if (introducer == '[' && length == 1 && body[0] == '[') {
    // Linux console F1-F5: ESC [ [ A .. E.
    if (final >= 'A' && final <= 'E') EmitKey(out, static_cast<KeyId>(KeyF1 + final - 'A'), meta ? ModAlt : 0);
    return;
  }
  if (introducer == '[' && length >= 1 && body[0] == '?') {
    if (!meta) Answer(body + 1, length - 1, final, out);
    return;
  }
  if (introducer == '[' && length == 0 && final == 'O') {
    if (!meta) EmitEvent(out, KeyEvent::FocusLost);
    return;
  }
  Parameters p;
  if (!ParseParameters(body, length, p)) return;
  // Parts come only in the kitty protocol's own forms: its key reports,
  // and the event after a functional key's modifiers.
  const bool kittyForm = introducer == '[' && !meta;
  if (kittyForm && final == 'u') {
    KittyKey(p, out);
    return;
  }
  if (p.Parts && (!kittyForm || p.Count != 2 || p.Given[0][1] || p.Given[0][2] || p.Given[1][2])) return;
  const int count = p.Count;
  int modifiers = meta ? ModAlt : 0;
  KeyId key = NoKey;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (count == 0) return;
    key = TildeKey(static_cast<int>(FieldOr(p, 0, 1)));
    if (count >= 2) modifiers |= LegacyModifiers(p);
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
    out.Keys.push_back(static_cast<char>(KeypadKey(final)));
    return;
  } else {
    key = LetterKey(final);
    if (count >= 2) {
      modifiers |= LegacyModifiers(p);
    } else if (count == 1) {
      const uint32_t field = FieldOr(p, 0, 1);
      modifiers |= field == 0 || field > 16 ? -1 : static_cast<int>(field - 1);
    }
  }
  if (key == NoKey || modifiers < 0) return;
  const EventType event = EventOf(p);
  if (event == BadEvent) return;
  const bool reported = kittyForm && (final == '~' || (final >= 'A' && final <= 'Z'));
  if (!reported) {
    if (event == PressEvent) EmitKey(out, key, modifiers);
    return;
  }
  Strike(out, KeyStroke(key, modifiers), FunctionalId(final, FieldOr(p, 0, 1)), event);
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

void FeedEscape(KeyDecoder& decoder, uint8_t byte, Output& out) {
  std::string& keys = out.Keys;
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
      FeedEscape(decoder, byte, out);
    } else if (byte < 0x20) {
      // Alt has no code with a control key: this is an Esc pressed just
      // before it (Esc then Ctrl-C), and neither key may be lost.
      decoder.Length = 0;
      keys.push_back(static_cast<char>(Esc));
      FeedFresh(decoder, byte, keys);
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
      // Some terminals list many features in their device attributes.
      decoder.DiscardingAnswer = introducer == '[' && bodyLength > 0 && body[0] == '?';
    } else {
      decoder.Pending[decoder.Length++] = byte;
    }
  } else if (isFinal) {
    decoder.Length = 0;
    FinishSequence(meta, introducer, body, bodyLength, byte, out);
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
  decoder.DiscardingAnswer = false;
}

void DecoderFeed(KeyDecoder& decoder, uint8_t byte, std::string& keys, KeyEvents& events) {
  Output out{keys, events};
  if (decoder.Discarding) {
    if (byte >= 0x20 && byte <= 0x3F) return;
    decoder.Discarding = false;
    if (byte >= 0x40 && byte <= 0x7E) {  // the overlong sequence's final byte
      if (decoder.DiscardingAnswer && byte == 'c') EmitEvent(out, KeyEvent::DeviceAttributes);
      return;
    }
  }
  if (decoder.Length == 0) {
    FeedFresh(decoder, byte, keys);
  } else if (decoder.Pending[0] == Esc) {
    FeedEscape(decoder, byte, out);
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
  decoder.DiscardingAnswer = false;
}

}  // namespace termcodes
