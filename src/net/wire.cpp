// The payloads of the network session's messages (hello, welcome, refused,
// actions, bye) and the host's reading of a client's bytes. Byte layouts in
// docs/protocol.md; every length is checked before it is used.
#include <cstring>

#include "input/keyboard.h"
#include "net/internal.h"

namespace net {

namespace {

// Builds and parses the payloads of the session's messages, and finds the first whole message in
// the bytes a client has sent. The builders return a payload alone, while ReadPeerMessage takes
// bytes that begin with a message header. It lets the connection's stage settle which type and
// length are acceptable before it waits for the payload, then passes hellos and proofs to their
// decoders. A decoder that returns false leaves its reason in why. Two-byte numbers go low byte
// first.
constexpr char Magic[4] = {'B', 'R', 'K', 'D'};
constexpr size_t HelloHead = sizeof Magic + 3;  // magic, version, role, code length
constexpr size_t MaxHello = HelloHead + MaxCodeLength;

bool Printable(std::string_view text) {
  for (char c : text) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}

bool Fail(std::string& why, const char* reason) {
  why = reason;
  return false;
}

// The cast keeps a byte of 0x80 or more from turning negative where char is signed. The index is
// not checked here, so callers test the size first.
uint8_t Byte(std::string_view bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// Bytes 0x02, 0x01 give 258. At least three bytes must be there.
size_t PayloadLength(std::string_view bytes) { return Byte(bytes, 1) | static_cast<size_t>(Byte(bytes, 2)) << 8; }

PeerMessage Bad(const char* why) {
  PeerMessage message;
  message.What = PeerRead::Bad;
  message.Why = why;
  return message;
}

}  // namespace

std::string HelloPayload(const Hello& hello) {
  std::string out(Magic, sizeof Magic);
  out.push_back(static_cast<char>(hello.Version));
  out.push_back(static_cast<char>(hello.Kind));
  // The length has a single byte, so the code must not be longer than 255.
  out.push_back(static_cast<char>(hello.Code.size()));
  out.append(hello.Code);
  return out;
}

std::string WelcomePayload(const Welcome& welcome) {
  std::string out;
  out.push_back(static_cast<char>(stream::ProtocolVersion));
  out.push_back(static_cast<char>(welcome.Kind));
  out.push_back(static_cast<char>(welcome.Side));
  return out;
}

std::string NoticePayload(uint8_t reason, std::string_view text) {
  std::string out(1, static_cast<char>(reason));
  // A text that is too long is cut here, since DecodeNotice would refuse the whole notice for its
  // length.
  out.append(text.substr(0, MaxNoticeText));
  return out;
}

std::string KeyBytes(const KeyRecord& key) {
  if (!key.Extended) return std::string(1, static_cast<char>(key.Character));
  // An extended key is two bytes, with the leading NUL as its mark.
  return std::string{'\0', static_cast<char>(key.Character)};
}

std::string ActionsPayload(Commands commands, uint16_t number) {
  std::string out(1, static_cast<char>(commands & PlayerCommandMask));
  out.push_back(static_cast<char>(number & 0xFF));
  out.push_back(static_cast<char>(number >> 8));
  return out;
}

bool DecodeHello(std::string_view payload, Hello& hello, std::string& why) {
  // Only the magic and the version are required at this point, so that a hello of another version
  // can still be recognised, however short the rest is.
  if (payload.size() < sizeof Magic + 1 || std::memcmp(payload.data(), Magic, sizeof Magic) != 0)
    return Fail(why, "not a Brickduel hello");
  Hello h;
  h.Version = Byte(payload, 4);
  // Another version counts as decoded, but with only Version filled in, because the bytes after it
  // may be laid out differently. The caller must compare Version before it uses Kind or Code.
  if (h.Version != stream::ProtocolVersion) {
    hello = h;
    return true;
  }
  if (payload.size() < HelloHead) return Fail(why, "hello cut short");
  const uint8_t role = Byte(payload, 5);
  const size_t length = Byte(payload, 6);
  if (role < static_cast<uint8_t>(Role::Player) || role > static_cast<uint8_t>(Role::KnownLobby))
    return Fail(why, "unknown role");
  // The lobby's hello has no code; a seat's has one.
  const bool lobby = role == static_cast<uint8_t>(Role::Lobby) || role == static_cast<uint8_t>(Role::KnownLobby);
  const size_t least = lobby ? 0 : 1;
  const size_t most = lobby ? 0 : MaxCodeLength;
  // The size must match exactly, so bytes after the code are refused as well as a code cut short.
  if (length < least || length > most || payload.size() != HelloHead + length)
    return Fail(why, "code length out of bounds");
  h.Kind = static_cast<Role>(role);
  h.Code = std::string(payload.substr(HelloHead));
  if (!Printable(h.Code)) return Fail(why, "code not printable");
  // Assigned only after the last check, so a hello that fails leaves the caller's value as it was.
  hello = std::move(h);
  return true;
}

bool DecodeWelcome(std::string_view payload, Welcome& welcome, std::string& why) {
  if (payload.size() != 3) return Fail(why, "welcome of the wrong length");
  if (Byte(payload, 0) != stream::ProtocolVersion) return Fail(why, "welcome of another protocol version");
  const uint8_t role = Byte(payload, 1), side = Byte(payload, 2);
  // A role is accepted only with a side that suits it: 1 or 2 for a player, 0 for a watcher or the
  // lobby. KnownLobby may stand in a hello but not in a welcome.
  const bool player = role == static_cast<uint8_t>(Role::Player) && (side == 1 || side == 2);
  const bool watcher = role == static_cast<uint8_t>(Role::Watcher) && side == 0;
  const bool lobby = role == static_cast<uint8_t>(Role::Lobby) && side == 0;
  if (!player && !watcher && !lobby) return Fail(why, "welcome to an unknown seat");
  welcome.Kind = static_cast<Role>(role);
  welcome.Side = side;
  return true;
}

bool DecodeNotice(std::string_view payload, Notice& notice, std::string& why) {
  // A reason byte alone is enough; the text is then empty.
  if (payload.empty() || payload.size() > 1 + MaxNoticeText) return Fail(why, "notice of the wrong length");
  if (!Printable(payload.substr(1))) return Fail(why, "notice text not printable");
  notice.Reason = Byte(payload, 0);
  notice.Text = std::string(payload.substr(1));
  return true;
}

std::string ProofMessage(std::string_view challenge) {
  static constexpr char Context[] = "Brickduel lobby key proof";
  std::string message(Context, sizeof Context);  // its NUL ends the context
  message.append(challenge);
  return message;
}

std::string ProofPayload(const KeyProof& proof) {
  std::string out(1, static_cast<char>(proof.Kind));
  out.push_back(static_cast<char>(proof.Public.size()));
  out.append(proof.Public);
  out.push_back(static_cast<char>(proof.Signature.size()));
  out.append(proof.Signature);
  return out;
}

bool DecodeProof(std::string_view payload, KeyProof& proof, std::string& why) {
  if (payload.size() < 2 || payload.size() > MaxProofPayload) return Fail(why, "proof of the wrong length");
  const size_t keyLength = Byte(payload, 1);
  // The 3 counts the kind and both length bytes, so past this test the signature's length byte can
  // be read. With a 32-byte key and a 64-byte signature it is byte 34, and the payload is 99
  // bytes.
  if (keyLength == 0 || payload.size() < 3 + keyLength) return Fail(why, "proof's key cut short");
  const size_t signatureLength = Byte(payload, 2 + keyLength);
  if (signatureLength == 0 || payload.size() != 3 + keyLength + signatureLength)
    return Fail(why, "proof's signature of the wrong length");
  proof.Kind = Byte(payload, 0);
  proof.Public = std::string(payload.substr(2, keyLength));
  proof.Signature = std::string(payload.substr(3 + keyLength));
  return true;
}

bool DecodeChallenge(std::string_view payload, std::string& challenge, std::string& why) {
  if (payload.size() != ChallengeBytes) return Fail(why, "challenge of the wrong length");
  challenge = std::string(payload);
  return true;
}

PeerMessage ReadPeerMessage(std::string_view bytes, PeerStage stage) {
  if (bytes.empty()) return {};
  const auto type = static_cast<stream::MessageType>(bytes[0]);
  size_t least = 0, most = 0;  // the payload lengths this message may have
  // The type is judged from the first byte, before the header is whole, so a message that does not
  // belong to this stage is refused at once.
  if (stage == PeerStage::AwaitHello && type == stream::MessageType::Hello) {
    least = sizeof Magic + 1;
    most = MaxHello;
  } else if (stage == PeerStage::Player && type == stream::MessageType::Actions) {
    least = most = 3;
  } else if (stage == PeerStage::Player && type == stream::MessageType::Echo) {
    least = most = 2;
  } else if (stage == PeerStage::Lobby && type == stream::MessageType::Keys) {
    least = 1;
    most = MaxKeysPayload;
  } else if (stage == PeerStage::AwaitProof && type == stream::MessageType::Proof) {
    least = 2;
    most = MaxProofPayload;
  } else {
    return Bad(stage == PeerStage::AwaitHello ? "a client speaks first with its hello" : "unexpected message");
  }
  if (bytes.size() < stream::MessageHeader) return {};
  const size_t length = PayloadLength(bytes);
  // Tested before waiting for the payload, so an oversized claim is refused now and not buffered
  // for.
  if (length < least || length > most) return Bad("message length out of bounds");
  if (bytes.size() < stream::MessageHeader + length) return {};
  PeerMessage message;
  // Counts header and payload, so the next message, if one has come, starts at this offset.
  message.Used = stream::MessageHeader + length;
  const std::string_view payload = bytes.substr(stream::MessageHeader, length);
  if (type == stream::MessageType::Actions) {
    message.What = PeerRead::Actions;
    message.Actions = static_cast<Commands>(Byte(payload, 0));
    message.Number = static_cast<uint16_t>(Byte(payload, 1) | Byte(payload, 2) << 8);
    return message;
  }
  if (type == stream::MessageType::Echo) {
    message.What = PeerRead::Echo;
    message.Number = static_cast<uint16_t>(Byte(payload, 0) | Byte(payload, 1) << 8);
    return message;
  }
  if (type == stream::MessageType::Keys) {
    message.What = PeerRead::Keys;
    message.Keys = std::string(payload);
    return message;
  }
  if (type == stream::MessageType::Proof) {
    message.What = DecodeProof(payload, message.Proof, message.Why) ? PeerRead::Proof : PeerRead::Bad;
    return message;
  }
  // Only a hello gets this far, as the other accepted types have returned above.
  message.What = DecodeHello(payload, message.Greeting, message.Why) ? PeerRead::Hello : PeerRead::Bad;
  return message;
}

}  // namespace net
