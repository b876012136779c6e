// Sound subsystem: the note queue played by the polled music service, the
// jingle and the game tune, and the blocking sound effects. The loops that
// take time (the round's passes, the shop, the intro, a row clear) serve
// the music; drawing never does.
#pragma once

#include <cstdint>

struct Note {
  uint16_t Frequency;  // hertz; 0 is a rest
  uint16_t Duration;   // milliseconds
};

struct NoteEntry {
  Note Tone;
  NoteEntry* Next;
};

struct MusicState {
  NoteEntry* Head;       // first queued entry, or null
  NoteEntry* Tail;       // last queued entry, or null
  uint8_t Playing;       // a Note taken from the queue is sounding or resting
  uint16_t StartTick;    // tick count when that Note started
  uint16_t LengthTicks;  // its length in ticks
  // Changes placed on the speaker ahead (MusicTicksToWake): the service
  // only catches up with them, one a call on the current tick as when it
  // makes them itself.
  uint8_t Ahead;
  uint16_t Placed;    // changes in the placing
  uint16_t CaughtUp;  // of them, made by the service
  uint16_t WakeTick;  // when the round wakes to place the next ones
};
extern MusicState Music;

constexpr int JingleLength = 11;
constexpr int GameTuneLength = 672;
extern const Note JingleA[JingleLength];
extern const Note JingleB[JingleLength];
extern const Note GameTune[GameTuneLength];

void InitMusic();
void QueueNote(uint16_t frequency, uint16_t duration);
void ServiceMusic();  // starts or stops at most one tone per call
void StopMusic();
bool MusicBusy();
void PlayJingle();     // JingleA three times, then JingleB
void QueueGameTune();
void SoundEffect(uint8_t type);  // 1 row cleared, 4 level up; blocks
// Note length in ticks: duration x 18 / 1000, halves up.
uint16_t NoteLengthTicks(uint16_t duration);
// Tick boundaries after tick `now` before ServiceMusic would next act: 0 when
// it would act at once, NoMusicChange when nothing is queued or sounding.
constexpr unsigned NoMusicChange = 0xFFFFFFFF;
unsigned MusicTicksToChange(uint16_t now);
// Tick boundaries after `now` before a round must wake for the music. Where
// the backend can place tones ahead (plat::PlaceTonesAhead) the changes of
// the next MusicAheadTicks are placed at once, at the ticks a service
// called at every tick would make them, and the round wakes about once a
// second to place more; elsewhere MusicTicksToChange.
constexpr unsigned MusicAheadTicks = 36;
unsigned MusicTicksToWake(uint16_t now);
// Ends placing ahead, withdrawing what the service has not caught up
// with: for code about to sound the speaker itself or to cut the music
// short, within the pass that served the music.
void StopMusicAhead();
