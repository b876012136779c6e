// The bot's placement player: for a player's falling piece, finds the best
// place to lock it and the next step toward it.
//
// Works in the game's Well coordinates: Well[row][column], rows 1..37,
// columns 1..10; a piece's (Column, Row) is the origin of its 4 by 4 mask.
// The Well is sideways: player 1's pieces fall toward higher rows, player
// 2's toward lower rows, and "Up"/"Down" move a piece along Well columns.
#pragma once

namespace bot {

// How a player values rows cleared by one lock: singles are worth Single,
// a lock clearing n >= 2 rows is worth Multi x n (a high Multi builds up
// for the clears that pay Bucks).
struct Style {
  double Single = 0.76;
  double Multi = 0.76;
  int KeepColumn = 0;  // a Well column left open for multi-row clears (0: none)
};

enum class Step { None, Up, Down, Rotate, Drop, Wait };

struct Decision {
  Step Next = Step::None;  // Wait: the target needs gravity first
  int Cleared = 0;         // rows the chosen lock will clear
};

// The next step toward the best lock of player p's falling piece, from the
// current Well, Players and Match.
Decision Decide(int p, const Style& style);

}  // namespace bot
