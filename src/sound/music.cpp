// The note queue and the polled music service. Notes are measured on the
// 16-bit tick counter (wrapping 65535 -> 0); a call of ServiceMusic starts or
// stops at most one tone and never waits.
#include "sound/music.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"

MusicState Music;

uint16_t NoteLengthTicks(uint16_t duration) {
  return static_cast<uint16_t>((uint32_t{duration} * 18 + 500) / 1000);
}

static void ReleaseQueue() {
  MusicState& m = Music;
  while (m.Head != nullptr) {
    NoteEntry* entry = m.Head;
    m.Head = entry->Next;
    delete entry;
  }
  m.Tail = nullptr;
}

// Makes, silently, the changes placed ahead that are due by `now`, as a
// service called at every tick would have made them, and on the tick
// `now` itself one, as one call makes; placing ends when a change is due
// beyond what was placed (the service makes it, on its next call).
static void CatchUp(uint16_t now) {
  MusicState& m = Music;
  bool changedNow = false;
  while (m.Ahead) {
    const uint16_t at = static_cast<uint16_t>(m.StartTick + m.LengthTicks);  // the end; after it the next start
    if (m.Playing && static_cast<uint16_t>(now - m.StartTick) < m.LengthTicks) return;
    if (!m.Playing && m.Head == nullptr) break;
    if (at == now && changedNow) return;
    if (m.CaughtUp >= m.Placed) break;
    ++m.CaughtUp;
    changedNow = at == now;
    if (m.Playing) {
      m.Playing = 0;
      continue;
    }
    NoteEntry* entry = m.Head;
    m.Head = entry->Next;
    if (m.Head == nullptr) m.Tail = nullptr;
    m.Playing = 1;
    m.StartTick = at;
    m.LengthTicks = NoteLengthTicks(entry->Tone.Duration);
    delete entry;
  }
  StopMusicAhead();
}

void StopMusicAhead() {
  if (!Music.Ahead) return;
  plat::WithdrawTonesAhead(Music.CaughtUp);
  Music.Ahead = 0;
}

void InitMusic() {
  StopMusicAhead();
  ReleaseQueue();
  Music.Playing = 0;
  Music.StartTick = 0;
  Music.LengthTicks = 0;
  plat::NoSound();
}

void QueueNote(uint16_t frequency, uint16_t duration) {
  NoteEntry* entry = new NoteEntry{{frequency, duration}, nullptr};
  MusicState& m = Music;
  if (m.Head == nullptr) {
    m.Head = entry;
  } else {
    m.Tail->Next = entry;
  }
  m.Tail = entry;
}

// Called from every tight loop: while a Note sounds the path is one tick read
// and one unsigned comparison.
void ServiceMusic() {
  MusicState& m = Music;
  if (m.Ahead) {
    CatchUp(plat::TickCount());
    return;
  }
  if (m.Playing) {
    const uint16_t elapsed = static_cast<uint16_t>(plat::TickCount() - m.StartTick);
    if (elapsed < m.LengthTicks) return;
    m.Playing = 0;
    plat::NoSound();
    return;
  }
  NoteEntry* entry = m.Head;
  if (entry == nullptr) return;
  m.Head = entry->Next;
  if (m.Head == nullptr) m.Tail = nullptr;
  const Note note = entry->Tone;
  delete entry;
  if (note.Frequency != 0) {
    plat::Sound(note.Frequency);
  } else {
    plat::NoSound();
  }
  m.Playing = 1;
  m.StartTick = plat::TickCount();
  m.LengthTicks = NoteLengthTicks(note.Duration);
}

void StopMusic() {
  StopMusicAhead();
  plat::NoSound();
  Music.Playing = 0;
  ReleaseQueue();
}

bool MusicBusy() { return Music.Playing == 1 || Music.Head != nullptr; }

unsigned MusicTicksToChange(uint16_t now) {
  const MusicState& m = Music;
  if (m.Playing) {
    const uint16_t elapsed = static_cast<uint16_t>(now - m.StartTick);
    return elapsed >= m.LengthTicks ? 0 : m.LengthTicks - elapsed;
  }
  return m.Head != nullptr ? 0 : NoMusicChange;
}

unsigned MusicTicksToWake(uint16_t now) {
  MusicState& m = Music;
  const unsigned change = MusicTicksToChange(now);
  if (change == 0 || change == NoMusicChange) return change;
  if (m.Ahead) {
    const uint16_t left = static_cast<uint16_t>(m.WakeTick - now);
    if (left != 0 && left < 0x8000) return left;
  }
  // The changes a service called at every tick would make from here: a
  // note ends at its length, the next starts on the same tick.
  std::vector<plat::ToneAhead> changes;
  unsigned wake = MusicAheadTicks / 2;
  uint16_t start = m.StartTick, length = m.LengthTicks;
  bool playing = m.Playing != 0;
  for (const NoteEntry* next = m.Head;;) {
    if (playing) {
      start = static_cast<uint16_t>(start + length);
      if (static_cast<uint16_t>(start - now) > MusicAheadTicks) break;
      changes.push_back({start, 0});
      playing = false;
    } else if (next == nullptr) {  // the queue runs out: wake then to queue more
      wake = std::min<unsigned>(wake, static_cast<uint16_t>(start - now));
      break;
    } else {
      changes.push_back({start, next->Tone.Frequency});
      length = NoteLengthTicks(next->Tone.Duration);
      playing = true;
      next = next->Next;
    }
  }
  StopMusicAhead();
  if (changes.empty() || !plat::PlaceTonesAhead(changes.data(), changes.size())) return change;
  m.Ahead = 1;
  m.Placed = static_cast<uint16_t>(changes.size());
  m.CaughtUp = 0;
  m.WakeTick = static_cast<uint16_t>(now + wake);
  return wake;
}

static void QueueTune(const Note* tune, int length) {
  for (int i = 0; i < length; ++i) QueueNote(tune[i].Frequency, tune[i].Duration);
}

void PlayJingle() {
  for (int k = 1; k <= 3; ++k) QueueTune(JingleA, JingleLength);
  QueueTune(JingleB, JingleLength);
}

void QueueGameTune() { QueueTune(GameTune, GameTuneLength); }

void SoundEffect(uint8_t type) {
  StopMusicAhead();
  if (type == 1) {
    plat::Sound(500);
    plat::Delay(15);
    plat::Sound(750);
    plat::Delay(15);
  } else if (type == 4) {
    for (unsigned i = 1; i <= 10; ++i) {
      plat::Sound(2500 + 80 * i);
      plat::Delay(20);
    }
  }
  plat::NoSound();
  plat::Delay(100);
}
