/* The options panel's values, as the value panel reads and writes them by id: Offset and
 * Scale as doubles, Axis as an int32. */
#include <string.h>

#include "texture_driver.h"

/* What getValue hands back; valid until its next call. Offset and Scale share one. */
static double valueBuffer;
static int32_t axisBuffer;

const void *getValue(void *instance, uint32_t id) {
  const TextureDriver *driver = (const TextureDriver *)instance;
  if (!driver) return NULL;
  switch (id) {
    case PANEL_ID_OFFSET: valueBuffer = driver->offset; return &valueBuffer;
    case PANEL_ID_SCALE: valueBuffer = driver->scale; return &valueBuffer;
    case PANEL_ID_AXIS: axisBuffer = driver->axis; return &axisBuffer;
    default: return NULL;
  }
}

/* Stores the value and nothing else: the change callback tells the host. The result is 1
 * after Offset and Scale and 0 after Axis, as the host expects of this panel. An axis
 * other than 0, 1 or 2 is refused and the instance keeps its own, since the evaluations
 * index three-component vectors with it; a null value is refused like an unknown id. */
int32_t setValue(void *instance, uint32_t id, const void *value) {
  TextureDriver *driver = (TextureDriver *)instance;
  if (!driver || !value) return 0;
  switch (id) {
    case PANEL_ID_OFFSET: memcpy(&driver->offset, value, sizeof driver->offset); return 1;
    case PANEL_ID_SCALE: memcpy(&driver->scale, value, sizeof driver->scale); return 1;
    case PANEL_ID_AXIS: {
      int32_t axis;
      memcpy(&axis, value, sizeof axis);
      if (axis >= 0 && axis <= 2) driver->axis = axis;
      return 0;
    }
    default: return 0;
  }
}
