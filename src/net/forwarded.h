// Behind a reverse proxy (one that ends TLS, say) every connection comes
// from the proxy's address; the client's is in the request the proxy
// forwards, in X-Forwarded-For or Forwarded (RFC 7239). Those fields are
// whatever a client wrote unless a proxy the server trusts set them, so
// they are read only on connections from such a proxy, and then only as far
// as the trusted proxies go: the nearest address not itself a trusted
// proxy is the client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"

namespace net {

// An IP address literal in one canonical text form (an IPv4-mapped IPv6
// address as its IPv4 one); "" when the text is not an address.
std::string CanonicalAddress(std::string_view text);

// The client's address as the request's trusted proxies forwarded it,
// canonical; "" when the request names none fit to use (no field, a
// malformed one, "unknown" or an obfuscated name), and the connection's
// own address then stands. trusted: canonical addresses. X-Forwarded-For is
// read when present, else Forwarded.
std::string ForwardedClient(const http::Request& request, const std::vector<std::string>& trusted);

}  // namespace net
