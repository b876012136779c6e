// Who plays each side for this run: the computer's choice, from the
// command line and the options menu, and the seating it makes.
#include "engine/match.h"
#include "frontend/frontend.h"
#include "net/net.h"

ComputerChoice Opponents;

void SeatPlayers() {
  for (int p = 1; p <= 2; ++p) {
    Seats[p] = nullptr;
    if (Opponents.Computer[p]) bot::SeatComputer(p, Opponents.Levels[p]);
  }
  net::SeatRemotePlayer();  // when hosting, the remote side is the remote player's
}
