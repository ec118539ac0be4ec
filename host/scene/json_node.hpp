// A value of a scene file's JSON with its place in the file: what the reader asks of it
// (an object with these members, a number, a whole number, a text, an array of N numbers),
// and one SceneFormatError naming the file, the JSON path and what was expected when the
// value is not that.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "zqhost/errors.hpp"
#include "zqhost/saved_items.hpp"

namespace zq {

// A JSON value with its place in the file, for messages that say where and what.
class Node {
 public:
  using json = nlohmann::ordered_json;

  Node(const json &j, std::string path, const std::string &file) : j_(j), path_(std::move(path)), file_(file) {}

  const json &raw() const { return j_; }
  const std::string &path() const { return path_; }

  [[noreturn]] void fail(const std::string &expected) const {
    throw SceneFormatError(file_ + ": " + (path_.empty() ? "/" : path_), expected);
  }

  void requireObject(const char *what, std::initializer_list<const char *> allowed) const {
    if (!j_.is_object()) fail(std::string("expected ") + what + " (an object)");
    std::set<std::string> ok(allowed.begin(), allowed.end());
    for (const auto &[key, value] : j_.items()) {
      if (ok.contains(key)) continue;
      std::string list;
      for (const char *a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
      Node(value, path_ + "/" + key, file_)
          .fail("unknown member \"" + key + "\" of " + what + " (expected one of: " + list + ")");
    }
  }

  std::optional<Node> opt(const char *key) const {
    auto it = j_.find(key);
    if (it == j_.end()) return std::nullopt;
    return Node(*it, path_ + "/" + key, file_);
  }
  Node at(const char *key, const char *what) const {
    auto n = opt(key);
    if (!n) fail(std::string("expected a member \"") + key + "\" (" + what + ")");
    return *n;
  }
  Node index(std::size_t i) const { return Node(j_[i], path_ + "/" + std::to_string(i), file_); }
  std::size_t size() const { return j_.size(); }

  double number() const {
    if (!j_.is_number()) fail("expected a number");
    double v = j_.get<double>();
    if (!std::isfinite(v)) fail("expected a finite number");
    return v;
  }
  // A number kept as a single-precision float (colours, vertex-map values): one that is
  // finite as a double but not as a float would become an infinity.
  float singleNumber() const {
    const double v = number();
    if (std::fabs(v) >= kPastFloat)
      fail("expected a number a single-precision float holds (at most 3.4028235e+38 in size)");
    return static_cast<float>(v);
  }
  std::int32_t integer() const {
    if (!j_.is_number_integer()) fail("expected a whole number");
    // One past int64 (2^64 - 1 read as a signed number is -1) is told as it is written.
    if (j_.is_number_unsigned() && j_.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX))
      fail("expected a 32-bit whole number, found " + j_.dump());
    auto v = j_.get<std::int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) fail("expected a 32-bit whole number, found " + j_.dump());
    return static_cast<std::int32_t>(v);
  }
  std::string text() const {
    if (!j_.is_string()) fail("expected a text");
    return j_.get<std::string>();
  }
  void requireArray(const char *what) const {
    if (!j_.is_array()) fail(std::string("expected ") + what + " (an array)");
  }
  template <std::size_t N, class T = double>
  std::array<T, N> vec() const {
    if (!j_.is_array() || j_.size() != N) fail("expected an array of " + std::to_string(N) + " numbers");
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      if constexpr (std::is_same_v<T, float>)
        out[i] = index(i).singleNumber();
      else
        out[i] = static_cast<T>(index(i).number());
    }
    return out;
  }

 private:
  const json &j_;
  std::string path_;
  const std::string &file_;
};

}  // namespace zq
