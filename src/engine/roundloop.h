// The steps of one pass of the round loop, shared by PlayRound and the tests
// that drive a round pass by pass.
#pragma once

// Music, at most one key for both players, gravity for both, the tune refill.
void RoundPass();
// Tells the machine until which tick the passes would change nothing
// without a key (the next gravity step or music change), so an idle
// terminal can sleep through the ticks between.
void PromiseIdleTicks();
