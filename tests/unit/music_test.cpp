// The note queue and the polled music service on the headless virtual clock,
// and the blocking sound effects. The headless tick counter runs at
// 18.2065 Hz, so (from tick 0 at time 0) tick k begins at
// ceil(k * 1000 / 18.2065) ms: tick 3 at 165 ms, 6 at 330, 9 at 495.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "sound/music.h"

namespace {

// (virtual ms, Hz) of each tone change; 0 Hz is off.
using ToneLog = std::vector<std::pair<uint64_t, unsigned>>;

ToneLog Tones() {
  ToneLog log;
  for (const headless::ToneEvent& e : headless::Tones()) log.push_back({e.Ms, e.Hz});
  return log;
}

std::vector<Note> QueuedNotes() {
  std::vector<Note> notes;
  for (const NoteEntry* e = Music.Head; e != nullptr; e = e->Next) notes.push_back(e->Tone);
  return notes;
}

// Advances the clock 1 ms at a time until the tick counter reads ticks.
void AdvanceToTick(uint16_t ticks) {
  while (plat::TickCount() != ticks) headless::Advance(1);
}

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(0); }
  void TearDown() override { StopMusic(); }
  void Start(uint16_t ticks0) {
    headless::Reset(1, ticks0);
    InitMusic();
    headless::ClearTones();
  }
};

TEST(NoteLengthTicks, RoundsEighteenPerThousandHalvesUp) {
  struct Case {
    uint16_t Duration;
    uint16_t Ticks;
  };
  const Case cases[] = {{0, 0},   {27, 0},   {28, 1},    {83, 1},     {84, 2},
                        {160, 3}, {320, 6},  {4000, 72}, {65535, 1180}};
  for (const Case& c : cases) EXPECT_EQ(NoteLengthTicks(c.Duration), c.Ticks) << c.Duration << " ms";
}

TEST_F(MusicTest, ShortNoteIsStartedByOnePollAndStoppedByTheNext) {
  QueueNote(440, 12);
  ServiceMusic();
  EXPECT_EQ(Music.Playing, 1);
  EXPECT_EQ(Music.LengthTicks, 0);
  ServiceMusic();  // no time has passed at all
  EXPECT_EQ(Music.Playing, 0);
  EXPECT_FALSE(MusicBusy());
  EXPECT_EQ(Tones(), (ToneLog{{0, 440}, {0, 0}}));
}

TEST_F(MusicTest, RestStopsTheToneAndCountsAsPlaying) {
  plat::Sound(300);
  QueueNote(0, 160);
  ServiceMusic();
  EXPECT_EQ(Music.Playing, 1);
  EXPECT_TRUE(MusicBusy());
  AdvanceToTick(2);
  ServiceMusic();
  EXPECT_EQ(Music.Playing, 1);
  AdvanceToTick(3);
  ServiceMusic();
  EXPECT_EQ(Music.Playing, 0);
  EXPECT_EQ(Tones(), (ToneLog{{0, 300}, {0, 0}}));
}

TEST_F(MusicTest, NoteEndsAfterTheTickCounterWraps) {
  Start(65530);
  QueueNote(440, 320);  // 6 ticks: 65530 + 6 wraps to 0
  ServiceMusic();
  EXPECT_EQ(Music.StartTick, 65530);
  EXPECT_EQ(Music.LengthTicks, 6);
  AdvanceToTick(65535);
  ServiceMusic();
  EXPECT_EQ(Music.Playing, 1);
  AdvanceToTick(0);
  ServiceMusic();
  EXPECT_EQ(Music.Playing, 0);
  ASSERT_EQ(Tones().size(), 2u);
  EXPECT_EQ(Tones()[1].second, 0u);
}

// The round loop sleeps for as many ticks as this promises, so it must name
// exactly the tick at which the service next acts, across the counter's wrap.
TEST_F(MusicTest, TicksToChangeNamesTheTickAtWhichTheServiceActs) {
  Start(65533);
  EXPECT_EQ(MusicTicksToChange(plat::TickCount()), NoMusicChange);
  QueueNote(440, 160);  // 3 ticks
  QueueNote(0, 110);    // 2 ticks
  EXPECT_EQ(MusicTicksToChange(plat::TickCount()), 0u) << "a queued note starts at once";
  struct Step {
    uint16_t Tick;
    unsigned Left;  // before this tick's poll
  };
  // The note sounds from 65533 and is stopped at 0; a poll stops or starts
  // one note, so the rest starts at the next poll (1) and is over at 3.
  const Step steps[] = {{65533, 0}, {65534, 2}, {65535, 1}, {0, 0}, {1, 0}, {2, 1}, {3, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Tick);
    AdvanceToTick(s.Tick);
    EXPECT_EQ(MusicTicksToChange(s.Tick), s.Left);
    const size_t tonesBefore = headless::Tones().size();
    const uint8_t playingBefore = Music.Playing;
    const NoteEntry* headBefore = Music.Head;
    ServiceMusic();
    const bool acted = headless::Tones().size() != tonesBefore || Music.Playing != playingBefore ||
                       Music.Head != headBefore;
    EXPECT_EQ(acted, s.Left == 0);
  }
  EXPECT_EQ(MusicTicksToChange(plat::TickCount()), NoMusicChange) << "nothing left to play";
}

TEST_F(MusicTest, BusyUntilThePollAtWhichTheLastNoteEnds) {
  EXPECT_FALSE(MusicBusy());
  QueueNote(523, 160);
  EXPECT_TRUE(MusicBusy());
  ServiceMusic();
  EXPECT_TRUE(MusicBusy());
  EXPECT_EQ(Music.Head, nullptr);
  AdvanceToTick(2);
  ServiceMusic();
  EXPECT_TRUE(MusicBusy());
  AdvanceToTick(3);
  EXPECT_TRUE(MusicBusy());  // time is up, but only a poll notices
  ServiceMusic();
  EXPECT_FALSE(MusicBusy());
}

TEST_F(MusicTest, QueueingAfterTheQueueRanDryStartsAFreshList) {
  QueueNote(440, 12);
  ServiceMusic();
  EXPECT_EQ(Music.Tail, nullptr);
  QueueNote(494, 12);
  QueueNote(523, 12);
  ASSERT_EQ(QueuedNotes().size(), 2u);
  EXPECT_EQ(Music.Head->Tone.Frequency, 494);
  EXPECT_EQ(Music.Tail->Tone.Frequency, 523);
}

TEST_F(MusicTest, PlayJingleQueuesThreeTimesTheFirstPartThenTheSecond) {
  PlayJingle();
  const std::vector<Note> notes = QueuedNotes();
  ASSERT_EQ(notes.size(), 44u);
  for (int i = 0; i < 44; ++i) {
    const Note& want = i < 33 ? JingleA[i % 11] : JingleB[i - 33];
    EXPECT_EQ(notes[i].Frequency, want.Frequency) << i;
    EXPECT_EQ(notes[i].Duration, want.Duration) << i;
  }
}

TEST_F(MusicTest, PolledJinglePlaysAtTheRightVirtualTimes) {
  PlayJingle();
  while (headless::NowMs() < 500) {
    ServiceMusic();
    headless::Advance(1);
  }
  // Each 160 ms note lasts 3 ticks; the next starts at the poll after the stop.
  const ToneLog want = {{0, 392},   {165, 0}, {166, 440},
                                       {330, 0},   {331, 493}, {495, 0},
                                       {496, 523}};
  EXPECT_EQ(Tones(), want);
}

TEST_F(MusicTest, QueueGameTuneQueuesTheWholeTuneInOrder) {
  QueueGameTune();
  const std::vector<Note> notes = QueuedNotes();
  ASSERT_EQ(notes.size(), 672u);
  for (int i = 0; i < 672; ++i) {
    ASSERT_EQ(notes[i].Frequency, GameTune[i].Frequency) << i;
    ASSERT_EQ(notes[i].Duration, GameTune[i].Duration) << i;
  }
}

TEST_F(MusicTest, StopMusicSilencesAndEmptiesTheQueue) {
  QueueNote(440, 1000);
  QueueGameTune();
  ServiceMusic();
  ASSERT_EQ(Tones(), (ToneLog{{0, 440}}));
  StopMusic();
  EXPECT_EQ(Music.Head, nullptr);
  EXPECT_EQ(Music.Tail, nullptr);
  EXPECT_EQ(Music.Playing, 0);
  EXPECT_FALSE(MusicBusy());
  EXPECT_EQ(Tones(), (ToneLog{{0, 440}, {0, 0}}));
  StopMusic();  // on an empty queue it only stops the tone
  EXPECT_FALSE(MusicBusy());
}

TEST_F(MusicTest, RowClearedEffect) {
  SoundEffect(1);
  EXPECT_EQ(Tones(), (ToneLog{{0, 500}, {15, 750}, {30, 0}}));
  EXPECT_EQ(headless::NowMs(), 130u);
}

TEST_F(MusicTest, LevelUpEffectRisesInTenSteps) {
  SoundEffect(4);
  ToneLog want;
  for (unsigned i = 1; i <= 10; ++i) want.push_back({20 * (i - 1), 2500 + 80 * i});
  want.push_back({200, 0});
  EXPECT_EQ(Tones(), want);
  EXPECT_EQ(headless::NowMs(), 300u);
}

TEST_F(MusicTest, OtherEffectsAreASilentPause) {
  for (uint8_t type : {0, 2, 3, 5, 255}) {
    Start(0);
    SoundEffect(type);
    EXPECT_TRUE(headless::Tones().empty()) << int(type);
    EXPECT_EQ(headless::NowMs(), 100u) << int(type);
  }
}

TEST_F(MusicTest, EffectCutsOffASoundingNoteWithoutTouchingTheService) {
  QueueNote(440, 4000);
  QueueNote(494, 160);
  ServiceMusic();
  SoundEffect(1);
  EXPECT_EQ(Music.Playing, 1);
  EXPECT_EQ(Music.StartTick, 0);
  EXPECT_EQ(QueuedNotes().size(), 1u);
  // The rest of the note is silent.
  EXPECT_EQ(Tones(), (ToneLog{{0, 440}, {0, 500}, {15, 750}, {30, 0}}));
  ServiceMusic();
  EXPECT_EQ(Music.Playing, 1);
}

// ---- Placing the music ahead -----------------------------------------------
// A round's idle passes: a service, then a sleep to the tick the music asks
// to wake at, or to stopTick (a game event) if that comes first; stops at
// stopTick, after its service, or when the music is over. The sleeps.
int PlayOut(int stopTick = -1) {
  int wakes = 0;
  for (;;) {
    ServiceMusic();
    const uint16_t now = plat::TickCount();
    if (now == stopTick) return wakes;
    const unsigned ticks = MusicTicksToWake(now);
    if (ticks == NoMusicChange) return wakes;
    if (ticks == 0) continue;
    uint16_t wake = static_cast<uint16_t>(now + ticks);
    if (stopTick >= 0 && static_cast<uint16_t>(stopTick - now) < ticks) wake = static_cast<uint16_t>(stopTick);
    AdvanceToTick(wake);
    ++wakes;
  }
}

class MusicAheadTest : public MusicTest {
 protected:
  void TearDown() override {
    MusicTest::TearDown();
    headless::AcceptTonesAhead(false);
  }
  // The tones heard and the wakes when the jingle is played out, a row
  // cleared at effectTick (none when < 0), placed ahead or not.
  std::pair<ToneLog, int> Jingle(bool ahead, int effectTick, uint16_t ticks0 = 0) {
    Start(ticks0);
    headless::AcceptTonesAhead(ahead);
    PlayJingle();
    int wakes = 0;
    if (effectTick >= 0) {
      wakes += PlayOut(effectTick);
      SoundEffect(1);
    }
    wakes += PlayOut();
    return {Tones(), wakes};
  }
};

TEST_F(MusicAheadTest, PlacedAheadTheTonesSoundAsWhenServedAtEveryTick) {
  struct Case {
    const char* Name;
    int EffectTick;  // a row cleared then, < 0 none
    uint16_t Ticks0;
  };
  // The jingle lasts 194 ticks (44 notes, about 11 s): a row cleared on
  // the tick its fourth note starts (9), within a note (40), and late in
  // the tune (100), each within a stretch placed ahead; the counter
  // wrapping during the tune.
  const Case cases[] = {{"none", -1, 0}, {"at a note's start", 9, 0}, {"within a note", 40, 0},
                        {"late in the tune", 100, 0}, {"the counter wrapping", -1, 65500}};
  for (const Case& c : cases) {
    const int effect = c.EffectTick < 0 ? -1 : static_cast<uint16_t>(c.Ticks0 + c.EffectTick);
    const auto [served, servedWakes] = Jingle(false, effect, c.Ticks0);
    const auto [placed, placedWakes] = Jingle(true, effect, c.Ticks0);
    EXPECT_GT(served.size(), 40u) << c.Name;
    EXPECT_EQ(placed, served) << c.Name;
    // About a wake a second against one a note.
    EXPECT_LE(placedWakes, 16) << c.Name;
    EXPECT_GE(servedWakes, 40) << c.Name;
  }
}

TEST_F(MusicAheadTest, StoppingWithdrawsWhatWasPlacedAhead) {
  headless::AcceptTonesAhead(true);
  PlayJingle();
  PlayOut(20);
  EXPECT_EQ(Music.Ahead, 1);
  StopMusic();
  const size_t heard = Tones().size();
  AdvanceToTick(100);
  EXPECT_EQ(Tones().size(), heard);  // nothing placed sounds after the stop
  EXPECT_EQ(Tones().back().second, 0u);
}

}  // namespace
