// rated_writer DIR COUNT: the server's ratings (server/ratings.h) fed COUNT
// rated results between two people, one every 2 ms, as matches end; each
// result's id printed once the store has it (acknowledged). The SIGKILL
// test kills it mid-stream and counts what the store kept.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/ratings.h"

namespace {

// Each written result's id printed once the store has it.
void Answers(server::Ratings& ratings, int waitMs) {
  pollfd ready{ratings.Descriptor(), POLLIN, 0};
  poll(&ready, 1, waitMs);
  for (const server::RatingWritten& answer : ratings.Answers()) {
    std::printf("%s\n", ratings.IdOf(answer.Match).c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rated_writer DIR COUNT\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<server::Ratings> ratings = server::Ratings::Open(argv[1], "", error);
  if (ratings == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  server::Ratings& r = *ratings;
  server::RatedSides sides;
  sides.Keys[1] = "SHA256:alice";
  sides.Keys[2] = "SHA256:bob";
  const int count = std::atoi(argv[2]);
  for (int match = 1; match <= count; ++match) {
    server::MatchResult result;
    result.Winner = static_cast<uint8_t>(match % 3 == 0 ? 2 : 1);
    result.Rounds = 3;
    r.Ended(match, sides, result);
    Answers(r, 2);
  }
  while (!r.Drained()) Answers(r, 50);
  Answers(r, 0);
  return 0;
}
