// The host's one port has three doors, told apart by a connection's first
// bytes: a native client (its hello), a browser asking for the page (a GET
// of one of the page's files), and a browser's viewer (a GET that upgrades
// to a WebSocket on PlayPath). A WebSocket carries exactly the bytes of a
// native session, in binary messages split anywhere, so past its door a
// browser is one more client of the same session code: the same hello,
// codes, limits and guards. docs/protocol.md says the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"
#include "net/websocket.h"

namespace net {

constexpr std::string_view PlayPath = "/play";
// Where a server's door sends a browser asking for "/": the page, told by
// its address to join the lobby.
constexpr std::string_view LobbyAddress = "/index.html#lobby";
// A page's file is sent within this time, then the connection closes.
constexpr uint64_t PageAnswerMs = 10000;
constexpr size_t MaxPageFile = 16 << 20;
// Page answers on their way at once (a browser asks for a page's files
// side by side); more are told to try again, so queued files stay few.
constexpr long MaxPageAnswers = 6;
// Pongs wait no longer once this much is queued for a client.
constexpr size_t PongRoom = 65536;

// A file a server serves beside the page, its body made a piece at a time
// as the connection drains, so a large one never sits in memory.
class Body {
 public:
  virtual ~Body() = default;
  // Appends at most about `most` more bytes to out; false once all are given.
  virtual bool More(std::string& out, size_t most) = 0;
};
// Answers a GET (or HEAD) the page's files do not: appends the answer's
// head (and any short body) to out, and hands a longer body to come in
// body; false: not a target it serves.
using Fetch = std::function<bool(const http::Request& request, std::string& out, std::unique_ptr<Body>& body)>;

class Door {
 public:
  enum class Kind : uint8_t { Unknown, Native, Http, WebSocket, Answered, Closed };

  // A server's door (lobbyAtRoot) leads "/" to LobbyAddress; a host's
  // serves the page there as it is. A browser's WebSocket must come from
  // a page of `site` (none: a loopback listener's).
  explicit Door(bool lobbyAtRoot = false, std::shared_ptr<const ws::Site> site = nullptr)
      : LobbyAtRoot(lobbyAtRoot), Where(std::move(site)) {}
  // A port that serves browsers over TLS answers plain HTTP with a
  // redirect to the same place over https (a native session is unchanged).
  void RedirectToHttps() { ToHttps = true; }
  // Targets beside the page's files, asked first (a server's kept games).
  void Serves(std::shared_ptr<const Fetch> fetch) { Fetcher = std::move(fetch); }
  // A body on its way: appends its next piece to out (at most about
  // `most`); false once it has all gone (or there is none).
  bool Refill(std::string& out, size_t most);
  // The connection comes from a reverse proxy the server trusts (these
  // are all it trusts, canonical): the request's forwarded client address
  // is read (net/forwarded.h).
  void TrustForwarded(std::shared_ptr<const std::vector<std::string>> proxies) { Proxies = std::move(proxies); }
  // The client's address the trusted proxy forwarded, once the request
  // is whole; "" for none.
  const std::string& ForwardedFor() const { return Client; }

  // Takes the client's bytes: the session's go to in, the door's own
  // (answers to HTTP, the handshake's, pongs, closes) to out.
  void Take(std::string_view bytes, std::string& in, std::string& out);
  // Reads at most `most` bytes from the socket and takes them; false at
  // the end of the connection.
  bool Receive(int fd, std::string& in, std::string& out, size_t most);
  // Makes the session's bytes appended to out from `from` on ready for
  // this door's wire: one binary message on a WebSocket; for a browser
  // whose request is still coming, the host's refusal (the only message
  // it sends before a hello) as an HTTP answer.
  void Wrap(std::string& out, size_t from) const;
  // The host's last words are queued: a WebSocket's close follows them,
  // and nothing more is taken.
  void Last(std::string& out);
  // The door has said its last (a page or a refusal answered, a WebSocket
  // closed): the host sends what is queued and closes.
  bool Ended() const { return State == Kind::Answered || State == Kind::Closed; }
  // How long a closing connection may take to get its last bytes.
  uint64_t LingerMs(uint64_t usual) const { return Page != nullptr ? PageAnswerMs : usual; }
  Kind Is() const { return State; }

 private:
  void TakeRequest(std::string_view bytes, std::string& in, std::string& out);
  void TakeFrames(std::string_view bytes, std::string& in, std::string& out);
  void AnswerPage(const http::Request& request, std::string& out);

  bool LobbyAtRoot = false;
  bool ToHttps = false;
  std::shared_ptr<const ws::Site> Where;
  std::shared_ptr<const Fetch> Fetcher;
  std::unique_ptr<Body> Sending;  // the rest of an answer's body
  std::shared_ptr<const std::vector<std::string>> Proxies;
  std::string Client;
  Kind State = Kind::Unknown;
  std::string Sniffed;  // the first bytes, until they tell
  http::Parser Request;
  ws::Reader Frames;
  // Held while a page's answer is on its way: the connections holding
  // one are counted by it, however they are moved, until they close.
  std::shared_ptr<const int> Page;
};

// ---- pagefiles.cpp: the built page ------------------------------------------------------
// The folder of the built page, found from the program's own place only:
// web/ beside it (a build tree) or ../share/brickduel/web/ (installed);
// "" when neither holds an index.html.
std::string PageFolder();
// Tests only: the page's folder ("" for none); Unset looks again.
void SetPageFolder(const std::string& folder);
void UnsetPageFolder();
// The answer to a GET of target: one of the page's few files by its fixed
// name ("/" is index.html), or 404. No part of the target reaches a path.
std::string PageAnswer(std::string_view target);
// The host's greeting's lines for browsers: the links a friend opens (the
// code in the fragment, which a browser never sends), or how to build the page.
std::string PageLinks(const std::string& reach, const std::string& joinCode, const std::string& watchCode,
                      int remoteSide);

}  // namespace net
