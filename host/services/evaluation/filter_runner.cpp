// Host image buffers and the runner of one image through an image filter.
#include <cstdio>

#include "zqhost/errors.hpp"
#include "zqhost/evaluation.hpp"

namespace zq {

namespace {

// The image in progress: the record's operations carry no image, so they act on this.
struct FilterRun {
  Host *host;
  const Image *input;
  FilterResult result;
  FilterRun *previous;
};
FilterRun *activeRun = nullptr;

bool inside(const Image &image, std::int32_t x, std::int32_t y) {
  return image.pixels() > 0 && x >= 0 && x < image.width && y >= 0 && y < image.height;
}

void badWrite(FilterRun &run, const char *what, std::int32_t x, std::int32_t y) {
  ++run.result.badWrites;
  run.host->accounting().violation(std::string("FilterEvalRecord ") + what + " at (" +
                                   std::to_string(x) + ", " + std::to_string(y) +
                                   "), outside the " + std::to_string(run.input->width) + " x " +
                                   std::to_string(run.input->height) + " image");
}

const float *getLine(std::int32_t buffer, std::int32_t row) {
  FilterRun *run = activeRun;
  if (!run) return nullptr;
  ++run->result.lineFetches;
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
  if (line && !line->empty() && inside(in, 0, row)) data = line->data() + in.index(0, row);
  if (run->host->trace().on()) [[unlikely]]
    run->host->trace().record("FilterEvalRecord", 8, {traced(buffer), traced(row)},
                              traced(data));
  return data;
}

void setRGB(std::int32_t x, std::int32_t y, const float rgb[3]) {
  FilterRun *run = activeRun;
  if (!run || !rgb) return;
  Image &out = run->result.image;
  if (run->host->trace().on()) [[unlikely]]
    run->host->trace().record("FilterEvalRecord", 9,
                              {traced(x), traced(y), traced(rgb[0]), traced(rgb[1]),
                               traced(rgb[2])});
  if (!inside(out, x, y)) [[unlikely]] {
    badWrite(*run, "setRGB", x, y);
    return;
  }
  const std::size_t i = out.index(x, y);
  out.red[i] = rgb[0];
  out.green[i] = rgb[1];
  out.blue[i] = rgb[2];
  ++run->result.rgbWrites;
}

void setAlpha(std::int32_t x, std::int32_t y, float alpha) {
  FilterRun *run = activeRun;
  if (!run) return;
  Image &out = run->result.image;
  if (run->host->trace().on()) [[unlikely]]
    run->host->trace().record("FilterEvalRecord", 10, {traced(x), traced(y), traced(alpha)});
  if (!inside(out, x, y)) [[unlikely]] {
    badWrite(*run, "setAlpha", x, y);
    return;
  }
  if (!out.hasAlpha()) return;  // an output without alpha takes none
  out.alpha[out.index(x, y)] = alpha;
  ++run->result.alphaWrites;
}

}  // namespace

FilterResult runFilter(const ImageFilterHandlerRecord &handler, void *instance,
                       const Image &input, std::int32_t frame) {
  Host &host = Host::current();
  if (!handler.process) throw HostError("runFilter: the handler record has no process");
  const std::size_t n = input.pixels();
  if (input.red.size() != n || input.green.size() != n || input.blue.size() != n ||
      (input.hasAlpha() && input.alpha.size() != n))
    throw HostError("runFilter: the image's buffers do not hold width x height floats");
  FilterRun run{&host, &input, {}, activeRun};
  run.result.image = Image::make(input.width, input.height, input.hasAlpha());
  FilterEvalRecord record{};
  record.width = input.width;
  record.height = input.height;
  record.frame = frame;
  record.getLine = &getLine;
  record.setRGB = &setRGB;
  record.setAlpha = &setAlpha;
  activeRun = &run;
  handler.process(instance, &record);
  activeRun = run.previous;
  return std::move(run.result);
}

}  // namespace zq
