// Gamepads through SDL's game controllers, as players (pads.h).
//
// SDL (sdl.cpp) is loaded only when a controller may be there: a joystick's
// device in /dev/input (joydev's js*, udev's *-joystick links) or an input
// device with a gamepad's or a joystick's buttons in sysfs. A watch
// on /dev/input (inotify, raising SIGIO like the terminal, so the key waits
// wake for it) notices one plugged in later; a game with no controller
// never loads SDL for them. Once up, SDL itself follows controllers coming
// and going. SDL has no descriptor to wait on, so each controller's device
// is opened a second time, read-only, only to wake the waits (SIGIO again)
// when it has something to say: SDL's events are then taken, at most every
// few milliseconds. Only a controller without a device (SDL's virtual
// ones) and a device that has just appeared (udev at work) are looked at
// every few milliseconds instead.
#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal/pads.h"
#include "platform/terminal/terminal.h"
#include "platform/typematic.h"

namespace terminal {
namespace {

constexpr uint64_t PollMs = 4;         // SDL's events taken at most this often
constexpr uint64_t SettleMs = 3000;    // looked at every PollMs after a device appeared (udev's work)
constexpr uint64_t IdlePollMs = 1000;  // controllers up, none here, and no watch to wake for one

struct PadCalls {
  decltype(&SDL_PollEvent) PollEvent = nullptr;
  decltype(&SDL_GameControllerOpen) Open = nullptr;
  decltype(&SDL_GameControllerClose) Close = nullptr;
  decltype(&SDL_GameControllerGetJoystick) GetJoystick = nullptr;
  decltype(&SDL_JoystickInstanceID) InstanceId = nullptr;
  decltype(&SDL_GameControllerFromInstanceID) FromInstanceId = nullptr;
  decltype(&SDL_JoystickPath) Path = nullptr;  // SDL 2.24 on: else every controller is polled
};

// An open controller and our own descriptor on its device, which wakes the waits.
struct Controller {
  SDL_JoystickID Id;
  int WakeFd;  // -1: none (polled)
};

struct GamepadState {
  bool Allowed = true;   // --no-gamepads turns them off
  bool Running = false;  // SDL's controllers are up
  bool Failed = false;   // they could not start: not tried again this run
  PadCalls Sdl;
  std::string InputDir = "/dev/input";
  std::string ClassDir = "/sys/class/input";
  int Watch = -1;  // inotify on InputDir (and its by-id), or -1
  bool WatchingById = false;
  bool Signalled = false;  // the descriptors raise SIGIO
  Controller Open[PadPlayers::MaxPads];
  int OpenCount = 0;
  uint64_t NextPollMs = 0;  // SDL's events next taken then
  uint64_t LastPollMs = 0;
  uint64_t SettleUntilMs = 0;
  PadPlayers Players;
};
GamepadState Pads;

bool StartsWith(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

bool EndsWith(const char* name, const char* suffix) {
  const size_t n = std::strlen(name), s = std::strlen(suffix);
  return n >= s && std::strcmp(name + n - s, suffix) == 0;
}

// A file in dir whose name the test accepts.
bool AnyEntry(const char* dir, bool (*test)(const char*)) {
  DIR* d = opendir(dir);
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(d)) {
    if (test(entry->d_name)) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

bool JoystickNode(const char* name) { return StartsWith(name, "js"); }
bool JoystickLink(const char* name) { return EndsWith(name, "-joystick"); }

std::string ById() { return Pads.InputDir + "/by-id"; }

// The input device's key capabilities (sysfs: hexadecimal words of a
// long each, the highest first) hold a joystick's or a gamepad's first
// button: what SDL itself looks for. Bluetooth pads have no by-id link, and
// joydev's js* may not be loaded.
bool HasPadButtons(const std::string& device) {
  const int fd = open((Pads.ClassDir + "/" + device + "/device/capabilities/key").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = 0;
  std::vector<unsigned long long> words;  // the highest first
  for (char* at = text; *at != 0 && *at != '\n';) {
    char* end;
    words.push_back(std::strtoull(at, &end, 16));
    if (end == at) return false;
    at = end + (*end == ' ');
  }
  auto has = [&](unsigned bit) {
    const size_t word = bit / 64;
    return word < words.size() && (words[words.size() - 1 - word] >> (bit % 64) & 1) != 0;
  };
  constexpr unsigned Joystick = 0x120, Gamepad = 0x130;  // BTN_JOYSTICK, BTN_GAMEPAD
  return has(Joystick) || has(Gamepad);
}

bool EventNode(const char* name) { return StartsWith(name, "event"); }

bool PadInSysfs() {
  DIR* d = opendir(Pads.ClassDir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(d)) {
    if (EventNode(entry->d_name) && HasPadButtons(entry->d_name)) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

bool ControllerMayBeHere() {
  return AnyEntry(Pads.InputDir.c_str(), JoystickNode) || AnyEntry(ById().c_str(), JoystickLink) || PadInSysfs();
}

bool FindPadCalls() {
  PadCalls& sdl = Pads.Sdl;
  FindSdl("SDL_JoystickPath", sdl.Path);
  return FindSdl("SDL_PollEvent", sdl.PollEvent) && FindSdl("SDL_GameControllerOpen", sdl.Open) &&
         FindSdl("SDL_GameControllerClose", sdl.Close) &&
         FindSdl("SDL_GameControllerGetJoystick", sdl.GetJoystick) &&
         FindSdl("SDL_JoystickInstanceID", sdl.InstanceId) &&
         FindSdl("SDL_GameControllerFromInstanceID", sdl.FromInstanceId);
}

// A descriptor that raises SIGIO when it has something to read, where the
// key waits take SIGIO (else it would end the process: they poll it then).
void RaiseSignal(int fd) {
  if (Pads.Signalled && fcntl(fd, F_SETOWN, getpid()) == 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC);
}

// Reads all fd holds; whether it held anything.
bool Drain(int fd) {
  alignas(inotify_event) char buffer[4096];
  bool any = false;
  while (read(fd, buffer, sizeof buffer) > 0) any = true;
  return any;
}

void StartControllers(uint64_t nowMs) {
  if (Pads.Running || Pads.Failed) return;
  if (!LoadSdl() || !FindPadCalls() || !StartSdlPart(SDL_INIT_GAMECONTROLLER)) {
    Pads.Failed = true;
    return;
  }
  Pads.Running = true;
  Pads.NextPollMs = nowMs;
  Pads.SettleUntilMs = nowMs + SettleMs;  // SDL announces those already here at its next look
}

void WatchById() {
  if (Pads.WatchingById) return;
  Pads.WatchingById = inotify_add_watch(Pads.Watch, ById().c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
}

void StartWatch() {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;
  if (inotify_add_watch(fd, Pads.InputDir.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO) < 0) {
    close(fd);  // no /dev/input: nothing will be plugged in here
    return;
  }
  Pads.Watch = fd;
  WatchById();
  RaiseSignal(fd);
}

// Something changed in /dev/input: a controller may have come.
void ReadWatch(uint64_t nowMs) {
  if (Pads.Watch < 0 || !Drain(Pads.Watch)) return;
  WatchById();
  if (Pads.Running) {
    Pads.SettleUntilMs = nowMs + SettleMs;
    Pads.NextPollMs = nowMs;
  } else if (ControllerMayBeHere()) {
    StartControllers(nowMs);
  }
}

bool ToPadButton(uint8_t button, plat::PadButton& out) {
  using plat::PadButton;
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: out = PadButton::A; return true;
    case SDL_CONTROLLER_BUTTON_B: out = PadButton::B; return true;
    case SDL_CONTROLLER_BUTTON_X: out = PadButton::X; return true;
    case SDL_CONTROLLER_BUTTON_Y: out = PadButton::Y; return true;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: out = PadButton::LeftShoulder; return true;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: out = PadButton::RightShoulder; return true;
    case SDL_CONTROLLER_BUTTON_BACK: out = PadButton::Back; return true;
    case SDL_CONTROLLER_BUTTON_START: out = PadButton::Start; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: out = PadButton::Up; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: out = PadButton::Down; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: out = PadButton::Left; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: out = PadButton::Right; return true;
    default: return false;
  }
}

// Our own descriptor on a controller's device (evdev and hidraw give every
// reader each event), or -1.
int WakeFdOf(SDL_Joystick* joystick) {
  const char* path = Pads.Sdl.Path != nullptr ? Pads.Sdl.Path(joystick) : nullptr;
  if (path == nullptr || std::strncmp(path, "/dev/", 5) != 0) return -1;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) RaiseSignal(fd);
  return fd;
}

void Opened(int deviceIndex) {
  SDL_GameController* controller = Pads.Sdl.Open(deviceIndex);
  if (controller == nullptr) return;
  SDL_Joystick* joystick = Pads.Sdl.GetJoystick(controller);
  const SDL_JoystickID id = Pads.Sdl.InstanceId(joystick);
  bool known = false;
  for (int i = 0; i < Pads.OpenCount; ++i) known = known || Pads.Open[i].Id == id;
  if (known || id < 0 || Pads.OpenCount == PadPlayers::MaxPads) {
    Pads.Sdl.Close(controller);  // SDL counts opens: ours stays
    return;
  }
  Pads.Open[Pads.OpenCount++] = Controller{id, WakeFdOf(joystick)};
  Pads.Players.Arrived(id);
}

void Closed(SDL_JoystickID id) {
  for (int i = 0; i < Pads.OpenCount; ++i) {
    if (Pads.Open[i].Id != id) continue;
    if (Pads.Open[i].WakeFd >= 0) close(Pads.Open[i].WakeFd);
    Pads.Open[i] = Pads.Open[--Pads.OpenCount];
    Pads.Players.Left(id);
    if (SDL_GameController* controller = Pads.Sdl.FromInstanceId(id)) Pads.Sdl.Close(controller);
    return;
  }
}

// Whether a controller's device spoke since the last look.
bool DevicesSpoke() {
  bool spoke = false;
  for (int i = 0; i < Pads.OpenCount; ++i)
    if (Pads.Open[i].WakeFd >= 0 && Drain(Pads.Open[i].WakeFd)) spoke = true;
  return spoke;
}

void TakeEvents(uint64_t nowMs, std::string& keys) {
  SDL_Event event;
  while (Pads.Sdl.PollEvent(&event)) {
    switch (event.type) {
      case SDL_CONTROLLERDEVICEADDED: Opened(event.cdevice.which); break;
      case SDL_CONTROLLERDEVICEREMOVED: Closed(event.cdevice.which); break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        plat::PadButton button;
        if (ToPadButton(event.cbutton.button, button))
          Pads.Players.Button(event.cbutton.which, button, event.cbutton.state == SDL_PRESSED, nowMs, keys);
        break;
      }
      case SDL_CONTROLLERAXISMOTION:
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
          Pads.Players.Stick(event.caxis.which, event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ? 0 : 1,
                             event.caxis.value, nowMs, keys);
        break;
      default: break;
    }
  }
}

// How long SDL may go unlooked at when no device wakes us.
uint64_t PollEvery(uint64_t nowMs) {
  for (int i = 0; i < Pads.OpenCount; ++i)
    if (Pads.Open[i].WakeFd < 0) return PollMs;
  if (nowMs < Pads.SettleUntilMs) return PollMs;
  return Pads.Watch < 0 && Pads.OpenCount == 0 ? IdlePollMs : plat::Typematic::Never;
}

}  // namespace

void AllowGamepads(bool on) { Pads.Allowed = on; }

void StartGamepads(PadStart how, const std::string& inputDir, const std::string& classDir) {
  if (!Pads.Allowed || Pads.Running || Pads.Watch >= 0) return;
  Pads.InputDir = inputDir;
  Pads.ClassDir = classDir;
  struct sigaction current {};
  Pads.Signalled = sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler != SIG_DFL;
  if (how == PadStart::Now || ControllerMayBeHere()) StartControllers(NowUs() / 1000);
  if (how == PadStart::WhenPresent) StartWatch();
}

void StopGamepads() {
  if (Pads.Watch >= 0) close(Pads.Watch);
  Pads.Watch = -1;
  Pads.WatchingById = false;
  if (!Pads.Running) return;
  Pads.Running = false;
  for (int i = 0; i < Pads.OpenCount; ++i)
    if (Pads.Open[i].WakeFd >= 0) close(Pads.Open[i].WakeFd);
  Pads.OpenCount = 0;
  StopSdlPart(SDL_INIT_GAMECONTROLLER);  // closes the controllers
  Pads.Players = PadPlayers();
}

void PollGamepads(uint64_t nowMs, std::string& keys) {
  ReadWatch(nowMs);
  if (!Pads.Running) return;
  // A device spoke: its events are taken now, or as soon as PollMs has
  // passed since the last look (a stick's stream of moves costs no more).
  if (DevicesSpoke()) Pads.NextPollMs = std::min(Pads.NextPollMs, std::max(nowMs, Pads.LastPollMs + PollMs));
  if (nowMs >= Pads.NextPollMs) {
    TakeEvents(nowMs, keys);
    Pads.LastPollMs = nowMs;
    const uint64_t every = PollEvery(nowMs);
    Pads.NextPollMs = every == plat::Typematic::Never ? every : nowMs + every;
  }
  Pads.Players.Collect(nowMs, keys);
}

bool GamepadsRunning() { return Pads.Running; }

uint64_t GamepadsDueMs() {
  if (!Pads.Running) return plat::Typematic::Never;
  return std::min(Pads.NextPollMs, Pads.Players.NextDueMs());
}

int GamepadWaitFds(int* fds, int most) {
  int count = 0;
  if (Pads.Watch >= 0 && count < most) fds[count++] = Pads.Watch;
  for (int i = 0; i < Pads.OpenCount && count < most; ++i)
    if (Pads.Open[i].WakeFd >= 0) fds[count++] = Pads.Open[i].WakeFd;
  return count;
}

int GamepadPlayer(int32_t pad) { return Pads.Players.PlayerOf(pad); }

}  // namespace terminal
