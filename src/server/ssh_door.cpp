// The ssh door's place holder until libssh's door is built here: no door
// and no error, so the server runs without it.
#include "server/session.h"

namespace server {

std::unique_ptr<Door> OpenSshDoor(const SshConfig&, Hub&, std::string& error) {
  error.clear();
  return nullptr;
}

uint16_t SshDoorPort(const Door&) { return 0; }

}  // namespace server
