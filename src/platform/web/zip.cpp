// The stream's compression in a web page, where zlib is not compiled in:
// nothing is deflated there (recordings are a command-line feature, and a
// page has none), and a host's compressed bytes are inflated by the
// browser's own DecompressionStream("deflate"), which reads the same zlib
// format (RFC 1950). The browser inflates asynchronously: what it gives
// back arrives later and wakes the program's wait like a message from the
// host, so Take says NeedInput until it has.
#include <emscripten.h>

#include "stream/stream.h"

namespace stream {

struct Deflater::Zip {};

Deflater::Deflater(int, bool) : Zip_(std::make_unique<Zip>()) {}
Deflater::~Deflater() = default;
bool Deflater::Ready() const { return false; }
bool Deflater::Add(std::string_view, std::string&, Flush) { return false; }
bool Deflater::Reset() { return false; }

namespace {

EM_JS(int, InflaterOpen, (), { return Page.inflaterOpen(); });
EM_JS(void, InflaterClose, (int id), { Page.inflaterClose(id); });
EM_JS(void, InflaterGive, (int id, const char* bytes, int length), { Page.inflaterGive(id, bytes, length); });
// Bytes inflated so far, at most `most` of them into out: their count, or
// -1 when the stream ended, -2 when it was bad; 0 when none are ready.
EM_JS(int, InflaterTake, (int id, char* out, int most), { return Page.inflaterTake(id, out, most); });
EM_JS(int, InflaterPending, (int id), { return Page.inflaterPending(id); });

}  // namespace

struct Inflater::Zip {
  int Id = 0;
};

Inflater::Inflater() : Zip_(std::make_unique<Zip>()) { Zip_->Id = InflaterOpen(); }

Inflater::~Inflater() { InflaterClose(Zip_->Id); }

void Inflater::Give(std::string_view bytes) {
  if (!bytes.empty()) InflaterGive(Zip_->Id, bytes.data(), static_cast<int>(bytes.size()));
}

Inflater::Result Inflater::Take(std::string& out, size_t most, std::string& why) {
  const size_t had = out.size();
  out.resize(had + most);
  const int got = InflaterTake(Zip_->Id, out.data() + had, static_cast<int>(most));
  out.resize(had + (got > 0 ? static_cast<size_t>(got) : 0));
  if (got == -1) return Result::End;
  if (got == -2) {
    why = "the browser could not inflate it";
    return Result::Bad;
  }
  return got > 0 ? Result::More : Result::NeedInput;
}

size_t Inflater::Left() const { return static_cast<size_t>(InflaterPending(Zip_->Id)); }

// Only a recording's reader starts a stream anew, and a page reads none:
// the browser's inflater keeps no bytes to hand back, so a new one starts empty.
void Inflater::Restart(bool) {
  InflaterClose(Zip_->Id);
  Zip_->Id = InflaterOpen();
}

std::string_view Inflater::Waiting() const { return {}; }

}  // namespace stream
