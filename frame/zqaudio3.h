/* zqaudio3, the audio library: opens sound files as wave objects and serves windows of
 * their samples as unsigned 8-bit values.
 *
 * SoundRig imports it by name (libzqaudio3.so, found next to the module through its
 * RPATH). The module's startup calls AudioStartUp and its shutdown AudioShutDown; in
 * between, instances open waves with AudioOpenWave and use two words of each wave
 * object: close (word 7) and sample range (word 8). Every call comes from the host's one
 * thread, [host thread]; the library takes no locks.
 *
 * A wave is the whole sound decoded at open and mixed to mono; after the open the library
 * touches no file and allocates nothing for that wave, so sample range is safe and cheap
 * to call at every channel evaluation. */
#ifndef ZQAUDIO3_H
#define ZQAUDIO3_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

/* What AudioOpenWave writes through its status pointer. */
#define ZQ_AUDIO_OPENED 0    /* the wave was opened */
#define ZQ_AUDIO_NO_FILE 1   /* the file is missing or cannot be read */
#define ZQ_AUDIO_NOT_SOUND 2 /* the file is not a sound the library can decode */
#define ZQ_AUDIO_NO_MEMORY 3 /* the decoded sound does not fit in memory */
#define ZQ_AUDIO_NO_NAME 4   /* the file name was null or empty */

/* The 8-bit level of silence in a sample window. */
#define ZQ_AUDIO_SILENCE 128

/* A wave object. The library owns it from AudioOpenWave until its close operation (or
 * AudioShutDown); the caller keeps the pointer and passes it back as the first argument
 * of both operations. The record is a run of pointer-sized words; words 0 to 6 belong to
 * the library and are neither read nor written by callers. */
typedef struct AudioWave {
  void *reserved[7]; /* words 0-6: the library's own */

  /* word 7: releases the wave; the caller must not use the pointer afterwards. Called
   * exactly once per wave, by whoever opened it. A second close, or a pointer that is
   * not a live wave, is recorded by the library as a violation and otherwise ignored;
   * the record of a closed wave stays readable for that (for the last 4096 closed). */
  void (*close)(struct AudioWave *wave);

  /* word 8: fills buffer[0 .. count-1] with the sound at count evenly spaced times:
   * element k is at startMs + k * (endMs - startMs) / count milliseconds into the sound,
   * so element 16 of 32 lies at the middle of the window. Each element is the level of
   * the sound at the sample whose interval holds that time, not the waveform: the root
   * mean square of the mono sound over the 10 milliseconds centred on that sample, times
   * the square root of 2 so that a full-scale sine reads 1, held to at most 1, as the
   * unsigned byte 128 + round(127 x level), halves away from zero. ZQ_AUDIO_SILENCE
   * (128) is silence and 255 full scale; a level never reads below 128. Samples beyond
   * full scale count as full scale and NaN as silence. Times before 0 or past the end
   * read as silence, and so do the parts of a 10-millisecond window that fall outside
   * the sound, so a sound fades in and out over 5 milliseconds.
   * The multiplier is never written: levels are absolute, so the caller's 1.0 stands
   * (it may be null). Gives the number of elements written: count, or 0 when count is
   * not positive, buffer is null or wave is not a live wave (the last one is recorded
   * as a violation). No allocation, no file access. [after AudioOpenWave] */
  int32_t (*sampleRange)(struct AudioWave *wave, int32_t startMs, int32_t endMs, int32_t count,
                         uint8_t *buffer, float *multiplier);
} AudioWave;

/* Starts the library. Called once by SoundRig's startup, before any wave is opened;
 * gives 1. Waves may also be opened without it (the library needs no set-up), so a
 * missing start-up is harmless. */
int32_t AudioStartUp(void);

/* Stops the library. Called once by SoundRig's shutdown, after its instances are gone.
 * Every wave still open is recorded as a violation (it was leaked) and its sound is
 * released; a later close of such a wave is recorded like a second close. The library
 * may be started and used again. */
void AudioShutDown(void);

/* Opens a sound file (WAV, AIFF, FLAC, Ogg Vorbis and every other format libsndfile
 * reads, any sample format) and decodes it whole into memory, mixed to mono. mode is 0
 * (other values are reserved and treated as 0). status may be null; otherwise one of the
 * ZQ_AUDIO_ codes is written through it. fileName is zero-terminated and is copied.
 * Gives the new wave, owned by the library until its close operation, or null when the
 * file cannot be opened or decoded; then nothing stays open. [any time] */
AudioWave *AudioOpenWave(int32_t mode, int32_t *status, const char *fileName);

ZQ_STATIC_ASSERT(offsetof(AudioWave, close) == 7 * sizeof(void *), "close is word 7");
ZQ_STATIC_ASSERT(offsetof(AudioWave, sampleRange) == 8 * sizeof(void *), "sample range is word 8");
#if ZQ_ILP32
ZQ_STATIC_ASSERT(sizeof(AudioWave) == 36, "AudioWave is nine words");
ZQ_STATIC_ASSERT(offsetof(AudioWave, close) == 28, "close is word 7");
ZQ_STATIC_ASSERT(offsetof(AudioWave, sampleRange) == 32, "sample range is word 8");
#endif

ZQ_EXTERN_C_END

#endif
