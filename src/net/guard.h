// The join and watch codes (codes.cpp) and the guards against guessing
// them and against flooding (guard.cpp), for the host and the server's
// rooms alike.
//
// Times here are milliseconds of a monotonic clock, passed in, so tests
// drive them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// ---- codes.cpp -------------------------------------------------------------------
// A new code of 80 random bits from the system's generator, as four groups
// of four letters and digits ("7KQ2-M9XD-4WPA-3HTR"); false when the
// system has no randomness to give.
bool MakeCode(std::string& code);
// Equal as a person means it: case, dashes and blanks, and the letters read
// as digits (O, I, L) do not count. The time taken does not depend on where
// the codes differ.
bool SameCode(std::string_view given, std::string_view expected);
// The code as SameCode compares it (a code kept only as its digest is
// looked up by this form's).
std::string CanonicalCode(std::string_view code);

// ---- guard.cpp ---------------------------------------------------------------------
// Every hello's code is compared, so a right code is let in whatever anyone
// sent before it; what wrong codes cost is their answers. An address gets
// WrongBurstPerAddress answers at once and then one every
// WrongEveryMsPerAddress; everyone together WrongBurstOverall and then one
// every WrongEveryMsOverall. A wrong code past either budget has its answer
// held (the connection kept, unanswered) until both have room again.
constexpr int WrongBurstPerAddress = 3;
constexpr uint64_t WrongEveryMsPerAddress = 1000;
constexpr int WrongBurstOverall = 10;
constexpr uint64_t WrongEveryMsOverall = 100;
constexpr int ActionsPerSecond = 50;

class CodeGuard {
 public:
  // Takes an answer to a wrong code from both budgets; false when either
  // is spent, and then nothing is taken.
  bool TakeWrong(const std::string& address, uint64_t nowMs);
  // Addresses whose budget is not whole again (for tests: it is bounded).
  size_t Remembered(uint64_t nowMs) const;

 private:
  // A budget as the time it is whole again: each answer moves it on by the
  // interval, and it may run ahead of now by at most the burst less one.
  struct Entry {
    std::string Address;
    uint64_t WholeAtMs = 0;
  };
  // An address is forgotten only once its budget is whole, which is then
  // the same as never having been seen; the overall budget bounds how many
  // can be short at once, so a table of that size never forgets one too
  // soon.
  static constexpr size_t MaxAddresses =
      WrongBurstOverall + WrongBurstPerAddress * WrongEveryMsPerAddress / WrongEveryMsOverall;
  Entry* Slot(const std::string& address, uint64_t nowMs);
  std::vector<Entry> Entries;
  uint64_t OverallWholeAtMs = 0;
};

// At most ActionsPerSecond actions in any one second.
class ActionLimit {
 public:
  bool Take(uint64_t nowMs);

 private:
  uint64_t Times[ActionsPerSecond] = {};  // of the last ones taken, oldest at Next once full
  int Next = 0;
  int Count = 0;
};

}  // namespace net
