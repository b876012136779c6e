// The PC speaker: a square wave at the current tone through SDL2 audio.
//
// Sound and NoSound only store the wanted frequency (one atomic word); the
// audio callback follows it, keeping the wave's phase across tone changes
// and ramping the volume in and out over a few milliseconds so starts and
// stops do not click. No audio device means silence and no message.
#include <SDL.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

constexpr int SampleRate = 44100;
constexpr int BufferFrames = 512;
constexpr float Volume = 4000.0f;  // of 32767: clearly audible, not harsh
constexpr float RampSeconds = 0.003f;

struct SpeakerState {
  SDL_AudioDeviceID Device = 0;
  std::atomic<unsigned> WantedHz{0};
  // Owned by the audio thread:
  unsigned PlayingHz = 0;
  double Phase = 0;       // 0..1 through the current period
  float Amplitude = 0;
};
SpeakerState Speaker;

void NoLog(void*, int, SDL_LogPriority, const char*) {}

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
  if (Speaker.Amplitude == 0.0f) Speaker.PlayingHz = 0;
}

}  // namespace

void StartSpeaker() {
  if (Speaker.Device != 0) return;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_LogSetOutputFunction(NoLog, nullptr);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = SampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = BufferFrames;
  want.callback = Generate;
  Speaker.Device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (Speaker.Device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  SDL_PauseAudioDevice(Speaker.Device, 0);
}

void StopSpeaker() {
  if (Speaker.Device == 0) return;
  SDL_CloseAudioDevice(Speaker.Device);
  Speaker.Device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_Quit();
}

}  // namespace terminal

namespace plat {

void Sound(unsigned hz) {
  // Tones the output cannot carry (beyond half the sample rate) are silence.
  if (hz > terminal::SampleRate / 2) hz = 0;
  terminal::Speaker.WantedHz.store(hz, std::memory_order_relaxed);
}

void NoSound() { terminal::Speaker.WantedHz.store(0, std::memory_order_relaxed); }

}  // namespace plat
