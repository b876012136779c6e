// The door on the game's port: native clients speaking the session
// protocol, their hello asking for the lobby, and browsers (the page's
// files over HTTP, its viewer over a WebSocket carrying the same session):
// net/door.h tells them apart (native.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/door.h"
#include "net/wire.h"
#include "server/internal.h"
#include "server/session.h"
#include "server/tls.h"

namespace server {

class NativeDoor : public Door {
 public:
  explicit NativeDoor(Hub& hub);
  ~NativeDoor() override;
  // Browsers over TLS: a connection whose first byte opens a TLS handshake
  // gets TLS; plain HTTP is sent to https; native clients stay plain.
  // The context outlives the door; set before connections come.
  void UseTls(const TlsContext* context) { Tls = context; }
  // Files served beside the page (the kept games'); set before connections come.
  void ServeFiles(std::shared_ptr<const net::Fetch> fetch) { Files = std::move(fetch); }
  // Behind reverse proxies: a browser's connection from one of proxies
  // (canonical addresses) is known by the client address its request
  // forwards, for every limit and log line; origins: the page's public
  // ones (net::ws::ParseOrigin's form). Set before Listen.
  void BehindProxies(const std::vector<std::string>& proxies, const std::vector<std::string>& origins);
  // False with a one-line reason when the address cannot be listened on.
  bool Listen(const std::string& address, uint16_t port, std::string& error);
  uint16_t ListeningPort() const { return Port; }

  void Watch(std::vector<pollfd>& fds) override;
  void Serve(const pollfd* fds, size_t count, uint64_t nowMs) override;
  uint64_t WakeAt() const override;
  void Stop(std::string_view line) override;
  bool Drained() const override;
  uint64_t Frames() const { return FramesSent; }

 private:
  struct Conn : Session {
    NativeDoor* Owner = nullptr;
    int Fd = -1;
    std::string Address;
    net::Door Way{true};    // native, or a browser's page or WebSocket
    bool Sniffed = true;    // with TLS: its first byte said whether it speaks TLS
    bool ViaProxy = false;  // from a trusted proxy, its client's address not yet read
    std::unique_ptr<TlsLink> Secure;
    bool Admitted = false;  // counted by the hub's limits until dropped
    bool Live = false;      // welcomed: the hub knows it
    KeyChallenge Challenge;  // sent to a client with a key, until it answers
    bool Closing = false;   // its last bytes are on their way
    bool Broken = false;    // a send failed: dropped at the end of Serve
    uint64_t OpenedMs = 0, CloseBy = 0;
    std::string In, Out;
    size_t OutAt = 0;
    std::unique_ptr<stream::Deflater> Zip;
    stream::Page Sent = stream::BlankPage();
    bool SentAny = false;
    stream::Page Want = stream::BlankPage();
    bool WantNew = false;
    std::vector<stream::Tone> Tones;
    uint32_t Ms = 0;

    void Show(const stream::Page& page, const std::vector<stream::Tone>& tones, uint32_t ms) override;
    void Close(std::string_view line) override;
  };

  void Accept(uint64_t nowMs);
  bool Sniff(Conn& conn);
  bool Write(Conn& conn);
  void Read(Conn& conn, uint64_t nowMs);
  // A proxied browser's request is whole: the connection is counted
  // under its client's address from now on; false when that is refused.
  bool Forwarded(Conn& conn);
  void Hello(Conn& conn, const net::Hello& hello, uint64_t nowMs);
  void Proof(Conn& conn, const net::KeyProof& proof, uint64_t nowMs);
  // algorithm: the key's ("" for a guest).
  void Welcome(Conn& conn, const std::string& fingerprint, const std::string& algorithm = "");
  void Refuse(Conn& conn, net::Refusal reason, const std::string& line);
  void Say(Conn& conn, stream::MessageType type, std::string_view line);
  void Closing(Conn& conn);
  void Gone(Conn& conn);
  void Drop(Conn& conn);
  void Send(Conn& conn);
  void Queue(Conn& conn, std::string_view message);
  void Flush(Conn& conn);

  Hub& Owner;
  const TlsContext* Tls = nullptr;
  std::shared_ptr<const net::ws::Site> Site;  // what a browser's Host may name
  std::shared_ptr<const net::Fetch> Files;
  std::shared_ptr<const std::vector<std::string>> Proxies;
  std::vector<std::string> Origins;
  int Listener = -1;
  uint16_t Port = 0;
  std::vector<std::unique_ptr<Conn>> Conns;
  std::vector<Conn*> Order;
  uint64_t FramesSent = 0;
};

}  // namespace server
