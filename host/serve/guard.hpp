// What every request must show before it reaches the host: the token printed in the
// URL, a Host header naming this server (a page served under another name, as DNS
// rebinding does, is refused) and, when the browser sends one, an Origin of this server
// (no other site's page may call it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq::serve {

// 32 random bytes as 64 hexadecimal digits, from the system's random source.
std::string makeToken();

// Compares in time that does not depend on where the texts differ.
bool sameToken(std::string_view given, std::string_view token);

struct Guard {
  std::string token;
  int port = 0;

  // The reason a request is refused, or nullopt when it may pass. `token` is the one the
  // request carries (query or header), `host` and `origin` its headers ("" when absent).
  std::optional<std::string> refuse(std::string_view token, std::string_view host, std::string_view origin) const;

  // A Host header this server answers to: "localhost" or a numeric address (never another
  // name), with this server's port.
  bool ownHost(std::string_view host) const;
};

}  // namespace zq::serve
