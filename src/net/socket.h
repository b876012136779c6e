// The network's socket calls (socket.cpp), shared by the host, the
// viewer and the server's doors, and the monotonic clock they time with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

// ---- socket.cpp ----------------------------------------------------------------------
// Every socket here is non-blocking and closed on exec.
int ListenOn(const std::string& address, uint16_t port, std::string& error);
uint16_t LocalPort(int fd);
// Connects within timeoutMs; -1 with a one-line reason.
int ConnectTo(const std::string& host, uint16_t port, int timeoutMs, std::string& error);
// The socket raises SIGIO for this process when it can be read (or written
// after it was full); SIGIO is made harmless first if nothing handles it.
bool RaiseSigio(int fd);
// No send delay for small messages; a dead peer found within a minute.
void TuneConnection(int fd);
std::string PeerAddress(int fd);
// Sends what the socket takes of out from `at`; false when the connection
// is broken.
bool SendSome(int fd, const std::string& out, size_t& at);
// Reads what is there, up to `most` bytes, onto in; false at the end of the
// connection or on an error.
bool ReceiveSome(int fd, std::string& in, size_t most);
uint64_t MonotonicMs();

}  // namespace net
