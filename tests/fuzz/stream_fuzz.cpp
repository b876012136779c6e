// Fuzz target: bytes as a viewer of the screen stream receives them. They
// are split into messages; every frame either is refused with a reason or
// decodes into cells inside the page, applies to a page, and encodes back
// to exactly its own bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "stream/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  stream::Page page = stream::BlankPage();
  for (;;) {
    stream::Message message;
    size_t used = 0;
    if (stream::ReadMessage(bytes, message, used) != stream::ReadResult::Message) break;
    if (used < stream::MessageHeader || used > bytes.size()) std::abort();
    bytes.remove_prefix(used);
    if (message.Type != static_cast<uint8_t>(stream::MessageType::Frame)) continue;
    stream::Frame frame;
    std::string error;
    if (!stream::DecodeFrame(message.Payload, frame, error)) {
      if (error.empty()) std::abort();
      continue;
    }
    stream::ApplyFrame(page, frame);
    if (stream::EncodeFrame(frame) != message.Payload) {
      std::fprintf(stderr, "stream_fuzz: a frame does not encode back to its bytes\n");
      std::abort();
    }
  }
  return 0;
}
