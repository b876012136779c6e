// Linking devices through the lobby, on SQLite and PostgreSQL: a code shown
// on one key's Keys page and typed on another's makes them one person (one
// name on both, never paired with themself for a quick match), a code works
// once, wrong codes cost from the address's budget, and a key removed on one
// device ends that key's sessions. The codes themselves: their alphabet,
// their life and their single use.
#include <gtest/gtest.h>

#include <string>

#include "net/guard.h"
#include "server/lobby_fixture.h"
#include "server/ratings.h"
#include "store/backends.h"

namespace {

using storetest::Backend;
using storetest::Kind;

TEST(LinkCodes, EightSymbolsOnceWithinTheirLife) {
  server::LinkCodes codes;
  const std::string code = codes.Make(7, 1000);
  ASSERT_EQ(code.size(), 9u);
  EXPECT_EQ(code[4], '-');
  for (char c : code) EXPECT_NE(std::string("ILOU").find(c), 0u) << code;
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lower.erase(4, 1);                       // typed without its dash, in lower case
  EXPECT_EQ(codes.Take(lower, 2000), 7);
  EXPECT_EQ(codes.Take(code, 2000), 0);    // once only

  const std::string late = codes.Make(8, 1000);
  EXPECT_EQ(codes.Take(late, 1000 + server::LinkCodeLifeMs), 0);  // expired
  EXPECT_EQ(codes.Live(1000 + server::LinkCodeLifeMs), 0u);

  const std::string first = codes.Make(9, 1000), second = codes.Make(9, 1001);
  EXPECT_EQ(codes.Take(first, 1002), 0);   // a new code replaces the person's last
  EXPECT_EQ(codes.Take(second, 1002), 9);
  EXPECT_EQ(codes.Take("", 1002), 0);
  EXPECT_EQ(codes.Take(std::string(5000, 'A'), 1002), 0);

  for (int i = 0; i < static_cast<int>(server::MaxLinkCodes) + 10; ++i) codes.Make(100 + i, 5000);
  EXPECT_EQ(codes.Live(5000), server::MaxLinkCodes);  // bounded: the oldest give way
}

class LinkedKeys : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (backend_.Missing()) GTEST_SKIP() << "no PostgreSQL: BRICKDUEL_TEST_PG is not set";
    store::Options options = backend_.Options();
    std::string error;
    ratings_ = server::Ratings::Open(options.data_dir, options.ratings, error);
    ASSERT_TRUE(ratings_) << error;
    f_.Hall->UseRatings(ratings_.get());
  }
  store::Person Person(const std::string& key) { return ratings_->Store().PersonFor(key).value; }
  // The code a Link page shows, from its line.
  static std::string CodeOn(const lobbytest::Screen* screen) {
    const std::string text = screen->Text();
    const size_t line = text.find("then T, and type");
    if (line == std::string::npos) return "";
    const size_t start = text.find_first_not_of(" \n", text.find('\n', line));
    return text.substr(start, 9);
  }
  std::string ShowCode(lobbytest::Screen* screen) {
    f_.Keys(screen, "N\tL");
    return CodeOn(screen);
  }

  Backend backend_{GetParam()};
  std::unique_ptr<server::Ratings> ratings_;
  lobbytest::LobbyFixture f_;
};

TEST_P(LinkedKeys, ACodeTypedOnAnotherDeviceMakesOnePerson) {
  lobbytest::Screen* ssh = f_.Arrive("SHA256:ann");
  f_.Keys(ssh, "Annie\r");
  const std::string code = ShowCode(ssh);
  ASSERT_EQ(code.size(), 9u) << ssh->Text();
  EXPECT_TRUE(ssh->Says("works once, within 5 minutes")) << ssh->Text();

  lobbytest::Screen* page = f_.Arrive("SHA256:page", "10.0.0.2", nullptr, "web");
  EXPECT_TRUE(page->Says("Tab: Keys, and Link a device")) << page->Text();  // a first visit's Name page
  f_.Keys(page, "\tT" + code + "\r");
  EXPECT_TRUE(page->Says("Linked: you are Annie on this device too")) << page->Text();
  EXPECT_EQ(Person("SHA256:page").id, Person("SHA256:ann").id);
  EXPECT_EQ(Person("SHA256:page").name, "Annie");
  EXPECT_TRUE(page->Says("(this one)")) << page->Text();
  EXPECT_TRUE(page->Says("key ann")) << page->Text();  // both keys listed
  f_.Keys(page, "\x1b");
  EXPECT_TRUE(page->Says("Welcome, Annie")) << page->Text();

  // The code is spent.
  lobbytest::Screen* third = f_.Arrive("SHA256:cy", "10.0.0.3");
  f_.Keys(third, "\tT" + code + "\r");
  EXPECT_TRUE(third->Says("No device offers that code")) << third->Text();
  EXPECT_NE(Person("SHA256:cy").id, Person("SHA256:ann").id);

  // Two sessions of one person wait for a quick match and are never paired.
  f_.Keys(ssh, "\x1b\x1b");
  f_.Keys(ssh, "Q");
  f_.Keys(page, "Q");
  EXPECT_TRUE(ssh->Says("Waiting for an opponent")) << ssh->Text();
  EXPECT_TRUE(page->Says("Waiting for an opponent")) << page->Text();
  // Anyone else is paired with one of them (and refused here: no matches run).
  f_.Keys(third, "\x1b\x1b");
  f_.Keys(third, "\x1bQ");
  EXPECT_TRUE(third->Says("as many matches")) << third->Text();
}

TEST_P(LinkedKeys, WrongCodesCostTheAddressesBudget) {
  lobbytest::Screen* ann = f_.Arrive("SHA256:ann");
  f_.Keys(ann, "Annie\rN\tT");
  for (int i = 0; i < net::WrongBurstPerAddress; ++i) {
    f_.Keys(ann, "2345-6789\r");  // the field is empty again after each
    EXPECT_TRUE(ann->Says("No device offers that code")) << ann->Text();
  }
  f_.Keys(ann, "2345-6789\r");
  EXPECT_TRUE(ann->Says("Too many wrong codes: wait a moment")) << ann->Text();
}

TEST_P(LinkedKeys, AKeyRemovedEndsItsSessionsButTheLastStays) {
  lobbytest::Screen* ssh = f_.Arrive("SHA256:ann");
  f_.Keys(ssh, "Annie\r");
  const std::string code = ShowCode(ssh);
  lobbytest::Screen* page = f_.Arrive("SHA256:page", "10.0.0.2", nullptr, "web");
  f_.Keys(page, "\tT" + code + "\r");
  ASSERT_TRUE(page->Says("Linked")) << page->Text();

  // The Link page gave way to the Keys page, both listed now.
  EXPECT_TRUE(ssh->Says("key page")) << ssh->Text();
  // Its own key is not removed from here.
  const std::string text = ssh->Text();
  const char own = text[text.find("key ann") - 25];
  const char other = own == '1' ? '2' : '1';
  f_.Keys(ssh, std::string(1, own) + "Y");
  EXPECT_TRUE(ssh->Says("the key you came with")) << ssh->Text();
  f_.Keys(ssh, std::string(1, other) + "N");  // asked, then kept
  EXPECT_FALSE(page->Closed);
  f_.Keys(ssh, std::string(1, other));
  EXPECT_TRUE(ssh->Says("Y removes it")) << ssh->Text();
  f_.Keys(ssh, "Y");
  EXPECT_TRUE(ssh->Says("Removed key page")) << ssh->Text();
  EXPECT_TRUE(page->Closed);
  EXPECT_NE(page->Last.find("removed"), std::string::npos) << page->Last;
  EXPECT_FALSE(ssh->Says("key page...")) << ssh->Text();
  // Coming back, the removed key is somebody new.
  lobbytest::Screen* again = f_.Arrive("SHA256:page", "10.0.0.2", nullptr, "web");
  EXPECT_TRUE(again->Says("Pick the name others see")) << again->Text();
  EXPECT_NE(Person("SHA256:page").id, Person("SHA256:ann").id);
  // The last key stays (the store refuses; the page says it could not).
  store::Got<store::Done> last = ratings_->Store().Unlink(Person("SHA256:ann").id, "SHA256:ann");
  EXPECT_FALSE(last);
}

INSTANTIATE_TEST_SUITE_P(Both, LinkedKeys, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const auto& info) { return storetest::NameOf(info.param); });

}  // namespace
