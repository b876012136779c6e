// Playing a script against the headless backend's virtual clock: queueing
// its keys and printing its reports as the program's clock reaches their
// times, and ending the run. Shared by brickduel-headless and tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/headless/script.h"

namespace headless {

// Resets the backend with the script's seed and tick counter, makes it the
// running script, and carries out its commands at time 0. Reports go to out.
void StartScript(const Script& script, std::FILE* out = stdout);
// No running script: the backend as unit tests use it.
void StopScript();

// What a script's `record FILE` does: starts keeping the screen stream in
// path, or false with the reason. The entry sets it; without one, every
// `record` is refused.
using ScriptRecorder = bool (*)(const std::string& path, std::string& error);
void SetScriptRecorder(ScriptRecorder recorder);

// The report texts, each with its header line and a final newline.
std::string ScreenReport(uint64_t ms);  // trailing blanks of each line dropped
std::string AttrsReport(uint64_t ms);
std::string TonesReport(uint64_t ms, size_t firstEvent);

// ---- Called by the backend ----------------------------------------------------
// The clock has moved to now: carry out every command due by then; end the
// run when now is past the script's end.
void ScriptClockReached(uint64_t now);
// A blocking read found no key: the time of the next scripted key, false
// when none is left.
bool NextScriptedKey(uint64_t& ms);
// A blocking read that can never be answered: carry out what is left of the
// script, print "== end t=MS" and exit with 100.
[[noreturn]] void EndRun();

}  // namespace headless
