// Taking frames of the screen stream from the console and handing them to
// the stream's consumers. Nothing is taken while no one consumes it.
#include "platform/publish.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/console.h"

namespace plat {

namespace {

struct Consumer {
  FrameConsumer Take;
  Hears What;
};

struct PublisherState {
  std::vector<Consumer> Consumers;
  stream::Page Shown = stream::BlankPage();  // the page the consumers have
  bool First = true;                         // nothing taken yet: a whole page goes out
  std::vector<stream::Tone> Tones;           // changes not yet in a frame
  unsigned LastHz = 0;                       // the speaker as the stream has it
  uint16_t Round = 0;
  uint32_t RoundStarts = 0;
};
PublisherState Publisher;

stream::Page ConsolePage() {
  stream::Page page;
  // Attributes as shown: with the monochrome monitor mode, in greys.
  for (int i = 0; i < stream::PageCells; ++i) {
    page.Cells[2 * i] = Console.Memory[2 * i];
    page.Cells[2 * i + 1] = ShownAttribute(i);
  }
  page.CursorColumn = static_cast<uint8_t>(Console.CursorColumn);
  page.CursorLine = static_cast<uint8_t>(Console.CursorLine);
  page.CursorVisible = CursorVisible();
  return page;
}

bool SamePage(const stream::Page& a, const stream::Page& b) {
  return std::memcmp(a.Cells, b.Cells, sizeof a.Cells) == 0 && a.CursorColumn == b.CursorColumn &&
         a.CursorLine == b.CursorLine && a.CursorVisible == b.CursorVisible;
}

void Deliver(stream::Frame& frame, uint64_t nowMs) {
  frame.Ms = static_cast<uint32_t>(nowMs);
  for (const Consumer& consumer : Publisher.Consumers) consumer.Take(frame, Publisher.Shown);
}

}  // namespace

// A consumer added after frames have gone out starts from PublishedPage().
void AddFrameConsumer(FrameConsumer consumer, Hears hears) {
  for (const Consumer& known : Publisher.Consumers) {
    if (known.Take == consumer) return;
  }
  Publisher.Consumers.push_back({consumer, hears});
}

void RemoveFrameConsumer(FrameConsumer consumer) {
  std::erase_if(Publisher.Consumers, [consumer](const Consumer& known) { return known.Take == consumer; });
}

bool TonesConsumed() {
  return std::any_of(Publisher.Consumers.begin(), Publisher.Consumers.end(),
                     [](const Consumer& c) { return c.What == Hears::PageAndTones; });
}

// Every console operation that alters the page, the cursor or its shape
// sets the console's change mark, so an unchanged console costs a flush
// point nothing here.
void PublishFrame(uint64_t nowMs) {
  PublisherState& p = Publisher;
  if (p.Consumers.empty() || (!Console.Changed && p.Tones.empty() && !p.First)) return;
  Console.Changed = false;
  const stream::Page page = ConsolePage();
  if (!p.First && p.Tones.empty() && SamePage(page, p.Shown)) return;
  stream::Frame frame = stream::DiffPages(p.Shown, page, p.First);
  p.First = false;
  p.Shown = page;
  frame.Tones.swap(p.Tones);
  Deliver(frame, nowMs);
}

void PublishTone(uint64_t nowMs, unsigned hz) {
  PublisherState& p = Publisher;
  if (hz == p.LastHz) return;
  p.LastHz = hz;
  if (!TonesConsumed()) return;
  p.Tones.push_back({static_cast<uint32_t>(nowMs), static_cast<uint16_t>(hz > 0xFFFF ? 0 : hz)});
  // A frame carries a bounded number of tones: a full list goes out at once
  // in a frame of its own.
  if (p.Tones.size() == stream::MaxTonesPerFrame) {
    stream::Frame frame = stream::DiffPages(p.Shown, p.Shown, false);
    frame.Tones.swap(p.Tones);
    Deliver(frame, nowMs);
  }
}

const stream::Page& PublishedPage() { return Publisher.Shown; }

void PublishRoundStart(uint16_t round) {
  Publisher.Round = round;
  ++Publisher.RoundStarts;
}

uint32_t RoundStartsPublished() { return Publisher.RoundStarts; }

uint16_t PublishedRound() { return Publisher.Round; }

}  // namespace plat
