// SDL's virtual controllers, for the gamepads' tests: the calls are taken
// from the SDL the game itself loaded (terminal::FindSdl), so what a test
// plugs in and presses is what the game's own SDL reads.
#pragma once

#include <SDL.h>

#include "platform/terminal/terminal.h"

namespace padtest {

struct VirtualPads {
  decltype(&SDL_JoystickAttachVirtual) Attach = nullptr;
  decltype(&SDL_JoystickDetachVirtual) Detach = nullptr;
  decltype(&SDL_JoystickOpen) Open = nullptr;
  decltype(&SDL_JoystickSetVirtualButton) SetButton = nullptr;
  decltype(&SDL_JoystickSetVirtualAxis) SetAxis = nullptr;
  decltype(&SDL_JoystickInstanceID) InstanceId = nullptr;
  decltype(&SDL_NumJoysticks) Count = nullptr;
  decltype(&SDL_JoystickGetDeviceInstanceID) DeviceId = nullptr;

  // Every call, once SDL's joysticks are up; false when one is missing.
  bool Find() {
    return terminal::FindSdl("SDL_JoystickAttachVirtual", Attach) &&
           terminal::FindSdl("SDL_JoystickDetachVirtual", Detach) && terminal::FindSdl("SDL_JoystickOpen", Open) &&
           terminal::FindSdl("SDL_JoystickSetVirtualButton", SetButton) &&
           terminal::FindSdl("SDL_JoystickSetVirtualAxis", SetAxis) &&
           terminal::FindSdl("SDL_JoystickInstanceID", InstanceId) && terminal::FindSdl("SDL_NumJoysticks", Count) &&
           terminal::FindSdl("SDL_JoystickGetDeviceInstanceID", DeviceId);
  }

  // A new controller, opened; nullptr when SDL refuses one.
  SDL_Joystick* Plug() const {
    const int index =
        Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    return index >= 0 ? Open(index) : nullptr;
  }

  // Detaching goes by device index: the one whose controller has this id.
  bool Unplug(SDL_JoystickID id) const {
    for (int i = 0; i < Count(); ++i)
      if (DeviceId(i) == id) return Detach(i) == 0;
    return false;
  }
};

}  // namespace padtest
