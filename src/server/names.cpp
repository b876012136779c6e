// Display names of people known by their key, unique whatever their case:
// in the store when the server has one, else in memory.
#include "server/internal.h"

namespace server {

namespace {
// Keeps one display name per key, in the store Kept when there is one and otherwise in the maps
// ByKey and KeyByFolded. Of reads a name and Pick sets one, each holding Lock, if given, around
// its store calls. In memory the folded name is what must be unique, so "Ann" and "ANN" clash, and
// both maps have to change together.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
}  // namespace

std::string Names::Of(const std::string& fingerprint) {
  if (Kept != nullptr) {
    // Declared out here so that the lock, once taken, lasts until the return.
    std::unique_lock<std::mutex> hold;
    if (Lock != nullptr) hold = std::unique_lock<std::mutex>(*Lock);
    const store::Got<store::Person> person = Kept->PersonFor(fingerprint);
    return person ? person.value.name : "";
  }
  const auto found = ByKey.find(fingerprint);
  return found == ByKey.end() ? "" : found->second;
}

bool Names::Pick(const std::string& fingerprint, const std::string& name, std::string& why) {
  if (!store::ValidName(name)) {
    why = "a name is 3 to 16 letters, digits or signs";
    return false;
  }
  if (Kept != nullptr) {
    std::unique_lock<std::mutex> hold;
    if (Lock != nullptr) hold = std::unique_lock<std::mutex>(*Lock);
    const store::Got<store::Person> person = Kept->PersonFor(fingerprint);
    const store::Got<store::Naming> named =
        person ? Kept->SetName(person.value.id, name) : store::Got<store::Naming>::No(person.error);
    if (!named) {
      Log("names: " + named.error);
      why = "names cannot be kept just now: try again later";
      return false;
    }
    if (named.value == store::Naming::Taken) why = "that name is taken";
    return named.value == store::Naming::Set;
  }
  const std::string folded = Folded(name);
  const auto taken = KeyByFolded.find(folded);
  // A name held by the same key is no clash, so a person may change just its case.
  if (taken != KeyByFolded.end() && taken->second != fingerprint) {
    why = "that name is taken";
    return false;
  }
  const auto old = ByKey.find(fingerprint);
  // The old entry goes before the new one is written: in the other order, changing "Ann" to "ANN"
  // would erase the entry just made.
  if (old != ByKey.end()) KeyByFolded.erase(Folded(old->second));
  ByKey[fingerprint] = name;
  KeyByFolded[folded] = fingerprint;
  return true;
}

}  // namespace server
