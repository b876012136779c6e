// scriptbot: plays the whole program on the headless backend with a bot at
// the keyboard and writes what it typed as a brickduel-headless script, with
// screen, attribute and tone reports at the moments a scenario names. The
// script replays the run exactly; the bot also writes the reports it saw, so
// a replay can be checked against them.
//
// Keys are decided on demand from the headless key-poll observer, and each
// is recorded with the virtual time at which it was queued. A scripted key
// is queued when the program's clock first reaches its time, so the bot
// queues a key only at a moment the clock has just reached: when a blocking
// read comes at a time already seen by a key test, the clock is moved on by
// 1 ms first.
//
// Screen positions are 1-based (column, line).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bot/bot.h"
#include "bot/scenarios.h"
#include "engine/match.h"
#include "frontend/frontend.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "shop/shop.h"

namespace bot {

namespace {

enum class Phase { Other, Title, Menu, Round, RoundEnd, GameOver, Shop };

// What was typed and reported, in time order: the future script.
struct Entry {
  uint64_t Ms;
  StepKind Kind;
  std::vector<uint8_t> Keys;
  std::string Comment;
};

struct BotState {
  const Scenario* Plan = nullptr;
  std::string ScriptPath, ReportsPath;
  std::vector<Entry> Entries;
  std::string Reports;  // the reports exactly as the driver prints them
  size_t TonesReported = 0;

  uint64_t LastCall = UINT64_MAX;  // clock at the previous observer call
  bool Fresh = true;               // no key test has run at this time yet

  Phase Current = Phase::Other;
  int RoundIndex = -1;
  int MenuVisits = 0;
  bool LogoDone = false;
  uint64_t TitleSince = 0;

  // The steps of the phase now running.
  const std::vector<ScriptStep>* Steps = nullptr;
  size_t NextStep = 0;
  bool WaitStarted = false;
  uint64_t WaitFrom = 0;
  bool BlockedSeen = false;  // a blocking read has been seen in this phase

  uint64_t NextKeyMs = 0;
  int LastPlayer = 2;
  bool Pretyped = false;
};

BotState Bot;

const uint8_t* Screen() { return plat::ScreenMemoryForReading(); }

std::string LineText(int line) {
  std::string text;
  for (int column = 1; column <= plat::ScreenColumns; ++column)
    text += static_cast<char>(Screen()[2 * ((line - 1) * plat::ScreenColumns + column - 1)]);
  return text;
}

bool ShopShowing() {
  for (int cell = 0; cell < 23 * plat::ScreenColumns; ++cell)
    if (Screen()[2 * cell] != ShopImage.Cells[2 * cell]) return false;
  return true;
}

Phase Detect() {
  const std::string sixth = LineText(6);
  if (sixth.find("End of Round") != std::string::npos) return Phase::RoundEnd;
  if (sixth.find("End of Game") != std::string::npos) return Phase::GameOver;
  if (ShopShowing()) return Phase::Shop;
  if (LineText(8).compare(34, 9, "Play Game") == 0 && LineText(2).find("BRICKDUEL") != std::string::npos)
    return Phase::Menu;
  if (LineText(25).rfind("Version 1.0", 0) == 0) return Phase::Title;
  const std::string frame = LineText(12);
  if (frame.find_first_not_of('\xDB') >= 78) return Phase::Round;
  return Phase::Other;
}

// ---- Recording ------------------------------------------------------------------

void EnsureFresh() {
  if (Bot.Fresh) return;
  headless::Advance(1);
  Bot.LastCall = headless::NowMs();
  Bot.Fresh = true;
}

void Record(StepKind kind, std::vector<uint8_t> keys, const std::string& comment) {
  EnsureFresh();
  const uint64_t now = headless::NowMs();
  switch (kind) {
    case StepKind::Key:
      for (uint8_t key : keys) headless::QueueKey(key);
      break;
    case StepKind::Screen:
      Bot.Reports += headless::ScreenReport(now);
      break;
    case StepKind::Attrs:
      Bot.Reports += headless::AttrsReport(now);
      break;
    case StepKind::Tones:
      Bot.Reports += headless::TonesReport(now, Bot.TonesReported);
      Bot.TonesReported = headless::Tones().size();
      break;
    default:
      break;
  }
  Bot.Entries.push_back({now, kind, std::move(keys), comment});
}

std::string KeyToken(uint8_t key) {
  switch (key) {
    case ' ': return "<Space>";
    case 13: return "<Enter>";
    case 9: return "<Tab>";
    case 27: return "<Esc>";
    case 8: return "<Bksp>";
    default: break;
  }
  if (key > ' ' && key < 127) return std::string(1, static_cast<char>(key));
  return "<chr:" + std::to_string(key) + ">";
}

std::string ScriptText() {
  const Scenario& plan = *Bot.Plan;
  std::string text;
  for (const std::string& line : plan.About) text += "# " + line + "\n";
  text += "# Made by tests/bot/scriptbot (scenario " + plan.Name + "); see tests/bot/README.md.\n";
  text += "seed " + std::to_string(plan.Seed) + "\n";
  uint64_t clock = 0;
  bool keyLineOpen = false;
  for (const Entry& entry : Bot.Entries) {
    if (entry.Ms > clock || !entry.Comment.empty() || entry.Kind != StepKind::Key) {
      if (keyLineOpen) text += "\n";
      keyLineOpen = false;
    }
    if (entry.Ms > clock) {
      text += "wait " + std::to_string(entry.Ms - clock) + " ms\n";
      clock = entry.Ms;
    }
    if (!entry.Comment.empty()) text += "# " + entry.Comment + "\n";
    switch (entry.Kind) {
      case StepKind::Key:
        for (uint8_t key : entry.Keys) {
          text += keyLineOpen ? " " : "key ";
          text += KeyToken(key);
          keyLineOpen = true;
        }
        break;
      case StepKind::Screen: text += "screen\n"; break;
      case StepKind::Attrs: text += "attrs\n"; break;
      case StepKind::Tones: text += "tones\n"; break;
      default: break;
    }
  }
  if (keyLineOpen) text += "\n";
  return text;
}

[[noreturn]] void Finish() {
  std::ofstream(Bot.ScriptPath, std::ios::binary) << ScriptText();
  std::ofstream(Bot.ReportsPath, std::ios::binary) << Bot.Reports;
  std::fprintf(stderr, "scriptbot: %s done at t=%llu: Bucks %d and %d, Level %d\n", Bot.Plan->Name.c_str(),
               static_cast<unsigned long long>(headless::NowMs()), Players[1].Bucks, Players[2].Bucks,
               Match.Level);
  std::fflush(nullptr);
  std::_Exit(0);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "scriptbot: %s: %s at t=%llu\n", Bot.Plan->Name.c_str(), what,
               static_cast<unsigned long long>(headless::NowMs()));
  std::_Exit(1);
}

// ---- Scenario steps ---------------------------------------------------------------

void StartSteps(const std::vector<ScriptStep>* steps) {
  Bot.Steps = steps;
  Bot.NextStep = 0;
  Bot.WaitStarted = false;
  Bot.BlockedSeen = false;
}

// Menus and the round-end wait block on a key read; the rest poll.
bool BlockingPhase(Phase phase) { return phase == Phase::Menu || phase == Phase::RoundEnd; }

void RunSteps() {
  if (!Bot.Steps) return;
  const bool blocking = BlockingPhase(Bot.Current);
  if (blocking && !Bot.Fresh) Bot.BlockedSeen = true;
  // A blocking read may follow a delay whose end the replay has already
  // reported at: move on to a moment of the read's own.
  if (blocking && Bot.BlockedSeen) Bot.Fresh = false;
  while (Bot.NextStep < Bot.Steps->size()) {
    const ScriptStep& step = (*Bot.Steps)[Bot.NextStep];
    switch (step.Kind) {
      case StepKind::Wait:
        if (blocking) {
          // Before the read blocks, flushes still run: act only once it blocks.
          if (!Bot.BlockedSeen) return;
          headless::Advance(step.Ms);
          Bot.LastCall = headless::NowMs();
          Bot.Fresh = true;
        } else {
          if (!Bot.WaitStarted) {
            Bot.WaitStarted = true;
            Bot.WaitFrom = headless::NowMs();
          }
          if (headless::NowMs() < Bot.WaitFrom + step.Ms) return;
          Bot.WaitStarted = false;
        }
        break;
      case StepKind::Key:
        if (blocking && !Bot.BlockedSeen) return;
        Record(StepKind::Key, step.Keys, step.Comment);
        ++Bot.NextStep;
        return;  // one key at a time
      case StepKind::Finish:
        Finish();
      default:
        Record(step.Kind, {}, step.Comment);
        break;
    }
    ++Bot.NextStep;
  }
}

// ---- Playing a round ----------------------------------------------------------------

bool LastDrop(int p, int cleared) {
  int pushes = 0;
  for (int k = 1; k <= cleared; ++k) pushes += Players[p].Lines + k > Match.MinRows;
  if (p == 1) return Match.DividerRow + pushes >= Players[2].LimitRow;
  return Match.DividerRow - pushes <= Players[1].LimitRow;
}

uint8_t KeyFor(const KeyRecord& key) { return key.Character; }

// One player's wish for this poll: a key, or 0 for none.
std::vector<uint8_t> PlayerKeys(int p, const RoundScript& round) {
  const PlayerPlan& plan = round.Players[p];
  const PlayerRecord& player = Players[p];
  const KeyBindings& bound = Bindings[p];
  switch (plan.Mode) {
    case PlayMode::Idle:
      return {};
    case PlayMode::DropOnly:
      return {KeyFor(bound.DropKey)};
    case PlayMode::Play:
      break;
  }
  if (plan.BucksGoal > 0 && player.Bucks >= plan.BucksGoal) return {};
  Decision decision = Decide(p, plan.Play, Level::Expert);
  // Bucks for a clear of 2, 3 or 4 rows: 1, 2 or 3.
  if (plan.BucksCap > 0 && player.Bucks + std::max(0, decision.Cleared - 1) > plan.BucksCap)
    decision = Decide(p, Style{340, -3000, 0}, Level::Expert);
  if (player.Lines + decision.Cleared > plan.LinesCap) return {};
  switch (decision.Next) {
    case Step::Up: return {KeyFor(bound.UpKey)};
    case Step::Down: return {KeyFor(bound.DownKey)};
    case Step::Rotate: return {KeyFor(bound.RotateKey)};
    case Step::Lower: return {KeyFor(bound.LowerKey)};
    case Step::Drop: {
      std::vector<uint8_t> keys{KeyFor(bound.DropKey)};
      if (!Bot.Pretyped && !round.Pretype.empty() && LastDrop(p, decision.Cleared)) {
        keys.insert(keys.end(), round.Pretype.begin(), round.Pretype.end());
        Bot.Pretyped = true;
      }
      return keys;
    }
    default:
      return {};
  }
}

void PlayRound(const RoundScript& round) {
  const uint64_t now = headless::NowMs();
  if (now < Bot.NextKeyMs) return;
  // Players take turns, so neither waits long behind the other.
  const int order[2] = {Bot.LastPlayer == 1 ? 2 : 1, Bot.LastPlayer == 1 ? 1 : 2};
  for (int p : order) {
    std::vector<uint8_t> keys = PlayerKeys(p, round);
    if (keys.empty()) continue;
    const bool last = keys.size() > 1;
    Record(StepKind::Key, keys,
           last ? "The last drop of the round, and keys typed after it: all discarded" : "");
    Bot.NextKeyMs = headless::NowMs() + round.KeyGapMs;
    Bot.LastPlayer = p;
    return;
  }
}

// ---- The observer -------------------------------------------------------------------

void EnterPhase(Phase phase) {
  const Scenario& plan = *Bot.Plan;
  Bot.Current = phase;
  Bot.Steps = nullptr;
  const int rounds = static_cast<int>(plan.Rounds.size());
  switch (phase) {
    case Phase::Menu:
      StartSteps(Bot.MenuVisits++ == 0 ? &plan.Menu : &plan.After);
      break;
    case Phase::Round:
      if (++Bot.RoundIndex >= rounds) Fail("more rounds than the scenario has");
      Bot.Pretyped = false;
      Bot.NextKeyMs = headless::NowMs() + plan.Rounds[Bot.RoundIndex].FirstKeyMs;
      StartSteps(&plan.Rounds[Bot.RoundIndex].Start);
      break;
    case Phase::RoundEnd:
    case Phase::GameOver:
      StartSteps(&plan.Rounds[Bot.RoundIndex].End);
      break;
    case Phase::Shop:
      std::fprintf(stderr, "scriptbot: shop after round %d at t=%llu: Bucks %d and %d\n", Bot.RoundIndex + 1,
                   static_cast<unsigned long long>(headless::NowMs()), Players[1].Bucks, Players[2].Bucks);
      StartSteps(&plan.Rounds[Bot.RoundIndex].Shop);
      break;
    case Phase::Title:
      Bot.TitleSince = headless::NowMs();
      break;
    default:
      break;
  }
}

void Observe() {
  const uint64_t now = headless::NowMs();
  Bot.Fresh = now != Bot.LastCall;
  Bot.LastCall = now;
  if (now > Bot.Plan->LimitMs) Fail("the scenario did not finish in time");

  const Phase phase = Detect();
  if (phase != Bot.Current) EnterPhase(phase);
  switch (phase) {
    case Phase::Other:
      // The maker's logo waits for a key.
      if (!Bot.LogoDone) {
        Bot.LogoDone = true;
        Record(StepKind::Key, {' '}, "Past the intro: a key ends the logo, another leaves the title screen");
      }
      break;
    case Phase::Title:
      // Keys typed before the title screen is up are flushed.
      if (Bot.TitleSince && now >= Bot.TitleSince + 100) {
        Bot.TitleSince = 0;
        Record(StepKind::Key, {' '}, "");
      }
      break;
    case Phase::Round:
      RunSteps();
      PlayRound(Bot.Plan->Rounds[Bot.RoundIndex]);
      break;
    default:
      RunSteps();
      break;
  }
}

}  // namespace

}  // namespace bot

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: scriptbot SCENARIO SCRIPT_OUT REPORTS_OUT [SEED]\nscenarios:");
    for (const bot::Scenario& s : bot::Scenarios()) std::fprintf(stderr, " %s", s.Name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  static bot::Scenario plan;
  bool found = false;
  for (const bot::Scenario& s : bot::Scenarios()) {
    if (s.Name == argv[1]) {
      plan = s;
      found = true;
    }
  }
  if (!found) {
    std::fprintf(stderr, "scriptbot: no scenario %s\n", argv[1]);
    return 2;
  }
  if (argc == 5) plan.Seed = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  bot::Bot.Plan = &plan;
  bot::Bot.ScriptPath = argv[2];
  bot::Bot.ReportsPath = argv[3];
  headless::Reset(plan.Seed);
  headless::SetKeyPollObserver(bot::Observe);
  ProgramMain(ProgramOptions{});
  std::fprintf(stderr, "scriptbot: the program ended before the scenario did\n");
  return 1;
}
