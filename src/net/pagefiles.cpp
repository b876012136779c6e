// The built page as the host serves it (door.h): its folder, found from
// where the program itself lies, and its few files by fixed names, each
// read once and then served from memory. A request's target is only
// compared with those names; the path opened is always the folder and a
// name from the table below.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "net/door.h"
#include "platform/platform.h"

namespace net {

namespace {

struct PageFileName {
  std::string_view Name;
  std::string_view Type;
};

// What `make web` builds (src/platform/web/web.cmake): the page, the
// program and its loader, the font.
constexpr PageFileName PageFiles[] = {
    {"index.html", "text/html; charset=utf-8"},
    {"brickduel.js", "text/javascript; charset=utf-8"},
    {"brickduel.wasm", "application/wasm"},
    {"font.bin", "application/octet-stream"},
};

bool FolderOverridden = false;
std::string FolderOverride;
// Each file read once, by its whole path, then answered from memory.
std::map<std::string, std::string> Read;

bool RegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const PageFileName* Named(std::string_view target) {
  target = target.substr(0, target.find('?'));
  if (target == "/") target = "/index.html";
  if (!target.starts_with('/')) return nullptr;
  target.remove_prefix(1);
  for (const PageFileName& file : PageFiles) {
    if (file.Name == target) return &file;
  }
  return nullptr;
}

// The whole of a regular file of at most MaxPageFile bytes.
bool ReadWhole(const std::string& path, std::string& body) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool good = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= MaxPageFile;
  if (good) {
    body.resize(static_cast<size_t>(info.st_size));
    size_t at = 0;
    while (at < body.size()) {
      const ssize_t got = read(fd, body.data() + at, body.size() - at);
      if (got <= 0) break;
      at += static_cast<size_t>(got);
    }
    good = at == body.size();
  }
  close(fd);
  return good;
}

}  // namespace

std::string PageFolder() {
  if (FolderOverridden) return FolderOverride;
  const std::string program = plat::ProgramFolder();
  if (program.empty()) return "";
  // Beside a built program; from an installed game (bin/ or games/); from
  // the installed server program (libexec/brickduel/).
  for (const std::string& folder :
       {program + "/web", program + "/../share/brickduel/web", program + "/../../share/brickduel/web"}) {
    if (RegularFile(folder + "/index.html")) return folder;
  }
  return "";
}

void SetPageFolder(const std::string& folder) {
  FolderOverridden = true;
  FolderOverride = folder;
  Read.clear();
}

void UnsetPageFolder() {
  FolderOverridden = false;
  FolderOverride.clear();
  Read.clear();
}

std::string PageAnswer(std::string_view target) {
  const PageFileName* file = Named(target);
  const std::string folder = PageFolder();
  if (folder.empty()) return http::PlainAnswer(404, "This Brickduel has no web page: it is built with make web.");
  if (file == nullptr) return http::PlainAnswer(404, "Not a file of Brickduel's page.");
  const std::string path = folder + "/" + std::string(file->Name);
  auto kept = Read.find(path);
  if (kept == Read.end()) {
    std::string body;
    if (!ReadWhole(path, body)) return http::PlainAnswer(404, "Not a file of Brickduel's page.");
    kept = Read.emplace(path, std::move(body)).first;
  }
  const std::string& body = kept->second;
  return http::Answer(200,
                      {{"Content-Type", std::string(file->Type)},
                       {"Cache-Control", "no-cache"},
                       {"X-Content-Type-Options", "nosniff"}},
                      body);
}

std::string PageLinks(const std::string& reach, const std::string& joinCode, const std::string& watchCode,
                      int remoteSide) {
  if (PageFolder().empty()) return "A browser can join and watch too once the web page is built (make web).\n";
  const std::string base = "http://" + reach + "/#";
  return "Or in a browser, player " + std::to_string(remoteSide) + " opens\n    " + base + "join=" + joinCode +
         "\nand watchers\n    " + base + "watch=" + watchCode + "\n";
}

}  // namespace net
