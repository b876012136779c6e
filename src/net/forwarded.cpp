// The client's address from X-Forwarded-For or Forwarded, read right to
// left: each trusted proxy appends the address it took the request from.
#include "net/forwarded.h"

#include <arpa/inet.h>

#include <algorithm>

namespace net {

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A field's comma-separated entries over all its lines, in order.
std::vector<std::string_view> Entries(const http::Request& request, std::string_view name) {
  // The entries are views into the request's own field values, so the request must outlive them.
  std::vector<std::string_view> entries;
  for (const http::Field& field : request.Fields) {
    // The sizes are compared first because std::equal reads as many characters of the field's name
    // as name has. Setting bit 0x20 folds ASCII case and leaves '-' as it is.
    if (field.Name.size() != name.size() ||
        !std::equal(name.begin(), name.end(), field.Name.begin(),
                    [](char a, char b) { return (a | 0x20) == (b | 0x20); }))
      continue;
    std::string_view rest = field.Value;
    for (;;) {
      const size_t comma = rest.find(',');
      // With no comma left, substr takes all that remains. An empty value or a doubled comma still
      // gives an empty entry, which ends the walk in ForwardedClient with "".
      entries.push_back(Trimmed(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return entries;
}

// An X-Forwarded-For entry: an address, perhaps with a port ("1.2.3.4:5",
// "[::1]:5").
std::string_view AddressPart(std::string_view entry) {
  if (entry.starts_with('[')) {
    const size_t close = entry.find(']');
    return close == std::string_view::npos ? std::string_view() : entry.substr(1, close - 1);
  }
  // Exactly one colon means an IPv4 address with a port; a bare IPv6 address has at least two and
  // is kept whole.
  if (std::count(entry.begin(), entry.end(), ':') == 1) return entry.substr(0, entry.find(':'));
  return entry;
}

// A Forwarded element's for= value, unquoted ("" when it has none).
std::string_view ForValue(std::string_view element) {
  while (!element.empty()) {
    const size_t semicolon = element.find(';');
    std::string_view pair = Trimmed(element.substr(0, semicolon));
    if (pair.size() > 4 && (pair[0] | 0x20) == 'f' && (pair[1] | 0x20) == 'o' && (pair[2] | 0x20) == 'r' && pair[3] == '=') {
      std::string_view value = pair.substr(4);
      // The size check keeps a lone quote from counting as both the opening and the closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
    if (semicolon == std::string_view::npos) break;
    element.remove_prefix(semicolon + 1);
  }
  return {};
}

}  // namespace

std::string CanonicalAddress(std::string_view text) {
  // INET6_ADDRSTRLEN counts the terminating null, so text of that length or more cannot be an
  // address. The copy below gives inet_pton the null a view may lack.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return "";
  const std::string literal(text);
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
  in6_addr v6{};
  if (inet_pton(AF_INET6, literal.c_str(), &v6) != 1) return "";
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::copy(v6.s6_addr + 12, v6.s6_addr + 16, reinterpret_cast<unsigned char*>(&v4));
    return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
  }
  return inet_ntop(AF_INET6, &v6, out, sizeof out) ? out : "";
}

std::string ForwardedClient(const http::Request& request, const std::vector<std::string>& trusted) {
  const bool plain = request.Count("X-Forwarded-For") > 0;
  const std::vector<std::string_view> entries = Entries(request, plain ? "X-Forwarded-For" : "Forwarded");
  // With p trusted, "x, y, p" skips p and returns y; x, which the client may have written itself,
  // is never reached.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const std::string address = CanonicalAddress(AddressPart(plain ? *entry : ForValue(*entry)));
    if (address.empty()) return "";  // past what can be read, nothing can be trusted
    if (std::find(trusted.begin(), trusted.end(), address) == trusted.end()) return address;
  }
  // No entries at all, or every one a trusted proxy.
  return "";
}

}  // namespace net
