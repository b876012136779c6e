// The kept games' files over HTTP (gamefiles.h). The file's path is made
// from the id alone, after the id is checked and found in the store.
#include "server/gamefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "record/record.h"
#include "server/archive.h"

namespace server {

namespace {

// Answers requests under /games/ in two ways once the id is checked and found. GameFiles picks the
// way by the name's ending: Recording sends the stored bytes, whole or in part, and Cast converts
// the recording. Both write the answer's head to out at once and leave a Body behind, whose More
// supplies the rest piece by piece. The open descriptor or reader belongs to that Body from then
// on.
constexpr std::string_view Prefix = "/games/";

// A part of an open file, read as it is sent.
class FileBody : public net::Body {
 public:
  FileBody(int fd, uint64_t at, uint64_t left) : Fd(fd), At(at), Left(left) {}
  ~FileBody() override { close(Fd); }
  bool More(std::string& out, size_t most) override {
    // Appends to out, which is grown by the size wanted and cut back to what was read. With 100000
    // bytes left and most at 65536, a full first read adds 65536 and returns true, the next adds
    // 34464 and returns false.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(most, Left));
    const size_t had = out.size();
    out.resize(had + want);
    ssize_t got;
    do got = pread(Fd, out.data() + had, want, static_cast<off_t>(At));
    while (got < 0 && errno == EINTR);
    out.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    // A file that shrank under it ends the answer early: the client sees it cut.
    if (got <= 0) return false;
    At += static_cast<uint64_t>(got);
    Left -= static_cast<uint64_t>(got);
    return Left > 0;
  }

 private:
  int Fd;
  uint64_t At, Left;
};

// A recording's asciicast, made as it is sent.
class CastBody : public net::Body {
 public:
  explicit CastBody(std::unique_ptr<record::Reader> reader) : Source(std::move(reader)), Maker(*Source) {}
  bool More(std::string& out, size_t most) override { return Maker.More(out, most); }

 private:
  // Source must stay declared before Maker, which is built from *Source and so has to be made
  // after it and destroyed before it.
  std::unique_ptr<record::Reader> Source;
  record::CastMaker Maker;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields FileFields(const std::string& type, const std::string& name) {
  return {{"Content-Type", type},
          {"Content-Disposition", "attachment; filename=\"" + name + "\""},
          {"Cache-Control", "no-cache"},
          {"X-Content-Type-Options", "nosniff"}};
}

void Recording(const net::http::Request& request, const std::string& path, const std::string& id,
               std::string& out, std::unique_ptr<net::Body>& body) {
  // O_NOFOLLOW refuses a link in the file's place, and O_NONBLOCK keeps open from waiting on a
  // pipe. The type is then read from the open descriptor, so it is that of the very file to be
  // sent.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    out += net::http::PlainAnswer(404, "No such game here.");
    return;
  }
  const auto size = static_cast<unsigned long long>(info.st_size);
  Fields fields = FileFields("application/octet-stream", id + ".rec");
  fields.push_back({"Accept-Ranges", "bytes"});
  // An empty file has no last byte; size - 1 would wrap around.
  unsigned long long first = 0, last = size ? size - 1 : 0;
  switch (net::http::ParseRange(request.Find("Range"), size, first, last)) {
    case net::http::RangeIs::Unsatisfiable:
      close(fd);
      out += net::http::Answer(416, {{"Content-Range", "bytes */" + std::to_string(size)}}, "");
      return;
    case net::http::RangeIs::Part:
      fields.push_back({"Content-Range",
                        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size)});
      // last is inclusive: bytes 200 to 499 make a length of 300.
      out += net::http::Head(206, fields, last - first + 1);
      body = std::make_unique<FileBody>(fd, first, last - first + 1);
      return;
    case net::http::RangeIs::Whole:
      out += net::http::Head(200, fields, size);
      // No body takes over the descriptor of an empty file, so it is closed here.
      if (size == 0) close(fd);
      else body = std::make_unique<FileBody>(fd, 0, size);
      return;
  }
}

void Cast(const std::string& path, const std::string& id, std::string& out, std::unique_ptr<net::Body>& body) {
  auto reader = std::make_unique<record::Reader>();
  std::string error;
  // Opened before the head is written, since a 404 is no longer possible after it.
  if (!record::OpenRecording(path, *reader, error)) {
    out += net::http::PlainAnswer(404, "No such game here.");
    return;
  }
  // Made as it goes: its length is known only at its end.
  out += net::http::Head(200, FileFields("application/x-asciicast", id + ".cast"), net::http::NoLength);
  body = std::make_unique<CastBody>(std::move(reader));
}

}  // namespace

// The archive is held by reference and must outlive the returned object.
std::shared_ptr<const net::Fetch> GameFiles(Archive& archive) {
  return std::make_shared<const net::Fetch>(
      [&archive](const net::http::Request& request, std::string& out, std::unique_ptr<net::Body>& body) {
        std::string_view target = request.Target;
        target = target.substr(0, target.find('?'));
        if (target.substr(0, Prefix.size()) != Prefix) return false;
        const std::string_view name = target.substr(Prefix.size());
        const bool rec = name.ends_with(".rec"), cast = name.ends_with(".cast");
        // "/games/ab-1.rec?x=1" gives the name "ab-1.rec" and the id "ab-1"; another ending cuts
        // nothing and is refused below.
        const std::string id(name.substr(0, name.size() - (rec ? 4 : cast ? 5 : 0)));
        store::KeptGame game;
        // A browser brings no key: a room's game is not found, as one not there.
        if ((!rec && !cast) || !SafeId(id) || !archive.Find(id, "", game)) {
          out += net::http::PlainAnswer(404, "No such game here.");
          return true;
        }
        const std::string path = archive.FileOf(game);
        if (rec) Recording(request, path, id, out, body);
        else Cast(path, id, out, body);
        return true;
      });
}

}  // namespace server
