// The host's guards: answers to wrong codes come at a bounded pace, for
// each address and for everyone together, and a remote player's actions
// are taken at a person's pace at most.
#include <algorithm>

#include "net/internal.h"

namespace net {

namespace {

// Whether a budget that is whole at wholeAt has room for one more now.
bool HasRoom(uint64_t wholeAt, uint64_t nowMs, int burst, uint64_t everyMs) {
  return wholeAt <= nowMs || wholeAt - nowMs + everyMs <= static_cast<uint64_t>(burst) * everyMs;
}

uint64_t Spend(uint64_t wholeAt, uint64_t nowMs, uint64_t everyMs) { return std::max(wholeAt, nowMs) + everyMs; }

}  // namespace

CodeGuard::Entry* CodeGuard::Slot(const std::string& address, uint64_t nowMs) {
  Entry* whole = nullptr;
  for (Entry& entry : Entries) {
    if (entry.Address == address) return &entry;
    if (entry.WholeAtMs <= nowMs) whole = &entry;
  }
  if (whole == nullptr && Entries.size() < MaxAddresses) whole = &Entries.emplace_back();
  if (whole != nullptr) *whole = {address, 0};
  return whole;
}

bool CodeGuard::TakeWrong(const std::string& address, uint64_t nowMs) {
  if (!HasRoom(OverallWholeAtMs, nowMs, WrongBurstOverall, WrongEveryMsOverall)) return false;
  Entry* entry = Slot(address, nowMs);
  // No slot would mean more short budgets than the overall one allows:
  // the answer waits, as for a spent budget.
  if (entry == nullptr || !HasRoom(entry->WholeAtMs, nowMs, WrongBurstPerAddress, WrongEveryMsPerAddress))
    return false;
  entry->WholeAtMs = Spend(entry->WholeAtMs, nowMs, WrongEveryMsPerAddress);
  OverallWholeAtMs = Spend(OverallWholeAtMs, nowMs, WrongEveryMsOverall);
  return true;
}

size_t CodeGuard::Remembered(uint64_t nowMs) const {
  size_t count = 0;
  for (const Entry& entry : Entries) count += entry.WholeAtMs > nowMs;
  return count;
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
