// The pages of a person's keys: the list (each key's kind, the start of its
// fingerprint, when it was last seen), the code that links a device, and
// the field a code from another device is typed into.
#include "server/lobby.h"

namespace server {

namespace {

// Draws the keys screens from a Person and the time handed in, changing neither. KeysPage puts up
// the title, lets person.At choose one of three drawing functions, and adds any notice last, all
// on one PageWriter.
constexpr int FieldColumn = 36, FieldLine = 12;

std::string Ago(int64_t seen, int64_t now) {
  if (seen <= 0) return "not seen since kept";
  // A time ahead of now counts as zero seconds ago.
  const int64_t s = now > seen ? now - seen : 0;
  // Each unit starts at two, so the plural always fits: 119 s is just now, 120 s is 2 minutes,
  // 7199 s is 119 minutes and 7200 s is 2 hours.
  if (s < 120) return "seen just now";
  if (s < 2 * 3600) return "seen " + std::to_string(s / 60) + " minutes ago";
  if (s < 2 * 86400) return "seen " + std::to_string(s / 3600) + " hours ago";
  return "seen " + std::to_string(s / 86400) + " days ago";
}

void KeyList(PageWriter& w, const Person& person, int64_t nowUnix) {
  w.Centre(5, "Your keys: each device you come from holds one, all of them you", Text);
  const size_t shown = std::min<size_t>(person.KeyList.size(), 9);
  for (size_t i = 0; i < shown; ++i) {
    const store::Key& key = person.KeyList[i];
    const int line = 7 + static_cast<int>(i);
    const bool mine = key.fingerprint == person.Who.Fingerprint;
    w.Put(5, line, std::to_string(i + 1), Letter);
    w.Put(8, line, Cut(key.kind.empty() ? "a key" : key.kind, 20), Text);
    w.Put(30, line, ShortId(key.fingerprint) + "...", mine ? Letter : Bright);
    w.Put(45, line, Ago(key.last_seen, nowUnix), Text);
    if (mine) w.Put(69, line, "(this one)", Letter);
  }
  if (person.KeyList.size() > shown) w.Put(8, 16, "and " + std::to_string(person.KeyList.size() - shown) + " more", Text);
  w.Put(14, 17, "L", Letter);
  w.Put(16, 17, "Link a device: a code to type on that device", Item);
  w.Put(14, 18, "T", Letter);
  w.Put(16, 18, "Type the code another device shows", Item);
  if (person.Removing != 0) {
    // Removing counts from 1 as the list shows it, with 0 for none, and must not exceed the list's
    // size.
    const store::Key& key = person.KeyList[static_cast<size_t>(person.Removing - 1)];
    w.Centre(20, "Remove key " + std::to_string(person.Removing) + " (" + ShortId(key.fingerprint) +
                     ")? Y removes it, any other key keeps it", Warn);
  } else {
    w.Centre(20, "1-9: remove that key (never the last).  Esc: back", Item);
  }
}

void LinkCode(PageWriter& w, const Person& person) {
  w.Centre(6, "Link a device", Bright);
  w.Centre(8, "On the other device: Name, then Tab, then T, and type", Text);
  w.Centre(10, person.LinkShown, Letter);
  w.Centre(12, "It works once, within 5 minutes. Then both keys are one person:", Text);
  w.Centre(13, "one name, one rating, one history.", Text);
  w.Centre(16, "Esc: back", Item);
}

void TypeCode(PageWriter& w, const Person& person) {
  w.Centre(6, "Type the code your other device shows (its Keys page, then L),", Text);
  w.Centre(7, "then Enter. Esc goes back.", Text);
  w.Centre(9, "This key then joins that device's person: its name and rating.", Text);
  // Blanks go first, one cell more than the code's width, so that the cursor still stands in the
  // field after a full code.
  w.Put(FieldColumn, FieldLine, std::string(LinkCodeFieldWidth + 1, ' '), FieldColour);
  w.Put(FieldColumn, FieldLine, person.Input.Text(), FieldColour);
  w.Cursor(FieldColumn + static_cast<int>(person.Input.Text().size()), FieldLine);
}

}  // namespace

stream::Page KeysPage(const Person& person, int64_t nowUnix) {
  PageWriter w;
  w.Centre(2, "B R I C K D U E L", Title);
  w.Centre(3, "your keys", Item);
  if (person.At == Place::Link) LinkCode(w, person);
  else if (person.At == Place::LinkCode) TypeCode(w, person);
  else KeyList(w, person, nowUnix);
  if (!person.Notice.empty()) w.Centre(22, Cut(person.Notice, 78), Warn);
  return w.Page();
}

}  // namespace server
