// The per-address limits: connections at once, and new sessions through a
// token bucket, so one address cannot crowd out the others.
#include "server/internal.h"

namespace server {

namespace {
// Keeps one entry per address, holding both its open connections and its session tokens. Connect
// and Disconnect move the entry's count and Total together, so Total stays the sum over entries;
// NewSession spends tokens and touches neither count.
constexpr size_t MaxAddressesKept = 100000;  // beyond this, idle entries are let go
}

bool AddressLimits::Connect(const std::string& address, std::string& refusal) {
  if (Total >= Bounds.MaxConnections) {
    refusal = "the server is full: try again later";
    return false;
  }
  if (ByAddress.size() >= MaxAddressesKept) {
    // Runs before the entry below is looked up, so the reference cannot be to an erased one.
    // Entries with open connections stay, which keeps Total right.
    std::erase_if(ByAddress, [](const auto& entry) { return entry.second.Connections == 0; });
  }
  Entry& entry = ByAddress[address];
  if (entry.Connections >= Bounds.ConnectionsPerAddress) {
    refusal = "too many connections from your address";
    return false;
  }
  ++entry.Connections;
  ++Total;
  return true;
}

void AddressLimits::Disconnect(const std::string& address) {
  const auto found = ByAddress.find(address);
  // A disconnect without a counted connection is ignored; otherwise the counts would wrap below
  // zero.
  if (found == ByAddress.end() || found->second.Connections == 0) return;
  --found->second.Connections;
  --Total;
}

bool AddressLimits::NewSession(const std::string& address, uint64_t nowMs, std::string& refusal) {
  Entry& entry = ByAddress[address];
  // Connect may have made the entry already, so Known, not its presence, tells whether the bucket
  // was ever filled.
  if (!entry.Known) {
    entry.Known = true;
    entry.Tokens = Bounds.SessionsBurst;
    entry.FilledMs = nowMs;
  }
  // At 6 sessions a minute this is 0.0001 tokens a millisecond, so one token takes 10,000 ms.
  // Fractions are kept between calls.
  const double perMs = Bounds.SessionsPerMinute / 60000.0;
  if (nowMs > entry.FilledMs) entry.Tokens += static_cast<double>(nowMs - entry.FilledMs) * perMs;
  if (entry.Tokens > Bounds.SessionsBurst) entry.Tokens = Bounds.SessionsBurst;
  entry.FilledMs = nowMs;
  if (entry.Tokens < 1) {
    refusal = "too many new sessions from your address: wait a minute";
    return false;
  }
  entry.Tokens -= 1;
  return true;
}

}  // namespace server
