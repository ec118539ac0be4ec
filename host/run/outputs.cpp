#include "zqhost/outputs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zqhost/errors.hpp"

namespace zq {

namespace {
std::string num(double v, int digits = 17) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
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

std::string objText(std::string_view name, std::span<const std::array<double, 3>> points,
                    std::span<const std::vector<std::uint32_t>> polygons) {
  std::string oneLine(name);
  for (char &c : oneLine)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';  // a name never starts a line of its own
  std::string out = "# zqhost displaced object\no " + oneLine + "\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto &p = points[i];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
      throw HostError("object \"" + oneLine + "\": point " + std::to_string(i) + " is (" + num(p[0]) + ", " +
                      num(p[1]) + ", " + num(p[2]) + "); expected finite numbers");
    out += "v " + num(p[0]) + " " + num(p[1]) + " " + num(p[2]) + "\n";
  }
  for (const auto &poly : polygons) {
    out += "f";
    for (auto i : poly) out += " " + std::to_string(i + 1);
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
      if (f < s.values.size() && !std::isfinite(s.values[f]))
        throw HostError("channel " + s.name + " at frame " + std::to_string(frames[f]) + " is " + num(s.values[f]) +
                        "; expected a finite number");
      out += "," + (f < s.values.size() ? num(s.values[f]) : std::string());
    }
    out += "\n";
  }
  return out;
}

std::string channelSvg(std::span<const std::int32_t> frames, std::span<const ChannelSeries> series) {
  static const char *colours[] = {"#d62728", "#1f77b4", "#2ca02c", "#ff7f0e", "#9467bd",
                                  "#8c564b", "#e377c2", "#17becf"};
  const int width = 800, left = 60, right = 20, top = 20, band = 110, gap = 20;
  const int height = top + static_cast<int>(series.size()) * (band + gap) + 30;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  const double f0 = frames.empty() ? 0 : frames.front();
  const double f1 = frames.empty() ? 1 : std::max<double>(frames.back(), f0 + 1);
  auto xOf = [&](double f) { return left + (f - f0) / (f1 - f0) * (width - left - right); };
  for (std::size_t s = 0; s < series.size(); ++s) {
    const auto &v = series[s].values;
    double lo = 0, hi = 1;
    if (!v.empty()) {
      lo = *std::min_element(v.begin(), v.end());
      hi = *std::max_element(v.begin(), v.end());
    }
    if (!(hi > lo)) {
      lo -= 0.5;
      hi += 0.5;
    }
    const int y0 = top + static_cast<int>(s) * (band + gap);
    auto yOf = [&](double x) { return y0 + band - (x - lo) / (hi - lo) * band; };
    const char *colour = colours[s % 8];
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y0) + "\" width=\"" +
           std::to_string(width - left - right) + "\" height=\"" + std::to_string(band) +
           "\" fill=\"none\" stroke=\"#ccc\"/>\n";
    svg += "<text x=\"" + std::to_string(left + 6) + "\" y=\"" + std::to_string(y0 + 14) + "\" fill=\"" +
           colour + "\">" + xmlEscaped(series[s].name) + "</text>\n";
    svg += "<text x=\"" + std::to_string(left - 4) + "\" y=\"" + std::to_string(y0 + 10) +
           "\" text-anchor=\"end\">" + num(hi, 4) + "</text>\n";
    svg += "<text x=\"" + std::to_string(left - 4) + "\" y=\"" + std::to_string(y0 + band) +
           "\" text-anchor=\"end\">" + num(lo, 4) + "</text>\n";
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1.5\" points=\"";
    for (std::size_t f = 0; f < v.size() && f < frames.size(); ++f)
      svg += num(xOf(frames[f]), 6) + "," + num(yOf(v[f]), 6) + " ";
    svg += "\"/>\n";
  }
  svg += "<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(height - 8) + "\">frame " +
         num(f0, 6) + "</text>\n";
  svg += "<text x=\"" + std::to_string(width - right) + "\" y=\"" + std::to_string(height - 8) +
         "\" text-anchor=\"end\">frame " + num(f1, 6) + "</text>\n</svg>\n";
  return svg;
}

}  // namespace zq
