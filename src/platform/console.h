// The console emulation's state, shared by the two backends' presenters.
// Only platform code includes this; the game sees platform.h alone.
//
// Coordinates here are absolute: column 1..80, line 1..25.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace plat {

struct ConsoleState {
  uint8_t Memory[ScreenBytes];  // the visible page: (character, attribute) pairs
  int CursorColumn;             // absolute, 1..80
  int CursorLine;               // absolute, 1..25
  int WindowTop;                // window lines, absolute, inclusive
  int WindowBottom;
  uint8_t Attribute;            // current colours: bits 0-3 fg, 4-6 bg, 7 blink
  uint8_t CursorStart;          // cursor shape; bit 5 of the start line hides it
  uint8_t CursorEnd;
  int Mode;                     // the video mode VideoMode() reports
  bool Monochrome;              // pages show as on a monochrome monitor
  int MeantAttribute;           // what Write's text means (MeanColours), -1: its own colours
  PageMeanings Meanings;        // each cell's meant colours, for the monochrome display
  bool Changed;                 // something the screen stream shows has changed
};

extern ConsoleState Console;

// Blank page in light grey on black, whole-screen window, cursor home and
// visible, the given video mode. Backends call it when they start.
void ConsoleReset(int videoMode);
bool CursorVisible();
// The grey a monochrome monitor shows an attribute in (DisplayAttribute's
// mapping whatever the switch), for presenters with no colours at all.
uint8_t MonochromeAttribute(uint8_t attribute);
// The same for a cell, by its glyph and the colours it was meant to have.
uint8_t MonochromeLook(uint8_t character, uint8_t attribute);
// The attribute page cell 0..1999 is shown in: on a monochrome display as
// its meant colours look there, else as screen memory holds it.
uint8_t ShownAttribute(int cell);

}  // namespace plat
