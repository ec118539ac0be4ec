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
};
FilterRun *activeRun = nullptr;

// What setRGB and setAlpha need on their common path, at fixed addresses rather than
// behind activeRun: a call then loads no pointer before it can test and store. Its sizes
// are 0 x 0 when no image runs, while tracing is on, and (for alpha) in an output without
// alpha, so that one bounds test sends every such call to the checked path.
struct FastTarget {
  float *red, *green, *blue, *alpha;
  std::uint32_t width, height;         // the rows and columns setRGB stores to directly
  std::uint32_t alphaWidth;            // width, or 0 where setAlpha cannot store directly
  std::size_t rgbWrites, alphaWrites;  // kept here, off the result, while the image runs
};
FastTarget fast{};

// One unsigned comparison per axis covers both ends: -1 becomes 4294967295, which is not below any
// width, so negative coordinates fail without a test of their own. With 0 x 0 nothing is inside.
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

inline std::size_t pixelIndex(const FilterRun &run, std::int32_t x, std::int32_t y) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(run.width) + static_cast<std::size_t>(x);
}

// The calls the common path does not take: no image running, tracing on, a write outside
// the image, a null colour, alpha into an output without it. Out of line, so that the
// common path keeps no stack frame (building a trace record's values would otherwise
// give every call one: six registers saved and 280 bytes of stack, per pixel).
[[gnu::noinline, gnu::cold]] void checkedSetRGB(std::int32_t x, std::int32_t y, const float rgb[3]) {
  FilterRun *run = activeRun;
  if (!run || !rgb) return;
  if (run->tracing)
    run->host->trace().record("FilterEvalRecord", 9,
                              {traced(x), traced(y), traced(rgb[0]), traced(rgb[1]), traced(rgb[2])});
  if (!inside(*run, x, y)) {
    badWrite(*run, "setRGB", x, y);
    return;
  }
  const std::size_t i = pixelIndex(*run, x, y);
  run->red[i] = rgb[0];
  run->green[i] = rgb[1];
  run->blue[i] = rgb[2];
  ++fast.rgbWrites;
}

[[gnu::noinline, gnu::cold]] void checkedSetAlpha(std::int32_t x, std::int32_t y, float alpha) {
  FilterRun *run = activeRun;
  if (!run) return;
  if (run->tracing) run->host->trace().record("FilterEvalRecord", 10, {traced(x), traced(y), traced(alpha)});
  if (!inside(*run, x, y)) {
    badWrite(*run, "setAlpha", x, y);
    return;
  }
  if (!run->alpha) return;  // an output without alpha takes none
  run->alpha[pixelIndex(*run, x, y)] = alpha;
  ++fast.alphaWrites;
}

// The common path: one bounds test (which also stands for the cases above), the stores
// and a count. The checked path is reached by a tail jump.
void setRGB(std::int32_t x, std::int32_t y, const float rgb[3]) {
  if (static_cast<std::uint32_t>(x) < fast.width && static_cast<std::uint32_t>(y) < fast.height && rgb) [[likely]] {
    // Everything read before the first store: a store through a float pointer could be to
    // rgb as far as the compiler knows, which would make it read rgb again after each one.
    const std::size_t i = static_cast<std::size_t>(y) * fast.width + static_cast<std::uint32_t>(x);
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    float *const red = fast.red, *const green = fast.green, *const blue = fast.blue;
    red[i] = r;
    green[i] = g;
    blue[i] = b;
    ++fast.rgbWrites;
    return;
  }
  checkedSetRGB(x, y, rgb);
}

void setAlpha(std::int32_t x, std::int32_t y, float alpha) {
  if (static_cast<std::uint32_t>(x) < fast.alphaWidth && static_cast<std::uint32_t>(y) < fast.height) [[likely]] {
    fast.alpha[static_cast<std::size_t>(y) * fast.alphaWidth + static_cast<std::uint32_t>(x)] = alpha;
    ++fast.alphaWrites;
    return;
  }
  checkedSetAlpha(x, y, alpha);
}

// Makes `run` the image the record's operations act on, and on leaving (a handler that
// throws included) puts back the one before it.
class ActiveRun {
 public:
  explicit ActiveRun(FilterRun &run) : run_(run), before_(fast) {
    run.previous = activeRun;
    activeRun = &run;
    const bool direct = !run.tracing;
    fast = FastTarget{run.red,
                      run.green,
                      run.blue,
                      run.alpha,
                      direct ? static_cast<std::uint32_t>(run.width) : 0u,
                      direct ? static_cast<std::uint32_t>(run.height) : 0u,
                      direct && run.alpha ? static_cast<std::uint32_t>(run.width) : 0u,
                      0,
                      0};
  }
  ~ActiveRun() {
    activeRun = run_.previous;
    fast = before_;
  }
  ActiveRun(const ActiveRun &) = delete;
  ActiveRun &operator=(const ActiveRun &) = delete;
  std::size_t rgbWrites() const { return fast.rgbWrites; }
  std::size_t alphaWrites() const { return fast.alphaWrites; }

 private:
  FilterRun &run_;
  FastTarget before_;
};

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
                nullptr};
  FilterEvalRecord record{};
  record.width = input.width;
  record.height = input.height;
  record.frame = frame;
  record.getLine = &getLine;
  record.setRGB = &setRGB;
  record.setAlpha = &setAlpha;
  ActiveRun active(run);
  handler.evaluate(record, frame);
  result.rgbWrites = active.rgbWrites();
  result.alphaWrites = active.alphaWrites();
}

FilterResult runFilter(const HandlerInstance &handler, const Image &input, std::int32_t frame) {
  FilterResult result;
  runFilter(handler, input, result, frame);
  return result;
}

}  // namespace zq
