// The server's ssh host key: made on first start and kept, so the server's
// fingerprint is the same after every restart and a client's known_hosts
// stays right. The secret is written with O_EXCL and mode 0600 under a
// temporary name, then linked into place, so a reader never sees half a
// key and two servers starting at once end up with the same one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "server/session.h"
#include "server/ssh.h"

namespace server {
namespace {

constexpr const char* KeyName = "ssh_host_ed25519_key";
constexpr off_t LongestKeyFile = 64 * 1024;

bool WriteSecret(const std::string& path, const char* text, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot make the ssh host key in " + path + ": " + std::strerror(errno);
    return false;
  }
  const size_t length = std::strlen(text);
  size_t done = 0;
  while (done < length) {
    const ssize_t wrote = write(fd, text + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  const bool ok = done == length && fsync(fd) == 0;
  close(fd);
  if (!ok) {
    unlink(path.c_str());
    error = "cannot write the ssh host key " + path;
  }
  return ok;
}

// Makes a key and links it to path unless a key got there first.
bool MakeKey(const std::string& path, std::string& error) {
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    error = "cannot make an ssh host key";
    return false;
  }
  char* text = nullptr;
  const int exported = ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text);
  ssh_key_free(key);
  if (exported != SSH_OK || text == nullptr) {
    error = "cannot make an ssh host key";
    return false;
  }
  const std::string temporary = path + ".new-" + std::to_string(getpid());
  const bool written = WriteSecret(temporary, text, error);
  explicit_bzero(text, std::strlen(text));
  ssh_string_free_char(text);
  if (!written) return false;
  const bool linked = link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST;
  const int failure = errno;
  unlink(temporary.c_str());
  if (!linked) error = "cannot keep the ssh host key in " + path + ": " + std::strerror(failure);
  return linked;
}

ssh_key ReadKey(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read the ssh host key " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat about {};
  std::string text;
  if (fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_size < LongestKeyFile) {
    text.resize(static_cast<size_t>(about.st_size));
    const ssize_t got = read(fd, text.data(), text.size());
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  close(fd);
  ssh_key key = nullptr;
  const bool imported = !text.empty() &&
                        ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) == SSH_OK;
  explicit_bzero(text.data(), text.size());
  if (!imported || ssh_key_type(key) != SSH_KEYTYPE_ED25519) {
    ssh_key_free(key);
    error = "the ssh host key " + path + " is not an ed25519 private key";
    return nullptr;
  }
  return key;
}

}  // namespace

std::string SshHostKeyPath(const std::string& dataDir) {
  return (dataDir.empty() ? std::string(".") : dataDir) + "/" + KeyName;
}

ssh_key LoadOrMakeHostKey(const std::string& dir, std::string& error) {
  const std::string path = SshHostKeyPath(dir);
  struct stat about {};
  if (lstat(path.c_str(), &about) != 0) {
    if (errno != ENOENT) {
      error = "cannot read the ssh host key " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    if (!MakeKey(path, error)) return nullptr;
  }
  return ReadKey(path, error);
}

std::string KeyFingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return {};
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  std::string fingerprint = text != nullptr ? text : "";
  ssh_string_free_char(text);
  return fingerprint;
}

}  // namespace server
