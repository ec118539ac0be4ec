#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "zqhost/render.hpp"

namespace zq {

namespace {

Vec3 sub(const Vec3 &a, const Vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3 &a, const Vec3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3 &a, const Vec3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector comes back as zero instead of NaN; callers test for that to find a missing
// direction or normal.
Vec3 normalised(const Vec3 &v) {
  const double len = std::sqrt(dot(v, v));
  return len > 0 ? Vec3{v[0] / len, v[1] / len, v[2] / len} : Vec3{0, 0, 0};
}

// The camera's frame: right, up and forward unit vectors.
struct View {
  Vec3 eye, right, up, forward;
  double focal;  // pixels from the eye to the image plane
  double cx, cy;
};

View makeView(const Camera &camera, int width, int height) {
  View v;
  v.eye = camera.position;
  v.forward = normalised(sub(camera.target, camera.position));
  // With the target on the eye there is no direction to normalise, so the view falls back to
  // looking down negative z.
  if (dot(v.forward, v.forward) == 0) v.forward = {0, 0, -1};
  // Looking almost straight up or down, the cross product with the y axis would shrink towards
  // zero and leave no usable right vector, so z serves as the up reference there.
  Vec3 worldUp = std::abs(v.forward[1]) > 0.999 ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
  v.right = normalised(cross(v.forward, worldUp));
  v.up = cross(v.right, v.forward);
  // The clamp keeps the tangent positive and finite. The angle spans the image's height: at 90
  // degrees and 480 rows, focal is 240 / tan(45 degrees) = 240 pixels.
  const double fov = std::clamp(camera.fieldOfView, 1.0, 170.0) * 3.14159265358979323846 / 180.0;
  v.focal = 0.5 * height / std::tan(fov / 2);
  v.cx = 0.5 * width;
  v.cy = 0.5 * height;
  return v;
}

struct ScreenPoint {
  double x, y, depth;  // depth along the view direction; <= near means behind the camera
};

constexpr double kNear = 1e-3;

// Divides by the distance along the view direction, with y negated because rows count downwards.
// With focal 240, a point 2 ahead and 1 to the right lands 240 * 1 / 2 = 120 pixels right of the
// centre. At or before kNear the division is skipped and x and y mean nothing, so callers must
// look at depth first.
ScreenPoint project(const View &v, const Vec3 &p) {
  const Vec3 d = sub(p, v.eye);
  const double z = dot(d, v.forward);
  if (z <= kNear) return {0, 0, z};
  return {v.cx + v.focal * dot(d, v.right) / z, v.cy - v.focal * dot(d, v.up) / z, z};
}

void background(Image &img, const RenderSettings &s) {
  if (!s.background || s.background->width <= 0 || s.background->height <= 0) return;
  const Image &bg = *s.background;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // Stretches the background to the image by taking the nearest lower source pixel: with 100
      // source columns over 200, column 150 reads column 75. The product is formed in 64 bits
      // because two widths multiplied may not fit an int.
      const int bx = std::min(bg.width - 1, static_cast<int>(std::int64_t{x} * bg.width / img.width));
      const int by = std::min(bg.height - 1, static_cast<int>(std::int64_t{y} * bg.height / img.height));
      const std::size_t i = img.index(x, y), j = bg.index(bx, by);
      img.red[i] = bg.red[j];
      img.green[i] = bg.green[j];
      img.blue[i] = bg.blue[j];
      img.alpha[i] = bg.hasAlpha() ? bg.alpha[j] : 1.0f;
    }
}

// A triangle as drawn: its corners on the screen and their shaded colours.
struct ScreenTriangle {
  ScreenPoint a, b, c;
  std::array<std::array<float, 3>, 3> colour;
  bool drawn = false;  // false: a corner lies behind the camera
};

// The pixel rows a triangle may cover, clipped to the image, or none (y0 > y1).
struct Rows {
  int y0 = 1, y1 = 0;
};

Rows rowsOf(const ScreenTriangle &t, int height) {
  const double top = std::floor(std::min({t.a.y, t.b.y, t.c.y}));
  const double bottom = std::ceil(std::max({t.a.y, t.b.y, t.c.y}));
  if (!(bottom >= 0 && top <= height - 1)) return {};
  return {static_cast<int>(std::max(0.0, top)), static_cast<int>(std::min(height - 1.0, bottom))};
}

struct Raster {
  Image &img;
  // Holds 1/z per pixel, so larger is nearer and the starting value 0 stands for infinitely far.
  std::vector<double> depth;

  // Gouraud shading: the three corners' colours are blended across the triangle. Only
  // the rows from `first` to `last` are drawn: each band of rows takes the triangles in
  // the same order, so that every pixel sees the same depth tests as in one pass.
  void triangle(const ScreenTriangle &t, int first, int last) {
    const ScreenPoint &a = t.a, &b = t.b, &c = t.c;
    const auto &colour = t.colour;
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0 || !std::isfinite(area)) return;
    // The pixel bounds, clipped to the image before they become integers: a corner far
    // off the image (a point moved a long way) does not fit an int.
    const double left = std::floor(std::min({a.x, b.x, c.x}));
    const double right = std::ceil(std::max({a.x, b.x, c.x}));
    const double top = std::floor(std::min({a.y, b.y, c.y}));
    const double bottom = std::ceil(std::max({a.y, b.y, c.y}));
    if (!(right >= 0 && bottom >= 0 && left <= img.width - 1 && top <= img.height - 1)) return;
    const int x0 = static_cast<int>(std::max(0.0, left));
    const int x1 = static_cast<int>(std::min(img.width - 1.0, right));
    const int y0 = std::max(first, static_cast<int>(std::max(0.0, top)));
    const int y1 = std::min(last, static_cast<int>(std::min(img.height - 1.0, bottom)));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
        const double w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
        const double w2 = 1.0 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        // Perspective-correct depth: interpolate 1/z across the screen.
        const double invZ = w0 / a.depth + w1 / b.depth + w2 / c.depth;
        const std::size_t i = img.index(x, y);
        if (invZ <= depth[i]) continue;
        depth[i] = invZ;
        img.red[i] = static_cast<float>(w0 * colour[0][0] + w1 * colour[1][0] + w2 * colour[2][0]);
        img.green[i] = static_cast<float>(w0 * colour[0][1] + w1 * colour[1][1] + w2 * colour[2][1]);
        img.blue[i] = static_cast<float>(w0 * colour[0][2] + w1 * colour[1][2] + w2 * colour[2][2]);
        img.alpha[i] = 1.0f;
      }
  }
};

// The picture in bands of rows, each band's triangles in the order they were made; the
// workers take bands in turn until none is left.
struct Bands {
  static constexpr int kRows = 8;
  Raster *raster = nullptr;
  const std::vector<ScreenTriangle> *triangles = nullptr;
  std::vector<std::vector<std::uint32_t>> of;  // per band, its triangles
  std::atomic<std::size_t> next{0};

  void draw(std::size_t band) {
    const int first = static_cast<int>(band) * kRows, last = first + kRows - 1;
    for (std::uint32_t t : of[band]) raster->triangle((*triangles)[t], first, last);
  }
  static void work(void *data, int) {
    auto &bands = *static_cast<Bands *>(data);
    for (std::size_t b = bands.next.fetch_add(1); b < bands.of.size(); b = bands.next.fetch_add(1)) bands.draw(b);
  }
};

// `direction` is the light's, normalised once for the picture.
std::array<float, 3> shade(const Vec3 &normal, const Vec3 &direction, const Light &light,
                           const std::array<float, 3> &base) {
  const double diffuse = std::max(0.0, -dot(normal, direction)) * light.intensity;
  const double k = 0.15 + 0.85 * diffuse;
  std::array<float, 3> out;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(std::clamp(base[i] * light.colour[i] * k, 0.0, 1.0));
  return out;
}

// Calls body(begin, end) over [0, n) in chunks, on the settings' workers when given.
template <class Body>
void forChunks(const RenderSettings &s, std::size_t n, std::size_t chunk, Body &&body) {
  struct Work {
    Body *body;
    std::size_t n, chunk;
    std::atomic<std::size_t> next{0};
  } work{&body, n, chunk};
  auto job = [](void *data, int) {
    auto &w = *static_cast<Work *>(data);
    for (std::size_t b = w.next.fetch_add(1); b * w.chunk < w.n; b = w.next.fetch_add(1))
      (*w.body)(b * w.chunk, std::min(w.n, (b + 1) * w.chunk));
  };
  const std::size_t chunks = (n + chunk - 1) / chunk;
  if (s.parallel && s.threads > 1 && chunks > 1)
    s.parallel(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(s.threads), chunks)), job, &work);
  else
    job(&work, 0);
}

constexpr std::size_t kPolygonsPerChunk = 1024;

bool drawable(PolygonList::Polygon poly, std::size_t points) {
  if (poly.size() < 3) return false;
  bool inRange = true;
  for (auto i : poly) inRange = inRange && i < points;
  return inRange;
}

// Each point's normal: the sum of the normals of the faces around it, weighted by their
// area, so that a curved surface shades smoothly across its faces. The faces' normals
// are worked out on the workers; each point's sum is then made in the faces' order, so
// that it comes out the same.
std::vector<Vec3> pointNormals(const RenderObject &obj, const RenderSettings &s) {
  const std::size_t points = obj.points.size();
  std::vector<Vec3> faces(obj.polygons.size(), Vec3{0, 0, 0});
  forChunks(s, obj.polygons.size(), kPolygonsPerChunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) {
      const auto poly = obj.polygons[p];
      if (!drawable(poly, points)) continue;
      Vec3 n{0, 0, 0};
      for (std::size_t k = 1; k + 1 < poly.size(); ++k)
        n = add(
            n, cross(sub(obj.points[poly[k]], obj.points[poly[0]]), sub(obj.points[poly[k + 1]], obj.points[poly[0]])));
      faces[p] = n;
    }
  });
  std::vector<Vec3> normals(points, Vec3{0, 0, 0});
  for (std::size_t p = 0; p < obj.polygons.size(); ++p) {
    const auto poly = obj.polygons[p];
    if (!drawable(poly, points)) continue;
    for (auto i : poly) normals[i] = add(normals[i], faces[p]);
  }
  forChunks(s, points, 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) normals[i] = normalised(normals[i]);
  });
  return normals;
}

// One polygon's triangles (a fan from its first corner), shaded and projected, into
// `out`; a triangle reaching behind the camera is marked not drawn.
void polygonTriangles(const RenderObject &obj, PolygonList::Polygon poly, const std::vector<Vec3> &normals,
                      const View &view, const Vec3 &lightDirection, const Light &light, ScreenTriangle *out) {
  const Vec3 p0 = add(obj.points[poly[0]], obj.offset);
  for (std::size_t k = 1; k + 1 < poly.size(); ++k) {
    const std::uint32_t corner[3] = {poly[0], poly[k], poly[k + 1]};
    const Vec3 p1 = add(obj.points[corner[1]], obj.offset);
    const Vec3 p2 = add(obj.points[corner[2]], obj.offset);
    const Vec3 face = normalised(cross(sub(p1, p0), sub(p2, p0)));
    // Two-sided: a face seen from behind is lit as seen from the front.
    const double facing = dot(face, sub(view.eye, p0)) < 0 ? -1.0 : 1.0;
    ScreenTriangle &t = out[k - 1];
    for (int c = 0; c < 3; ++c) {
      Vec3 n = normals[corner[c]];
      if (dot(n, n) == 0) n = face;
      if (dot(n, face) < 0) n = {-n[0], -n[1], -n[2]};  // keep the point's normal on the face's side
      const auto &base = obj.pointColours.size() == obj.points.size() ? obj.pointColours[corner[c]] : obj.colour;
      t.colour[c] = shade({n[0] * facing, n[1] * facing, n[2] * facing}, lightDirection, light, base);
    }
    t.a = project(view, p0);
    t.b = project(view, p1);
    t.c = project(view, p2);
    t.drawn = !(t.a.depth <= kNear || t.b.depth <= kNear || t.c.depth <= kNear);
  }
}

}  // namespace

Image renderScene(std::span<const RenderObject> objects, const Camera &camera, const Light &light,
                  const RenderSettings &s) {
  Image img(s.width, s.height, s.backgroundColour[0], s.backgroundColour[1], s.backgroundColour[2], 1.0f);
  background(img, s);
  if (img.pixels() == 0) return img;
  const View view = makeView(camera, img.width, img.height);
  Raster raster{img, std::vector<double>(img.red.size(), 0.0)};
  std::vector<ScreenTriangle> triangles;
  const Vec3 lightDirection = normalised(light.direction);

  // Every object's triangles in order, made on the workers: each polygon's go to the
  // places its predecessors leave them.
  for (const auto &obj : objects) {
    const std::vector<Vec3> normals = pointNormals(obj, s);
    std::vector<std::size_t> first(obj.polygons.size() + 1, triangles.size());
    for (std::size_t p = 0; p < obj.polygons.size(); ++p)
      first[p + 1] = first[p] + (drawable(obj.polygons[p], obj.points.size()) ? obj.polygons[p].size() - 2 : 0);
    triangles.resize(first.back());
    forChunks(s, obj.polygons.size(), kPolygonsPerChunk, [&](std::size_t begin, std::size_t end) {
      for (std::size_t p = begin; p < end; ++p)
        if (first[p + 1] > first[p])
          polygonTriangles(obj, obj.polygons[p], normals, view, lightDirection, light, &triangles[first[p]]);
    });
  }
  Bands bands;
  bands.raster = &raster;
  bands.triangles = &triangles;
  bands.of.resize(static_cast<std::size_t>((img.height + Bands::kRows - 1) / Bands::kRows));
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    if (!triangles[t].drawn) continue;
    const Rows rows = rowsOf(triangles[t], img.height);
    for (int b = rows.y0 / Bands::kRows; rows.y0 <= rows.y1 && b <= rows.y1 / Bands::kRows; ++b)
      bands.of[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(t));
  }
  if (s.parallel && s.threads > 1)
    s.parallel(std::min(s.threads, static_cast<int>(bands.of.size())), &Bands::work, &bands);
  else
    Bands::work(&bands, 0);
  return img;
}

}  // namespace zq
