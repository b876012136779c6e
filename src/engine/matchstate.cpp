// The match engine's global records: the Well, the players, the match state
// and the in-memory settings. They live for the whole run.
#include "engine/match.h"

uint8_t Well[WellRows + 1][WellColumns + 1];
PlayerRecord Players[3];
MatchState Match;
SettingsRecord Settings;
