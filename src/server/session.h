// What a door and the server give each other. A door (native and browser
// clients on the game's port, ssh on its own) carries people's connections;
// the server (the lobby and the matches) draws their pages and takes their
// keys. One person's connection is a Session, whatever the door: the server
// shows it pages (80x25 cells and cursor) with the speaker's tones and may
// close it with a line; the door hands the server the person's keys as DOS
// key bytes. Doors plug into the server's one poll() loop through Door.
//
// Times are milliseconds of the monotonic clock (net::MonotonicMs).
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stream/stream.h"

namespace server {

// Who is at a session's other end.
struct Identity {
  // The person's public key fingerprint as the door knows it (ssh: the
  // SHA256 form); "" for a guest. Logs show at most its first 8 characters.
  std::string Fingerprint;
  std::string Address;  // the peer's IP address, for the per-address limits
  std::string Door;     // "native", "web" or "ssh", for the log
  std::string KeyKind = {};  // the key's door and algorithm ("ssh ssh-ed25519", "web ecdsa-p256"); "" for a guest
  // A name the door can offer for the person's first pick (ssh: the user
  // name they logged in as, when it is a valid name); "" for none.
  std::string Offered = {};
};

// One person's connection, as the server sees it. The door owns it.
class Session {
 public:
  virtual ~Session() = default;
  // The page to show now, with the speaker's changes since the last call
  // (times on the same clock as ms: this session's stream time, counted
  // from its first Show). The door sends what changed since what it last
  // sent, when its connection can take it: a slow client skips pages,
  // never falls behind (a door keeps its backlog bounded).
  virtual void Show(const stream::Page& page, const std::vector<stream::Tone>& tones, uint32_t ms) = 0;
  // The server is done with this session: the door shows the line (printable
  // ASCII, at most 200 bytes), restores the person's terminal where there is
  // one, and closes. The server never calls the session again, and the door
  // must not call Hub::Leave for it.
  virtual void Close(std::string_view line) = 0;
};

// What the server gives a door.
class Hub {
 public:
  virtual ~Hub() = default;
  // A connection came from address, before any of its bytes are read:
  // false with a one-line reason (to send if the door can) when the
  // address holds too many. Each admitted connection is Released once,
  // when it closes, whatever became of it.
  virtual bool Admit(const std::string& address, std::string& refusal) = 0;
  virtual void Release(const std::string& address) = 0;
  // A person arrived (the door's handshake is done): from now on the server
  // shows the session pages. False with a one-line reason when a limit
  // refuses it: the door shows the line and closes; nothing else follows.
  virtual bool Arrive(Session& session, const Identity& who, std::string& refusal) = 0;
  // The person's keys: each a character code, or 0 then a scan code (the
  // terminal's key decoder makes these of a terminal's bytes).
  virtual void Keys(Session& session, std::string_view keys) = 0;
  // The connection ended from the person's side. The server forgets the
  // session before this returns; the door may then destroy it.
  virtual void Leave(Session& session) = 0;
  // The terminal's size changed (ssh); the server may redraw.
  virtual void Resized(Session&) {}
};

// A door in the server's poll() loop. Each wake-up the server asks every
// door for the descriptors it wants watched, polls them all (with the
// earliest of the doors' timers as its timeout), and hands each door back
// its own descriptors with their revents. A door bounds the work it does
// per call and per connection, so a flood on one door never stalls the
// loop (the matches run in processes of their own and never wait on it).
class Door {
 public:
  virtual ~Door() = default;
  // Appends the descriptors to watch and their events.
  virtual void Watch(std::vector<pollfd>& fds) = 0;
  // The descriptors it appended, in the same order, with their revents
  // (all 0 when the wake-up came from a timer). Called every wake-up.
  virtual void Serve(const pollfd* fds, size_t count, uint64_t nowMs) = 0;
  // When the door next wants Serve called even with nothing to read
  // (timeouts, pending output); NoTimer for none.
  static constexpr uint64_t NoTimer = UINT64_MAX;
  virtual uint64_t WakeAt() const = 0;
  // The server is ending: every session still open is closed with the line
  // (their terminals restored), listening stops. Serve may still be called
  // for a short while so that the last bytes leave; Drained says when
  // nothing is left to send.
  virtual void Stop(std::string_view line) = 0;
  virtual bool Drained() const = 0;
};

// ---- The ssh door (ssh*.cpp: the only files that include libssh) ----------------
struct SshConfig {
  std::string Address;  // as the game's port ("" is 127.0.0.1)
  uint16_t Port = 0;    // 0: any free port
  std::string DataDir;  // the host key lives here (made on first start)
};
// Listens and serves ssh sessions into hub; nullptr with a one-line reason
// when it cannot (port in use, host key unusable); nullptr with no reason
// when the program has no ssh door.
std::unique_ptr<Door> OpenSshDoor(const SshConfig& config, Hub& hub, std::string& error);
// The port it listens on (for tests that asked for port 0).
uint16_t SshDoorPort(const Door& door);
// Where the door keeps its host key in dataDir.
std::string SshHostKeyPath(const std::string& dataDir);

}  // namespace server
