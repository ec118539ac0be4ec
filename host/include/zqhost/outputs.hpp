// What `zqhost run` writes: displaced objects (OBJ), channel values (CSV) and their plot
// (SVG), and a summary. Every file is written to a temporary name and renamed when
// complete, so an interrupted run never leaves a half-written output.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "zqhost/mesh_data.hpp"
#include "zqhost/output_file.hpp"

namespace zq {

// A file name made from a scene's name (an item's): '%', separators, control characters
// and a leading dot are written as %XX, so that every name gives its own file name, none
// leads out of its folder or hides, and the name can be read back from it.
std::string outputName(std::string_view name);

// The object's points, then its mesh file's texture coordinates and normals, then its
// faces with the v/vt/vn corners the file gave them (an inline mesh's surface is empty:
// points and faces only). Throws HostError naming the object and the point when a point
// is not finite.
std::string objText(std::string_view name, std::span<const std::array<double, 3>> points,
                    std::span<const std::vector<std::uint32_t>> polygons, const SurfaceData &surface = {});

struct ChannelSeries {
  std::string name;  // e.g. "Key.Intensity"
  std::vector<double> values;  // one per frame
};

// frame,<name>,<name>... then one row per frame; values with 17 significant digits.
// Throws HostError naming the channel and the frame when a value is not finite.
std::string channelCsv(std::span<const std::int32_t> frames, std::span<const ChannelSeries> series);

// A line plot of every series over the frame range, each scaled into its own band of the
// plot's height so that channels of different ranges stay readable, with a legend.
std::string channelSvg(std::span<const std::int32_t> frames, std::span<const ChannelSeries> series);

}  // namespace zq
