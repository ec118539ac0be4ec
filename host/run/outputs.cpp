#include "zqhost/outputs.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "zqhost/counted.hpp"
#include "zqhost/errors.hpp"

namespace zq {

namespace {
std::string num(double v, int digits = 17) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}
// The same text as num(v) ("%.17g"), appended in place: an object's points are most of the
// bytes a run writes, and formatting them through temporary strings took most of the time
// spent writing objects.
void appendNum(std::string &out, double v) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17).ptr;
  out.append(buf, end);
}
// An OBJ index (counted from 1), appended in place.
void appendIndex(std::string &out, std::uint32_t zeroBased) {
  char buf[16];
  // Widened before adding 1, so the largest 32-bit index becomes 4294967296 and does not wrap to
  // 0.
  const auto end = std::to_chars(buf, buf + sizeof buf, std::uint64_t{zeroBased} + 1).ptr;
  out.append(buf, end);
}
// Names come from the scene file: escaped, so that no name can add markup to the plot.
std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}
// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}
}  // namespace

// Percent-escapes path separators, control characters and a leading dot. The percent sign is
// escaped too, so different names stay different: a/b gives a%2Fb, while a%2Fb gives a%252Fb. An
// empty name gives a lone %, which no other name can produce. Bytes from 0x80 up pass unchanged.
std::string outputName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '%' || c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (i == 0 && c == '.')) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out.empty() ? "%" : out;
}

namespace {

// A float as the shortest text that reads back as the same float.
std::string shortest(float v) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

// A face corner's texture coordinate or normal (from 0), or none.
std::uint32_t cornerOf(const SurfaceData &surface, bool any, const std::vector<std::uint32_t> &corners,
                       std::size_t corner, std::uint32_t point) {
  // With byPoint the point's own index serves; otherwise corners holds one entry per face corner,
  // in the order objText() walks the polygons.
  if (!any) return SurfaceData::kNone;
  if (surface.byPoint) return point;
  return corners.empty() ? SurfaceData::kNone : corners[corner];
}

}  // namespace

std::string objText(std::string_view name, std::span<const std::array<double, 3>> points, const PolygonList &polygons,
                    const SurfaceData &surface) {
  std::string oneLine(name);
  for (char &c : oneLine)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';  // a name never starts a line of its own
  std::string out = "# zqhost displaced object\no " + oneLine + "\n";
  out.reserve(out.size() + points.size() * 64);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto &p = points[i];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
      throw HostError("object \"" + oneLine + "\": point " + std::to_string(i) + " is (" + num(p[0]) + ", " +
                      num(p[1]) + ", " + num(p[2]) + "); expected finite numbers");
    out += 'v';
    for (double x : p) {
      out += ' ';
      appendNum(out, x);
    }
    out += '\n';
  }
  for (const auto &t : surface.texcoords) {
    out += "vt";
    for (int k = 0; k < surface.texcoordDimension; ++k) out += " " + shortest(t[k]);
    out += "\n";
  }
  for (const auto &n : surface.normals)
    out += "vn " + shortest(n[0]) + " " + shortest(n[1]) + " " + shortest(n[2]) + "\n";
  const bool texcoords = !surface.texcoords.empty(), normals = !surface.normals.empty();
  std::size_t corner = 0;
  for (const auto poly : polygons) {
    out += "f";
    for (auto i : poly) {
      out += ' ';
      appendIndex(out, i);
      const std::uint32_t t = cornerOf(surface, texcoords, surface.cornerTexcoords, corner, i);
      const std::uint32_t n = cornerOf(surface, normals, surface.cornerNormals, corner, i);
      ++corner;
      if (t == SurfaceData::kNone && n == SurfaceData::kNone) continue;
      out += '/';
      if (t != SurfaceData::kNone) appendIndex(out, t);
      if (n != SurfaceData::kNone) {
        out += '/';
        appendIndex(out, n);
      }
    }
    out += "\n";
  }
  return out;
}

std::string channelCsv(std::span<const std::int32_t> frames, std::span<const ChannelSeries> series) {
  std::string out = "frame";
  for (const auto &s : series) out += "," + csvField(s.name);
  out += "\n";
  for (std::size_t f = 0; f < frames.size(); ++f) {
    out += std::to_string(frames[f]);
    for (const auto &s : series) {
      // A series may be shorter than the frames: for frames 1 and 2 with the one value 5, the rows
      // are "1,5" and "2,".
      if (f < s.values.size() && !std::isfinite(s.values[f]))
        throw HostError("channel " + s.name + " at frame " + std::to_string(frames[f]) + " is " + num(s.values[f]) +
                        "; expected a finite number");
      out += "," + (f < s.values.size() ? num(s.values[f]) : std::string());
    }
    out += "\n";
  }
  return out;
}

namespace {

// Axis ticks at a round step (1, 2 or 5 times a power of ten) covering [lo, hi], about
// `wanted` of them, with the text each is labelled with.
struct Ticks {
  double first = 0, step = 1;
  int count = 0;
  int decimals = 0;
  double at(int i) const { return first + i * step; }
  double last() const { return at(count - 1); }
  std::string label(int i) const {
    char buf[48];
    double v = at(i);
    if (std::fabs(v) < step * 1e-9) v = 0;  // no "-0"
    const double largest = std::max(std::fabs(first), std::fabs(last()));
    if (decimals <= 6 && largest < 1e7) {
      std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    } else {  // as many significant digits as tell the ticks apart
      const int digits = std::clamp(decimals + static_cast<int>(std::floor(std::log10(largest))) + 1, 1, 17);
      std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    }
    return buf;
  }
};

// `whole`: the ticks are whole numbers (frames).
Ticks ticksFor(double lo, double hi, int wanted, bool whole) {
  Ticks t;
  const double raw = (hi - lo) / std::max(1, wanted - 1);
  if (!std::isfinite(raw) || !(raw > 0)) {  // a range no double step covers: its two ends
    t.first = lo;
    t.step = std::isfinite(hi - lo) && hi > lo ? hi - lo : 1;
    t.count = 2;
    t.decimals = 17;
    return t;
  }
  // For 0 to 1 with 5 wanted, raw is 0.25, power 0.1 and scaled 2.5, so the step is 0.5: three
  // ticks, labelled 0.0, 0.5 and 1.0. Rounding the step up can give fewer ticks than wanted.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double scaled = raw / power;
  t.step = (scaled <= 1 ? 1 : scaled <= 2 ? 2 : scaled <= 5 ? 5 : 10) * power;
  // Frames 0 to 3 with 9 wanted would otherwise give a step of 0.5 and ticks between frames.
  if (whole) t.step = std::max(t.step, 1.0);
  // The small tolerance absorbs division error: 0.3 / 0.1 comes out just under 3, and a plain
  // floor would start one tick too early.
  t.first = std::floor(lo / t.step + 1e-9) * t.step;
  t.count = static_cast<int>(std::ceil(hi / t.step - 1e-9) - std::floor(lo / t.step + 1e-9)) + 1;
  // A step of 0.05 has a floored logarithm of -2 and so two decimals; steps of 1 or more have
  // none.
  t.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(t.step) + 1e-9)));
  return t;
}

// Wide enough for a label in the plot's 12-pixel sans-serif font, with room to spare.
int labelWidth(std::string_view text) { return static_cast<int>(text.size()) * 7 + 2; }

std::string attr(double v) { return num(v, 6); }

// The points of a series the plot draws: every finite one while they are fewer than the
// pixel columns can tell apart, else in each column its lowest and highest, in the order
// they came, so that a long run draws the same picture from a bounded number of points.
template <class XOf>
std::vector<std::size_t> plottedPoints(std::span<const std::int32_t> frames, std::span<const double> v, XOf xOf) {
  const std::size_t n = std::min(v.size(), frames.size());
  std::vector<std::size_t> out;
  constexpr std::size_t kPerColumn = 2;
  constexpr std::size_t kColumns = 800;
  const bool every = n <= kPerColumn * kColumns;
  long column = 0;
  std::size_t lo = n, hi = n;  // of the column being gathered
  auto flush = [&] {
    if (lo == n) return;
    out.push_back(std::min(lo, hi));
    if (hi != lo) out.push_back(std::max(lo, hi));
    lo = hi = n;
  };
  for (std::size_t f = 0; f < n; ++f) {
    if (!std::isfinite(v[f])) continue;
    if (every) {
      out.push_back(f);
      continue;
    }
    const long c = std::lround(std::floor(xOf(frames[f])));
    if (c != column) {
      flush();
      column = c;
    }
    if (lo == n || v[f] < v[lo]) lo = f;
    if (hi == n || v[f] > v[hi]) hi = f;
  }
  flush();
  return out;
}

// A band's value ticks, over the finite values of its series.
Ticks valueTicksOf(const ChannelSeries &s) {
  double lo = 0, hi = 1;
  bool any = false;
  for (double v : s.values) {
    if (!std::isfinite(v)) continue;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  }
  if (!(hi > lo)) {
    lo -= 0.5;
    hi += 0.5;
  }
  return ticksFor(lo, hi, 5, false);
}

// The plot's layout: one band per series, stacked, the frames along x.
struct ChannelPlot {
  static constexpr int kWidth = 800, kRight = 20, kTop = 20, kBand = 110, kGap = 20, kTickLength = 4;
  std::span<const std::int32_t> frames;
  double f0 = 0, f1 = 1;
  int left = 40, plotWidth = 0;
  Ticks frameTicks;

  double xOf(double f) const { return left + (f - f0) / (f1 - f0) * plotWidth; }
  bool shown(int tick) const { return frameTicks.at(tick) >= f0 && frameTicks.at(tick) <= f1; }

  std::string band(std::size_t s, const ChannelSeries &series, const Ticks &ticks) const {
    static const char *colours[] = {"#d62728", "#1f77b4", "#2ca02c", "#ff7f0e",
                                    "#9467bd", "#8c564b", "#e377c2", "#17becf"};
    const auto &v = series.values;
    const double lo = std::min(ticks.first, ticks.last()), hi = std::max(ticks.first, ticks.last());
    const int y0 = kTop + static_cast<int>(s) * (kBand + kGap);
    auto yOf = [&](double x) { return y0 + kBand - (x - lo) / (hi - lo) * kBand; };
    const char *colour = colours[s % 8];
    std::string svg = "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y0) + "\" width=\"" +
                      std::to_string(plotWidth) + "\" height=\"" + std::to_string(kBand) +
                      "\" fill=\"none\" stroke=\"#ccc\"/>\n";
    for (int i = 0; i < ticks.count; ++i) {
      const std::string y = attr(yOf(ticks.at(i)));
      svg += "<line x1=\"" + std::to_string(left - kTickLength) + "\" y1=\"" + y + "\" x2=\"" +
             std::to_string(left + plotWidth) + "\" y2=\"" + y + "\" stroke=\"#eee\"/>\n";
      svg += "<text x=\"" + std::to_string(left - kTickLength - 2) + "\" y=\"" + attr(yOf(ticks.at(i)) + 4) +
             "\" text-anchor=\"end\">" + ticks.label(i) + "</text>\n";
    }
    for (int i = 0; i < frameTicks.count; ++i) {
      const std::string x = attr(xOf(frameTicks.at(i)));
      if (!shown(i)) continue;
      svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(y0) + "\" x2=\"" + x + "\" y2=\"" +
             std::to_string(y0 + kBand + kTickLength) + "\" stroke=\"#eee\"/>\n";
    }
    svg += "<text x=\"" + std::to_string(left + 6) + "\" y=\"" + std::to_string(y0 + 14) + "\" fill=\"" + colour +
           "\">" + xmlEscaped(series.name) + "</text>\n";
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1.5\" points=\"";
    for (const std::size_t f : plottedPoints(frames, v, [this](double frame) { return xOf(frame); }))
      svg += attr(xOf(frames[f])) + "," + attr(yOf(v[f])) + " ";
    return svg + "\"/>\n";
  }
};

}  // namespace

std::string channelSvg(std::span<const std::int32_t> frames, std::span<const ChannelSeries> series) {
  using P = ChannelPlot;
  ChannelPlot plot;
  plot.frames = frames;
  plot.f0 = frames.empty() ? 0 : frames.front();
  plot.f1 = frames.empty() ? 1 : std::max<double>(frames.back(), plot.f0 + 1);
  // Each band's value ticks first: the widest label sets the left margin, so that no
  // label (a negative one is the longest) is cut at the edge.
  std::vector<Ticks> valueTicks;
  for (const auto &s : series) {
    valueTicks.push_back(valueTicksOf(s));
    for (int i = 0; i < valueTicks.back().count; ++i)
      plot.left = std::max(plot.left, labelWidth(valueTicks.back().label(i)) + P::kTickLength + 12);
  }
  plot.frameTicks = ticksFor(plot.f0, plot.f1, 9, true);
  plot.plotWidth = P::kWidth - plot.left - P::kRight;
  const int bottom = P::kTop + static_cast<int>(series.size()) * (P::kBand + P::kGap);
  const int height = bottom + 30;

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(P::kWidth) + "\" height=\"" +
                    std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  for (std::size_t s = 0; s < series.size(); ++s) svg += plot.band(s, series[s], valueTicks[s]);
  // The frame axis under the last band, a label at every tick.
  const int axisY = series.empty() ? P::kTop : bottom - P::kGap;
  for (int i = 0; i < plot.frameTicks.count; ++i) {
    if (!plot.shown(i)) continue;
    svg += "<text x=\"" + attr(plot.xOf(plot.frameTicks.at(i))) + "\" y=\"" +
           std::to_string(axisY + P::kTickLength + 13) + "\" text-anchor=\"middle\">" + plot.frameTicks.label(i) +
           "</text>\n";
  }
  svg += "<text x=\"" + std::to_string(plot.left + plot.plotWidth / 2) + "\" y=\"" + std::to_string(height - 4) +
         "\" text-anchor=\"middle\">frame</text>\n</svg>\n";
  return svg;
}

namespace {
// Padded to at least four characters: 7 gives 0007, 12345 stays whole and -7 gives -007.
std::string frameNumber(std::int32_t frame) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(frame));
  return buf;
}
}  // namespace

// The folder names here and in renderedFrameFile() must be among kSubfolders in output_folder.cpp:
// isOwnPath() there refuses others, and a later run would leave the old files in place. objectFile
// goes in as given, so a slash in it would add a folder level.
std::string objectFrameFile(std::string_view objectFile, std::int32_t frame) {
  return "objects/" + std::string(objectFile) + "." + frameNumber(frame) + ".obj";
}

std::string renderedFrameFile(std::int32_t frame) { return "frames/frame." + frameNumber(frame) + ".png"; }

std::vector<std::string> runOutputFiles(std::int32_t first, std::int32_t last,
                                        const std::vector<std::string> &objectFiles, OutputKinds kinds) {
  std::vector<std::string> files;
  // Counted, not compared: a last frame of INT32_MAX has no successor to stop at.
  const std::int64_t count = std::int64_t{last} - first + 1;
  // A first of 5 and a last of 7 count 3 frames; a last before first runs no rounds, and only the
  // files below are listed.
  for (std::int64_t done = 0; done < count; ++done) {
    const auto f = static_cast<std::int32_t>(first + done);
    if (kinds.objects)
      for (const auto &name : objectFiles) files.push_back(objectFrameFile(name, f));
    if (kinds.frames) files.push_back(renderedFrameFile(f));
  }
  if (kinds.channels) files.insert(files.end(), {"channels.csv", "channels.svg"});
  if (kinds.summary) files.push_back("summary.txt");
  return files;
}

std::string summaryText(const RunSummary &s) {
  double total = 0, host = 0, modules = 0;
  for (const auto &t : s.times) {
    total += t.total;
    host += t.host;
    modules += t.modules;
  }
  // With no frame times the sums are 0, and dividing by 1 shows 0 ms instead of dividing by zero.
  const double n = s.times.empty() ? 1.0 : static_cast<double>(s.times.size());
  const std::string threads = s.mostThreads > s.threads
                                  ? std::to_string(s.threads) + " to " + std::to_string(s.mostThreads) + " threads"
                                  : counted(s.threads, "thread");
  // The paths are as long as a file system allows: never through a fixed buffer.
  char text[512];
  // Times are summed in seconds and shown as a mean in milliseconds: 0.01 and 0.03 give 1000 *
  // 0.04 / 2 = 20 ms.
  std::snprintf(text, sizeof text,
                "frames: %d to %d (%s at %g fps)\nobjects: %zu\ninstances: %zu\n"
                "channels: %zu\ntime per frame: %.3f ms (host %.3f ms, modules %.3f ms), %s\n",
                static_cast<int>(s.first), static_cast<int>(s.last),
                counted(static_cast<long long>(s.times.size()), "frame").c_str(), s.framesPerSecond, s.objects,
                s.instances, s.channels, 1000 * total / n, 1000 * host / n, 1000 * modules / n, threads.c_str());
  std::string summary = "scene: " + s.scene.string() + "\n" + text + "outputs: " + s.out.string() + "\n";
  if (!s.stopped.empty()) summary += "stopped: " + s.stopped + "\n";
  return summary;
}

}  // namespace zq
