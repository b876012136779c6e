// Replaying a recording on the running machine: each frame is copied into
// the console at its time (scaled by the speed), so the backend's own
// presenter draws it, and each tone goes to the speaker at its own time.
// Between events the player sleeps until the next one or a key, whichever
// comes first; paused, it waits for a key. However many frames come due at
// once (a burst in the file, a skip), it looks at the keys between every
// few hundred of them, and a note on this terminal alone says for a moment
// what a key changed. Seeking starts at the recording's last seek point
// before the target (from its start, in the first format) and plays
// silently from there.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "record/record.h"

namespace record {

namespace {

constexpr uint32_t SkipMs = 10000;
constexpr int SlowestSpeed = -2;  // 1/4x: speeds are powers of two
constexpr int FastestSpeed = 4;   // 16x
// A long gap in the recording is slept through in steps of at most this.
constexpr uint64_t MaxWaitMs = 60000;
// The last page stays this long (in the recording's time) before the end.
constexpr uint32_t EndHoldMs = 2000;
// Frames played between two looks at the keys: even the largest take a few
// milliseconds, so a key is seen well within a tenth of a second.
constexpr int FramesPerLook = 256;
// How long the note on the pause and the speed stays (real time).
constexpr uint64_t NoteMs = 2000;
constexpr int ExtendedKey = 256;  // added to a scan code
constexpr int RightKey = ExtendedKey + 77, LeftKey = ExtendedKey + 75;
constexpr int HomeKey = ExtendedKey + 71, EndKey = ExtendedKey + 79;
constexpr int PageUpKey = ExtendedKey + 73, PageDownKey = ExtendedKey + 81;
// PgUp this soon after a round's start goes to the round before.
constexpr uint32_t RoundGraceMs = 2000;
// The cursor shapes the console shows and hides (bit 5 of the start line hides).
constexpr uint8_t CursorShown = 0x06, CursorHidden = 0x20, CursorEnd = 0x07;

struct Player {
  explicit Player(Reader& source, const std::string& name) : Source(source), Name(name) {}
  Reader& Source;
  std::string Name;
  stream::Frame Next;  // the next frame to show, while HaveNext
  bool HaveNext = false;
  uint16_t NextRound = 0;  // its round
  uint16_t Round = 0;      // the round of the page shown
  size_t NextTone = 0;  // its first tone not yet played
  uint32_t EndMs = 0;   // once no frame is left: the replay ends at this time
  std::string Trouble;  // why the recording broke off, if it did
  stream::Page Page = stream::BlankPage();
  // Stream time is AnchorStream at AnchorClock (the machine's ms), and runs
  // at 2^Speed from there unless paused.
  uint32_t AnchorStream = 0;
  uint64_t AnchorClock = 0;
  int Speed = 0;
  bool Paused = false;
  unsigned Hz = 0;  // the speaker as the recording has it now
  bool Unshown = false;   // frames were applied to Page since it was shown
  bool Skipping = false;  // a skip is under way, to stream time SkipTo
  uint32_t SkipTo = 0;
  uint64_t NoteUntil = 0;  // the machine's ms when the note goes; 0: none
};

uint32_t StreamNow(const Player& p) {
  if (p.Paused) return p.AnchorStream;
  const uint64_t real = plat::ClockMs() - p.AnchorClock;
  const uint64_t scaled = p.Speed >= 0 ? real << p.Speed : real >> -p.Speed;
  return static_cast<uint32_t>(std::min<uint64_t>(p.AnchorStream + scaled, UINT32_MAX));
}

void Reanchor(Player& p) {
  p.AnchorStream = StreamNow(p);
  p.AnchorClock = plat::ClockMs();
}

void ReadNext(Player& p) {
  p.HaveNext = p.Source.Next(p.Next, p.Trouble) == ReadStatus::Frame;
  p.NextRound = p.Source.Round();
  p.NextTone = 0;
  if (!p.HaveNext) p.EndMs = p.Source.LastMs() + EndHoldMs;
}

void SetSpeaker(unsigned hz) {
  if (hz != 0) plat::Sound(hz);
  else plat::NoSound();
}

void Show(const stream::Page& page) {
  std::memcpy(plat::ScreenMemory(), page.Cells, sizeof page.Cells);
  plat::GotoXY(page.CursorColumn, page.CursorLine);
  plat::SetCursorLines(page.CursorVisible ? CursorShown : CursorHidden, CursorEnd);
}

void ShowIfChanged(Player& p) {
  if (p.Unshown) Show(p.Page);
  p.Unshown = false;
}

// Plays the tones and frames due by stream time until, at most
// FramesPerLook frames; true when none due is left, and the page is then
// shown. The speaker sounds only when audible (a skip passes tones by
// silently).
bool PlayUntil(Player& p, uint32_t until, bool audible) {
  for (int played = 0; p.HaveNext; ++played) {
    const stream::Frame& f = p.Next;
    for (; p.NextTone < f.Tones.size() && f.Tones[p.NextTone].Ms <= until; ++p.NextTone) {
      p.Hz = f.Tones[p.NextTone].Hz;
      if (audible) SetSpeaker(p.Hz);
    }
    if (f.Ms > until) break;
    if (played == FramesPerLook) return false;
    stream::ApplyFrame(p.Page, f);
    p.Round = p.NextRound;
    p.Unshown = true;
    ReadNext(p);
  }
  ShowIfChanged(p);
  return true;
}

bool ShowsNothing(const Player& p) {
  const stream::Frame& f = p.Next;
  return f.Runs.empty() && f.CursorColumn == p.Page.CursorColumn && f.CursorLine == p.Page.CursorLine &&
         f.CursorVisible == p.Page.CursorVisible;
}

// With no speaker to hear them, the frames that only carry tones are no
// reason to wake: they are passed by at once, the page untouched, at most
// FramesPerLook of them; true when the next frame shows something.
bool PassSilentFrames(Player& p) {
  for (int passed = 0; p.HaveNext && ShowsNothing(p); ++passed) {
    if (passed == FramesPerLook) return false;
    if (!p.Next.Tones.empty()) p.Hz = p.Next.Tones.back().Hz;
    ReadNext(p);
  }
  return true;
}

// Plays a skip silently up to its target, a batch at a time; true once there.
bool Skip(Player& p) {
  if (!PlayUntil(p, p.SkipTo, false)) return false;
  p.AnchorStream = p.HaveNext ? p.SkipTo : std::min(p.SkipTo, p.EndMs);
  p.AnchorClock = plat::ClockMs();
  p.Skipping = false;
  if (!p.Paused) SetSpeaker(p.HaveNext ? p.Hz : 0);
  return true;
}

std::string SpeedText(int speed) {
  return speed >= 0 ? std::to_string(1 << speed) + "x" : "1/" + std::to_string(1 << -speed) + "x";
}

uint32_t Position(const Player& p) { return p.Skipping ? p.SkipTo : StreamNow(p); }

// For a moment, on this terminal only: paused or playing, where, how fast.
void Note(Player& p) {
  const uint32_t now = Position(p);
  const uint32_t at = now - std::min(now, p.Source.FirstMs());
  const uint16_t round = p.Skipping ? 0 : p.Round;
  // Short, to fit a blank stretch of the page's bottom line where it can.
  plat::ShowNote(std::string(p.Paused ? " Paused " : " Playing ") + FormatTime(at) +
                 (round != 0 ? "  round " + std::to_string(round) : "") + "  speed " + SpeedText(p.Speed) + " ");
  p.NoteUntil = plat::ClockMs() + NoteMs;
}

void ExpireNote(Player& p) {
  if (p.NoteUntil == 0 || plat::ClockMs() < p.NoteUntil) return;
  plat::ShowNote("");
  p.NoteUntil = 0;
}

// Real milliseconds until the note goes (UINT32_MAX: no note).
uint64_t NoteWait(const Player& p) {
  if (p.NoteUntil == 0) return UINT32_MAX;
  return p.NoteUntil - std::min(p.NoteUntil, plat::ClockMs());
}

uint32_t NextEventMs(const Player& p, bool audible) {
  if (!p.HaveNext) return p.EndMs;
  return audible && p.NextTone < p.Next.Tones.size() ? p.Next.Tones[p.NextTone].Ms : p.Next.Ms;
}

[[noreturn]] void Finish(const Player& p) {
  plat::NoSound();
  if (!p.Trouble.empty()) plat::Exit(1, "brickduel: " + p.Name + ": " + p.Trouble + " (played up to there)");
  plat::Exit(0);
}

// Starts reading again from where the page at stream time `to` can be
// rebuilt: the last seek point at or before it, else the first frame.
void Reposition(Player& p, uint32_t to) {
  const std::vector<KeyPoint>& keys = p.Source.Keys();
  const auto after = std::upper_bound(keys.begin(), keys.end(), to, [](uint32_t ms, const KeyPoint& k) { return ms < k.Ms; });
  std::string error;
  const bool keyed = after != keys.begin() && p.Source.SeekKey(static_cast<size_t>(after - keys.begin() - 1), error);
  if (!keyed) p.Source.Rewind(error);
  p.Page = stream::BlankPage();
  p.Hz = keyed ? after[-1].Hz : 0;
  p.Round = keyed ? after[-1].Round : 0;
  p.Trouble.clear();
  ReadNext(p);
}

// Goes to stream time `to`, silently: from a seek point when it is behind
// the page shown or far enough ahead, else on from here.
void SeekTo(Player& p, uint32_t to) {
  to = std::max(to, p.Source.FirstMs());
  const uint32_t shown = p.Source.LastMs();  // the frame read ahead, not yet applied
  const std::vector<KeyPoint>& keys = p.Source.Keys();
  const bool keyAhead = std::any_of(keys.begin(), keys.end(), [&](const KeyPoint& k) { return k.Ms > shown && k.Ms <= to; });
  if (to < Position(p) || keyAhead || (!p.HaveNext && to < p.EndMs)) Reposition(p, to);
  p.SkipTo = to;
  p.Skipping = true;
}

// The start of the round before the one at `now` (PgUp), or after it (PgDn).
bool RoundStartNear(Player& p, uint32_t now, bool back, uint32_t& at) {
  bool found = false;
  for (const KeyPoint& k : p.Source.Keys()) {
    if (!k.RoundStart) continue;
    if (back ? k.Ms + RoundGraceMs <= now : k.Ms > now) {
      at = k.Ms;
      found = true;
      if (!back) break;
    }
  }
  return found;
}

// `.` while paused: on to the next frame's time.
void StepFrame(Player& p) {
  if (!p.HaveNext || p.Skipping) return;
  const uint32_t to = p.Next.Ms;
  while (!PlayUntil(p, to, false)) {
  }
  p.AnchorStream = to;
  p.AnchorClock = plat::ClockMs();
}

int ReadKeyCode() {
  const uint8_t key = plat::ReadKey();
  return key != 0 ? key : ExtendedKey + plat::ReadKey();
}

void HandleKey(Player& p, int key) {
  switch (key) {
    case 27: case 'q': case 'Q': case 3:  // Esc, q, Ctrl-C
      plat::NoSound();
      plat::Exit(0);
    case ' ':
      Reanchor(p);
      p.Paused = !p.Paused;
      SetSpeaker(p.Paused ? 0 : p.Hz);
      if (p.Paused) ShowIfChanged(p);  // where it stopped, even mid-burst
      Note(p);
      break;
    case '+': case '=': case '-': case '_':
      Reanchor(p);
      p.Speed = std::clamp(p.Speed + (key == '+' || key == '=' ? 1 : -1), SlowestSpeed, FastestSpeed);
      Note(p);
      break;
    case RightKey:
      SeekTo(p, Position(p) + SkipMs);
      Note(p);
      break;
    case LeftKey:
      SeekTo(p, Position(p) - std::min(Position(p), SkipMs));
      Note(p);
      break;
    case HomeKey:
      SeekTo(p, p.Source.FirstMs());
      Note(p);
      break;
    case EndKey: {
      const uint32_t end = p.Source.EndMs();
      SeekTo(p, end != 0 ? end : UINT32_MAX);
      if (!p.Paused) HandleKey(p, ' ');  // the last page stays until a key
      Note(p);
      break;
    }
    case PageUpKey: case PageDownKey: {
      uint32_t at = 0;
      if (RoundStartNear(p, Position(p), key == PageUpKey, at)) SeekTo(p, at);
      else if (key == PageUpKey) SeekTo(p, p.Source.FirstMs());
      Note(p);
      break;
    }
    case '.':
      if (p.Paused) StepFrame(p);
      Note(p);
      break;
    default:
      break;
  }
}

// A quick look between batches of frames.
void LookAtKeys(Player& p) {
  if (plat::KeyWithin(0)) HandleKey(p, ReadKeyCode());
}

// Real milliseconds until stream time reaches ms (rounded up).
uint64_t RealWait(const Player& p, uint32_t ms) {
  const uint64_t ahead = ms - std::min(ms, StreamNow(p));
  return p.Speed >= 0 ? (ahead + (uint64_t{1} << p.Speed) - 1) >> p.Speed : ahead << -p.Speed;
}

}  // namespace

void Replay(Reader& reader, const std::string& name) {
  Player p(reader, name);
  plat::Window(1, stream::PageLines);
  ReadNext(p);
  p.AnchorStream = p.HaveNext ? p.Next.Ms : 0;
  p.AnchorClock = plat::ClockMs();
  const bool audible = plat::SpeakerAudible();
  for (;;) {
    // Paused, nothing plays, not even the rest of a moment's frames.
    if ((p.Skipping && !Skip(p)) || (!p.Paused && !PlayUntil(p, StreamNow(p), audible)) ||
        (!p.Paused && !audible && !PassSilentFrames(p))) {
      LookAtKeys(p);
      continue;
    }
    if (!p.HaveNext && !p.Paused && StreamNow(p) >= p.EndMs) Finish(p);
    ExpireNote(p);
    if (p.Paused && p.NoteUntil == 0) {
      HandleKey(p, ReadKeyCode());
      continue;
    }
    const uint64_t next = p.Paused ? UINT32_MAX : RealWait(p, NextEventMs(p, audible));
    const uint64_t wait = std::min({next, NoteWait(p), MaxWaitMs});
    if (plat::KeyWithin(static_cast<unsigned>(wait))) HandleKey(p, ReadKeyCode());
  }
}

}  // namespace record
