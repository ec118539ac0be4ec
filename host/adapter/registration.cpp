// Registers the adapters with libzqhost as this library is loaded, before main: every
// program linked with it (zqhost, the tests, the fuzz and bench programs) has the host
// answered by zqtools3 and zqaudio3.
#include "adapters.hpp"

namespace zq::adapter {
namespace {

Zqtools3Accounting toolkit;
Zqtools3Panels panels;
Zqaudio3Accounting audio;

[[maybe_unused]] const bool registered = [] {
  registerPlatform({&toolkit, &panels, &audio});
  return true;
}();

}  // namespace
}  // namespace zq::adapter
