#include "scene_parts.hpp"

#include <cmath>

#include "worker_pool.hpp"
#include "zqhost/evaluation.hpp"
#include "zqhost/render.hpp"

namespace zq {

namespace {

// An item's heading, pitch and bank (degrees) as one matrix: bank about Z first, then
// pitch about X, then heading about Y, each right-handed.
class Rotation {
 public:
  explicit Rotation(const std::array<double, 3> &hpb) : identity_(hpb == std::array<double, 3>{0, 0, 0}) {
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const double ch = std::cos(hpb[0] * kRadians), sh = std::sin(hpb[0] * kRadians);
    const double cp = std::cos(hpb[1] * kRadians), sp = std::sin(hpb[1] * kRadians);
    const double cb = std::cos(hpb[2] * kRadians), sb = std::sin(hpb[2] * kRadians);
    // Ry(h) * Rx(p) * Rz(b)
    m_ = {{{ch * cb + sh * sp * sb, -ch * sb + sh * sp * cb, sh * cp},
           {cp * sb, cp * cb, -sp},
           {-sh * cb + ch * sp * sb, sh * sb + ch * sp * cb, ch * cp}}};
  }
  std::array<double, 3> operator()(const std::array<double, 3> &p) const {
    if (identity_) return p;
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r) out[r] = m_[r][0] * p[0] + m_[r][1] * p[1] + m_[r][2] * p[2];
    return out;
  }

 private:
  std::array<std::array<double, 3>, 3> m_{};
  bool identity_;
};

}  // namespace

// The displaced objects drawn where their items stand, as the camera sees them, then
// the image filters over the picture. Gives the time spent in the filters.
double SceneRun::render(std::int32_t frame, FrameResult &out) {
  std::vector<std::vector<Vec3>> scaled(objects_.size());
  std::vector<RenderObject> objects;
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const Object &obj = *objects_[o];
    const Item &item = host_.scene().at(hostItems_[obj.item]);
    scaled[o] = out.objects[o];
    const Rotation turn(poses_[obj.item].rotation);
    for (auto &p : scaled[o]) {
      for (int k = 0; k < 3; ++k) p[k] *= item.second[k];
      p = turn(p);
    }
    objects.push_back({scaled[o], obj.polygons, item.position, scene_.items[obj.item].colour, obj.colours});
  }
  Camera camera;
  Light light;
  for (std::size_t i = scene_.items.size(); i-- > 0;) {
    const ItemDoc &doc = scene_.items[i];
    if (doc.kind == ItemKind::Camera) camera = {host_.scene().at(hostItems_[i]).position, doc.target, doc.fieldOfView};
    if (doc.kind == ItemKind::Light) light = {doc.direction, poses_[i].intensity, {1, 1, 1}};
  }
  RenderSettings rs;
  rs.width = scene_.width;
  rs.height = scene_.height;
  rs.background = background_ ? &*background_ : nullptr;
  rs.threads = settings_.threads;
  rs.parallel = [this](int workers, WorkerPool::Job job, void *data) {
    if (!pool_) pool_ = std::make_unique<WorkerPool>();
    pool_->run(workers, job, data);
  };
  const auto tr = Clock::now();
  out.image = renderScene(objects, camera, light, rs);
  out.renderSeconds = seconds(tr);
  const auto tf = Clock::now();
  for (const auto &f : filters_) out.image = runFilter(f->handler, out.image, frame).image;
  out.filterSeconds = seconds(tf);
  return out.filterSeconds;
}

}  // namespace zq
