// A connection's door (door.h): its first bytes tell a native client from
// a browser; a browser's request is answered with a page's file, a
// refusal, or the WebSocket handshake, after which its frames carry the
// session's bytes both ways.
#include "net/door.h"

#include <algorithm>

#include "net/forwarded.h"
#include "net/internal.h"

namespace net {

namespace {

constexpr std::string_view HttpStart = "GET ";

// A refusal (R) in HTTP's words: busy is 503, anything else 400.
std::string RefusalAnswer(std::string_view message) {
  Notice notice;
  std::string why;
  const bool refusal = message.size() > stream::MessageHeader && message[0] == 'R' &&
                       DecodeNotice(message.substr(stream::MessageHeader), notice, why);
  if (!refusal) return http::PlainAnswer(400, "Not a request this host takes.");
  return http::PlainAnswer(notice.Reason == static_cast<uint8_t>(Refusal::Busy) ? 503 : 400, notice.Text);
}

// A Host a redirect may name: a name or an address and a port, nothing else.
bool PlainHost(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == ':' || c == '[' || c == ']';
    if (!fits) return false;
  }
  return true;
}

// The same host and target over https; 400 without a Host fit to name.
std::string HttpsRedirect(const http::Request& request) {
  const std::string* host = request.Find("Host");
  if (host == nullptr || !PlainHost(*host) || request.Target.empty() || request.Target[0] != '/')
    return http::PlainAnswer(400, "This port serves https: open it as https://.");
  std::string target;
  for (char c : request.Target) {
    if (c > ' ' && c < 127) target.push_back(c);
  }
  return http::Answer(301, {{"Location", "https://" + *host + target}, {"Cache-Control", "no-cache"}}, "");
}

}  // namespace

void Door::Take(std::string_view bytes, std::string& in, std::string& out) {
  if (State == Kind::Unknown) {
    const size_t take = std::min(HttpStart.size() - Sniffed.size(), bytes.size());
    Sniffed.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (!HttpStart.starts_with(Sniffed)) {
      State = Kind::Native;
      in += Sniffed;
    } else if (Sniffed.size() == HttpStart.size()) {
      State = Kind::Http;
      Request.Feed(Sniffed);
    } else {
      return;
    }
    Sniffed.clear();
  }
  switch (State) {
    case Kind::Native: in.append(bytes); return;
    case Kind::Http: return TakeRequest(bytes, in, out);
    case Kind::WebSocket: return TakeFrames(bytes, in, out);
    default: return;  // answered or closed: nothing more is read
  }
}

bool Door::Receive(int fd, std::string& in, std::string& out, size_t most) {
  std::string bytes;
  const bool open = ReceiveSome(fd, bytes, most);
  Take(bytes, in, out);
  return open;
}

void Door::TakeRequest(std::string_view bytes, std::string& in, std::string& out) {
  const size_t before = Request.Used();
  const http::Progress progress = Request.Feed(bytes);
  if (progress == http::Progress::NeedMore) return;
  if (Proxies != nullptr && progress == http::Progress::Done) Client = ForwardedClient(Request.Head(), *Proxies);
  State = Kind::Answered;
  if (progress == http::Progress::Bad) {
    out += http::PlainAnswer(Request.Status(), Request.Why());
  } else if (ToHttps) {
    out += HttpsRedirect(Request.Head());
  } else if (!ws::WantsUpgrade(Request.Head())) {
    AnswerPage(Request.Head(), out);
  } else {
    static const ws::Site loopback;
    const ws::Handshake handshake = ws::AnswerUpgrade(Request.Head(), PlayPath, Where ? *Where : loopback);
    out += handshake.Answer;
    if (handshake.Accepted) State = Kind::WebSocket;
  }
  const std::string_view rest = bytes.substr(Request.Used() - before);
  Request = http::Parser();  // the head is answered: its memory goes
  // A client sends no frame before the answer; any that came are read as frames.
  if (State == Kind::WebSocket) TakeFrames(rest, in, out);
}

void Door::AnswerPage(const http::Request& request, std::string& out) {
  static const auto answers = std::make_shared<const int>(0);
  if (answers.use_count() - 1 >= MaxPageAnswers) {
    out += http::PlainAnswer(503, "Busy: try again in a moment.");
    return;
  }
  Page = answers;
  const std::string_view target = std::string_view(request.Target).substr(0, request.Target.find('?'));
  if (Fetcher != nullptr && (*Fetcher)(request, out, Sending)) return;
  if (LobbyAtRoot && target == "/")
    out += http::Answer(303, {{"Location", std::string(LobbyAddress)}, {"Cache-Control", "no-cache"}}, "");
  else
    out += PageAnswer(request.Target);
}

bool Door::Refill(std::string& out, size_t most) {
  if (Sending == nullptr) return false;
  if (Sending->More(out, most)) return true;
  Sending.reset();
  return false;
}

void Door::TakeFrames(std::string_view bytes, std::string& in, std::string& out) {
  std::string reply;
  Frames.Feed(bytes, in, reply);
  if (Frames.Ended()) {
    State = Kind::Closed;
    out += reply;
  } else if (out.size() < PongRoom) {
    out += reply;  // a client that pings and never reads gets no more pongs
  }
}

void Door::Wrap(std::string& out, size_t from) const {
  if (State == Kind::WebSocket) ws::WrapBinary(out, from);
  else if (State == Kind::Http) out.replace(from, std::string::npos, RefusalAnswer(std::string_view(out).substr(from)));
  else if (State == Kind::Closed) out.resize(from);  // nothing goes after a close
}

void Door::Last(std::string& out) {
  if (State == Kind::WebSocket) out += ws::CloseFrame(ws::Normal, "");
  if (State != Kind::Answered) State = Kind::Closed;
}

}  // namespace net
