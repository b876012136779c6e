// TLS on the game's port with OpenSSL (tls.h).
#include "server/tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace server {

namespace {

std::string Reason(const char* what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(what) + " (" + text + ")";
}

// A file the server cannot open is said in the system's words, before
// OpenSSL's.
bool Readable(const std::string& path, const char* what, std::string& error) {
  if (access(path.c_str(), R_OK) == 0) return true;
  error = std::string("cannot read the TLS ") + what + " " + path + ": " + std::strerror(errno);
  return false;
}

// The key alone, so that a key that is not PEM is told apart from one
// that is not the certificate's.
bool ReadKey(const std::string& path, EVP_PKEY*& key) {
  BIO* file = BIO_new_file(path.c_str(), "r");
  if (file == nullptr) return false;
  // No passphrase is ever asked for: the server has no terminal to ask on.
  pem_password_cb* none = [](char*, int, int, void*) { return 0; };
  key = PEM_read_bio_PrivateKey(file, nullptr, none, nullptr);
  BIO_free(file);
  return key != nullptr;
}

SSL_CTX* MakeContext(const std::string& certificate, const std::string& key, std::string& error) {
  if (!Readable(certificate, "certificate", error) || !Readable(key, "key", error)) return nullptr;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    error = Reason("cannot make a TLS context");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  EVP_PKEY* pair = nullptr;
  if (SSL_CTX_use_certificate_chain_file(ctx, certificate.c_str()) != 1) {
    error = Reason(("the TLS certificate " + certificate + " is not a PEM certificate").c_str());
  } else if (!ReadKey(key, pair)) {
    error = Reason(("the TLS key " + key + " is not a PEM private key").c_str());
  } else if (SSL_CTX_use_PrivateKey(ctx, pair) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    ERR_clear_error();
    error = "the TLS key " + key + " is not the key of the certificate " + certificate;
  } else {
    EVP_PKEY_free(pair);  // the context holds its own reference
    return ctx;
  }
  EVP_PKEY_free(pair);
  SSL_CTX_free(ctx);
  return nullptr;
}

}  // namespace

TlsContext::TlsContext() = default;

TlsContext::~TlsContext() { SSL_CTX_free(Ctx); }

bool TlsContext::Load(const std::string& certificate, const std::string& key, std::string& error) {
  SSL_CTX* ctx = MakeContext(certificate, key, error);
  if (ctx == nullptr) return false;
  SSL_CTX_free(Ctx);
  Ctx = ctx;
  CertificateFile = certificate;
  KeyFile = key;
  return true;
}

bool TlsContext::Reload(std::string& error) {
  // Each connection holds its own reference to the context it began with.
  SSL_CTX* ctx = MakeContext(CertificateFile, KeyFile, error);
  if (ctx == nullptr) return false;
  SSL_CTX_free(Ctx);
  Ctx = ctx;
  return true;
}

TlsLink::TlsLink(const TlsContext& context, int fd) {
  Ssl = SSL_new(context.Context());
  if (Ssl == nullptr) return;
  SSL_set_fd(Ssl, fd);
  SSL_set_accept_state(Ssl);
}

TlsLink::~TlsLink() { SSL_free(Ssl); }

bool TlsLink::Handshaken() const { return Ssl != nullptr && SSL_is_init_finished(Ssl); }

bool TlsLink::Pending() const { return Ssl != nullptr && SSL_pending(Ssl) > 0; }

bool TlsLink::Receive(std::string& in, size_t most) {
  if (Ssl == nullptr) return false;
  ReadWantsWrite = false;
  char buffer[4096];
  while (most > 0) {
    const int got = SSL_read(Ssl, buffer, static_cast<int>(std::min(most, sizeof buffer)));
    if (got > 0) {
      in.append(buffer, static_cast<size_t>(got));
      most -= static_cast<size_t>(got);
      continue;
    }
    const int why = SSL_get_error(Ssl, got);
    ERR_clear_error();
    if (why == SSL_ERROR_WANT_READ) return true;
    if (why == SSL_ERROR_WANT_WRITE) {
      ReadWantsWrite = true;
      return true;
    }
    return false;  // the client's close_notify, the socket's end, or a TLS failure
  }
  return true;
}

bool TlsLink::Send(const std::string& out, size_t& at) {
  if (Ssl == nullptr) return false;
  WriteWantsWrite = false;
  while (at < out.size()) {
    const int sent = SSL_write(Ssl, out.data() + at, static_cast<int>(std::min<size_t>(out.size() - at, 1 << 20)));
    if (sent > 0) {
      at += static_cast<size_t>(sent);
      continue;
    }
    const int why = SSL_get_error(Ssl, sent);
    ERR_clear_error();
    if (why == SSL_ERROR_WANT_WRITE) {
      WriteWantsWrite = true;
      return true;
    }
    if (why == SSL_ERROR_WANT_READ) return true;  // the handshake waits for the client
    return false;
  }
  return true;
}

void TlsLink::Shutdown() {
  if (Ssl != nullptr && SSL_is_init_finished(Ssl)) SSL_shutdown(Ssl);
  ERR_clear_error();
}

}  // namespace server
