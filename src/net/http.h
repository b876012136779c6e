// A bounded reader of an HTTP/1.1 request's head (request line and header
// fields) and the writer of the few answers the host gives. Pure: bytes in,
// a request or a refusal with its status and reason out; the request may
// come in pieces of any size. Bodies are not read: nothing here takes one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net::http {

struct Limits {
  size_t MaxLine = 8192;     // the request line or one header line, without its line end
  size_t MaxFields = 64;     // header fields
  size_t MaxHead = 16384;    // the whole head, line ends and the blank line included
};

struct Field {
  std::string Name;   // as sent; compared without case
  std::string Value;  // without the blanks around it
};

struct Request {
  std::string Method;
  std::string Target;
  int Minor = 1;  // HTTP/1.Minor
  std::vector<Field> Fields;

  // The first field of that name (any case), or nullptr.
  const std::string* Find(std::string_view name) const;
  size_t Count(std::string_view name) const;
  // Whether the field's comma-separated values hold the token (any case).
  bool HasToken(std::string_view name, std::string_view token) const;
};

enum class Progress { NeedMore, Done, Bad };

// Takes a request's head as it comes. Once Done, Used() says how many of
// the bytes given so far belonged to it (what follows is not its);
// once Bad, Status() is the answer's status (400, 414, 431 or 505) and
// Why() a short reason. Either way it takes nothing more.
class Parser {
 public:
  explicit Parser(Limits limits = {}) : Bounds(limits) {}
  Progress Feed(std::string_view bytes);
  Progress State() const { return At; }
  const Request& Head() const { return Taken; }
  size_t Used() const { return Total; }
  int Status() const { return Code; }
  const std::string& Why() const { return Reason; }

 private:
  Progress Line(std::string_view line);
  Progress RequestLine(std::string_view line);
  Progress FieldLine(std::string_view line);
  Progress Finish();
  Progress Refuse(int status, const char* why);
  Progress TooLong();

  Limits Bounds;
  Progress At = Progress::NeedMore;
  Request Taken;
  std::string Partial;  // the line so far
  bool HaveRequestLine = false;
  size_t Total = 0;  // bytes taken
  int Code = 0;
  std::string Reason;
};

// A whole answer that ends the connection: status line, the given fields,
// Content-Length, Connection: close, the body.
std::string Answer(int status, const std::vector<std::pair<std::string, std::string>>& fields, std::string_view body);
// The head alone of an answer whose body follows: length bytes of it, or,
// with length NoLength, as many as come before the connection closes.
constexpr unsigned long long NoLength = ~0ull;
std::string Head(int status, const std::vector<std::pair<std::string, std::string>>& fields,
                 unsigned long long length);
// A Range field's one byte range of a body of size bytes (RFC 9110):
// Whole when there is none, or one this does not take (several ranges, not
// bytes, malformed), the whole body then answering; Part with first and
// last (inclusive); Unsatisfiable when it begins past the end.
enum class RangeIs { Whole, Part, Unsatisfiable };
RangeIs ParseRange(const std::string* field, unsigned long long size, unsigned long long& first,
                   unsigned long long& last);
// The reason phrase of the statuses used here ("" for others).
std::string_view ReasonPhrase(int status);
// The same text in plain words, as a small page for a person's browser.
std::string PlainAnswer(int status, std::string_view text);

}  // namespace net::http
