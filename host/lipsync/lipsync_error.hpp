// What lip-sync reports when it cannot go on: one message naming the file or the field
// and what was expected.
#pragma once

#include <stdexcept>

namespace zq::lipsync {

class LipsyncError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zq::lipsync
