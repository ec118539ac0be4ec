/* "File Request 2", a single function: (request code, request record) asks the user for a
 * file name, the way the host does it (a dialog, a script, its command line, a question
 * on a terminal), and gives 0 when the request completed.
 *
 * The caller owns the record and every text and buffer it points to; the host writes only
 * `result` and the buffer it points to, and keeps nothing after the call returns.
 * [host thread, after activation; the host may answer from a dialog before it returns] */
#ifndef ZQ_FILE_REQUEST_H
#define ZQ_FILE_REQUEST_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_FILE_REQUEST_2 "File Request 2"

/* Request codes. */
#define ZQ_FILE_REQUEST_LOAD 3 /* the name of an existing file to read */

/* Results other than 0. */
#define ZQ_FILE_REQUEST_CANCELLED 1  /* the user cancelled; the record is unchanged */
#define ZQ_FILE_REQUEST_BAD_RECORD 2 /* a null record or result buffer, or a size below 1 */
#define ZQ_FILE_REQUEST_TOO_LONG 3   /* the chosen name does not fit the result buffer */
#define ZQ_FILE_REQUEST_BAD_CODE 4   /* a request code the host does not serve */

/* The request record: nine words. */
typedef struct FileRequestRecord {
  int32_t version;      /* word 0: 1 */
  int32_t flags;        /* word 1: 0 */
  const char *title;    /* word 2: the request's title, e.g. "Load Audio" */
  const char *fileType; /* word 3: the kind of file asked for, e.g. "Audio" */
  const char *folder;   /* word 4: where to start looking; "" or null: the host's choice */
  const char *baseName; /* word 5: the name chosen before, offered first; may be "" */
  /* word 6: the caller's buffer for the answer, its first character set to 0. When the
   * request completes (result 0) the host has written the chosen name, terminated, into
   * the buffer and left this word pointing at it; or set this word to null when the
   * request completed without a name. */
  char *result;
  int32_t resultSize; /* word 7: the size of the buffer in bytes, terminator included */
  int32_t reserved8;  /* word 8: 0 */
} FileRequestRecord;

typedef int32_t (*FileRequestFunc)(int32_t code, FileRequestRecord *request);

#if ZQ_ILP32
ZQ_STATIC_ASSERT(sizeof(FileRequestRecord) == 36, "the request record is nine words");
ZQ_STATIC_ASSERT(offsetof(FileRequestRecord, title) == 8, "title is word 2");
ZQ_STATIC_ASSERT(offsetof(FileRequestRecord, fileType) == 12, "file type is word 3");
ZQ_STATIC_ASSERT(offsetof(FileRequestRecord, baseName) == 20, "current name is word 5");
ZQ_STATIC_ASSERT(offsetof(FileRequestRecord, result) == 24, "result buffer is word 6");
ZQ_STATIC_ASSERT(offsetof(FileRequestRecord, resultSize) == 28, "buffer size is word 7");
#endif

ZQ_EXTERN_C_END

#endif
