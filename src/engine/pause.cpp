// The pause in a round: the key no player has bound stops the round where
// it stands (gravity, the computers, the music), shows a notice over the
// Well and waits: the same key goes on, Q leaves the game.
//
// The round's timers are ticks of the 16-bit counter, compared by their
// difference; moving each of them on by the pause's length, modulo 65536,
// leaves every wait as long as it was, however long the pause.
#include <string>

#include "engine/match.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "screen/textscreen.h"
#include "sound/music.h"

uint16_t RoundPausedTicks;
bool PauseAllowed = true;
bool PauseOffersQuit = true;

namespace {

constexpr int Left = 19, Right = 61, Top = 14;
constexpr int Inside = Right - Left - 1;
constexpr int NoticeColour = 15, BoxColour = 2;
// How long the pause sleeps between looks when nothing wakes it.
constexpr uint16_t LongSleepTicks = 0x7FFF;

std::string Centred(std::string_view text) {
  const size_t left = (Inside - text.size()) / 2;
  return std::string(left, ' ') + std::string(text) + std::string(Inside - left - text.size(), ' ');
}

void DrawNotice() {
  DrawBox(Left, Top, Right, Top + 4, BoxColour, 0);
  WriteAt(Left + 1, Top + 1, Centred("Paused"), NoticeColour, 0);
  WriteAt(Left + 1, Top + 2, Centred(""), NoticeColour, 0);
  WriteAt(Left + 1, Top + 3,
          Centred(PauseOffersQuit ? "the same key goes on, Q leaves the game" : "the host's same key goes on"),
          NoticeColour, 0);
}

// A remote player's actions while paused are dropped; a computer is not
// asked at all, so it neither thinks nor moves.
void DropOutsideCommands() {
  for (int p = 1; p <= 2; ++p) {
    if (Seats[p] != nullptr && !Seats[p]->Computer) Seats[p]->Take(p, PassKind::Round);
  }
}

// Waits for the pause key (true) or Q (false); other keys do nothing.
bool WaitWhilePaused(const KeyRecord& pauseKey) {
  KeyRecord key;
  for (;;) {
    DropOutsideCommands();
    plat::IdleUntilTick(static_cast<uint16_t>(plat::TickCount() + LongSleepTicks));
    if (!plat::KeyPressed()) continue;
    ReadKeyRecord(key, KeyRead::Classified);
    if (KeysEqual(key, pauseKey)) return true;
    if (!key.Extended && (key.Character == 'q' || key.Character == 'Q')) return false;
  }
}

void MoveTimersOn(uint16_t ticks) {
  for (int p = 1; p <= 2; ++p) Players[p].LastFall = static_cast<uint16_t>(Players[p].LastFall + ticks);
  RoundPausedTicks = static_cast<uint16_t>(RoundPausedTicks + ticks);
}

}  // namespace

bool PauseRound(const KeyRecord& pauseKey) {
  const uint16_t start = plat::TickCount();
  // The note sounding now ends here; the tune goes on with the next.
  StopMusicAhead();
  plat::NoSound();
  Music.Playing = 0;
  ScreenImage page;
  plat::PageMeanings meanings;
  SaveScreen(page);
  plat::TakeMeanings(meanings);
  DrawNotice();
  PiecesInPlay = false;
  const bool goOn = WaitWhilePaused(pauseKey);
  if (!goOn) {
    GameAbandoned = true;
    return false;
  }
  RestoreScreen(page);
  plat::PutMeanings(meanings);
  PiecesInPlay = true;
  MoveTimersOn(static_cast<uint16_t>(plat::TickCount() - start));
  return true;
}
