// The command-line parser: a table of options, each with the number of
// values it takes and how it applies them. "--name value" and
// "--name=value" are both accepted; every value is checked before the
// program starts, so a bad one never leaves a half-applied choice.
#include "frontend/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "version.h"

namespace {

struct OptionSpec {
  const char* Name;
  const char* Operand;  // shown in the usage; nullptr: takes no value
  bool (*Apply)(ProgramOptions& options, std::string_view value, std::string& error);
  // Instead of Apply, for an option of two values (Operand names both).
  bool (*ApplyPair)(ProgramOptions& options, std::string_view first, std::string_view second,
                    std::string& error) = nullptr;
};

bool ParseLevel(std::string_view word, bot::Level& level) {
  for (int l = 0; l < bot::LevelCount; ++l) {
    if (word == bot::LevelName(static_cast<bot::Level>(l))) {
      level = static_cast<bot::Level>(l);
      return true;
    }
  }
  return false;
}

bool ApplyComputer(ProgramOptions& options, std::string_view value, std::string& error) {
  const bool one = value == "1", two = value == "2", both = value == "both";
  if (!one && !two && !both) {
    error = "--computer takes 1, 2 or both, not '" + std::string(value) + "'";
    return false;
  }
  options.Computer[1] = one || both;
  options.Computer[2] = two || both;
  return true;
}

// One level for every computer player, or player 1's and player 2's.
bool ApplyLevel(ProgramOptions& options, std::string_view value, std::string& error) {
  const size_t comma = value.find(',');
  bot::Level first, second;
  const bool good = comma == std::string_view::npos
                        ? ParseLevel(value, first) && ParseLevel(value, second)
                        : ParseLevel(value.substr(0, comma), first) && ParseLevel(value.substr(comma + 1), second);
  if (!good) {
    error = "--level takes easy, normal, hard or expert (or two of them: LEVEL1,LEVEL2), not '" +
            std::string(value) + "'";
    return false;
  }
  options.Levels[1] = first;
  options.Levels[2] = second;
  return true;
}

// A file name, not a forgotten value followed by the next option.
bool CheckFileName(const char* option, std::string_view value, std::string& error) {
  if (value.empty()) {
    error = std::string(option) + " needs a file name";
    return false;
  }
  if (value[0] == '-') {
    error = std::string(option) + ": '" + std::string(value) + "' looks like an option, not a file (write ./" +
            std::string(value) + " for a file of that name)";
    return false;
  }
  return true;
}

bool OneAtATime(std::string& error) {
  error = "--replay and --export are one at a time";
  return false;
}

bool ApplyRecord(ProgramOptions& options, std::string_view value, std::string& error) {
  if (!CheckFileName("--record", value, error)) return false;
  options.RecordPath = value;
  return true;
}

bool ApplyReplay(ProgramOptions& options, std::string_view value, std::string& error) {
  if (!CheckFileName("--replay", value, error)) return false;
  if (options.Mode == RunMode::Export) return OneAtATime(error);
  options.Mode = RunMode::Replay;
  options.RecordingPath = value;
  return true;
}

bool ApplyExport(ProgramOptions& options, std::string_view recording, std::string_view cast, std::string& error) {
  if (!CheckFileName("--export", recording, error) || !CheckFileName("--export", cast, error)) return false;
  if (options.Mode == RunMode::Replay) return OneAtATime(error);
  options.Mode = RunMode::Export;
  options.RecordingPath = recording;
  options.CastPath = cast;
  return true;
}

// --record keeps a game: it has nothing to keep in a replay or an export.
bool CheckCombination(const ProgramOptions& options, std::string& error) {
  const bool reading = options.Mode == RunMode::Replay || options.Mode == RunMode::Export;
  if (!reading || options.RecordPath.empty()) return true;
  error = "--record keeps a game, not a replay or an export";
  return false;
}

bool ApplyHelp(ProgramOptions& options, std::string_view, std::string&) {
  options.Mode = RunMode::Help;
  return true;
}

bool ApplyVersion(ProgramOptions& options, std::string_view, std::string&) {
  options.Mode = RunMode::Version;
  return true;
}

constexpr OptionSpec Options[] = {
    {"--computer", "1|2|both", ApplyComputer},
    {"--level", "LEVEL[,LEVEL]", ApplyLevel},
    {"--record", "FILE", ApplyRecord},
    {"--replay", "FILE", ApplyReplay},
    {"--export", "FILE OUT.cast", nullptr, ApplyExport},
    {"--help", nullptr, ApplyHelp},
    {"--version", nullptr, ApplyVersion},
};

std::string ProgramName(const char* path) {
  const std::string_view name = path;
  const size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : Options) {
    if (name == spec.Name) return &spec;
  }
  return nullptr;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, ProgramOptions& options,
                      std::vector<std::string>& positional, std::string& error) {
  ProgramOptions parsed;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.size() < 2 || word.substr(0, 2) != "--") {
      if (!word.empty() && word[0] == '-' && word != "-") {
        error = "unknown option '" + std::string(word) + "'";
        return false;
      }
      words.emplace_back(word);
      continue;
    }
    const size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    const OptionSpec* spec = FindOption(name);
    if (spec == nullptr) {
      error = "unknown option '" + std::string(name) + "'";
      return false;
    }
    std::string_view value, second;
    if (spec->Operand == nullptr) {
      if (equals != std::string_view::npos) {
        error = std::string(name) + " takes no value";
        return false;
      }
    } else if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      error = std::string(name) + " needs a value: " + spec->Operand;
      return false;
    }
    if (spec->ApplyPair != nullptr) {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs two values: " + spec->Operand;
        return false;
      }
      second = argv[++i];
      if (!spec->ApplyPair(parsed, value, second, error)) return false;
      continue;
    }
    if (!spec->Apply(parsed, value, error)) return false;
  }
  if (!CheckCombination(parsed, error)) return false;
  options = parsed;
  positional = std::move(words);
  return true;
}

std::string UsageText(const std::string& program, const std::string& operands) {
  std::string usage = "usage: " + program;
  for (const OptionSpec& spec : Options) {
    if (spec.Operand == nullptr) continue;
    usage += std::string(" [") + spec.Name + " " + spec.Operand + "]";
  }
  usage += operands + "\n       " + program + " --help | --version\n";
  usage += "LEVEL is one of easy, normal, hard, expert. --record keeps the game in FILE;\n"
           "--replay plays a recording back, --export turns it into an asciicast.\n";
  return usage;
}

const char* ProgramVersion() { return BRICKDUEL_VERSION; }

ProgramOptions TakeCommandLine(int argc, const char* const* argv, const std::string& operands,
                               size_t positionalCount, std::vector<std::string>& positional) {
  const std::string program = argc > 0 ? ProgramName(argv[0]) : "brickduel";
  ProgramOptions options;
  std::string error;
  bool good = ParseCommandLine(argc, argv, options, positional, error);
  const bool runs = options.Mode != RunMode::Help && options.Mode != RunMode::Version;
  if (good && runs && positional.size() != positionalCount) {
    error = positional.size() < positionalCount ? "missing" + operands
                                                : "unexpected argument '" + positional[positionalCount] + "'";
    good = false;
  }
  if (!good) {
    std::fprintf(stderr, "brickduel: %s\n%s", error.c_str(), UsageText(program, operands).c_str());
    std::exit(2);
  }
  if (options.Mode == RunMode::Help) {
    std::fputs(UsageText(program, operands).c_str(), stdout);
    std::exit(0);
  }
  if (options.Mode == RunMode::Version) {
    std::printf("brickduel %s\n", ProgramVersion());
    std::exit(0);
  }
  return options;
}
