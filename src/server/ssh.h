// Shared by the ssh door's files (ssh*.cpp, the only ones that include
// libssh): the server's host key and key fingerprints.
#pragma once

#include <libssh/libssh.h>

#include <string>

namespace server {

// The ed25519 host key kept in dir (ssh_host_ed25519_key): read, or made on
// first start and written once, readable by the owner only, never over a
// file that is there. nullptr with a one-line reason when it cannot be.
ssh_key LoadOrMakeHostKey(const std::string& dir, std::string& error);
// A public key's SHA256 fingerprint as OpenSSH shows it ("SHA256:...").
std::string KeyFingerprint(ssh_key key);

}  // namespace server
