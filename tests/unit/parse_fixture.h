// The command line as the tests give it: the words after the program's
// name, what the parser made of them, and refusals checked by the table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/cmdline.h"

namespace parsing {

struct Parsed {
  bool Ok;
  ProgramOptions Options;
  std::vector<std::string> Positional;
  std::string Error;
};

inline Parsed Parse(std::vector<const char*> words) {
  words.insert(words.begin(), "brickduel");
  Parsed result;
  result.Ok = ParseCommandLine(static_cast<int>(words.size()), words.data(), result.Options, result.Positional,
                               result.Error);
  return result;
}

// A command line the parser must refuse, with an error holding Error.
struct Refusal {
  std::vector<const char*> Words;
  const char* Error;
};

// Each refused in one line that says what is wrong.
inline void ExpectRefusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    const Parsed p = Parse(c.Words);
    EXPECT_FALSE(p.Ok) << c.Words[0];
    EXPECT_NE(p.Error.find(c.Error), std::string::npos) << p.Error;
    EXPECT_EQ(p.Error.find('\n'), std::string::npos) << p.Error;
  }
}

}  // namespace parsing
