// Fuzz target: the way into the lobby and its keys. First the whole input
// as a client's first bytes: its hello, and after a hello of a client with
// a key its proof, read as the door reads them and checked against a
// challenge (no bytes a fuzzer makes are a signature, so none is taken).
// Then the lobby's keys, as any door hands them over (DOS key
// bytes: a character, or 0 then a scan code, cut anywhere). Three people,
// one of them known by a key (so the name page is reached), one a page's
// guest (whose name page says why), take turns:
// each chunk is a byte picking the person, then up to seven key bytes. The
// typed fields take printable ASCII only and stay bounded, every page keeps
// its cursor on the page, and a closed session is never shown again. No
// match starts (the limit on matches is 0).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "server/lobby_fixture.h"

namespace {

void Check(bool good, const char* what) {
  if (good) return;
  std::fprintf(stderr, "lobby_fuzz: %s\n", what);
  std::abort();
}

// The door's reading of a client's first messages.
void Handshake(std::string_view bytes) {
  const net::PeerMessage hello = net::ReadPeerMessage(bytes, net::PeerStage::AwaitHello);
  Check(hello.Used <= bytes.size(), "a hello read past the bytes");
  if (hello.What != net::PeerRead::Hello || hello.Greeting.Kind != net::Role::KnownLobby) return;
  Check(hello.Greeting.Code.empty(), "a lobby's hello with a code");
  const std::string_view rest = bytes.substr(hello.Used);
  const net::PeerMessage proof = net::ReadPeerMessage(rest, net::PeerStage::AwaitProof);
  Check(proof.Used <= rest.size() && proof.Used <= stream::MessageHeader + net::MaxProofPayload, "a proof read past its bounds");
  if (proof.What != net::PeerRead::Proof) return;
  Check(net::ProofPayload(proof.Proof) == rest.substr(stream::MessageHeader, proof.Used - stream::MessageHeader),
        "a proof that does not round-trip");
  server::KeyChallenge challenge{std::string(net::ChallengeBytes, 'c'), 1};
  std::string why;
  Check(server::CheckProof(challenge, proof.Proof, 2, why).empty() && !why.empty(), "a fuzzed proof taken");
  Check(challenge.Bytes.empty(), "a challenge answered twice");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Handshake(std::string_view(reinterpret_cast<const char*>(data), size));
  lobbytest::LobbyFixture f;
  lobbytest::Screen* people[3] = {f.Arrive("SHA256:fuzzkey", "10.0.0.1"), f.Arrive("", "10.0.0.2"),
                                  f.Arrive("", "10.0.0.3", nullptr, "web")};
  int shownWhenClosed[3] = {};
  for (size_t at = 0; at < size; at += 8) {
    const int who = data[at] % 3;
    lobbytest::Screen* person = people[who];
    const size_t length = size - at - 1 < 7 ? size - at - 1 : 7;
    if (!person->Closed) {
      f.Keys(person, std::string(reinterpret_cast<const char*>(data + at + 1), length));
      if (person->Closed) shownWhenClosed[who] = person->Shown;
    }
    for (int p = 0; p < 3; ++p) {
      const stream::Page& page = people[p]->Page;
      Check(page.CursorColumn >= 1 && page.CursorColumn <= 80 && page.CursorLine >= 1 && page.CursorLine <= 25,
            "a cursor off the page");
      if (people[p]->Closed) Check(people[p]->Shown == shownWhenClosed[p], "a closed session shown again");
    }
  }
  return 0;
}
