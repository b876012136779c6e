// The request head reader and the answers (http.h). Strict where it costs
// nothing: one space between the request line's parts, token names, no
// folded lines, no control characters; a lone LF may end a line.
#include "net/http.h"

#include <algorithm>
#include <cstring>

namespace net::http {

namespace {

// A longer method name is refused with 400 even when its characters are all valid.
constexpr size_t MaxMethod = 16;

bool TokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the string's terminating zero, so a zero byte has to be ruled out first or
  // it would pass as a token character.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool Token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!TokenChar(c)) return false;
  }
  return true;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Visible ASCII, blanks and bytes above ASCII; never a control character.
bool FieldValueChar(char c) {
  // Where char is signed, bytes above ASCII are negative and would fail the comparison with a
  // space; the cast keeps them allowed.
  const auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= ' ' && u != 0x7F);
}

// Folds ASCII letters only, whatever the locale; bytes above ASCII must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The result is a view into the caller's text, so it lives no longer than that text; a text of
// blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// The pointer leads into Fields and is good only until that vector changes or the request goes
// away.
const std::string* Request::Find(std::string_view name) const {
  for (const Field& field : Fields) {
    if (SameText(field.Name, name)) return &field.Value;
  }
  return nullptr;
}

size_t Request::Count(std::string_view name) const {
  size_t count = 0;
  for (const Field& field : Fields) count += SameText(field.Name, name);
  return count;
}

// Looks through every field of that name, not just the first, since a list may be spread over
// several header lines.
bool Request::HasToken(std::string_view name, std::string_view token) const {
  for (const Field& field : Fields) {
    if (!SameText(field.Name, name)) continue;
    std::string_view rest = field.Value;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      // Without a comma, substr takes all that is left. For "a, B" and the token "b", the first
      // round compares "a", the second " B" trimmed.
      if (SameText(Trimmed(rest.substr(0, comma)), token)) return true;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return false;
}

// A byte at a time, so that which limit a head meets first never depends
// on the pieces it came in.
Progress Parser::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    // Tested before the byte is counted, so Used() stays at the line end that finished the head,
    // and later calls take nothing.
    if (At != Progress::NeedMore) break;
    // A head of exactly MaxHead bytes still passes; the byte after it is refused, whatever it is.
    if (++Total > Bounds.MaxHead) return Refuse(431, "request head too large");
    if (c != '\n') {
      // A CR may still be the line's end; one more byte is too long already.
      if (Partial.size() > Bounds.MaxLine) return TooLong();
      // Partial may thus hold MaxLine + 1 bytes: with 8192, byte 8193 is kept as a possible CR and
      // byte 8194 is refused unless it is the LF.
      Partial.push_back(c);
      continue;
    }
    std::string_view line(Partial);
    // Only one CR comes off. Another before it stays in the line and fails the later character or
    // version checks.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Catches the line whose one extra byte was not a CR.
    if (line.size() > Bounds.MaxLine) return TooLong();
    // The line is a view of Partial, so whatever is kept from it must be copied before Partial is
    // cleared.
    At = Line(line);
    Partial.clear();
  }
  return At;
}

Progress Parser::TooLong() {
  return HaveRequestLine ? Refuse(431, "header line too long") : Refuse(414, "request line too long");
}

Progress Parser::Line(std::string_view line) {
  // Comes before the test for an empty line, so a blank line ahead of the request line is refused,
  // not taken as the head's end.
  if (!HaveRequestLine) return RequestLine(line);
  if (line.empty()) return Finish();
  return FieldLine(line);
}

Progress Parser::RequestLine(std::string_view line) {
  const size_t first = line.find(' ');
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return Refuse(400, "not an HTTP request line");
  // Two spaces in a row leave the target empty, and a third space further on falls into the
  // version; both are refused below.
  const std::string_view method = line.substr(0, first), target = line.substr(first + 1, second - first - 1),
                         version = line.substr(second + 1);
  if (!Token(method) || method.size() > MaxMethod) return Refuse(400, "bad method");
  if (target.empty()) return Refuse(400, "empty target");
  for (char c : target) {
    // Bytes above ASCII fail either way: as negative values where char is signed, as values past
    // 0x7F where it is not.
    if (c <= ' ' || c >= 0x7F) return Refuse(400, "bad character in the target");
  }
  const bool shaped = version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[5] >= '0' &&
                      version[5] <= '9' && version[6] == '.' && version[7] >= '0' && version[7] <= '9';
  if (!shaped) return Refuse(400, "not an HTTP version");
  // The shape is judged first: "HTTP/2.0" gets 505 here, while "HTTP/2" has already got 400.
  if (version[5] != '1') return Refuse(505, "only HTTP/1.x is spoken here");
  Taken.Method = method;
  Taken.Target = target;
  Taken.Minor = version[7] - '0';
  HaveRequestLine = true;
  return Progress::NeedMore;
}

Progress Parser::FieldLine(std::string_view line) {
  // front() needs a line that is not empty; Line() sends empty ones to Finish().
  if (Blank(line.front())) return Refuse(400, "folded header line");
  const size_t colon = line.find(':');
  // A blank before the colon is refused too, as it is no token character, and so is an empty name.
  if (colon == std::string_view::npos || !Token(line.substr(0, colon))) return Refuse(400, "bad header name");
  const std::string_view value = Trimmed(line.substr(colon + 1));
  for (char c : value) {
    if (!FieldValueChar(c)) return Refuse(400, "control character in a header");
  }
  if (Taken.Fields.size() >= Bounds.MaxFields) return Refuse(431, "too many header fields");
  Taken.Fields.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return Progress::NeedMore;
}

// HTTP/1.1 names the host it asks once; no request may name two.
Progress Parser::Finish() {
  // Counted rather than found, because Find() would hide a second Host.
  const size_t hosts = Taken.Count("Host");
  if (hosts > 1 || (hosts == 0 && Taken.Minor >= 1)) return Refuse(400, "a request names its one Host");
  return Progress::Done;
}

// Sets At itself, since Feed() returns straight from here when a limit is passed.
Progress Parser::Refuse(int status, const char* why) {
  Code = status;
  Reason = why;
  Partial.clear();
  At = Progress::Bad;
  return At;
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

std::string Answer(int status, const std::vector<std::pair<std::string, std::string>>& fields, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) + "\r\n";
  for (const auto& [name, value] : fields) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out.append(body);
  return out;
}

std::string Head(int status, const std::vector<std::pair<std::string, std::string>>& fields,
                 unsigned long long length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) + "\r\n";
  for (const auto& [name, value] : fields) out += name + ": " + value + "\r\n";
  // A length of 0 is still written out; only NoLength omits the field.
  if (length != NoLength) out += "Content-Length: " + std::to_string(length) + "\r\n";
  out += "Connection: close\r\n\r\n";
  return out;
}

namespace {

// Decimal digits only, without overflow; false for anything else or none.
bool Number(std::string_view text, unsigned long long& value) {
  // Eighteen digits always fit in 64 bits, so the sum below cannot wrap; leading zeros count
  // towards the eighteen.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  return true;
}

}  // namespace

// Writes first and last only when it returns Part; otherwise they keep the caller's values.
RangeIs ParseRange(const std::string* field, unsigned long long size, unsigned long long& first,
                   unsigned long long& last) {
  if (field == nullptr) return RangeIs::Whole;
  std::string_view value = *field;
  constexpr std::string_view Unit = "bytes=";
  if (value.size() < Unit.size() || value.substr(0, Unit.size()) != Unit) return RangeIs::Whole;
  value.remove_prefix(Unit.size());
  const size_t dash = value.find('-');
  if (dash == std::string_view::npos || value.find(',') != std::string_view::npos) return RangeIs::Whole;
  const std::string_view from = value.substr(0, dash), to = value.substr(dash + 1);
  unsigned long long a = 0, b = 0;
  if (from.empty()) {  // the last b bytes
    if (!Number(to, b)) return RangeIs::Whole;
    // The test for an empty body also keeps size - 1 from wrapping below.
    if (b == 0 || size == 0) return RangeIs::Unsatisfiable;
    // With size 1000, "bytes=-300" gives 700 to 999, and "bytes=-5000" the whole body as 0 to 999.
    first = size - std::min(b, size);
    last = size - 1;
    return RangeIs::Part;
  }
  if (!Number(from, a) || (!to.empty() && (!Number(to, b) || b < a))) return RangeIs::Whole;
  // Covers size 0 as well, so size - 1 is sound after it.
  if (a >= size) return RangeIs::Unsatisfiable;
  first = a;
  // With size 1000, "bytes=900-5000" ends at 999.
  last = to.empty() ? size - 1 : std::min(b, size - 1);
  return RangeIs::Part;
}

std::string PlainAnswer(int status, std::string_view text) {
  return Answer(status,
                {{"Content-Type", "text/plain; charset=utf-8"},
                 {"Cache-Control", "no-store"},
                 {"X-Content-Type-Options", "nosniff"}},
                std::string(text) + "\n");
}

}  // namespace net::http
