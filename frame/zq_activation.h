/* The activation protocol every server follows.
 *
 *   1. A version other than ZQ_HOST_VERSION gives ZQ_ACTIVATE_BAD_VERSION at once:
 *      nothing is looked up, written or reported.
 *   2. The services are looked up one by one in the order given, each with
 *      ServiceLookup(name, 0), and each result is stored in its module-wide reference
 *      before it is tested (so a null result is stored too).
 *   3. At the first null result the activation reports it, where its request says so,
 *      through slot 1 of "Info Messages" with "Can't get global" and the service's name,
 *      and gives ZQ_ACTIVATE_MISSING: later services are not looked up and the record is
 *      left as the host gave it.
 *   4. Otherwise it gives ZQ_ACTIVATE_READY and the caller fills its record.
 *
 * Header-only, so that a module links nothing for it. */
#ifndef ZQ_ACTIVATION_H
#define ZQ_ACTIVATION_H

#include <string.h>

#include "zq_info_messages.h"
#include "zq_module.h"

ZQ_EXTERN_C_BEGIN

typedef struct ServiceRequest {
  const char *name; /* the lookup name */
  /* The module-wide variable that keeps the result: any object or function pointer
   * variable; the result is copied into it as a pointer. */
  void *reference;
  int report; /* non-zero: a missing service is reported before giving up */
} ServiceRequest;

typedef struct ActivationPlan {
  const ServiceRequest *requests;
  int count;
  /* The module-wide "Info Messages" reference reports go through, read when a report is
   * due (so a plan may look that service up itself first); null or holding null: no
   * report is possible and the failure is only returned. */
  const InfoMessages *const *report;
  /* Where the ServiceLookup function itself is kept, before any lookup; or null. */
  ServiceLookup *keepLookup;
} ActivationPlan;

static inline int32_t ActivateServices(int32_t version, ServiceLookup lookup,
                                       const ActivationPlan *plan) {
  int i;
  if (version != ZQ_HOST_VERSION) return ZQ_ACTIVATE_BAD_VERSION;
  if (plan->keepLookup) *plan->keepLookup = lookup;
  for (i = 0; i < plan->count; ++i) {
    const ServiceRequest *want = &plan->requests[i];
    void *found = lookup(want->name, 0);
    memcpy(want->reference, &found, sizeof found);
    if (found) continue;
    if (want->report && plan->report && *plan->report && (*plan->report)->error)
      (*plan->report)->error("Can't get global", want->name);
    return ZQ_ACTIVATE_MISSING;
  }
  return ZQ_ACTIVATE_READY;
}

ZQ_EXTERN_C_END

#endif
