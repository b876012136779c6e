// The note queue and the polled music service. Notes are measured on the
// 16-bit tick counter (wrapping 65535 -> 0); a call of ServiceMusic starts or
// stops at most one tone and never waits.
#include "sound/music.h"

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

void InitMusic() {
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

static void QueueTune(const Note* tune, int length) {
  for (int i = 0; i < length; ++i) QueueNote(tune[i].Frequency, tune[i].Duration);
}

void PlayJingle() {
  for (int k = 1; k <= 3; ++k) QueueTune(JingleA, JingleLength);
  QueueTune(JingleB, JingleLength);
}

void QueueGameTune() { QueueTune(GameTune, GameTuneLength); }

void SoundEffect(uint8_t type) {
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
