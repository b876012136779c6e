// The computer player: a seat source that plays one side through that
// side's commands, at a person's pace, seeing only what a player sees.
// The planner behind it (bot/planner.h) runs the engine's rules on copies
// of the Well.
#pragma once

#include <cstdint>

#include "engine/match.h"

namespace bot {

// Strengths, weakest first; they differ in reaction time, command rate,
// lookahead and mistakes.
enum class Level : uint8_t { Easy, Normal, Hard, Expert };
constexpr int LevelCount = 4;
// "easy", "normal", "hard", "expert".
const char* LevelName(Level level);

// Seats the computer at side p with the given strength: Seats[p] then
// points to its source. Its memory of earlier pieces starts afresh.
void SeatComputer(int p, Level level);

}  // namespace bot
