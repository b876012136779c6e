// The PC speaker: a square wave at the current tone through SDL2 audio.
//
// Sound and NoSound stamp each change with the monotonic clock and queue it
// (a lock-free ring from the program to the audio thread). The callback
// places every change at its own sample: one audio buffer after its stamp
// at first, then each at its stamp's distance from the one before, so a
// tone lasts exactly as long as the program let it sound, whatever the
// buffer size. It keeps the wave's phase across tone changes and ramps the
// volume in and out over a few milliseconds so starts and stops do not
// click. Once a tone has ramped out the callback pauses the device; the
// next tone resumes it.
//
// SDL and the sound libraries it links cost megabytes of resident memory,
// so libSDL2 (sdl.cpp) is loaded on the first tone, and only when an audio
// device can plausibly be there. No device (or no SDL) means silence, no
// message and no second attempt in this run.
#include <SDL.h>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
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
constexpr unsigned QueueSize = 256;  // tone changes not yet taken by the audio thread

// The SDL entry points the speaker uses, looked up in the loaded library.
struct SdlCalls {
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
};

struct ToneChange {
  unsigned Hz;   // 0: silence
  uint64_t Us;   // when the program asked for it (NowUs)
  int64_t At;    // the sample it takes effect at, once placed
};

enum class DevicePresence { Unknown, Possible, None };

struct SpeakerState {
  bool Enabled = false;  // between StartSpeaker and StopSpeaker
  bool GaveUp = false;   // no device this run: tones stay silent
  DevicePresence Presence = DevicePresence::Unknown;
  bool Found = false;  // the entry points below
  SdlCalls Sdl;
  SDL_AudioDeviceID Device = 0;
  std::atomic<bool> Paused{false};  // set by the callback when it pauses the device
  // The ring: the program writes at Tail, the audio thread reads at Head.
  ToneChange Queue[QueueSize];
  std::atomic<unsigned> Head{0}, Tail{0};
  std::atomic<unsigned> Dropped{0};  // changes lost to a full ring
  std::atomic<unsigned> LatestHz{0};  // the program's last wish, for after a loss
  unsigned QueuedHz = 0;              // the last change queued (program side)
  // Owned by the audio thread:
  ToneChange Placed[QueueSize];  // taken from the ring, waiting for their sample
  unsigned PlacedCount = 0;
  int64_t Samples = 0;           // frames generated so far
  bool HaveAnchor = false;       // a change was placed before
  int64_t AnchorAt = 0;          // where the last change was placed, and its stamp
  uint64_t AnchorUs = 0;
  unsigned AnchorHz = 0;         // the tone that change started (0: silence)
  unsigned DroppedSeen = 0;
  unsigned PlayingHz = 0;
  bool ToneOn = false;
  double Phase = 0;  // 0..1 through the current period
  float Amplitude = 0;
};
SpeakerState Speaker;

bool QueueEmpty() { return Speaker.Head.load() == Speaker.Tail.load(); }

void QueueChange(unsigned hz) {
  SpeakerState& s = Speaker;
  s.LatestHz.store(hz);
  if (hz == s.QueuedHz) return;
  s.QueuedHz = hz;
  const unsigned tail = s.Tail.load(std::memory_order_relaxed);
  if (tail - s.Head.load(std::memory_order_acquire) >= QueueSize) {
    s.Dropped.fetch_add(1);
    return;
  }
  s.Queue[tail % QueueSize] = ToneChange{hz, NowUs(), 0};
  s.Tail.store(tail + 1, std::memory_order_release);
}

int64_t SamplesIn(int64_t us) { return us * SampleRate / 1000000; }

// The sample a change stamped `us` takes effect at, seen from a callback
// at time nowUs that writes frames from Samples on. Its natural place is
// one buffer after its stamp; a change is placed a buffer later still, so
// that the next one, kept at its stamp's distance from it exactly, has
// room on either side however the device's clock drifts from ours. Only
// in silence does the placing come back to that middle.
int64_t PlaceChange(unsigned hz, uint64_t us, uint64_t nowUs, int frames) {
  SpeakerState& s = Speaker;
  const int64_t natural = s.Samples + frames - SamplesIn(static_cast<int64_t>(nowUs) - static_cast<int64_t>(us));
  int64_t at = natural + frames;
  if (s.HaveAnchor) {
    const int64_t kept = s.AnchorAt + SamplesIn(static_cast<int64_t>(us) - static_cast<int64_t>(s.AnchorUs));
    const bool recentre = s.AnchorHz == 0 && (kept < natural || kept > natural + 2 * frames);
    if (!recentre) at = std::min(kept, natural + 3 * frames);
  }
  at = std::max({at, s.Samples, s.HaveAnchor ? s.AnchorAt : int64_t{0}});
  s.HaveAnchor = true;
  s.AnchorAt = at;
  s.AnchorUs = us;
  s.AnchorHz = hz;
  return at;
}

// Takes the queued changes and gives each its sample.
void TakeChanges(int frames) {
  SpeakerState& s = Speaker;
  const uint64_t now = NowUs();
  unsigned head = s.Head.load(std::memory_order_relaxed);
  const unsigned tail = s.Tail.load(std::memory_order_acquire);
  for (; head != tail && s.PlacedCount < QueueSize; ++head) {
    ToneChange change = s.Queue[head % QueueSize];
    change.At = PlaceChange(change.Hz, change.Us, now, frames);
    s.Placed[s.PlacedCount++] = change;
  }
  s.Head.store(head, std::memory_order_release);
  const unsigned dropped = s.Dropped.load();
  if (dropped != s.DroppedSeen && s.PlacedCount < QueueSize) {
    // A change was lost: end where the program is now.
    s.DroppedSeen = dropped;
    s.Placed[s.PlacedCount++] = ToneChange{s.LatestHz.load(), now, s.Samples + frames};
  }
}

void ApplyChange(unsigned hz) {
  // A new tone takes over at once, in phase; silence ramps out the old one.
  Speaker.ToneOn = hz != 0;
  if (hz != 0) Speaker.PlayingHz = hz;
}

// Called by the audio thread after a ramp out, with SDL's device lock held.
// Paused goes up before the second look at the ring, and Sound queues its
// change before it looks at Paused, so a tone started meanwhile is never
// left on a paused device.
void PauseWhenQuiet() {
  Speaker.Paused.store(true);
  if (!QueueEmpty()) {
    Speaker.Paused.store(false);
    return;
  }
  Speaker.Sdl.PauseAudioDevice(Speaker.Device, 1);  // on its own thread SDL takes no lock
}

void Generate(void*, Uint8* stream, int bytes) {
  SpeakerState& s = Speaker;
  Sint16* out = reinterpret_cast<Sint16*>(stream);
  const int frames = bytes / static_cast<int>(sizeof(Sint16));
  TakeChanges(frames);
  const float step = Volume / (RampSeconds * SampleRate);
  unsigned next = 0;
  for (int i = 0; i < frames; ++i) {
    while (next < s.PlacedCount && s.Placed[next].At <= s.Samples + i) ApplyChange(s.Placed[next++].Hz);
    const float target = s.ToneOn ? Volume : 0.0f;
    if (s.Amplitude < target) {
      s.Amplitude = s.Amplitude + step > target ? target : s.Amplitude + step;
    } else if (s.Amplitude > target) {
      s.Amplitude = s.Amplitude - step < target ? target : s.Amplitude - step;
    }
    out[i] = static_cast<Sint16>(s.Phase < 0.5 ? s.Amplitude : -s.Amplitude);
    s.Phase += static_cast<double>(s.PlayingHz) / SampleRate;
    if (s.Phase >= 1.0) s.Phase -= 1.0;
  }
  // Changes for later buffers move to the front.
  for (unsigned i = next; i < s.PlacedCount; ++i) s.Placed[i - next] = s.Placed[i];
  s.PlacedCount -= next;
  s.Samples += frames;
  if (s.Amplitude == 0.0f && !s.ToneOn) {
    s.PlayingHz = 0;
    if (s.PlacedCount == 0) PauseWhenQuiet();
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

bool FindAudioCalls() {
  SdlCalls& sdl = Speaker.Sdl;
  if (!Speaker.Found) {
    Speaker.Found = LoadSdl() && FindSdl("SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
                    FindSdl("SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
                    FindSdl("SDL_CloseAudioDevice", sdl.CloseAudioDevice);
  }
  return Speaker.Found;
}

// Looked at once: the answer steers every idle wait of a round.
bool DeviceMayExist() {
  if (Speaker.Presence == DevicePresence::Unknown) {
    Speaker.Presence = AudioDeviceMayExist() ? DevicePresence::Possible : DevicePresence::None;
  }
  return Speaker.Presence == DevicePresence::Possible;
}

void OpenDevice() {
  if (!DeviceMayExist() || !FindAudioCalls() || !StartSdlPart(SDL_INIT_AUDIO)) {
    Speaker.GaveUp = true;
    return;
  }
  const SdlCalls& sdl = Speaker.Sdl;
  SDL_AudioSpec want{};
  want.freq = SampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = BufferFrames;
  want.callback = Generate;
  Speaker.Device = sdl.OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (Speaker.Device == 0) {
    StopSdlPart(SDL_INIT_AUDIO);
    Speaker.GaveUp = true;
    return;
  }
  sdl.PauseAudioDevice(Speaker.Device, 0);  // SDL opens devices paused
}

}  // namespace

void StartSpeaker() { Speaker.Enabled = true; }

void StopSpeaker() {
  SpeakerState& s = Speaker;
  s.Enabled = false;
  if (s.Device == 0) return;
  const SdlCalls& sdl = s.Sdl;
  sdl.CloseAudioDevice(s.Device);  // ends the audio thread
  s.Device = 0;
  s.Paused.store(false);
  s.Head.store(s.Tail.load());
  s.QueuedHz = 0;
  s.PlacedCount = 0;
  s.HaveAnchor = false;
  s.ToneOn = false;
  s.PlayingHz = 0;
  s.Phase = 0;
  s.Amplitude = 0;
  StopSdlPart(SDL_INIT_AUDIO);
}

}  // namespace terminal

namespace plat {

void Sound(unsigned hz) {
  using terminal::Speaker;
  PublishTone(terminal::NowUs() / 1000, hz);
  // Tones the output cannot carry (beyond half the sample rate) are silence.
  if (hz > terminal::SampleRate / 2) hz = 0;
  if (hz != 0 && Speaker.Device == 0) {
    if (!Speaker.Enabled || Speaker.GaveUp) return;
    terminal::TakeTerminal();  // before SDL may write to the terminal
    terminal::OpenDevice();
  }
  if (Speaker.Device == 0) return;
  terminal::QueueChange(hz);
  if (hz != 0 && Speaker.Paused.exchange(false)) Speaker.Sdl.PauseAudioDevice(Speaker.Device, 0);
}

void NoSound() { Sound(0); }

// Someone hears the tones when a device may sound them, or when the screen
// stream carries them to a remote player, a watcher or a recording.
bool SpeakerAudible() { return TonesConsumed() || (!terminal::Speaker.GaveUp && terminal::DeviceMayExist()); }

// A native program's wake per note costs next to nothing: each change is
// made in its time.
bool PlaceTonesAhead(const ToneAhead*, size_t) { return false; }
void WithdrawTonesAhead(size_t) {}

}  // namespace plat
