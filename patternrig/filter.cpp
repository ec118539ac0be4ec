/* The texture filter: a colour texture laid over the rendered image. The image covers a
 * square of side 1/scale across the instance's axis at depth `offset`, anchored at the
 * corner (-0.5, +0.5); every pixel is blended with the texture's colour by the weight the
 * texture gives back. */
#include "texture_driver.h"

/* The texture-space components that follow the image's columns and rows, per axis. */
static const int32_t horizontalAxisOf[3] = {1, 2, 0};
static const int32_t verticalAxisOf[3] = {2, 0, 1};

/* Makes the output equal to the input. A buffer the host cannot give (an image without
 * alpha, say) is passed over; the others are still copied. The host's operations are
 * read into locals once: the record is the host's, and every call could change it as far
 * as the compiler knows, so reading them through it would load them again per pixel. */
static void CopyPass(const FilterEvalRecord *image) {
  const int32_t width = image->width;
  void (*const setRGB)(int32_t, int32_t, const float *) = image->setRGB;
  void (*const setAlpha)(int32_t, int32_t, float) = image->setAlpha;
  for (int32_t y = 0; y < image->height; ++y) {
    const float *red = image->getLine(ZQ_BUFFER_RED, y);
    const float *green = image->getLine(ZQ_BUFFER_GREEN, y);
    const float *blue = image->getLine(ZQ_BUFFER_BLUE, y);
    const float *alpha = image->getLine(ZQ_BUFFER_ALPHA, y);
    const bool copyColour = red && green && blue && setRGB;
    const bool copyAlpha = alpha && setAlpha;
    if (copyColour && copyAlpha) {
      for (int32_t x = 0; x < width; ++x) {
        const float rgb[3] = {red[x], green[x], blue[x]};
        setRGB(x, y, rgb);
        setAlpha(x, y, alpha[x]);
      }
    } else if (copyColour) {
      for (int32_t x = 0; x < width; ++x) {
        const float rgb[3] = {red[x], green[x], blue[x]};
        setRGB(x, y, rgb);
      }
    } else if (copyAlpha) {
      for (int32_t x = 0; x < width; ++x) setAlpha(x, y, alpha[x]);
    }
  }
}

/* One row of the blend. The sample record carries over from the previous pixel; only the
 * members that follow the pixel are written again. */
static void BlendRow(const TextureDriver *driver, const FilterEvalRecord *image, int32_t y,
                     float sx, float sy, int32_t axis, SamplePoint *sample) {
  const float *red = image->getLine(ZQ_BUFFER_RED, y);
  const float *green = image->getLine(ZQ_BUFFER_GREEN, y);
  const float *blue = image->getLine(ZQ_BUFFER_BLUE, y);
  const int32_t width = image->width;
  if (width <= 0 || !red || !green || !blue) return;
  /* In double: the row, the 32-bit step and 0.5 widened before they are combined. */
  const double v = 0.5 - (double)y * (double)sy;
  const int32_t across = horizontalAxisOf[axis];
  const int32_t up = verticalAxisOf[axis];
  const double spot = (double)(1 / width); /* whole-number quotient: 1.0 only for W = 1 */
  double (*const evaluate)(ZqTextureID, const SamplePoint *, double *) = driver->funcs->evaluate;
  void (*const setRGB)(int32_t, int32_t, const float *) = image->setRGB;
  const ZqTextureID texture = driver->texture;
  for (int32_t x = 0; x < width; ++x) {
    const float r = red[x], g = green[x], b = blue[x];
    const double h = (double)x * (double)sx - 0.5;
    sample->wPos[across] = h;
    sample->oPos[across] = h;
    sample->wPos[up] = v;
    sample->oPos[up] = v;
    sample->spotSize = spot;
    sample->wNorm[axis] = 1.0;
    sample->oNorm[axis] = 1.0;
    sample->axis = axis;
    sample->sampleAxis = axis;
    sample->axisCoord = (b + g + r) * 0.33333;
    double output[ZQ_TEXTURE_OUTPUT_DOUBLES] = {r, g, b, 0.0};
    const double u = evaluate(texture, sample, output);
    const float rgb[3] = {(float)(r * u + output[0] * (1.0 - u)),
                          (float)(g * u + output[1] * (1.0 - u)),
                          (float)(b * u + output[2] * (1.0 - u))};
    setRGB(x, y, rgb);
  }
}

void FilterProcess(void *instance, const FilterEvalRecord *image) {
  const TextureDriver *driver = (const TextureDriver *)instance;
  if (!driver || !image) return;
  evalFrame = image->frame;
  if (!image->getLine) return; /* nothing can be read */
  CopyPass(image);

  const int32_t width = image->width, height = image->height;
  if (height <= 0) return;
  const int32_t axis = SampleAxis(driver);
  SamplePoint sample;
  initSamplePoint(&sample);
  sample.wPos[axis] = driver->offset;
  sample.oPos[axis] = driver->offset;
  float sx = 0.0f, sy = 0.0f;
  if (width > 0) {
    const double scale = driver->scale != 0.0 ? driver->scale : 1.0;
    sx = (float)(1.0 / (width * scale));
    sy = (float)(1.0 / (height * scale));
  }
  const bool canBlend = image->setRGB && driver->funcs && driver->funcs->evaluate;
  for (int32_t y = 0; y < height; ++y) {
    if (canBlend) BlendRow(driver, image, y, sx, sy, axis, &sample);
  }
}
