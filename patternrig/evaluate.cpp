/* The texture channel and the texture motion: one texture sample along the instance's
 * axis, scaled and offset, added to a channel's value or to one component of an item's
 * position. */
#include <string.h>

#include "texture_driver.h"

void initSamplePoint(SamplePoint *sample) {
  memset(sample, 0, sizeof *sample);
  for (int i = 0; i < 3; ++i) sample->size[i] = 1.0;
  for (int i = 0; i < 9; i += 3) {
    sample->xfrm[i] = 1.0;
    sample->ixfrm[i] = 1.0;
  }
}

/* The axis an evaluation indexes vectors with: load keeps it in range already, and this
 * keeps a damaged instance from reaching past a three-component vector. */
int32_t SampleAxis(const TextureDriver *driver) {
  if (driver->axis >= 0 && driver->axis <= 2) return driver->axis;
  return DefaultAxis(driver->kind);
}

/* The members channel and motion set besides the positions. */
static void SetAxisMembers(SamplePoint *sample, int32_t axis, double along) {
  sample->wNorm[axis] = 1.0;
  sample->oNorm[axis] = 1.0;
  sample->axis = axis;
  sample->sampleAxis = axis;
  sample->axisCoord = along;
  sample->spotSize = 0.001;
}

/* The texture's value: the first double of the output buffer, 0.0 when the texture writes
 * nothing. The buffer holds all the service may write, so nothing else of the caller's
 * can change. */
static double SampleValue(const TextureDriver *driver, const SamplePoint *sample) {
  double output[ZQ_TEXTURE_OUTPUT_DOUBLES];
  output[0] = 0.0;
  if (driver->funcs && driver->funcs->evaluate)
    driver->funcs->evaluate(driver->texture, sample, output);
  return output[0];
}

void ChannelEvaluate(void *instance, const ChannelEvalRecord *access) {
  const TextureDriver *driver = (const TextureDriver *)instance;
  if (!driver || !access) return;
  evalFrame = access->frame;
  evalTime = access->time;
  int32_t axis = SampleAxis(driver);
  SamplePoint sample;
  initSamplePoint(&sample);
  sample.wPos[axis] = access->time;
  sample.oPos[axis] = access->time;
  SetAxisMembers(&sample, axis, access->time);
  double v = SampleValue(driver, &sample);
  double result = v * driver->scale;
  result += driver->offset;
  result += access->value;
  if (access->setValue) access->setValue(access->channel, result);
}

void MotionEvaluate(void *instance, const MotionEvalRecord *access) {
  const TextureDriver *driver = (const TextureDriver *)instance;
  if (!driver || !access) return;
  SamplePoint sample;
  initSamplePoint(&sample);
  evalTime = access->time;
  double p[3] = {0.0, 0.0, 0.0};
  if (access->getParam) access->getParam(ZQ_ITEM_PARAM_SECOND, access->time, p);
  memcpy(sample.oPos, p, sizeof p);
  if (access->getParam) access->getParam(ZQ_ITEM_PARAM_POSITION, access->time, p);
  memcpy(sample.wPos, p, sizeof p);
  int32_t axis = SampleAxis(driver);
  SetAxisMembers(&sample, axis, p[axis]);
  double v = SampleValue(driver, &sample);
  p[axis] = driver->scale * v + driver->offset + p[axis];
  if (access->setParam) access->setParam(ZQ_ITEM_PARAM_POSITION, p);
}
