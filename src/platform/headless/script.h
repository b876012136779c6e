// The brickduel-headless script: its parsed form and its reader.
//
// Times are milliseconds of the virtual clock from the start of the run.
// Keys are kept as the DOS key bytes the program will read: a plain key is
// one byte, an extended key 0 then its scan code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace headless {

enum class CommandKind { Keys, Screen, Attrs, Tones, Record };

struct ScriptCommand {
  uint64_t Ms;                // script time at which it takes effect
  CommandKind Kind;
  std::vector<uint8_t> Keys;  // Keys only: DOS key bytes in order
  int Line;                   // 1-based line of the script
  std::string Path = {};      // Record only: the file to record to
};

struct Script {
  uint32_t Seed = 1;
  uint16_t Ticks0 = 0;
  std::vector<ScriptCommand> Commands;  // in script order, times never decrease
  uint64_t EndMs = 0;                   // script clock after the last line
};

// Reads a whole script. On a malformed line: false, and error names the line
// ("line 3: ...") and the problem, and out is not to be used.
bool ParseScript(std::string_view text, Script& out, std::string& error);

// One key name as written after `key` ("a", "<Enter>", "<A-x>", "<ext:59>"),
// appended to bytes as DOS key bytes; false when the name is not a key.
bool ParseKeyName(std::string_view name, std::vector<uint8_t>& bytes);

// The first virtual millisecond at which the tick counter has moved on by
// ticks from its value at ms.
uint64_t MsAfterTicks(uint64_t ms, uint64_t ticks);

// Timer ticks elapsed by ms: floor(ms * 18.2065 / 1000), exactly.
uint64_t TicksAt(uint64_t ms);

}  // namespace headless
