// Plays a parsed script against the virtual clock and writes its reports.
// A command at script time T takes effect when the program's clock first
// reaches T: keys are queued then, and reports show the state at that
// moment under the header time T. The run ends when the clock passes the
// script's end, or when the program blocks on a key and none is left.
// `record FILE` starts keeping the screen stream in FILE from its time on.
#include "platform/headless/driver.h"

#include <cstdlib>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/headless/headless.h"

namespace headless {

namespace {

struct DriverState {
  bool Running = false;
  Script Current;
  size_t Next = 0;             // first command not yet carried out
  std::FILE* Out = stdout;
  size_t TonesReported = 0;    // tone events already printed
};

DriverState Driver;
ScriptRecorder Recorder = nullptr;

std::string Header(const char* name, uint64_t ms) {
  return std::string("== ") + name + " t=" + std::to_string(ms) + "\n";
}

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), Driver.Out);
}

// A script that cannot record is broken like a malformed one: it stops.
void StartScriptRecording(const ScriptCommand& command) {
  std::string error;
  if (Recorder != nullptr && Recorder(command.Path, error)) return;
  if (Recorder == nullptr) error = "this driver cannot record";
  std::fflush(nullptr);
  std::fprintf(stderr, "brickduel-headless: line %d: %s\n", command.Line, error.c_str());
  std::exit(2);
}

void CarryOut(const ScriptCommand& command) {
  switch (command.Kind) {
    case CommandKind::Keys:
      for (uint8_t byte : command.Keys) QueueKey(byte);
      break;
    case CommandKind::Screen:
      Print(ScreenReport(command.Ms));
      break;
    case CommandKind::Attrs:
      Print(AttrsReport(command.Ms));
      break;
    case CommandKind::Tones:
      Print(TonesReport(command.Ms, Driver.TonesReported));
      Driver.TonesReported = Tones().size();
      break;
    case CommandKind::Record:
      StartScriptRecording(command);
      break;
  }
}

[[noreturn]] void Finish(uint64_t ms) {
  std::FILE* out = Driver.Running ? Driver.Out : stdout;
  std::fprintf(out, "== end t=%llu\n", static_cast<unsigned long long>(ms));
  std::fflush(nullptr);
  std::exit(100);
}

}  // namespace

void StartScript(const Script& script, std::FILE* out) {
  Reset(script.Seed, script.Ticks0);
  DriverState& d = Driver;
  d.Running = true;
  d.Current = script;
  d.Next = 0;
  d.Out = out;
  d.TonesReported = 0;
  ScriptClockReached(0);
}

void StopScript() { Driver = DriverState{}; }

void SetScriptRecorder(ScriptRecorder recorder) { Recorder = recorder; }

std::string ScreenReport(uint64_t ms) {
  std::string text = Header("screen", ms);
  const uint8_t* memory = plat::ScreenMemoryForReading();
  for (int line = 0; line < plat::ScreenLines; ++line) {
    std::string row;
    for (int column = 0; column < plat::ScreenColumns; ++column)
      plat::AppendUtf8(row, plat::Cp437ToUnicode(memory[2 * (line * plat::ScreenColumns + column)]));
    row.erase(row.find_last_not_of(' ') + 1);
    text += row;
    text += '\n';
  }
  return text;
}

std::string AttrsReport(uint64_t ms) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string text = Header("attrs", ms);
  const uint8_t* memory = plat::ScreenMemoryForReading();
  for (int line = 0; line < plat::ScreenLines; ++line) {
    for (int column = 0; column < plat::ScreenColumns; ++column) {
      uint8_t attribute = memory[2 * (line * plat::ScreenColumns + column) + 1];
      text += Hex[attribute >> 4];
      text += Hex[attribute & 0x0F];
    }
    text += '\n';
  }
  return text;
}

std::string TonesReport(uint64_t ms, size_t firstEvent) {
  std::string text = Header("tones", ms);
  const std::vector<ToneEvent>& tones = Tones();
  for (size_t i = firstEvent; i < tones.size(); ++i) {
    text += "t=" + std::to_string(tones[i].Ms);
    text += tones[i].Hz == 0 ? std::string(" off\n") : " tone " + std::to_string(tones[i].Hz) + "\n";
  }
  return text;
}

void ScriptClockReached(uint64_t now) {
  DriverState& d = Driver;
  if (!d.Running) return;
  while (d.Next < d.Current.Commands.size() && d.Current.Commands[d.Next].Ms <= now)
    CarryOut(d.Current.Commands[d.Next++]);
  if (now > d.Current.EndMs) Finish(now);
}

bool NextScriptedKey(uint64_t& ms) {
  const DriverState& d = Driver;
  if (!d.Running) return false;
  for (size_t i = d.Next; i < d.Current.Commands.size(); ++i) {
    if (d.Current.Commands[i].Kind == CommandKind::Keys) {
      ms = d.Current.Commands[i].Ms;
      return true;
    }
  }
  return false;
}

void EndRun() {
  // The program waits for ever; the rest of the script still sees it wait.
  if (Driver.Running && NowMs() < Driver.Current.EndMs) Advance(Driver.Current.EndMs - NowMs());
  ScriptClockReached(NowMs());
  Finish(NowMs());
}

}  // namespace headless
