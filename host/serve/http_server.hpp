// The HTTP server under zqhost serve: cpp-httplib's request handling, on connections
// whose cost is bounded. Each connection has a thread of its own (a slow or idle client
// holds only its own, never one the page needs), a request must arrive whole within a
// set time however slowly its bytes trickle in, an idle connection is closed after a
// while, one client may hold only so many connections, and a request's bytes are capped
// whatever its transfer encoding.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace zq::serve {

struct ConnectionLimits {
  // From the first byte of a request to its last (headers and body).
  std::chrono::milliseconds request{10000};
  // From one reply to the next request's first byte.
  std::chrono::milliseconds idle{5000};
  // Connections open at once from one address; the next is answered 503 and closed.
  int perClient = 128;
  // Connections served at once, all clients together; more wait to be taken.
  int total = 512;
  // Bytes of one request, headers and body (the body itself is capped below this).
  std::size_t requestBytes = 256 * 1024;
};

class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(ConnectionLimits limits);
  // After binding: room for many connections waiting to be accepted (cpp-httplib asks
  // for 5, and clients that come faster than that wait a second to try again).
  void widenBacklog();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // The connection's address, counted; empty when the client already holds its share.
  std::string admit(socket_t sock);
  void release(const std::string &client);

  ConnectionLimits limits_;
  std::mutex mutex_;
  std::map<std::string, int> open_;  // connections per client address
};

// From a request's handler: the connection is closed once the reply is sent (its request
// was not read to the end, so nothing after it can be read as a request).
void closeConnectionAfterReply();

}  // namespace zq::serve
