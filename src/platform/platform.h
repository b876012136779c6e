// The whole contract between the game and the machine.
//
// The game is written for a DOS text console; these operations keep DOS
// meaning (1-based window-relative coordinates, CGA attributes, code-page-437
// bytes, a 16-bit 18.2 Hz tick counter, "0 then scan code" keys). Three
// backends implement the machine-specific half and are chosen at link time:
// platform/terminal (ncursesw + SDL2), platform/headless (virtual clock,
// scripted keys, tone log) and platform/web (a page: canvas, WebAudio,
// Asyncify). The console emulation itself (screen memory, cursor, window,
// writing) is shared by all: platform/console.cpp.
// This folder is the ground: it includes only the stream format beside it;
// the program's entries (src/app/) pick a backend and start it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// ---- Console (shared emulation, platform/console.cpp) ---------------------
// Positions are 1-based and relative to the current window, as in DOS.

constexpr int ScreenColumns = 80;
constexpr int ScreenLines = 25;
constexpr int ScreenBytes = ScreenColumns * ScreenLines * 2;  // 4000

// Cursor to (column, line) of the window; outside the window: unchanged.
void GotoXY(int column, int line);
int WhereX();  // cursor column relative to the window
int WhereY();  // cursor line relative to the window
// 0..15 as is; above 15: colour (value mod 16), blinking.
void TextColor(int colour);
// Only value mod 8 counts.
void TextBackground(int colour);
// Writes code-page-437 bytes at the cursor in the current colours; wraps at
// the window's right edge and scrolls the window up past its bottom line.
// Every byte is a glyph: no byte is a control code.
void Write(std::string_view text);
// Text window of whole lines top..bottom (1..25); the cursor goes to its
// top left.
void Window(int top, int bottom);
void InsLine();  // insert a blank line at the cursor's line of the window
void DelLine();  // delete the cursor's line of the window
void ClrScr();   // clear the window in the current background, cursor home
// The 4000-byte visible text page (character, attribute pairs). Taking the
// pointer marks the page as changed, so the presenter repaints on the next
// flush (key test, key read or delay): write through it before then.
uint8_t* ScreenMemory();
const uint8_t* ScreenMemoryForReading();
// The text mode the screen is in: 3 colour text, 7 monochrome text. The
// game picks its colours and cursor by it.
int VideoMode();
// The cursor as the first and last of the cell's scan lines it covers; a
// start line with bit 5 set hides it.
void SetCursorLines(uint8_t startLine, uint8_t endLine);
// How text reaches screen memory: written straight in, without waiting
// for the display. Screen memory is always written straight in here and
// never flickers, so the game's choice changes nothing.
void SetDirectVideo(bool on);
void SetCheckSnow(bool on);
// A monochrome monitor: with it on, every page shows in greys (screen
// memory itself is unchanged; only what a presenter shows).
void SetMonochromeDisplay(bool on);
// An attribute as a monochrome monitor shows it when that is on (black
// stays black, a bright foreground is white, others grey, any background
// reversed to grey with black on it, blink kept), else the attribute itself.
// The stream's pages are already shown so; mapping them again keeps them.
uint8_t DisplayAttribute(uint8_t attribute);
// The monochrome reduction greys the colours in screen memory, which would
// lose every emphasis; so the writer also says what it meant, and a
// monochrome display shows each cell as its meant colours would look there
// (a highlight stays reversed, bright stays bright). Screen memory is as
// ever. MeanColours covers the next Writes until TextColor or
// TextBackground; a direct write through ScreenMemory() forgets the page's
// meanings.
void MeanColours(int foreground, int background);
// Each cell's meaning: 0, the attribute it holds; MeantFlag | a, attribute a.
constexpr uint16_t MeantFlag = 0x100;
struct PageMeanings {
  uint16_t Cells[ScreenColumns * ScreenLines];
};
// For a redraw built off screen: take the meanings with the page and put
// them back after it.
void TakeMeanings(PageMeanings& to);
void PutMeanings(const PageMeanings& from);

// ---- Keyboard (backend) ----------------------------------------------------
// Non-blocking: is a key waiting?
bool KeyPressed();
// Blocking: a character code, or 0 followed on the next call by a scan code.
uint8_t ReadKey();
// The console's Ctrl-Break check; with it off, Ctrl-C is an ordinary key.
void SetBreakCheck(bool on);

// ---- Time (backend) --------------------------------------------------------
// Low 16 bits of the 18.2065 Hz timer tick count; wraps 65535 -> 0.
uint16_t TickCount();
// Blocks for ms milliseconds.
void Delay(unsigned ms);
// Milliseconds of the backend's clock since it started: the screen
// stream's time (the headless backend's virtual clock).
uint64_t ClockMs();
// Waits up to ms milliseconds for a key, or until outside input arrives
// (SetOutsideService); true when a key is waiting. For players of a stream
// (a replay, a network viewer) that sleep until their next event yet answer
// a key at once; the game itself never calls it.
bool KeyWithin(unsigned ms);
// Called by a polling loop after a pass: until the tick counter reads
// `tick`, its passes change nothing unless a key comes, so a spinning key
// test may sleep till then instead of one tick. The promise lasts until the
// next idle wait, key read or delay; a tick not ahead of the counter
// promises nothing and withdraws an earlier promise.
void IdleUntilTick(uint16_t tick);

// ---- Speaker (backend) -----------------------------------------------------
void Sound(unsigned hz);  // start (or replace) a tone; sounds until NoSound
void NoSound();
// False once it is known that no tone can be heard in this run (no audio
// device): a polling loop then need not wake for the music's notes.
bool SpeakerAudible();
// A speaker change placed ahead: from the tick counter's `Tick` on, Hz (0
// silent).
struct ToneAhead {
  uint16_t Tick;
  unsigned Hz;
};
// Places the coming changes of a tune at once, each at its tick's start on
// the speaker's own clock (after those placed before, which the caller has
// withdrawn as far as they are not to sound). False where the backend
// cannot (the caller then makes each change itself, in time), and nothing
// is placed.
bool PlaceTonesAhead(const ToneAhead* changes, size_t count);
// Withdraws the changes of the last placing but its first `kept`, even one
// whose time has just come (the caller has not made it yet). Sound and
// NoSound withdraw any placed for after them.
void WithdrawTonesAhead(size_t kept);

// ---- Random (backend) ------------------------------------------------------
void Randomize();              // seed once from the clock
unsigned Random(unsigned n);   // uniform 0..n-1; 0 when n is 0

// ---- Outside input (a host's network) ----------------------------------------
// Work the machine does for the program while it runs or waits: service is
// called at every flush point (key test, key read, delay) and whenever a
// wait is woken by the descriptors it watches (they raise SIGIO; the
// service arranges that with O_ASYNC and F_SETOWN). When it returns true
// (something arrived for the program) an idle key test ends its wait at
// once, so the program's next pass sees it. nullptr: none.
using OutsideService = bool (*)();
void SetOutsideService(OutsideService service);

// ---- A note to this terminal's user (backend) --------------------------------
// One line of text the presenter shows on this terminal alone, under the
// page when the terminal has a line to spare, else over the page's bottom
// line: never in screen memory, so neither the game nor the screen stream
// sees it (a host's word on its remote player, its join codes). Empty: none.
void ShowNote(std::string_view text);

// ---- Process ---------------------------------------------------------------
// Ends the process with code, restoring the terminal first. A message, when
// given, is printed after the restore so it stays readable (on the error
// stream when code is not 0).
[[noreturn]] void Exit(int code, std::string_view message = {});

// ---- Files (shared, platform/files.cpp) -------------------------------------
// The name of the entry in the current directory that matches name whatever
// its case (an exact match wins); name itself when none does.
std::string FindFileNoCase(const std::string& name);
// Equal whatever the case of their letters.
bool EqualIgnoringCase(std::string_view a, std::string_view b);
// Opens path for reading, following links, only when it is a regular file:
// a FIFO or a device is never opened (it could block the start or act on
// being opened) and no terminal becomes the controlling one. The descriptor
// (close-on-exec), or -1 with errno set: EINVAL for a file that is there
// but not a regular file.
int OpenRegularFile(const std::string& path);
// The folder the running program itself lies in (links resolved), or empty
// when the system does not say.
std::string ProgramFolder();
// Reads up to count bytes, retrying interrupted and partial reads: the number
// read (fewer only at the end of the file), or -1 with errno set.
long ReadFully(int fd, uint8_t* data, size_t count);

}  // namespace plat
