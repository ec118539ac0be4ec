/* "Texture Editor": the host's editor for procedural textures ("Texture Functions").
 *
 * A module subscribes as a client of the editor once per kind of texture it owns, opens
 * the editor on one of its textures, and hears through its event callback when the user
 * changed a texture. The entry belongs to the module from subscribe to release.
 * Every slot, and the event callback: [host thread]. */
#ifndef ZQ_TEXTURE_EDITOR_H
#define ZQ_TEXTURE_EDITOR_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_TEXTURE_EDITOR "Texture Editor"

/* Event codes of a client's callback. */
#define ZQ_TEXTURE_EDITOR_CHANGED 1 /* the user changed the texture's settings */

/* A client's event callback: (the texture the event is about, a value of the host's that
 * clients ignore, the event code). Gives 1. Called by the host at any time while the entry
 * is subscribed, never after its release. */
typedef int32_t (*TextureEditorEvent)(ZqTextureID texture, void *unused, int32_t event);

typedef struct TextureEditor {
  /* slot 0: subscribes a client of the editor: (client name, flags, 0, null, null, event
   * callback). The host copies the name. Gives the entry, or null when the host cannot
   * make one. [after activation] */
  ZqEditorEntryID (*subscribe)(const char *clientName, uint32_t flags, int32_t reserved,
                               const void *reserved1, const void *reserved2,
                               TextureEditorEvent onEvent);
  /* slot 1: releases an entry; its callback is not called again and the handle is dead.
   * Called once per entry by its owner. A null entry does nothing. [after subscribe] */
  void (*release)(ZqEditorEntryID entry);
  /* slot 2: opens the editor on a texture for a client: (entry, texture, window title or
   * null for the host's own). The title is copied. [after subscribe, e.g. from a panel] */
  void (*open)(ZqEditorEntryID entry, ZqTextureID texture, const char *title);
} TextureEditor;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(TextureEditor, release) == 4, "release is slot 1");
ZQ_STATIC_ASSERT(offsetof(TextureEditor, open) == 8, "open is slot 2");
#endif

ZQ_EXTERN_C_END

#endif
