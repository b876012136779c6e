// The WebSocket handshake and frames (websocket.h). The reader streams a
// data frame's payload out as it comes, unmasked, so a connection holds at
// most a frame header and a control frame's payload, whatever it is sent.
#include "net/websocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace net::ws {

namespace {

// Decides whether an HTTP request may become a WebSocket, then turns a client's frames into a
// plain byte stream and frames what the server sends. AnswerUpgrade checks the request step by
// step and ends with OriginAllowed, which relies on HostAllowed; both parse hosts with
// ParseAuthority instead of comparing raw text. A Reader keeps its place between calls: Feed
// alternates between ReadHeader, which gathers and checks one header, and unmasking that frame's
// payload, and hands each finished control frame to Control. A protocol fault goes through Fail,
// which queues a close frame and stops the Reader for good.
constexpr std::string_view Guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr uint8_t FinalBit = 0x80, ReservedBits = 0x70, OpcodeBits = 0x0F, MaskBit = 0x80;
constexpr uint8_t Length16 = 126, Length64 = 127;

bool IsControl(Opcode opcode) { return static_cast<uint8_t>(opcode) >= 8; }

// The final bit is set because the server sends each message as one frame. The shortest length
// form is chosen: 125 fits the second byte itself, 126 becomes 126, 0x00, 0x7E, and 65536 takes
// the marker 127 and eight bytes, high byte first.
std::string Header(Opcode opcode, uint64_t length) {
  std::string out(1, static_cast<char>(FinalBit | static_cast<uint8_t>(opcode)));
  if (length < Length16) {
    out.push_back(static_cast<char>(length));
  } else if (length <= 0xFFFF) {
    out.push_back(static_cast<char>(Length16));
    for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
  } else {
    out.push_back(static_cast<char>(Length64));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
  }
  return out;
}

// The statuses a client may close with (RFC 6455 7.4 and the IANA registry):
// never the ones that only report (1005, 1006, 1015) or are reserved.
bool ValidCloseStatus(uint16_t status) {
  return (status >= 1000 && status <= 1003) || (status >= 1007 && status <= 1014) ||
         (status >= 3000 && status <= 4999);
}

// The lead byte gives the number of continuation bytes and the least code point a sequence of that
// length may carry. Overlong forms fail on that minimum: C0 80 decodes to 0, below 0x80.
// Surrogates and codes above 0x10FFFF fail too; empty text passes.
bool ValidUtf8(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t more;
    uint32_t code, least;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      more = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // A sequence takes more + 1 bytes, so one cut off by the end of the text is refused here and
    // the reads below stay in bounds.
    if (text.size() - at <= more) return false;
    for (size_t i = 1; i <= more; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += more + 1;
  }
  return true;
}

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A host and port as a Host header or an origin gives them, parsed whole:
// a name (letters, digits, hyphens, dots between labels), a dotted IPv4
// address or a bracketed IPv6 one, then maybe ":port". Anything else is
// junk and matches nothing.
struct Authority {
  std::string Host;  // lowered; an IPv6 address keeps its brackets
  int Port = -1;     // none given
  // When set, hosts are compared by Address and not by Host, so [::1] and [0:0:0:0:0:0:0:1] are
  // the same host.
  bool IsLiteral = false;
  in6_addr Address{};  // a literal's, IPv4 as IPv4-mapped
};

bool NameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// The index runs one past the end so that the last label is checked by the same branch as those
// before a dot. An empty label fails, which refuses "a..b" and also a trailing dot. Letters must
// be lowered already, as NameChar knows no capitals.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (label == 0 || label > 63) return false;
      label = 0;
    } else if (NameChar(name[i])) {
      ++label;
    } else {
      return false;
    }
  }
  return true;
}

// Expects a fresh Authority and may have set its port or host before it fails, so out is to be
// used only after true.
bool ParseAuthority(std::string_view text, Authority& out) {
  const std::string lowered = Lowered(text);
  std::string_view rest = lowered;
  std::string_view host;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
  } else {
    // Without brackets the host ends at the first colon. A bare "::1" therefore gives an empty
    // host and leaves "::1" to fail as a port.
    host = rest.substr(0, rest.find(':'));
    rest.remove_prefix(host.size());
  }
  if (!rest.empty()) {
    // A colon and one to five digits; the bound keeps the sum at 99999 or less, well within an
    // int, until the range check.
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
    int port = 0;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return false;
    out.Port = port;
  }
  out.Host = std::string(host);
  in_addr v4{};
  if (host.starts_with('[')) {
    const std::string inner(host.substr(1, host.size() - 2));
    out.IsLiteral = inet_pton(AF_INET6, inner.c_str(), &out.Address) == 1;
    return out.IsLiteral;
  }
  if (inet_pton(AF_INET, out.Host.c_str(), &v4) == 1) {
    out.IsLiteral = true;
    out.Address.s6_addr[10] = out.Address.s6_addr[11] = 0xFF;
    std::memcpy(&out.Address.s6_addr[12], &v4, 4);
    return true;
  }
  // A name that only looks numeric ("127.1", "1.2.3.4.5") is no address.
  const bool numeric = host.find_first_not_of("0123456789.") == std::string_view::npos;
  return !numeric && ValidName(host);
}

bool LoopbackLiteral(const in6_addr& a) {
  if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
  return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
}

bool Loopback(const Authority& a) { return a.IsLiteral ? LoopbackLiteral(a.Address) : a.Host == "localhost"; }

// Nothing is looked up: a name never equals an address, even one it would resolve to. Ports are
// left to the caller.
bool SameHost(const Authority& a, const Authority& b) {
  if (a.IsLiteral != b.IsLiteral) return false;
  return a.IsLiteral ? std::memcmp(&a.Address, &b.Address, sizeof a.Address) == 0 : a.Host == b.Host;
}

Handshake Refuse(int status, std::string why, std::vector<std::pair<std::string, std::string>> fields = {}) {
  Handshake refused;
  fields.push_back({"Content-Type", "text/plain; charset=utf-8"});
  // The body must be built before why is moved into the result on the next line.
  refused.Answer = http::Answer(status, fields, why + "\n");
  refused.Why = std::move(why);
  return refused;
}

}  // namespace

// ---- The handshake ----------------------------------------------------------------------

std::string AcceptKey(std::string_view key) { return Base64(Sha1(std::string(key) + std::string(Guid))); }

bool WantsUpgrade(const http::Request& request) { return request.HasToken("Upgrade", "websocket"); }

bool HostAllowed(std::string_view host, const Site& site) {
  Authority named;
  if (!ParseAuthority(host, named)) return false;
  for (const std::string& name : site.Names) {
    Authority given;
    // A configured name that does not parse is passed over, and a port written with it plays no
    // part, since only hosts are compared.
    if (ParseAuthority(name, given) && SameHost(given, named)) return true;
  }
  Authority listened;
  const std::string address = site.Address.empty() ? "127.0.0.1" : site.Address;
  // A bare IPv6 address gets the brackets ParseAuthority needs: "::" becomes "[::]".
  const bool bracketed = address.find(':') != std::string::npos && !address.starts_with('[');
  if (!ParseAuthority(bracketed ? "[" + address + "]" : address, listened)) return false;
  const in6_addr any = IN6ADDR_ANY_INIT;
  const bool everywhere = listened.IsLiteral && (std::memcmp(&listened.Address, &any, sizeof any) == 0 ||
                                                 (IN6_IS_ADDR_V4MAPPED(&listened.Address) &&
                                                  std::memcmp(&listened.Address.s6_addr[12], "\0\0\0\0", 4) == 0));
  if (!listened.IsLiteral) return named.IsLiteral || SameHost(listened, named);
  if (everywhere) return named.IsLiteral || named.Host == "localhost";
  if (Loopback(listened) && Loopback(named)) return true;
  return SameHost(listened, named);
}

bool ParseOrigin(std::string_view text, std::string& normalized) {
  const std::string lowered = Lowered(text);
  std::string_view rest = lowered;
  std::string scheme;
  int defaultPort = 0;
  if (rest.starts_with("https://")) scheme = "https://", defaultPort = 443;
  else if (rest.starts_with("http://")) scheme = "http://", defaultPort = 80;
  else return false;
  rest.remove_prefix(scheme.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);  // as typed in a browser's bar
  Authority authority;
  if (rest.empty() || rest.find('/') != std::string_view::npos || !ParseAuthority(rest, authority)) return false;
  normalized = scheme + authority.Host;
  if (authority.Port >= 0 && authority.Port != defaultPort) normalized += ":" + std::to_string(authority.Port);
  return true;
}

bool OriginAllowed(const http::Request& request, const Site& site) {
  const size_t origins = request.Count("Origin");
  if (origins == 0) return true;
  const std::string* host = request.Find("Host");
  // A repeated Origin or Host is refused, as there would be no telling which one counts. The null
  // test has to come before host is dereferenced at the end of the condition.
  if (origins > 1 || host == nullptr || request.Count("Host") != 1 || !HostAllowed(*host, site)) return false;
  const std::string origin = Lowered(*request.Find("Origin"));
  int defaultPort;
  std::string_view authority;
  if (origin.starts_with("http://")) {
    authority = std::string_view(origin).substr(7), defaultPort = 80;
  } else if (origin.starts_with("https://")) {
    authority = std::string_view(origin).substr(8), defaultPort = 443;
  } else {
    return false;  // "null" (a file, a sandbox) or not an origin
  }
  Authority from, named;
  if (!ParseAuthority(authority, from) || !ParseAuthority(*host, named)) return false;
  // Reached only once the Host header has passed. Returning before the ports are compared lets a
  // page at localhost:3000 join a game on another port.
  if (Loopback(from)) return true;
  std::string normalized;
  if (ParseOrigin(origin, normalized) &&
      std::find(site.Origins.begin(), site.Origins.end(), normalized) != site.Origins.end())
    return true;
  const int fromPort = from.Port < 0 ? defaultPort : from.Port;
  const int namedPort = named.Port < 0 ? defaultPort : named.Port;
  return SameHost(from, named) && fromPort == namedPort;
}

Handshake AnswerUpgrade(const http::Request& request, std::string_view path, const Site& site) {
  if (request.Method != "GET") return Refuse(405, "a WebSocket opens with a GET", {{"Allow", "GET"}});
  if (request.Minor < 1) return Refuse(400, "a WebSocket needs HTTP/1.1");
  if (request.Target != path) return Refuse(404, "no WebSocket here: the game's is " + std::string(path));
  if (!WantsUpgrade(request) || !request.HasToken("Connection", "Upgrade"))
    return Refuse(400, "not a WebSocket upgrade");
  const std::string* version = request.Find("Sec-WebSocket-Version");
  // The count is tested first so that version is dereferenced only when the header is there; the
  // key below is handled the same way.
  if (request.Count("Sec-WebSocket-Version") != 1 || *version != "13")
    return Refuse(426, "only WebSocket version 13 is spoken here", {{"Sec-WebSocket-Version", "13"}});
  const std::string* key = request.Find("Sec-WebSocket-Key");
  std::string nonce;
  if (request.Count("Sec-WebSocket-Key") != 1 || !DecodeKey(*key, nonce))
    return Refuse(400, "a WebSocket key is 16 bytes in base64");
  if (!OriginAllowed(request, site)) return Refuse(403, "a page from another site may not join this game");
  Handshake accepted;
  accepted.Accepted = true;
  accepted.Answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " + AcceptKey(*key) + "\r\n\r\n";
  return accepted;
}

// ---- Frames -------------------------------------------------------------------------------

std::string Frame(Opcode opcode, std::string_view payload) {
  std::string out = Header(opcode, payload.size());
  out.append(payload);
  return out;
}

std::string CloseFrame(uint16_t status, std::string_view reason) {
  std::string payload{static_cast<char>(status >> 8), static_cast<char>(status & 0xFF)};
  // The status takes two of the 125 bytes, which leaves 123 for the reason.
  payload.append(reason.substr(0, MaxControlPayload - 2));
  return Frame(Opcode::Close, payload);
}

void WrapBinary(std::string& out, size_t from) {
  // With nothing after `from` no header is written, so an empty message is never sent.
  if (from >= out.size()) return;
  out.insert(from, Header(Opcode::Binary, out.size() - from));
}

void Reader::Feed(std::string_view bytes, std::string& data, std::string& reply) {
  while (!Over) {
    if (!InFrame) {
      if (bytes.empty()) return;
      bytes.remove_prefix(ReadHeader(bytes, reply));
      continue;
    }
    // Empty input is not a reason to return here: a frame with no payload must finish at once, or
    // an empty ping would get its pong only when more bytes came.
    const size_t take = Left < bytes.size() ? static_cast<size_t>(Left) : bytes.size();
    // A control frame may arrive between the fragments of a message, so its payload is gathered
    // apart and cannot mix into data.
    std::string& to = IsControl(Kind) ? ControlBody : data;
    // MaskAt carries on across calls, so a payload split over several reads keeps its place in the
    // key: payload byte 5, counted from 0, uses Mask[1].
    for (size_t i = 0; i < take; ++i) to.push_back(static_cast<char>(bytes[i] ^ Mask[MaskAt++ & 3]));
    bytes.remove_prefix(take);
    Left -= take;
    if (Left > 0) return;
    InFrame = false;
    if (IsControl(Kind)) Control(reply);
  }
}

// Takes header bytes; once the header is whole, checks it and starts its
// frame. Returns the bytes taken.
size_t Reader::ReadHeader(std::string_view bytes, std::string& reply) {
  size_t used = 0;
  for (;;) {
    // Two bytes are needed to learn the full size, which is then 6 for a short length, 8 for
    // marker 126 and 14 for marker 127, the four mask bytes included.
    size_t need = 2;
    if (Head.size() >= 2) {
      const uint8_t length = static_cast<uint8_t>(Head[1]) & 0x7F;
      need += (length == Length16 ? 2 : length == Length64 ? 8 : 0) + 4;
    }
    if (Head.size() == need) break;
    if (used == bytes.size()) return used;
    Head.push_back(bytes[used++]);
    // The checks below run once, when the second byte arrives, so a bad frame is refused without
    // waiting for its length and mask.
    if (Head.size() != 2) continue;
    // The first two bytes say all but the length and the mask.
    const auto first = static_cast<uint8_t>(Head[0]), second = static_cast<uint8_t>(Head[1]);
    const uint8_t opcode = first & OpcodeBits;
    Final = (first & FinalBit) != 0;
    Kind = static_cast<Opcode>(opcode);
    if (first & ReservedBits) return Fail(ProtocolError, "no extension was agreed", reply), used;
    if (opcode == 1) return Fail(Unsupported, "binary messages only", reply), used;
    const bool known = opcode == 0 || opcode == 2 || opcode == 8 || opcode == 9 || opcode == 10;
    if (!known) return Fail(ProtocolError, "unknown opcode", reply), used;
    if (!(second & MaskBit)) return Fail(ProtocolError, "a client's frames are masked", reply), used;
    // The markers 126 and 127 are above the limit too, so a control frame never gets to an
    // extended length.
    if (IsControl(Kind) && (!Final || (second & 0x7F) > MaxControlPayload))
      return Fail(ProtocolError, "a control frame is whole and short", reply), used;
    if (Kind == Opcode::Continuation && !InMessage)
      return Fail(ProtocolError, "a continuation with no message", reply), used;
    if (Kind == Opcode::Binary && InMessage)
      return Fail(ProtocolError, "a new message before the last one ended", reply), used;
  }
  const uint8_t short7 = static_cast<uint8_t>(Head[1]) & 0x7F;
  const size_t lengthBytes = short7 == Length16 ? 2 : short7 == Length64 ? 8 : 0;
  uint64_t length = short7;
  if (lengthBytes > 0) {
    length = 0;
    for (size_t i = 0; i < lengthBytes; ++i) length = length << 8 | static_cast<uint8_t>(Head[2 + i]);
    // Marker 126 with a length of 100 is refused, and so is marker 127 with 65535, which would
    // have fitted in two bytes.
    const bool minimal = short7 == Length16 ? length >= Length16 : length > 0xFFFF;
    if (!minimal || length >> 63) return Fail(ProtocolError, "a frame length not in its shortest form", reply), used;
  }
  // The limit is for one frame, tested before any of its payload is taken; the fragments of one
  // message may add up to more.
  if (length > MaxPayload) return Fail(TooBig, "a frame longer than 64 KiB", reply), used;
  for (size_t i = 0; i < 4; ++i) Mask[i] = static_cast<uint8_t>(Head[2 + lengthBytes + i]);
  MaskAt = 0;
  Left = length;
  InFrame = true;
  // Control frames leave InMessage alone, so a ping between fragments does not end the message. A
  // fragment without the final bit keeps it open and the final one closes it.
  if (!IsControl(Kind)) InMessage = !Final;
  Head.clear();
  return used;
}

void Reader::Control(std::string& reply) {
  const std::string body = std::move(ControlBody);
  ControlBody.clear();
  if (Kind == Opcode::Ping) {
    reply += Frame(Opcode::Pong, body);
    return;
  }
  if (Kind != Opcode::Close) return;  // a pong answers nothing
  // Set before the body is checked, so ClientClosed is true even when the close is malformed and
  // answered through Fail.
  PeerClosed = true;
  if (body.empty()) {
    reply += CloseFrame(Normal, "");
    Over = true;
    SentStatus = Normal;
    return;
  }
  if (body.size() < 2) return Fail(ProtocolError, "a close with a bad status", reply);
  const auto status = static_cast<uint16_t>(static_cast<uint8_t>(body[0]) << 8 | static_cast<uint8_t>(body[1]));
  if (!ValidCloseStatus(status)) return Fail(ProtocolError, "a close with a bad status", reply);
  if (!ValidUtf8(std::string_view(body).substr(2))) return Fail(BadData, "a close reason that is not UTF-8", reply);
  reply += CloseFrame(status, "");
  Over = true;
  SentStatus = status;
}

// Drops a half-read header or control payload, but what Feed already appended to data stays with
// the caller.
void Reader::Fail(uint16_t status, const char* why, std::string& reply) {
  reply += CloseFrame(status, why);
  Over = true;
  SentStatus = status;
  Reason = why;
  Head.clear();
  ControlBody.clear();
}

}  // namespace net::ws
