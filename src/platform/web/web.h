// Internals shared by the web backend's files: the page's script
// (page.js) owns the canvas, the keyboard events, WebAudio and local
// storage; these files are the program's side of it: the clock and the
// waits (clock.cpp), the keyboard (keys.cpp), the presenter (screen.cpp),
// the speaker (speaker.cpp) and start-up and exit (session.cpp).
//
// The program's blocking loops stay as they are: a wait returns to the
// browser through Asyncify and resumes when its time comes or an event
// arrives.
#pragma once

#include <cstdint>

namespace web {

// ---- session.cpp -----------------------------------------------------------
// Settings from the page's storage, the console, the seed: before the program.
// seeded: a test gave the random seed (and the tick counter starts at 0).
void Start(bool seeded, uint32_t seed);

// ---- clock.cpp -------------------------------------------------------------
// Milliseconds of the page's clock: it stands still while the page is
// hidden, so the game's time does not run on unseen.
double NowMs();
// The clock's time at which the tick counter next changes, and at which it
// comes to read `tick` (the next change when not ahead).
double NextTickMs();
double TickMs(uint16_t tick);
void StartClock(bool fromZero);
// Returns to the browser until the clock reaches untilMs (< 0: no time
// limit) or the page has input for the program (a key, a release, a
// message from a host, the page shown again).
void WaitForPage(double untilMs);

// ---- keys.cpp --------------------------------------------------------------
extern bool TickRead;  // as on the terminal: the program read the clock since its last idle wait

// ---- screen.cpp ------------------------------------------------------------
void StartScreen();
// The flush point: a frame of the screen stream from the console when it
// changed, drawn by the page; the settings the game saved go to storage.
void Present();

}  // namespace web
