// The host's guards: an address that keeps guessing codes waits, and a
// remote player's actions are taken at a person's pace at most.
#include "net/internal.h"

namespace net {

namespace {

constexpr size_t MaxAddresses = 64;

}  // namespace

CodeGuard::Entry* CodeGuard::Find(const std::string& address) {
  for (Entry& entry : Entries) {
    if (entry.Address == address) return &entry;
  }
  return nullptr;
}

bool CodeGuard::MayTry(const std::string& address, uint64_t nowMs) {
  const Entry* entry = Find(address);
  return entry == nullptr || nowMs >= entry->WaitUntil;
}

void CodeGuard::Wrong(const std::string& address, uint64_t nowMs) {
  Entry* entry = Find(address);
  if (entry == nullptr) {
    if (Entries.size() == MaxAddresses) {
      size_t oldest = 0;
      for (size_t i = 1; i < Entries.size(); ++i) {
        if (Entries[i].LastMs < Entries[oldest].LastMs) oldest = i;
      }
      Entries.erase(Entries.begin() + static_cast<long>(oldest));
    }
    Entries.push_back({address});
    entry = &Entries.back();
  }
  entry->LastMs = nowMs;
  if (++entry->Wrong >= WrongCodesAllowed) {
    entry->Wrong = 0;
    entry->WaitUntil = nowMs + WrongCodeWaitMs;
  }
}

void CodeGuard::Right(const std::string& address) {
  if (Entry* entry = Find(address)) entry->Wrong = 0;
}

bool ActionLimit::Take(uint64_t nowMs) {
  if (Count == ActionsPerSecond) {
    if (nowMs - Times[Next] < 1000) return false;
  } else {
    ++Count;
  }
  Times[Next] = nowMs;
  Next = (Next + 1) % ActionsPerSecond;
  return true;
}

}  // namespace net
