// What a viewer makes of the host's bytes: the welcome or a refusal, then
// frames applied to the page with their tones scheduled, until a bye. Any
// malformed message ends the session with a reason; nothing from the host
// is ever shown but as cells of the page or as a checked line of text.
#include "net/internal.h"

namespace net {

namespace {

// The host's text is printable ASCII (checked by DecodeNotice).
void EndWith(ViewerState& viewer, std::string why) {
  viewer.At = ViewerState::Stage::Ended;
  viewer.End = std::move(why);
}

void Malformed(ViewerState& viewer, const std::string& why) {
  EndWith(viewer, "the host sent a malformed message (" + why + ")");
}

void TakeFrame(ViewerState& viewer, std::string_view payload, uint64_t nowMs) {
  stream::Frame frame;
  std::string why;
  if (!stream::DecodeFrame(payload, frame, why)) return Malformed(viewer, why);
  stream::ApplyFrame(viewer.Page, frame);
  viewer.PageChanged = true;
  for (const stream::Tone& tone : frame.Tones) viewer.Tones.Add(tone, nowMs);
}

void TakeNotice(ViewerState& viewer, std::string_view payload, bool refused) {
  Notice notice;
  std::string why;
  if (!DecodeNotice(payload, notice, why)) return Malformed(viewer, why);
  viewer.Refused = refused;
  const std::string text = notice.Text.empty() ? "no reason given" : notice.Text;
  EndWith(viewer, refused ? "the host refused: " + text : text);
}

void TakeMessage(ViewerState& viewer, const stream::Message& message, uint64_t nowMs) {
  const auto type = static_cast<stream::MessageType>(message.Type);
  const bool welcomed = viewer.At == ViewerState::Stage::Viewing;
  if (type == stream::MessageType::Refused) return TakeNotice(viewer, message.Payload, !welcomed);
  if (type == stream::MessageType::Bye && welcomed) return TakeNotice(viewer, message.Payload, false);
  if (type == stream::MessageType::Frame && welcomed) return TakeFrame(viewer, message.Payload, nowMs);
  if (type == stream::MessageType::Welcome && !welcomed) {
    std::string why;
    if (!DecodeWelcome(message.Payload, viewer.Seat, why)) return Malformed(viewer, why);
    viewer.At = ViewerState::Stage::Viewing;
    return;
  }
  Malformed(viewer, "unexpected message");
}

}  // namespace

void FeedViewer(ViewerState& viewer, std::string_view bytes, uint64_t nowMs) {
  if (viewer.At == ViewerState::Stage::Ended) return;
  viewer.In.append(bytes);
  size_t at = 0;
  while (viewer.At != ViewerState::Stage::Ended) {
    stream::Message message;
    size_t used = 0;
    const stream::ReadResult read = stream::ReadMessage(std::string_view(viewer.In).substr(at), message, used);
    if (read == stream::ReadResult::NeedMore) break;
    if (read == stream::ReadResult::Bad) {
      Malformed(viewer, "unknown type or length");
      break;
    }
    at += used;
    TakeMessage(viewer, message, nowMs);
  }
  viewer.In.erase(0, at);
}

}  // namespace net
