// Internals shared by the terminal backend's files: the presenter
// (screen.cpp) over the painter and the terminal's description
// (platform/termcodes/), keyboard and idle waiting (keys.cpp), the clock
// (clock.cpp), the speaker (speaker.cpp) and start-up, exit and signals
// (session.cpp). Each part can run without the others, so test programs
// may start only what they need.
#pragma once

#include <cstdint>

#include <string>

#include "platform/controls.h"
#include "platform/termcodes/paint.h"
#include "stream/stream.h"

namespace terminal {

// The output and input codes for terminals (platform/termcodes/), which the
// ssh door shares.
using termcodes::ColourMode;
using termcodes::Painter;
using termcodes::TermStrings;

// ---- session.cpp -----------------------------------------------------------
// Checks that stdin and stdout are a terminal the game can use and prepares
// the console; ends the process with a message (exit 1) when they are not.
// Changes nothing on the terminal: it is taken at the first operation that
// needs it (TakeTerminal).
void Start();
// Raw mode, signal handlers, the keyboard and the screen, once, after Start;
// called by the presenter, the key tests and reads, delays and tones.
void TakeTerminal();
// Puts the terminal back (idempotent); used by plat::Exit and atexit.
void Restore();
// The machine with no terminal (a server's match process): the real clock,
// keys decoded from standard input whatever it is, frames taken at the
// flush points for the stream's consumers, nothing drawn, nothing sounded.
void StartDetached();

// ---- controls.cpp ----------------------------------------------------------
// Each player's bound keys (index 1 and 2), as the bindings last said.
extern plat::ActionKey PlayerKeys[3][plat::BoundActions];

// ---- terminfo.cpp ----------------------------------------------------------
// This process's terminal, as LoadScreen read it (paint.h has the rest).
extern TermStrings Term;

// ---- screen.cpp ------------------------------------------------------------
// Loads the description for output on fd (stdout for the game); false when
// the terminal cannot be used. Writes nothing.
bool LoadScreen(int fd);
void TakeScreen();     // enters the screen and repaints it on the next present
void ReleaseScreen();  // leaves it (Term.Leave); idempotent
// The flush point: takes a frame of the screen stream from the console if
// it changed (the presenter, a consumer of the stream, draws it), and draws
// the last page again after a resize or a repaint.
void Present();
// Shows a page of 80x25 (character, attribute) pairs with the cursor at
// 1-based (column, line), in one write of only what changed on the terminal.
void PresentPage(const uint8_t* cells, int cursorColumn, int cursorLine, bool cursorVisible);
void PresentStreamPage(const stream::Page& page);
// The terminal's size as a resize reports it.
void SetScreenSize(int columns, int lines);
// The bytes that reset the terminal's modes and give the screen back
// (Term.Leave), and those that take it again, ready for signal handlers.
const char* ResetSequence(int& length);
const char* RetakeSequence(int& length);
// Called from signal handlers: only sets a flag (a resize, or a picture to
// draw again whole).
void NoteResize();

// ---- keys.cpp --------------------------------------------------------------
void StartKeyboard();  // raw input is set up by the session; this starts decoding
// Asks whether the terminal speaks the kitty keyboard protocol and waits
// for its answer: until it answers the device attributes query sent after,
// or a fifth of a second. The flags in force, or -1 when it does not speak
// the protocol. Keys typed meanwhile are kept.
int AskKeyboardFlags();
// Held keys repeat here (the terminal reports releases) or not.
void RepeatHeldKeys(bool on);
// The terminal was away (a stop): no key is held. Async-signal-safe.
void ForgetHeldKeys();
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

// ---- sdl.cpp -----------------------------------------------------------------
// libSDL2, loaded by the first part that needs it (the speaker's first tone,
// a gamepad), never linked. False when it is not there (tried once a run).
bool LoadSdl();
// An entry point of the loaded library, or nullptr.
void* SdlEntry(const char* name);
template <typename Function>
bool FindSdl(const char* name, Function& function) {
  function = reinterpret_cast<Function>(SdlEntry(name));
  return function != nullptr;
}
// Starts SDL's subsystems (SDL_INIT_ flags), loading SDL first, with its
// signal handlers and log kept off; false when they cannot start. Each
// part stops its own; SDL quits with the last.
bool StartSdlPart(uint32_t subsystems);
void StopSdlPart(uint32_t subsystems);

// ---- gamepad.cpp -------------------------------------------------------------
// Gamepads through SDL's game controllers, each a player (pads.h).
void AllowGamepads(bool on);  // --no-gamepads: off; before StartGamepads
// WhenPresent (the game, from TakeTerminal): SDL only once a controller may
// be here (a joystick's device in inputDir, or one with a pad's buttons in
// classDir), now or plugged in later. Now: SDL's controllers at once (tests).
enum class PadStart { WhenPresent, Now };
void StartGamepads(PadStart how, const std::string& inputDir = "/dev/input",
                   const std::string& classDir = "/sys/class/input");
bool GamepadsRunning();  // SDL's controllers are up
void StopGamepads();  // idempotent
// The controllers' presses and the held buttons' repeats by nowMs (the
// keys' clock: NowUs() / 1000), appended to keys as key bytes.
void PollGamepads(uint64_t nowMs, std::string& keys);
// When they want looking at next (ms), or plat::Typematic::Never.
uint64_t GamepadsDueMs();
// The descriptors that wake the waits for the gamepads (the watch for
// controllers plugged in, the controllers' devices), for waits that poll:
// up to most of them into fds, and how many.
int GamepadWaitFds(int* fds, int most);
// The player a controller (SDL's instance id) plays; 0: none.
int GamepadPlayer(int32_t pad);

// ---- speaker.cpp -------------------------------------------------------------
// Allows sound: SDL is loaded and the device opened on the first tone, when
// a device can be there; silent (no message) when there is none.
void StartSpeaker();
void StopSpeaker();  // closes the device if one was opened; idempotent

}  // namespace terminal
