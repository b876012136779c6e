// A person's keys in the lobby: each arrival noted with its kind, the Keys
// page (list, remove one), and linking a device: a code shown on one,
// typed on the other, and both keys are one person from then on.
#include <ctime>
#include <set>

#include "server/lobby.h"
#include "net/socket.h"
#include "server/ratings.h"

namespace server {

namespace {

// Keeps the keys that make up one person: notes each arrival, drives the Keys and Link pages, and
// joins or removes keys in the store. Key presses go through KeysKey, which acts on person.At and
// person.Removing. ChooseKeys is the common way back to the list and rebuilds the page's state
// after a link, a removal or a failure. Store calls are made under Rated->StoreLock(), and
// PersonId is asked before that lock is taken. After a link or removal succeeds, Rated->Reread()
// comes first and then the sessions in Everyone are brought into line.
constexpr uint8_t Esc = 27;

}  // namespace

// Guests have an empty fingerprint and leave no record. A store failure is only logged, so it does
// not stop the arrival here.
void Lobby::Seen(const Identity& who) {
  if (Rated == nullptr || who.Fingerprint.empty()) return;
  std::lock_guard<std::mutex> hold(Rated->StoreLock());
  const store::Got<store::Done> seen = Rated->Store().SawKey(who.Fingerprint, who.KeyKind, time(nullptr));
  if (!seen) Log("keys: " + seen.error);
}

// Zero means there is no person to work on: no ratings, a guest, or a standing that is not known.
// A nonzero id also proves Rated is not null, which ChooseKeys and RemoveKey rely on when they use
// it unchecked.
std::int64_t Lobby::PersonId(const Person& person) {
  if (Rated == nullptr || person.Who.Fingerprint.empty()) return 0;
  const Standing standing = Rated->Of(person.Who.Fingerprint);
  return standing.Known ? standing.Person : 0;
}

// Leaves person.Notice alone unless the keys cannot be read, so a caller may set its message first
// and still have it shown on the page.
void Lobby::ChooseKeys(Person& person, uint64_t) {
  person.Input.Clear();
  person.Removing = 0;
  person.LinkShown.clear();
  person.KeyList.clear();
  person.At = Place::Keys;
  person.Dirty = true;
  const std::int64_t id = PersonId(person);
  if (id == 0) {
    person.Notice = "Keys cannot be read just now: try again later";
    return;
  }
  // Declared outside the block so that the store lock is released before the result is logged or
  // moved into the page.
  store::Got<std::vector<store::Key>> keys;
  {
    std::lock_guard<std::mutex> hold(Rated->StoreLock());
    keys = Rated->Store().KeysOf(id);
  }
  if (!keys) {
    Log("keys: " + keys.error);
    person.Notice = "Keys cannot be read just now: try again later";
    return;
  }
  person.KeyList = std::move(keys.value);
}

// The Keys page: L shows a code, T types one, a number asks to remove
// that key and Y removes it. The Link page: Esc goes back.
void Lobby::KeysKey(Person& person, uint8_t key, uint64_t nowMs) {
  person.Dirty = true;
  const uint8_t choice = UpperCase(key);
  if (person.At == Place::Link) {
    if (key == Esc) {
      person.LinkShown.clear();
      ChooseKeys(person, nowMs);
    }
    return;
  }
  // A removal waits for exactly one key: Y carries it out and anything else, Esc included, cancels
  // it and stays on the page.
  if (person.Removing != 0) {
    const int index = person.Removing;
    person.Removing = 0;
    if (choice == 'Y') RemoveKey(person, index);
    return;
  }
  person.Notice.clear();
  if (key == Esc) {
    person.KeyList.clear();
    person.At = Place::Menu;
  } else if (choice == 'L') {
    ShowLinkCode(person, nowMs);
  } else if (choice == 'T') {
    person.At = Place::LinkCode;
    person.Input = TextInput(LinkCodeFieldWidth);
  } else if (choice >= '1' && choice <= '9' && choice - '0' <= static_cast<int>(person.KeyList.size())) {
    // Only a number that is on the list gets here: with two keys, 3 is ignored. A single digit
    // reaches no further than the ninth key.
    person.Removing = choice - '0';
  }
}

void Lobby::ShowLinkCode(Person& person, uint64_t nowMs) {
  const std::int64_t id = PersonId(person);
  // An id of 0 gives an empty code without asking Links, so both failures share the notice below.
  const std::string code = id == 0 ? "" : Links.Make(id, nowMs);
  if (code.empty()) {
    person.Notice = "No code could be made just now: try again later";
    return;
  }
  person.LinkShown = code;
  person.At = Place::Link;
  Log(ShortId(person.Who.Fingerprint) + " asked for a link code");
}

void Lobby::LinkWith(Person& person, const std::string& code, uint64_t nowMs) {
  const std::int64_t offeredBy = Links.Take(code, nowMs);
  if (offeredBy == 0) {
    // Wrong codes cost from the address's budget, as room codes do.
    person.Notice = RoomGuard.TakeWrong(person.Who.Address, nowMs) ? "No device offers that code (each works once, 5 minutes)"
                                                                   : "Too many wrong codes: wait a moment";
    person.At = Place::LinkCode;  // the code typed there to mend
    person.Input = TextInput(LinkCodeFieldWidth);
    return;
  }
  store::Got<store::Linked> linked;
  {
    std::lock_guard<std::mutex> hold(Rated->StoreLock());
    linked = Rated->Store().Link(offeredBy, person.Who.Fingerprint);
  }
  if (!linked) {
    Log("keys: " + linked.error);
    person.Notice = "Keys cannot be linked just now: try again later";
    return ChooseKeys(person, nowMs);
  }
  if (linked.value.how == store::Linked::How::Already) {
    person.Notice = "This key and that device's are one person already";
    return ChooseKeys(person, nowMs);
  }
  if (linked.value.how == store::Linked::How::BothRated) {
    person.Notice = "Both keys have rated games: two ratings cannot be made one";
    return ChooseKeys(person, nowMs);
  }
  Log(ShortId(person.Who.Fingerprint) + " linked to person " + std::to_string(linked.value.person));
  Rated->Reread();
  Links.Drop(linked.value.person);
  // Every session of the one person now goes by its one name.
  store::Got<std::vector<store::Key>> keys;
  {
    std::lock_guard<std::mutex> hold(Rated->StoreLock());
    keys = Rated->Store().KeysOf(linked.value.person);
  }
  // Every fingerprint the person now has, so one pass over Everyone finds the sessions on both
  // devices.
  std::set<std::string> theirs;
  for (const store::Key& key : keys.value) theirs.insert(key.fingerprint);
  for (auto& [session, other] : Everyone) {
    if (theirs.count(other->Who.Fingerprint) == 0) continue;
    other->Name = Known.Of(other->Who.Fingerprint);
    other->Dirty = true;
    // Another session still showing a code goes back to its Keys page. This person is left out
    // because the same is done for them after the loop.
    if (other.get() != &person && other->At == Place::Link) ChooseKeys(*other, nowMs);
    if (other.get() != &person && other->Game == nullptr) Draw(*other, nowMs);
  }
  // Must come before the notice is set, since a failed read in ChooseKeys would otherwise replace
  // the good news.
  ChooseKeys(person, nowMs);
  person.Notice = person.Name.empty() ? "Linked: one person on both devices. Pick your name: Esc, then N"
                                      : "Linked: you are " + person.Name + " on this device too";
}

// A key that goes takes its sessions with it: a lost device's stays no longer.
void Lobby::RemoveKey(Person& person, int index) {
  if (index < 1 || index > static_cast<int>(person.KeyList.size())) return;
  // A copy, not a reference: ChooseKeys empties KeyList before the last notice names this key.
  const std::string key = person.KeyList[static_cast<size_t>(index - 1)].fingerprint;
  if (key == person.Who.Fingerprint) {
    person.Notice = "That is the key you came with: remove it from another device";
    return;
  }
  const std::int64_t id = PersonId(person);
  // Starts out as a failure, so a missing person takes the same path as a store that refuses.
  store::Got<store::Done> removed = store::Got<store::Done>::No("no person");
  if (id != 0) {
    std::lock_guard<std::mutex> hold(Rated->StoreLock());
    removed = Rated->Store().Unlink(id, key);
  }
  const uint64_t now = net::MonotonicMs();
  if (!removed) {
    Log("keys: " + removed.error);
    person.Notice = "The key could not be removed just now: try again later";
    return ChooseKeys(person, now);
  }
  Log(ShortId(person.Who.Fingerprint) + " removed " + ShortId(key));
  Rated->Reread();
  // Collected first and forgotten afterwards, so that Everyone is not being walked while Forget
  // runs.
  std::vector<Person*> gone;
  for (auto& [session, other] : Everyone) {
    if (other->Who.Fingerprint == key) gone.push_back(other.get());
  }
  for (Person* other : gone) {
    // Read before Forget, because the person is not touched again after it.
    Session* line = other->Line;
    Forget(*other);
    line->Close("This key was removed from its person on another device");
  }
  ChooseKeys(person, now);
  person.Notice = "Removed " + ShortId(key);
}

}  // namespace server
