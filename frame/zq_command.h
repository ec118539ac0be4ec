/* "ZQ Command Interface", a single function: (command text) asks the host to carry out
 * one of its own commands, as a person would from the host's command line.
 *
 * Commands are a word, a blank and the command's argument:
 *
 *   "GoToFrame N"  moves the scene to frame N (a decimal integer, may be negative); the
 *                  host then gives every displacement handler instance its new-time
 *                  notice, as it does when the user changes the frame.
 *
 * Gives 1 when the command was carried out, 0 for an unknown or malformed command (the
 * scene is then unchanged). The text is read during the call only. Looked up at each use
 * rather than kept, since the host may offer it only while a scene is open.
 * [host thread, after activation; never from inside an evaluation] */
#ifndef ZQ_COMMAND_H
#define ZQ_COMMAND_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_COMMAND_INTERFACE "ZQ Command Interface"

/* The command that moves the scene to a frame: "GoToFrame" followed by one blank and the
 * frame number. */
#define ZQ_COMMAND_GO_TO_FRAME "GoToFrame"

typedef int32_t (*CommandFunc)(const char *command);

ZQ_EXTERN_C_END

#endif
