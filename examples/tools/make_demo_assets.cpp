// Writes the demo's head: a face with lips over a dark mouth cavity, eyes with eyelids,
// and brows, as a coloured OBJ and one OBJ per morph target. Everything is computed, so
// the demo needs no downloaded media (its speech is made by espeak-ng at build time).
//   make_demo_assets OUTPUT_DIR
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vec = std::array<double, 3>;
using Rgb = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

// The sphere's rows (rings, top to bottom) and columns (segments around). Both are
// packed densest on the face, so that lips, eyes and brows get enough points while the
// back of the head stays coarse.
constexpr int kRings = 150;
constexpr int kSegments = 220;

// Where the lips meet: between two rings, so that Mouth.Open can part the ring above
// from the ring below; the faces between them are the mouth's opening.
constexpr double kMouthY = -0.43;
constexpr double kMouthHalfWidth = 0.21;
constexpr std::array<double, 2> kEyeX = {0.27, -0.27};
constexpr double kEyeY = 0.2;
constexpr double kEyeHalfWidth = 0.115;
constexpr double kEyeHalfHeight = 0.062;
constexpr double kBrowX = 0.29;
constexpr double kBrowY = 0.42;

struct Point {
  Vec base;   // on the smooth head, before relief: what the regions are drawn on
  Vec normal; // of the smooth head
  int ring = 0;
};

struct Head {
  std::vector<Point> points;
  std::vector<Vec> positions; // with the relief
  std::vector<Rgb> colours;
  std::vector<std::vector<int>> faces;
  int upperRing = 0; // the rings either side of the mouth line
  double mouthLine = kMouthY;
};

double ringAngle(int r) {
  const double t = static_cast<double>(r) / kRings;
  return kPi * t - 0.35 * std::sin(2 * kPi * t);
}
double segmentAngle(int s) {
  const double t = static_cast<double>(s) / kSegments;
  return 2 * kPi * t - 0.7 * std::sin(2 * kPi * t);
}

double smoothstep(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

// A smooth bump of weight 1 at `centre` falling to 0 at `radius`, on the face (x, y).
double bump(double x, double y, double cx, double cy, double radius) {
  const double d = std::hypot(x - cx, y - cy);
  if (d >= radius) return 0;
  const double k = d / radius;
  return (1 - k * k) * (1 - k * k);
}

// Inside an ellipse: 1 at its centre, 0 at its edge and outside.
double ellipse(double x, double y, double cx, double cy, double a, double b) {
  const double k = ((x - cx) / a) * ((x - cx) / a) + ((y - cy) / b) * ((y - cy) / b);
  return k >= 1 ? 0 : 1 - k;
}

// How open the lips are across the mouth: 1 in the middle, 0 at the corners.
double lipProfile(double x) {
  const double k = x / kMouthHalfWidth;
  return std::max(0.0, 1 - k * k);
}

bool onFace(const Point &p) { return p.normal[2] > 0.25; }

double browLine(double x, double *along) {
  const double s = (std::abs(x) - kBrowX) / 0.15; // -1 at the inner end, 1 at the outer
  if (along) *along = s;
  return kBrowY + 0.03 * (1 - s * s);
}

const Rgb kSkin = {0.88, 0.70, 0.58};
const Rgb kLips = {0.70, 0.33, 0.33};
const Rgb kCavity = {0.10, 0.02, 0.03};
const Rgb kWhite = {0.95, 0.94, 0.91};
const Rgb kIris = {0.25, 0.36, 0.50};
const Rgb kPupil = {0.03, 0.03, 0.04};
const Rgb kBrow = {0.27, 0.17, 0.11};

Head makeHead() {
  Head h;
  // The mouth line lies between the two rings around kMouthY on the front.
  for (int r = 0; r < kRings; ++r)
    if (1.05 * std::cos(ringAngle(r)) >= kMouthY && 1.05 * std::cos(ringAngle(r + 1)) < kMouthY)
      h.upperRing = r;
  h.mouthLine =
      0.5 * (1.05 * std::cos(ringAngle(h.upperRing)) + 1.05 * std::cos(ringAngle(h.upperRing + 1)));

  for (int r = 0; r <= kRings; ++r) {
    const double v = ringAngle(r);
    for (int s = 0; s < kSegments; ++s) {
      const double u = segmentAngle(s);
      Point pt;
      pt.normal = {std::sin(v) * std::sin(u), std::cos(v), std::sin(v) * std::cos(u)};
      pt.base = {0.8 * pt.normal[0], 1.05 * pt.normal[1], 0.85 * pt.normal[2]};
      pt.ring = r;
      const double x = pt.base[0], y = pt.base[1];
      Vec p = pt.base;
      Rgb colour = kSkin;
      if (onFace(pt)) {
        double relief = 0.16 * bump(x, y, 0, 0.0, 0.2)                       // nose
                        + 0.05 * bump(x, y, 0, -0.78, 0.25)                  // chin
                        + 0.035 * ellipse(x, y, 0, h.mouthLine, 0.27, 0.08); // lips
        for (double ex : kEyeX) {
          relief += -0.05 * bump(x, y, ex, kEyeY, 0.2)                                 // socket
                    + 0.03 * ellipse(x, y, ex, kEyeY, kEyeHalfWidth, kEyeHalfHeight);  // eyeball
          relief += 0.03 * bump(x, y, ex > 0 ? kBrowX : -kBrowX, kBrowY + 0.02, 0.17); // brow ridge
        }
        for (int k = 0; k < 3; ++k) p[k] += relief * pt.normal[k];
        // The lips meet: the two rings at the mouth line close up to it.
        const bool upper = r == h.upperRing, lower = r == h.upperRing + 1;
        if ((upper || lower) && std::abs(x) < kMouthHalfWidth) {
          const double edge = h.mouthLine + (upper ? 0.003 : -0.003);
          p[1] = edge + (p[1] - edge) * (1 - lipProfile(x));
        }
        // Colours, by region on the smooth head.
        if (ellipse(x, y, 0, h.mouthLine, 0.26, 0.075) > 0) colour = kLips;
        if ((upper || lower) && std::abs(x) < kMouthHalfWidth * 0.97) colour = kCavity;
        for (double ex : kEyeX) {
          if (ellipse(x, y, ex, kEyeY, kEyeHalfWidth, kEyeHalfHeight) > 0) colour = kWhite;
          const double d = std::hypot(x - ex, y - kEyeY);
          if (d < 0.048) colour = kIris;
          if (d < 0.021) colour = kPupil;
        }
        double along = 0;
        const double line = browLine(x, &along);
        if (std::abs(along) <= 1 && std::abs(y - line) < 0.03 * (1 - 0.4 * along * along))
          colour = kBrow;
      }
      h.points.push_back(pt);
      h.positions.push_back(p);
      h.colours.push_back(colour);
    }
  }
  for (int r = 0; r < kRings; ++r)
    for (int s = 0; s < kSegments; ++s) {
      const int a = r * kSegments + s, b = r * kSegments + (s + 1) % kSegments;
      h.faces.push_back({a, a + kSegments, b + kSegments, b});
    }
  return h;
}

using Offset = std::function<Vec(const Point &)>;

// The jaw drops and the lips part along the mouth line: the lower lip and the chin below
// it go down, the upper lip a little up, and the lips' inner edges go back into the
// head, so the dark faces between them open into a cavity.
Vec mouthOpen(const Head &h, const Point &p) {
  if (!onFace(p)) return {0, 0, 0};
  const double x = p.base[0], y = p.base[1];
  const double lips = lipProfile(x);
  const double jaw = 0.05 * std::max(0.0, 1 - (x / 0.55) * (x / 0.55)) *
                     smoothstep((h.mouthLine + 0.02 - y) / 0.3);
  Vec d{0, -jaw, 0};
  if (p.ring > h.upperRing)
    d[1] -= 0.14 * lips * std::exp(-(h.mouthLine - y) / 0.2);
  else
    d[1] += 0.03 * lips * std::exp(-(y - h.mouthLine) / 0.06);
  if (p.ring == h.upperRing || p.ring == h.upperRing + 1) d[2] -= 0.07 * lips;
  return d;
}

// The corners of the mouth go up and out, lifting the cheeks a little.
Vec mouthSmile(const Head &h, const Point &p) {
  if (!onFace(p)) return {0, 0, 0};
  const double x = p.base[0], y = p.base[1];
  Vec d{0, 0, 0};
  for (double side : {1.0, -1.0}) {
    const double w = bump(x, y, side * 0.2, h.mouthLine, 0.18);
    d[0] += side * 0.03 * w;
    d[1] += 0.05 * w + 0.02 * bump(x, y, side * 0.3, h.mouthLine + 0.2, 0.2);
  }
  return d;
}

// The nine mouth shapes lip-sync keys (docs/visemes.md), each a mix of a few movements of
// the lips: the jaw dropping (a share of Mouth.Open), the corners spreading or drawing in
// with the lips pushed forward (rounding), the lips pressed together, and the lower lip
// tucked up under the upper teeth. Each moves some points: a target equal to the head
// would be no morph at all.
struct MouthPose {
  double open = 0, spread = 0, round = 0, press = 0, tuck = 0;
};

Vec mouthPose(const Head &h, const Point &p, const MouthPose &pose) {
  if (!onFace(p)) return {0, 0, 0};
  const double x = p.base[0], y = p.base[1];
  Vec d = mouthOpen(h, p);
  for (double &v : d) v *= pose.open;
  const double lips = lipProfile(x) * std::exp(-std::abs(y - h.mouthLine) / 0.08);
  for (double side : {1.0, -1.0}) {
    const double corner = bump(x, y, side * 0.2, h.mouthLine, 0.18);
    d[0] += side * (0.04 * pose.spread - 0.09 * pose.round) * corner;
  }
  d[2] += 0.08 * pose.round * lips;
  const bool lower = p.ring > h.upperRing;
  d[1] += (lower ? 0.012 : -0.012) * pose.press * lips;
  d[2] -= 0.012 * pose.press * lips;
  if (lower) {
    const double edge = lipProfile(x) * std::exp(-(h.mouthLine - y) / 0.05);
    d[1] += 0.02 * pose.tuck * edge;
    d[2] -= 0.05 * pose.tuck * edge;
  }
  return d;
}

struct MouthShape {
  const char *file;
  MouthPose pose;
};

constexpr MouthShape kMouthShapes[] = {
    {"Mouth.A.obj", {.press = 1}},                  // closed, pressed: M B P
    {"Mouth.B.obj", {.open = 0.2, .spread = 0.8}},  // teeth nearly together: K S T EE
    {"Mouth.C.obj", {.open = 0.55}},                // open: EH AE
    {"Mouth.D.obj", {.open = 1.0, .spread = 0.2}},  // wide open: AA
    {"Mouth.E.obj", {.open = 0.3, .round = 0.5}},   // slightly rounded: AO ER
    {"Mouth.F.obj", {.open = 0.15, .round = 1.0}},  // puckered: OO W
    {"Mouth.G.obj", {.open = 0.1, .tuck = 1}},      // lower lip under the teeth: F V
    {"Mouth.H.obj", {.open = 0.35, .spread = 0.3}}, // the tongue behind the teeth: L
    {"Mouth.X.obj", {.press = 0.15}},               // at rest: lips together, relaxed
};

Vec browUp(const Head &, const Point &p) {
  if (!onFace(p)) return {0, 0, 0};
  const double x = p.base[0], y = p.base[1];
  const double w = bump(x, y, kBrowX, kBrowY + 0.02, 0.3) + bump(x, y, -kBrowX, kBrowY + 0.02, 0.3);
  return {0, 0.075 * w, 0.01 * w};
}

// A frown: the brows' inner ends pull down and together, their outer ends rise a little.
Vec browAngry(const Head &, const Point &p) {
  if (!onFace(p)) return {0, 0, 0};
  const double x = p.base[0], y = p.base[1];
  Vec d{0, 0, 0};
  for (double side : {1.0, -1.0}) {
    const double inner = bump(x, y, side * 0.15, kBrowY, 0.2);
    d[0] -= side * 0.025 * inner;
    d[1] += -0.07 * inner + 0.02 * bump(x, y, side * 0.43, kBrowY + 0.03, 0.14);
    d[2] += 0.015 * inner;
  }
  return d;
}

// The upper lids come down over the eyes: each eye's points close up onto its lower
// edge, and the skin above them stretches down after them.
Vec blink(const Head &, const Point &p) {
  if (!onFace(p)) return {0, 0, 0};
  const double x = p.base[0], y = p.base[1];
  for (double ex : kEyeX) {
    const double k = (x - ex) / kEyeHalfWidth;
    if (std::abs(k) >= 1) continue;
    const double half = kEyeHalfHeight * std::sqrt(1 - k * k);
    const double low = kEyeY - half, top = kEyeY + half;
    constexpr double kClosed = 0.92, kLid = 0.1;
    if (y >= low && y <= top) return {0, -(y - low) * kClosed, 0.02 * (y - low) / (top - low)};
    if (y > top && y < top + kLid) {
      const double fade = 1 - (y - top) / kLid;
      return {0, -(top - low) * kClosed * fade, 0.02 * fade};
    }
  }
  return {0, 0, 0};
}

void writeObj(const std::filesystem::path &path, const Head &h,
              const std::function<Vec(const Head &, const Point &)> &offset) {
  std::ofstream out(path);
  out << "# demo head\n";
  char line[128];
  for (std::size_t i = 0; i < h.points.size(); ++i) {
    const Vec &p = h.positions[i];
    if (offset) {
      const Vec d = offset(h, h.points[i]);
      std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", p[0] + d[0], p[1] + d[1], p[2] + d[2]);
    } else {
      const Rgb &c = h.colours[i];
      std::snprintf(line, sizeof line, "v %.6f %.6f %.6f %.3f %.3f %.3f\n", p[0], p[1], p[2], c[0],
                    c[1], c[2]);
    }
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

} // namespace

int main(int argc, char **argv) try {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_assets OUTPUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const Head head = makeHead();
  writeObj(dir / "head.obj", head, nullptr);
  writeObj(dir / "Mouth.Open.obj", head, mouthOpen);
  writeObj(dir / "Mouth.Smile.obj", head, mouthSmile);
  writeObj(dir / "Brow.Up.obj", head, browUp);
  writeObj(dir / "Brow:Angry.obj", head, browAngry);
  writeObj(dir / "Blink.obj", head, blink);
  for (const auto &shape : kMouthShapes)
    writeObj(dir / shape.file, head,
             [&](const Head &h, const Point &p) { return mouthPose(h, p, shape.pose); });
  return 0;
} catch (const std::exception &e) {
  std::fprintf(stderr, "make_demo_assets: %s\n", e.what());
  return 1;
}
