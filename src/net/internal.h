// Internals shared by the network's files and their tests: the payloads
// of the session's messages and the host's reading of a client's bytes
// (wire.cpp), the join and watch codes (codes.cpp), the guards against
// guessing and flooding (guard.cpp), sockets (socket.cpp), the viewer's
// state (viewer.cpp), its keys (keys.cpp) and its tones (tones.cpp), and
// the host's hooks for tests (host.cpp).
//
// Times here are milliseconds of a monotonic clock, passed in, so tests
// drive them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/commands.h"
#include "stream/stream.h"

struct KeyRecord;

namespace net {

// ---- wire.cpp: message payloads ------------------------------------------------
// Lobby: a server's lobby, with an empty code; the client then sends keys.
// KnownLobby: the same, by a client with a key: the server first sends a
// challenge, which the client signs (KeyProof), and then welcomes it as Lobby.
enum class Role : uint8_t { Player = 1, Watcher = 2, Lobby = 3, KnownLobby = 4 };
// The DOS key bytes one keys message holds at most (a key is one or two).
constexpr size_t MaxKeysPayload = 16;
constexpr size_t MaxCodeLength = 64;
constexpr size_t MaxNoticeText = 200;

// Why a host refuses a hello (R) or ends a session (B).
enum class Refusal : uint8_t {
  WrongCode = 1, WaitAfterWrongCodes = 2, Busy = 3, NoRoom = 4, Version = 5, Malformed = 6, KeyRefused = 7
};
enum class Farewell : uint8_t { GameEnded = 1, SeatTaken = 2 };

struct Hello {
  uint8_t Version = stream::ProtocolVersion;
  Role Kind = Role::Player;
  std::string Code;
};
struct Welcome {
  Role Kind = Role::Player;
  uint8_t Side = 0;  // 1 or 2 for a player, 0 for a watcher
};
// A refusal or a bye: a reason and a line of printable ASCII for the viewer.
struct Notice {
  uint8_t Reason = 0;
  std::string Text;
};

std::string HelloPayload(const Hello& hello);
std::string WelcomePayload(const Welcome& welcome);
std::string NoticePayload(uint8_t reason, std::string_view text);
std::string ActionsPayload(Commands commands);
// A key as DOS gives it: the character, or 0 then the scan code.
std::string KeyBytes(const KeyRecord& key);
// ---- The lobby's keys: a challenge the server sends, the proof a client answers ---
// The signed message is ProofMessage(challenge), so a signature made here
// means nothing anywhere else. Key kinds and their raw forms: Ed25519 a
// 32-byte public key, ECDSA P-256 a 65-byte uncompressed point; both
// sign with 64 bytes (ECDSA as r then s, as Web Crypto gives them).
constexpr size_t ChallengeBytes = 32;
constexpr size_t MaxProofPayload = 200;
enum class KeyKind : uint8_t { Ed25519 = 1, EcdsaP256 = 2 };
struct KeyProof {
  uint8_t Kind = 0;  // a KeyKind, as sent (the server refuses others)
  std::string Public, Signature;
};
std::string ProofMessage(std::string_view challenge);
std::string ProofPayload(const KeyProof& proof);
bool DecodeProof(std::string_view payload, KeyProof& proof, std::string& why);
bool DecodeChallenge(std::string_view payload, std::string& challenge, std::string& why);

// Each refuses a malformed payload with a short reason. A hello of another
// protocol version decodes as far as its version, for the host to say so.
bool DecodeHello(std::string_view payload, Hello& hello, std::string& why);
bool DecodeWelcome(std::string_view payload, Welcome& welcome, std::string& why);
bool DecodeNotice(std::string_view payload, Notice& notice, std::string& why);

// What a host makes of the bytes at the start of a client's input: a
// client says hello first, then a player sends actions and a watcher
// nothing. A message too long for its type is refused from its header.
enum class PeerStage : uint8_t { AwaitHello, Player, Watcher, Lobby, AwaitProof };
enum class PeerRead : uint8_t { NeedMore, Hello, Actions, Keys, Proof, Bad };
struct PeerMessage {
  PeerRead What = PeerRead::NeedMore;
  size_t Used = 0;  // bytes taken by the message
  Hello Greeting;
  Commands Actions = NoCommands;
  std::string Keys;  // DOS key bytes, 1..MaxKeysPayload
  KeyProof Proof;
  std::string Why;  // for Bad
};
PeerMessage ReadPeerMessage(std::string_view bytes, PeerStage stage);

// ---- codes.cpp -------------------------------------------------------------------
// A new code of 80 random bits from the system's generator, as four groups
// of four letters and digits ("7KQ2-M9XD-4WPA-3HTR"); false when the
// system has no randomness to give.
bool MakeCode(std::string& code);
// Equal as a person means it: case, dashes and blanks, and the letters read
// as digits (O, I, L) do not count. The time taken does not depend on where
// the codes differ.
bool SameCode(std::string_view given, std::string_view expected);

// ---- guard.cpp ---------------------------------------------------------------------
// Every hello's code is compared, so a right code is let in whatever anyone
// sent before it; what wrong codes cost is their answers. An address gets
// WrongBurstPerAddress answers at once and then one every
// WrongEveryMsPerAddress; everyone together WrongBurstOverall and then one
// every WrongEveryMsOverall. A wrong code past either budget has its answer
// held (the connection kept, unanswered) until both have room again.
constexpr int WrongBurstPerAddress = 3;
constexpr uint64_t WrongEveryMsPerAddress = 1000;
constexpr int WrongBurstOverall = 10;
constexpr uint64_t WrongEveryMsOverall = 100;
constexpr int ActionsPerSecond = 50;

class CodeGuard {
 public:
  // Takes an answer to a wrong code from both budgets; false when either
  // is spent, and then nothing is taken.
  bool TakeWrong(const std::string& address, uint64_t nowMs);
  // Addresses whose budget is not whole again (for tests: it is bounded).
  size_t Remembered(uint64_t nowMs) const;

 private:
  // A budget as the time it is whole again: each answer moves it on by the
  // interval, and it may run ahead of now by at most the burst less one.
  struct Entry {
    std::string Address;
    uint64_t WholeAtMs = 0;
  };
  // An address is forgotten only once its budget is whole, which is then
  // the same as never having been seen; the overall budget bounds how many
  // can be short at once, so a table of that size never forgets one too
  // soon.
  static constexpr size_t MaxAddresses =
      WrongBurstOverall + WrongBurstPerAddress * WrongEveryMsPerAddress / WrongEveryMsOverall;
  Entry* Slot(const std::string& address, uint64_t nowMs);
  std::vector<Entry> Entries;
  uint64_t OverallWholeAtMs = 0;
};

// At most ActionsPerSecond actions in any one second.
class ActionLimit {
 public:
  bool Take(uint64_t nowMs);

 private:
  uint64_t Times[ActionsPerSecond] = {};  // of the last ones taken, oldest at Next once full
  int Next = 0;
  int Count = 0;
};

// ---- socket.cpp ----------------------------------------------------------------------
// Every socket here is non-blocking and closed on exec.
int ListenOn(const std::string& address, uint16_t port, std::string& error);
uint16_t LocalPort(int fd);
// Connects within timeoutMs; -1 with a one-line reason.
int ConnectTo(const std::string& host, uint16_t port, int timeoutMs, std::string& error);
// The socket raises SIGIO for this process when it can be read (or written
// after it was full); SIGIO is made harmless first if nothing handles it.
bool RaiseSigio(int fd);
// No send delay for small messages; a dead peer found within a minute.
void TuneConnection(int fd);
std::string PeerAddress(int fd);
// Sends what the socket takes of out from `at`; false when the connection
// is broken.
bool SendSome(int fd, const std::string& out, size_t& at);
// Reads what is there, up to `most` bytes, onto in; false at the end of the
// connection or on an error.
bool ReceiveSome(int fd, std::string& in, size_t most);
uint64_t MonotonicMs();

// ---- tones.cpp -------------------------------------------------------------------------
// A frame that only changes the tone waits on the host up to ToneHoldMs for
// the next frame, which then carries its tones too (the music's notes are
// a silence and a tone a tick apart, and a frame of its own costs more bytes
// than the tones in it). A viewer plays every tone ToneHoldMs after it could
// first have come, so held and unheld tones keep their spacing.
constexpr uint64_t ToneHoldMs = 100;

// The host's tones, each at its own stream time, played with their spacing:
// the first tone after a quiet spell is due ToneHoldMs after it came and the
// ones after it keep their distance from it, unless they fall too far
// behind or come much earlier than that.
class ToneSchedule {
 public:
  void Add(const stream::Tone& tone, uint64_t nowMs);
  // The next tone due by nowMs, taken off the schedule.
  bool TakeDue(uint64_t nowMs, uint16_t& hz);
  // When the next tone is due; false when none waits.
  bool NextDue(uint64_t& ms) const;

 private:
  struct Due {
    uint64_t Ms;
    uint16_t Hz;
  };
  std::deque<Due> Queue;
  bool Anchored = false;
  uint64_t AnchorLocal = 0;
  uint32_t AnchorStream = 0;
};

// ---- entry.cpp ------------------------------------------------------------------------------------
// How to join and watch, printed before the terminal is taken over.
std::string HostGreeting();
// Waits for Enter on the (not yet taken) terminal, serving viewers who come
// meanwhile. False when the input ends first.
bool WaitForEnter();

// ---- client.cpp -----------------------------------------------------------------------------------
struct ViewerConfig {
  std::string Host;
  uint16_t Port = 0;
  std::string Code;  // "": a server's lobby
  bool Watch = false;  // a watcher: sends nothing
};
// Connects and says hello; true once the host welcomed us, else false
// with a one-line reason.
bool ConnectViewer(const ViewerConfig& config, std::string& error);

// ---- viewer.cpp: what a viewer makes of the host's bytes ----------------------------------
struct ViewerState {
  enum class Stage : uint8_t { AwaitWelcome, Viewing, Ended };
  Stage At = Stage::AwaitWelcome;
  Welcome Seat;
  stream::Page Page = stream::BlankPage();
  bool PageChanged = false;
  ToneSchedule Tones;
  std::string In;   // bytes that are not yet a whole message (inflated once welcomed)
  std::unique_ptr<stream::Inflater> Unzip;  // the host's bytes after the welcome
  std::string End;  // why it ended: one line of printable ASCII
  bool Refused = false;  // the host said no to the hello
  bool SaidBye = false;  // the host ended the session with a bye
  std::string Challenge;  // a server's challenge to sign, until the client takes it
  bool Answered = false;  // a challenge came: no second one is taken
};
// Takes the host's bytes, received at nowMs: plain up to the welcome, one
// zlib stream after it; anything malformed ends the session with a reason.
void FeedViewer(ViewerState& viewer, std::string_view bytes, uint64_t nowMs);

// ---- keys.cpp ----------------------------------------------------------------------------
// The actions a viewer's key stands for as player `side`: either player's
// default keys, and the arrows (toward the side's fall Lower, away
// Rotate). NoCommands for any other key.
Commands ViewerCommands(const KeyRecord& key, int side);
// A watcher leaves with Esc or Ctrl-C. A remote player leaves only on
// purpose: Ctrl-C at once, Esc when a second Esc comes within LeaveAskMs
// of the first (which asks); any other key, or the time passing, lets the
// question go.
constexpr uint64_t LeaveAskMs = 2500;
constexpr const char* LeaveQuestion = "Leave the game? Esc again to leave";
class LeaveKeys {
 public:
  enum class Step : uint8_t { Stay, Ask, Leave };
  Step Key(const KeyRecord& key, bool player, uint64_t nowMs);
  // True while the question stands; false once it has lapsed.
  bool Asking(uint64_t nowMs);

 private:
  bool Asked = false;
  uint64_t AskedAtMs = 0;
};

// ---- host.cpp ----------------------------------------------------------------------------------
struct HostConfig {
  std::string Address;  // "" listens on 127.0.0.1 (this machine only)
  uint16_t Port = 0;    // 0: any free port
  int RemoteSide = 2;   // the side the remote player plays
};
// Listens, makes the join and watch codes (new each run) and starts
// serving: frames go to every viewer from the game's next flush on. False
// with a one-line reason when the address cannot be used.
bool StartHost(const HostConfig& config, std::string& error);
// Says goodbye to every viewer and closes; also run at the program's exit.
void StopHost();
const std::string& HostAddress();
uint16_t HostPort();
int HostRemoteSide();
const std::string& JoinCode();
const std::string& WatchCode();
// The outside-input service and the frame consumer the host installs.
bool ServeHost();
void HostFrame(const stream::Frame& frame, const stream::Page& page);
using Clock = uint64_t (*)();
void SetHostClock(Clock clock);  // nullptr: the monotonic clock
int ViewerCount(Role role);
bool RemotePlayerHere();
// The note the host's terminal shows ("" for none).
const std::string& HostNote();

}  // namespace net
