// The scenarios scriptbot plays: per round how each player plays, and what
// to type and report at the round's start, its end and in the shop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bot/bot.h"

namespace bot {

enum class StepKind { Key, Screen, Attrs, Tones, Wait, Finish };

// One thing to do in a phase, in order: in a phase that polls for keys a
// Wait lets the program run on; in a blocking one it is time that passes
// before the next key.
struct ScriptStep {
  StepKind Kind;
  std::vector<uint8_t> Keys;  // Key: typed together
  uint64_t Ms = 0;            // Wait
  std::string Comment;        // written into the script before the step
};

enum class PlayMode {
  Idle,      // touches nothing: gravity alone moves the pieces
  Play,      // the planner's best placement, one key at a time
  DropOnly,  // drops every piece where it enters, until the stack tops out
};

struct PlayerPlan {
  PlayMode Mode = PlayMode::Idle;
  bot::Style Play;
  int BucksGoal = 0;    // stops playing once this many Bucks are held (0: never)
  int BucksCap = 0;     // clears one row at a time where more would pay past this (0: no cap)
  int LinesCap = 1000;  // never locks a piece that takes Lines past this
};

struct RoundScript {
  PlayerPlan Players[3];        // 1..2
  uint64_t KeyGapMs = 50;       // the bot types no faster than this
  uint64_t FirstKeyMs = 0;      // and not before this long into the round
  std::vector<uint8_t> Pretype; // typed right after the drop that ends the round
  std::vector<ScriptStep> Start;  // while the round runs
  std::vector<ScriptStep> End;    // the round-end or game-over wait
  std::vector<ScriptStep> Shop;   // the shop after this round
};

struct Scenario {
  std::string Name;
  std::vector<std::string> About;  // the script's opening comment
  uint32_t Seed = 1;
  uint64_t LimitMs = 600000;       // the bot gives up past this virtual time
  std::vector<ScriptStep> Menu;    // the main menu before the game
  std::vector<RoundScript> Rounds;
  std::vector<ScriptStep> After;   // the main menu after the game
};

const std::vector<Scenario>& Scenarios();

}  // namespace bot
