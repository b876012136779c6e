// The terminal key decoder against byte sequences real terminals send
// (xterm, the Linux console, rxvt, tmux/screen), fed whole, split across
// reads and cut short.
#include "platform/termcodes/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keys as text for readable failures: "c13" a plain code, "x72" an extended key.
std::string Describe(const std::string& keys) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!out.empty()) out += ' ';
    if (keys[i] == '\0' && i + 1 < keys.size()) {
      out += "x" + std::to_string(static_cast<uint8_t>(keys[++i]));
    } else {
      out += "c" + std::to_string(static_cast<uint8_t>(keys[i]));
    }
  }
  return out;
}

// Feeds the bytes in one go, then lets the escape time pass.
std::string Decode(const std::string& bytes, bool timeout = true) {
  termcodes::KeyDecoder decoder;
  termcodes::DecoderReset(decoder);
  std::string keys;
  termcodes::KeyEvents events;
  for (char b : bytes) termcodes::DecoderFeed(decoder, static_cast<uint8_t>(b), keys, events);
  if (timeout && termcodes::DecoderWaiting(decoder)) termcodes::DecoderTimeout(decoder, keys);
  return Describe(keys);
}

struct Case {
  const char* terminal;
  std::string bytes;
  const char* keys;
};

const std::vector<Case> RealSequences = {
    // xterm, normal and application cursor mode
    {"xterm", "\x1b[A", "x72"},
    {"xterm", "\x1b[B", "x80"},
    {"xterm", "\x1b[D", "x75"},
    {"xterm", "\x1b[C", "x77"},
    {"xterm", "\x1bOA", "x72"},
    {"xterm", "\x1bOB", "x80"},
    {"xterm", "\x1bOD", "x75"},
    {"xterm", "\x1bOC", "x77"},
    {"xterm", "\x1b[H", "x71"},
    {"xterm", "\x1b[F", "x79"},
    {"xterm", "\x1bOH", "x71"},
    {"xterm", "\x1bOF", "x79"},
    {"xterm", "\x1b[5~", "x73"},
    {"xterm", "\x1b[6~", "x81"},
    {"xterm", "\x1b[2~", "x82"},
    {"xterm", "\x1b[3~", "x83"},
    {"xterm", "\x1bOP", "x59"},
    {"xterm", "\x1bOQ", "x60"},
    {"xterm", "\x1bOR", "x61"},
    {"xterm", "\x1bOS", "x62"},
    {"xterm", "\x1b[15~", "x63"},
    {"xterm", "\x1b[17~", "x64"},
    {"xterm", "\x1b[18~", "x65"},
    {"xterm", "\x1b[19~", "x66"},
    {"xterm", "\x1b[20~", "x67"},
    {"xterm", "\x1b[21~", "x68"},
    {"xterm", "\x1b[23~", "x133"},
    {"xterm", "\x1b[24~", "x134"},
    {"xterm", "\x1b[Z", "x15"},
    {"xterm", "\x1b[1;5D", "x115"},
    {"xterm", "\x1b[1;5C", "x116"},
    {"xterm", "\x1b[1;5H", "x119"},
    {"xterm", "\x1b[1;5F", "x117"},
    {"xterm", "\x1b[5;5~", "x132"},
    {"xterm", "\x1b[6;5~", "x118"},
    {"xterm", "\x1b[1;5A", "x141"},
    {"xterm", "\x1b[1;2A", "x72"},
    {"xterm", "\x1b[1;3D", "x155"},
    {"xterm", "\x1b[1;5P", "x94"},
    {"xterm", "\x1b[1;2Q", "x85"},
    {"xterm", "\x1b[1;3R", "x106"},
    {"xterm", "\x1b[15;2~", "x88"},
    {"xterm", "\x1b[21;5~", "x103"},
    {"xterm", "\x1b[1;6D", "x115"},  // Ctrl+Shift counts as Ctrl
    // The keypad in application mode (the game turns it on), as xterm and
    // tmux send it: every key reads as the key printed on it.
    {"xterm", "\x1bOM", "c13"},
    {"xterm", "\x1bOp", "c48"},
    {"xterm", "\x1bOq", "c49"},
    {"xterm", "\x1bOr", "c50"},
    {"xterm", "\x1bOt", "c52"},
    {"xterm", "\x1bOu", "c53"},
    {"xterm", "\x1bOx", "c56"},
    {"xterm", "\x1bOy", "c57"},
    {"xterm", "\x1bOo", "c47"},
    {"xterm", "\x1bOj", "c42"},
    {"xterm", "\x1bOm", "c45"},
    {"xterm", "\x1bOk", "c43"},
    {"xterm", "\x1bOn", "c46"},
    {"xterm", "\x1bOX", "c61"},
    // Linux console
    {"linux", "\x1b[[A", "x59"},
    {"linux", "\x1b[[B", "x60"},
    {"linux", "\x1b[[C", "x61"},
    {"linux", "\x1b[[D", "x62"},
    {"linux", "\x1b[[E", "x63"},
    {"linux", "\x1b[1~", "x71"},
    {"linux", "\x1b[4~", "x79"},
    {"linux", "\x1b[2~", "x82"},
    {"linux", "\x1b[3~", "x83"},
    // Its keypad in application mode: + comes as l.
    {"linux", "\x1bOl", "c43"},
    {"linux", "\x1bOM", "c13"},
    {"linux", "\x1bOu", "c53"},
    // rxvt
    {"rxvt", "\x1b[7~", "x71"},
    {"rxvt", "\x1b[8~", "x79"},
    {"rxvt", "\x1b[11~", "x59"},
    {"rxvt", "\x1b[14~", "x62"},
    {"rxvt", "\x1bOd", "x115"},
    {"rxvt", "\x1bOc", "x116"},
    {"rxvt", "\x1bOa", "x141"},
    {"rxvt", "\x1b[d", "x75"},
    {"rxvt", "\x1b[7^", "x119"},
    {"rxvt", "\x1b[8^", "x117"},
    {"rxvt", "\x1b[5^", "x132"},
    {"rxvt", "\x1b[6^", "x118"},
    {"rxvt", "\x1b[3$", "x83"},
    {"rxvt", "\x1b[11^", "x94"},
    {"rxvt", "\x1b\x1b[D", "x155"},  // Alt+Left as an Esc prefix
    // tmux / screen
    {"tmux", "\x1b[1~", "x71"},
    {"tmux", "\x1b[4~", "x79"},
    {"tmux", "\x1bOA", "x72"},
    {"tmux", "\x1b[1;5D", "x115"},
    {"tmux", "\x1b[5;5~", "x132"},
    // plain bytes (a numeric-mode keypad: digits, symbols and CR for Enter;
    // a line feed is Ctrl+J, as tmux sends keypad Enter when the keypad is
    // left in numeric mode)
    {"any", "\r", "c13"},
    {"any", "\n", "c10"},
    {"any", "8", "c56"},
    {"any", "/", "c47"},
    {"any", "*", "c42"},
    {"any", "-", "c45"},
    {"any", "\t", "c9"},
    {"any", "\x7f", "c8"},
    {"any", "\b", "c8"},
    {"any", "\x03", "c3"},
    {"any", "\x1a", "c26"},
    {"any", "\x01", "c1"},
    {"any", std::string(1, '\0'), "x3"},
    {"any", "a", "c97"},
    {"any", "Z", "c90"},
    {"any", " ", "c32"},
    {"any", "\x1b", "c27"},
    // Alt+letter and Alt+digit
    {"any", "\x1bx", "x45"},
    {"any", "\x1bX", "x45"},
    {"any", "\x1bq", "x16"},
    {"any", "\x1bm", "x50"},
    {"any", "\x1b" "1", "x120"},
    {"any", "\x1b" "0", "x129"},
    {"any", "\x1bO", "x24"},  // Alt+O once the escape time has passed
    // UTF-8 to code page 437
    {"any", "\xc3\xa9", "c130"},          // é
    {"any", "\xc3\x87", "c128"},          // Ç
    {"any", "\xc2\xa3", "c156"},          // £
    {"any", "\xe2\x96\x88", "c219"},      // full block
    {"any", "\xce\xb1", "c224"},          // alpha
    {"any", "\xe2\x82\xac", ""},          // euro: not in the code page
    {"any", "\xf0\x9f\x98\x80", ""},      // emoji
    {"any", "\xe2\x98\xba", ""},          // a glyph of a control byte never becomes a control key
};

TEST(KeyDecode, RealSequencesWhole) {
  for (const Case& c : RealSequences) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.terminal << " sequence " << Describe(c.bytes);
  }
}

// Every sequence split at every point into two reads, with no escape time
// between them, decodes as it does whole.
TEST(KeyDecode, RealSequencesSplitAcrossReads) {
  for (const Case& c : RealSequences) {
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      termcodes::KeyDecoder decoder;
      termcodes::DecoderReset(decoder);
      std::string keys;
      termcodes::KeyEvents events;
      for (size_t i = 0; i < cut; ++i) termcodes::DecoderFeed(decoder, static_cast<uint8_t>(c.bytes[i]), keys, events);
      EXPECT_TRUE(keys.empty() || c.bytes[0] != '\x1b') << c.terminal << " " << Describe(c.bytes);
      for (size_t i = cut; i < c.bytes.size(); ++i) {
        termcodes::DecoderFeed(decoder, static_cast<uint8_t>(c.bytes[i]), keys, events);
      }
      if (termcodes::DecoderWaiting(decoder)) termcodes::DecoderTimeout(decoder, keys);
      EXPECT_EQ(Describe(keys), c.keys) << c.terminal << " " << Describe(c.bytes) << " cut at " << cut;
    }
  }
}

TEST(KeyDecode, SequencesBackToBackInOneRead) {
  EXPECT_EQ(Decode("\x1b[A\x1b[B\x1bOPa\x1b[5;5~\r"), "x72 x80 x59 c97 x132 c13");
  EXPECT_EQ(Decode("\x1b[[A\x1b[1~"), "x59 x71");
  EXPECT_EQ(Decode("\xc3\xa9\x1b[D\xc3\xa9"), "c130 x75 c130");
}

TEST(KeyDecode, LoneEscWaitsForTheEscapeTime) {
  termcodes::KeyDecoder decoder;
  termcodes::DecoderReset(decoder);
  std::string keys;
  termcodes::KeyEvents events;
  termcodes::DecoderFeed(decoder, 0x1B, keys, events);
  EXPECT_EQ(keys, "");
  EXPECT_TRUE(termcodes::DecoderWaiting(decoder));
  termcodes::DecoderTimeout(decoder, keys);
  EXPECT_EQ(Describe(keys), "c27");
  EXPECT_FALSE(termcodes::DecoderWaiting(decoder));
  // The decoder is ready for the next key.
  termcodes::DecoderFeed(decoder, 'x', keys, events);
  EXPECT_EQ(Describe(keys), "c27 c120");
}

TEST(KeyDecode, EscTwiceBeforeTheEscapeTimeIsTwoEscs) {
  EXPECT_EQ(Decode("\x1b\x1b"), "c27 c27");
  EXPECT_EQ(Decode("\x1b\x1b\x1b"), "c27 c27 c27");
  EXPECT_EQ(Decode("\x1b\x1bx"), "c27 x45");
}

// Alt has no code with a control key: an Esc pressed just before one (a
// quick Esc, Esc, Ctrl-C: pause, go on, leave) keeps every key.
TEST(KeyDecode, EscJustBeforeAControlKeyKeepsBoth) {
  EXPECT_EQ(Decode("\x1b\x03"), "c27 c3");
  EXPECT_EQ(Decode("\x1b\x1b\x03"), "c27 c27 c3");
  EXPECT_EQ(Decode("\x1b\r"), "c27 c13");
  EXPECT_EQ(Decode("\x1b\x1b\x1b\x03"), "c27 c27 c27 c3");
  EXPECT_EQ(Decode(std::string("\x1b\x00", 2)), "c27 x3");
}

TEST(KeyDecode, EscThenLetterAfterTheEscapeTimeIsTwoKeys) {
  termcodes::KeyDecoder decoder;
  termcodes::DecoderReset(decoder);
  std::string keys;
  termcodes::KeyEvents events;
  termcodes::DecoderFeed(decoder, 0x1B, keys, events);
  termcodes::DecoderTimeout(decoder, keys);
  termcodes::DecoderFeed(decoder, 'x', keys, events);
  EXPECT_EQ(Describe(keys), "c27 c120");
}

TEST(KeyDecode, UnknownAndTruncatedSequencesAreDroppedWhole) {
  const std::vector<std::string> dropped = {
      "\x1b[99~",           // unknown key number
      "\x1b[<0;10;5M",      // SGR mouse report
      "\x1b[I",             // focus in
      "\x1b[200~",          // bracketed paste start
      "\x1b[?1;2c",         // device attributes reply
      "\x1b[27;5;13~",      // modifyOtherKeys
      "\x1b[1;5",           // cut short: the escape time ends it
      "\x1b[",              // Alt+[ or a cut sequence: nothing
      "\x1b[[",             // cut Linux function key
      "\x1b[[Z",            // unknown Linux function key
      "\x1bO5",             // cut SS3
      "\x1b[E",             // keypad centre
      "\x1b\x1b[",          // Esc prefix with a cut sequence
      "\x1b!",              // Alt with a key that has no code
      "\xc3",               // a cut UTF-8 character
      "\xe2\x96",
      "\x80\xbf",           // stray continuation bytes
      "\xc0\xaf",           // overlong encoding
      "\xed\xa0\x80",       // surrogate
      "\xff",
  };
  for (const std::string& bytes : dropped) {
    EXPECT_EQ(Decode(bytes), "") << Describe(bytes);
  }
}

TEST(KeyDecode, AnInterruptedSequenceLeavesTheInterruptingKey) {
  // A sequence cut by a new Esc: the first is dropped, the second decoded.
  EXPECT_EQ(Decode("\x1b[1;\x1b[A"), "x72");
  // Cut by a control key: that key survives, the sequence does not.
  EXPECT_EQ(Decode("\x1b[5\r"), "c13");
  // A UTF-8 character cut by a plain key.
  EXPECT_EQ(Decode("\xc3q"), "c113");
  EXPECT_EQ(Decode("\xe2\x96\x1b[B"), "x80");
}

TEST(KeyDecode, OverlongSequenceIsDroppedToItsEnd) {
  std::string longSequence = "\x1b[";
  for (int i = 0; i < 100; ++i) longSequence += "1;";
  longSequence += "5D";
  EXPECT_EQ(Decode(longSequence + "q", false), "c113");
  EXPECT_EQ(Decode(longSequence), "");
}

// ---- The kitty keyboard protocol -------------------------------------------

// Events as text: "press 101", "repeat 101 c101" (with its stroke),
// "release 101" (a kitty key code; "fn" for a functional key, whose ids are
// checked apart), "focus-lost", "flags 15", "attributes".
std::string StrokeOf(const termcodes::KeyEvent& e) {
  return std::string(reinterpret_cast<const char*>(e.Stroke), e.StrokeLength);
}

std::string IdName(uint32_t id) { return id <= 0x10FFFF ? std::to_string(id) : "fn"; }

std::string DescribeEvents(const termcodes::KeyEvents& events) {
  std::string out;
  for (const termcodes::KeyEvent& e : events) {
    if (!out.empty()) out += ", ";
    switch (e.What) {
      case termcodes::KeyEvent::Press: out += "press " + IdName(e.Id); break;
      case termcodes::KeyEvent::Repeat: out += "repeat " + IdName(e.Id) + " " + Describe(StrokeOf(e)); break;
      case termcodes::KeyEvent::Release: out += "release " + IdName(e.Id); break;
      case termcodes::KeyEvent::FocusLost: out += "focus-lost"; break;
      case termcodes::KeyEvent::KeyboardFlags: out += "flags " + std::to_string(e.Flags); break;
      case termcodes::KeyEvent::DeviceAttributes: out += "attributes"; break;
    }
  }
  return out;
}

struct KittyCase {
  const char* what;
  std::string bytes;
  const char* keys;
  const char* events;
};

// Keys as kitty (flags 1|2|4|8) reports them: "CSI code[:shifted];mods[:event] u"
// with mods 1 + Shift 1, Alt 2, Ctrl 4, Caps Lock 64, Num Lock 128, and the
// event 1 press (the default), 2 repeat, 3 release.
const std::vector<KittyCase> KittyReports = {
    {"e press", "\x1b[101u", "c101", "press 101"},
    {"e press, event given", "\x1b[101;1:1u", "c101", "press 101"},
    {"e repeat (the terminal's own): no key struck", "\x1b[101;1:2u", "", "repeat 101 c101"},
    {"Shift+e repeat", "\x1b[101:69;2:2u", "", "repeat 101 c69"},
    {"e release", "\x1b[101;1:3u", "", "release 101"},
    {"Shift+e", "\x1b[101:69;2u", "c69", "press 101"},
    {"Shift+e, no alternate key", "\x1b[101;2u", "c69", "press 101"},
    {"Shift+e release", "\x1b[101;2:3u", "", "release 101"},
    {"Shift+1 as the layout shifts it", "\x1b[49:33;2u", "c33", "press 49"},
    {"Caps Lock e", "\x1b[101;65u", "c69", "press 101"},
    {"Caps Lock Shift+e", "\x1b[101:69;66u", "c101", "press 101"},
    {"Caps Lock 8", "\x1b[56;65u", "c56", "press 56"},
    {"Num Lock e", "\x1b[101;129u", "c101", "press 101"},
    {"Ctrl+e", "\x1b[101;5u", "c5", "press 101"},
    {"Ctrl+Space", "\x1b[32;5u", "x3", "press 32"},
    {"Alt+e", "\x1b[101;3u", "x18", "press 101"},
    {"Alt+x", "\x1b[120;3u", "x45", "press 120"},
    {"Alt+1", "\x1b[49;3u", "x120", "press 49"},
    {"Space", "\x1b[32u", "c32", "press 32"},
    {"Enter", "\x1b[13u", "c13", "press 13"},
    {"Tab", "\x1b[9u", "c9", "press 9"},
    {"Shift+Tab", "\x1b[9;2u", "x15", "press 9"},
    {"Esc", "\x1b[27u", "c27", "press 27"},
    {"Esc release", "\x1b[27;1:3u", "", "release 27"},
    {"Backspace", "\x1b[127u", "c8", "press 127"},
    {"e acute", "\x1b[233u", "c130", "press 233"},
    {"Shift+e acute", "\x1b[233:201;2u", "c144", "press 233"},
    {"a character the code page lacks", "\x1b[8364u", "", ""},
    // The keypad with Num Lock: what is printed on each key.
    {"keypad 8", "\x1b[57407;129u", "c56", "press 57407"},
    {"keypad 2", "\x1b[57401;129u", "c50", "press 57401"},
    {"keypad 2 repeat", "\x1b[57401;129:2u", "", "repeat 57401 c50"},
    {"keypad 2 release", "\x1b[57401;129:3u", "", "release 57401"},
    {"keypad 0", "\x1b[57399;129u", "c48", "press 57399"},
    {"keypad 4", "\x1b[57403;129u", "c52", "press 57403"},
    {"keypad 5", "\x1b[57404;129u", "c53", "press 57404"},
    {"keypad 9", "\x1b[57408;129u", "c57", "press 57408"},
    {"keypad .", "\x1b[57409;129u", "c46", "press 57409"},
    {"keypad /", "\x1b[57410;129u", "c47", "press 57410"},
    {"keypad *", "\x1b[57411;129u", "c42", "press 57411"},
    {"keypad -", "\x1b[57412;129u", "c45", "press 57412"},
    {"keypad +", "\x1b[57413;129u", "c43", "press 57413"},
    {"keypad Enter", "\x1b[57414;129u", "c13", "press 57414"},
    {"keypad Enter release", "\x1b[57414;129:3u", "", "release 57414"},
    // Without Num Lock the keypad moves, as a PC's does.
    {"keypad Up", "\x1b[57419u", "x72", "press 57419"},
    {"keypad Down", "\x1b[57420u", "x80", "press 57420"},
    {"keypad Ctrl+Left", "\x1b[57417;5u", "x115", "press 57417"},
    {"keypad Del", "\x1b[57426u", "x83", "press 57426"},
    {"keypad centre", "\x1b[57427u", "", ""},
    // Modifiers and locks alone, media keys, F13 up: nothing.
    {"Shift alone", "\x1b[57441;2u", "", ""},
    {"Shift alone release", "\x1b[57441;1:3u", "", ""},
    {"Caps Lock alone", "\x1b[57358;65u", "", ""},
    {"F13", "\x1b[57376u", "", ""},
    // Functional keys in their legacy shapes, with modifiers and events.
    {"Up", "\x1b[A", "x72", "press fn"},
    {"Up release", "\x1b[1;1:3A", "", "release fn"},
    {"Up repeat", "\x1b[1;1:2A", "", "repeat fn x72"},
    {"Up with Num Lock", "\x1b[1;129A", "x72", "press fn"},
    {"Ctrl+Left", "\x1b[1;5D", "x115", "press fn"},
    {"Ctrl+Left release", "\x1b[1;5:3D", "", "release fn"},
    {"Alt+Down", "\x1b[1;3:1B", "x160", "press fn"},
    {"Home", "\x1b[H", "x71", "press fn"},
    {"End release", "\x1b[1;1:3F", "", "release fn"},
    {"F1", "\x1b[P", "x59", "press fn"},
    {"Shift+F2", "\x1b[1;2Q", "x85", "press fn"},
    {"F3", "\x1b[13~", "x61", "press fn"},
    {"F3 release", "\x1b[13;1:3~", "", "release fn"},
    {"F10", "\x1b[21~", "x68", "press fn"},
    {"PgUp", "\x1b[5~", "x73", "press fn"},
    {"Ctrl+PgDn", "\x1b[6;5~", "x118", "press fn"},
    {"Ins", "\x1b[2~", "x82", "press fn"},
    {"Del release", "\x1b[3;1:3~", "", "release fn"},
    // Malformed reports are dropped whole.
    {"unknown event", "\x1b[101;1:4u", "", ""},
    {"modifiers 0", "\x1b[101;0u", "", ""},
    {"no key code", "\x1b[;5u", "", ""},
    {"too many parts", "\x1b[101:69:69:69u", "", ""},
    {"a code past Unicode", "\x1b[1114112u", "", ""},
    {"parts in SS3", "\x1bO1;1:3A", "", ""},
    {"an Alt prefix before a report", "\x1b\x1b[101u", "", ""},
    // Focus and the answers to the start-up queries.
    {"focus lost", "\x1b[O", "", "focus-lost"},
    {"focus back", "\x1b[I", "", ""},
    {"kitty flags answer", "\x1b[?15u", "", "flags 15"},
    {"kitty flags answer, none pushed", "\x1b[?0u", "", "flags 0"},
    {"device attributes (tmux)", "\x1b[?1;2c", "", "attributes"},
    {"device attributes (xterm), longer than kept", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "", "attributes"},
};

std::string DecodeAll(const std::string& bytes, size_t cut = 0) {
  termcodes::KeyDecoder decoder;
  termcodes::DecoderReset(decoder);
  std::string keys;
  termcodes::KeyEvents events;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t before = keys.size();
    const size_t eventsBefore = events.size();
    termcodes::DecoderFeed(decoder, static_cast<uint8_t>(bytes[i]), keys, events);
    for (size_t e = eventsBefore; e < events.size(); ++e) {
      if (events[e].What != termcodes::KeyEvent::Press) continue;
      EXPECT_EQ(StrokeOf(events[e]), keys.substr(before)) << "a press's stroke is the key it struck";
    }
    // A cut: the escape time does not pass, only a new read begins.
    if (i + 1 == cut) EXPECT_EQ(DescribeEvents(events), "") << "an event before the sequence ended";
  }
  if (termcodes::DecoderWaiting(decoder)) termcodes::DecoderTimeout(decoder, keys);
  return Describe(keys) + " | " + DescribeEvents(events);
}

TEST(KeyDecodeKitty, ReportsWholeAndSplitAtEveryByte) {
  for (const KittyCase& c : KittyReports) {
    const std::string want = std::string(c.keys) + " | " + c.events;
    EXPECT_EQ(DecodeAll(c.bytes), want) << c.what;
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) EXPECT_EQ(DecodeAll(c.bytes, cut), want) << c.what << " cut at " << cut;
  }
}

TEST(KeyDecodeKitty, APressAndItsReleaseNameOneKeyWhateverShiftDid) {
  // Shift let go before the key: the release still names the key pressed.
  EXPECT_EQ(DecodeAll("\x1b[57441;2u\x1b[101:69;2u\x1b[57441;2:3u\x1b[101;1:3u"), "c69 | press 101, release 101");
  // Two players: a letter and the keypad, interleaved.
  EXPECT_EQ(DecodeAll("\x1b[99u\x1b[57401;129u\x1b[99;1:2u\x1b[57401;129:2u\x1b[99;1:3u\x1b[57401;129:3u"),
            "c99 c50 | press 99, press 57401, repeat 99 c99, repeat 57401 c50, release 99, release 57401");
}

// The id a functional key's report names.
uint32_t IdOf(const std::string& bytes) {
  termcodes::KeyDecoder decoder;
  termcodes::DecoderReset(decoder);
  std::string keys;
  termcodes::KeyEvents events;
  for (char b : bytes) termcodes::DecoderFeed(decoder, static_cast<uint8_t>(b), keys, events);
  return events.size() == 1 ? events[0].Id : 0;
}

TEST(KeyDecodeKitty, AFunctionalKeysPressAndReleaseNameOneKeyApartFromTheOthers) {
  const std::vector<std::vector<std::string>> keys = {
      {"\x1b[A", "\x1b[1;1:3A", "\x1b[1;5:3A", "\x1b[1;129:1A"},
      {"\x1b[B", "\x1b[1;2:3B"},
      {"\x1b[5~", "\x1b[5;1:3~"},
      {"\x1b[6~", "\x1b[6;5:3~"},
      {"\x1b[P", "\x1b[1;1:3P"},
      {"\x1b[15~", "\x1b[15;1:3~"},
  };
  std::vector<uint32_t> seen;
  for (const auto& forms : keys) {
    const uint32_t id = IdOf(forms[0]);
    EXPECT_GT(id, 0x10FFFFu) << Describe(forms[0]) << ": apart from every kitty key code";
    for (const std::string& form : forms) EXPECT_EQ(IdOf(form), id) << Describe(form);
    for (uint32_t other : seen) EXPECT_NE(other, id) << Describe(forms[0]);
    seen.push_back(id);
  }
}

TEST(KeyDecodeKitty, LegacyInputBesideReportsIsUnchanged) {
  EXPECT_EQ(DecodeAll("a\x1b[97u\x1bOA\x1b[98;1:3u\r"), "c97 c97 x72 c13 | press 97, release 98");
  // An SS3 key or an Alt prefix is never a press: no release would follow.
  EXPECT_EQ(DecodeAll("\x1bOA\x1b\x1b[A\x1bx"), "x72 x152 x45 | ");
}

// Arbitrary byte soup must never leave the decoder stuck or emit a broken
// extended key (0 with no scan code after it).
TEST(KeyDecode, RandomBytesNeverBreakTheDecoder) {
  uint32_t state = 12345;
  termcodes::KeyDecoder decoder;
  termcodes::DecoderReset(decoder);
  for (int round = 0; round < 20000; ++round) {
    std::string keys;
    termcodes::KeyEvents events;
    int length = 1 + static_cast<int>(state % 12);
    for (int i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      uint8_t byte = static_cast<uint8_t>(state >> 16);
      if ((state >> 8) % 3 == 0) byte = "\x1b[O;1~5A"[(state >> 4) % 8];
      termcodes::DecoderFeed(decoder, byte, keys, events);
    }
    if (round % 3 == 0 && termcodes::DecoderWaiting(decoder)) termcodes::DecoderTimeout(decoder, keys);
    ASSERT_LE(decoder.Length, termcodes::DecoderCapacity);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == '\0') {
        ASSERT_LT(i + 1, keys.size()) << "extended key without its scan code";
        ASSERT_NE(keys[i + 1], '\0');
        ++i;
      }
    }
  }
  std::string keys;
  termcodes::KeyEvents events;
  termcodes::DecoderTimeout(decoder, keys);
  EXPECT_FALSE(termcodes::DecoderWaiting(decoder));
  termcodes::DecoderFeed(decoder, 'k', keys, events);
  EXPECT_EQ(keys.back(), 'k');
}

}  // namespace
