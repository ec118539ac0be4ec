// What every request must show before it reaches the host: the token printed in the
// URL, a Host header naming this server (a page served under another name, as DNS
// rebinding does, is refused) and, when the browser sends one, an Origin of this server
// (no other site's page may call it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::serve {

// The names a server listening on `listen` answers to (see Guard::names).
std::vector<std::string> ownNames(const std::string &listen);

// Whether `listen` is every address of the machine ("0.0.0.0", "::").
bool everyAddress(const std::string &listen);

// 32 random bytes as 64 hexadecimal digits, from the system's random source.
std::string makeToken();

// Compares in time that does not depend on where the texts differ.
bool sameToken(std::string_view given, std::string_view token);

struct Guard {
  std::string token;
  int port = 0;
  // The names this server answers to, as a Host header gives them without the port:
  // "localhost", "127.0.0.1", "[::1]" and the address it listens on (all of this
  // machine's addresses when that is every one).
  std::vector<std::string> names;

  // The reason a request is refused, or nullopt when it may pass. `token` is the one the
  // request carries (query or header), `host` and `origin` its headers ("" when absent).
  std::optional<std::string> refuse(std::string_view token, std::string_view host, std::string_view origin) const;

  // A Host header this server answers to: one of `names`, with this server's port.
  bool ownHost(std::string_view host) const;
};

}  // namespace zq::serve
