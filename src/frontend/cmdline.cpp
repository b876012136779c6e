// The command-line parser: a table of options, each with the number of
// values it takes and how it applies them. "--name value" and
// "--name=value" are both accepted; every value is checked before the
// program starts, so a bad one never leaves a half-applied choice.
#include "frontend/cmdline.h"

#include "net/forwarded.h"
#include "net/websocket.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "version.h"

namespace {

// One row of the option table. ParseCommandLine reads Operand to decide whether a value follows,
// then calls ApplyPair when it is set and Apply otherwise, so a row must fill at least one of the
// two. The remaining fields serve the usage and help texts, except Repeatable, which the parser
// reads.
struct OptionSpec {
  const char* Name;
  const char* Operand;  // shown in the usage; nullptr: takes no value
  // Returns false with error filled when the value is refused. An option without an Operand gets
  // an empty value here.
  bool (*Apply)(ProgramOptions& options, std::string_view value, std::string& error);
  // Instead of Apply, for an option of two values (Operand names both).
  bool (*ApplyPair)(ProgramOptions& options, std::string_view first, std::string_view second,
                    std::string& error) = nullptr;
  // What --help says of it; a line break continues it under the first.
  const char* Help = "";
  // Where the usage shows it: on the game's line, a viewer's, or a line of
  // its own (--replay, --export, --help, --version).
  enum class Shown : uint8_t { Game, Viewer, Alone } Where = Shown::Game;
  // Read only when the usage and help are built, where it hides the row from the headless driver.
  // The parser accepts the option all the same, and TakeCommandLine refuses the network modes
  // there later.
  bool Network = false;  // the terminal game's only: not the headless driver's
  // More help lines, made when shown, wrapped to the given width.
  std::string (*MoreHelp)(size_t width) = nullptr;
  // Without it a second use of the option is an error. An Apply behind a repeatable row has to
  // append, as ApplyProxy does, or the later value would replace the earlier one.
  bool Repeatable = false;  // may be given more than once, each adding a value
};

// The levels, weakest first, in lines of at most width characters; the
// help shows them under --level.
std::string LevelLines(size_t width) {
  // lines holds the finished rows, each ending in a line break; line is the row still being
  // filled.
  std::string lines, line;
  for (int l = 0; l < bot::LevelCount; ++l) {
    // The comma is part of the word, so wrapping never puts a comma at the start of a row. The
    // last level gets none.
    const std::string word = std::string(bot::LevelName(static_cast<bot::Level>(l))) +
                             (l + 1 < bot::LevelCount ? "," : "");
    // The 1 is the space that would join the word to the row. An empty row takes the word whatever
    // its length, so a word wider than width gets a row to itself instead of leaving a blank one
    // before it.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The row being filled has not been added yet when the loop ends, so it is joined on here.
  return lines + line + "\nnormal unless given; easy, normal, hard and expert\nplay as they always did";
}

// Computer is indexed by player number, 1 or 2. Both entries are written from the one value: "2"
// gives false for player 1 and true for player 2, "both" gives true for each.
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
  // Without a comma the same name is read twice, so "hard" sets both players. With one,
  // "easy,hard" splits at index 4 into "easy" and "hard". first and second start without a value
  // and are read only once good is true.
  const bool good = comma == std::string_view::npos
                        ? bot::LevelNamed(value, first) && bot::LevelNamed(value, second)
                        : bot::LevelNamed(value.substr(0, comma), first) &&
                              bot::LevelNamed(value.substr(comma + 1), second);
  if (!good) {
    error = "--level takes a level's name (--help lists them) or two of them: LEVEL1,LEVEL2, not '" +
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
  // The parser hands over the next word whatever it looks like, so in "--record --level" the value
  // arriving here is "--level". Without this check a file of that name would be used and the
  // option silently lost.
  if (value[0] == '-') {
    error = std::string(option) + ": '" + std::string(value) + "' looks like an option, not a file (write ./" +
            std::string(value) + " for a file of that name)";
    return false;
  }
  return true;
}

// Always returns false, so a caller can set the message and fail in a single return statement.
bool OneAtATime(std::string& error) {
  error = "--replay and --export are one at a time";
  return false;
}

// Only notes the path. Whether a recording fits the chosen mode is judged by CheckCombination,
// once the whole line has been read.
bool ApplyRecord(ProgramOptions& options, std::string_view value, std::string& error) {
  if (!CheckFileName("--record", value, error)) return false;
  options.RecordPath = value;
  return true;
}

bool ApplyReplay(ProgramOptions& options, std::string_view value, std::string& error) {
  if (!CheckFileName("--replay", value, error)) return false;
  // Looks at the mode an earlier option set. ApplyExport has the mirror check, so the pair is
  // refused in either order.
  if (options.Mode == RunMode::Export) return OneAtATime(error);
  options.Mode = RunMode::Replay;
  options.RecordingPath = value;
  return true;
}

// The one option of two values, called through ApplyPair. Both names are checked before anything
// is stored, and neither may begin with a dash.
bool ApplyExport(ProgramOptions& options, std::string_view recording, std::string_view cast, std::string& error) {
  if (!CheckFileName("--export", recording, error) || !CheckFileName("--export", cast, error)) return false;
  if (options.Mode == RunMode::Replay) return OneAtATime(error);
  options.Mode = RunMode::Export;
  options.RecordingPath = recording;
  options.CastPath = cast;
  return true;
}


// Whether the command line named the option: for the checks of what goes
// together.
bool Given(const std::vector<std::string_view>& given, std::string_view name) {
  // Compares the text of the names. The list holds the table's own spellings, dashes included, so
  // name must be written as "--host" and not "host".
  for (std::string_view g : given) {
    if (g == name) return true;
  }
  return false;
}

// ---- Network play -----------------------------------------------------------

bool ParsePort(std::string_view digits, uint16_t& port) {
  // Five digits at most keep value at 99999 or below, so the sum cannot overflow; 65536 passes
  // this line and is stopped by the range check after the loop. Leading zeros count as digits:
  // "00080" is 80, "000080" is refused. ApplyMaxMatches and ApplyKeepGames use this as a plain
  // number reader too.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  // Written only on success, so a caller's port keeps its earlier value when the text is refused.
  port = static_cast<uint16_t>(value);
  return true;
}

// A host name or address as typed: letters, digits and . - _ :, an IPv6
// address in brackets. The name is only ever resolved, never run or opened.
bool ParseAddress(std::string_view word, std::string& address) {
  // Takes off one pair of brackets, so what is stored is "::1" and not "[::1]". "[]" becomes empty
  // here and is refused by the next line. A bracket left inside the word fails the character
  // check.
  if (word.size() >= 2 && word.front() == '[' && word.back() == ']') word = word.substr(1, word.size() - 2);
  if (word.empty() || word.size() > 253) return false;
  for (char c : word) {
    const bool good = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_' || c == ':';
    if (!good) return false;
  }
  address = std::string(word);
  return true;
}

// An IPv6 address without brackets: two colons or more, no bracket.
bool BareIpv6(std::string_view value) {
  return value.find('[') == std::string_view::npos && value.find(':') != value.rfind(':');
}

std::string BracketsNeeded(const char* option, std::string_view value) {
  return std::string(option) + ": an IPv6 address needs brackets and a port, as in [::1]:4000, not '" +
         std::string(value) + "'";
}

// "ADDRESS:PORT", or "PORT" alone when the address may be left out; the
// port after the last colon, so "[::1]:4000" works.
bool ParseEndpoint(std::string_view value, bool addressNeeded, NetOptions& net) {
  // For "[::1]:4000" the last colon is at index 5 with ']' before it, so the address is "[::1]"
  // and the port "4000". For "[::1]" alone the last colon lies inside the brackets, which means
  // that no port was given.
  const size_t colon = value.rfind(':');
  const bool bracketed = !value.empty() && value.front() == '[';
  // The npos test has to come first, and a bracketed value has '[' at index 0, so a colon found in
  // it is at index 1 or later and colon - 1 stays in range.
  if (colon == std::string_view::npos || (bracketed && value[colon - 1] != ']')) {
    if (addressNeeded || bracketed) return false;
    // A port alone leaves the address empty, which tells the reader of NetOptions that none was
    // typed. ":4000" does not come this way: it has a colon, and its empty address is refused by
    // ParseAddress.
    net.Address.clear();
    return ParsePort(value, net.Port);
  }
  return ParseAddress(value.substr(0, colon), net.Address) && ParsePort(value.substr(colon + 1), net.Port);
}

bool ApplyHost(ProgramOptions& options, std::string_view value, std::string& error) {
  // Has to run before ParseEndpoint, which would split at the last colon: "::1" would become
  // address ":" with port 1, since ParseAddress allows colons.
  if (BareIpv6(value)) {
    error = BracketsNeeded("--host", value);
    return false;
  }
  if (!ParseEndpoint(value, false, options.Net)) {
    error = "--host takes [ADDRESS:]PORT with PORT 0..65535 (0: any free port), not '" + std::string(value) + "'";
    return false;
  }
  // Hosting is a flag beside Mode, not a mode of its own, so Mode keeps its value here. Code that
  // asks whether the network is in use must test both.
  options.Net.Host = true;
  return true;
}

// Shared by --join and --watch, which differ only in the mode set and the name shown in messages.
bool ApplyViewer(ProgramOptions& options, std::string_view value, std::string& error, RunMode mode,
                 const char* name) {
  if (BareIpv6(value)) {
    error = BracketsNeeded(name, value);
    return false;
  }
  // The address is required here, unlike for --host, and port 0 is refused: it asks for any free
  // port when listening, but names nothing to connect to.
  if (!ParseEndpoint(value, true, options.Net) || options.Net.Port == 0) {
    error = std::string(name) + " takes HOST:PORT (the address the host printed), not '" + std::string(value) + "'";
    return false;
  }
  options.Mode = mode;
  return true;
}

bool ApplyJoin(ProgramOptions& options, std::string_view value, std::string& error) {
  return ApplyViewer(options, value, error, RunMode::Join, "--join");
}

bool ApplyWatch(ProgramOptions& options, std::string_view value, std::string& error) {
  return ApplyViewer(options, value, error, RunMode::Watch, "--watch");
}

// The code as the host printed it, or copied with spaces for its dashes:
// the host reads past dashes and spaces alike.
bool ApplyCode(ProgramOptions& options, std::string_view value, std::string& error) {
  constexpr size_t MostLength = 64;  // what a hello carries
  if (value.size() > MostLength) {
    error = "--code is too long (" + std::to_string(value.size()) + " characters): the host's codes are 19";
    return false;
  }
  // At least one character must be something other than a space or dash. An empty value finds none
  // and fails too, so an empty Net.Code later means that --code was not given, which
  // CheckNetworkOptions relies on.
  bool good = value.find_first_not_of(" -") != std::string_view::npos;
  // Only printable ASCII passes. A byte above 127 fails whether char is signed (it is negative, so
  // below the space) or unsigned (it is above the limit).
  for (char c : value) good = good && c >= ' ' && c < 127;
  if (!good) {
    error = "--code takes the code the host printed (letters, digits and dashes)";
    return false;
  }
  options.Net.Code = std::string(value);
  return true;
}

// Stores the side even when no --host has been seen yet, as the options may come in any order.
// CheckNetworkOptions makes sure afterwards that the two came together.
bool ApplyRemote(ProgramOptions& options, std::string_view value, std::string& error) {
  if (value != "1" && value != "2") {
    error = "--remote takes 1 or 2 (the side the remote player plays), not '" + std::string(value) + "'";
    return false;
  }
  options.Net.RemoteSide = value == "1" ? 1 : 2;
  return true;
}

// The options that make sense together: a viewer takes its code and
// nothing of the game's; a host keeps the remote side for the remote
// player.
bool CheckNetworkOptions(const ProgramOptions& options, const std::vector<std::string_view>& given,
                         std::string& error) {
  auto has = [&](std::string_view name) { return Given(given, name); };
  const bool viewer = has("--join") || has("--watch");
  // Each bool adds 0 or 1, so the sum counts how many of the three were given. The tests below run
  // in order and the first that holds supplies the message.
  if (has("--join") + has("--watch") + has("--host") > 1) {
    error = "--host, --join and --watch exclude each other";
  } else if (has("--watch") && options.Net.Code.empty()) {
    error = "--watch needs --code CODE (the code the host printed)";
  } else if (!viewer && has("--code")) {
    error = "--code goes with --join or --watch";
  } else if (viewer && (has("--computer") || has("--level") || has("--remote"))) {
    error = "--join and --watch take only --code: the host's game has the other options";
  } else if (has("--remote") && !options.Net.Host) {
    error = "--remote goes with --host";
  } else if (options.Net.Host && options.Computer[options.Net.RemoteSide]) {
    // This can be judged only after the whole line is read, as --computer may come before
    // --remote. With --remote 1, "--computer 1" and "--computer both" fail and "--computer 2"
    // passes.
    error = "player " + std::to_string(options.Net.RemoteSide) +
            " is the remote player's side: --computer may take only the other side";
  } else {
    return true;
  }
  return false;
}

// --record keeps a game (local or hosted): it has nothing to keep in a
// replay, an export or a viewer; a replay and an export play no network.
bool CheckCombination(const ProgramOptions& options, const std::vector<std::string_view>& given,
                      std::string& error) {
  const bool reading = options.Mode == RunMode::Replay || options.Mode == RunMode::Export;
  const bool network = Given(given, "--host") || Given(given, "--join") || Given(given, "--watch");
  if (reading && network) {
    error = "--replay and --export play no network game";
  } else if (reading && (Given(given, "--computer") || Given(given, "--level"))) {
    error = "--computer and --level choose a game's players: a recording plays as it was kept";
  } else if (!options.RecordPath.empty() && (reading || options.Mode == RunMode::Join || options.Mode == RunMode::Watch)) {
    // An empty RecordPath stands for no --record at all, because CheckFileName refuses an empty
    // name.
    error = "--record keeps a game, not a replay, an export or another terminal's game";
  } else {
    return true;
  }
  return false;
}

// ---- The server ---------------------------------------------------------------

bool ApplyServe(ProgramOptions& options, std::string_view value, std::string& error) {
  // Parsed into a NetOptions of its own, so that options.Net stays as it was: the later checks
  // read that one as the settings of a hosted or joined game. Only the address and port are
  // carried over to Server.
  NetOptions endpoint;
  if (!ParseEndpoint(value, false, endpoint)) {
    error = "--serve takes [ADDRESS:]PORT with PORT 0..65535 (0: any free port), not '" + std::string(value) + "'";
    return false;
  }
  options.Server.Address = endpoint.Address;
  options.Server.Port = endpoint.Port;
  options.Mode = RunMode::Serve;
  return true;
}

// A folder named as typed: any printable path, used only as a path.
bool ApplyData(ProgramOptions& options, std::string_view value, std::string& error) {
  bool good = !value.empty() && value.size() <= 4096;
  // The cast matters where char is signed: the bytes of a UTF-8 name would be negative, fall below
  // the space and be refused. Control characters, line breaks among them, are refused.
  for (char c : value) good = good && static_cast<unsigned char>(c) >= ' ' && c != 127;
  if (!good) {
    error = "--data takes a folder's path";
    return false;
  }
  options.Server.DataDir = std::string(value);
  return true;
}

bool ApplySshPort(ProgramOptions& options, std::string_view value, std::string& error) {
  uint16_t port = 0;
  // Port 0 is a valid answer here, so a refusal has to be told from the return value and not from
  // port being 0.
  if (!ParsePort(value, port)) {
    error = "--ssh-port takes a port 0..65535 (0: any free port), not '" + std::string(value) + "'";
    return false;
  }
  options.Server.SshPort = port;
  return true;
}

bool ApplyMaxMatches(ProgramOptions& options, std::string_view value, std::string& error) {
  uint16_t count = 0;
  // ParsePort already bounds the number to 65535 and refuses signs and letters; the two
  // comparisons narrow it to 1..10000. They come after it in the chain because count means nothing
  // until it has succeeded.
  if (!ParsePort(value, count) || count < 1 || count > 10000) {
    error = "--max-matches takes a number 1..10000, not '" + std::string(value) + "'";
    return false;
  }
  options.Server.MaxMatches = count;
  return true;
}

// A connection string, used only by the database library (never a shell's).
bool ApplyRatings(ProgramOptions& options, std::string_view value, std::string& error) {
  if (!value.starts_with("postgresql://") && !value.starts_with("postgres://")) {
    // The value stays out of this message: such a string can carry a password, and the message is
    // printed to stderr.
    error = "--ratings takes a postgresql:// connection string";
    return false;
  }
  options.Server.Ratings = std::string(value);
  return true;
}

// Only records the path, by the same rule as --data: 1 to 4096 bytes with no control characters.
// Bytes above 127 are allowed.
bool ApplyExportRatings(ProgramOptions& options, std::string_view value, std::string& error) {
  bool good = !value.empty() && value.size() <= 4096;
  for (char c : value) good = good && static_cast<unsigned char>(c) >= ' ' && c != 127;
  if (!good) {
    error = "--export-ratings takes a file's path";
    return false;
  }
  options.Server.ExportRatings = std::string(value);
  return true;
}

bool ApplyKeepGames(ProgramOptions& options, std::string_view value, std::string& error) {
  uint16_t days = 0;
  // No lower bound is needed: the number is unsigned, and 0 is accepted with a meaning of its own,
  // to keep none.
  if (!ParsePort(value, days) || days > 36500) {
    error = "--keep-games takes a number of days 0..36500 (0: keep none), not '" + std::string(value) + "'";
    return false;
  }
  options.Server.KeepGamesDays = days;
  return true;
}

// A size in bytes with an optional K, M, G or T (powers of 1024).
bool ApplyGamesSize(ProgramOptions& options, std::string_view value, std::string& error) {
  // At most 12 digits are read, so number stays below 10 to the 12th and cannot overflow. at ends
  // on the first character that was not taken as a digit; a thirteenth digit is left over and
  // makes the value fail below.
  uint64_t number = 0;
  size_t at = 0;
  while (at < value.size() && at < 12 && value[at] >= '0' && value[at] <= '9') number = number * 10 + static_cast<uint64_t>(value[at++] - '0');
  int shift = 0;
  // Exactly one character is left, so it has to be the unit. With more left at stays short of the
  // end, and the check below refuses the value.
  if (at + 1 == value.size()) {
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital, so "10g" and "10G" read
    // alike.
    const char unit = static_cast<char>(value[at] & ~0x20);
    shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : unit == 'T' ? 40 : -1;
    ++at;
  }
  // The limit is 2 to the 50th bytes, shifted down by the unit so that the comparison happens
  // before the multiplication and nothing can overflow: for T it is 1024, so "1024T" passes and
  // "1025T" fails. shift < 0 is tested first because shifting by a negative count is undefined. A
  // lone "G" has no digits and fails as number 0.
  if (at == 0 || at != value.size() || shift < 0 || number == 0 || number > (uint64_t{1} << 50 >> shift)) {
    error = "--games-size takes a size such as 500M or 10G, not '" + std::string(value) + "'";
    return false;
  }
  // "10G" gives 10 << 30, which is 10737418240 bytes.
  options.Server.GamesSizeBytes = number << shift;
  return true;
}

// A PEM file's path as typed, used only as a path.
bool ApplyPath(std::string_view value, std::string& into, const char* option, std::string& error) {
  // Shared by the two TLS options, which pass in the field to fill and the name to show. The field
  // is left alone when the path is refused.
  bool good = !value.empty() && value.size() <= 4096;
  for (char c : value) good = good && static_cast<unsigned char>(c) >= ' ' && c != 127;
  if (!good) {
    error = std::string(option) + " takes a file's path";
    return false;
  }
  into = std::string(value);
  return true;
}
bool ApplyTlsCert(ProgramOptions& options, std::string_view value, std::string& error) {
  return ApplyPath(value, options.Server.TlsCertificate, "--tls-cert", error);
}
bool ApplyTlsKey(ProgramOptions& options, std::string_view value, std::string& error) {
  return ApplyPath(value, options.Server.TlsKey, "--tls-key", error);
}

// A reverse proxy's address, as its connections come from.
bool ApplyProxy(ProgramOptions& options, std::string_view value, std::string& error) {
  // What is kept is the form CanonicalAddress returns, not the text typed. An empty result is
  // taken as a refusal.
  const std::string address = net::CanonicalAddress(value);
  if (address.empty()) {
    error = "--proxy takes an IP address such as 127.0.0.1 or ::1, not '" + std::string(value) + "'";
    return false;
  }
  // Adds to the list instead of replacing it, as the row is marked Repeatable.
  options.Server.Proxies.push_back(address);
  return true;
}

// The page's public origin: scheme, name and port only.
bool ApplyOrigin(ProgramOptions& options, std::string_view value, std::string& error) {
  std::string origin;
  // As with --proxy, the list receives the form the parser wrote to origin and not the text typed.
  if (!net::ws::ParseOrigin(value, origin)) {
    error = "--origin takes an origin such as https://play.example.org, not '" + std::string(value) + "'";
    return false;
  }
  options.Server.Origins.push_back(origin);
  return true;
}

// The server's options go with --serve, and --serve with nothing of a
// game's own.
bool CheckServerOptions(const std::vector<std::string_view>& given, std::string& error) {
  const bool serve = Given(given, "--serve");
  // The server's options are named in this list, in the comparison below and in the message under
  // it. A new one has to go into all three: missing from the first it would pass without --serve,
  // missing from the second --serve would refuse it.
  for (const char* name : {"--data", "--ssh-port", "--max-matches", "--ratings", "--export-ratings", "--keep-games",
                           "--games-size", "--tls-cert", "--tls-key", "--proxy", "--origin"}) {
    if (!serve && Given(given, name)) {
      error = std::string(name) + " goes with --serve";
      return false;
    }
  }
  if (!serve) return true;
  // Works by elimination, so an option added for the game is refused beside --serve with no change
  // here. This includes --no-gamepads.
  for (std::string_view g : given) {
    if (g != "--serve" && g != "--data" && g != "--ssh-port" && g != "--max-matches" && g != "--ratings" &&
        g != "--export-ratings" && g != "--keep-games" && g != "--games-size" && g != "--tls-cert" &&
        g != "--tls-key" && g != "--proxy" && g != "--origin") {
      error = "--serve takes only --data, --ssh-port, --max-matches, --ratings, --export-ratings, --keep-games, "
              "--games-size, --tls-cert, --tls-key, --proxy and --origin, not " + std::string(g);
      return false;
    }
  }
  // The two answers differ when exactly one of the pair was given.
  if (Given(given, "--tls-cert") != Given(given, "--tls-key")) {
    error = "--tls-cert and --tls-key go together";
    return false;
  }
  return true;
}

bool ApplyNoGamepads(ProgramOptions& options, std::string_view, std::string&) {
  options.Gamepads = false;
  return true;
}

// Sets the mode and nothing more. The text is printed by TakeCommandLine, so a bad option
// elsewhere on the line is still reported instead of the help.
bool ApplyHelp(ProgramOptions& options, std::string_view, std::string&) {
  options.Mode = RunMode::Help;
  return true;
}

bool ApplyVersion(ProgramOptions& options, std::string_view, std::string&) {
  options.Mode = RunMode::Version;
  return true;
}

using Shown = OptionSpec::Shown;
// The order of the rows is the order in the usage and the help. Values fill the fields by
// position, so a row that sets a late field has to spell out those before it: --proxy writes
// nullptr for MoreHelp to reach Repeatable. Line breaks in the help are placed by hand, and only
// MoreHelp wraps itself.
constexpr OptionSpec Options[] = {
    {"--computer", "1|2|both", ApplyComputer, nullptr, "the computer plays player 1, player 2 or both"},
    {"--level", "LEVEL[,LEVEL]", ApplyLevel, nullptr,
     "the computer's level, one of these, weakest first\n(two, comma between: player 1's and player 2's):",
     Shown::Game, false, LevelLines},
    {"--record", "FILE", ApplyRecord, nullptr, "keep the game (local or hosted) in FILE, a new file"},
    {"--no-gamepads", nullptr, ApplyNoGamepads, nullptr,
     "read no gamepads (else each one connected is a\nplayer, the first player 1)", Shown::Game, true},
    {"--host", "[ADDRESS:]PORT", ApplyHost, nullptr,
     "host the game: one side plays from another terminal\nand up to 8 watch; PORT 0 takes any free port;\n"
     "ADDRESS is 127.0.0.1 (this computer only) unless\ngiven, an IPv6 one in brackets: [::1]:4000",
     Shown::Game, true},
    {"--remote", "1|2", ApplyRemote, nullptr, "the side the remote player plays (2 unless given)", Shown::Game, true},
    {"--join", "HOST:PORT", ApplyJoin, nullptr, "play the remote side of a game another terminal\nhosts (Esc twice or Ctrl-C leaves); with no code,\na server's lobby (Ctrl-C leaves)",
     Shown::Viewer, true},
    {"--watch", "HOST:PORT", ApplyWatch, nullptr, "watch a game another terminal hosts (Esc leaves)", Shown::Viewer, true},
    {"--code", "CODE", ApplyCode, nullptr, "the join or watch code that the host printed", Shown::Viewer, true},
    {"--serve", "[ADDRESS:]PORT", ApplyServe, nullptr,
     "run a public server (no terminal): a lobby on PORT\nfor `--join HOST:PORT` with no code and the browser\n"
     "page; ADDRESS is 127.0.0.1 unless given",
     Shown::Alone, true},
    {"--data", "DIR", ApplyData, nullptr,
     "the server's data folder (default\n$XDG_STATE_HOME/brickduel, else\n~/.local/state/brickduel)", Shown::Alone, true},
    {"--ssh-port", "PORT", ApplySshPort, nullptr, "the server's ssh door's port (PORT + 1 unless given)", Shown::Alone,
     true},
    {"--max-matches", "N", ApplyMaxMatches, nullptr, "the server's matches at once (256 unless given)", Shown::Alone, true},
    {"--ratings", "URL", ApplyRatings, nullptr,
     "keep the server's ratings in PostgreSQL at URL\n(postgresql://...: servers sharing one ladder)\ninstead of SQLite in DIR",
     Shown::Alone, true},
    {"--export-ratings", "FILE", ApplyExportRatings, nullptr,
     "write everyone's rating as CSV to a new FILE,\nthen exit without serving", Shown::Alone, true},
    {"--keep-games", "DAYS", ApplyKeepGames, nullptr,
     "keep the server's games DAYS days (30 unless given;\na person's last 20 and the month's best 100 longer;\n0: record no new game)",
     Shown::Alone, true},
    {"--games-size", "SIZE", ApplyGamesSize, nullptr, "the kept games' recordings at most SIZE in all\n(10G unless given)",
     Shown::Alone, true},
    {"--tls-cert", "FILE", ApplyTlsCert, nullptr,
     "serve the page over https on PORT with this PEM\ncertificate (its chain after it); SIGHUP reads\nit and the key again",
     Shown::Alone, true},
    {"--tls-key", "FILE", ApplyTlsKey, nullptr, "the certificate's PEM private key", Shown::Alone, true},
    {"--proxy", "ADDRESS", ApplyProxy, nullptr,
     "a reverse proxy in front (repeatable): from its\naddress, the client's address is read from\n"
     "X-Forwarded-For (or Forwarded); from others never",
     Shown::Alone, true, nullptr, true},
    {"--origin", "URL", ApplyOrigin, nullptr,
     "the page's public origin (repeatable), such as\nhttps://play.example.org behind a proxy: its pages\n"
     "may join, and its name is taken as this server's",
     Shown::Alone, true, nullptr, true},
    {"--replay", "FILE", ApplyReplay, nullptr,
     "play a recording back: Space pauses, + and - change\nthe speed, Right skips ahead, Esc or q ends it",
     Shown::Alone},
    {"--export", "FILE OUT.cast", nullptr, ApplyExport, "write a recording as an asciicast (no terminal)",
     Shown::Alone},
    {"--help", nullptr, ApplyHelp, nullptr, "this text", Shown::Alone},
    {"--version", nullptr, ApplyVersion, nullptr, "the program's version", Shown::Alone},
};

// Keeps what follows the last slash: "/usr/bin/brickduel" gives "brickduel", and a name without a
// slash comes back whole. path must not be null.
std::string ProgramName(const char* path) {
  const std::string_view name = path;
  const size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// The same file, however each path reaches it.
bool SameFile(const std::string& one, const std::string& two) {
  // With a null second argument realpath allocates its result, which is why both are freed below.
  // It returns null when a path cannot be resolved; then the answer is false, and free accepts the
  // null.
  char* a = realpath(one.c_str(), nullptr);
  char* b = realpath(two.c_str(), nullptr);
  // One side has to be a string_view: comparing two char pointers would compare addresses, not
  // text.
  const bool same = a != nullptr && b != nullptr && std::string_view(a) == b;
  std::free(a);
  std::free(b);
  return same;
}

// The first executable named name in PATH's folders, as a shell finds it.
std::string OnPath(const std::string& name, const char* pathVariable) {
  const std::string_view path = pathVariable != nullptr ? pathVariable : "";
  // The bound is <= so that an empty last entry is visited too: "/bin:" has the entries "/bin" and
  // "". After the last entry at becomes size + 1, which ends the loop. An empty or unset PATH
  // still gives one round, with an empty folder.
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find(':', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string folder(path.substr(at, end - at));
    // An empty entry in PATH means the current folder.
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// A word a POSIX shell reads back as it is: quoted when it has anything
// but the characters no shell treats specially.
std::string ShellWord(const std::string& word) {
  // An empty word counts as not plain and becomes '', as a shell would otherwise drop it. The cast
  // is needed because isalnum is undefined for negative values.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_./+,:@%=-").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The name has to match in full, as abbreviations are not looked for. The pointer returned leads
// into the constant table and stays valid; null means there is no such option.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : Options) {
    if (name == spec.Name) return &spec;
  }
  return nullptr;
}

}  // namespace

// Reads the words from left to right, applying each option to a local copy, then checks the
// combination as a whole. On failure error is set, and options and positional keep what the caller
// had in them.
bool ParseCommandLine(int argc, const char* const* argv, ProgramOptions& options,
                      std::vector<std::string>& positional, std::string& error) {
  ProgramOptions parsed;
  std::vector<std::string> words;
  // Views of the table's names, not of argv, so "--host=4000" and "--host 4000" are both noted as
  // "--host".
  std::vector<std::string_view> given;  // the options' names, for the checks of what goes together
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.size() < 2 || word.substr(0, 2) != "--") {
      // A lone "-" and an empty word count as positional; anything else with a single dash is an
      // unknown option, as there are no short ones.
      if (!word.empty() && word[0] == '-' && word != "-") {
        error = "unknown option '" + std::string(word) + "'";
        return false;
      }
      words.emplace_back(word);
      continue;
    }
    const size_t equals = word.find('=');
    // Without '=' equals is npos and substr returns the whole word. Only the first '=' splits, so
    // a value may contain more of them, as a connection string's parameters do.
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
      // "--name=" gives an empty value, which counts as given. Refusing it is left to the option's
      // own Apply.
      value = word.substr(equals + 1);
    } else if (i + 1 < argc) {
      // Takes the next word even when it begins with dashes, and moves i on so that the loop does
      // not read it again as a word of its own.
      value = argv[++i];
    } else {
      error = std::string(name) + " needs a value: " + spec->Operand;
      return false;
    }
    // Comes before the value is applied, so the user is told of the repetition instead of the last
    // value quietly winning.
    if (Given(given, spec->Name) && !spec->Repeatable) {
      error = std::string(name) + " is given twice";
      return false;
    }
    if (spec->ApplyPair != nullptr) {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs two values: " + spec->Operand;
        return false;
      }
      // The second value is always the next word, even after "--export=FILE", where the first came
      // with the name.
      second = argv[++i];
      if (!spec->ApplyPair(parsed, value, second, error)) return false;
      given.push_back(spec->Name);
      continue;
    }
    if (!spec->Apply(parsed, value, error)) return false;
    given.push_back(spec->Name);
  }
  // Help and version skip the checks of what goes together, so "--help --data DIR" answers without
  // --serve. Each value on the line has still been checked by then.
  const bool answering = parsed.Mode == RunMode::Help || parsed.Mode == RunMode::Version;
  if (!answering && (!CheckServerOptions(given, error) || !CheckNetworkOptions(parsed, given, error) ||
                     !CheckCombination(parsed, given, error)))
    return false;
  // The one place where the result reaches the caller, after the last check that can fail.
  options = parsed;
  positional = std::move(words);
  return true;
}

// operands does two jobs: it is printed as it stands, so it must bring its own leading space, and
// an empty one marks the terminal game.
std::string UsageText(const std::string& program, const std::string& operands) {
  const bool game = operands.empty();  // the terminal game; the headless driver plays no network
  // "usage: " is 7 characters and the space after the program's name makes 8. Each word brings its
  // own leading space, so a continued row is indented by one less and lines up with the first.
  const std::string indent(program.size() + 8, ' ');
  std::string usage = "usage: " + program, line;
  for (const OptionSpec& spec : Options) {
    if (spec.Where != Shown::Game || (spec.Network && !game)) continue;
    const std::string word =
        std::string(" [") + spec.Name + (spec.Operand != nullptr ? std::string(" ") + spec.Operand : "") + "]";
    // For "brickduel" the indent is 17, which leaves 55 characters of options to a row. An empty
    // row takes its word in any case, so no row is left blank.
    if (line.size() + word.size() > 72 - indent.size() && !line.empty()) {
      usage += line + "\n" + indent.substr(1);
      line.clear();
    }
    line += word;
  }
  usage += line + operands + "\n";
  if (game) {
    // These rows are written by hand and not taken from the table, so a new viewer or server
    // option has to be added here as well. Seven spaces match "usage: ".
    usage += "       " + program + " --join HOST:PORT [--code CODE]\n";
    usage += "       " + program + " --watch HOST:PORT --code CODE\n";
    usage += "       " + program + " --serve [ADDRESS:]PORT [--data DIR] [--ssh-port PORT]\n";
    // Nine spaces are the width of " --serve ", which puts the bracket under the address in the
    // row above.
    usage += "       " + std::string(program.size(), ' ') + "         [--max-matches N] [--ratings URL]\n";
    usage += "       " + std::string(program.size(), ' ') + "         [--export-ratings FILE] [--keep-games DAYS]\n";
    usage += "       " + std::string(program.size(), ' ') + "         [--games-size SIZE]\n";
    usage += "       " + std::string(program.size(), ' ') + "         [--tls-cert FILE --tls-key FILE]\n";
    usage += "       " + std::string(program.size(), ' ') + "         [--proxy ADDRESS]... [--origin URL]...\n";
  }
  // Only the headless driver's replay takes its script: an export runs no program.
  usage += "       " + program + " --replay FILE" + operands + " | --export FILE OUT.cast\n";
  usage += "       " + program + " --help | --version\n";
  return usage;
}

// The usage, then every option on a line of its own with what it does.
std::string HelpText(const std::string& program, const std::string& operands) {
  constexpr size_t Column = 26;
  std::string help = UsageText(program, operands) + "\n";
  for (const OptionSpec& spec : Options) {
    if (spec.Network && !operands.empty()) continue;
    std::string head = std::string("  ") + spec.Name + (spec.Operand != nullptr ? std::string(" ") + spec.Operand : "");
    // Pads to the help's column but keeps at least two spaces after a long name. "--export FILE
    // OUT.cast" with its two leading spaces is 24 characters, so it just fits; a longer head would
    // push its own first line to the right.
    head.resize(std::max(head.size() + 2, Column), ' ');
    // The help column starts at 26, so wrapped lines get 53 characters and end by column 79.
    const std::string more = spec.MoreHelp != nullptr ? "\n" + spec.MoreHelp(79 - Column) : "";
    const std::string all = spec.Help + more;
    std::string_view text = all;
    // One round for each line of the text. The last has no line break, so end is npos, substr
    // takes the rest, and at becomes npos to stop the loop.
    for (size_t at = 0; at != std::string_view::npos;) {
      const size_t end = text.find('\n', at);
      help += head + std::string(text.substr(at, end == std::string_view::npos ? end : end - at)) + "\n";
      // Lines after the first get blanks where the option's name stood.
      head.assign(Column, ' ');
      at = end == std::string_view::npos ? end : end + 1;
    }
  }
  if (!operands.empty()) help += "  SCRIPT                  the script of keys, waits and reports to run\n";
  return help;
}

// Gives a command that can be typed into a shell to start this same program, in its shortest sure
// form: a bare name as it is, a path cut to its name if PATH leads to the same file, else the path
// in full.
std::string CommandAsStarted(const std::string& argv0, const char* pathVariable) {
  if (argv0.empty()) return "brickduel";
  if (argv0.find('/') == std::string::npos) return ShellWord(argv0);
  const std::string name = ProgramName(argv0.c_str());
  const std::string found = OnPath(name, pathVariable);
  // OnPath gives only the first match. If another program of that name comes earlier in PATH, the
  // files differ and the full path is kept, as the short name would start the other one.
  if (!found.empty() && SameFile(found, argv0)) return ShellWord(name);
  return ShellWord(argv0);
}

const char* ProgramVersion() { return BRICKDUEL_VERSION; }

// The entry for both programs: it returns only when there is something to run. Otherwise it ends
// the process, with 2 for a bad command line, 0 after the help or version and 1 when a terminal is
// needed and absent.
ProgramOptions TakeCommandLine(int argc, const char* const* argv, const std::string& operands,
                               size_t positionalCount, std::vector<std::string>& positional) {
  // argc may be 0, and argv[0] is then null, which ProgramName could not take.
  const std::string program = argc > 0 ? ProgramName(argv[0]) : "brickduel";
  ProgramOptions options;
  std::string error;
  bool good = ParseCommandLine(argc, argv, options, positional, error);
  if (options.Net.Host) options.Net.Command = CommandAsStarted(argc > 0 ? argv[0] : "", std::getenv("PATH"));
  // A program with operands is the headless driver, which plays no network.
  const bool network = options.Net.Host || options.Mode == RunMode::Join || options.Mode == RunMode::Watch ||
                       options.Mode == RunMode::Serve;
  // Tested only while good, so that an error from the parser is not replaced by this one.
  if (good && network && !operands.empty()) {
    error = "--host, --join, --watch and --serve are for the terminal game";
    good = false;
  }
  // An export runs no program: the headless driver takes no script for it.
  if (options.Mode == RunMode::Export) positionalCount = 0;
  // Help and version answer whatever else is on the line, so stray words do not matter to them.
  if (good && options.Mode != RunMode::Help && options.Mode != RunMode::Version &&
      positional.size() != positionalCount) {
    // With too many words the first surplus one is named: if one is expected and two came, that is
    // positional[1]. The index is in range because this branch is reached only when there are more
    // than expected. "missing" relies on the leading space in operands.
    error = positional.size() < positionalCount ? "missing" + operands
                                                : "unexpected argument '" + positional[positionalCount] + "'";
    good = false;
  }
  if (!good) {
    std::fprintf(stderr, "brickduel: %s\n%s", error.c_str(), UsageText(program, operands).c_str());
    std::exit(2);
  }
  if (options.Mode == RunMode::Help) {
    // Help that was asked for goes to stdout with status 0, so it can be piped to a pager; the
    // usage after an error goes to stderr.
    std::fputs(HelpText(program, operands).c_str(), stdout);
    std::exit(0);
  }
  if (options.Mode == RunMode::Version) {
    std::printf("brickduel %s\n", ProgramVersion());
    std::exit(0);
  }
  // The terminal game's every other mode but the export draws on a
  // terminal: without one it stops here, before it joins, listens, opens a
  // recording or anything else (a join would unseat the player there).
  // A server has no terminal of its own.
  if (operands.empty() && options.Mode != RunMode::Export && options.Mode != RunMode::Serve &&
      (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
    std::fputs("brickduel: needs a terminal (stdin and stdout)\n", stderr);
    std::exit(1);
  }
  return options;
}
