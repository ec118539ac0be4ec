/*
 * Makes the token and the list of host names when the server starts, then checks each request
 * against them before it is routed. refuse() tests the Host header first, then the Origin, then
 * the token, and its text becomes the error the client sees.
 */
#include "guard.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace zq::serve {

std::string makeToken() {
  std::random_device random;  // the system's random source
  std::string token;
  char hex[3];
  for (int i = 0; i < 32; ++i) {
    // Two digits even for a small byte, 7 giving "07", so the token's length is fixed.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(random() & 0xff));
    token += hex;
  }
  return token;
}

bool sameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the whole length with no early exit; only unequal lengths return
  // sooner.
  for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

namespace {

std::string bracketed(const std::string &address) {
  return address.find(':') != std::string::npos && address.front() != '[' ? "[" + address + "]" : address;
}

}  // namespace

bool everyAddress(const std::string &listen) {
  return listen == "0.0.0.0" || listen == "::" || listen == "[::]" || listen.empty();
}

std::vector<std::string> ownNames(const std::string &listen) {
  // printUrl() skips these three by position to find an outside address, so their number and place
  // matter.
  std::vector<std::string> names = {"localhost", "127.0.0.1", "[::1]"};
  auto add = [&](const std::string &n) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  };
  if (!everyAddress(listen)) {
    add(bracketed(listen));
    return names;
  }
  ifaddrs *list = nullptr;
  // Without the interface list the server still answers to the loopback names.
  if (getifaddrs(&list) != 0) return names;
  for (const ifaddrs *i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)) continue;
    char text[INET6_ADDRSTRLEN] = "";
    const void *at = i->ifa_addr->sa_family == AF_INET
                         ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr)
                         : static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(i->ifa_addr)->sin6_addr);
    if (inet_ntop(i->ifa_addr->sa_family, at, text, sizeof text)) add(bracketed(text));
  }
  freeifaddrs(list);
  return names;
}

bool Guard::ownHost(std::string_view host) const {
  // The last colon is the port's, as IPv6 names hold colons too: "[::1]:8080" splits into "[::1]"
  // and "8080". A Host without a port is refused.
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) return false;
  const std::string_view name = host.substr(0, colon);
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<std::string> Guard::refuse(std::string_view given, std::string_view host, std::string_view origin) const {
  if (!ownHost(host)) {
    std::string expected;
    for (const auto &n : names) expected += (expected.empty() ? "" : ", ") + n;
    return "the Host header \"" + std::string(host) + "\" is not this server's (expected " + expected + ", port " +
           std::to_string(port) + ")";
  }
  if (!origin.empty()) {
    constexpr std::string_view scheme = "http://";
    if (origin.substr(0, scheme.size()) != scheme || !ownHost(origin.substr(scheme.size())))
      return "requests from the page of " + std::string(origin) +
             " are refused: only this server's own page may call it";
  }
  // guardRequests() answers 401 by the openings "no token" and "wrong token", and 403 otherwise;
  // rewording them changes the status.
  if (given.empty()) return std::string("no token: open the URL zqhost serve printed, with its ?token=");
  if (!sameToken(given, token)) return std::string("wrong token: open the URL zqhost serve printed, with its ?token=");
  return std::nullopt;
}

}  // namespace zq::serve
