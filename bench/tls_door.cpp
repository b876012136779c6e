// tls_door: what https costs the server's game port. The door (the
// server's own NativeDoor and lobby) runs on a thread of its own with a
// certificate made here; the main thread opens N connections one after
// another, each doing a whole TLS handshake and closing, then N plain ones
// (connected and closed: the plain door's accept). Prints for each the
// connections a second and the door thread's CPU a connection.
// Usage: tls_door [N]
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "server/lobby.h"
#include "server/native.h"
#include "server/tls.h"

namespace {

// A self-signed P-256 certificate and its key as PEM files in dir.
void MakeCertificate(const std::string& dir) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  FILE* out = std::fopen((dir + "/cert.pem").c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
  out = std::fopen((dir + "/key.pem").c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
}

double ThreadCpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_THREAD, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

struct Door {
  server::Limits Bounds;
  server::Lobby Hall{Bounds, nullptr};
  server::NativeDoor Port{Hall};
  std::atomic<bool> Running{true};
  std::atomic<double> Cpu{0};

  void Loop() {
    while (Running) {
      std::vector<pollfd> fds;
      Port.Watch(fds);
      poll(fds.data(), fds.size(), 5);
      Port.Serve(fds.data(), fds.size(), net::MonotonicMs());
      Cpu = ThreadCpuSeconds();
    }
  }
};

// One connection: a whole handshake when ctx is given, then closed; the
// server has taken it when it answers or closes.
bool Connect(uint16_t port, SSL_CTX* ctx) {
  std::string error;
  const int fd = net::ConnectTo("127.0.0.1", port, 2000, error);
  if (fd < 0) return false;
  bool good = true;
  if (ctx != nullptr) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    good = false;
    for (int i = 0; i < 2000 && !good; ++i) {
      const int done = SSL_connect(ssl);
      if (done == 1) {
        good = true;
        break;
      }
      const int why = SSL_get_error(ssl, done);
      ERR_clear_error();
      if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) break;
      pollfd wait = {fd, static_cast<short>(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
      poll(&wait, 1, 100);
    }
    SSL_free(ssl);
  }
  close(fd);
  return good;
}

// Connections a second and door CPU a connection, microseconds.
void Measure(const char* name, Door& door, int count, SSL_CTX* ctx) {
  // Within the door's bounds: one address may hold 16 at once and open 10
  // sessions in a burst; these open no session, and each closes before the next.
  const double cpuBefore = door.Cpu;
  const auto start = std::chrono::steady_clock::now();
  int good = 0;
  for (int i = 0; i < count; ++i) good += Connect(door.Port.ListeningPort(), ctx) ? 1 : 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the door takes the last closes
  const double cpu = door.Cpu - cpuBefore;
  std::printf("%s connections %d done %d per_s %.0f door_cpu_us_per_connection %.0f\n", name, count, good,
              count / seconds, cpu * 1e6 / count);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::signal(SIGPIPE, SIG_IGN);  // a connection the door refused is counted, not fatal
  char folder[] = "/tmp/brickduel-tls-bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  MakeCertificate(folder);
  server::TlsContext tls;
  std::string error;
  if (!tls.Load(std::string(folder) + "/cert.pem", std::string(folder) + "/key.pem", error)) {
    std::fprintf(stderr, "tls_door: %s\n", error.c_str());
    return 1;
  }
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  Door door;
  door.Port.UseTls(&tls);
  if (!door.Port.Listen("127.0.0.1", 0, error)) {
    std::fprintf(stderr, "tls_door: %s\n", error.c_str());
    return 1;
  }
  std::thread loop([&] { door.Loop(); });
  SSL_CTX* client = SSL_CTX_new(TLS_client_method());
  Measure("tls_handshake", door, count, client);
  Measure("plain_accept", door, count, nullptr);
  door.Running = false;
  loop.join();
  SSL_CTX_free(client);
  return 0;
}
