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
#include "zqhost/host.hpp"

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

  static ChannelServices *active() { return active_; }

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
  ChannelServices *previous_ = nullptr;
  static ChannelServices *active_;
};

// One channel sample: the channel takes the incoming value, the handler's evaluate runs
// with a ChannelEvalRecord for (frame, time, incoming value), and the channel's value
// afterwards (what setValue delivered, or the incoming value when the handler delivered
// nothing) is given back. Throws HostError for an unknown channel or a record without
// evaluate.
double runChannel(const ChannelHandlerRecord &handler, void *instance, ZqChannelID channel,
                  std::int32_t frame, double time, double value);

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
MotionResult runMotion(const ItemMotionHandlerRecord &handler, void *instance, ZqItemID item,
                       std::int32_t frame, double time);

// ---- images -----------------------------------------------------------------------------

// A host image buffer: one float per pixel and buffer, row by row from row 0. An image
// may lack alpha (alpha empty). A width or height of 0 or less holds no pixels.
struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> red, green, blue, alpha;

  static Image make(std::int32_t width, std::int32_t height, bool withAlpha);
  bool hasAlpha() const { return !alpha.empty(); }
  std::size_t pixels() const;
  std::size_t index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }
  // Fills every pixel with one colour (and alpha, where the image has it).
  void fill(float r, float g, float b, float a = 1.0f);
};

struct FilterResult {
  Image image;               // zero where the filter wrote nothing
  std::size_t rgbWrites = 0;   // setRGB calls inside the image
  std::size_t alphaWrites = 0; // setAlpha calls inside an image with alpha
  std::size_t lineFetches = 0; // getLine calls, any buffer
  std::size_t badWrites = 0;   // setRGB/setAlpha outside the image (recorded as misuse)
};

// One rendered image through a filter: getLine gives the input's rows (null for a buffer
// the image lacks, a row outside it, or an image without pixels), setRGB and setAlpha
// write the output image, which starts zero and has alpha where the input has. Throws
// HostError for a record without process.
FilterResult runFilter(const ImageFilterHandlerRecord &handler, void *instance,
                       const Image &input, std::int32_t frame = 0);

}  // namespace zq
