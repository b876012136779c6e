// Fuzz target: a request's head as the host's port reads it. Byte 0: bits
// 0-5 the piece size less one, bit 6 the small limits, bit 7 through a
// door (a browser's first bytes: the page, a refusal or the upgrade);
// then the bytes from the network. The verdict is the same whatever the
// pieces; a head read is within its limits, its parts well formed; a
// refusal has an HTTP status and a reason; a door's answer is HTTP, and a
// native client's bytes pass through untouched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/door.h"
#include "net/http.h"

namespace {

void Check(bool good, const char* what) {
  if (good) return;
  std::fprintf(stderr, "http_fuzz: %s\n", what);
  std::abort();
}

bool Token(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= ' ' || c >= 0x7F || c == ':' || c == '(' || c == ')' || c == '/' || c == '"') return false;
  }
  return true;
}

void AsParser(std::string_view bytes, size_t piece, const net::http::Limits& limits) {
  net::http::Parser whole(limits), split(limits);
  const net::http::Progress verdict = whole.Feed(bytes);
  for (size_t at = 0; at < bytes.size() && split.State() == net::http::Progress::NeedMore; at += piece)
    split.Feed(bytes.substr(at, piece));
  Check(split.State() == verdict && split.Status() == whole.Status(), "the verdict depends on the pieces");
  if (verdict == net::http::Progress::Bad) {
    const int s = whole.Status();
    Check(s == 400 || s == 414 || s == 431 || s == 505, "a refusal without an HTTP status");
    Check(!whole.Why().empty(), "a refusal without a reason");
    return;
  }
  if (verdict == net::http::Progress::NeedMore) {
    Check(bytes.size() <= limits.MaxHead, "more than a head's bytes and no verdict");
    return;
  }
  const net::http::Request& head = whole.Head();
  Check(split.Used() == whole.Used() && whole.Used() <= bytes.size(), "the head's length");
  Check(whole.Used() <= limits.MaxHead && head.Fields.size() <= limits.MaxFields, "a head beyond its limits");
  Check(Token(head.Method) && head.Minor >= 0 && head.Minor <= 9, "a bad request line read");
  for (unsigned char c : head.Target) Check(c > ' ' && c < 0x7F, "a target with a blank or a control");
  for (const net::http::Field& field : head.Fields) {
    Check(Token(field.Name), "a field name that is not a token");
    for (unsigned char c : field.Value) Check(c == '\t' || (c >= ' ' && c != 0x7F), "a control in a value");
    Check(field.Value.empty() || (field.Value.front() != ' ' && field.Value.back() != ' '), "a value not trimmed");
  }
  Check(head.Count("Host") == 1 || (head.Count("Host") == 0 && head.Minor == 0), "a head without its one Host");
}

void AsDoor(std::string_view bytes, size_t piece) {
  net::Door door;
  std::string in, out;
  for (size_t at = 0; at < bytes.size(); at += piece) door.Take(bytes.substr(at, piece), in, out);
  if (door.Is() == net::Door::Kind::Native) {
    Check(in == bytes, "a native client's bytes changed");
    Check(out.empty(), "a native client answered by the door");
    return;
  }
  Check(out.empty() || out.starts_with("HTTP/1.1 "), "a browser answered with something not HTTP");
  Check(door.Is() != net::Door::Kind::Answered || !out.empty(), "answered with nothing");
  Check(in.size() <= bytes.size(), "more session bytes than came");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool noPage = (net::SetPageFolder(""), true);  // no files: the fuzzer never reads the disk
  (void)noPage;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t piece = 1 + (data[0] & 0x3F);
  net::http::Limits limits;
  if (data[0] & 0x40) limits = {64, 4, 256};
  if (data[0] & 0x80) AsDoor(bytes, piece);
  else AsParser(bytes, piece, limits);
  return 0;
}
