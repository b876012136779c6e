// The lobby as people meet it, through sessions that keep its pages: the
// menu and its sub-pages, names, rooms, the limits' one-line refusals,
// leaving and idling. No match process starts here (the limit on matches
// is 0, so a pairing meets its refusal line); tests/server/server_play.sh
// plays the matches.
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/socket.h"
#include "net/wire.h"
#include "server/lobby_fixture.h"

namespace {

using lobbytest::LobbyFixture;
using lobbytest::Screen;

const std::string Esc = "\x1b", Enter = "\r", Backspace = "\b";

TEST(Lobby, MenuAndItsPages) {
  struct Case {
    std::string Keys;
    std::string Shows;
  };
  const Case cases[] = {
      {"", "Quick match"},
      {"q", "Waiting for an opponent"},
      {"q" + Esc, "Quick match"},
      {"c", "pick its level"},
      {"C" + Esc, "Quick match"},
      {"w", "No games are being played right now"},
      {"r", "Enter alone opens a room"},
      {"rab" + Backspace + "z", "az"},
      {"r" + Esc, "Quick match"},
      {"n", "Guests keep their guest name"},
      {"zz\0;" + std::string("\0H", 2), "Quick match"},  // unknown and extended keys do nothing
  };
  for (const Case& c : cases) {
    LobbyFixture f;
    Screen* s = f.Arrive();
    ASSERT_NE(s, nullptr);
    f.Keys(s, c.Keys);
    EXPECT_TRUE(s->Says(c.Shows)) << "keys '" << c.Keys << "'\n" << s->Text();
  }
}

// A page's guest (a page not served securely has no key) is told why on
// its name page, and any key takes it back; a page's person is told where
// their key lives.
TEST(Lobby, ThePagesNamePage) {
  LobbyFixture f;
  Screen* guest = f.Arrive("", "10.0.0.1", nullptr, "web");
  f.Keys(guest, "n");
  EXPECT_TRUE(guest->Says("This page is not secure (http): you play as a guest.")) << guest->Text();
  EXPECT_TRUE(guest->Says("The server's keeper can serve it over https.")) << guest->Text();
  f.Keys(guest, "x");
  EXPECT_TRUE(guest->Says("Quick match")) << "x went back, it did not leave: " << guest->Text();
  Screen* known = f.Arrive("SHA256:pagekey", "10.0.0.2", nullptr, "web");
  EXPECT_TRUE(known->Says("Pick the name others see")) << known->Text();
  EXPECT_TRUE(known->Says("clearing its storage loses it")) << known->Text();
  Screen* ssh = f.Arrive("SHA256:sshkey", "10.0.0.3", nullptr, "ssh");
  EXPECT_FALSE(ssh->Says("storage")) << ssh->Text();
}

TEST(Lobby, CountsPeopleAndSaysWhoYouAre) {
  LobbyFixture f;
  Screen* one = f.Arrive();
  Screen* two = f.Arrive();
  f.Keys(one, "q");
  EXPECT_TRUE(one->Says("2 players online, 0 live games"));
  EXPECT_TRUE(two->Says("Welcome, Guest 2"));
}

// A page left open shows the counts as they are once a second, without a key.
TEST(Lobby, CountsStayFreshOnAnOpenPage) {
  LobbyFixture f;
  Screen* one = f.Arrive();
  EXPECT_TRUE(one->Says("1 player online")) << one->Text();
  f.Arrive();
  f.Arrive();
  f.Hall->Serve(nullptr, 0, net::MonotonicMs() + 2000);
  EXPECT_TRUE(one->Says("3 players online, 0 live games")) << one->Text();
}

// Quick match says whom it looks for, how many wait, and that the window widens.
TEST(Lobby, QuickMatchSaysWhatItWaitsFor) {
  LobbyFixture f;
  Screen* one = f.Arrive();
  f.Keys(one, "q");
  EXPECT_TRUE(one->Says("Looking for someone near 1500 (\xF1" "150, widening)...")) << one->Text();
  EXPECT_TRUE(one->Says("Nobody else is waiting just now.")) << one->Text();
  f.Hall->Serve(nullptr, 0, net::MonotonicMs() + 3000);
  EXPECT_TRUE(one->Says("widening)...")) << one->Text();
  EXPECT_FALSE(one->Says("\xF1" "150,")) << "the window grows as the wait does\n" << one->Text();
}

TEST(Lobby, PairingPastTheMatchLimitSaysSoToBoth) {
  LobbyFixture f;
  Screen* one = f.Arrive();
  Screen* two = f.Arrive();
  f.Keys(one, "q");
  f.Keys(two, "q");
  for (Screen* s : {one, two}) EXPECT_TRUE(s->Says("as many matches as it takes")) << s->Text();
  f.Keys(one, "c");
  f.Keys(one, "b");  // Easy, the ladder's second level
  EXPECT_TRUE(one->Says("as many matches as it takes")) << one->Text();
}

TEST(Lobby, APersonKnownByKeyPicksAUniqueName) {
  LobbyFixture f;
  Screen* alice = f.Arrive("SHA256:alicekey");
  EXPECT_TRUE(alice->Says("Pick the name others see")) << "asked on the first visit";
  EXPECT_FALSE(alice->Says("Enter keeps it")) << "nothing to keep yet";
  f.Keys(alice, "A");
  EXPECT_TRUE(alice->Says("Enter keeps it, Esc goes back.")) << alice->Text();
  f.Keys(alice, Backspace);
  f.Keys(alice, "Al" + Enter);
  EXPECT_TRUE(alice->Says("a name is 3 to 16"));
  f.Keys(alice, "ice" + Enter);
  EXPECT_TRUE(alice->Says("You are Alice."));
  Screen* other = f.Arrive("SHA256:otherkey");
  f.Keys(other, "ALICE" + Enter);
  EXPECT_TRUE(other->Says("that name is taken"));
  f.Keys(other, std::string(5, '\b') + std::string(40, 'b') + Enter);  // typing stops at 16
  EXPECT_TRUE(other->Says("You are bbbbbbbbbbbbbbbb."));
  f.Hall->Leave(*alice);
  Screen* again = f.Arrive("SHA256:alicekey");
  EXPECT_TRUE(again->Says("Welcome, Alice")) << "the name is kept: " << again->Text();
}

// The name the door offers (ssh: the user name) is in the field on the
// first visit: Enter keeps it; asked again, the field holds the name taken.
TEST(Lobby, TheOfferedNameIsKeptByEnter) {
  LobbyFixture f;
  auto screen = std::make_unique<Screen>();
  std::string refusal;
  ASSERT_TRUE(f.Hall->Arrive(*screen, {"SHA256:carolkey", "10.0.0.1", "ssh", "ssh ssh-ed25519", "carol"}, refusal)) << refusal;
  Screen* carol = screen.get();
  f.Screens.push_back(std::move(screen));
  EXPECT_TRUE(carol->Says("Enter keeps it, Esc goes back.")) << carol->Text();
  EXPECT_TRUE(carol->Says("carol ")) << carol->Text();
  f.Keys(carol, Enter);
  EXPECT_TRUE(carol->Says("You are carol.")) << carol->Text();
  f.Keys(carol, "n");
  EXPECT_TRUE(carol->Says("Enter keeps it")) << carol->Text();
  f.Keys(carol, std::string(2, '\b') + "ine" + Enter);
  EXPECT_TRUE(carol->Says("You are carine.")) << carol->Text();
}

// With the server's store (a real SQLite file), a name outlasts the server
// and stays unique whatever the case.
TEST(Lobby, NamesLastInTheStore) {
  char folder[] = "/tmp/brickduel-lobby-store.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (int run = 0; run < 2; ++run) {
    store::Options options;
    options.data_dir = folder;
    store::Opened kept = store::Open(options);
    ASSERT_NE(kept.store, nullptr) << kept.error;
    LobbyFixture f;
    f.Hall = std::make_unique<server::Lobby>(f.Bounds, nullptr, kept.store.get());
    Screen* bob = f.Arrive("SHA256:bobkey");
    if (run == 0) {
      f.Keys(bob, "Bobby" + Enter);
      EXPECT_TRUE(bob->Says("You are Bobby."));
    } else {
      EXPECT_TRUE(bob->Says("Welcome, Bobby")) << bob->Text();
    }
    Screen* other = f.Arrive("SHA256:otherkey");
    f.Keys(other, "BOBBY" + Enter);
    EXPECT_TRUE(other->Says("that name is taken")) << other->Text();
  }
  std::system((std::string("rm -rf ") + folder).c_str());
}

TEST(Lobby, RoomsAndWrongCodes) {
  LobbyFixture f;
  Screen* host = f.Arrive("", "10.0.0.1");
  f.Keys(host, "r" + Enter);
  ASSERT_TRUE(host->Says("Your room's code:"));
  Screen* guesser = f.Arrive("", "10.0.0.2");
  for (int i = 0; i < 3; ++i) {
    f.Keys(guesser, "r0000" + Enter);
    EXPECT_TRUE(guesser->Says("No room has that code"));
    f.Keys(guesser, Esc);
  }
  f.Keys(guesser, "r0000" + Enter);
  EXPECT_TRUE(guesser->Says("Too many wrong room codes: wait a moment")) << guesser->Text();
  // The friend types the code (any case): the pairing meets the match limit.
  const std::string text = host->Text();
  const size_t at = text.find("Your room's code:");
  const size_t line = text.find('\n', at) + 1;
  const std::string code = text.substr(text.find_first_not_of(" \n", line), 6);
  Screen* friendly = f.Arrive("", "10.0.0.3");
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  f.Keys(friendly, "r" + lower + Enter);
  EXPECT_TRUE(friendly->Says("as many matches as it takes")) << friendly->Text();
  EXPECT_TRUE(host->Says("as many matches as it takes")) << host->Text();
}

TEST(Lobby, LimitsRefuseInOneLine) {
  LobbyFixture f;
  std::string why;
  for (int i = 0; i < f.Bounds.ConnectionsPerAddress; ++i) ASSERT_TRUE(f.Hall->Admit("10.0.0.9", why));
  EXPECT_FALSE(f.Hall->Admit("10.0.0.9", why));
  EXPECT_EQ(why, "too many connections from your address");
  EXPECT_TRUE(f.Hall->Admit("10.0.0.8", why)) << "another address is let in";
  f.Hall->Release("10.0.0.9");
  EXPECT_TRUE(f.Hall->Admit("10.0.0.9", why)) << "a closed connection makes room";

  for (int i = 0; i < f.Bounds.SessionsBurst; ++i) ASSERT_NE(f.Arrive("", "10.0.0.7"), nullptr);
  EXPECT_EQ(f.Arrive("", "10.0.0.7", &why), nullptr);
  EXPECT_EQ(why, "too many new sessions from your address: wait a minute");
}

TEST(Lobby, SessionBucketRefills) {
  server::Limits limits;
  server::AddressLimits bucket(limits);
  std::string why;
  for (int i = 0; i < limits.SessionsBurst; ++i) ASSERT_TRUE(bucket.NewSession("a", 1000, why));
  EXPECT_FALSE(bucket.NewSession("a", 1000, why));
  EXPECT_TRUE(bucket.NewSession("a", 1000 + 60000 / limits.SessionsPerMinute, why)) << "a token a refill";
  EXPECT_FALSE(bucket.NewSession("a", 1000 + 60000 / limits.SessionsPerMinute, why));
}

// A flood of lobby keys meets the limit on actions a match's keys meet:
// the keys past it in one second are dropped; another person's keys are
// counted on their own.
TEST(Lobby, LobbyKeysMeetTheLimitOnActions) {
  LobbyFixture f;
  Screen* flooding = f.Arrive();
  Screen* other = f.Arrive();
  std::string flood;
  for (int i = 0; i < net::ActionsPerSecond; ++i) flood += Esc;
  f.Keys(flooding, flood + "w");  // one message, one moment: the W is past the limit
  EXPECT_TRUE(flooding->Says("Quick match")) << flooding->Text();
  f.Keys(other, "w");
  EXPECT_TRUE(other->Says("No games are being played right now")) << other->Text();
}

TEST(Lobby, XitIdleAndLeaving) {
  LobbyFixture f;
  Screen* leaving = f.Arrive();
  f.Keys(leaving, "x");
  EXPECT_TRUE(leaving->Closed);
  EXPECT_EQ(leaving->Last, "Goodbye from Brickduel.");
  Screen* waiting = f.Arrive();
  f.Keys(waiting, "q");
  Screen* idle = f.Arrive();
  const int shown = idle->Shown;
  f.Hall->Leave(*waiting);  // the queue forgets them: nobody to pair with
  f.Keys(idle, "q");
  EXPECT_TRUE(idle->Says("Waiting for an opponent")) << idle->Text();
  EXPECT_GT(idle->Shown, shown);
  f.Keys(idle, Esc);
  f.Hall->Serve(nullptr, 0, net::MonotonicMs() + f.Bounds.IdleLobbyMs + 1000);
  EXPECT_TRUE(idle->Closed);
  EXPECT_EQ(idle->Last, "Closed after 10 minutes idle in the lobby");
  EXPECT_EQ(f.Hall->People(), 0);
}

TEST(LobbyPieces, TextInputNamesAndResults) {
  struct Case {
    const char* Name;
    bool Valid;
  };
  for (const Case& c : {Case{"Bob", true}, Case{"ab", false}, Case{"sixteen-chars-ok", true},
                        Case{"seventeen-chars-x", false}, Case{" lead", false}, Case{"tail ", false},
                        Case{"tab\tname", false}, Case{"caf\xc3\xa9", false}}) {
    EXPECT_EQ(store::ValidName(c.Name), c.Valid) << c.Name;
  }
  server::TextInput input(4);
  const std::string keys = std::string("a\x01") + std::string("\0K", 2) + "bcdef\b\x7f\r";
  size_t at = 0;
  server::TextInput::Result result = server::TextInput::Result::Going;
  while (at < keys.size() && result == server::TextInput::Result::Going) result = input.Take(keys, at);
  EXPECT_EQ(result, server::TextInput::Result::Done);
  EXPECT_EQ(input.Text(), "abc") << "printable only, four at most, Backspace takes one";

  server::MatchResult r{2, 1, 3, 70000}, back;
  ASSERT_TRUE(server::DecodeResult(server::ResultPayload(r), back));
  EXPECT_EQ(back.Winner, 2);
  EXPECT_EQ(back.Forfeited, 1);
  EXPECT_EQ(back.Rounds, 3);
  EXPECT_EQ(back.Seconds, 70000u);
  EXPECT_FALSE(server::DecodeResult(std::string("\x03\0\0\0\0\0\0", 7), back)) << "no side 3";
  EXPECT_FALSE(server::DecodeResult("\x01", back));
}

TEST(LobbyWire, TheLobbysHelloAndKeys) {
  std::string bytes;
  stream::AppendMessage(bytes, stream::MessageType::Hello, net::HelloPayload({stream::ProtocolVersion, net::Role::Lobby, ""}));
  net::PeerMessage m = net::ReadPeerMessage(bytes, net::PeerStage::AwaitHello);
  ASSERT_EQ(m.What, net::PeerRead::Hello) << m.Why;
  EXPECT_EQ(m.Greeting.Kind, net::Role::Lobby);
  bytes.clear();
  stream::AppendMessage(bytes, stream::MessageType::Hello, net::HelloPayload({stream::ProtocolVersion, net::Role::Lobby, "CODE"}));
  EXPECT_EQ(net::ReadPeerMessage(bytes, net::PeerStage::AwaitHello).What, net::PeerRead::Bad) << "the lobby takes no code";

  struct Case {
    std::string Payload;
    net::PeerStage Stage;
    net::PeerRead Read;
  };
  const Case cases[] = {
      {"q", net::PeerStage::Lobby, net::PeerRead::Keys},
      {std::string("\0H", 2), net::PeerStage::Lobby, net::PeerRead::Keys},
      {std::string(16, 'a'), net::PeerStage::Lobby, net::PeerRead::Keys},
      {std::string(17, 'a'), net::PeerStage::Lobby, net::PeerRead::Bad},
      {"", net::PeerStage::Lobby, net::PeerRead::Bad},
      {"q", net::PeerStage::Player, net::PeerRead::Bad},  // a hosted game's player sends actions only
  };
  for (const Case& c : cases) {
    bytes.clear();
    stream::AppendMessage(bytes, stream::MessageType::Keys, c.Payload);
    const net::PeerMessage read = net::ReadPeerMessage(bytes, c.Stage);
    EXPECT_EQ(read.What, c.Read) << c.Payload.size() << " bytes";
    if (read.What == net::PeerRead::Keys) EXPECT_EQ(read.Keys, c.Payload);
  }
}

}  // namespace
