/* The two activations: the audio channel handler and its interface (the panel). */
#include "zq_activation.h"

#include "audio_driver.h"
#include "zq_texture.h"

const InfoMessages *infoMessages;
void *textureFunctions;
InstanceUpdateFunc instanceUpdate;
FileRequestFunc fileRequest;
const XPanelFuncs *xpanelFuncs;

/* "Texture Functions" is required although nothing here calls it: a host without it gets
 * no audio channel. Neither missing service is reported. */
int32_t AudioChannelActivate(int32_t version, ServiceLookup lookup, void *record) {
  static const ServiceRequest requests[] = {
      {ZQ_INFO_MESSAGES, &infoMessages, 0},
      {ZQ_TEXTURE_FUNCTIONS, &textureFunctions, 0},
  };
  static const ActivationPlan plan = {requests, 2, NULL, NULL};
  int32_t result = ActivateServices(version, lookup, &plan);
  if (result != ZQ_ACTIVATE_READY || !record) return result;

  ChannelHandlerRecord *handler = (ChannelHandlerRecord *)record;
  InstanceHooks *inst = handler->inst;
  if (inst) {
    inst->create = AudioDriverCreate;
    inst->destroy = AudioDriverDestroy;
    inst->copy = AudioDriverCopy;
    inst->load = AudioDriverLoad;
    inst->save = AudioDriverSave;
    inst->describe = AudioDriverDescribe;
  }
  handler->evaluate = AudioDriverEvaluate;
  handler->flags = AudioDriverFlags;
  return ZQ_ACTIVATE_READY;
}

/* Missing services are reported through the "Info Messages" reference the handler
 * activation stored; without one the failure is only returned. A panel that cannot be
 * built still leaves the activation ready, with no panel. */
int32_t AudioInterfaceActivate(int32_t version, ServiceLookup lookup, void *record) {
  static const ServiceRequest requests[] = {
      {ZQ_INSTANCE_UPDATE, &instanceUpdate, 1},
      {ZQ_FILE_REQUEST_2, &fileRequest, 1},
  };
  static const ActivationPlan plan = {requests, 2, &infoMessages, NULL};
  int32_t result = ActivateServices(version, lookup, &plan);
  if (result != ZQ_ACTIVATE_READY || !record) return result;

  InterfaceRecord *panel = (InterfaceRecord *)record;
  panel->panel = BuildAudioPanel(lookup, (AudioDriverInstance *)panel->instance);
  panel->options = NULL;
  panel->reserved3 = NULL;
  return ZQ_ACTIVATE_READY;
}
