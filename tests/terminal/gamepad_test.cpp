// Gamepads in the terminal on a virtual clock: the players' logic on its
// own, then through SDL's game controllers with SDL's virtual joysticks
// (SDL loaded at run time as the game loads it). Whether SDL is mapped is
// checked in a process of its own.
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls.h"
#include "platform/terminal/pads.h"
#include "platform/terminal/terminal.h"
#include "terminal/virtual_pads.h"

namespace {

using plat::PadButton;

// Player 1's keys are lower-case letters, player 2's capitals, but player
// 2's Up is the Up arrow (0, 72): a stroke of two bytes.
void BindKeys() {
  const char ones[] = "udlrx123", twos[] = "UDLRX!@#";
  plat::ActionKey p1[plat::BoundActions], p2[plat::BoundActions];
  for (int a = 0; a < plat::BoundActions; ++a) {
    p1[a] = {{static_cast<uint8_t>(ones[a]), 0}, 1, std::string(1, ones[a])};
    p2[a] = {{static_cast<uint8_t>(twos[a]), 0}, 1, std::string(1, twos[a])};
  }
  p2[0] = {{0, 72}, 2, "Up"};
  plat::SetPlayerKeys(1, p1);
  plat::SetPlayerKeys(2, p2);
}

// Key bytes made readable: Esc, Space and extended keys by name.
std::string Show(const std::string& keys) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const char c = keys[i];
    if (c == 0 && i + 1 < keys.size()) {
      out += "<" + std::to_string(static_cast<uint8_t>(keys[++i])) + ">";
    } else if (c == 27) {
      out += "<Esc>";
    } else if (c == ' ') {
      out += "<Space>";
    } else {
      out += c;
    }
  }
  return out;
}

// ---- The players ----------------------------------------------------------

struct Event {
  uint64_t Ms;
  int Pad;
  enum { Arrive, Leave, Down, Up, Stick } What;
  PadButton Button = PadButton::A;
  int Axis = 0, Value = 0;
};

// Runs a timeline on fresh players, collecting every 10 ms to endMs as a
// waiting keyboard would; "t:keys" for each time something was queued.
std::string Play(const std::vector<Event>& timeline, uint64_t endMs) {
  BindKeys();
  terminal::PadPlayers players;
  std::string out;
  size_t next = 0;
  for (uint64_t t = 0; t <= endMs; t += 10) {
    std::string keys;
    for (; next < timeline.size() && timeline[next].Ms <= t; ++next) {
      const Event& e = timeline[next];
      switch (e.What) {
        case Event::Arrive: players.Arrived(e.Pad); break;
        case Event::Leave: players.Left(e.Pad); break;
        case Event::Down: players.Button(e.Pad, e.Button, true, t, keys); break;
        case Event::Up: players.Button(e.Pad, e.Button, false, t, keys); break;
        case Event::Stick: players.Stick(e.Pad, e.Axis, e.Value, t, keys); break;
      }
    }
    players.Collect(t, keys);
    if (!keys.empty()) out += (out.empty() ? "" : " ") + std::to_string(t) + ":" + Show(keys);
  }
  return out;
}

TEST(PadPlayers, EachButtonPressesItsPlayersBoundKey) {
  // The README's table, for each player: player 2's pieces fall the other
  // way, so its d-pad's sides swap Lower and Rotate.
  const struct {
    PadButton Button;
    const char* One;
    const char* Two;
  } table[] = {
      {PadButton::Up, "u", "<72>"},      {PadButton::Down, "d", "D"},     {PadButton::Right, "l", "R"},
      {PadButton::Left, "r", "L"},       {PadButton::A, "r", "R"},        {PadButton::B, "x", "X"},
      {PadButton::X, "1", "!"},          {PadButton::Y, "2", "@"},        {PadButton::LeftShoulder, "3", "#"},
      {PadButton::RightShoulder, "3", "#"}, {PadButton::Start, "<Esc>", "<Esc>"},
      {PadButton::Back, "<Space>", "<Space>"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(static_cast<int>(row.Button));
    EXPECT_EQ(Play({{0, 1, Event::Arrive}, {0, 2, Event::Arrive}, {10, 1, Event::Down, row.Button},
                    {10, 2, Event::Down, row.Button}, {20, 1, Event::Up, row.Button}, {20, 2, Event::Up, row.Button}},
                   600),
              std::string("10:") + row.One + row.Two);
  }
}

// One table for the page and the terminal: the page's gamepads (its
// script's button table and player 2's swap) agree with it button by button.
TEST(PadPlayers, TheTableIsThePages) {
  std::ifstream file(PAGE_GAMEPAD_SCRIPT);
  ASSERT_TRUE(file) << PAGE_GAMEPAD_SCRIPT;
  std::stringstream text;
  text << file.rdbuf();
  const std::string script = text.str();
  std::smatch table;
  ASSERT_TRUE(std::regex_search(script, table, std::regex(R"(const Buttons = \{([^}]*)\})")));
  const std::map<std::string, plat::PadPress> meaning = {
      {"Up", {0, 0}},    {"Down", {1, 0}},  {"Lower", {2, 0}}, {"Rotate", {3, 0}}, {"Drop", {4, 0}},
      {"Shop1", {5, 0}}, {"Shop2", {6, 0}}, {"Shop3", {7, 0}}, {"Esc", {-1, 27}},  {"Space", {-1, ' '}}};
  std::map<int, std::string> page[3];
  const std::string entries = table[1].str();
  const std::regex entry(R"((\d+): (\w+))");
  for (auto it = std::sregex_iterator(entries.begin(), entries.end(), entry); it != std::sregex_iterator(); ++it)
    page[1][std::stoi((*it)[1])] = page[2][std::stoi((*it)[1])] = (*it)[2];
  const std::regex swap(R"(player === 2 && button === (\d+)\) return (\w+))");
  int swaps = 0;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), swap); it != std::sregex_iterator(); ++it, ++swaps)
    page[2][std::stoi((*it)[1])] = (*it)[2];
  EXPECT_EQ(swaps, 2);
  for (int player = 1; player <= 2; ++player) {
    for (int button = 0; button < plat::PadButtonCount; ++button) {
      SCOPED_TRACE("player " + std::to_string(player) + " button " + std::to_string(button));
      const plat::PadPress ours = plat::PadMapping(static_cast<PadButton>(button), player);
      const auto theirs = page[player].find(button);
      if (theirs == page[player].end()) {
        EXPECT_EQ(ours.Action, -1);
        EXPECT_EQ(ours.Key, 0);
        continue;
      }
      ASSERT_TRUE(meaning.count(theirs->second)) << theirs->second;
      EXPECT_EQ(ours.Action, meaning.at(theirs->second).Action);
      EXPECT_EQ(ours.Key, meaning.at(theirs->second).Key);
    }
  }
}

TEST(PadPlayers, HeldButtonsRepeatOnTheirOwnForBothPlayers) {
  const std::string keys = Play({{0, 7, Event::Arrive},
                                 {0, 9, Event::Arrive},
                                 {0, 7, Event::Down, PadButton::Down},
                                 {200, 9, Event::Down, PadButton::B},
                                 {850, 7, Event::Up, PadButton::Down},
                                 {1000, 9, Event::Up, PadButton::B}},
                                1500);
  EXPECT_EQ(keys, "0:d 200:X 500:d 600:d 700:dX 800:dX 900:X");
}

TEST(PadPlayers, TheStickHoldsTheDpadsButtonsBeyondHalfWay) {
  // Stick and d-pad hold Up together: it goes up when both have let go.
  const std::string keys = Play({{0, 1, Event::Arrive},
                                 {0, 1, Event::Stick, PadButton::A, 1, -10000},
                                 {100, 1, Event::Stick, PadButton::A, 1, -20000},
                                 {200, 1, Event::Down, PadButton::Up},
                                 {300, 1, Event::Stick, PadButton::A, 1, 0},
                                 {700, 1, Event::Up, PadButton::Up},
                                 {800, 1, Event::Stick, PadButton::A, 0, 32767},
                                 {900, 1, Event::Stick, PadButton::A, 0, -32768}},
                                1000);
  EXPECT_EQ(keys, "100:u 600:u 800:l 900:r");
}

TEST(PadPlayers, AControllerThatLeavesLetsGoAndAWaitingOneTakesItsPlayer) {
  const std::string keys = Play({{0, 1, Event::Arrive},
                                 {0, 2, Event::Arrive},
                                 {0, 3, Event::Arrive},
                                 {0, 1, Event::Down, PadButton::B},
                                 {0, 3, Event::Down, PadButton::B},  // waiting: plays no one
                                 {550, 1, Event::Leave},
                                 {1000, 3, Event::Up, PadButton::B},
                                 {1010, 3, Event::Down, PadButton::B}},
                                1100);
  EXPECT_EQ(keys, "0:x 500:x 1010:x");
}

// ---- Through SDL ----------------------------------------------------------


bool SdlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libSDL2") != std::string::npos) return true;
  return false;
}

// Runs body in a new run of this test (another test may have loaded SDL here).
void InFreshProcess(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The game's loop in miniature: the pads looked at whenever they are due
// (and every millisecond of virtual time, as key tests do), keys as "t:keys".
class SdlPads : public ::testing::Test {
 protected:
  void SetUp() override {
    // No display, no sound: nothing but the joysticks.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    BindKeys();
  }
  void TearDown() override {
    terminal::StopGamepads();
    terminal::AllowGamepads(true);
  }

  void Start() {
    terminal::StartGamepads(terminal::PadStart::Now);
    ASSERT_TRUE(terminal::GamepadsRunning());
    ASSERT_TRUE(Sdl.Find());
  }

  // Plugs in a virtual controller; its handle and id.
  SDL_Joystick* Plug(int32_t& id) {
    SDL_Joystick* joystick = Sdl.Plug();
    EXPECT_NE(joystick, nullptr);
    id = joystick != nullptr ? Sdl.InstanceId(joystick) : -1;
    return joystick;
  }

  void Unplug(int32_t id) { ASSERT_TRUE(Sdl.Unplug(id)) << "no such controller"; }

  // Runs the virtual clock on by ms.
  void Run(uint64_t ms) {
    for (const uint64_t end = Now + ms; Now < end;) {
      ++Now;
      std::string keys;
      terminal::PollGamepads(Now, keys);
      if (!keys.empty()) Keys += (Keys.empty() ? "" : " ") + std::to_string(Now - Base) + ":" + Show(keys);
    }
  }

  // Times are reported from here on.
  void Mark() {
    Base = Now;
    Keys.clear();
  }

  padtest::VirtualPads Sdl;
  uint64_t Now = 100000000, Base = 100000000;
  std::string Keys;
};

TEST_F(SdlPads, APressIsItsPlayersKey) {
  Start();
  int32_t id;
  SDL_Joystick* pad = Plug(id);
  Run(10);
  EXPECT_EQ(terminal::GamepadPlayer(id), 1);
  Mark();
  Sdl.SetButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
  Run(10);
  Sdl.SetButton(pad, SDL_CONTROLLER_BUTTON_B, 0);
  Run(10);
  Sdl.SetButton(pad, SDL_CONTROLLER_BUTTON_START, 1);
  Run(10);
  // Seen at the next look, at most 4 ms on.
  EXPECT_EQ(Keys, "3:x 23:<Esc>");
}

TEST_F(SdlPads, AHeldButtonRepeats) {
  Start();
  int32_t id;
  SDL_Joystick* pad = Plug(id);
  Run(10);
  Mark();
  Sdl.SetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  Run(830);
  Sdl.SetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
  Run(500);
  EXPECT_EQ(Keys, "3:d 503:d 603:d 703:d 803:d");
}

TEST_F(SdlPads, TwoControllersAreTwoPlayersHoldingAtOnce) {
  Start();
  int32_t one, two;
  SDL_Joystick* first = Plug(one);
  Run(10);
  SDL_Joystick* second = Plug(two);
  Run(10);
  EXPECT_EQ(terminal::GamepadPlayer(one), 1);
  EXPECT_EQ(terminal::GamepadPlayer(two), 2);
  Mark();
  Sdl.SetButton(first, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);  // player 1's Lower
  Run(100);
  Sdl.SetButton(second, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);  // player 2's Lower
  Sdl.SetAxis(second, SDL_CONTROLLER_AXIS_LEFTY, -32768);     // and Up, on the stick
  Run(600);
  EXPECT_EQ(Keys, "1:l 101:<72>L 501:l 601:l<72>L");
}

TEST_F(SdlPads, UnpluggingLetsGoAndFreesThePlayer) {
  Start();
  int32_t one, two;
  SDL_Joystick* first = Plug(one);
  Run(10);
  Plug(two);
  Run(10);
  Mark();
  Sdl.SetButton(first, SDL_CONTROLLER_BUTTON_A, 1);
  Run(550);
  Unplug(one);
  Run(1000);
  EXPECT_EQ(Keys, "1:r 501:r");
  EXPECT_EQ(terminal::GamepadPlayer(one), 0);
  // The next controller plugged in is player 1 again.
  int32_t three;
  Plug(three);
  Run(10);
  EXPECT_EQ(terminal::GamepadPlayer(three), 1);
  EXPECT_EQ(terminal::GamepadPlayer(two), 2);
}

TEST_F(SdlPads, NoGamepadsReadsNone) {
  InFreshProcess([this] {
    terminal::AllowGamepads(false);
    terminal::StartGamepads(terminal::PadStart::Now);
    EXPECT_FALSE(terminal::GamepadsRunning());
    EXPECT_EQ(terminal::GamepadsDueMs(), plat::Typematic::Never);
    Run(100);
    EXPECT_EQ(Keys, "");
    EXPECT_FALSE(SdlMapped());
  });
}

// ---- Loaded only for a controller ----------------------------------------

class PadDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brickduel-input.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
  }
  void TearDown() override {
    terminal::StopGamepads();
    std::system(("rm -rf '" + Dir + "'").c_str());
  }
  void Touch(const std::string& name) { std::ofstream(Dir + "/" + name).put('\n'); }
  // The device's key capabilities as sysfs shows them.
  void Capabilities(const std::string& device, const std::string& words) {
    std::system(("mkdir -p '" + Dir + "/class/" + device + "/device/capabilities'").c_str());
    std::ofstream(Dir + "/class/" + device + "/device/capabilities/key") << words << '\n';
  }
  std::string Dir;
};

TEST_F(PadDevices, NoJoystickNoSdl) {
  InFreshProcess([this] {
    Touch("event0");
    Touch("mouse0");
    Capabilities("event0", "1f0000 0 0 0 0");  // a mouse: BTN_LEFT to BTN_EXTRA
    terminal::StartGamepads(terminal::PadStart::WhenPresent, Dir, Dir + "/class");
    EXPECT_FALSE(terminal::GamepadsRunning());
    // Neither polled nor waited for: only the watch's wake-up.
    EXPECT_EQ(terminal::GamepadsDueMs(), plat::Typematic::Never);
    int fds[9];
    EXPECT_EQ(terminal::GamepadWaitFds(fds, 9), 1);  // the watch
    Touch("event1");  // a mouse plugged in
    std::string keys;
    terminal::PollGamepads(terminal::NowUs() / 1000 + 10, keys);
    EXPECT_FALSE(terminal::GamepadsRunning());
    EXPECT_FALSE(SdlMapped());
  });
}

TEST_F(PadDevices, AJoystickHereStartsSdl) {
  InFreshProcess([this] {
    ASSERT_EQ(mkdir((Dir + "/by-id").c_str(), 0700), 0);
    Touch("by-id/usb-Some_Pad-event-joystick");
    terminal::StartGamepads(terminal::PadStart::WhenPresent, Dir, Dir + "/class");
    EXPECT_TRUE(terminal::GamepadsRunning());
    EXPECT_TRUE(SdlMapped());
  });
}

// A Bluetooth pad: no link, no js*, only its buttons in sysfs (BTN_SOUTH and on, an Xbox pad's).
TEST_F(PadDevices, APadsButtonsInSysfsStartSdl) {
  InFreshProcess([this] {
    Touch("event7");
    Capabilities("event7", "7cdb000000000000 0 0 0 0");
    terminal::StartGamepads(terminal::PadStart::WhenPresent, Dir, Dir + "/class");
    EXPECT_TRUE(terminal::GamepadsRunning());
  });
}

TEST_F(PadDevices, AJoystickPluggedInLaterStartsSdl) {
  InFreshProcess([this] {
    Touch("event0");
    terminal::StartGamepads(terminal::PadStart::WhenPresent, Dir, Dir + "/class");
    ASSERT_FALSE(terminal::GamepadsRunning());
    EXPECT_FALSE(SdlMapped());
    Touch("js0");
    std::string keys;
    const uint64_t now = terminal::NowUs() / 1000 + 10;
    terminal::PollGamepads(now, keys);
    EXPECT_TRUE(terminal::GamepadsRunning());
    EXPECT_TRUE(SdlMapped());
    // Looked at often while udev settles the new device.
    EXPECT_LE(terminal::GamepadsDueMs(), now + 4);
  });
}

}  // namespace
