/* The smoothing kernel: a Gaussian of the distance from the centre, shifted down so that
 * the first weight outside the kernel (at distance count) would be zero, and normalised so
 * that the centre weight plus twice the side weights is one. The wider the strength, the
 * flatter the kernel. */
#include <math.h>

#include "audio_driver.h"

/* The centre sample alone. */
static void CentreOnly(int32_t count, float *weights) {
  weights[0] = 1.0f;
  for (int32_t i = 1; i < count; ++i) weights[i] = 0.0f;
}

/* Every one of the 2 count - 1 taps alike: the limit of the Gaussian as it widens. */
static void Flat(int32_t count, float *weights) {
  const float each = (float)(1.0 / (2.0 * count - 1.0));
  for (int32_t i = 0; i < count; ++i) weights[i] = each;
}

/* A strength that is not above zero (zero, negative, NaN) gives the centre sample alone,
 * which is what the evaluation uses for such strengths. A strength so large (or infinite)
 * that every shifted weight is zero, whose sum is then zero, gives the flat kernel. */
void BuildSmoothingKernel(float strength, int32_t count, float *weights) {
  if (!weights || count <= 0) return;
  if (!(strength > 0.0f)) {
    CentreOnly(count, weights);
    return;
  }
  const double s = (double)strength;
  const float tail = (float)exp(-((double)count * count) / s);
  for (int32_t i = 0; i < count; ++i) {
    weights[i] = (float)(exp(-((double)i * i) / s) - (double)tail);
    /* Only the rounding of the tail to single precision can push a weight under zero
     * (for huge strengths, where the Gaussian is all but flat). */
    if (weights[i] < 0.0f) weights[i] = 0.0f;
  }
  double sum = weights[0];
  for (int32_t i = 1; i < count; ++i) sum += 2.0 * weights[i];
  const float total = (float)sum;
  if (total == 1.0f) return;
  if (!(total > 0.0f) || isinf(total)) {
    Flat(count, weights);
    return;
  }
  for (int32_t i = 0; i < count; ++i) weights[i] = weights[i] / total;
}
