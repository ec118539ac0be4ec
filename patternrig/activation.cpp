/* The three handler activations: one shape, differing only in the callbacks they install.
 * "Info Messages" is required although no callback calls it; neither missing service is
 * reported. And the one interface activation of all three kinds, which runs the texture
 * mapping options panel. */
#include "zq_activation.h"

#include "texture_driver.h"

typedef void *(*CreateFunc)(void *, ZqItemID, const char **);
typedef void (*DestroyFunc)(void *);
typedef uint32_t (*FlagsFunc)(void *);

/* Looks the services up and fills the instance table and the flags slot, which the three
 * handler records keep at the same places (slots 0 and 3). Slot 2 is the caller's. */
static int32_t ActivateHandler(int32_t version, ServiceLookup lookup, void *record,
                               CreateFunc create, DestroyFunc destroy, FlagsFunc flags) {
  static const ServiceRequest requests[] = {
      {ZQ_INFO_MESSAGES, &PatternInfo, 0},
      {ZQ_TEXTURE_FUNCTIONS, &PatternTextures, 0},
  };
  static const ActivationPlan plan = {requests, ZQ_COUNT_OF(requests), NULL, NULL};
  int32_t result = ActivateServices(version, lookup, &plan);
  if (result != ZQ_ACTIVATE_READY) return result;

  ChannelHandlerRecord *handler = (ChannelHandlerRecord *)record;
  InstanceHooks *inst = handler->inst;
  if (inst) { /* a host without an instance table gets the other slots still */
    inst->create = create;
    inst->destroy = destroy;
    inst->copy = DriverCopy;
    inst->load = DriverLoad;
    inst->save = DriverSave;
    inst->describe = DriverDescribe;
  }
  handler->flags = flags;
  return ZQ_ACTIVATE_READY;
}

int32_t TextureChannelActivate(int32_t version, ServiceLookup lookup, void *record) {
  int32_t result =
      ActivateHandler(version, lookup, record, ChannelCreate, ChannelDestroy, ChannelFlags);
  if (result == ZQ_ACTIVATE_READY) ((ChannelHandlerRecord *)record)->evaluate = ChannelEvaluate;
  return result;
}

int32_t TextureMotionActivate(int32_t version, ServiceLookup lookup, void *record) {
  int32_t result =
      ActivateHandler(version, lookup, record, MotionCreate, MotionDestroy, DriverFlags);
  if (result == ZQ_ACTIVATE_READY) ((ItemMotionHandlerRecord *)record)->evaluate = MotionEvaluate;
  return result;
}

int32_t TextureFilterActivate(int32_t version, ServiceLookup lookup, void *record) {
  int32_t result =
      ActivateHandler(version, lookup, record, FilterCreate, FilterDestroy, DriverFlags);
  if (result == ZQ_ACTIVATE_READY) ((ImageFilterHandlerRecord *)record)->process = FilterProcess;
  return result;
}

/* The interface of every kind: makes sure the texture editor knows the three clients,
 * then runs the options panel for the instance in slot 0. Nothing is written into the
 * record: the panel is shown through "ZQPanelServices" instead of being handed over. A
 * missing service is not reported. */
int32_t TextureDriverInterface(int32_t version, ServiceLookup lookup, void *record) {
  static const ServiceRequest requests[] = {
      {ZQ_TEXTURE_EDITOR, &PatternTextureEditor, 0},
      {ZQ_XPANEL, &PatternXPanel, 0},
      {ZQ_PANEL_SERVICES, &PatternPanels, 0},
      {ZQ_INSTANCE_UPDATE, &PatternInstanceUpdate, 0},
  };
  static const ActivationPlan plan = {requests, ZQ_COUNT_OF(requests), NULL, NULL};
  int32_t result = ActivateServices(version, lookup, &plan);
  if (result != ZQ_ACTIVATE_READY) return result;

  SubscribeEditorEntries();
  const InterfaceRecord *iface = (const InterfaceRecord *)record;
  if (iface) buildTexturePanel((TextureDriver *)iface->instance);
  return ZQ_ACTIVATE_READY;
}
