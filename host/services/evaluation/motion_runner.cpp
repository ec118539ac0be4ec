// The runner of one item-motion evaluation over the scene's items.
#include <array>
#include <cstdio>
#include <cstring>

#include "zqhost/errors.hpp"
#include "zqhost/evaluation.hpp"

namespace zq {
namespace {

// The evaluation in progress: getParam and setParam carry no item, so they act on this.
struct MotionRun {
  Host *host;
  MotionResult state;
  MotionRun *previous;
};
MotionRun *activeRun = nullptr;

// Points into the run's own copy, so reads and writes through it never reach the scene item. Null
// for any other parameter; both callers test for that.
std::array<double, 3> *parameter(MotionRun &run, std::int32_t param) {
  if (param == ZQ_ITEM_PARAM_POSITION) return &run.state.position;
  if (param == ZQ_ITEM_PARAM_SECOND) return &run.state.second;
  return nullptr;
}

void getParam(std::int32_t param, double time, double vector[3]) {
  MotionRun *run = activeRun;
  if (!run || !vector) return;
  ++run->state.getCalls;
  const std::array<double, 3> *p = parameter(*run, param);
  // A parameter the scene's items do not keep reads as zero. One memcpy of the whole
  // vector, as the mesh accessor copies a value: a module that loads two doubles at once
  // takes them from one store, not from two.
  static constexpr std::array<double, 3> kZero{};
  std::memcpy(vector, (p ? p : &kZero)->data(), sizeof kZero);
  if (run->host->trace().on())
    run->host->trace().record("MotionEvalRecord", 4,
                              {traced(param), traced(time), traced(vector[0]), traced(vector[1]), traced(vector[2])});
}

void setParam(std::int32_t param, const double vector[3]) {
  MotionRun *run = activeRun;
  if (!run || !vector) return;
  ++run->state.setCalls;
  if (run->host->trace().on())
    run->host->trace().record("MotionEvalRecord", 5,
                              {traced(param), traced(vector[0]), traced(vector[1]), traced(vector[2])});
  if (std::array<double, 3> *p = parameter(*run, param)) std::memcpy(p->data(), vector, 24);
}

}  // namespace

MotionResult runMotion(const HandlerInstance &handler, ZqItemID item, std::int32_t frame, double time) {
  Host &host = Host::current();
  if (!handler.evaluates()) throw HostError("runMotion: the handler record has no evaluate");
  const Item *it = host.scene().item(item);
  if (!it) throw HostError("runMotion: item " + handleText(item) + " is not in the scene");
  MotionRun run{&host, {it->position, it->second, 0, 0}, activeRun};
  MotionEvalRecord record{};
  record.item = item;
  record.frame = frame;
  record.time = time;
  record.getParam = &getParam;
  record.setParam = &setParam;
  activeRun = &run;
  handler.evaluate(record, frame);
  activeRun = run.previous;
  return run.state;
}

}  // namespace zq
