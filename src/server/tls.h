// The game's port over TLS (OpenSSL's libssl, only in tls.cpp): the
// certificate and key from PEM files, read at start and again on SIGHUP
// (connections open keep what they began with: no one is dropped), and each
// connection's TLS on its non-blocking socket, which never waits: a
// handshake or a read or write that needs the other direction says so and
// is taken up again when the socket is ready.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace server {

class TlsContext {
 public:
  TlsContext();
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;
  // Reads the certificate (its chain may follow it) and the key; false with
  // one line when a file is missing or unreadable, is not PEM, or the key
  // is not the certificate's. The files are kept for Reload.
  bool Load(const std::string& certificate, const std::string& key, std::string& error);
  // The same files again; on failure the context in use stays as it was.
  bool Reload(std::string& error);
  ssl_ctx_st* Context() const { return Ctx; }

 private:
  std::string CertificateFile, KeyFile;
  ssl_ctx_st* Ctx = nullptr;
};

// TLS's record type for a handshake: the first byte of a client's hello.
constexpr unsigned char TlsHandshakeByte = 0x16;

class TlsLink {
 public:
  TlsLink(const TlsContext& context, int fd);
  ~TlsLink();
  TlsLink(const TlsLink&) = delete;
  TlsLink& operator=(const TlsLink&) = delete;
  // Reads at most `most` bytes of plain text (doing the handshake on the
  // way) and appends them to in; false when the connection ended or failed.
  bool Receive(std::string& in, size_t most);
  // Sends out from `at` on as far as the socket takes; false on failure.
  bool Send(const std::string& out, size_t& at);
  // The connection's last bytes went: says so to the client (close_notify).
  void Shutdown();
  // The socket must be writable before a read or a write can go on.
  bool WantsWrite() const { return ReadWantsWrite || WriteWantsWrite; }
  // Plain text already read from the socket waits past a read's budget:
  // poll() will not say so, so the door reads again on its next pass.
  bool Pending() const;
  bool Handshaken() const;

 private:
  ssl_st* Ssl = nullptr;
  bool ReadWantsWrite = false, WriteWantsWrite = false;
};

}  // namespace server
