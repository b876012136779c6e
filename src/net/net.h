// Network play: a host's game with one side played from another terminal,
// and the viewers of it. The host's process runs the whole game; a remote
// player's or a watcher's terminal runs a viewer that draws the screen
// stream the host sends (cells, never terminal control sequences) and
// plays its tones; a remote player's viewer sends back that side's eight
// actions and nothing else. The session's bytes are in docs/protocol.md.
//
// The host never blocks on the network: its sockets are non-blocking and
// raise SIGIO, and the machine's outside-input service reads them at the
// game's flush points and when a wait is woken.
#pragma once

#include <cstdint>
#include <string>

// Playing over the network, as the command line asks for it.
struct NetOptions {
  bool Host = false;     // --host: one side is played from another terminal
  std::string Address;   // host: where to listen ("" is 127.0.0.1); join, watch: the host
  uint16_t Port = 0;     // host: 0 takes any free port
  int RemoteSide = 2;    // --remote: the side the remote player plays
  std::string Code;      // --code: the join or watch code the host printed
  std::string Command = "brickduel";  // host: the program as the greeting's commands start it
};

namespace net {

// ---- The terminal's entry, before the terminal is taken -------------------------
// --host: listens, prints how to join and watch, waits for Enter. --join,
// --watch: connects and says hello. Each ends the process with a one-line
// reason when it cannot go on (address in use, host unreachable, wrong code).
void PrepareHost(const NetOptions& options);
void PrepareViewer(const NetOptions& options, bool watch);

// ---- The host's game ---------------------------------------------------------------
// Seats the remote player at its side when hosting; nothing otherwise. The
// keyboard's commands for that side then go unused.
void SeatRemotePlayer();
// While on, the host's own terminal shows the join and watch codes (the
// options menu turns it on); they also show whenever the remote player is
// away. Only the host's terminal shows them, never the screen stream.
void ShowCodes(bool on);

// ---- A viewer's key (the browser page's) --------------------------------------------
// A viewer of a server's lobby with a key says so in its hello, signs the
// server's challenge with it and is known by it from then on. Set before
// PrepareViewer; with none (the terminal's viewer) a lobby's viewer is a guest.
struct ClientKey {
  // A key is at hand (made on first use); false: come as a guest.
  bool (*Ready)() = nullptr;
  // Signs message with it: the key's kind (1 Ed25519, 2 ECDSA P-256), its
  // raw public key and the signature; false when it cannot.
  bool (*Sign)(const std::string& message, uint8_t& kind, std::string& publicKey, std::string& signature) = nullptr;
};
void UseClientKey(const ClientKey& key);

// ---- A viewer ------------------------------------------------------------------------
// Shows the host's screen on the started terminal until the viewer leaves
// (Esc or Ctrl-C: exit 0) or the host ends (a line saying so, exit 1).
[[noreturn]] void RunViewer();

}  // namespace net
