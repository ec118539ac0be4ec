// What `zqhost run` writes: displaced objects (OBJ), channel values (CSV) and their plot
// (SVG), and a summary. Every file is written to a temporary name and renamed when
// complete, so an interrupted run never leaves a half-written output.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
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
std::string objText(std::string_view name, std::span<const std::array<double, 3>> points, const PolygonList &polygons,
                    const SurfaceData &surface = {});

struct ChannelSeries {
  std::string name;            // e.g. "Key.Intensity"
  std::vector<double> values;  // one per frame
};

// frame,<name>,<name>... then one row per frame; values with 17 significant digits.
// Throws HostError naming the channel and the frame when a value is not finite.
std::string channelCsv(std::span<const std::int32_t> frames, std::span<const ChannelSeries> series);

// A line plot of every series over the frame range, each scaled into its own band of the
// plot's height so that channels of different ranges stay readable, with a legend.
std::string channelSvg(std::span<const std::int32_t> frames, std::span<const ChannelSeries> series);

// Which outputs a run writes.
struct OutputKinds {
  bool frames = false, objects = false, channels = false, summary = false;
};

// "objects/<file>.NNNN.obj" for an object's output name (outputName), and
// "frames/frame.NNNN.png": the files of one frame, relative to the run's folder.
std::string objectFrameFile(std::string_view objectFile, std::int32_t frame);
std::string renderedFrameFile(std::int32_t frame);

// Every file a run of frames `first` to `last` writes, relative to its folder, in the
// order it writes them: per frame each object then the image, then the channels and the
// summary.
std::vector<std::string> runOutputFiles(std::int32_t first, std::int32_t last,
                                        const std::vector<std::string> &objectFiles, OutputKinds kinds);

// How long one frame took, in seconds: all of it, the host's own work, the modules' calls.
struct FrameTiming {
  std::int32_t frame = 0;
  double total = 0, host = 0, modules = 0;
};

// What a run's summary tells.
struct RunSummary {
  std::filesystem::path scene;
  std::int32_t first = 0, last = 0;  // the range asked for
  double framesPerSecond = 30;
  std::size_t objects = 0, instances = 0, channels = 0;
  int threads = 1;
  int mostThreads = 0;             // more than `threads` when parts of the range ran with more
  std::vector<FrameTiming> times;  // the frames done
  std::filesystem::path out;
  std::string stopped;  // how the run was stopped early, or empty
};

// summary.txt: the scene, the frames, what was evaluated and the mean time per frame.
std::string summaryText(const RunSummary &summary);

}  // namespace zq
