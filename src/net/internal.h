// Internals shared by the network's files and their tests: the viewer's
// state (viewer.cpp) and its tones (tones.cpp), the terminal's entry
// (entry.cpp), the client (client.cpp), its prediction (predict.cpp) and
// the host's hooks for tests (host.cpp). What other folders share with the network has headers of
// its own: the messages (wire.h), the codes and guards (guard.h), the
// sockets and the clock (socket.h), a viewer's keys (keys.h).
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
#include "net/guard.h"
#include "net/keys.h"
#include "net/socket.h"
#include "net/wire.h"
#include "stream/stream.h"

struct KeyRecord;

namespace net {

// ---- predict.cpp: a player's own piece ahead of the host ------------------------
// Side's piece as the engine has it now, with the last key taken.
PieceReport ReportPiece(int side, uint16_t lastKey);
// Now is then with the piece further down its side's way, nothing else
// changed: what a client sees on the page by itself.
bool OnlyFell(const PieceReport& then, const PieceReport& now);

// The client's side: each key steers the piece as last confirmed at once,
// with the engine's own rules against the player's half of the Well as the
// page shows it; a report drops the keys it took, and the page shows the
// confirmed piece with the rest applied again on top. The lock, cleared
// rows, the Divider, the opponent and gravity are never foreseen: they
// come in the host's frames, so a wrong guess lasts one round trip at most.
class Predictor {
 public:
  // Numbers a key (its actions go with this number).
  uint16_t Press(Commands commands);
  void Confirm(const PieceReport& report);
  // The connection ended: nothing is pending, nothing is known.
  void Forget();
  // Draws the piece as the pending keys leave it onto the confirmed page.
  void Show(stream::Page& page);
  // Keys steered ahead of the host, and confirmations that put the piece
  // somewhere else than those keys had (gravity's own steps aside).
  uint32_t Predicted() const { return PredictedKeys; }
  uint32_t Corrected() const { return Corrections; }
  size_t Pending() const { return Keys.size(); }

 private:
  struct Key {
    uint16_t Number;
    Commands What;
    bool Shown = false;  // the rest holds where this key left the piece on screen
    bool Corrected = false;
    int8_t Column = 0, Row = 0;
    uint8_t Turn = 0;
  };
  void Judge(Key& key, int turn, int column, int row);
  std::deque<Key> Keys;
  PieceReport Known;
  bool Have = false;
  uint16_t Next = 0;
  uint32_t PredictedKeys = 0, Corrections = 0;
};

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
std::string HostGreeting(const std::string& command);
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
  PieceReport Piece;     // the last report of our own piece (a player)
  bool PieceCame = false;  // a report came since it was last taken
  std::string Echo;      // the host's last echo, while unanswered (a player)
};
// Takes the host's bytes, received at nowMs: plain up to the welcome, one
// zlib stream after it; anything malformed ends the session with a reason.
void FeedViewer(ViewerState& viewer, std::string_view bytes, uint64_t nowMs);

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
// The remote player's round trip from the last answered echo; -1 before one.
int RemoteRoundTripMs();
// The note the host's terminal shows ("" for none).
const std::string& HostNote();

}  // namespace net
