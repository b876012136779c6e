// The kept games' files on the server's port, beside the page:
// /games/ID.rec, the recording as kept, with a byte range when asked (a
// download resumes), and /games/ID.cast, its asciicast made as it is sent.
// Both are read a piece at a time as the connection drains. A room's game,
// or an id that is not a kept game's, answers 404 (a browser brings no key).
#pragma once

#include <memory>

#include "net/door.h"

namespace server {

class Archive;

std::shared_ptr<const net::Fetch> GameFiles(Archive& archive);

}  // namespace server
