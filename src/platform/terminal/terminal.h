// Internals shared by the terminal backend's files: the presenter
// (screen.cpp), keyboard and idle waiting (keys.cpp), the clock
// (clock.cpp), the speaker (speaker.cpp) and start-up, exit and signals
// (session.cpp). Each part can run without the others, so test programs
// may start only what they need.
#pragma once

#include <cstdint>

namespace terminal {

// ---- session.cpp -----------------------------------------------------------
// Screen, keyboard, speaker, signal handlers and a console reset to mode 3.
// Ends the process with a message when stdin/stdout are not a terminal.
void Start();
// Puts the terminal back (idempotent); used by plat::Exit and atexit.
void Restore();

// ---- screen.cpp ------------------------------------------------------------
bool StartScreen();  // false when the terminal cannot be used
void StopScreen();   // endwin with the cursor shown; idempotent
// Shows screen memory if it changed since the last call (or after a resize).
void Present();
// The bytes that reset the terminal's modes (attributes, colours, cursor,
// alternate screen), ready for a signal handler to write.
const char* ResetSequence(int& length);
// Called from the SIGWINCH handler: only sets a flag.
void NoteResize();

// ---- keys.cpp --------------------------------------------------------------
void StartKeyboard();  // raw input is set up by the screen; this starts decoding
// Ends a poll-based wait (no terminal for SIGIO); async-signal-safe.
void WakeFromSignal();
// Set by every tick count read: an idle key test that finds the program
// has not read the clock since its last idle wait may wait for a key alone.
extern bool TickRead;
// The tick until which the program promised its passes change nothing
// (IdleUntilTick), while IdlePromised.
extern bool IdlePromised;
extern uint16_t IdleTick;

// ---- clock.cpp -------------------------------------------------------------
uint64_t NowUs();  // monotonic microseconds since the first call
// Monotonic time at which the tick counter next changes.
uint64_t NextTickUs();
// Monotonic time at which the tick counter comes to read `tick`; the next
// change when `tick` is not ahead of it (by less than half its range).
uint64_t TickUs(uint16_t tick);

// ---- speaker.cpp -------------------------------------------------------------
// Allows sound: SDL is loaded and the device opened on the first tone, when
// a device can be there; silent (no message) when there is none.
void StartSpeaker();
void StopSpeaker();  // closes the device if one was opened; idempotent

}  // namespace terminal
