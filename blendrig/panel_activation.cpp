/* The "DisplacementInterface" activation of "ZQ_MorphMixer": the host's way to the
 * mixer panel of an instance. */
#include "panel.h"
#include "zq_activation.h"

static const ServiceRequest PanelRequests[] = {
    {ZQ_INFO_MESSAGES, &MixerInfo, 0},
};

static const ActivationPlan PanelPlan = {PanelRequests, ZQ_COUNT_OF(PanelRequests), NULL, NULL};

int32_t MixerInterfaceActivate(int32_t version, ServiceLookup lookup, void *record) {
  int32_t result = ActivateServices(version, lookup, &PanelPlan);
  if (result != ZQ_ACTIVATE_READY) return result;
  InterfaceRecord *panel = (InterfaceRecord *)record;
  panel->panel = NULL;
  panel->options = OpenMixerPanel;
  panel->reserved3 = NULL;
  return ZQ_ACTIVATE_READY;
}
