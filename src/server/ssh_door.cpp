// The ssh door's place holder until libssh's door is built here: the
// server runs without it and says so in one line.
#include "server/session.h"

namespace server {

std::unique_ptr<Door> OpenSshDoor(const SshConfig&, Hub&, std::string& error) {
  error = "the ssh door is not built in";
  return nullptr;
}

uint16_t SshDoorPort(const Door&) { return 0; }

}  // namespace server
