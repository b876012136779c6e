// Keeping a PostgreSQL password out of every line the store writes: the
// connection string shown with *** for it, and any message (libpq's own
// included, which may quote part of the string) scrubbed of it.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "store/sql.h"

namespace store {
namespace {

struct Span {
  std::size_t begin = std::string_view::npos, end = 0;
};

// Where the password sits in "scheme://user:password@host/...", if anywhere.
Span UserinfoPassword(std::string_view c) {
  const std::size_t scheme = c.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::size_t start = scheme + 3;
  const std::size_t authority_end = std::min(c.find('/', start), c.find('?', start));
  const std::size_t at = c.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < start) return {};
  const std::size_t colon = c.substr(0, at).find(':', start);
  if (colon == std::string_view::npos) return {};
  return {colon + 1, at};
}

// The spans of every password=VALUE, in a query string or key=value form.
std::vector<Span> PasswordParameters(std::string_view c) {
  std::vector<Span> spans;
  for (std::size_t at = c.find("password="); at != std::string_view::npos; at = c.find("password=", at + 1)) {
    if (at > 0 && c[at - 1] != '?' && c[at - 1] != '&' && c[at - 1] != ' ') continue;
    const std::size_t begin = at + 9;
    std::size_t end = begin;
    while (end < c.size() && c[end] != '&' && c[end] != ' ') ++end;
    spans.push_back({begin, end});
  }
  return spans;
}

std::vector<Span> AllSpans(std::string_view c) {
  std::vector<Span> spans = PasswordParameters(c);
  if (Span user = UserinfoPassword(c); user.begin != std::string_view::npos) spans.push_back(user);
  return spans;
}

std::string Decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> SecretsOf(std::string_view connection) {
  std::vector<std::string> secrets;
  for (Span span : AllSpans(connection)) {
    const std::string_view raw = connection.substr(span.begin, span.end - span.begin);
    if (raw.empty()) continue;
    secrets.emplace_back(raw);
    secrets.push_back(Decoded(raw));
  }
  return secrets;
}

std::string Redacted(std::string_view connection) {
  std::vector<Span> spans = AllSpans(connection);
  std::string out(connection);
  // Right to left, so earlier spans keep their places.
  std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin > b.begin; });
  for (Span span : spans) out.replace(span.begin, span.end - span.begin, "***");
  return out;
}

std::string Scrubbed(std::string message, std::string_view connection) {
  for (const std::string& secret : SecretsOf(connection)) {
    for (std::size_t at; !secret.empty() && (at = message.find(secret)) != std::string::npos;)
      message.replace(at, secret.size(), "***");
  }
  return message;
}

}  // namespace store
