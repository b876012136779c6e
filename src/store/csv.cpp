// The keeper's export: everyone as CSV, written whole to a new file and
// put in place in one rename, so a reader never sees half of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "store/store.h"

namespace store {
namespace {

// Quoted, quotes doubled; a leading character that starts a formula in a
// spreadsheet gets an apostrophe before it, so the cell stays text.
std::string CsvText(const std::string& text) {
  std::string out = "\"";
  if (!text.empty() && std::strchr("=+-@\t\r", text.front())) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string Time(std::int64_t seconds) {
  if (seconds <= 0) return "";
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc;
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

std::string PeopleCsv(const std::vector<Person>& people) {
  std::string csv = "name,rating,deviation,volatility,games,last played\n";
  for (const Person& p : people) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, ",%.2f,%.2f,%.6f,%lld,", p.rating.rating, p.rating.deviation,
                  p.rating.volatility, static_cast<long long>(p.games));
    csv += CsvText(p.name) + numbers + Time(p.last_played) + '\n';
  }
  return csv;
}

std::string ExportCsv(Store& store, const std::string& path) {
  Got<std::vector<Person>> people = store.People();
  if (!people) return "export: " + people.error;
  const std::string csv = PeopleCsv(people.value);
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return "export: " + path + ": " + std::strerror(errno);
  bool written = ::fchmod(fd, 0644) == 0;
  for (std::size_t at = 0; written && at < csv.size();) {
    const ssize_t n = ::write(fd, csv.data() + at, csv.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) at += static_cast<std::size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  const int failure = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = std::strerror(written ? errno : failure);
    ::unlink(temporary.c_str());
    return "export: " + path + ": " + error;
  }
  return "";
}

}  // namespace store
