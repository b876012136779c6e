// The program's command line: the one parser of the game's options, shared
// by the game and brickduel-headless (which takes them before its script).
// With no options the program is the two-player game at one keyboard.
#pragma once

#include <string>
#include <vector>

#include "bot/bot.h"
#include "net/net.h"

// Play: the game (hosting it too with --host). Join and Watch: a viewer of
// a game that another terminal hosts, as its remote player or a watcher.
// Replay: play the recording RecordingPath in the terminal; Export: write
// it as the asciicast CastPath (no terminal needed).
// Serve: the public server (src/server/), with no terminal of its own.
enum class RunMode : uint8_t { Play, Help, Version, Join, Watch, Replay, Export, Serve };

// --serve and the options that go with it.
struct ServerOptions {
  std::string Address;      // "" listens on 127.0.0.1
  uint16_t Port = 0;        // the game's port (native clients, browsers); 0: any free port
  int SshPort = -1;         // -1: Port + 1 (any free port when Port is 0)
  std::string DataDir;      // "": $XDG_STATE_HOME/brickduel or ~/.local/state/brickduel
  int MaxMatches = 256;     // matches at once
  std::string Ratings;      // "": SQLite in the data folder; else a postgresql:// connection string
  std::string ExportRatings;  // a CSV file to write the people's ratings to, then exit without serving
  int KeepGamesDays = 30;     // kept games older than this go (beyond a person's last and the month's best); 0: none kept
  uint64_t GamesSizeBytes = uint64_t{10} << 30;  // the kept games' recordings together, at most
  std::string TlsCertificate, TlsKey;  // PEM files: the game's port serves https (both, or neither)
  std::vector<std::string> Proxies;  // reverse proxies whose forwarded client addresses are taken (canonical)
  std::vector<std::string> Origins;  // the page's public origins beyond the server's own ("https://play.example.org")
};

struct ProgramOptions {
  RunMode Mode = RunMode::Play;
  bool Computer[3] = {};  // the computer plays player p (index 0 unused)
  bot::Level Levels[3] = {bot::Level::Normal, bot::Level::Normal, bot::Level::Normal};
  std::string RecordPath;     // --record: keep this run's screen stream there
  std::string RecordingPath;  // --replay, --export: the recording to read
  std::string CastPath;       // --export: the asciicast to write
  bool Gamepads = true;       // --no-gamepads turns the terminal's gamepads off
  NetOptions Net;
  ServerOptions Server;
};

// Parses argv[1..argc-1]. Words that are not options go to positional (only
// brickduel-headless takes one: its script). False on a bad option or value,
// with a one-line error naming it; options is then not to be used.
bool ParseCommandLine(int argc, const char* const* argv, ProgramOptions& options,
                      std::vector<std::string>& positional, std::string& error);

// The usage lines for program (its name) followed by what it takes after
// the options ("" for the game, " SCRIPT" for the headless driver).
std::string UsageText(const std::string& program, const std::string& operands);

// What --help prints: the usage, then each option on its line with what it
// does.
std::string HelpText(const std::string& program, const std::string& operands);

// How a shell starts this program again, for the commands --host prints:
// argv0 as typed when PATH found it (no slash in it, or the program PATH
// finds by its name is this very file), else argv0 itself, quoted for a
// shell where it needs quoting ("build/brickduel"). pathVariable: $PATH.
std::string CommandAsStarted(const std::string& argv0, const char* pathVariable);

// The program's version, e.g. "1.1.0".
const char* ProgramVersion();

// The start every program entry shares: parses the command line; prints the
// usage or version and exits 0 for --help and --version, or the error and
// the usage and exits 2 for a bad command line, before the terminal is
// touched. The terminal game (no operands) then needs a terminal for
// every mode but the export, and exits 1 saying so before anything else.
// Otherwise returns the options and the positional words.
ProgramOptions TakeCommandLine(int argc, const char* const* argv, const std::string& operands,
                               size_t positionalCount, std::vector<std::string>& positional);
