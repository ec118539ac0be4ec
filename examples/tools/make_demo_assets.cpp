// Writes the demo's assets: a face-like head with morph targets as OBJ files, and a short
// spoken-rhythm sound. Everything is computed, so the demo needs no downloaded media.
//   make_demo_assets OUTPUT_DIR
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sound_files.hpp"

namespace {

using Vec = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

struct Head {
  std::vector<Vec> points;
  std::vector<std::vector<int>> faces;
};

double bump(const Vec &p, const Vec &centre, double radius);

// A UV sphere, a little taller than wide, facing +Z, with a nose, eye sockets and lips
// pushed in or out along the surface's normal.
Head makeHead(int rings, int segments) {
  Head h;
  for (int r = 0; r <= rings; ++r) {
    const double v = kPi * r / rings;  // 0 at the top
    for (int s = 0; s < segments; ++s) {
      const double u = 2 * kPi * s / segments;
      Vec n{std::sin(v) * std::sin(u), std::cos(v), std::sin(v) * std::cos(u)};
      Vec p{0.8 * n[0], 1.05 * n[1], 0.85 * n[2]};
      const double relief = 0.16 * bump(p, {0, 0.0, 0.85}, 0.22)                              // nose
                            - 0.09 * bump(p, {0.28, 0.22, 0.76}, 0.17)                        // eyes
                            - 0.09 * bump(p, {-0.28, 0.22, 0.76}, 0.17)
                            + 0.05 * bump(p, {0, -0.45, 0.74}, 0.2)                           // lips
                            - 0.04 * bump(p, {0, -0.45, 0.78}, 0.08);                         // mouth line
      for (int k = 0; k < 3; ++k) p[k] += relief * n[k];
      h.points.push_back(p);
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const int a = r * segments + s, b = r * segments + (s + 1) % segments;
      h.faces.push_back({a, a + segments, b + segments, b});
    }
  return h;
}

// A smooth bump of weight 1 at `centre` falling to 0 at `radius`.
double bump(const Vec &p, const Vec &centre, double radius) {
  const double d = std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]);
  if (d >= radius) return 0;
  const double x = d / radius;
  return (1 - x * x) * (1 - x * x);
}

using Offset = std::function<Vec(const Vec &)>;

void writeObj(const std::filesystem::path &path, const Head &h, const Offset &offset) {
  std::ofstream out(path);
  out << "# demo head\n";
  char line[96];
  for (const auto &p : h.points) {
    Vec d = offset ? offset(p) : Vec{0, 0, 0};
    std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", p[0] + d[0], p[1] + d[1], p[2] + d[2]);
    out << line;
  }
  if (!offset)
    for (const auto &f : h.faces) {
      out << "f";
      for (int i : f) out << ' ' << i + 1;
      out << '\n';
    }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Syllables: bursts of a buzz with a rising and falling envelope, and pauses. The buzz
// rides above the zero line, so that the sound's short-time mean, what the audio channel
// follows after smoothing, rises and falls with the syllables.
double voice(double t) {
  static const double starts[] = {0.10, 0.42, 0.70, 1.15, 1.40, 1.62};
  static const double lengths[] = {0.22, 0.18, 0.30, 0.16, 0.14, 0.28};
  double env = 0;
  for (int i = 0; i < 6; ++i) {
    const double x = (t - starts[i]) / lengths[i];
    if (x > 0 && x < 1) env = std::max(env, std::sin(kPi * x));
  }
  const double pitch = 140 + 30 * std::sin(2 * kPi * 0.7 * t);
  const double buzz = 0.2 * std::sin(2 * kPi * pitch * t) + 0.1 * std::sin(4 * kPi * pitch * t);
  return env * (0.65 + buzz);
}

}  // namespace

int main(int argc, char **argv) try {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_assets OUTPUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const Head head = makeHead(40, 56);

  writeObj(dir / "head.obj", head, nullptr);
  writeObj(dir / "Mouth.Open.obj", head, [](const Vec &p) {
    const double w = bump(p, {0, -0.62, 0.65}, 0.5);
    return Vec{0, -0.3 * w, -0.06 * w};
  });
  writeObj(dir / "Mouth.Smile.obj", head, [](const Vec &p) {
    const double w = bump(p, {0.25, -0.45, 0.7}, 0.28) + bump(p, {-0.25, -0.45, 0.7}, 0.28);
    return Vec{0.1 * w * (p[0] > 0 ? 1 : -1), 0.16 * w, 0.02 * w};
  });
  writeObj(dir / "Brow.Up.obj", head, [](const Vec &p) {
    return Vec{0, 0.18 * bump(p, {0, 0.48, 0.72}, 0.5), 0.02 * bump(p, {0, 0.48, 0.72}, 0.5)};
  });
  writeObj(dir / "Brow:Angry.obj", head, [](const Vec &p) {
    const double w = bump(p, {0.12, 0.4, 0.78}, 0.25) + bump(p, {-0.12, 0.4, 0.78}, 0.25);
    return Vec{0, -0.1 * w, 0.04 * w};
  });
  writeObj(dir / "Blink.obj", head, [](const Vec &p) {
    const double w = bump(p, {0.28, 0.3, 0.74}, 0.16) + bump(p, {-0.28, 0.3, 0.74}, 0.16);
    return Vec{0, -0.1 * w, 0.04 * w};
  });

  zqaudio3::testing::WriteSound(dir / "voice.wav", {zqaudio3::testing::Format::Wav16, 22050, 1, 2.2},
                                [](double t, int) { return voice(t); });
  return 0;
} catch (const std::exception &e) {
  std::fprintf(stderr, "make_demo_assets: %s\n", e.what());
  return 1;
}
