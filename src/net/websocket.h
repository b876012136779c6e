// The server's side of the WebSocket protocol (RFC 6455): the opening
// handshake's answer, the reader of a client's frames and the writer of the
// server's. Pure: bytes in, bytes and verdicts out; frames may come in
// pieces of any size. Only binary messages carry data here: a text
// message, an extension or a frame beyond the bounds closes the connection
// with the status the RFC gives for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"

namespace net::ws {

constexpr size_t MaxPayload = 65536;      // a data frame's payload
constexpr size_t MaxControlPayload = 125;

enum class Opcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Close statuses sent here.
enum Status : uint16_t {
  Normal = 1000,
  ProtocolError = 1002,
  Unsupported = 1003,  // a text message
  BadData = 1007,      // a close reason that is not UTF-8
  TooBig = 1009,
};

// ---- sha1.cpp ---------------------------------------------------------------------
// The 20 bytes of the SHA-1 digest (FIPS 180-4): the handshake's only use.
std::string Sha1(std::string_view bytes);
std::string Base64(std::string_view bytes);
// The 16 bytes a base64 text stands for, or false (the key's only shape).
bool DecodeKey(std::string_view text, std::string& bytes);

// ---- websocket.cpp: the handshake -------------------------------------------------------
// Sec-WebSocket-Accept for a Sec-WebSocket-Key.
std::string AcceptKey(std::string_view key);
// The request asks to become a WebSocket (Upgrade: websocket).
bool WantsUpgrade(const http::Request& request);
// What a host answers to: the address it listens on ("" for loopback, as
// net::ListenOn reads it; "0.0.0.0" or "::" for every address of the
// machine) and the names it was given (any case). A browser's request must
// name one of them in its Host, so that a page whose own name was pointed
// at this machine (DNS rebinding) is refused.
struct Site {
  std::string Address;
  std::vector<std::string> Names;
  // Public origins the page is also served from (as ParseOrigin gives
  // them): a reverse proxy's; their names count among Names.
  std::vector<std::string> Origins = {};
};
// An origin as a browser sends it ("https://play.example.org:8443"):
// http or https, a name or an address, a port; no path. normalized: lower
// case, the scheme's own port left out. False when it is not one.
bool ParseOrigin(std::string_view text, std::string& normalized);
// A Host header's value names this site: one of its names, or an address
// literal it listens on (any literal when it listens on every address or
// on a name, as a literal cannot be rebound); "localhost" when it listens
// on loopback or everywhere. Its port is not checked: a forwarded port may
// differ from ours.
bool HostAllowed(std::string_view host, const Site& site);
// A page may connect when it names no origin (not a browser: nothing to
// check), or when its Host names this site and its origin, parsed whole,
// is exactly that host and port (the page this host served), one of the
// site's Origins (the page a proxy served), or a loopback address at any
// port (a page served on this machine).
bool OriginAllowed(const http::Request& request, const Site& site);

struct Handshake {
  bool Accepted = false;
  std::string Answer;  // 101 with the accept key, or the refusal's whole answer
  std::string Why;     // for a refusal
};
// Checks a GET of `path` that asks for version 13 with a well-formed key,
// on behalf of an allowed origin.
Handshake AnswerUpgrade(const http::Request& request, std::string_view path, const Site& site);

// ---- websocket.cpp: frames -----------------------------------------------------------
// A whole unmasked frame from the server.
std::string Frame(Opcode opcode, std::string_view payload);
// A close frame: the status and a short reason (cut to fit a control frame).
std::string CloseFrame(uint16_t status, std::string_view reason);
// Puts a binary frame's header in front of out's bytes from `from` on, so
// that they go as one message.
void WrapBinary(std::string& out, size_t from);

// Reads a client's frames as they come: every client frame is masked; data
// comes in binary messages, fragmented or not, with control frames between
// the fragments. Feed appends the messages' bytes to data (no message
// boundaries: the stream they carry has its own) and the frames to send
// back to reply: a pong for each ping, and at the end the answer to a
// close or a close of our own for a fault. Once it has Ended it takes
// nothing more.
class Reader {
 public:
  void Feed(std::string_view bytes, std::string& data, std::string& reply);
  bool Ended() const { return Over; }
  // The close status sent (0 until Ended) and, for a fault, a short reason.
  uint16_t Sent() const { return SentStatus; }
  const std::string& Why() const { return Reason; }
  // True once the client sent a close of its own.
  bool ClientClosed() const { return PeerClosed; }

 private:
  size_t ReadHeader(std::string_view bytes, std::string& reply);
  void Control(std::string& reply);
  void Fail(uint16_t status, const char* why, std::string& reply);

  bool Over = false;
  bool PeerClosed = false;
  uint16_t SentStatus = 0;
  std::string Reason;
  std::string Head;  // a header that has not all come
  bool InFrame = false;
  Opcode Kind = Opcode::Binary;
  bool Final = true;
  uint64_t Left = 0;  // payload bytes still to come
  uint8_t Mask[4] = {};
  size_t MaskAt = 0;
  bool InMessage = false;  // a binary message awaits its continuation
  std::string ControlBody;
};

}  // namespace net::ws
