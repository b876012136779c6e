// libSDL2 for the speaker and the gamepads, loaded at run time by whichever
// needs it first, never linked: SDL and the libraries it pulls in cost
// megabytes of resident memory, which a game that neither sounds nor sees a
// gamepad never pays. Each part starts and stops its own subsystem; SDL as
// a whole quits with the last of them.
#include <SDL.h>
#include <dlfcn.h>

#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

struct SdlLibrary {
  void* Handle = nullptr;
  bool Tried = false;  // once a run: a missing library stays missing
  decltype(&SDL_SetHint) SetHint = nullptr;
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction = nullptr;
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_WasInit) WasInit = nullptr;
  decltype(&SDL_Quit) Quit = nullptr;
};
SdlLibrary Sdl;

void NoLog(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

bool LoadSdl() {
  if (Sdl.Handle != nullptr) return true;
  if (Sdl.Tried) return false;
  Sdl.Tried = true;
  void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  Sdl.Handle = handle;
  if (!FindSdl("SDL_SetHint", Sdl.SetHint) || !FindSdl("SDL_LogSetOutputFunction", Sdl.LogSetOutputFunction) ||
      !FindSdl("SDL_InitSubSystem", Sdl.InitSubSystem) || !FindSdl("SDL_QuitSubSystem", Sdl.QuitSubSystem) ||
      !FindSdl("SDL_WasInit", Sdl.WasInit) || !FindSdl("SDL_Quit", Sdl.Quit)) {
    Sdl.Handle = nullptr;
    dlclose(handle);  // nothing of it ran yet
    return false;
  }
  return true;
}

void* SdlEntry(const char* name) { return Sdl.Handle != nullptr ? dlsym(Sdl.Handle, name) : nullptr; }

// Once SDL has run it stays loaded: unloading it under its own leftovers
// (sound server libraries, thread-local data) is not safe.
bool StartSdlPart(uint32_t subsystems) {
  if (!LoadSdl()) return false;
  // Before SDL starts: else it takes SIGINT and SIGTERM, and its log
  // would land on the picture.
  Sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  Sdl.SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // Face buttons by position, as the page's table (and browsers) take
  // them: a Nintendo pad's bottom button is A whatever it says.
  Sdl.SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  Sdl.LogSetOutputFunction(NoLog, nullptr);
  if (Sdl.InitSubSystem(subsystems) == 0) return true;
  StopSdlPart(0);
  return false;
}

void StopSdlPart(uint32_t subsystems) {
  if (Sdl.Handle == nullptr) return;
  if (subsystems != 0) Sdl.QuitSubSystem(subsystems);
  if (Sdl.WasInit(SDL_INIT_EVERYTHING) == 0) Sdl.Quit();
}

}  // namespace terminal
