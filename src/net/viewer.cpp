// What a viewer makes of the host's bytes: the welcome or a refusal, then
// (compressed) frames applied to the page with their tones scheduled, until
// a bye. Any malformed message ends the session with a reason; nothing from
// the host is ever shown but as cells of the page or as a checked line of
// text.
#include "net/internal.h"

namespace net {

namespace {

constexpr size_t InflateChunk = 16384;

// The host's text is printable ASCII (checked by DecodeNotice).
void EndWith(ViewerState& viewer, std::string why) {
  viewer.At = ViewerState::Stage::Ended;
  viewer.End = std::move(why);
}

void Malformed(ViewerState& viewer, const std::string& why) {
  EndWith(viewer, "the host sent a malformed message (" + why + ")");
}

void ApplyFrame(ViewerState& viewer, std::string_view payload, uint64_t nowMs) {
  stream::Frame frame;
  std::string why;
  if (!stream::DecodeFrame(payload, frame, why)) return Malformed(viewer, why);
  stream::ApplyFrame(viewer.Page, frame);
  viewer.PageChanged = true;
  for (const stream::Tone& tone : frame.Tones) viewer.Tones.Add(tone, nowMs);
}

// Only a player is told of its piece, and only of its own side.
void TakePiece(ViewerState& viewer, std::string_view payload) {
  std::string why;
  PieceReport report;
  if (viewer.Seat.Kind != Role::Player) return Malformed(viewer, "a piece report to a watcher");
  if (!DecodePiece(payload, report, why)) return Malformed(viewer, why);
  if (report.Side != viewer.Seat.Side) return Malformed(viewer, "a piece report for the other side");
  viewer.Piece = report;
  viewer.PieceCame = true;
  viewer.PageChanged = true;
}

void TakeNotice(ViewerState& viewer, std::string_view payload, bool refused) {
  Notice notice;
  std::string why;
  if (!DecodeNotice(payload, notice, why)) return Malformed(viewer, why);
  viewer.Refused = refused;
  viewer.SaidBye = !refused;
  const std::string text = notice.Text.empty() ? "no reason given" : notice.Text;
  EndWith(viewer, refused ? "the host refused: " + text : text);
}

void TakeMessage(ViewerState& viewer, const stream::Message& message, uint64_t nowMs) {
  const auto type = static_cast<stream::MessageType>(message.Type);
  const bool welcomed = viewer.At == ViewerState::Stage::Viewing;
  if (type == stream::MessageType::Refused) return TakeNotice(viewer, message.Payload, !welcomed);
  if (type == stream::MessageType::Bye && welcomed) return TakeNotice(viewer, message.Payload, false);
  if (type == stream::MessageType::Frame && welcomed) return ApplyFrame(viewer, message.Payload, nowMs);
  // One challenge, before the welcome; the client answers it (client.cpp).
  if (type == stream::MessageType::Challenge && !welcomed && viewer.Challenge.empty() && !viewer.Answered) {
    std::string why;
    if (!DecodeChallenge(message.Payload, viewer.Challenge, why)) return Malformed(viewer, why);
    viewer.Answered = true;
    return;
  }
  if (type == stream::MessageType::Piece && welcomed) return TakePiece(viewer, message.Payload);
  if (type == stream::MessageType::Echo && welcomed && viewer.Seat.Kind == Role::Player && message.Payload.size() == 2) {
    viewer.Echo = std::string(message.Payload);
    return;
  }
  if (type == stream::MessageType::Welcome && !welcomed) {
    std::string why;
    if (!DecodeWelcome(message.Payload, viewer.Seat, why)) return Malformed(viewer, why);
    viewer.At = ViewerState::Stage::Viewing;
    return;
  }
  Malformed(viewer, "unexpected message");
}

// Takes the whole messages at the start of viewer.In. The welcome ends
// the plain part: what follows it comes compressed.
void TakeMessages(ViewerState& viewer, uint64_t nowMs) {
  const bool welcomed = viewer.At == ViewerState::Stage::Viewing;
  size_t at = 0;
  while (viewer.At != ViewerState::Stage::Ended && (viewer.At == ViewerState::Stage::Viewing) == welcomed) {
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

// Inflates a chunk at a time, taking the messages of each before the next,
// so however well the bytes compress, little is held at once.
void TakeCompressed(ViewerState& viewer, std::string_view bytes, uint64_t nowMs) {
  viewer.Unzip->Give(bytes);
  for (;;) {
    std::string why;
    const stream::Inflater::Result result = viewer.Unzip->Take(viewer.In, InflateChunk, why);
    if (result == stream::Inflater::Result::Bad) return Malformed(viewer, "bad compressed data: " + why);
    TakeMessages(viewer, nowMs);
    if (viewer.At == ViewerState::Stage::Ended) return;
    if (result == stream::Inflater::Result::End) return Malformed(viewer, "the compressed stream ended");
    if (result == stream::Inflater::Result::NeedInput) return;
  }
}

}  // namespace

void FeedViewer(ViewerState& viewer, std::string_view bytes, uint64_t nowMs) {
  if (viewer.At == ViewerState::Stage::Ended) return;
  if (viewer.At == ViewerState::Stage::Viewing) return TakeCompressed(viewer, bytes, nowMs);
  viewer.In.append(bytes);
  TakeMessages(viewer, nowMs);
  if (viewer.At != ViewerState::Stage::Viewing) return;
  viewer.Unzip = std::make_unique<stream::Inflater>();
  std::string rest;
  rest.swap(viewer.In);
  TakeCompressed(viewer, rest, nowMs);
}

}  // namespace net
