/* The two activations: the audio channel handler and its interface (the panel). */
#include "zq_activation.h"

#include "audio_driver.h"
#include "zq_texture.h"

const InfoMessages *AudioInfo;
void *AudioTextures;
InstanceUpdateFunc AudioInstanceUpdate;
FileRequestFunc AudioFileRequest;
const XPanelFuncs *AudioXPanel;

/* "Texture Functions" is required although nothing here calls it: a host without it gets
 * no audio channel. Neither missing service is reported. */
int32_t AudioChannelActivate(int32_t version, ServiceLookup lookup, void *record) {
  static const ServiceRequest requests[] = {
      {ZQ_INFO_MESSAGES, &AudioInfo, 0},
      {ZQ_TEXTURE_FUNCTIONS, &AudioTextures, 0},
  };
  static const ActivationPlan plan = {requests, ZQ_COUNT_OF(requests), NULL, NULL};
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
      {ZQ_INSTANCE_UPDATE, &AudioInstanceUpdate, 1},
      {ZQ_FILE_REQUEST_2, &AudioFileRequest, 1},
  };
  static const ActivationPlan plan = {requests, ZQ_COUNT_OF(requests), &AudioInfo, NULL};
  int32_t result = ActivateServices(version, lookup, &plan);
  if (result != ZQ_ACTIVATE_READY || !record) return result;

  InterfaceRecord *panel = (InterfaceRecord *)record;
  panel->panel = BuildAudioPanel(lookup, (AudioDriverInstance *)panel->instance);
  panel->options = NULL;
  panel->reserved3 = NULL;
  return ZQ_ACTIVATE_READY;
}
