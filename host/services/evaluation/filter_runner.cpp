// The runner of one image through an image filter. The record's operations run once or
// twice per pixel, so each keeps to a bounds test, a store and a counter; tracing, when on,
// is decided once per image.
#include <cstdio>
#include <cstring>

#include "zqhost/errors.hpp"
#include "zqhost/evaluation.hpp"

namespace zq {

namespace {

// The image in progress: the record's operations carry no image, so they act on this.
struct FilterRun {
  Host *host;
  const Image *input;
  FilterResult *result;
  std::int32_t width, height;         // 0 x 0 for an image without pixels
  float *red, *green, *blue, *alpha;  // the output's planes; alpha null without alpha
  bool tracing;
  FilterRun *previous;
  std::size_t rgbWrites = 0, alphaWrites = 0;  // kept here, off the result, while it runs
};
FilterRun *activeRun = nullptr;

inline bool inside(const FilterRun &run, std::int32_t x, std::int32_t y) {
  return static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(run.width) &&
         static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(run.height);
}

void badWrite(FilterRun &run, const char *what, std::int32_t x, std::int32_t y) {
  ++run.result->badWrites;
  run.host->accounting().violation(std::string("FilterEvalRecord ") + what + " at (" + std::to_string(x) + ", " +
                                   std::to_string(y) + "), outside the " + std::to_string(run.input->width) + " x " +
                                   std::to_string(run.input->height) + " image");
}

const float *getLine(std::int32_t buffer, std::int32_t row) {
  FilterRun *run = activeRun;
  if (!run) return nullptr;
  ++run->result->lineFetches;
  const Image &in = *run->input;
  const std::vector<float> *line = nullptr;
  switch (buffer) {
    case ZQ_BUFFER_RED: line = &in.red; break;
    case ZQ_BUFFER_GREEN: line = &in.green; break;
    case ZQ_BUFFER_BLUE: line = &in.blue; break;
    case ZQ_BUFFER_ALPHA: line = &in.alpha; break;
    default: break;
  }
  const float *data = nullptr;
  if (line && !line->empty() && inside(*run, 0, row)) data = line->data() + in.index(0, row);
  if (run->tracing) [[unlikely]]
    run->host->trace().record("FilterEvalRecord", 8, {traced(buffer), traced(row)}, traced(data));
  return data;
}

// The stores of setRGB and setAlpha, after the checks.
inline void storeRGB(FilterRun &run, std::int32_t x, std::int32_t y, const float rgb[3]) {
  if (!inside(run, x, y)) [[unlikely]] {
    badWrite(run, "setRGB", x, y);
    return;
  }
  const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(run.width) + static_cast<std::size_t>(x);
  run.red[i] = rgb[0];
  run.green[i] = rgb[1];
  run.blue[i] = rgb[2];
  ++run.rgbWrites;
}

inline void storeAlpha(FilterRun &run, std::int32_t x, std::int32_t y, float alpha) {
  if (!inside(run, x, y)) [[unlikely]] {
    badWrite(run, "setAlpha", x, y);
    return;
  }
  if (!run.alpha) return;  // an output without alpha takes none
  run.alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(run.width) + static_cast<std::size_t>(x)] = alpha;
  ++run.alphaWrites;
}

// The traced calls, out of line: building a record's values would otherwise give every
// untraced call a stack frame (six registers saved and 280 bytes of stack, per pixel).
[[gnu::noinline, gnu::cold]] void tracedSetRGB(FilterRun &run, std::int32_t x, std::int32_t y, const float rgb[3]) {
  run.host->trace().record("FilterEvalRecord", 9,
                           {traced(x), traced(y), traced(rgb[0]), traced(rgb[1]), traced(rgb[2])});
  storeRGB(run, x, y, rgb);
}

[[gnu::noinline, gnu::cold]] void tracedSetAlpha(FilterRun &run, std::int32_t x, std::int32_t y, float alpha) {
  run.host->trace().record("FilterEvalRecord", 10, {traced(x), traced(y), traced(alpha)});
  storeAlpha(run, x, y, alpha);
}

void setRGB(std::int32_t x, std::int32_t y, const float rgb[3]) {
  FilterRun *run = activeRun;
  if (!run || !rgb) [[unlikely]]
    return;
  if (run->tracing) [[unlikely]]
    return tracedSetRGB(*run, x, y, rgb);
  storeRGB(*run, x, y, rgb);
}

void setAlpha(std::int32_t x, std::int32_t y, float alpha) {
  FilterRun *run = activeRun;
  if (!run) [[unlikely]]
    return;
  if (run->tracing) [[unlikely]]
    return tracedSetAlpha(*run, x, y, alpha);
  storeAlpha(*run, x, y, alpha);
}

// Sizes the output like the input, every value zero, reusing its buffers.
void resetOutput(Image &out, const Image &in) {
  out.width = in.width;
  out.height = in.height;
  const std::size_t n = in.pixels();
  out.red.assign(n, 0.0f);
  out.green.assign(n, 0.0f);
  out.blue.assign(n, 0.0f);
  if (in.hasAlpha())
    out.alpha.assign(n, 0.0f);
  else
    out.alpha.clear();
}

}  // namespace

void runFilter(const HandlerInstance &handler, const Image &input, FilterResult &result, std::int32_t frame) {
  Host &host = Host::current();
  if (!handler.evaluates()) throw HostError("runFilter: the handler record has no process");
  const std::size_t n = input.pixels();
  if (input.red.size() != n || input.green.size() != n || input.blue.size() != n ||
      (input.hasAlpha() && input.alpha.size() != n))
    throw HostError("runFilter: the image's buffers do not hold width x height floats");
  if (&result.image == &input) throw HostError("runFilter: the output image cannot be the input image");
  resetOutput(result.image, input);
  result.rgbWrites = result.alphaWrites = result.lineFetches = result.badWrites = 0;
  Image &out = result.image;
  FilterRun run{&host,
                &input,
                &result,
                n ? input.width : 0,
                n ? input.height : 0,
                out.red.data(),
                out.green.data(),
                out.blue.data(),
                out.hasAlpha() ? out.alpha.data() : nullptr,
                host.trace().on(),
                activeRun};
  FilterEvalRecord record{};
  record.width = input.width;
  record.height = input.height;
  record.frame = frame;
  record.getLine = &getLine;
  record.setRGB = &setRGB;
  record.setAlpha = &setAlpha;
  activeRun = &run;
  handler.evaluate(record, frame);
  activeRun = run.previous;
  result.rgbWrites = run.rgbWrites;
  result.alphaWrites = run.alphaWrites;
}

FilterResult runFilter(const HandlerInstance &handler, const Image &input, std::int32_t frame) {
  FilterResult result;
  runFilter(handler, input, result, frame);
  return result;
}

}  // namespace zq
