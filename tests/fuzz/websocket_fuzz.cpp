// Fuzz target: a browser's WebSocket bytes. Byte 0: bits 0-5 the piece
// size less one; bit 7 clear: client frames straight to the frame reader,
// set: a whole connection through a door (the upgrade request, then
// frames). The reader's data, replies and close are the same whatever the
// pieces; the data is never more than came; the replies are whole
// unmasked server frames, pongs and at most one close, last; a handshake
// is answered 101 only with the key's accept value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/door.h"
#include "net/websocket.h"

namespace {

void Check(bool good, const char* what) {
  if (good) return;
  std::fprintf(stderr, "websocket_fuzz: %s\n", what);
  std::abort();
}

// The replies: whole server frames, unmasked, pongs then at most one close.
void CheckReplies(std::string_view reply, bool ended) {
  bool closed = false;
  while (!reply.empty()) {
    Check(!closed, "a frame after the close");
    Check(reply.size() >= 2, "a reply cut short");
    const auto first = static_cast<uint8_t>(reply[0]), second = static_cast<uint8_t>(reply[1]);
    Check(first == 0x8A || first == 0x88, "a reply that is not a pong or a close");
    Check(second <= net::ws::MaxControlPayload, "a control reply too long or masked");
    Check(reply.size() >= 2u + second, "a reply cut short");
    if (first == 0x88) {
      closed = true;
      Check(second != 1, "a close of one byte");
    }
    reply.remove_prefix(2u + second);
  }
  Check(closed == ended, "ended without a close, or a close without the end");
}

void AsReader(std::string_view bytes, size_t piece) {
  net::ws::Reader whole, split;
  std::string data, reply, splitData, splitReply;
  whole.Feed(bytes, data, reply);
  for (size_t at = 0; at < bytes.size(); at += piece) split.Feed(bytes.substr(at, piece), splitData, splitReply);
  Check(data == splitData && reply == splitReply && whole.Sent() == split.Sent(), "the pieces change the reading");
  Check(data.size() <= bytes.size(), "more data than came");
  CheckReplies(reply, whole.Ended());
  Check(whole.Ended() == (whole.Sent() != 0), "a close status without the end");
}

void AsDoor(std::string_view bytes, size_t piece) {
  net::Door door;
  std::string in, out;
  for (size_t at = 0; at < bytes.size(); at += piece) door.Take(bytes.substr(at, piece), in, out);
  Check(in.size() <= bytes.size(), "more session bytes than came");
  if (!out.starts_with("HTTP/1.1 101 ")) {
    Check(door.Is() != net::Door::Kind::WebSocket, "a WebSocket without the handshake's answer");
    return;
  }
  // The accept value is the key's: the request had one, well formed.
  net::http::Parser parser;
  parser.Feed(bytes);
  const std::string* key = parser.Head().Find("Sec-WebSocket-Key");
  Check(parser.State() == net::http::Progress::Done && key != nullptr, "a 101 to no upgrade request");
  std::string nonce;
  Check(net::ws::DecodeKey(*key, nonce), "a 101 to a malformed key");
  const std::string expected = "\r\nSec-WebSocket-Accept: " + net::ws::AcceptKey(*key) + "\r\n\r\n";
  Check(out.find(expected) != std::string::npos, "a 101 without the key's accept value");
  CheckReplies(out.substr(out.find("\r\n\r\n") + 4), door.Is() == net::Door::Kind::Closed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool noPage = (net::SetPageFolder(""), true);  // no files: the fuzzer never reads the disk
  (void)noPage;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t piece = 1 + (data[0] & 0x3F);
  if (data[0] & 0x80) AsDoor(bytes, piece);
  else AsReader(bytes, piece);
  return 0;
}
