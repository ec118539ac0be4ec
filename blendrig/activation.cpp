/* The "DisplacementHandler" activation of "ZQ_MorphMixer": looks the services up and
 * fills the host's handler record. */
#include "mixer.h"
#include "zq_activation.h"

// These globals are shared by every mixer instance, and the request table holds the addresses of
// four of them for ActivateServices to work with. MixerActivate installs the callbacks only once
// that call reports ready.
ServiceLookup MixerLookup;
const InfoMessages *MixerInfo;
const SceneObjects *MixerSceneObjects;
InstanceUpdateFunc MixerInstanceUpdate;
const AnimationEnvelopes *MixerEnvelopes;
char MixerMessage[MIXER_MESSAGE_SIZE];

static const ServiceRequest MixerRequests[] = {
    {ZQ_INFO_MESSAGES, &MixerInfo, 0},
    {ZQ_SCENE_OBJECTS, &MixerSceneObjects, 1},
    {ZQ_INSTANCE_UPDATE, &MixerInstanceUpdate, 1},
    {ZQ_ENVELOPES, &MixerEnvelopes, 1},
};

// The count follows the table's length, so a new request row needs no change here.
static const ActivationPlan MixerPlan = {MixerRequests, ZQ_COUNT_OF(MixerRequests), &MixerInfo,
                                         &MixerLookup};

int32_t MixerActivate(int32_t version, ServiceLookup lookup, void *record) {
  int32_t result = ActivateServices(version, lookup, &MixerPlan);
  // Any other result goes back to the host unchanged, before record is cast or written.
  if (result != ZQ_ACTIVATE_READY) return result;
  DisplacementHandlerRecord *handler = &((HandlerRecord *)record)->displacement;
  // inst, item and frame are pointers already in the record, so they must point to writable
  // tables; evaluate and flags are set directly in it.
  handler->inst->create = MixerCreate;
  handler->inst->destroy = MixerDestroy;
  handler->inst->copy = MixerCopy;
  handler->inst->load = MixerLoad;
  handler->inst->save = MixerSave;
  handler->inst->describe = MixerDescribe;
  handler->item->useItems = MixerItemQuery;
  handler->item->changeID = MixerChangeIDs;
  handler->frame->init = MixerInit;
  handler->frame->cleanup = MixerCleanup;
  handler->frame->newTime = MixerNewTime;
  handler->evaluate = MixerEvaluate;
  handler->flags = MixerFlags;
  return ZQ_ACTIVATE_READY;
}
