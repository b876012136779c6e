// Benchmark helper: how many keys a second the computer presses in a round,
// each level at player 2 against nobody, over a minute of virtual time on
// the headless backend from a few seeds. bench/bot_cpu.sh presses a
// person's keys at that rate, so the computer's CPU is compared with a
// round where pieces move as much.
// Usage: bot_keys   Prints: computer_keys LEVEL keys_per_s R
#include <cstdio>

#include "../tests/unit/round_fixture.h"
#include "bot/bot.h"

namespace {

constexpr uint64_t RoundMs = 60 * 1000;
constexpr uint32_t Seeds = 5;

const SeatSource* Computer = nullptr;
unsigned long Pressed = 0;

Commands CountingTake(int p, PassKind kind) {
  const Commands commands = Computer->Take(p, kind);
  // Each action a key of its own, as a person would press them.
  for (Commands c = commands & PlayerCommandMask; c != 0; c &= static_cast<Commands>(c - 1)) ++Pressed;
  return commands;
}

unsigned CountingTicks(int p, uint16_t now) { return Computer->TicksToCommand(p, now); }

void StopAfterAMinute() {
  if (headless::NowMs() > RoundMs) GameAbandoned = true;
}

}  // namespace

int main() {
  for (const char* name : {"easy", "normal", "hard", "expert"}) {
    bot::Level level{};
    if (!bot::LevelNamed(name, level)) return 2;
    Pressed = 0;
    uint64_t ms = 0;
    for (uint32_t seed = 1; seed <= Seeds; ++seed) {
      duel::ResetDuel(seed, static_cast<uint16_t>(seed * 40503u));
      headless::SetKeyPollObserver(StopAfterAMinute);
      bot::SeatComputer(2, level);
      Computer = Seats[2];
      const SeatSource counting{CountingTake, CountingTicks, true};
      Seats[2] = &counting;
      GameAbandoned = false;
      PlayRound();
      Seats[2] = Computer;
      ms += headless::NowMs();
    }
    std::printf("computer_keys %s keys_per_s %.2f\n", name, Pressed * 1000.0 / static_cast<double>(ms));
  }
  return 0;
}
