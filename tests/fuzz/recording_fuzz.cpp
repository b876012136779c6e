// Fuzz target: a recording's loader. Byte 0 chooses what the rest is: even,
// a whole recording file; odd, the inflated message stream, which the
// target wraps in a header and compresses itself, so the fuzzer reaches the
// frame checks past zlib. Whatever the bytes, the reader gives frames that
// start with a whole page and never go back in time, then ends or says where
// and why it broke off; every seek point it finds starts with a whole page;
// and the asciicast export of whatever it read shows,
// on the tests' own virtual terminal, exactly those pages.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "record/record.h"
#include "../e2e/record_vterm.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "recording_fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

std::string Wrap(std::string_view plain) {
  record::Header header;
  header.ProgramVersion = "fuzz";
  std::string file = record::EncodeHeader(header);
  uLongf size = compressBound(plain.size());
  std::string packed(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
               plain.size()) != Z_OK)
    Fail("cannot compress");
  packed.resize(size);
  return file + packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string file = data[0] % 2 == 0 ? std::string(rest) : Wrap(rest);
  record::Reader reader;
  std::string error;
  if (!reader.Open(file, error)) {
    if (error.empty()) Fail("a refusal without a reason");
    return 0;
  }
  stream::Frame frame;
  record::ReadStatus status;
  bool first = true;
  uint32_t last = 0;
  while ((status = reader.Next(frame, error)) == record::ReadStatus::Frame) {
    if (first && !frame.Whole) Fail("the first frame is not a whole page");
    if (!first && frame.Ms < last) Fail("time goes back");
    first = false;
    last = frame.Ms;
  }
  if (status == record::ReadStatus::Broken && error.rfind("cut short at ", 0) != 0 &&
      error.rfind("corrupt at ", 0) != 0)
    Fail("a break without its place:", error);
  if (reader.Next(frame, error) == record::ReadStatus::Frame) Fail("a frame after the end");

  // Seeking: every seek point the reader finds (in its index or by reading
  // the file through) starts with a whole page and goes on in time.
  const std::vector<record::KeyPoint> keys = reader.Keys();
  for (size_t i = 1; i < keys.size(); ++i) {
    if (keys[i].Ms < keys[i - 1].Ms || keys[i].Offset <= keys[i - 1].Offset) Fail("seek points out of order");
  }
  for (size_t i = 0; i < keys.size() && i < 16; ++i) {
    if (!reader.SeekKey(i, error)) Fail("a seek point it gave cannot be sought:", error);
    uint32_t at = keys[i].Ms;
    for (int n = 0; n < 8 && reader.Next(frame, error) == record::ReadStatus::Frame; ++n) {
      if (n == 0 && !frame.Whole) Fail("a seek point without its whole page");
      if (frame.Ms < at) Fail("time goes back after a seek");
      at = frame.Ms;
    }
  }
  if (!reader.Rewind(error)) Fail("cannot rewind:", error);
  if (reader.Next(frame, error) == record::ReadStatus::Frame && !frame.Whole) Fail("rewound to no whole page");

  record::Reader again, check;
  std::string cast;
  if (!again.Open(file, error) || !check.Open(file, error)) Fail("opens once only");
  record::CastText(again, cast, error);
  if (!vterm::CheckCast(cast, check, error)) Fail("the export does not show the recording:", error);
  return 0;
}
