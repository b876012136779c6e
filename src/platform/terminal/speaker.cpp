// The PC speaker: a square wave at the current tone through SDL2 audio.
//
// Sound and NoSound only store the wanted frequency (one atomic word); the
// audio callback follows it, keeping the wave's phase across tone changes
// and ramping the volume in and out over a few milliseconds so starts and
// stops do not click. Once a tone has ramped out the callback pauses the
// device; the next tone resumes it.
//
// SDL and the sound libraries it links cost megabytes of resident memory,
// so libSDL2 is not linked but loaded on the first tone, and only when an
// audio device can plausibly be there. No device (or no SDL) means silence,
// no message and no second attempt in this run.
#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/publish.h"
#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

constexpr int SampleRate = 44100;
constexpr int BufferFrames = 512;
constexpr float Volume = 4000.0f;  // of 32767: clearly audible, not harsh
constexpr float RampSeconds = 0.003f;

// The SDL entry points the speaker uses, looked up in the loaded library.
struct SdlCalls {
  decltype(&SDL_SetHint) SetHint = nullptr;
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction = nullptr;
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_Quit) Quit = nullptr;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
};

struct SpeakerState {
  bool Enabled = false;  // between StartSpeaker and StopSpeaker
  bool GaveUp = false;   // no device this run: tones stay silent
  void* Library = nullptr;
  SdlCalls Sdl;
  SDL_AudioDeviceID Device = 0;
  std::atomic<unsigned> WantedHz{0};
  std::atomic<bool> Paused{false};  // set by the callback when it pauses the device
  // Owned by the audio thread:
  unsigned PlayingHz = 0;
  double Phase = 0;  // 0..1 through the current period
  float Amplitude = 0;
};
SpeakerState Speaker;

void NoLog(void*, int, SDL_LogPriority, const char*) {}

// Called by the audio thread after a ramp out, with SDL's device lock held.
// Paused goes up before the second look at the wanted tone, and Sound
// stores the tone before it looks at Paused, so a tone started meanwhile
// is never left on a paused device.
void PauseWhenQuiet() {
  Speaker.Paused.store(true);
  if (Speaker.WantedHz.load() != 0) {
    Speaker.Paused.store(false);
    return;
  }
  Speaker.Sdl.PauseAudioDevice(Speaker.Device, 1);  // on its own thread SDL takes no lock
}

void Generate(void*, Uint8* stream, int bytes) {
  Sint16* out = reinterpret_cast<Sint16*>(stream);
  const int frames = bytes / static_cast<int>(sizeof(Sint16));
  const unsigned wanted = Speaker.WantedHz.load(std::memory_order_relaxed);
  const float step = Volume / (RampSeconds * SampleRate);
  // A new tone takes over at once, in phase; silence ramps out the old one.
  if (wanted != 0) Speaker.PlayingHz = wanted;
  const float target = wanted != 0 ? Volume : 0.0f;
  const double increment = static_cast<double>(Speaker.PlayingHz) / SampleRate;
  for (int i = 0; i < frames; ++i) {
    if (Speaker.Amplitude < target) {
      Speaker.Amplitude = Speaker.Amplitude + step > target ? target : Speaker.Amplitude + step;
    } else if (Speaker.Amplitude > target) {
      Speaker.Amplitude = Speaker.Amplitude - step < target ? target : Speaker.Amplitude - step;
    }
    out[i] = static_cast<Sint16>(Speaker.Phase < 0.5 ? Speaker.Amplitude : -Speaker.Amplitude);
    Speaker.Phase += increment;
    if (Speaker.Phase >= 1.0) Speaker.Phase -= 1.0;
  }
  if (Speaker.Amplitude == 0.0f) {
    Speaker.PlayingHz = 0;
    if (wanted == 0) PauseWhenQuiet();
  }
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool HasPlaybackPcm() {
  DIR* dir = opendir("/dev/snd");
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (fnmatch("pcmC*D*p", entry->d_name, 0) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// A sound server, a sound card or an ALSA configuration (which may route
// sound anywhere); without any of them SDL could only fail, after loading.
bool AudioDeviceMayExist() {
  if (!Variable("SDL_AUDIODRIVER").empty() || !Variable("PULSE_SERVER").empty()) return true;
  const std::string runtime = Variable("XDG_RUNTIME_DIR");
  if (!runtime.empty() && (Exists(runtime + "/pulse/native") || Exists(runtime + "/pipewire-0"))) return true;
  if (HasPlaybackPcm() || Exists("/dev/dsp") || Exists("/etc/asound.conf")) return true;
  const std::string home = Variable("HOME");
  return !home.empty() && Exists(home + "/.asoundrc");
}

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

bool LoadSdl() {
  if (Speaker.Library != nullptr) return true;
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  SdlCalls sdl;
  if (!Find(library, "SDL_SetHint", sdl.SetHint) ||
      !Find(library, "SDL_LogSetOutputFunction", sdl.LogSetOutputFunction) ||
      !Find(library, "SDL_InitSubSystem", sdl.InitSubSystem) ||
      !Find(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) || !Find(library, "SDL_Quit", sdl.Quit) ||
      !Find(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) ||
      !Find(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) ||
      !Find(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice)) {
    dlclose(library);  // nothing of it ran yet
    return false;
  }
  Speaker.Library = library;
  Speaker.Sdl = sdl;
  return true;
}

// Once SDL has run it stays loaded: unloading it under its own leftovers
// (sound server libraries, thread-local data) is not safe.
void OpenDevice() {
  if (!AudioDeviceMayExist() || !LoadSdl()) {
    Speaker.GaveUp = true;
    return;
  }
  const SdlCalls& sdl = Speaker.Sdl;
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl.LogSetOutputFunction(NoLog, nullptr);
  if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
    sdl.Quit();
    Speaker.GaveUp = true;
    return;
  }
  SDL_AudioSpec want{};
  want.freq = SampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = BufferFrames;
  want.callback = Generate;
  Speaker.Device = sdl.OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (Speaker.Device == 0) {
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    sdl.Quit();
    Speaker.GaveUp = true;
    return;
  }
  sdl.PauseAudioDevice(Speaker.Device, 0);  // SDL opens devices paused
}

}  // namespace

void StartSpeaker() { Speaker.Enabled = true; }

void StopSpeaker() {
  Speaker.Enabled = false;
  if (Speaker.Device == 0) return;
  const SdlCalls& sdl = Speaker.Sdl;
  sdl.CloseAudioDevice(Speaker.Device);  // ends the audio thread
  Speaker.Device = 0;
  Speaker.Paused.store(false);
  Speaker.PlayingHz = 0;
  Speaker.Phase = 0;
  Speaker.Amplitude = 0;
  sdl.QuitSubSystem(SDL_INIT_AUDIO);
  sdl.Quit();
}

}  // namespace terminal

namespace plat {

void Sound(unsigned hz) {
  using terminal::Speaker;
  PublishTone(terminal::NowUs() / 1000, hz);
  // Tones the output cannot carry (beyond half the sample rate) are silence.
  if (hz > terminal::SampleRate / 2) hz = 0;
  Speaker.WantedHz.store(hz);
  if (hz == 0) return;
  if (Speaker.Device == 0) {
    if (Speaker.Enabled && !Speaker.GaveUp) terminal::OpenDevice();
    return;
  }
  if (Speaker.Paused.exchange(false)) Speaker.Sdl.PauseAudioDevice(Speaker.Device, 0);
}

void NoSound() {
  PublishTone(terminal::NowUs() / 1000, 0);
  terminal::Speaker.WantedHz.store(0);
}

}  // namespace plat
