/* "Channel Info": values of the host's animation channels and envelopes.
 * Every slot: [host thread, after activation]. */
#ifndef ZQ_CHANNEL_INFO_H
#define ZQ_CHANNEL_INFO_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_CHANNEL_INFO "Channel Info"

typedef struct ChannelInfo {
  void *reserved0;
  void *reserved1;
  void *reserved2;
  void *reserved3;
  void *reserved4;
  void *reserved5;
  void *reserved6;
  /* slot 7: (envelope, time in seconds) gives the envelope's value at that time (see
   * "Animation Envelopes" for the interpolation); 0.0 for an envelope that is not live. */
  double (*envelopeValue)(ZqEnvelopeID envelope, double time);
} ChannelInfo;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(ChannelInfo, envelopeValue) == 28, "envelope value is slot 7");
#endif

ZQ_EXTERN_C_END

#endif
