// File names in the current directory, matched whatever their case, since
// the game's data files were named on a case-blind file system.
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace plat {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string FindFileNoCase(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::exists(name, error)) return name;
  // Of several names differing only in case, the smallest, so the choice
  // does not depend on directory order.
  std::string found;
  for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
    std::string entry = it->path().filename().string();
    if (EqualIgnoringCase(entry, name) && (found.empty() || entry < found)) found = entry;
  }
  return found.empty() ? name : found;
}

}  // namespace plat
