/* The host commands the key buttons send: a move of the scene to the frame of a time. */
#include <math.h>
#include <stdio.h>

#include "panel.h"
#include "zq_command.h"
#include "zq_scene_info.h"

#define MIXER_DEFAULT_FPS 30.0
#define MIXER_COMMAND_SIZE 48

double SceneFramesPerSecond(void) {
  const SceneInfo *info = MixerLookup ? (const SceneInfo *)MixerLookup(ZQ_SCENE_INFO, 0) : NULL;
  if (!info) return MIXER_DEFAULT_FPS;
  /* The scene's rate as it is, 0 and negative rates too; only a rate that is not a
   * number or infinite, with which the frame's arithmetic means nothing, counts as
   * missing. */
  const double fps = info->framesPerSecond;
  return isfinite(fps) ? fps : MIXER_DEFAULT_FPS;
}

int32_t FrameOfTime(double time, double fps) { return TruncateToInt32(fps * time + 0.5); }

void GoToTime(double time) {
  char command[MIXER_COMMAND_SIZE];
  snprintf(command, sizeof command, "%s %d", ZQ_COMMAND_GO_TO_FRAME,
           (int)FrameOfTime(time, SceneFramesPerSecond()));
  SendHostCommand(command);
}

int32_t SendHostCommand(const char *text) {
  if (!text || !*text || !MixerLookup) return 0;
  CommandFunc command = (CommandFunc)MixerLookup(ZQ_COMMAND_INTERFACE, 0);
  return command ? command(text) : 0;
}
