// The terminal's description: which terminal can run the game, and the
// terminfo strings the presenter writes (moves, modes, colours, taking and
// giving back the screen), with the colour mode the terminal allows.
//
// Lines and columns here are 0-based terminal positions. Padding marks
// ("$<5>") are removed: an update goes out in one write, never paced.
#include "platform/terminal/terminal.h"

// After our own headers: term.h defines a macro for every capability name.
#include <term.h>

namespace terminal {

TermStrings Term;

namespace {

constexpr uint8_t Cga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// DOS colour number to ANSI colour number (DOS 1 blue, 4 red, 6 brown).
constexpr int DosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct LoadedEntry {
  std::string Cup, Forward;  // parameterised: expanded at each use
  bool HighPalette = false;  // Exact mode redefines 16..31, not the terminal's own 0..15
  bool Apart[256] = {};      // ColoursApart, by attribute
};
LoadedEntry Entry;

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
int TerminalColour(int c) {
  switch (Term.Mode) {
    case ColourMode::Exact: return (Entry.HighPalette ? 16 : 0) + c;
    case ColourMode::Nearest256: return Nearest256(Cga[c]);
    case ColourMode::Ansi16: return DosToAnsi[c & 7] + (c & 8);
    default: return DosToAnsi[c & 7];
  }
}

// terminfo takes colour levels in thousandths; rounded up, so a terminal
// that scales them back down (level * 255 / 1000) gets the byte exactly.
int Permille(uint8_t level) { return (level * 1000 + 254) / 255; }

void ChooseColours() {
  const int count = tigetnum("colors");
  const std::string setaf = Capability("setaf"), setab = Capability("setab");
  const std::string initc = Capability("initc");
  Term.Mode = ColourMode::None;
  if (!setaf.empty() && !setab.empty()) {
    if (count >= 16 && tigetflag("ccc") > 0 && !initc.empty()) {
      Term.Mode = ColourMode::Exact;
      Entry.HighPalette = count >= 32;
    } else if (count >= 256) {
      Term.Mode = ColourMode::Nearest256;
    } else if (count >= 16) {
      Term.Mode = ColourMode::Ansi16;
    } else if (count >= 8) {
      Term.Mode = ColourMode::Ansi8;
    }
  }
  if (Term.Mode == ColourMode::None) {
    // Old terminals number their colours as DOS does, through setf/setb.
    const std::string setf = Capability("setf"), setb = Capability("setb");
    if (count < 8 || setf.empty() || setb.empty()) return;
    Term.Mode = ColourMode::Ansi8;
    for (int c = 0; c < 16; ++c) Term.Foreground[c] = Expanded(setf, c & 7);
    for (int c = 0; c < 8; ++c) Term.Background[c] = Expanded(setb, c);
    return;
  }
  for (int c = 0; c < 16; ++c) Term.Foreground[c] = Expanded(setaf, TerminalColour(c));
  for (int c = 0; c < 8; ++c) Term.Background[c] = Expanded(setab, TerminalColour(c));
  if (Term.Mode == ColourMode::Exact) {
    for (int c = 0; c < 16; ++c) {
      Term.Palette += Expanded(initc, TerminalColour(c), Permille(Cga[c][0]), Permille(Cga[c][1]),
                               Permille(Cga[c][2]));
    }
  }
}

// Whether the terminal shows a foreground apart from its background, for
// every attribute: without colours (a grey page) only black on black is
// blank; with 8, bold sets dark grey apart from black.
void TellColoursApart() {
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    bool apart;
    switch (Term.Mode) {
      case ColourMode::None: apart = (attribute & 0x7F) != 0; break;
      case ColourMode::Ansi8: apart = foreground != background; break;
      default: apart = TerminalColour(foreground) != TerminalColour(background); break;
    }
    Entry.Apart[attribute] = apart;
  }
}

void BuildEnterAndLeave() {
  const std::string smcup = WithoutPadding(Capability("smcup").c_str());
  const std::string rmcup = WithoutPadding(Capability("rmcup").c_str());
  Term.AlternateScreen = !smcup.empty() && !rmcup.empty();
  const std::string smkx = WithoutPadding(Capability("smkx").c_str());
  const std::string rmkx = WithoutPadding(Capability("rmkx").c_str());
  // The keypad in application mode, so its Enter comes apart from Ctrl+J.
  Term.Enter = (Term.AlternateScreen ? smcup : "") + smkx + Term.Palette;
  Term.Leave = Term.Sgr0 + WithoutPadding(Capability("op").c_str());
  if (Term.Mode == ColourMode::Exact) Term.Leave += WithoutPadding(Capability("oc").c_str());
  Term.Leave += Term.ShowCursor + rmkx;
  // Without an alternate screen the last picture would stay under the prompt.
  Term.Leave += Term.AlternateScreen ? rmcup : Term.Clear;
}

}  // namespace

bool LoadTermStrings(int fd) {
  if (cur_term != nullptr) del_curterm(cur_term);
  int error = 0;
  if (setupterm(nullptr, fd, &error) != 0) return false;
  Term = TermStrings{};
  Entry = LoadedEntry{};
  Entry.Cup = Capability("cup");
  Entry.Forward = Capability("cuf");
  Term.Clear = WithoutPadding(Capability("clear").c_str());
  // A terminal that cannot place the cursor or clear could show nothing right.
  if (Entry.Cup.empty() || Term.Clear.empty() || tigetflag("hc") > 0) return false;
  Term.Sgr0 = WithoutPadding(Capability("sgr0").c_str());
  Term.Bold = WithoutPadding(Capability("bold").c_str());
  Term.Blink = WithoutPadding(Capability("blink").c_str());
  Term.Reverse = WithoutPadding(Capability("rev").c_str());
  Term.ShowCursor = WithoutPadding(Capability("cnorm").c_str());
  Term.HideCursor = WithoutPadding(Capability("civis").c_str());
  Term.MoveInModes = tigetflag("msgr") > 0;
  Term.LastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  Term.Columns = tigetnum("cols") > 0 ? tigetnum("cols") : 80;
  Term.Lines = tigetnum("lines") > 0 ? tigetnum("lines") : 24;
  ChooseColours();
  TellColoursApart();
  BuildEnterAndLeave();
  return true;
}

std::string MoveTo(int line, int column) { return Expanded(Entry.Cup, line, column); }

std::string Forward(int cells) { return Expanded(Entry.Forward, cells); }

bool ColoursApart(uint8_t attribute) { return Entry.Apart[attribute]; }

}  // namespace terminal
