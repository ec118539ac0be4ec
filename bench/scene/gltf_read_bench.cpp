// Reading a big glTF mesh: 1,000,000 points and 1,996,002 triangles (a 1000 x 1000 grid,
// 32-bit indices, one .bin buffer), beside the plainest complete read of the same file as
// glTF: tinygltf's own loader as it comes, then each accessor's data copied into a flat
// array (the points' floats, the indices). Each is timed in the same iterations, in turns
// first, and its peak memory measured in a child process of its own (the resident set's
// high-water mark over where it started). Printed after the run:
//   time_ratio     import / plain read, medians             (target: at most 1.5)
//   memory_ratio   import's peak / plain read's peak        (target: at most 1.5)
// The bytes of the two files alone are timed too (bare_ms), for scale.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NOEXCEPTION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

#include "zqhost/file_bytes.hpp"
#include "zqhost/mesh_data.hpp"

namespace {

constexpr int kSide = 1000;

std::filesystem::path folder() {
  return std::filesystem::temp_directory_path() / ("zq-gltf-bench-" + std::to_string(::getpid()));
}

// The grid as a .gltf and its .bin, written once.
std::filesystem::path gltfFile() {
  static const std::filesystem::path file = [] {
    const auto dir = folder();
    std::filesystem::create_directories(dir);
    std::vector<float> positions;
    positions.reserve(3u * kSide * kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        positions.insert(positions.end(), {x * 0.01f, y * 0.01f, 0.001f * ((x * y) % 17)});
    std::vector<std::uint32_t> indices;
    for (int y = 0; y + 1 < kSide; ++y)
      for (int x = 0; x + 1 < kSide; ++x) {
        const std::uint32_t a = static_cast<std::uint32_t>(y * kSide + x), b = a + 1, c = a + kSide, d = c + 1;
        indices.insert(indices.end(), {a, b, d, a, d, c});
      }
    const std::size_t pBytes = positions.size() * 4, iBytes = indices.size() * 4;
    std::ofstream bin(dir / "grid.bin", std::ios::binary);
    bin.write(reinterpret_cast<const char *>(positions.data()), static_cast<std::streamsize>(pBytes));
    bin.write(reinterpret_cast<const char *>(indices.data()), static_cast<std::streamsize>(iBytes));
    char json[2048];
    std::snprintf(json, sizeof json,
                  R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "grid.bin", "byteLength": %zu}],
"bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": %zu}, {"buffer": 0, "byteOffset": %zu, "byteLength": %zu}],
"accessors": [{"bufferView": 0, "componentType": 5126, "count": %d, "type": "VEC3", "min": [0, 0, 0], "max": [10, 10, 0.016]},
              {"bufferView": 1, "componentType": 5125, "count": %zu, "type": "SCALAR"}],
"meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}]})",
                  pBytes + iBytes, pBytes, pBytes, iBytes, kSide * kSide, indices.size());
    std::ofstream(dir / "grid.gltf") << json;
    return dir / "grid.gltf";
  }();
  return file;
}

// The bare read: both files' bytes.
std::size_t bareRead() {
  std::string text, bin;
  zq::readRegularFile(gltfFile(), 1u << 30, "a mesh", text);
  zq::readRegularFile(gltfFile().parent_path() / "grid.bin", 1u << 30, "a mesh", bin);
  benchmark::DoNotOptimize(bin.data());
  return text.size() + bin.size();
}

// An accessor's elements of `size` bytes each, one after another in a new array.
template <class T>
std::vector<T> flat(const tinygltf::Model &model, int index, std::size_t size) {
  const tinygltf::Accessor &acc = model.accessors[static_cast<std::size_t>(index)];
  const tinygltf::BufferView &view = model.bufferViews[static_cast<std::size_t>(acc.bufferView)];
  const unsigned char *from =
      model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset + acc.byteOffset;
  const std::size_t stride = view.byteStride ? view.byteStride : size;
  std::vector<T> out(acc.count * size / sizeof(T));
  if (stride == size)  // packed, as here: one copy
    std::memcpy(out.data(), from, acc.count * size);
  else
    for (std::size_t i = 0; i < acc.count; ++i) std::memcpy(out.data() + i * size / sizeof(T), from + i * stride, size);
  return out;
}

// The plain read: the file through tinygltf, each primitive's points and indices into flat arrays.
std::size_t plainRead() {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  if (!loader.LoadASCIIFromFile(&model, &err, &warn, gltfFile().string())) throw std::runtime_error(err);
  std::vector<float> points;
  std::vector<std::uint32_t> indices;
  for (const auto &mesh : model.meshes)
    for (const auto &prim : mesh.primitives) {
      points = flat<float>(model, prim.attributes.at("POSITION"), 12);
      indices = flat<std::uint32_t>(model, prim.indices, 4);
    }
  benchmark::DoNotOptimize(points.data());
  benchmark::DoNotOptimize(indices.data());
  return indices.size() / 3;
}

std::size_t import() {
  const zq::MeshData mesh = zq::importGltf(gltfFile());
  benchmark::DoNotOptimize(mesh.points.data());
  return mesh.polygons.size();
}

// Each run starts with the memory earlier runs freed given back, as in a process that
// reads one mesh: how much of it the allocator happened to keep would otherwise decide
// most of the time (every page a read touches afresh costs a fault).
double timed(const std::function<void()> &f) {
  ::malloc_trim(0);
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

long statusKb(const char *field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// The bytes f's run adds to the resident set at its peak, in a child process, so that
// neither the other runs nor the allocator's kept memory count.
double peakBytes(const std::function<void()> &f) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::malloc_trim(0);  // the memory the parent's runs freed is given back, not reused unseen
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again here
    const long before = statusKb("VmRSS:");
    f();
    const long peak = statusKb("VmHWM:");
    const double bytes = 1024.0 * static_cast<double>(peak - before);
    (void)!::write(fds[1], &bytes, sizeof bytes);
    ::_exit(0);
  }
  ::close(fds[1]);
  double bytes = -1;
  if (::read(fds[0], &bytes, sizeof bytes) != sizeof bytes) bytes = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return bytes;
}

void GltfRead(benchmark::State &state) {
  gltfFile();
  if (import() != plainRead()) {
    state.SkipWithError("the import and the plain read found different numbers of triangles");
    return;
  }
  std::vector<double> imports, plains, bares;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (imports.size() % 2) {
      b = timed([] { plainRead(); });
      a = timed([] { import(); });
    } else {
      a = timed([] { import(); });
      b = timed([] { plainRead(); });
    }
    state.SetIterationTime(a);
    imports.push_back(a);
    plains.push_back(b);
    bares.push_back(timed([] { bareRead(); }));
  }
  const double importPeak = peakBytes([] { import(); }), plainPeak = peakBytes([] { plainRead(); });
  state.counters["import_ms"] = 1e3 * median(imports);
  state.counters["plain_ms"] = 1e3 * median(plains);
  state.counters["bare_ms"] = 1e3 * median(bares);
  state.counters["time_ratio"] = median(imports) / median(plains);
  state.counters["import_MB"] = importPeak / 1e6;
  state.counters["plain_MB"] = plainPeak / 1e6;
  state.counters["memory_ratio"] = importPeak / plainPeak;
  std::printf(
      "\nglTF of %d points, %d triangles: import %.1f ms, plain tinygltf read %.1f ms, ratio %.2f (target 1.5) "
      "[bytes alone %.1f ms]; peak memory %.0f MB, plain read %.0f MB, ratio %.2f (target 1.5)\n\n",
      kSide * kSide, 2 * (kSide - 1) * (kSide - 1), 1e3 * median(imports), 1e3 * median(plains),
      median(imports) / median(plains), 1e3 * median(bares), importPeak / 1e6, plainPeak / 1e6, importPeak / plainPeak);
}

BENCHMARK(GltfRead)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder());
  return 0;
}
