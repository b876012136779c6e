// The session's messages as bytes (wire.cpp): the payloads of hello,
// welcome, notices and actions, and what a host makes of the bytes at the
// start of a client's input. docs/protocol.md says the bytes; the host, the
// viewer and the server's doors all speak them through this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
// number: the key's own, counted from 1 on each connection (wrapping past
// 65535 to 0 and on), so the host can say which it took.
std::string ActionsPayload(Commands commands, uint16_t number);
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
enum class PeerRead : uint8_t { NeedMore, Hello, Actions, Keys, Proof, Echo, Bad };
struct PeerMessage {
  PeerRead What = PeerRead::NeedMore;
  size_t Used = 0;  // bytes taken by the message
  Hello Greeting;
  Commands Actions = NoCommands;
  uint16_t Number = 0;  // the actions' key number, or the echo's
  std::string Keys;  // DOS key bytes, 1..MaxKeysPayload
  KeyProof Proof;
  std::string Why;  // for Bad
};
PeerMessage ReadPeerMessage(std::string_view bytes, PeerStage stage);

// ---- predict.cpp: the piece report (P) ---------------------------------------------
// What a host tells its player beside the frames: that side's piece as the
// page the last frame left shows it, and the last of the player's keys it
// took (played, or dropped unplayed). Type 0: no piece in play (between
// rounds, paused), nothing to steer.
struct PieceReport {
  uint16_t LastKey = 0;
  uint8_t Side = 0;    // 1 or 2
  uint8_t Type = 0;    // 1..12, or 0
  uint8_t Turn = 0;    // quarter turns clockwise from the type's first orientation
  int8_t Column = 0;   // the mask box's origin in the Well
  int8_t Row = 0;
  bool Lower = false;  // the player has bought Lower
  uint8_t Serial = 0;  // pieces the side was given, modulo 256: a new piece
  bool operator==(const PieceReport&) const = default;
};
constexpr size_t PiecePayloadSize = 9;
std::string PiecePayload(const PieceReport& report);
bool DecodePiece(std::string_view payload, PieceReport& report, std::string& why);

}  // namespace net
