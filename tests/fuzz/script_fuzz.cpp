// Fuzz target: the headless script reader on any text. It either refuses the
// script with a message naming a line, or gives commands in line order whose
// times never decrease and end by the script's end, each key command with
// at least one byte, and every key command holding whole keys (a 0 is
// always followed by its scan code).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/headless/script.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "script_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  headless::Script script;
  std::string error;
  if (!headless::ParseScript(text, script, error)) {
    if (error.rfind("line ", 0) != 0) Fail("a refusal that names no line");
    return 0;
  }
  uint64_t last = 0;
  int lastLine = 0;
  for (const headless::ScriptCommand& command : script.Commands) {
    if (command.Ms < last) Fail("command times go back");
    if (command.Ms > script.EndMs) Fail("a command after the script's end");
    if (command.Line <= lastLine) Fail("command lines out of order");
    if (command.Kind == headless::CommandKind::Keys) {
      if (command.Keys.empty()) Fail("a key command without keys");
      for (size_t i = 0; i < command.Keys.size(); ++i) {
        if (command.Keys[i] != 0) continue;
        if (i + 1 == command.Keys.size()) Fail("a lone 0: half an extended key");
        ++i;  // the scan code, which may be any byte
      }
    }
    last = command.Ms;
    lastLine = command.Line;
  }
  return 0;
}
