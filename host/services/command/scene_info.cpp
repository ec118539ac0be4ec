// "ZQSCENEINFO_GLOBAL": the scene's description as one record, rewritten from the scene
// at every lookup so that a module always reads the current frame rate.
#include <algorithm>

#include "zqhost/command.hpp"

namespace zq {

void SceneInfoServices::install(Host &host) {
  host_ = &host;
  refresh();
  host.services().addRecord(ZQ_SCENE_INFO, &record_, [this] { refresh(); });
}

const SceneInfo &SceneInfoServices::record() {
  refresh();
  return record_;
}

void SceneInfoServices::refresh() {
  const Scene &scene = host_->scene();
  record_ = SceneInfo{};
  record_.name = "";
  record_.fileName = "";
  record_.itemCount = static_cast<std::int32_t>(scene.items().size());
  record_.objectCount = static_cast<std::int32_t>(std::count_if(
      scene.items().begin(), scene.items().end(), [](const Item &i) { return i.kind == ItemKind::Object; }));
  record_.firstFrame = scene.firstFrame;
  record_.lastFrame = scene.lastFrame;
  record_.frameStep = 1;
  record_.currentFrame = scene.frame;
  record_.framesPerSecond = scene.framesPerSecond;
}

ZQ_HOST_SERVICE_SET(SceneInfoServices);

}  // namespace zq
