// The host over real loopback sockets, on a clock the tests set: codes are
// checked (and guessing is slowed), viewers get a whole page then frames,
// a viewer that does not keep up never holds the host and gets one whole
// page when it catches up, the remote seat plays what came at a person's
// pace, and a rejoin takes the seat back.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/match.h"
#include "net/internal.h"
#include "net/net.h"
#include "round_fixture.h"

namespace {

using stream::MessageType;

uint64_t FakeNow = 1000000;
uint64_t FakeClock() { return FakeNow; }

struct Received {
  uint8_t Type = 0;
  std::string Payload;
};

class NetHost : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeNow = 1000000;
    net::SetHostClock(FakeClock);
    std::string error;
    ASSERT_TRUE(net::StartHost({"127.0.0.1", 0, 2}, error)) << error;
    if (Started) net::HostFrame(stream::Frame{}, stream::BlankPage());  // the game's first frame
  }
  void TearDown() override {
    for (int fd : Opened) close(fd);
    net::StopHost();
    net::SetHostClock(nullptr);
    Seats[1] = Seats[2] = nullptr;
    PiecesInPlay = false;
  }

  // From 127.0.0.1, or another loopback address 127.0.0.`from`.
  int Connect(int receiveBuffer = 0, int from = 1) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<uint32_t>(from));
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0) << std::strerror(errno);
    net::TuneConnection(fd);  // as a viewer does: small messages go at once
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(net::HostPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    Opened.push_back(fd);
    return fd;
  }

  static void Send(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  static void SendHello(int fd, net::Role role, const std::string& code) {
    std::string bytes;
    stream::AppendMessage(bytes, MessageType::Hello, net::HelloPayload({stream::ProtocolVersion, role, code}));
    Send(fd, bytes);
  }

  void SendActions(int fd, Commands commands, int times = 1) {
    std::string bytes;
    for (int i = 0; i < times; ++i)
      stream::AppendMessage(bytes, MessageType::Actions, net::ActionsPayload(commands, ++KeyNumber));
    Send(fd, bytes);
  }

  // Serves the host until the client has a whole message; false at the
  // end of the connection. Generous: loopback answers at once. What comes
  // after the welcome is inflated, as a viewer does.
  bool Next(int fd, Received& got) {
    std::string& in = Pending[fd];
    for (int round = 0; round < 2000; ++round) {
      stream::Message message;
      size_t used = 0;
      if (stream::ReadMessage(in, message, used) == stream::ReadResult::Message) {
        got.Type = message.Type;
        got.Payload = std::string(message.Payload);
        in.erase(0, used);
        if (got.Type == static_cast<uint8_t>(MessageType::Welcome)) {
          Unzip[fd] = std::make_unique<stream::Inflater>();
          Take(fd, std::exchange(in, {}));
        }
        return true;
      }
      net::ServeHost();
      pollfd wait = {fd, POLLIN, 0};
      if (poll(&wait, 1, 5) <= 0) continue;
      char buffer[65536];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
      if (n > 0) Take(fd, std::string(buffer, static_cast<size_t>(n)));
    }
    ADD_FAILURE() << "no message from the host";
    return false;
  }

  void Take(int fd, const std::string& bytes) {
    std::unique_ptr<stream::Inflater>& unzip = Unzip[fd];
    if (unzip == nullptr) {
      Pending[fd] += bytes;
      return;
    }
    unzip->Give(bytes);
    std::string why;
    stream::Inflater::Result result;
    while ((result = unzip->Take(Pending[fd], 65536, why)) == stream::Inflater::Result::More) {
    }
    EXPECT_EQ(result, stream::Inflater::Result::NeedInput) << why;
  }

  void Serve(int times = 20) {
    for (int i = 0; i < times; ++i) {
      net::ServeHost();
      poll(nullptr, 0, 1);
    }
  }

  // A hello with the right code, up to the first whole page.
  int Join(net::Role role, int receiveBuffer = 0) {
    const int fd = Connect(receiveBuffer);
    SendHello(fd, role, role == net::Role::Player ? net::JoinCode() : net::WatchCode());
    Received got;
    EXPECT_TRUE(Next(fd, got));
    EXPECT_EQ(got.Type, 'W');
    EXPECT_TRUE(Next(fd, got));
    EXPECT_EQ(got.Type, 'F');
    if (role == net::Role::Player) {
      EXPECT_TRUE(Next(fd, got));
      EXPECT_EQ(got.Type, 'P') << "a player hears of its piece with its first page";
      net::PieceReport report;
      std::string why;
      EXPECT_TRUE(net::DecodePiece(got.Payload, report, why)) << why;
      EXPECT_EQ(report.Side, 2);
    }
    return fd;
  }

  uint8_t RefusalOf(int fd) {
    Received got;
    if (!Next(fd, got) || got.Type != 'R' || got.Payload.empty()) return 0;
    return static_cast<uint8_t>(got.Payload[0]);
  }

  // Whether a message came within a few services; false when the
  // connection is still open with nothing from the host.
  bool Answered(int fd) {
    for (int i = 0; i < 5; ++i) {
      Serve(2);
      pollfd wait = {fd, POLLIN, 0};
      if (poll(&wait, 1, 2) > 0) return true;
    }
    return false;
  }

  bool Started = true;
  std::vector<int> Opened;
  std::map<int, std::string> Pending;
  uint16_t KeyNumber = 0;
  std::map<int, std::unique_ptr<stream::Inflater>> Unzip;
};

stream::Frame FrameOf(const stream::Page& before, const stream::Page& after, uint32_t ms) {
  stream::Frame frame = stream::DiffPages(before, after, false);
  frame.Ms = ms;
  return frame;
}

TEST_F(NetHost, AWrongCodeIsRefusedAndNothingElseHappens) {
  const std::string noteBefore = net::HostNote();
  const int fd = Connect();
  SendHello(fd, net::Role::Player, net::WatchCode());  // the other code
  EXPECT_EQ(RefusalOf(fd), static_cast<uint8_t>(net::Refusal::WrongCode));
  Received got;
  EXPECT_FALSE(Next(fd, got)) << "the host closes after a refusal";
  EXPECT_EQ(net::ViewerCount(net::Role::Player), 0);
  EXPECT_EQ(net::HostNote(), noteBefore);
}

// Someone guessing from the friend's own address (an ssh tunnel makes
// every friend 127.0.0.1) never keeps the right code out; the wrong codes
// past the address's budget wait for their answers.
TEST_F(NetHost, TheRightCodeGetsInWhileWrongOnesFloodFromTheSameAddress) {
  std::vector<int> guesses;
  for (int i = 0; i < 12; ++i) {
    guesses.push_back(Connect());
    SendHello(guesses.back(), net::Role::Player, "NOPE-NOPE-NOPE-NOPE");
  }
  Serve();
  for (int i = 0; i < net::WrongBurstPerAddress; ++i)
    EXPECT_EQ(RefusalOf(guesses[i]), static_cast<uint8_t>(net::Refusal::WrongCode));
  EXPECT_FALSE(Answered(guesses[net::WrongBurstPerAddress])) << "past the budget the answer waits";
  Join(net::Role::Player);
  EXPECT_TRUE(net::RemotePlayerHere());
  Join(net::Role::Watcher);
  FakeNow += net::WrongEveryMsPerAddress;
  EXPECT_EQ(RefusalOf(guesses[net::WrongBurstPerAddress]), static_cast<uint8_t>(net::Refusal::WrongCode));
  EXPECT_FALSE(Answered(guesses[net::WrongBurstPerAddress + 1])) << "one answer a second";
}

// Guesses spread over many loopback addresses get the overall budget's
// answers and no more, and the answers that wait are bounded.
TEST_F(NetHost, GuessesFromManyAddressesShareTheOverallBudget) {
  constexpr int Addresses = 40;
  std::vector<int> guesses;
  for (int from = 2; from < 2 + Addresses; ++from) {
    guesses.push_back(Connect(0, from));
    SendHello(guesses.back(), net::Role::Watcher, "NOPE-NOPE-NOPE-NOPE");
    Serve(1);
  }
  Serve();
  int answered = 0, closed = 0;
  for (int fd : guesses) {
    if (!Answered(fd)) continue;
    Received got;
    if (Next(fd, got) && got.Type == 'R') ++answered;
    else ++closed;
  }
  EXPECT_EQ(answered, net::WrongBurstOverall);
  EXPECT_EQ(closed, Addresses - net::WrongBurstOverall - 16) << "the oldest waiting ones are closed unanswered";
  Join(net::Role::Player);
}

// Connections that say nothing hold at most four of the silent slots from
// one address once their grace is over; one that says hello at once is
// never refused for them, nor when silent ones fill every place.
TEST_F(NetHost, SilentConnectionsLeaveRoomForOnesThatSayHello) {
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(Connect(0, 7));
    Serve(1);
  }
  const int fromSame = Connect(0, 7);
  SendHello(fromSame, net::Role::Watcher, net::WatchCode());
  Received got;
  ASSERT_TRUE(Next(fromSame, got));
  EXPECT_EQ(got.Type, 'W');
  for (int fd : silent) EXPECT_FALSE(Answered(fd)) << "refused within its grace";
  FakeNow += 1000;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Answered(silent[i])) << i;
  for (int i = 4; i < 8; ++i) EXPECT_EQ(RefusalOf(silent[i]), static_cast<uint8_t>(net::Refusal::Busy)) << i;

  for (int i = 0; i < 80; ++i) {
    Connect(0, 20 + i % 50);
    if (i % 8 == 7) Serve(1);  // the listening queue holds a few only
  }
  Serve();
  Join(net::Role::Player);
  EXPECT_TRUE(net::RemotePlayerHere());
}

TEST_F(NetHost, ViewersGetTheWholePageThenFrames) {
  stream::Page page = stream::BlankPage();
  page.Cells[0] = 'X';
  net::HostFrame(FrameOf(stream::BlankPage(), page, 10), page);  // before anyone came
  const int watcher = Connect();
  SendHello(watcher, net::Role::Watcher, net::WatchCode());
  Received got;
  ASSERT_TRUE(Next(watcher, got));
  net::Welcome welcome;
  std::string why;
  ASSERT_TRUE(net::DecodeWelcome(got.Payload, welcome, why)) << why;
  EXPECT_EQ(welcome.Kind, net::Role::Watcher);
  ASSERT_TRUE(Next(watcher, got));
  stream::Frame frame;
  ASSERT_TRUE(stream::DecodeFrame(got.Payload, frame, why)) << why;
  EXPECT_TRUE(frame.Whole);
  EXPECT_EQ(frame.Ms, 10u);
  stream::Page seen = stream::BlankPage();
  stream::ApplyFrame(seen, frame);
  EXPECT_EQ(seen.Cells[0], 'X');

  stream::Page next = page;
  next.Cells[2 * 1999] = 'Z';
  stream::Frame change = FrameOf(page, next, 20);
  change.Tones = {{15, 440}, {20, 0}};
  net::HostFrame(change, next);
  ASSERT_TRUE(Next(watcher, got));
  ASSERT_TRUE(stream::DecodeFrame(got.Payload, frame, why)) << why;
  EXPECT_FALSE(frame.Whole);
  ASSERT_EQ(frame.Tones.size(), 2u);
  EXPECT_EQ(frame.Tones[0].Hz, 440);
  stream::ApplyFrame(seen, frame);
  EXPECT_EQ(seen.Cells[2 * 1999], 'Z');
}

// Before the host pressed Enter a viewer sees a line saying so, and the
// game's first page then comes whole, so nothing of that line stays.
TEST_F(NetHost, UntilTheGameStartsViewersSeeThatItHasNot) {
  net::StopHost();
  std::string error;
  ASSERT_TRUE(net::StartHost({"127.0.0.1", 0, 2}, error)) << error;
  const int watcher = Connect();
  SendHello(watcher, net::Role::Watcher, net::WatchCode());
  Received got;
  ASSERT_TRUE(Next(watcher, got));
  ASSERT_TRUE(Next(watcher, got));
  stream::Frame frame;
  std::string why;
  ASSERT_TRUE(stream::DecodeFrame(got.Payload, frame, why)) << why;
  stream::Page seen = stream::BlankPage();
  stream::ApplyFrame(seen, frame);
  std::string text;
  for (int i = 0; i < stream::PageCells; ++i) text.push_back(static_cast<char>(seen.Cells[2 * i]));
  EXPECT_NE(text.find("The host has not started the game yet."), std::string::npos);

  stream::Page first = stream::BlankPage();
  first.Cells[0] = '#';
  net::HostFrame(FrameOf(stream::BlankPage(), first, 5), first);
  ASSERT_TRUE(Next(watcher, got));
  ASSERT_TRUE(stream::DecodeFrame(got.Payload, frame, why)) << why;
  EXPECT_TRUE(frame.Whole);
  stream::ApplyFrame(seen, frame);
  EXPECT_EQ(std::memcmp(seen.Cells, first.Cells, sizeof first.Cells), 0);
}

TEST_F(NetHost, ToneChangesRideWithTheNextFrameOrGoAfterTheHold) {
  const int watcher = Join(net::Role::Watcher);
  const stream::Page page = stream::BlankPage();
  stream::Page moved = page;
  moved.Cells[0] = '#';
  stream::Frame silence = FrameOf(page, page, 100), note = FrameOf(page, page, 101), step = FrameOf(page, moved, 102);
  silence.Tones = {{100, 0}};
  note.Tones = {{101, 523}};
  // A silence and a note a pass apart, then a frame with cells: one frame.
  net::HostFrame(silence, page);
  net::HostFrame(note, page);
  net::HostFrame(step, moved);
  Received got;
  stream::Frame frame;
  std::string why;
  ASSERT_TRUE(Next(watcher, got));
  ASSERT_TRUE(stream::DecodeFrame(got.Payload, frame, why)) << why;
  ASSERT_EQ(frame.Tones.size(), 2u);
  EXPECT_EQ(frame.Tones[0].Hz, 0);
  EXPECT_EQ(frame.Tones[1].Hz, 523);
  EXPECT_EQ(frame.Runs.size(), 1u);
  // A note with nothing after it goes on its own once the hold is over.
  net::HostFrame(FrameOf(moved, moved, 200), moved);  // nothing at all: held too
  note.Ms = note.Tones[0].Ms = 201;
  net::HostFrame(note, moved);
  Serve(3);
  pollfd wait = {watcher, POLLIN, 0};
  EXPECT_EQ(poll(&wait, 1, 0), 0) << "sent before the hold was over";
  FakeNow += net::ToneHoldMs;
  ASSERT_TRUE(Next(watcher, got));
  ASSERT_TRUE(stream::DecodeFrame(got.Payload, frame, why)) << why;
  ASSERT_EQ(frame.Tones.size(), 1u);
  EXPECT_EQ(frame.Tones[0].Hz, 523);
  EXPECT_TRUE(frame.Runs.empty());
}

TEST_F(NetHost, TheRemoteSeatPlaysWhatCameOneSetAPass) {
  net::SeatRemotePlayer();
  ASSERT_NE(Seats[2], nullptr);
  EXPECT_EQ(Seats[1], nullptr);
  EXPECT_FALSE(Seats[2]->Computer);
  const int fd = Join(net::Role::Player);
  EXPECT_EQ(Seats[2]->TicksToCommand(2, 0), NoSeatCommand);
  SendActions(fd, CommandOf(Action::Up));
  SendActions(fd, CommandOf(Action::Drop) | CommandOf(Action::Shopping3));
  bool arrived = false;
  for (int i = 0; i < 200 && !arrived; ++i) {
    arrived = net::ServeHost();
    poll(nullptr, 0, 1);
  }
  ASSERT_TRUE(arrived) << "the service says actions came";
  Serve();
  EXPECT_EQ(Seats[2]->TicksToCommand(2, 0), 0u);
  EXPECT_EQ(Seats[2]->Take(2, PassKind::Round), CommandOf(Action::Up));
  EXPECT_EQ(Seats[2]->Take(2, PassKind::Shop), CommandOf(Action::Drop) | CommandOf(Action::Shopping3));
  EXPECT_EQ(Seats[2]->Take(2, PassKind::Round), NoCommands);
  EXPECT_EQ(Seats[2]->TicksToCommand(2, 0), NoSeatCommand);

  // Actions no pass took within a second are stale.
  SendActions(fd, CommandOf(Action::Rotate));
  Serve();
  FakeNow += 1001;
  EXPECT_EQ(Seats[2]->Take(2, PassKind::Round), NoCommands);
}

// The report a player's message says, or a failure.
net::PieceReport ReportIn(const Received& got) {
  net::PieceReport report;
  std::string why;
  EXPECT_EQ(got.Type, 'P');
  EXPECT_TRUE(net::DecodePiece(got.Payload, report, why)) << why;
  return report;
}

TEST_F(NetHost, APlayerHearsOfItsPieceAndItsKeysBesideTheFramesAndAWatcherNever) {
  net::SeatRemotePlayer();
  const int watcher = Join(net::Role::Watcher);
  const int fd = Join(net::Role::Player);
  const stream::Page page = stream::BlankPage();
  SendActions(fd, CommandOf(Action::Up), 2);
  Serve();
  // A pass takes the first key; the page may not show it yet, so its
  // report waits for the frame.
  EXPECT_EQ(Seats[2]->Take(2, PassKind::Round), CommandOf(Action::Up));
  EXPECT_FALSE(Answered(fd));
  stream::Page moved = page;
  moved.Cells[0] = '#';
  net::HostFrame(FrameOf(page, moved, 100), moved);
  Received got;
  ASSERT_TRUE(Next(fd, got));
  EXPECT_EQ(got.Type, 'F');
  ASSERT_TRUE(Next(fd, got));
  net::PieceReport report = ReportIn(got);
  EXPECT_EQ(report.LastKey, 1);
  EXPECT_EQ(report.Side, 2);
  EXPECT_EQ(report.Type, 0) << "no round is running";
  ASSERT_TRUE(Next(watcher, got));
  EXPECT_EQ(got.Type, 'F');
  EXPECT_FALSE(Answered(watcher)) << "a watcher gets the frames alone";

  // The second key goes stale: taken (dropped) by the next pass, told with
  // the next frame.
  FakeNow += 1001;
  EXPECT_EQ(Seats[2]->Take(2, PassKind::Round), NoCommands);
  net::HostFrame(FrameOf(moved, page, 200), page);
  ASSERT_TRUE(Next(fd, got));
  ASSERT_TRUE(Next(fd, got));
  EXPECT_EQ(ReportIn(got).LastKey, 2);
  ASSERT_TRUE(Next(watcher, got));
  EXPECT_EQ(got.Type, 'F');

  // A key that stands for nothing is dropped as it comes, and told at once.
  std::string bytes;
  stream::AppendMessage(bytes, MessageType::Actions, net::ActionsPayload(NoCommands, 3));
  Send(fd, bytes);
  ASSERT_TRUE(Next(fd, got));
  EXPECT_EQ(ReportIn(got).LastKey, 3);
  EXPECT_FALSE(Answered(watcher));
}

// A frame where the piece only fell goes alone: the client sees the fall
// on the page. A key the frame shows goes with its report.
TEST_F(NetHost, AFallAloneGoesWithoutAReportAndAKeyTakenWithOne) {
  duel::ResetDuel();
  duel::PlacePiece(2, 1, 1, 4, 30);
  PiecesInPlay = true;
  net::SeatRemotePlayer();
  const int fd = Join(net::Role::Player);
  stream::Page page = stream::BlankPage();
  auto frame = [&](uint8_t mark) {
    stream::Page next = page;
    next.Cells[0] = mark;
    net::HostFrame(FrameOf(page, next, mark), next);
    page = next;
  };
  frame('a');
  Received got;
  ASSERT_TRUE(Next(fd, got));
  EXPECT_EQ(got.Type, 'F');
  ASSERT_TRUE(Next(fd, got));
  EXPECT_EQ(ReportIn(got).Row, 30) << "a piece came into play";

  MovePiece(2, 0, Players[2].Direction);
  frame('b');
  ASSERT_TRUE(Next(fd, got));
  EXPECT_EQ(got.Type, 'F');
  EXPECT_FALSE(Answered(fd)) << "it only fell: no report";

  SendActions(fd, CommandOf(Action::Up));
  Serve();
  EXPECT_EQ(Seats[2]->Take(2, PassKind::Round), CommandOf(Action::Up));
  MovePiece(2, -1, 0);
  frame('c');
  ASSERT_TRUE(Next(fd, got));
  EXPECT_EQ(got.Type, 'F');
  ASSERT_TRUE(Next(fd, got));
  const net::PieceReport report = ReportIn(got);
  EXPECT_EQ(report.LastKey, 1);
  EXPECT_EQ(report.Row, 29) << "the fall is in the next report that goes";
  EXPECT_EQ(report.Column, 3);
}

// The heartbeat: an echo rides with a frame once it is due (alone when
// no frame goes), the player's answer gives its round trip, shown beside
// the codes; a watcher never gets one, and a stale answer counts for nothing.
TEST_F(NetHost, AnEchoToThePlayerMeasuresItsRoundTrip) {
  net::SeatRemotePlayer();
  const int watcher = Join(net::Role::Watcher);
  const int fd = Join(net::Role::Player);
  EXPECT_EQ(net::RemoteRoundTripMs(), -1);
  auto answer = [&](const Received& echo) {
    std::string bytes;
    stream::AppendMessage(bytes, MessageType::Echo, echo.Payload);
    Send(fd, bytes);
  };
  stream::Page page = stream::BlankPage(), next = page;
  next.Cells[0] = 'x';
  FakeNow += 1999;
  net::HostFrame(FrameOf(page, next, 1), next);
  Received got;
  ASSERT_TRUE(Next(fd, got));
  EXPECT_EQ(got.Type, 'F');
  EXPECT_FALSE(Answered(fd)) << "not due yet";

  FakeNow += 1;
  net::HostFrame(FrameOf(next, page, 2), page);
  ASSERT_TRUE(Next(fd, got));
  EXPECT_EQ(got.Type, 'F');
  ASSERT_TRUE(Next(fd, got));
  ASSERT_EQ(got.Type, 'E') << "due: with the frame";
  ASSERT_EQ(got.Payload.size(), 2u);
  const Received echo = got;
  FakeNow += 150;
  answer(echo);
  Serve();
  EXPECT_EQ(net::RemoteRoundTripMs(), 150);
  net::ShowCodes(true);
  Serve(1);
  EXPECT_NE(net::HostNote().find("Player 2 round trip 150 ms"), std::string::npos) << net::HostNote();
  net::ShowCodes(false);

  // No frame goes: the next echo goes alone a second after it was due.
  FakeNow += 2000 - 150;
  EXPECT_FALSE(Answered(fd));
  FakeNow += 1000;
  ASSERT_TRUE(Next(fd, got));
  ASSERT_EQ(got.Type, 'E');
  FakeNow += 40;
  answer(echo);  // the earlier one's answer again: not this echo's
  Serve();
  EXPECT_EQ(net::RemoteRoundTripMs(), 150);
  answer(got);
  Serve();
  EXPECT_EQ(net::RemoteRoundTripMs(), 40);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(Next(watcher, got));
    EXPECT_EQ(got.Type, 'F');
  }
  EXPECT_FALSE(Answered(watcher)) << "a watcher gets the frames alone";
}

TEST_F(NetHost, AFloodIsTakenAtFiftyActionsASecond) {
  net::SeatRemotePlayer();
  const int fd = Join(net::Role::Player);
  int taken = 0;
  for (int burst = 0; burst < 10; ++burst) {
    SendActions(fd, CommandOf(Action::Down), 10);
    Serve();
    while (Seats[2]->Take(2, PassKind::Round) != NoCommands) ++taken;
  }
  EXPECT_EQ(taken, net::ActionsPerSecond);
  FakeNow += 1000;
  SendActions(fd, CommandOf(Action::Down), 10);
  Serve();
  while (Seats[2]->Take(2, PassKind::Round) != NoCommands) ++taken;
  EXPECT_EQ(taken, net::ActionsPerSecond + 10);
  EXPECT_TRUE(net::RemotePlayerHere()) << "a flood of well-formed actions is no reason to close";
}

TEST_F(NetHost, EightWatchersAtMost) {
  for (int i = 0; i < 8; ++i) Join(net::Role::Watcher);
  EXPECT_EQ(net::ViewerCount(net::Role::Watcher), 8);
  const int ninth = Connect();
  SendHello(ninth, net::Role::Watcher, net::WatchCode());
  EXPECT_EQ(RefusalOf(ninth), static_cast<uint8_t>(net::Refusal::NoRoom));
  Join(net::Role::Player);  // the player's seat is not a watcher's
  EXPECT_TRUE(net::RemotePlayerHere());
}

TEST_F(NetHost, AViewerThatFallsBehindGetsOneWholePageWhenItCatchesUp) {
  const int slow = Join(net::Role::Watcher, 4096);
  // Every cell changes in every frame, to characters that do not compress,
  // more bytes than any socket holds, and the viewer reads nothing
  // meanwhile: the host goes on regardless.
  constexpr int Sent = 3000;
  stream::Page page = stream::BlankPage();
  uint32_t noise = 1;
  for (int i = 0; i < Sent; ++i) {
    stream::Page next = page;
    for (int cell = 0; cell < stream::PageCells; ++cell) {
      noise = noise * 1664525u + 1013904223u;
      next.Cells[2 * cell] = static_cast<uint8_t>(noise >> 24);
    }
    net::HostFrame(FrameOf(page, next, static_cast<uint32_t>(i)), next);
    page = next;
  }
  // It reads now: what was queued, then one whole page, which is the host's.
  stream::Page seen = stream::BlankPage();
  Received got;
  stream::Frame frame;
  std::string why;
  int frames = 0;
  while (frames < Sent && Next(slow, got) && got.Type == 'F') {
    ASSERT_TRUE(stream::DecodeFrame(got.Payload, frame, why)) << why;
    stream::ApplyFrame(seen, frame);
    ++frames;
    if (frame.Ms == Sent - 1) break;
  }
  EXPECT_LT(frames, Sent) << "frames were dropped, not queued without end";
  EXPECT_TRUE(frame.Whole) << "the last frame is a whole page";
  EXPECT_EQ(std::memcmp(seen.Cells, page.Cells, sizeof page.Cells), 0);
}

TEST_F(NetHost, ARejoinTakesTheSeatAndTheAwayNoteComesAndGoes) {
  EXPECT_NE(net::HostNote().find("Player 2 away"), std::string::npos) << net::HostNote();
  EXPECT_NE(net::HostNote().find(net::JoinCode()), std::string::npos);
  const int first = Join(net::Role::Player);
  Serve();
  EXPECT_EQ(net::HostNote(), "") << "nothing covers the page while the player is there";
  net::ShowCodes(true);
  EXPECT_NE(net::HostNote().find(net::WatchCode()), std::string::npos);
  net::ShowCodes(false);

  const int second = Join(net::Role::Player);
  Received got;
  ASSERT_TRUE(Next(first, got));
  EXPECT_EQ(got.Type, 'B');
  EXPECT_EQ(static_cast<uint8_t>(got.Payload[0]), static_cast<uint8_t>(net::Farewell::SeatTaken));
  EXPECT_EQ(net::ViewerCount(net::Role::Player), 1);

  close(second);
  Opened.pop_back();
  Serve();
  EXPECT_FALSE(net::RemotePlayerHere());
  EXPECT_NE(net::HostNote().find("Player 2 away"), std::string::npos);
}

TEST_F(NetHost, MalformedOrSilentClientsAreClosed) {
  const int junk = Connect();  // a GET is a browser's (net_door_test); anything else is junk
  Send(junk, "POST / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(RefusalOf(junk), static_cast<uint8_t>(net::Refusal::Malformed));

  const int huge = Connect();
  Send(huge, std::string("H\x40\x1f", 3));  // a hello of 8000 bytes, refused from its header
  EXPECT_EQ(RefusalOf(huge), static_cast<uint8_t>(net::Refusal::Malformed));

  const int version = Connect();
  std::string hello;
  stream::AppendMessage(hello, MessageType::Hello, std::string("BRKD\x01", 5));
  Send(version, hello);
  EXPECT_EQ(RefusalOf(version), static_cast<uint8_t>(net::Refusal::Version));

  const int player = Join(net::Role::Player);
  std::string again;
  stream::AppendMessage(again, MessageType::Hello, net::HelloPayload({stream::ProtocolVersion, net::Role::Player, net::JoinCode()}));
  Send(player, again);
  Received got;
  while (Next(player, got)) {
  }
  EXPECT_FALSE(net::RemotePlayerHere());

  const int silent = Connect();
  Serve();
  FakeNow += 10001;
  EXPECT_FALSE(Next(silent, got)) << "no hello within 10 s: closed";
}

TEST_F(NetHost, ViewersAreToldWhenTheHostEnds) {
  const int watcher = Join(net::Role::Watcher);
  net::StopHost();
  Received got;
  ASSERT_TRUE(Next(watcher, got));
  EXPECT_EQ(got.Type, 'B');
  EXPECT_EQ(static_cast<uint8_t>(got.Payload[0]), static_cast<uint8_t>(net::Farewell::GameEnded));
  EXPECT_FALSE(Next(watcher, got));
}

}  // namespace
