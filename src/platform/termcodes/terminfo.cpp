// Terminals' descriptions: which terminal can show the game, and the
// terminfo strings the painter writes (moves, modes, colours, taking and
// giving back the screen), with the colour mode the terminal allows; for
// this process's terminal, and for remote ones named by their TERM.
//
// Lines and columns here are 0-based terminal positions. Padding marks
// ("$<5>") are removed: an update goes out in one write, never paced.
#include "platform/termcodes/paint.h"

#include <map>
#include <string_view>

// After our own headers: term.h defines a macro for every capability name.
#include <term.h>

namespace termcodes {

namespace {

constexpr uint8_t Cga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// DOS colour number to ANSI colour number (DOS 1 blue, 4 red, 6 brown).
constexpr int DosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};


std::string WithoutPadding(const char* value) {
  std::string out;
  for (const char* p = value; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      while (*p && *p != '>') ++p;
      if (!*p) break;
      continue;
    }
    out.push_back(*p);
  }
  return out;
}

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

std::string Expanded(const std::string& format, int a, int b = 0, int c = 0, int d = 0) {
  if (format.empty()) return {};
  const char* value = tiparm(format.c_str(), a, b, c, d);
  return value != nullptr ? WithoutPadding(value) : std::string();
}

int SquaredDistance(const uint8_t a[3], int r, int g, int b) {
  return (a[0] - r) * (a[0] - r) + (a[1] - g) * (a[1] - g) + (a[2] - b) * (a[2] - b);
}

// The xterm 256-colour entry closest to an RGB colour; the first 16
// entries are left out because every terminal sets them its own way.
int Nearest256(const uint8_t rgb[3]) {
  static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
  int best = 16;
  int bestDistance = 1 << 30;
  for (int i = 16; i < 256; ++i) {
    int r, g, b;
    if (i < 232) {
      r = Levels[(i - 16) / 36];
      g = Levels[(i - 16) / 6 % 6];
      b = Levels[(i - 16) % 6];
    } else {
      r = g = b = 8 + 10 * (i - 232);
    }
    const int d = SquaredDistance(rgb, r, g, b);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// The terminal colour number that shows DOS colour c (0..15).
int TerminalColour(const TermStrings& term, bool highPalette, int c) {
  switch (term.Mode) {
    case ColourMode::Exact: return (highPalette ? 16 : 0) + c;
    case ColourMode::Nearest256: return Nearest256(Cga[c]);
    case ColourMode::Ansi16: return DosToAnsi[c & 7] + (c & 8);
    default: return DosToAnsi[c & 7];
  }
}

// terminfo takes colour levels in thousandths; rounded up, so a terminal
// that scales them back down (level * 255 / 1000) gets the byte exactly.
int Permille(uint8_t level) { return (level * 1000 + 254) / 255; }

// Exact mode redefines 16..31, not the terminal's own 0..15, where it can.
void ChooseColours(TermStrings& term, bool& highPalette) {
  const int count = tigetnum("colors");
  const std::string setaf = Capability("setaf"), setab = Capability("setab");
  const std::string initc = Capability("initc");
  term.Mode = ColourMode::None;
  if (!setaf.empty() && !setab.empty()) {
    if (count >= 16 && tigetflag("ccc") > 0 && !initc.empty()) {
      term.Mode = ColourMode::Exact;
      highPalette = count >= 32;
    } else if (count >= 256) {
      term.Mode = ColourMode::Nearest256;
    } else if (count >= 16) {
      term.Mode = ColourMode::Ansi16;
    } else if (count >= 8) {
      term.Mode = ColourMode::Ansi8;
    }
  }
  if (term.Mode == ColourMode::None) {
    // Old terminals number their colours as DOS does, through setf/setb.
    const std::string setf = Capability("setf"), setb = Capability("setb");
    if (count < 8 || setf.empty() || setb.empty()) return;
    term.Mode = ColourMode::Ansi8;
    for (int c = 0; c < 16; ++c) term.Foreground[c] = Expanded(setf, c & 7);
    for (int c = 0; c < 8; ++c) term.Background[c] = Expanded(setb, c);
    return;
  }
  for (int c = 0; c < 16; ++c) term.Foreground[c] = Expanded(setaf, TerminalColour(term, highPalette, c));
  for (int c = 0; c < 8; ++c) term.Background[c] = Expanded(setab, TerminalColour(term, highPalette, c));
  if (term.Mode == ColourMode::Exact) {
    for (int c = 0; c < 16; ++c) {
      term.Palette += Expanded(initc, TerminalColour(term, highPalette, c), Permille(Cga[c][0]), Permille(Cga[c][1]),
                               Permille(Cga[c][2]));
    }
  }
}

// Whether the terminal shows a foreground apart from its background, for
// every attribute: without colours (a grey page) only black on black is
// blank; with 8, bold sets dark grey apart from black.
void TellColoursApart(TermStrings& term, bool highPalette) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    bool apart;
    switch (term.Mode) {
      case ColourMode::None: apart = (attribute & 0x7F) != 0; break;
      case ColourMode::Ansi8: apart = foreground != background; break;
      default: apart = TerminalColour(term, highPalette, foreground) != TerminalColour(term, highPalette, background); break;
    }
    term.Apart[attribute] = apart;
  }
}

void BuildEnterAndLeave(TermStrings& term) {
  const std::string smcup = WithoutPadding(Capability("smcup").c_str());
  const std::string rmcup = WithoutPadding(Capability("rmcup").c_str());
  term.AlternateScreen = !smcup.empty() && !rmcup.empty();
  const std::string smkx = WithoutPadding(Capability("smkx").c_str());
  const std::string rmkx = WithoutPadding(Capability("rmkx").c_str());
  // The keypad in application mode, so its Enter comes apart from Ctrl+J.
  term.Enter = (term.AlternateScreen ? smcup : "") + smkx + term.Palette;
  term.Leave = term.Sgr0 + WithoutPadding(Capability("op").c_str());
  if (term.Mode == ColourMode::Exact) term.Leave += WithoutPadding(Capability("oc").c_str());
  term.Leave += term.ShowCursor + rmkx;
  // Without an alternate screen the last picture would stay under the prompt.
  term.Leave += term.AlternateScreen ? rmcup : term.Clear;
}

// Reads the description setupterm made current into term.
bool ReadCurrentEntry(TermStrings& term) {
  term = TermStrings{};
  term.Cup = Capability("cup");
  term.Cuf = Capability("cuf");
  term.Clear = WithoutPadding(Capability("clear").c_str());
  // A terminal that cannot place the cursor or clear could show nothing right.
  if (term.Cup.empty() || term.Clear.empty() || tigetflag("hc") > 0) return false;
  term.Sgr0 = WithoutPadding(Capability("sgr0").c_str());
  term.Bold = WithoutPadding(Capability("bold").c_str());
  term.Blink = WithoutPadding(Capability("blink").c_str());
  term.Reverse = WithoutPadding(Capability("rev").c_str());
  term.ShowCursor = WithoutPadding(Capability("cnorm").c_str());
  term.HideCursor = WithoutPadding(Capability("civis").c_str());
  term.MoveInModes = tigetflag("msgr") > 0;
  term.LastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  term.Columns = tigetnum("cols") > 0 ? tigetnum("cols") : 80;
  term.Lines = tigetnum("lines") > 0 ? tigetnum("lines") : 24;
  bool highPalette = false;
  ChooseColours(term, highPalette);
  TellColoursApart(term, highPalette);
  BuildEnterAndLeave(term);
  return true;
}

// A named entry read without disturbing the current one (this process's
// terminal keeps its description for the keyboard and the presenter).
bool ReadNamedEntry(const std::string& name, TermStrings& out) {
  TERMINAL* const own = cur_term;
  int error = 0;
  // No descriptor: setupterm then asks no terminal for modes or sizes.
  const bool found = setupterm(name.c_str(), -1, &error) == 0;
  bool usable = false;
  if (found) {
    usable = ReadCurrentEntry(out);
    del_curterm(cur_term);
  }
  set_curterm(own);
  return usable;
}

}  // namespace

bool LoadTermStrings(int fd, TermStrings& out) {
  if (cur_term != nullptr) del_curterm(cur_term);
  int error = 0;
  if (setupterm(nullptr, fd, &error) != 0) return false;
  return ReadCurrentEntry(out);
}

bool PlainTermName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '+' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// Each name is read once; the names kept are bounded, so a stream of
// made-up names costs a lookup each and no memory.
bool DescribeRemoteTerminal(std::string_view name, TermStrings& out) {
  static std::map<std::string, TermStrings, std::less<>> known;
  constexpr size_t MostKept = 64;
  for (const std::string_view candidate : {name, std::string_view("xterm-256color"), std::string_view("vt100")}) {
    if (!PlainTermName(candidate)) continue;
    if (const auto it = known.find(candidate); it != known.end()) {
      out = it->second;
      return true;
    }
    TermStrings entry;
    if (!ReadNamedEntry(std::string(candidate), entry)) continue;
    if (known.size() < MostKept) known.emplace(std::string(candidate), entry);
    out = entry;
    return true;
  }
  return false;
}

std::string TermStrings::MoveTo(int line, int column) const { return Expanded(Cup, line, column); }

std::string TermStrings::Forward(int cells) const { return Expanded(Cuf, cells); }

}  // namespace termcodes
