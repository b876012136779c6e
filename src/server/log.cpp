// The server's log: one short line per connection, match and refusal.
#include <cstdio>

#include "server/internal.h"

namespace server {

void Log(const std::string& line) {
  std::fprintf(stderr, "brickduel-server: %s\n", line.c_str());
  std::fflush(stderr);
}

std::string ShortId(const std::string& fingerprint) {
  if (fingerprint.empty()) return "guest";
  // Past an "SHA256:" prefix, so the 8 characters say something.
  const size_t colon = fingerprint.find(':');
  const std::string bare = colon == std::string::npos ? fingerprint : fingerprint.substr(colon + 1);
  return "key " + bare.substr(0, 8);
}

}  // namespace server
