/* "Texture Functions": procedural textures the host keeps and evaluates for a module.
 *
 * A module creates a texture with a value type and a name, hands it the module's own user
 * data, and later asks the host for the texture's value at a sample point (a SamplePoint,
 * zq_eval.h). The host owns the texture's layers and their settings; the texture editor
 * ("Texture Editor", zq_texture_editor.h) changes them, and the texture saves and loads
 * its own data through the instance's streams. A null texture handle is accepted by every
 * slot and does nothing. Every slot: [host thread]; each says in which state. */
#ifndef ZQ_TEXTURE_H
#define ZQ_TEXTURE_H

#include "zq_eval.h"
#include "zq_stream.h"
#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_TEXTURE_FUNCTIONS "Texture Functions"

/* Value types of create (slot 3). */
#define ZQ_TEXTURE_COLOUR 1 /* red, green, blue in output[0..2]; the weight is the result */
#define ZQ_TEXTURE_SCALAR 3 /* one value in output[0] */

typedef struct TextureFunctions {
  void *reserved0;
  void *reserved1;
  void *reserved2;
  /* slot 3: a new texture of that value type (ZQ_TEXTURE_COLOUR or ZQ_TEXTURE_SCALAR),
   * called by a handler's create. The host copies the name. context is null from every
   * module of ours; userData is given back by slot 19 and never read by the host. The
   * texture belongs to the caller until slot 4. Null when the host cannot make it (an
   * unknown value type, no memory). [after activation] */
  ZqTextureID (*create)(int32_t valueType, const char *name, void *context, void *userData);
  /* slot 4: destroys the texture; the handle is dead afterwards. Called once per texture
   * by the owner's destroy. [after activation] */
  void (*destroy)(ZqTextureID texture);
  /* slot 5: makes `to` a copy of `from`: value type, name, layers and time. `to` keeps
   * its handle and its user data. Null, or an error text owned by the host. [inside the
   * instance's copy] */
  const char *(*copy)(ZqTextureID to, ZqTextureID from);
  /* slot 6: brings the texture to a time (seconds) and frame before evaluations, e.g.
   * after an edit; closed by slot 7. [after create] */
  void (*setTime)(ZqTextureID texture, double time, int32_t frame);
  /* slot 7: ends what slot 6 began. [after slot 6] */
  void (*endUpdate)(ZqTextureID texture);
  /* slot 8: reads the texture's own data, which slot 9 wrote, from the current position
   * of an instance's load stream. A stream without that data leaves the texture as it
   * was; damaged data is read as far as it makes sense and never trusted beyond it.
   * Null, or an error text owned by the host. [inside the instance's load] */
  const char *(*load)(ZqTextureID texture, const LoadStream *stream);
  /* slot 9: writes the texture's own data at the current position of an instance's save
   * stream, as one sub-block. Null, or an error text owned by the host. [inside the
   * instance's save] */
  const char *(*save)(ZqTextureID texture, const SaveStream *stream);
  /* slot 10: evaluates the texture at a sample point. The host reads the sample and never
   * writes it. output must hold ZQ_TEXTURE_OUTPUT_DOUBLES doubles (zq_eval.h): a scalar
   * texture writes output[0], a colour texture output[0..2]; nothing else is written.
   * Gives the weight that the caller's own value keeps against the texture's: 1.0 where
   * the texture covers nothing, 0.0 where it covers fully. A dead or null texture writes
   * nothing and gives 1.0. Runs per pixel: it allocates nothing. [after create] */
  double (*evaluate)(ZqTextureID texture, const SamplePoint *sample, double *output);
  void *reserved11;
  void *reserved12;
  void *reserved13;
  void *reserved14;
  void *reserved15;
  void *reserved16;
  void *reserved17;
  void *reserved18;
  /* slot 19: the user data given to create (the module's instance), or null. [after
   * create, e.g. inside a texture-editor event] */
  void *(*userData)(ZqTextureID texture);
} TextureFunctions;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(TextureFunctions, create) == 12, "create is slot 3");
ZQ_STATIC_ASSERT(offsetof(TextureFunctions, destroy) == 16, "destroy is slot 4");
ZQ_STATIC_ASSERT(offsetof(TextureFunctions, copy) == 20, "copy is slot 5");
ZQ_STATIC_ASSERT(offsetof(TextureFunctions, setTime) == 24, "set time is slot 6");
ZQ_STATIC_ASSERT(offsetof(TextureFunctions, endUpdate) == 28, "end of update is slot 7");
ZQ_STATIC_ASSERT(offsetof(TextureFunctions, load) == 32, "load is slot 8");
ZQ_STATIC_ASSERT(offsetof(TextureFunctions, save) == 36, "save is slot 9");
ZQ_STATIC_ASSERT(offsetof(TextureFunctions, evaluate) == 40, "evaluate is slot 10");
ZQ_STATIC_ASSERT(offsetof(TextureFunctions, userData) == 76, "user data is slot 19");
ZQ_STATIC_ASSERT(sizeof(TextureFunctions) == 80, "slots 0 to 19");
#endif

ZQ_EXTERN_C_END

#endif
