// The ssh door: a real SSH server (libssh) on its own port, in the
// server's poll loop.
//
// Anyone may come in under any user name. The door asks for a public key
// first, so a client that has one offers it and is known by it (its
// SHA256 fingerprint); a client with none is let in by keyboard-interactive
// with no questions and is a guest. (Accepting "none" outright would never
// let a key be offered: OpenSSH tries "none" first.) Only a session channel
// with a pty request and a shell is served; exec, subsystems (sftp), env
// beyond TERM and LANG, X11 and agent forwarding, port forwarding and other
// channel types are refused. A client that has not come in within the
// handshake time is dropped.
//
// libssh's callbacks only note what came; the door acts on it after each
// turn of libssh, so the hub is never called from inside libssh and a
// session the hub closes is never freed under libssh's feet. Each session
// has one update in flight at most: a page that comes while the last one is
// still on its way waits, and a newer one replaces it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/callbacks.h>
#include <libssh/server.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>

#include "net/socket.h"
#include "server/internal.h"
#include "server/session.h"
#include "server/ssh.h"
#include "server/ssh_terminal.h"

namespace server {
namespace {

constexpr uint64_t HandshakeMs = 10000;  // from the connection to the shell
constexpr uint64_t ClosingMs = 2000;     // for the last bytes to leave
constexpr int AcceptsPerWake = 16;
constexpr size_t MostInputHeld = 4096;   // channel bytes between two turns; more is dropped
// Updates close together go as one: each costs an ssh packet's framing.
constexpr uint64_t UpdateGapMs = 40;

// A test may shorten the handshake time (never lengthen it).
uint64_t HandshakeTime() {
  const char* value = std::getenv("BRICKDUEL_SSH_HANDSHAKE_MS");
  if (value == nullptr) return HandshakeMs;
  const long ms = std::strtol(value, nullptr, 10);
  return ms >= 100 && static_cast<uint64_t>(ms) < HandshakeMs ? static_cast<uint64_t>(ms) : HandshakeMs;
}

class SshDoor;

// One client's connection; it is also the person's Session once it is served.
class Connection final : public Session {
 public:
  Connection(SshDoor& door, std::string address, uint64_t nowMs);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Hands the socket to libssh; false when it will not take it.
  bool Begin(ssh_bind bind, int fd);
  int Fd() const { return ssh_get_fd(Ssh); }
  bool WantsOutput() const { return OutputWaits; }
  // Whether the hub holds it as a session (served, and not closed by it).
  bool HubHas() const { return Served && !Closing && !CloseAsked; }
  // Whether the door must turn it now, with nothing to read.
  bool Due(uint64_t nowMs) const;
  uint64_t WakeAt() const;
  // One turn: libssh reads and writes what it can, then the door acts on
  // what came. False when the connection is over (the door frees it).
  bool Turn(uint64_t nowMs);
  // The server ends: the person sees the line, the terminal is restored.
  void Stop(std::string_view line);

  void Show(const stream::Page& page, const std::vector<stream::Tone>& tones, uint32_t ms) override;
  void Close(std::string_view line) override;

 private:
  friend struct Callbacks;
  SshDoor& Door;
  Identity Who;
  ssh_session Ssh = nullptr;
  ssh_event Event = nullptr;
  ssh_channel Channel = nullptr;
  ssh_server_callbacks_struct ServerCallbacks{};
  ssh_channel_callbacks_struct ChannelCallbacks{};
  bool KeysExchanged = false;
  bool InEvent = false;
  uint64_t Deadline;  // for the handshake, then for closing

  // Noted by the callbacks, acted on after the turn.
  bool Authenticated = false;
  bool HasPty = false, ShellAsked = false, Resized = false, ChannelEnded = false;
  std::string TermName;
  int Columns = 0, Lines = 0;
  std::string Input;

  RemoteTerminal Terminal;
  bool Served = false;      // the hub has it (Arrive said yes)
  bool Closing = false;     // its last bytes are going; nothing more is taken
  bool ChannelShut = false; // exit status, EOF and close sent
  std::string CloseLine;    // the server's Close, waiting for the next turn
  bool CloseAsked = false;
  stream::Page Latest{};
  bool PageWaits = false;
  std::string Unsent;       // what the channel's window has not taken yet
  bool OutputWaits = false; // libssh holds bytes the socket has not taken
  uint64_t NextPaintAt = 0;

  void Act(uint64_t nowMs);
  void Open();
  void Finish(const std::string& line, uint64_t nowMs);
  void Send(uint64_t nowMs);
};

class SshDoor final : public Door {
 public:
  SshDoor(Hub& hub, int listener, ssh_bind bind) : TheHub(hub), Listener(listener), Bind(bind) {}
  ~SshDoor() override {
    Connections.clear();
    if (Listener >= 0) close(Listener);
    ssh_bind_free(Bind);
  }

  void Watch(std::vector<pollfd>& fds) override;
  void Serve(const pollfd* fds, size_t count, uint64_t nowMs) override;
  uint64_t WakeAt() const override;
  void Stop(std::string_view line) override;
  bool Drained() const override { return Connections.empty(); }
  uint16_t Port() const;
  bool Stopping() const { return Stopped; }

  Hub& TheHub;
  uint64_t Now = 0;  // of the last wake-up, for sessions closed between them
  const uint64_t HandshakeLimit = HandshakeTime();

 private:
  int Listener;
  ssh_bind Bind;
  std::list<std::unique_ptr<Connection>> Connections;
  size_t Watched = 0;  // connections whose descriptors the last Watch appended
  bool Stopped = false;

  void Accept(uint64_t nowMs);
};

// ---- libssh's callbacks: they only note what came -----------------------------------
struct Callbacks {
  static Connection& Of(void* userdata) { return *static_cast<Connection*>(userdata); }

  static int Pubkey(ssh_session, const char* user, ssh_key key, char state, void* userdata) {
    if (state == SSH_PUBLICKEY_STATE_NONE) return SSH_AUTH_SUCCESS;  // the offer: yes, prove it
    if (state != SSH_PUBLICKEY_STATE_VALID) return SSH_AUTH_DENIED;
    Connection& c = Of(userdata);
    c.Who.Fingerprint = KeyFingerprint(key);
    c.Who.KeyKind = std::string("ssh ") + ssh_key_type_to_char(ssh_key_type(key));
    // The user name is the peer's to choose: offered only when it could be a name.
    if (user != nullptr && store::ValidName(user)) c.Who.Offered = user;
    c.Authenticated = true;
    return SSH_AUTH_SUCCESS;
  }

  // Keyboard-interactive with no questions: the guest's way in. Every
  // other message libssh has no callback for gets its refusal.
  static int Message(ssh_session, ssh_message message, void* userdata) {
    if (ssh_message_type(message) == SSH_REQUEST_AUTH && ssh_message_subtype(message) == SSH_AUTH_METHOD_INTERACTIVE) {
      Of(userdata).Authenticated = true;
      ssh_message_auth_reply_success(message, 0);
      return 0;
    }
    return 1;
  }

  static ssh_channel OpenSession(ssh_session session, void* userdata) {
    Connection& c = Of(userdata);
    if (!c.Authenticated || c.Channel != nullptr) return nullptr;  // one terminal a connection
    c.Channel = ssh_channel_new(session);
    if (c.Channel == nullptr) return nullptr;
    ssh_set_channel_callbacks(c.Channel, &c.ChannelCallbacks);
    return c.Channel;
  }

  static int Pty(ssh_session, ssh_channel, const char* term, int width, int height, int, int, void* userdata) {
    Connection& c = Of(userdata);
    if (c.HasPty || c.ShellAsked) return -1;
    c.HasPty = true;
    c.TermName = term != nullptr ? std::string(term).substr(0, 128) : "";
    c.Columns = width;
    c.Lines = height;
    return 0;
  }

  static int Shell(ssh_session, ssh_channel, void* userdata) {
    Connection& c = Of(userdata);
    if (c.ShellAsked) return -1;
    c.ShellAsked = true;
    return 0;
  }

  static int WindowChange(ssh_session, ssh_channel, int width, int height, int, int, void* userdata) {
    Connection& c = Of(userdata);
    c.Columns = width;
    c.Lines = height;
    c.Resized = true;
    return 0;
  }

  static int Env(ssh_session, ssh_channel, const char* name, const char*, void*) {
    return name != nullptr && (std::strcmp(name, "TERM") == 0 || std::strcmp(name, "LANG") == 0) ? 0 : -1;
  }

  static int Exec(ssh_session, ssh_channel, const char*, void* userdata) {
    Log("ssh " + Of(userdata).Who.Address + " refused: a command");
    return -1;
  }
  static int Subsystem(ssh_session, ssh_channel, const char*, void* userdata) {
    Log("ssh " + Of(userdata).Who.Address + " refused: a subsystem");
    return -1;
  }

  static int Data(ssh_session, ssh_channel, void* data, uint32_t length, int isStderr, void* userdata) {
    Connection& c = Of(userdata);
    if (!isStderr && c.Input.size() + length <= MostInputHeld) c.Input.append(static_cast<const char*>(data), length);
    return static_cast<int>(length);
  }

  static void Ended(ssh_session, ssh_channel, void* userdata) { Of(userdata).ChannelEnded = true; }
};

// ---- a connection ---------------------------------------------------------------------
Connection::Connection(SshDoor& door, std::string address, uint64_t nowMs)
    : Door(door), Deadline(nowMs + door.HandshakeLimit) {
  Who.Address = std::move(address);
  Who.Door = "ssh";
}

Connection::~Connection() {
  if (Ssh != nullptr) {
    if (InEvent) ssh_event_remove_session(Event, Ssh);
    ssh_disconnect(Ssh);
    ssh_free(Ssh);
  }
  if (Event != nullptr) ssh_event_free(Event);
  Door.TheHub.Release(Who.Address);
}

bool Connection::Begin(ssh_bind bind, int fd) {
  Ssh = ssh_new();
  Event = ssh_event_new();
  if (Ssh == nullptr || Event == nullptr) {
    close(fd);
    return false;
  }
  if (ssh_bind_accept_fd(bind, Ssh, fd) != SSH_OK) {
    if (ssh_get_fd(Ssh) != fd) close(fd);
    return false;
  }
  ssh_set_blocking(Ssh, 0);
  ServerCallbacks.userdata = this;
  ServerCallbacks.auth_pubkey_function = Callbacks::Pubkey;
  ServerCallbacks.channel_open_request_session_function = Callbacks::OpenSession;
  ssh_callbacks_init(&ServerCallbacks);
  ssh_set_server_callbacks(Ssh, &ServerCallbacks);
  ssh_set_message_callback(Ssh, Callbacks::Message, this);
  ChannelCallbacks.userdata = this;
  ChannelCallbacks.channel_pty_request_function = Callbacks::Pty;
  ChannelCallbacks.channel_shell_request_function = Callbacks::Shell;
  ChannelCallbacks.channel_pty_window_change_function = Callbacks::WindowChange;
  ChannelCallbacks.channel_env_request_function = Callbacks::Env;
  ChannelCallbacks.channel_exec_request_function = Callbacks::Exec;
  ChannelCallbacks.channel_subsystem_request_function = Callbacks::Subsystem;
  ChannelCallbacks.channel_data_function = Callbacks::Data;
  ChannelCallbacks.channel_eof_function = Callbacks::Ended;
  ChannelCallbacks.channel_close_function = Callbacks::Ended;
  ssh_callbacks_init(&ChannelCallbacks);
  ssh_set_auth_methods(Ssh, SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_INTERACTIVE);
  return true;
}

bool Connection::Due(uint64_t nowMs) const {
  return nowMs >= WakeAt();
}

uint64_t Connection::WakeAt() const {
  if (CloseAsked) return 0;
  if (PageWaits && Unsent.empty() && !OutputWaits && !Closing) return NextPaintAt;
  const uint64_t at = Deadline == 0 ? UINT64_MAX : Deadline;
  return Served ? std::min(at, Terminal.SettleAt()) : at;
}

bool Connection::Turn(uint64_t nowMs) {
  if (!KeysExchanged) {
    const int rc = ssh_handle_key_exchange(Ssh);
    if (rc == SSH_ERROR) return false;
    if (rc == SSH_OK) {
      KeysExchanged = true;
      InEvent = ssh_event_add_session(Event, Ssh) == SSH_OK;
      if (!InEvent) return false;
    }
  }
  if (KeysExchanged && ssh_event_dopoll(Event, 0) == SSH_ERROR) return false;
  if ((ssh_get_status(Ssh) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) return false;
  Act(nowMs);
  if (ChannelEnded && !Closing) return false;
  Send(nowMs);
  // Once closing, the client ends the connection (else it would say it
  // broke), or the closing time does.
  if (Deadline != 0 && nowMs >= Deadline) {
    if (!Served && !Closing && !Door.Stopping()) Log("ssh " + Who.Address + " dropped: not in within " + std::to_string(Door.HandshakeLimit / 1000) + " s");
    return false;
  }
  return true;
}

// What the callbacks noted, in order: the shell, a resize, keys.
void Connection::Act(uint64_t nowMs) {
  if (CloseAsked) {
    CloseAsked = false;
    Finish(CloseLine, nowMs);
  }
  if (Closing) {
    Input.clear();
    return;
  }
  if (ShellAsked && !Served) {
    if (!HasPty) {
      Log("ssh " + Who.Address + " refused: no terminal");
      Finish("Brickduel needs a terminal: connect without -T (ssh -t forces one).", nowMs);
      return;
    }
    Open();
    std::string refusal;
    if (!Served) return;
    Deadline = 0;
    Served = Door.TheHub.Arrive(*this, Who, refusal);
    if (!Served) {
      Finish(refusal, nowMs);
      return;
    }
  }
  if (!Served) {
    Input.clear();
    return;
  }
  if (Resized) {
    Resized = false;
    Terminal.Resize(Columns, Lines);
    Door.TheHub.Resized(*this);
  }
  std::string keys;
  Terminal.Feed(Input, nowMs, keys);
  Input.clear();
  Terminal.Settle(nowMs, keys);
  if (!keys.empty() && !Closing) Door.TheHub.Keys(*this, keys);
}

void Connection::Open() {
  if (!Terminal.Open(TermName, Columns, Lines)) {
    Log("ssh " + Who.Address + " refused: no terminal description");
    Finish("This server knows no terminal it could draw on.", Door.Now);
    return;
  }
  Unsent += Terminal.Enter();
  Served = true;
}

// The line, the terminal given back, then the channel and the connection closed.
void Connection::Finish(const std::string& line, uint64_t nowMs) {
  if (Closing) return;
  Closing = true;
  PageWaits = false;
  if (Served) Unsent += Terminal.Leave();
  std::string shown;
  for (const char c : line.substr(0, 200)) shown += c >= 0x20 && c < 0x7F ? c : ' ';
  Unsent += shown + "\r\n";
  Deadline = nowMs + ClosingMs;
}

// Hands the channel what its window takes; a waiting page is painted when
// the last update has gone. Once closing and all is out, the channel shuts.
void Connection::Send(uint64_t nowMs) {
  if (Channel == nullptr) {
    OutputWaits = ssh_blocking_flush(Ssh, 0) == SSH_AGAIN;
    return;
  }
  if (Unsent.empty() && PageWaits && !OutputWaits && Served && !Closing && nowMs >= NextPaintAt) {
    PageWaits = false;
    Terminal.Paint(Latest, Unsent);
    if (!Unsent.empty()) NextPaintAt = nowMs + UpdateGapMs;
  }
  if (!Unsent.empty()) {
    const int wrote = ssh_channel_write(Channel, Unsent.data(), static_cast<uint32_t>(Unsent.size()));
    if (wrote > 0) Unsent.erase(0, static_cast<size_t>(wrote));
  }
  if (Closing && Unsent.empty() && !ChannelShut) {
    ChannelShut = true;
    ssh_channel_request_send_exit_status(Channel, 0);
    ssh_channel_send_eof(Channel);
    ssh_channel_close(Channel);
  }
  OutputWaits = ssh_blocking_flush(Ssh, 0) == SSH_AGAIN;
}

void Connection::Show(const stream::Page& page, const std::vector<stream::Tone>&, uint32_t) {
  if (Closing) return;
  Latest = page;
  PageWaits = true;
}

void Connection::Close(std::string_view line) {
  if (Closing || CloseAsked) return;
  CloseLine = std::string(line);
  CloseAsked = true;
}

void Connection::Stop(std::string_view line) {
  if (!Served) {
    Deadline = 1;  // not in yet: dropped at its next turn
    return;
  }
  Close(line);
}

// ---- the door -----------------------------------------------------------------------
void SshDoor::Watch(std::vector<pollfd>& fds) {
  if (Listener >= 0) fds.push_back(pollfd{Listener, POLLIN, 0});
  for (const auto& c : Connections) {
    fds.push_back(pollfd{c->Fd(), static_cast<short>(POLLIN | (c->WantsOutput() ? POLLOUT : 0)), 0});
  }
  Watched = Connections.size();
}

void SshDoor::Serve(const pollfd* fds, size_t count, uint64_t nowMs) {
  Now = nowMs;
  size_t at = 0;
  bool listenerReady = false;
  if (Listener >= 0 && at < count) listenerReady = fds[at++].revents != 0;
  // The connections Watch saw are first in the list, in its order.
  size_t index = 0;
  for (auto it = Connections.begin(); it != Connections.end();) {
    const bool polled = index < Watched && at < count;
    const bool ready = polled && fds[at].revents != 0;
    if (polled) ++at;
    ++index;
    Connection& c = **it;
    if ((ready || c.Due(nowMs)) && !c.Turn(nowMs)) {
      // The hub forgets it before it goes, unless it closed it itself.
      if (c.HubHas()) TheHub.Leave(c);
      it = Connections.erase(it);
    } else {
      ++it;
    }
  }
  Watched = 0;
  if (listenerReady) Accept(nowMs);
}

void SshDoor::Accept(uint64_t nowMs) {
  for (int n = 0; n < AcceptsPerWake; ++n) {
    const int fd = accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const std::string address = net::PeerAddress(fd);
    std::string refusal;
    if (!TheHub.Admit(address, refusal)) {
      // Before any ssh: the line is all the client may show.
      const std::string line = refusal + "\r\n";
      [[maybe_unused]] const ssize_t sent = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>(*this, address, nowMs);
    if (!connection->Begin(Bind, fd)) continue;  // released as it goes
    if (connection->Turn(nowMs)) Connections.push_back(std::move(connection));
  }
}

uint64_t SshDoor::WakeAt() const {
  uint64_t at = NoTimer;
  for (const auto& c : Connections) at = std::min(at, c->WakeAt());
  return at;
}

void SshDoor::Stop(std::string_view line) {
  if (Listener >= 0) close(Listener);
  Listener = -1;
  Stopped = true;
  for (const auto& c : Connections) c->Stop(line);
}

uint16_t SshDoor::Port() const { return Listener < 0 ? 0 : net::LocalPort(Listener); }

}  // namespace

std::unique_ptr<Door> OpenSshDoor(const SshConfig& config, Hub& hub, std::string& error) {
  ssh_init();
  ssh_key key = LoadOrMakeHostKey(config.DataDir, error);
  if (key == nullptr) return nullptr;
  ssh_bind bind = ssh_bind_new();
  if (bind == nullptr || ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
    ssh_key_free(key);
    ssh_bind_free(bind);
    error = "cannot set up the ssh door";
    return nullptr;
  }
  const int listener = net::ListenOn(config.Address, config.Port, error);
  if (listener < 0) {
    error = "ssh door: " + error;
    ssh_bind_free(bind);
    return nullptr;
  }
  return std::make_unique<SshDoor>(hub, listener, bind);
}

uint16_t SshDoorPort(const Door& door) {
  const auto* ssh = dynamic_cast<const SshDoor*>(&door);
  return ssh != nullptr ? ssh->Port() : 0;
}

}  // namespace server
