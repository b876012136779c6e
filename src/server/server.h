// The public server (`brickduel --serve`): one process with no terminal of
// its own, a poll() loop over its doors (native clients and browsers on the
// game's port, ssh on its own), a lobby drawn by the server as pages of the
// screen stream, and each match in a process of its own (a fork of the
// server running the game's own match), so a fault ends one match only.
// session.h is what a door and the server give each other.
#pragma once

#include "frontend/cmdline.h"

namespace server {

// Starts the game's machine in a match process: a real clock, no terminal,
// keys from standard input (the entry's backend, started detached).
using StartMatchMachine = void (*)();

// Runs the server until SIGTERM or SIGINT; ends the process (0 on a clean
// end, 1 with a one-line reason when it cannot start: the data folder or a
// port unusable).
// computerMatches: for benchmarks, that many matches of two computers
// (Normal) begun at the start, to be watched.
[[noreturn]] void Serve(const ServerOptions& options, StartMatchMachine startMatchMachine, int computerMatches = 0);

}  // namespace server
