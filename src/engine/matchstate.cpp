// The match engine's global records: the Well, the players, the match state,
// the in-memory settings and who sits at each side. They live for the whole
// run.
#include "engine/match.h"

WellGrid Well;
PlayerRecord Players[3];
MatchState Match;
SettingsRecord Settings;
const SeatSource* Seats[3];
uint32_t PiecesSpawned[3];
bool GameAbandoned;
bool PiecesInPlay;

bool ComputersOnly() {
  return Seats[1] != nullptr && Seats[1]->Computer && Seats[2] != nullptr && Seats[2]->Computer;
}
