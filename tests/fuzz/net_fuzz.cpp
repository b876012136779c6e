// Fuzz target: bytes from the network, as the host reads a client's and as
// a viewer reads the host's. Byte 0: bit 0 picks the side (0 the host, 1 a
// viewer); the viewer takes the rest in pieces of 1 + (byte 0 >> 2) bytes,
// as they are when bit 1 is set, else with what follows the first message
// compressed here as a host would (so the fuzzer reaches the frames).
// The host takes a hello, then a player's or a watcher's messages, and
// refuses anything else with a reason; a viewer's page stays on the page,
// its input stays bounded, and any ending is one line of printable ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/internal.h"

namespace {

void Check(bool good, const char* what) {
  if (good) return;
  std::fprintf(stderr, "net_fuzz: %s\n", what);
  std::abort();
}

bool Printable(const std::string& text) {
  for (char c : text) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}

void AsHost(std::string_view bytes) {
  net::PeerStage stage = net::PeerStage::AwaitHello;
  for (;;) {
    const net::PeerMessage message = net::ReadPeerMessage(bytes, stage);
    if (message.What == net::PeerRead::NeedMore) return;
    if (message.What == net::PeerRead::Bad) {
      Check(!message.Why.empty(), "a refusal without a reason");
      return;
    }
    Check(message.Used >= stream::MessageHeader + 1 && message.Used <= bytes.size(), "a message out of its bytes");
    if (message.What == net::PeerRead::Hello) {
      Check(stage == net::PeerStage::AwaitHello, "a hello after the hello");
      const net::Hello& hello = message.Greeting;
      if (hello.Version == stream::ProtocolVersion) {
        Check(!hello.Code.empty() && hello.Code.size() <= net::MaxCodeLength, "a code out of bounds");
        Check(Printable(hello.Code), "a code not printable");
      }
      stage = hello.Kind == net::Role::Player ? net::PeerStage::Player : net::PeerStage::Watcher;
    } else {
      Check(stage == net::PeerStage::Player, "actions from someone not a player");
      Check((message.Actions & ~PlayerCommandMask) == 0, "actions beyond the eight");
    }
    bytes.remove_prefix(message.Used);
  }
}

void AsViewer(std::string_view bytes, size_t piece) {
  net::ViewerState viewer;
  uint64_t now = 0;
  while (!bytes.empty()) {
    const std::string_view chunk = bytes.substr(0, piece);
    bytes.remove_prefix(chunk.size());
    net::FeedViewer(viewer, chunk, now += 7);
    Check(viewer.In.size() < stream::MessageHeader + stream::MaxPayload + piece, "the viewer's input grows");
    const stream::Page& page = viewer.Page;
    Check(page.CursorColumn >= 1 && page.CursorColumn <= 80 && page.CursorLine >= 1 && page.CursorLine <= 25,
          "the cursor off the page");
    if (viewer.At == net::ViewerState::Stage::Ended) {
      Check(!viewer.End.empty() && Printable(viewer.End), "an ending that is not one printable line");
    }
    uint16_t hz;
    while (viewer.Tones.TakeDue(now, hz)) {
    }
  }
}

// The first message as it is, the rest compressed.
std::string SqueezedAfterFirst(std::string_view bytes) {
  stream::Message message;
  size_t used = 0;
  if (stream::ReadMessage(bytes, message, used) != stream::ReadResult::Message) return std::string(bytes);
  std::string out(bytes.substr(0, used));
  stream::Deflater squeezer;
  squeezer.Add(bytes.substr(used), out, stream::Flush::Partial);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!(data[0] & 1)) {
    AsHost(bytes);
  } else if (data[0] & 2) {
    AsViewer(bytes, 1 + (data[0] >> 2));
  } else {
    AsViewer(SqueezedAfterFirst(bytes), 1 + (data[0] >> 2));
  }
  return 0;
}
