// A request as the host thread answers it, and its reply. Every refusal is an ApiError:
// an HTTP status and one message the page shows as it is.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace zq::serve {

struct ApiRequest {
  std::string method;  // "GET" or "POST"
  std::string path;    // "/api/state", ...
  std::map<std::string, std::string> query;
  nlohmann::json body;  // a POST's JSON object; null for GET
};

struct ApiReply {
  int status = 200;
  std::string type = "application/json";
  std::string body;

  // Text that is not UTF-8 (a name as a request gave it) is shown with U+FFFD in place of
  // its bad bytes, never a failure to reply.
  static ApiReply json(const nlohmann::json &j, int status = 200) {
    return {status, "application/json", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  static ApiReply error(int status, const std::string &message) {
    return json(nlohmann::json{{"error", message}}, status);
  }
};

struct ApiError : std::runtime_error {
  ApiError(int status, const std::string &message) : std::runtime_error(message), status(status) {}
  int status;
};

// Sends the reply to the waiting request; a task may answer before it is done (a panel
// that stays open while the person uses it), the later calls are ignored.
using Respond = std::function<void(ApiReply)>;

}  // namespace zq::serve
