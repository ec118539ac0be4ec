/* "Info Messages": texts shown to the user. Each operation takes two texts, shown
 * together; the host copies them. Every slot: [host thread, any time after activation]. */
#ifndef ZQ_INFO_MESSAGES_H
#define ZQ_INFO_MESSAGES_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_INFO_MESSAGES "Info Messages"

typedef struct InfoMessages {
  void (*info)(const char *first, const char *second);    /* slot 0: a notice */
  void (*error)(const char *first, const char *second);   /* slot 1: an error */
  void (*warning)(const char *first, const char *second); /* slot 2: a warning */
} InfoMessages;

ZQ_EXTERN_C_END

#endif
