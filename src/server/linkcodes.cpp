// Link codes kept as digests, looked up without an early exit, so neither
// memory nor timing holds a code in the clear.
#include "server/linkcodes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

#include "net/guard.h"

namespace server {

namespace {

// Make hands out a code and stores its digest with the person and expiry; Take digests what was
// typed, finds the match and removes it. Both expire old entries first and hash the canonical
// form, so a code compares equal however net::CanonicalCode lets it be written. New entries go to
// the back, which keeps the oldest at the front.
constexpr size_t LinkCodeLength = LinkCodeFieldWidth;  // two of a join code's groups

std::string Digest(std::string_view code) {
  const std::string canonical = net::CanonicalCode(code);
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(canonical.data(), canonical.size(), hash, &length, EVP_sha256(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<char*>(hash), length);
}

}  // namespace

void LinkCodes::Expire(uint64_t nowMs) {
  // An entry is dead at its exact expiry time; Live uses the matching test, so it counts right
  // even before a sweep.
  std::erase_if(Entries, [&](const Entry& e) { return e.ExpiresMs <= nowMs; });
}

std::string LinkCodes::Make(std::int64_t person, uint64_t nowMs) {
  std::string code;
  if (!net::MakeCode(code)) return {};
  code.resize(LinkCodeLength);
  // The digest is made before anything is dropped, so a failure here leaves the person's earlier
  // code working.
  std::string digest = Digest(code);
  if (digest.empty()) return {};
  Expire(nowMs);
  Drop(person);
  // Drop has run by now, so replacing one's own code in a full list pushes out nobody else's.
  if (Entries.size() >= MaxLinkCodes) Entries.erase(Entries.begin());
  Entries.push_back({std::move(digest), person, nowMs + LinkCodeLifeMs});
  return code;
}

std::int64_t LinkCodes::Take(std::string_view typed, uint64_t nowMs) {
  Expire(nowMs);
  // The canonical form has no dash: 9 characters shown, 8 compared.
  if (net::CanonicalCode(typed).size() != LinkCodeLength - 1) return 0;
  const std::string digest = Digest(typed);
  if (digest.empty()) return 0;
  size_t found = Entries.size();
  for (size_t i = 0; i < Entries.size(); ++i) {
    const bool same = Entries[i].Digest.size() == digest.size() &&
                      CRYPTO_memcmp(Entries[i].Digest.data(), digest.data(), digest.size()) == 0;
    // Notes the place and walks on, so the number of comparisons does not tell where the match
    // was.
    if (same) found = i;
  }
  if (found == Entries.size()) return 0;
  const std::int64_t person = Entries[found].Person;
  Entries.erase(Entries.begin() + static_cast<long>(found));
  return person;
}

void LinkCodes::Drop(std::int64_t person) {
  std::erase_if(Entries, [&](const Entry& e) { return e.Person == person; });
}

size_t LinkCodes::Live(uint64_t nowMs) const {
  return static_cast<size_t>(std::count_if(Entries.begin(), Entries.end(), [&](const Entry& e) { return e.ExpiresMs > nowMs; }));
}

}  // namespace server
