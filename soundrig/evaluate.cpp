/* The channel evaluation: the smoothed amplitude of the sound around the channel's time,
 * scaled, plus the offset, added to the channel's incoming value. No allocation and no
 * transcendental function here: the kernel is precomputed in the instance. */
#include <stdint.h>

#include "audio_driver.h"

/* The latest window start that still has its end within a 32-bit millisecond count. */
#define AUDIO_LAST_START ((double)(INT32_MAX - AUDIO_WINDOW_MS))

/* The window starts 10 ms before the channel's time (moved by timeOffset), but never
 * before the sound's start. NaN times read as the start. */
static int32_t WindowStart(double timeOffset, double time) {
  double t = (timeOffset + time) * 1000.0 - AUDIO_WINDOW_MS / 2.0;
  if (!(t > 0.0)) t = 0.0;
  if (t > AUDIO_LAST_START) t = AUDIO_LAST_START;
  return (int32_t)t;
}

/* The window's samples around the centre, weighted: the centre by weights[0], the pair i
 * places either side by weights[i]. Sample 0 never takes part. */
static double Smoothed(const AudioDriverInstance *driver) {
  const uint8_t *s = driver->samples;
  const float *w = driver->weights;
  double a = (double)w[0] * ((s[AUDIO_CENTRE] - 128) * AUDIO_LEVEL_STEP);
  for (int i = 1; i < AUDIO_TAPS; ++i)
    a = a + (double)w[i] * (s[AUDIO_CENTRE - i] - 128) * AUDIO_LEVEL_STEP +
        (double)w[i] * (s[AUDIO_CENTRE + i] - 128) * AUDIO_LEVEL_STEP;
  return a;
}

void AudioDriverEvaluate(void *instance, const ChannelEvalRecord *access) {
  AudioDriverInstance *driver = (AudioDriverInstance *)instance;
  if (!driver || !access) return;
  float multiplier = 1.0f;
  double amplitude = 0.0;

  /* A copied or loaded name opens here; a file that cannot be opened is tried again at
   * the next evaluation. */
  if (!driver->wave && driver->fileName[0]) {
    int32_t status = 0;
    driver->wave = AudioOpenWave(0, &status, driver->fileName);
  }
  if (driver->wave) {
    const int32_t start = WindowStart(driver->timeOffset, access->time);
    driver->wave->sampleRange(driver->wave, start, start + AUDIO_WINDOW_MS, AUDIO_WINDOW,
                              driver->samples, &multiplier);
    if (driver->filterStrength > 0.0f)
      amplitude = Smoothed(driver);
    else
      amplitude = (driver->samples[AUDIO_CENTRE] - 128) * AUDIO_LEVEL_STEP;
    amplitude = amplitude * multiplier;
  }
  const double result = driver->scale * amplitude + driver->offset + access->value;
  if (access->setValue) access->setValue(access->channel, result);
}
