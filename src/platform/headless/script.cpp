// Reader of brickduel-headless scripts: one command a line, whole-line `#`
// comments, blank lines ignored. It accepts exactly the commands seed,
// ticks, key, type, wait, screen, attrs, tones and record; anything else is an error
// naming its line. Key names follow the terminal backend's DOS key codes.
#include "platform/headless/script.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/cp437.h"
#include "platform/platform.h"

namespace headless {

namespace {

// A bound on script times, far beyond any run, so sums cannot overflow.
constexpr uint64_t MaxScriptMs = uint64_t{1} << 40;

// 18.2065 ticks a second is 182065 ticks per 10^7 ms.
constexpr uint64_t TicksPerUnit = 182065;
constexpr uint64_t MsPerUnit = 10000000;

struct NamedKey {
  const char* Name;
  // True puts a 0 byte before Code, so the program reads two bytes for the one key.
  bool Extended;
  uint8_t Code;
};

constexpr NamedKey NamedKeys[] = {
    {"Esc", false, 27},      {"Enter", false, 13},    {"Tab", false, 9},
    {"Space", false, 32},    {"Bksp", false, 8},      {"Up", true, 72},
    {"Down", true, 80},      {"Left", true, 75},      {"Right", true, 77},
    {"Home", true, 71},      {"End", true, 79},       {"PgUp", true, 73},
    {"PgDn", true, 81},      {"Ins", true, 82},       {"Del", true, 83},
    {"F1", true, 59},        {"F2", true, 60},        {"F3", true, 61},
    {"F4", true, 62},        {"F5", true, 63},        {"F6", true, 64},
    {"F7", true, 65},        {"F8", true, 66},        {"F9", true, 67},
    {"F10", true, 68},       {"S-Tab", true, 15},     {"C-Left", true, 115},
    {"C-Right", true, 116},  {"C-Home", true, 119},   {"C-End", true, 117},
    {"C-PgUp", true, 132},   {"C-PgDn", true, 118},
};

// PC keyboard scan codes of the letters A..Z, for Alt+letter.
constexpr uint8_t LetterScanCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Accepts only a complete run of decimal digits: from_chars takes no sign or leading blank for an
// unsigned type, stop must reach the end, and a number too big for 64 bits fails by its status.
// After a false return value may still have been changed: "12x" leaves 12 in it.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc() && stop == end && value <= max;
}

// Decodes one UTF-8 character at text[pos]; false on a malformed sequence.
bool DecodeUtf8(std::string_view text, size_t& pos, char32_t& c) {
  // The caller must keep pos below text.size(), since the lead byte is read unchecked. Its top
  // bits give the length; a continuation byte or 0xF8 and above gives 0 and fails.
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || pos + length > text.size()) return false;
  // The shift leaves just the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  c = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return false;
    c = (c << 6) | (next & 0x3F);
  }
  // Indexed by length, this refuses a character spelled with more bytes than it needs: C0 80
  // decodes to 0, below 0x80. Surrogates and values past 10FFFF fail here too.
  constexpr char32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < Smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  // Moves only on success, so after a failure pos still stands at the bad character.
  pos += length;
  return true;
}

// The key code of one typed character: ASCII as is, other characters their
// code-page-437 byte. NUL is no key: the program reads a 0 as the start of
// an extended key and would swallow the next key as its scan code.
bool CharacterKey(char32_t c, uint8_t& code) {
  if (c == 0) return false;
  if (c < 0x80) {
    code = static_cast<uint8_t>(c);
    return true;
  }
  // A match below 0x80 is refused, so that a non-ASCII character cannot turn into an ASCII or
  // control key.
  return plat::UnicodeToCp437(c, code) && code >= 0x80;
}

// Takes the text between < and >, and tries the named keys, then A- or C- with a letter, then ext:
// and chr: with a number. Bytes are appended only once the key is known to be good, so a failure
// leaves the vector as it was.
bool ParseBracketedKey(std::string_view inner, std::vector<uint8_t>& bytes) {
  for (const NamedKey& key : NamedKeys) {
    if (!plat::EqualIgnoringCase(inner, key.Name)) continue;
    if (key.Extended) bytes.push_back(0);
    bytes.push_back(key.Code);
    return true;
  }
  // Exactly three characters, so C-Left and the like can only match in the table above. <A-x>
  // gives 0 then 45, <C-c> gives 3. The casts matter: isalpha and toupper are undefined for a
  // negative char.
  if (inner.size() == 3 && inner[1] == '-' && std::isalpha(static_cast<unsigned char>(inner[2]))) {
    int letter = std::toupper(static_cast<unsigned char>(inner[2])) - 'A';
    char modifier = static_cast<char>(std::toupper(static_cast<unsigned char>(inner[0])));
    if (modifier == 'A') {
      bytes.push_back(0);
      bytes.push_back(LetterScanCodes[letter]);
      return true;
    }
    if (modifier == 'C') {
      bytes.push_back(static_cast<uint8_t>(letter + 1));
      return true;
    }
    return false;
  }
  for (bool extended : {false, true}) {
    std::string_view prefix = extended ? "ext:" : "chr:";
    // A bare prefix with no digits after it matches neither form and ends as an unknown key.
    if (inner.size() <= prefix.size() || !plat::EqualIgnoringCase(inner.substr(0, prefix.size()), prefix))
      continue;
    uint64_t code;
    if (!ParseNumber(inner.substr(prefix.size()), 255, code)) return false;
    if (!extended && code == 0) return false;  // a lone 0 is half an extended key
    if (extended) bytes.push_back(0);
    bytes.push_back(static_cast<uint8_t>(code));
    return true;
  }
  return false;
}

// The words are views into text, not copies, so they are good only while the text behind them
// lives.
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (true) {
    pos = text.find_first_not_of(" \t", pos);
    if (pos == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t", pos);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// Returns false so that a caller can set the message and leave in one return statement.
bool Fail(std::string& error, int line, const std::string& problem) {
  error = "line " + std::to_string(line) + ": " + problem;
  return false;
}

}  // namespace

// The product is formed in 128 bits because a large ms times 182065 does not fit in 64. The
// division rounds down: 54 ms is still tick 0, 55 ms is tick 1.
uint64_t TicksAt(uint64_t ms) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ms) * TicksPerUnit / MsPerUnit);
}

// Counts whole ticks from the one ms lies in, then rounds up to the first millisecond of the
// target tick. One tick from 0 ends at 55; one tick from 100, already inside tick 1, ends at 110,
// only 10 ms later.
uint64_t MsAfterTicks(uint64_t ms, uint64_t ticks) {
  unsigned __int128 target = static_cast<unsigned __int128>(TicksAt(ms)) + ticks;
  return static_cast<uint64_t>((target * MsPerUnit + TicksPerUnit - 1) / TicksPerUnit);
}

bool ParseKeyName(std::string_view name, std::vector<uint8_t>& bytes) {
  // The size test leaves a lone < to be read as a plain character below.
  if (name.size() >= 3 && name.front() == '<' && name.back() == '>')
    return ParseBracketedKey(name.substr(1, name.size() - 2), bytes);
  size_t pos = 0;
  char32_t c;
  uint8_t code;
  if (name.empty() || !DecodeUtf8(name, pos, c) || pos != name.size()) return false;
  // Blanks, control characters and DEL cannot be written plainly here; they need a bracketed form
  // such as <Space> or <chr:127>.
  if (c <= 0x20 || c == 0x7F || !CharacterKey(c, code)) return false;
  bytes.push_back(code);
  return true;
}

bool ParseScript(std::string_view text, Script& out, std::string& error) {
  out = Script{};
  bool seedGiven = false, ticksGiven = false;
  // Script time so far: wait moves it, and each command stored is stamped with its value at that
  // line.
  uint64_t now = 0;
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so that errors name the line an editor
    // shows.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    size_t wordEnd = line.find_first_of(" \t");
    std::string_view command = line.substr(0, wordEnd);
    // Drops just the one blank after the command word. For type the rest is literal, so further
    // blanks, leading or trailing, become keys.
    std::string_view rest = wordEnd == std::string_view::npos ? std::string_view() : line.substr(wordEnd + 1);
    std::vector<std::string_view> args = SplitWords(rest);
    std::string name(command);

    if (command == "seed" || command == "ticks") {
      bool isSeed = command == "seed";
      uint64_t value;
      if (args.size() != 1) return Fail(error, lineNumber, name + " needs one number");
      if (!ParseNumber(args[0], isSeed ? 0xFFFFFFFFu : 0xFFFFu, value))
        return Fail(error, lineNumber, name + ": not a number from 0 to " + (isSeed ? "4294967295" : "65535") +
                                           ": \"" + std::string(args[0]) + "\"");
      // A second seed or ticks is an error even with the same value. Either may stand anywhere in
      // the script, as it sets the start of the run and takes no script time.
      bool& given = isSeed ? seedGiven : ticksGiven;
      if (given) return Fail(error, lineNumber, name + " given twice");
      given = true;
      if (isSeed) out.Seed = static_cast<uint32_t>(value);
      else out.Ticks0 = static_cast<uint16_t>(value);
    } else if (command == "key") {
      ScriptCommand keys{now, CommandKind::Keys, {}, lineNumber};
      if (args.empty()) return Fail(error, lineNumber, "key needs at least one key");
      for (std::string_view arg : args) {
        if (!ParseKeyName(arg, keys.Keys)) return Fail(error, lineNumber, "unknown key \"" + std::string(arg) + "\"");
      }
      out.Commands.push_back(std::move(keys));
    } else if (command == "type") {
      ScriptCommand keys{now, CommandKind::Keys, {}, lineNumber};
      // DecodeUtf8 advances pos by one character a pass. Brackets have no meaning here: <Enter> is
      // typed as seven characters.
      for (size_t pos = 0; pos < rest.size();) {
        char32_t c;
        uint8_t code;
        if (!DecodeUtf8(rest, pos, c)) return Fail(error, lineNumber, "type: text is not valid UTF-8");
        if (!CharacterKey(c, code)) return Fail(error, lineNumber, "type: a character has no code-page-437 key");
        keys.Keys.push_back(code);
      }
      if (keys.Keys.empty()) return Fail(error, lineNumber, "type needs text");
      out.Commands.push_back(std::move(keys));
    } else if (command == "wait") {
      uint64_t amount;
      if (args.size() != 2 || (args[1] != "ms" && args[1] != "ticks"))
        return Fail(error, lineNumber, "wait needs \"N ms\" or \"N ticks\"");
      if (!ParseNumber(args[0], MaxScriptMs, amount))
        return Fail(error, lineNumber, "wait: not a number of at most 2^40: \"" + std::string(args[0]) + "\"");
      // Both now and amount are at most 2^40 here, so neither the sum nor the tick conversion can
      // overflow before the check below.
      now = args[1] == "ms" ? now + amount : MsAfterTicks(now, amount);
      if (now > MaxScriptMs) return Fail(error, lineNumber, "wait: the script runs past 2^40 ms");
    } else if (command == "screen" || command == "attrs" || command == "tones") {
      if (!args.empty()) return Fail(error, lineNumber, name + " takes no arguments");
      CommandKind kind = command == "screen" ? CommandKind::Screen
                         : command == "attrs" ? CommandKind::Attrs
                                              : CommandKind::Tones;
      out.Commands.push_back({now, kind, {}, lineNumber});
    } else if (command == "record") {
      if (args.size() != 1) return Fail(error, lineNumber, "record needs one file name (no blanks)");
      out.Commands.push_back({now, CommandKind::Record, {}, lineNumber, std::string(args[0])});
    } else {
      return Fail(error, lineNumber, "unknown command \"" + name + "\"");
    }
  }
  // Includes waits after the last command, which let the program run on before the run is ended.
  out.EndMs = now;
  return true;
}

}  // namespace headless
