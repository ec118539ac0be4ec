// Runners for the handler evaluations the host drives: a channel sample, an item's motion
// at a time, and a rendered image through an image filter. Each builds the evaluation
// record a handler receives, with real host operations behind it, calls the handler once
// and gives what the handler delivered.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zq_eval.h"
#include "zq_module.h"
#include "zqhost/handler_instance.hpp"
#include "zqhost/host.hpp"
#include "zqhost/image.hpp"

namespace zq {

// ---- channels ---------------------------------------------------------------------------

// The animation channels that channel handlers drive, each with the value the latest
// evaluation delivered.
class ChannelServices final : public ServiceSet {
 public:
  ChannelServices();
  ~ChannelServices() override;
  void install(Host &host) override;

  ZqChannelID addChannel(std::string name, double value = 0.0);
  bool live(ZqChannelID channel) const { return find(channel) != nullptr; }
  double value(ZqChannelID channel) const;  // throws HostError for an unknown channel
  // The host's own change of the value (not a delivery); throws for an unknown channel.
  void setValue(ZqChannelID channel, double value);
  const std::string &name(ZqChannelID channel) const;
  // setValue calls the channel took, over its life.
  int deliveries(ZqChannelID channel) const;

  static ChannelServices *active() { return Host::exists() ? &Host::current().set<ChannelServices>() : nullptr; }

 private:
  friend struct ChannelSlots;
  struct Channel {
    std::string name;
    double value = 0.0;
    int deliveries = 0;
  };
  Channel *find(ZqChannelID channel) const;
  Channel &need(ZqChannelID channel, const char *what) const;

  Host *host_ = nullptr;
  std::vector<std::unique_ptr<Channel>> channels_;  // index id - 1
};

// One channel sample: the channel takes the incoming value, the handler's evaluate runs
// with a ChannelEvalRecord for (frame, time, incoming value), and the channel's value
// afterwards (what setValue delivered, or the incoming value when the handler delivered
// nothing) is given back. Throws HostError for an unknown channel or a record without
// evaluate.
double runChannel(const HandlerInstance &handler, ZqChannelID channel, std::int32_t frame, double time, double value);

// ---- item motion ------------------------------------------------------------------------

struct MotionResult {
  std::array<double, 3> position{};  // parameter 1 after the handler's setParam
  std::array<double, 3> second{};    // parameter 8
  int setCalls = 0;                  // setParam calls
  int getCalls = 0;                  // getParam calls
};

// One item at one time: getParam reads the scene item's position (parameter 1) and second
// vector (parameter 8), as set so far in this evaluation; setParam sets them for this
// evaluation only. The scene item itself is not changed: the result is the item's
// evaluated state. Throws HostError for an item the scene does not have.
MotionResult runMotion(const HandlerInstance &handler, ZqItemID item, std::int32_t frame, double time);

// ---- images -----------------------------------------------------------------------------

// Images are zqhost/image.hpp's: one float per pixel and buffer, row by row from row 0,
// alpha possibly absent.

struct FilterResult {
  Image image;                  // zero where the filter wrote nothing
  std::size_t rgbWrites = 0;    // setRGB calls inside the image
  std::size_t alphaWrites = 0;  // setAlpha calls inside an image with alpha
  std::size_t lineFetches = 0;  // getLine calls, any buffer
  std::size_t badWrites = 0;    // setRGB/setAlpha outside the image (recorded as misuse)
};

// One rendered image through a filter: getLine gives the input's rows (null for a buffer
// the image lacks, a row outside it, or an image without pixels), setRGB and setAlpha
// write the output image, which starts zero and has alpha where the input has. Throws
// HostError for a record without process.
FilterResult runFilter(const HandlerInstance &handler, const Image &input, std::int32_t frame = 0);
// The same into a result the caller keeps from image to image: its buffers are reused, so
// a run of images of one size allocates nothing after the first.
void runFilter(const HandlerInstance &handler, const Image &input, FilterResult &result, std::int32_t frame = 0);

}  // namespace zq
