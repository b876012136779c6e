// Link codes: a person known by a key asks for one on a device, and types it
// on another device to make both keys one person. A code is 8 symbols of
// the join codes' alphabet (40 random bits), good for LinkCodeLifeMs and
// used once. Only its digest is kept (the person's page shows it while they
// look at it); it is never logged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server {

constexpr uint64_t LinkCodeLifeMs = 5 * 60 * 1000;
constexpr size_t LinkCodeFieldWidth = 9;  // as shown, "XXXX-XXXX"
// Codes alive at once, every person together: the oldest gives way.
constexpr size_t MaxLinkCodes = 1024;

class LinkCodes {
 public:
  // A new code for the person, replacing one they had ("XXXX-XXXX"); ""
  // when the system has no randomness to give.
  std::string Make(std::int64_t person, uint64_t nowMs);
  // The person a live code was made for, using it up; 0 for none.
  std::int64_t Take(std::string_view typed, uint64_t nowMs);
  // The person's code is no more (they linked or left the page for good).
  void Drop(std::int64_t person);
  size_t Live(uint64_t nowMs) const;

 private:
  struct Entry {
    std::string Digest;  // SHA-256 of the code's canonical form
    std::int64_t Person = 0;
    uint64_t ExpiresMs = 0;
  };
  void Expire(uint64_t nowMs);
  std::vector<Entry> Entries;  // oldest first
};

}  // namespace server
