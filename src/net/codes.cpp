// The join and watch codes: random, read aloud and typed by people, and
// compared without giving away by their timing how much of a guess was
// right.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "net/internal.h"

namespace net {

namespace {

// 32 symbols without I, L, O and U, so that nothing reads as something else.
constexpr char Symbols[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int CodeBytes = 10;  // 80 bits: 16 symbols of 5 bits
constexpr int GroupLength = 4;

bool FromUrandom(uint8_t* bytes, size_t count) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < count) {
    const ssize_t n = read(fd, bytes + got, count - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == count;
}

bool RandomBytes(uint8_t* bytes, size_t count) {
  const ssize_t got = getrandom(bytes, count, 0);
  return got == static_cast<ssize_t>(count) || FromUrandom(bytes, count);
}

// The code as compared: symbols only, in upper case, with the look-alike
// letters as their digits.
std::string Canonical(std::string_view code) {
  std::string out;
  for (char c : code) {
    if (c == '-' || c == ' ') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool MakeCode(std::string& code) {
  uint8_t bytes[CodeBytes];
  if (!RandomBytes(bytes, sizeof bytes)) return false;
  code.clear();
  unsigned buffer = 0, bits = 0;
  for (uint8_t byte : bytes) {
    buffer = buffer << 8 | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      if (!code.empty() && (code.size() + 1) % (GroupLength + 1) == 0) code.push_back('-');
      code.push_back(Symbols[(buffer >> bits) & 31]);
    }
  }
  return true;
}

std::string CanonicalCode(std::string_view code) { return Canonical(code); }

bool SameCode(std::string_view given, std::string_view expected) {
  const std::string a = Canonical(given), b = Canonical(expected);
  unsigned difference = a.size() != b.size();
  for (size_t i = 0; i < b.size(); ++i) difference |= static_cast<unsigned>((i < a.size() ? a[i] : 0) ^ b[i]);
  return difference == 0;
}

}  // namespace net
