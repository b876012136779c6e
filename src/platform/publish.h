// The screen stream as the machine gives it out: a backend calls
// PublishFrame at each of its flush points (a key test, a key read, a
// delay) and PublishTone at each speaker change; when the page or the
// speaker changed and anyone consumes the stream, one frame is taken from
// the console (attributes as shown, so a monochrome monitor's greys go out
// as greys) and handed to every consumer: the local presenter, a host's
// remote player and watchers, a recording.
//
// Stream time is in milliseconds of the backend's clock since it started.
#pragma once

#include <cstdint>

#include "stream/stream.h"

namespace plat {

// frame: what changed since the previous frame; page: the page after it.
using FrameConsumer = void (*)(const stream::Frame& frame, const stream::Page& page);
// A consumer that does not hear the tones (the local presenter: the local
// speaker sounds them itself) gives the round no reason to wake for notes.
enum class Hears : bool { PageOnly, PageAndTones };
void AddFrameConsumer(FrameConsumer consumer, Hears hears = Hears::PageAndTones);
void RemoveFrameConsumer(FrameConsumer consumer);
bool TonesConsumed();  // anyone listening to the speaker through the stream

// Rounds, for those who keep the stream (a recording's seek points): the
// game says when a round starts, numbered from 1 in its game.
void PublishRoundStart(uint16_t round);
uint16_t PublishedRound();  // 0: no round started yet
uint32_t RoundStartsPublished();  // how many rounds have started in the run

// ---- Called by the backends ---------------------------------------------------
void PublishFrame(uint64_t nowMs);
void PublishTone(uint64_t nowMs, unsigned hz);
// The page as the last frame left it.
const stream::Page& PublishedPage();

}  // namespace plat
