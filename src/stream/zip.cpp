// Messages deflated into one zlib stream and inflated again, a piece at a
// time, for the two places the stream is kept or sent compressed: a
// recording's body and a host's bytes to each viewer.
#include <zlib.h>

#include "stream/stream.h"

namespace stream {

namespace {
// The step by which Add grows its output; longer results take several passes.
constexpr size_t OutChunk = 16384;
}

struct Deflater::Zip {
  // The braces zero the struct, and zlib takes null allocator fields as a request for its own
  // defaults.
  z_stream Stream{};
  bool Started = false;
};

Deflater::Deflater(int level, bool small) : Zip_(std::make_unique<Zip>()) {
  // Window sizes are powers of two: 15 means 32768 bytes and 12 means 4096.
  constexpr int Window = 15, SmallWindow = 12, Memory = 8, SmallMemory = 5;
  Zip_->Started = deflateInit2(&Zip_->Stream, level, Z_DEFLATED, small ? SmallWindow : Window,
                               small ? SmallMemory : Memory, Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() {
  if (Zip_->Started) deflateEnd(&Zip_->Stream);
}

bool Deflater::Ready() const { return Zip_->Started; }

// The level and window chosen at construction stay in force, and the allocated memory is reused.
bool Deflater::Reset() { return Zip_->Started && deflateReset(&Zip_->Stream) == Z_OK; }

// The input is read in place and used up before true is returned, so bytes need only live through
// the call. After a Finish, Reset must come before the next Add.
bool Deflater::Add(std::string_view bytes, std::string& out, Flush flush) {
  if (!Zip_->Started) return false;
  z_stream& zip = Zip_->Stream;
  zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zip.avail_in = static_cast<uInt>(bytes.size());
  const int mode = flush == Flush::Finish ? Z_FINISH : flush == Flush::Sync ? Z_SYNC_FLUSH : Z_PARTIAL_FLUSH;
  for (;;) {
    const size_t had = out.size();
    out.resize(had + OutChunk);
    // Set anew on each pass, because resize may have moved the string's buffer.
    zip.next_out = reinterpret_cast<Bytef*>(out.data() + had);
    zip.avail_out = OutChunk;
    const int status = deflate(&zip, mode);
    out.resize(had + OutChunk - zip.avail_out);
    // Z_BUF_ERROR is not a failure here: it only means there was nothing left to do, as when the
    // previous pass exactly filled its chunk.
    if (status == Z_STREAM_ERROR) return false;
    // Done once deflate left room in the output: all was taken and flushed.
    if (mode == Z_FINISH ? status == Z_STREAM_END : zip.avail_out != 0) return true;
  }
}

struct Inflater::Zip {
  z_stream Stream{};
  bool Started = false;
  std::string Input;  // given, not yet inflated
  size_t InputAt = 0;
};

Inflater::Inflater() : Zip_(std::make_unique<Zip>()) {
  Zip_->Started = inflateInit(&Zip_->Stream) == Z_OK;
}

Inflater::~Inflater() {
  if (Zip_->Started) inflateEnd(&Zip_->Stream);
}

// Used input is dropped only once all of it is consumed; until then new bytes go behind the unread
// ones and InputAt stays valid.
void Inflater::Give(std::string_view bytes) {
  Zip& z = *Zip_;
  if (z.InputAt == z.Input.size()) {
    z.Input.clear();
    z.InputAt = 0;
  }
  z.Input.append(bytes);
}

// The output is grown by most, then cut to what was written: with most at 1000 and 300 bytes
// produced, out ends 300 longer.
Inflater::Result Inflater::Take(std::string& out, size_t most, std::string& why) {
  Zip& z = *Zip_;
  if (!z.Started) {
    why = "cannot start inflating";
    return Result::Bad;
  }
  z_stream& zip = z.Stream;
  zip.next_in = reinterpret_cast<Bytef*>(z.Input.data() + z.InputAt);
  zip.avail_in = static_cast<uInt>(z.Input.size() - z.InputAt);
  const size_t had = out.size();
  out.resize(had + most);
  zip.next_out = reinterpret_cast<Bytef*>(out.data() + had);
  zip.avail_out = static_cast<uInt>(most);
  const int status = inflate(&zip, Z_NO_FLUSH);
  out.resize(had + most - zip.avail_out);
  // What zlib left unread stays for the next call: 500 bytes held with 120 unread puts InputAt at
  // 380.
  z.InputAt = z.Input.size() - zip.avail_in;
  if (status == Z_STREAM_END) return Result::End;
  if (status == Z_OK) return Result::More;
  // Z_BUF_ERROR means no progress was possible. Since More can also come back as the input runs
  // out, a caller keeps calling until NeedInput.
  if (status == Z_BUF_ERROR && zip.avail_in == 0) return Result::NeedInput;
  why = zip.msg != nullptr ? zip.msg : "bad compressed data";
  return Result::Bad;
}

size_t Inflater::Left() const { return Zip_->Input.size() - Zip_->InputAt; }

// The view points into Input, so a later Give or Restart(false) may invalidate it.
std::string_view Inflater::Waiting() const { return std::string_view(Zip_->Input).substr(Zip_->InputAt); }

void Inflater::Restart(bool keepInput) {
  Zip& z = *Zip_;
  if (!keepInput) {
    z.Input.clear();
    z.InputAt = 0;
  }
  // If the reset fails, Started turns false and each later Take answers Bad.
  if (z.Started) z.Started = inflateReset(&z.Stream) == Z_OK;
}

}  // namespace stream
