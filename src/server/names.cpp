// Display names of people known by their key, unique whatever their case.
#include "server/internal.h"

namespace server {

namespace {
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
}  // namespace

std::string Names::Of(const std::string& fingerprint) const {
  const auto found = ByKey.find(fingerprint);
  return found == ByKey.end() ? "" : found->second;
}

bool Names::Pick(const std::string& fingerprint, const std::string& name, std::string& why) {
  if (!ValidName(name)) {
    why = "a name is 3 to 16 letters, digits or signs";
    return false;
  }
  const std::string folded = Folded(name);
  const auto taken = KeyByFolded.find(folded);
  if (taken != KeyByFolded.end() && taken->second != fingerprint) {
    why = "that name is taken";
    return false;
  }
  const auto old = ByKey.find(fingerprint);
  if (old != ByKey.end()) KeyByFolded.erase(Folded(old->second));
  ByKey[fingerprint] = name;
  KeyByFolded[folded] = fingerprint;
  return true;
}

}  // namespace server
