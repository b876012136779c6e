// A small virtual terminal and asciicast reader of the tests' own, to check
// an exported cast against its recording without trusting the exporter:
// it knows only what the cast may hold (cursor moves, SGR colours and
// blink, clearing, cursor show/hide, UTF-8 text) and refuses the rest.
#pragma once

#include <string>

#include "record/record.h"

namespace vterm {

// Parses every line of cast as JSON (a v2 header, then [time, "o", text]
// events in time order), plays the events on an 80x25 virtual terminal and
// checks after each one that it shows the page the recording has at that
// time: glyphs, colours (as the 256-colour entries nearest the CGA's),
// blink, and the cursor. False with the first difference.
bool CheckCast(const std::string& cast, record::Reader& reader, std::string& error);

}  // namespace vterm
