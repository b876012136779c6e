// The network options on the command line: what each sets, what goes
// together, and a one-line refusal naming the trouble otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "net/internal.h"
#include "unit/parse_fixture.h"

namespace {

using parsing::Parse;
using parsing::Parsed;

// Each row is parsed on its own and every field is checked, including those the words did not
// mention. Hosting stays in Play mode with the Host flag set, while joining and watching are modes
// of their own.
TEST(NetCommandLine, HostJoinAndWatch) {
  struct Case {
    std::vector<const char*> Words;
    RunMode Mode;
    bool Host;
    const char* Address;
    uint16_t Port;
    // Stays 2 unless --remote says otherwise, even in the join and watch rows, where the option is
    // not given.
    int Remote;
  };
  // A bare port leaves the address empty, and brackets are stripped: "[::1]:65535" gives "::1" and
  // 65535, the highest port taken. Port 0 is good for hosting, though the refusals below turn it
  // down for joining. Both "--code x" and "--code=x" are read, in either order with the mode.
  const Case cases[] = {
      {{"--host", "4000"}, RunMode::Play, true, "", 4000, 2},
      {{"--host", "0"}, RunMode::Play, true, "", 0, 2},
      {{"--host=0.0.0.0:4000", "--remote", "1"}, RunMode::Play, true, "0.0.0.0", 4000, 1},
      {{"--host", "[::1]:65535"}, RunMode::Play, true, "::1", 65535, 2},
      {{"--host", "4000", "--computer", "1"}, RunMode::Play, true, "", 4000, 2},
      {{"--join", "game.example:4000", "--code", "ABCD-EFGH"}, RunMode::Join, false, "game.example", 4000, 2},
      {{"--code=x", "--watch", "192.168.1.20:5"}, RunMode::Watch, false, "192.168.1.20", 5, 2},
      {{"--join", "server.example:4000"}, RunMode::Join, false, "server.example", 4000, 2},  // the lobby
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.Words);
    // A failed parse ends the test here with the parser's own message, so the fields below are
    // compared only for a command line that was accepted.
    ASSERT_TRUE(p.Ok) << c.Words[0] << ": " << p.Error;
    EXPECT_EQ(p.Options.Mode, c.Mode) << c.Words[0];
    EXPECT_EQ(p.Options.Net.Host, c.Host) << c.Words[0];
    EXPECT_EQ(p.Options.Net.Address, c.Address) << c.Words[0];
    EXPECT_EQ(p.Options.Net.Port, c.Port) << c.Words[0];
    EXPECT_EQ(p.Options.Net.RemoteSide, c.Remote) << c.Words[0];
  }
}

TEST(NetCommandLine, RefusalsSayWhatIsWrong) {
  // The 10240-letter code is a temporary whose c_str() lasts only until this whole statement ends,
  // so the table must stay inside the call; pointers kept in a named table would dangle. Among the
  // rows, "::1:4000" could be an address with a port or a longer address, hence the demand for
  // brackets. The side conflicts depend on --remote: without it player 2 is taken, with --remote 1
  // it is player 1, which "both" includes.
  parsing::ExpectRefusals({
      {{"--host", "65536"}, "--host takes [ADDRESS:]PORT"},
      {{"--host", "port"}, "--host takes [ADDRESS:]PORT"},
      {{"--host", ":4000"}, "--host takes [ADDRESS:]PORT"},
      {{"--host", "a b:4000"}, "--host takes [ADDRESS:]PORT"},
      {{"--host", "$(reboot):4000"}, "--host takes [ADDRESS:]PORT"},
      {{"--join", "4000", "--code", "x"}, "--join takes HOST:PORT"},
      {{"--join", "host:0", "--code", "x"}, "--join takes HOST:PORT"},
      {{"--watch", "[::1]", "--code", "x"}, "--watch takes HOST:PORT"},
      {{"--watch", "host:4000"}, "--watch needs --code CODE"},
      {{"--code", "x"}, "--code goes with --join or --watch"},
      {{"--join", "h:1", "--code", " - "}, "--code takes the code"},
      {{"--join", "h:1", "--code", std::string(10240, 'A').c_str()}, "--code is too long"},
      {{"--host", "::1"}, "an IPv6 address needs brackets and a port"},
      {{"--host", "::1:4000"}, "an IPv6 address needs brackets and a port"},
      {{"--join", "fe80::1:4000", "--code", "x"}, "an IPv6 address needs brackets and a port"},
      {{"--host", "4000", "--host", "4001"}, "--host is given twice"},
      {{"--join", "h:1", "--code", "x", "--code=y"}, "--code is given twice"},
      {{"--computer", "1", "--computer", "2"}, "--computer is given twice"},
      {{"--replay", "a.rec", "--computer", "1"}, "--computer and --level choose a game's players"},
      {{"--level", "hard", "--export", "a.rec", "a.cast"}, "--computer and --level choose a game's players"},
      {{"--join", "h:1", "--code", "\x1b[2J"}, "--code takes the code"},
      {{"--join", "h:1", "--watch", "h:1", "--code", "x"}, "exclude each other"},
      {{"--host", "1", "--join", "h:1", "--code", "x"}, "exclude each other"},
      {{"--join", "h:1", "--code", "x", "--computer", "1"}, "take only --code"},
      {{"--remote", "2"}, "--remote goes with --host"},
      {{"--host", "1", "--remote", "3"}, "--remote takes 1 or 2"},
      {{"--host", "1", "--computer", "2"}, "player 2 is the remote player's side"},
      {{"--host", "1", "--remote", "1", "--computer", "both"}, "player 1 is the remote player's side"},
  });
}

// A code copied with spaces for its dashes is taken as the host takes it.
TEST(NetCommandLine, ACodeWithSpacesIsTheHostsCode) {
  // The code is one word with spaces inside. Besides the spaces it differs in case and in
  // look-alikes: "4wpo" has to match "4WP0" and "3hir" has to match "3H1R".
  const Parsed p = Parse({"--join", "h:1", "--code", "7kq2 m9xd 4wpo 3hir"});
  ASSERT_TRUE(p.Ok) << p.Error;
  // Compared through SameCode, not as text, so the test does not fix the form in which the parser
  // keeps the code.
  EXPECT_TRUE(net::SameCode(p.Options.Net.Code, "7KQ2-M9XD-4WP0-3H1R"));
}

TEST(NetCommandLine, UsageShowsTheViewersLines) {
  const std::string usage = UsageText("brickduel", "");
  // The brackets around --code for --join but not for --watch agree with the parser, which accepts
  // a join without a code and refuses such a watch.
  for (const char* line : {"[--host [ADDRESS:]PORT] [--remote 1|2]", "brickduel --join HOST:PORT [--code CODE]",
                           "brickduel --watch HOST:PORT --code CODE"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line << "\n" << usage;
  }
}

TEST(NetCommandLine, ServeAndItsOptions) {
  Parsed p = Parse({"--serve", "0.0.0.0:4000", "--data", "/srv/bd", "--ssh-port", "2222", "--max-matches", "9"});
  ASSERT_TRUE(p.Ok) << p.Error;
  EXPECT_EQ(p.Options.Mode, RunMode::Serve);
  EXPECT_EQ(p.Options.Server.Address, "0.0.0.0");
  EXPECT_EQ(p.Options.Server.Port, 4000);
  EXPECT_EQ(p.Options.Server.DataDir, "/srv/bd");
  EXPECT_EQ(p.Options.Server.SshPort, 2222);
  EXPECT_EQ(p.Options.Server.MaxMatches, 9);
  // Each Parse starts from fresh options: the SSH port and folder set above must be back at their
  // defaults here.
  p = Parse({"--serve", "0"});
  ASSERT_TRUE(p.Ok) << p.Error;
  EXPECT_EQ(p.Options.Server.Address, "");
  // -1 means no SSH port was given, a value no real port can have.
  EXPECT_EQ(p.Options.Server.SshPort, -1);
  EXPECT_EQ(p.Options.Server.DataDir, "");
  // The test creates neither file, so parsing must only record the paths and not open them.
  p = Parse({"--serve", "443", "--tls-cert", "/etc/bd/cert.pem", "--tls-key", "/etc/bd/key.pem"});
  ASSERT_TRUE(p.Ok) << p.Error;
  EXPECT_EQ(p.Options.Server.TlsCertificate, "/etc/bd/cert.pem");
  EXPECT_EQ(p.Options.Server.TlsKey, "/etc/bd/key.pem");
  // --proxy and --origin may be repeated and gather in order, unlike --data, which is refused the
  // second time.
  p = Parse({"--serve", "4000", "--proxy", "127.0.0.1", "--proxy", "::ffff:10.0.0.2", "--origin",
             "https://Play.Example.org/", "--origin", "http://play.example.org:8080"});
  ASSERT_TRUE(p.Ok) << p.Error;
  EXPECT_EQ(p.Options.Server.Proxies, (std::vector<std::string>{"127.0.0.1", "10.0.0.2"}));
  // Origins are normalized: the host is put in lower case and the closing slash dropped, while an
  // explicit port stays. A real path such as "/lobby" is refused below.
  EXPECT_EQ(p.Options.Server.Origins,
            (std::vector<std::string>{"https://play.example.org", "http://play.example.org:8080"}));
  // An empty value still counts as given, so an empty --tls-cert beside a key is told it takes a
  // path, not that the pair is incomplete. A complete pair without --serve is refused for the
  // missing mode.
  parsing::ExpectRefusals({
      {{"--serve", "1", "--proxy", "proxy.lan"}, "--proxy takes an IP address"},
      {{"--serve", "1", "--proxy", "10.0.0.0/8"}, "--proxy takes an IP address"},
      {{"--serve", "1", "--origin", "play.example.org"}, "--origin takes an origin"},
      {{"--serve", "1", "--origin", "https://play.example.org/lobby"}, "--origin takes an origin"},
      {{"--proxy", "127.0.0.1"}, "--proxy goes with --serve"},
      {{"--serve", "1", "--data", "a", "--data", "b"}, "--data is given twice"},
      {{"--serve", "1", "--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
      {{"--serve", "1", "--tls-key", "k.pem"}, "--tls-cert and --tls-key go together"},
      {{"--tls-cert", "c.pem", "--tls-key", "k.pem"}, "--tls-cert goes with --serve"},
      {{"--serve", "1", "--tls-cert", "", "--tls-key", "k.pem"}, "--tls-cert takes a file's path"},
      {{"--serve", "x:y"}, "--serve takes [ADDRESS:]PORT"},
      {{"--data", "d"}, "--data goes with --serve"},
      {{"--serve", "1", "--ssh-port", "70000"}, "--ssh-port takes a port"},
      {{"--serve", "1", "--max-matches", "0"}, "--max-matches takes a number"},
      {{"--serve", "1", "--data", ""}, "--data takes a folder"},
      {{"--serve", "1", "--data", "a\nb"}, "--data takes a folder"},
      {{"--serve", "1", "--computer", "1"}, "--serve takes only"},
      {{"--serve", "1", "--host", "2"}, "--serve takes only"},
  });
}

}  // namespace
