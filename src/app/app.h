// The program's entries and the run modes they choose between. Each entry
// (one a backend: main_terminal.cpp, main_headless.cpp) takes the command
// line, readies what its backend needs, and hands over to Run, the one
// start sequence they share. This folder stands on every other; nothing
// includes it.
#pragma once

#include "frontend/cmdline.h"

namespace app {

// Starts the entry's machine (its backend); called once, after every
// refusal that must come before the terminal is touched.
using StartMachine = void (*)();

// The run modes in the order they are chosen: --export and --replay (each
// ending the process), a viewer of another terminal's game (--join,
// --watch), --record, --host, then the program itself. A recording that
// cannot be read, a file that cannot be recorded to, a host that cannot be
// reached or a port that cannot be listened on ends the process with one
// line before the machine starts.
// --serve is not among them: the game hands it to the server program
// (StartServer), so nothing only the server needs is ever loaded here.
[[noreturn]] void Run(const ProgramOptions& options, StartMachine startMachine);

// --serve (and its store-only commands): replaces this process with the
// server program, brickduel-server, given the same arguments. It is looked
// for only where this program's own install put it, found from this
// program's own path: beside it (a build tree), then in the install's
// libexec folder (BRICKDUEL_SERVER_FROM_GAME, relative to this program's
// folder); never on PATH or through the environment. When it is not
// there, one line and exit 1.
[[noreturn]] void StartServer(char** argv);

// Before the machine starts: --export is carried out and --replay played,
// each ending the process; --record starts recording. A file that cannot be
// read or created ends the process with one line, exit 1.
void EnterRecordingModes(const ProgramOptions& options, StartMachine startMachine);

}  // namespace app
