/* "Instance Update", a single function: (class name, instance) tells the host that the
 * handler instance's output changed, so it evaluates again. Gives 0 when the notice was
 * taken. [host thread, after activation; the instance must be live] */
#ifndef ZQ_INSTANCE_UPDATE_H
#define ZQ_INSTANCE_UPDATE_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_INSTANCE_UPDATE "Instance Update"

typedef int32_t (*InstanceUpdateFunc)(const char *className, void *instance);

ZQ_EXTERN_C_END

#endif
