/*
 * Makes the token and decides whether a request may pass. The refusal check takes the Host header
 * first, then the Origin if there is one, then the token, and gives the reason for the first
 * failure. Host and Origin go through the same test, so both need this server's port.
 */
#include "guard.hpp"

#include <arpa/inet.h>

#include <cstdio>
#include <random>

namespace zq::serve {

std::string makeToken() {
  std::random_device random;  // the system's random source
  std::string token;
  char hex[3];
  for (int i = 0; i < 32; ++i) {
    // Two digits even for small bytes (10 gives "0a") keep the token at 64 digits; hex has room
    // for them and the terminator.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(random() & 0xff));
    token += hex;
  }
  return token;
}

bool sameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

namespace {

bool numericAddress(const std::string &name) {
  unsigned char buf[16];
  if (inet_pton(AF_INET, name.c_str(), buf) == 1) return true;
  return name.size() > 2 && name.front() == '[' && name.back() == ']' &&
         inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), buf) == 1;
}

}  // namespace

bool Guard::ownHost(std::string_view host) const {
  // The last colon starts the port, as an IPv6 address has colons of its own: "[::1]:8080" splits
  // into "[::1]" and "8080".
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) return false;
  const std::string name(host.substr(0, colon));
  return name == "localhost" || numericAddress(name);
}

std::optional<std::string> Guard::refuse(std::string_view given, std::string_view host, std::string_view origin) const {
  if (!ownHost(host))
    return "the Host header \"" + std::string(host) + "\" is not this server's (expected localhost or an address, port " +
           std::to_string(port) + ")";
  if (!origin.empty()) {
    constexpr std::string_view scheme = "http://";
    if (origin.substr(0, scheme.size()) != scheme || !ownHost(origin.substr(scheme.size())))
      return "requests from the page of " + std::string(origin) + " are refused: only this server's own page may call it";
  }
  // serve.cpp picks status 401 by the opening words "no token" and "wrong token"; reworded, these
  // refusals would become 403.
  if (given.empty()) return std::string("no token: open the URL zqhost serve printed, with its ?token=");
  if (!sameToken(given, token)) return std::string("wrong token: open the URL zqhost serve printed, with its ?token=");
  return std::nullopt;
}

}  // namespace zq::serve
