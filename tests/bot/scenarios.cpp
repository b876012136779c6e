// The scenarios scriptbot knows, one per generated headless script. Keys are
// the default bindings: player 1 e/c/d/Space (Up, Down, Rotate, Drop), f
// (Lower), Tab/q/w (Shopping 1-3); player 2 8/2/5/Enter, 4, / * -.
#include "bot/scenarios.h"

namespace bot {

namespace {

ScriptStep Key(std::vector<uint8_t> keys, std::string comment = "") {
  return {StepKind::Key, std::move(keys), 0, std::move(comment)};
}
ScriptStep Report(StepKind kind, std::string comment = "") { return {kind, {}, 0, std::move(comment)}; }
ScriptStep Screen(std::string comment = "") { return Report(StepKind::Screen, std::move(comment)); }
ScriptStep Attrs() { return Report(StepKind::Attrs); }
ScriptStep Tones(std::string comment = "") { return Report(StepKind::Tones, std::move(comment)); }
ScriptStep Wait(uint64_t ms) { return {StepKind::Wait, {}, ms, ""}; }
ScriptStep Finish() { return {StepKind::Finish, {}, 0, ""}; }

constexpr uint8_t Esc = 27;
constexpr uint8_t Enter = 13;

// Singles cost, clears of several rows pay well, and column 10 is kept
// open for them: a player that earns Bucks.
constexpr bot::Style MultiRows = {-900, 1350, 10};

PlayerPlan Player(PlayMode mode) {
  PlayerPlan plan;
  plan.Mode = mode;
  return plan;
}

// A round won by pushes, then the round-end wait with beeping keys, then the
// shop; the loser leaves its pieces to gravity.
Scenario RoundEnd(int winner) {
  const int loser = 3 - winner;
  Scenario s;
  s.Name = "round_end_player" + std::to_string(winner);
  s.About = {
      "Player " + std::to_string(winner) + " wins the first round by pushes: the Divider reaches player " +
          std::to_string(loser) + "'s limit row.",
      "The result box stands on the winner's side, the taunt on the loser's, and the",
      "winner's Bucks figure shows 2 more. Keys typed right after the last drop are",
      "discarded (an Esc among them does not end the wait); later keys other than Esc",
      "beep (100 Hz, then 150 Hz); Esc opens the shop.",
  };
  s.Seed = winner == 1 ? 1 : 2;
  s.Menu = {Key({'p'})};
  RoundScript round;
  round.Players[winner] = Player(PlayMode::Play);
  round.Players[loser] = Player(PlayMode::Idle);
  round.Pretype = winner == 1 ? std::vector<uint8_t>{'d', Esc, '5'} : std::vector<uint8_t>{'5', Esc, 'd'};
  round.End = {
      Tones("The round is decided: the music has stopped"),
      Key({'x'}, "Keys other than Esc during the wait only beep"),
      Key({winner == 1 ? uint8_t{' '} : Enter}),
      Tones("Two error beeps, 100 Hz then 150 Hz for 20 ms each"),
      Screen("The finished round under the result box and the taunt"),
      Attrs(),
      Key({Esc}, "Esc ends the wait and opens the shop"),
  };
  round.Shop = {
      Wait(300),
      Tones("The level-up sound, then the shop's jingle"),
      Screen(),
      Finish(),
  };
  s.Rounds = {round};
  return s;
}

// A round player 1 wins with clears that pay, player 2 earning a little on
// the side; both players shop, then the next round is laid out.
Scenario ShopPurchases() {
  Scenario s;
  s.Name = "shop_purchases";
  s.About = {
      "The shop after a first round that player 1 won: both players buy with their",
      "own keys, Bucks fall by each price, the highlights on lines 24 and 25 follow",
      "the features, and a purchase the buyer cannot pay changes nothing. Esc starts",
      "the next round: Level 1, Min Rows 6, the limit markers one row further out,",
      "and the Features boxes show what was bought.",
  };
  s.Seed = 22;  // player 1 opens the shop with exactly 5 Bucks
  s.Menu = {Key({'p'})};
  RoundScript first;
  first.Players[1] = Player(PlayMode::Play);
  first.Players[1].Play = MultiRows;
  first.Players[1].BucksCap = 3;  // and 2 for the win: 5 as the shop opens
  first.Players[2] = Player(PlayMode::Play);
  first.Players[2].Play = MultiRows;
  first.Players[2].BucksGoal = 2;
  first.Players[2].LinesCap = 5;
  first.End = {Key({Esc})};
  first.Shop = {
      Wait(300),
      Screen("The shop as it opens: Bucks for the win and for clears of several rows"),
      Key({'c'}, "Player 1's Down: own speed one step slower (s) for 3 Bucks"),
      Wait(100),
      Key({' '}, "Player 1's Drop: own preview for 4 Bucks, but only 2 are left: refused"),
      Wait(100),
      Key({'*'}, "Player 2's Shopping 2: own Lower key for 2 Bucks"),
      Wait(100),
      Key({'q'}, "Player 1's Shopping 2: own Lower key for the last 2 Bucks"),
      Wait(100),
      Screen(),
      Attrs(),
      Key({Esc}, "Esc closes the shop"),
  };
  RoundScript second;
  second.Start = {Screen("The next round laid out"), Finish()};
  s.Rounds = {first, second};
  return s;
}

// A whole game: player 1 wins the first round, player 2 the second, and in
// the third player 2 drops every piece where it enters until one no longer
// fits. The tune starts afresh in each round; the shop's jingle plays between.
Scenario GameFull() {
  Scenario s;
  s.Name = "game_full";
  s.About = {
      "A whole game from the main menu back to it: player 1 wins round 1 and player 2",
      "round 2 by pushes, then player 2 tops out in round 3 and loses the game. Each",
      "round starts the game tune from its first note (a rest, then 880 Hz); the",
      "shop plays its jingle between rounds; GAME  OVER ends the game.",
  };
  s.Seed = 3;
  s.Menu = {Tones("The intro's tones, so the next report starts with the game"), Key({'p'})};
  const std::vector<ScriptStep> start = {Wait(300), Tones("The round has started: the tune from its first note")};
  const std::vector<ScriptStep> shop = {Wait(300), Tones("The level-up sound and the shop's jingle"),
                                        Key({Esc}, "Esc starts the next round")};
  RoundScript first;
  first.KeyGapMs = 25;
  first.Players[1] = Player(PlayMode::Play);
  first.Start = start;
  first.End = {Screen("Player 1 has won the first round"), Key({Esc})};
  first.Shop = shop;
  RoundScript second = first;
  second.Players[1] = Player(PlayMode::Idle);
  second.Players[2] = Player(PlayMode::Play);
  second.End = {Screen("Player 2 has won the second round"), Key({Esc})};
  RoundScript third;
  third.KeyGapMs = 25;
  third.FirstKeyMs = 400;  // after the tune's first notes are reported
  third.Players[2] = Player(PlayMode::DropOnly);
  third.Start = start;
  third.End = {Wait(200), Screen("Player 2's new piece did not fit: player 1 wins the game"),
               Key({' '}, "Any key returns to the main menu")};
  s.Rounds = {first, second, third};
  s.After = {Screen(), Finish()};
  return s;
}

// Player 1 wins round after round, leaving the shop without buying, so the
// Bucks for wins, clears of several rows and interest build past 9; one
// purchase then takes the figure below 10 and the status line must be
// redrawn with no stale digit. Player 2 plays too, which makes the rounds
// longer and player 1's clears more, but stops short of rows that would push.
Scenario ShopTwoDigits() {
  Scenario s;
  s.Name = "shop_two_digits";
  s.About = {
      "Player 1 wins the early rounds and leaves the shop with Esc each time, so",
      "the Bucks for wins, for clears of several rows and the interest at each",
      "round's set-up build up to a two-digit figure. A purchase then takes it to",
      "one digit: the status line is drawn afresh from the shop's picture, so",
      "column 22 shows the picture's own blank, not the old figure's second digit.",
  };
  s.Seed = 9;  // Bucks 3 after round 1, 4 with interest, 10 after round 2
  s.Menu = {Key({'p'})};
  RoundScript round;
  round.Players[1] = Player(PlayMode::Play);  // the computer's own style: some clears of several rows
  round.Players[2] = Player(PlayMode::Play);
  round.Players[2].LinesCap = 4;
  round.End = {Key({Esc})};
  round.Shop = {Wait(300), Key({Esc}, "Esc leaves the shop without buying")};
  RoundScript last = round;
  last.Shop = {
      Wait(300),
      Screen("The shop as it opens: a two-digit Bucks figure for player 1"),
      Attrs(),
      Key({'c'}, "Player 1's Down: own speed one step slower (s) for 3 Bucks"),
      Wait(100),
      Screen("One digit left, and the picture's blank after it"),
      Attrs(),
      Finish(),
  };
  s.Rounds = {round, last};
  return s;
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> all = [] {
    std::vector<Scenario> list;
    list.push_back(RoundEnd(1));
    list.push_back(RoundEnd(2));
    list.push_back(ShopPurchases());
    list.push_back(GameFull());
    list.push_back(ShopTwoDigits());
    return list;
  }();
  return all;
}

}  // namespace bot
