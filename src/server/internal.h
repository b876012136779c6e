// Internals shared by the server's files and their tests: the lobby's
// text input (textinput.cpp), the limits (limits.cpp), the names
// (names.cpp), the match processes (matches.cpp, the server's side;
// matchproc.cpp, the match's own), the native and browser door
// (native.cpp) and the loop (serve.cpp). The pages are pages.h's, the
// lobby lobby.h's, the ratings ratings.h's.
//
// Times are milliseconds of the monotonic clock, passed in, so tests drive
// them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bot/bot.h"
#include "net/wire.h"
#include "server/pages.h"
#include "server/server.h"
#include "server/session.h"
#include "store/store.h"
#include "stream/stream.h"

namespace server {

// ---- log.cpp -------------------------------------------------------------------------
// One line on stderr, "brickduel-server: " first. Never a code or a whole
// fingerprint: ShortId gives a fingerprint's first 8 characters.
void Log(const std::string& line);
std::string ShortId(const std::string& fingerprint);

// ---- textinput.cpp: the lobby's typed fields (name, room code) -------------------------
// A line of printable ASCII of at most Most characters, typed a DOS key at a
// time: printable characters join it, Backspace takes the last, Enter ends
// it, Esc gives up; every other key (extended ones too) is ignored.
class TextInput {
 public:
  explicit TextInput(size_t most = 16) : Most(most) {}
  enum class Result { Going, Done, Cancelled };
  // Takes the key bytes from `at` on: one key (a byte, or 0 then a scan code),
  // `at` moved past it; Going when none is whole.
  Result Take(std::string_view keys, size_t& at);
  const std::string& Text() const { return Typed; }
  void Clear() { Typed.clear(); }
  // The field starts with this text, as if typed (what it could not take left out).
  void Offer(std::string_view text);

 private:
  size_t Most;
  std::string Typed;
};
// ---- names.cpp: the names people known by their key picked ---------------------------
// Kept by the server's store (its data folder's database, shared with the
// ratings' writer under lock); without one (tests), in memory.
class Names {
 public:
  explicit Names(store::Store* kept = nullptr, std::mutex* lock = nullptr) : Kept(kept), Lock(lock) {}
  // "" when the key has none.
  std::string Of(const std::string& fingerprint);
  // False with a one-line reason when the name is not valid (store::ValidName)
  // or is taken (whatever its case) by another key.
  bool Pick(const std::string& fingerprint, const std::string& name, std::string& why);

 private:
  store::Store* Kept;
  std::mutex* Lock;
  std::map<std::string, std::string> ByKey;
  std::map<std::string, std::string> KeyByFolded;
};

// ---- keyproof.cpp: a lobby client known by its key (docs/protocol.md) --------------------
// A challenge is bound to its connection (kept there, never sent twice),
// answered once, and good for ChallengeLifeMs.
constexpr uint64_t ChallengeLifeMs = 30000;
struct KeyChallenge {
  std::string Bytes;  // net::ChallengeBytes random bytes; "" once answered
  uint64_t IssuedMs = 0;
};
// False when the system has no randomness to give.
bool IssueChallenge(KeyChallenge& challenge, uint64_t nowMs);
// The key's fingerprint when the proof answers the challenge (which it uses
// up, whatever the answer); else "" and a one-line reason.
std::string CheckProof(KeyChallenge& challenge, const net::KeyProof& proof, uint64_t nowMs, std::string& why);
// As the ssh door shows a key's: "SHA256:" and the unpadded base64 of the
// SHA-256 of the key's ssh public-key blob, so one key is one person by either door.
std::string ProofFingerprint(const net::KeyProof& proof);

// ---- limits.cpp ----------------------------------------------------------------------
struct Limits {
  int ConnectionsPerAddress = 16;
  int SessionsPerMinute = 30;    // new sessions per address: a bucket refilled this fast
  int SessionsBurst = 10;        // and holding this many
  int MaxConnections = 4096;     // at once, every address together
  int MaxMatches = 256;
  int WatchersPerGame = 8;
  uint64_t IdleLobbyMs = 10 * 60 * 1000;
  uint64_t AwayForfeitMs = 60 * 1000;
  uint64_t MatchSilentMs = 10 * 1000;  // no frame nor heartbeat: the match is ended
  // Farming: a pair of people is rated at most PairRatedGames times in
  // PairWindowSeconds (later matches unrated, and said so); a match ended
  // by a forfeit before MinRatedSeconds is unrated.
  int PairRatedGames = 3;
  int64_t PairWindowSeconds = 24 * 3600;
  uint32_t MinRatedSeconds = 30;
};
class AddressLimits {
 public:
  explicit AddressLimits(const Limits& limits) : Bounds(limits) {}
  bool Connect(const std::string& address, std::string& refusal);
  void Disconnect(const std::string& address);
  // A new session from address at nowMs: a token from its bucket.
  bool NewSession(const std::string& address, uint64_t nowMs, std::string& refusal);
  int Connections() const { return Total; }

 private:
  struct Entry {
    int Connections = 0;
    double Tokens = 0;
    uint64_t FilledMs = 0;
    bool Known = false;
  };
  const Limits& Bounds;
  std::map<std::string, Entry> ByAddress;
  int Total = 0;
};

// ---- The match channel: messages between the server and a match process ---------------
// Stream messages, uncompressed. Server to match: Actions [side, commands],
// Keys [side, key bytes...] (for the match's keyboard: its waits between
// rounds), Bye [side] (that side forfeits; 0: the server stops). Match to
// server: Frame (the screen stream), Welcome [round] (its heartbeat, at
// least every second), Bye [winner, forfeited side, rounds, u32 seconds]
// (the result, once).
struct MatchResult {
  uint8_t Winner = 0;     // 1 or 2; 0: none (the match was stopped)
  uint8_t Forfeited = 0;  // the side that left, 0 for none
  uint8_t Rounds = 0;
  uint32_t Seconds = 0;
};
std::string ResultPayload(const MatchResult& result);
bool DecodeResult(std::string_view payload, MatchResult& result);

// Who plays a match's side: a person (through the server) or the computer.
struct MatchSeats {
  bool Computer[3] = {};
  bot::Level Levels[3] = {bot::Level::Normal, bot::Level::Normal, bot::Level::Normal};
  // Only an unrated game of one person against the computer may pause:
  // elsewhere a pause would stop someone else's game or a rating's clock.
  bool Pausable = false;
};

// ---- matchproc.cpp: the match process's own side ------------------------------------
// In the forked child: runs one match with the game's own code on the
// channel fd, then ends the process. Never returns. recordTo: the new file
// its recording goes to ("" for none); a recording the disk refuses is
// given up, said once in the log, and the match goes on.
[[noreturn]] void RunMatchProcess(int channel, const MatchSeats& seats, StartMatchMachine start,
                                  const std::string& recordTo);

// ---- matches.cpp: a match as the server holds it -------------------------------------
struct Match {
  int Id = 0;
  pid_t Pid = -1;
  int Fd = -1;
  MatchSeats Seats;
  stream::Page Page = stream::BlankPage();
  bool HavePage = false;
  std::vector<stream::Tone> Tones;  // since the last Show, in the match's time
  uint32_t PageMs = 0;
  std::string In, Out;
  size_t OutAt = 0;
  uint64_t StartedMs = 0, HeardMs = 0;
  uint8_t Round = 1;
  bool Ended = false;  // its result came, or it is gone
  bool HaveResult = false;
  MatchResult Result;
  bool Exited = false;
  std::string Why;  // why it ended without a result
};
// Forks a match process; nullptr with a reason when the system refuses.
std::unique_ptr<Match> StartMatch(int id, const MatchSeats& seats, StartMatchMachine start,
                                  const std::vector<int>& closeInChild, std::string& why,
                                  const std::string& recordTo = "");
// Reads what the match sent (at most budget bytes); false when the channel
// closed or sent anything malformed.
bool ReadMatch(Match& match, size_t budget, uint64_t nowMs, bool& pageChanged);
void SendToMatch(Match& match, stream::MessageType type, std::string_view payload);

}  // namespace server
