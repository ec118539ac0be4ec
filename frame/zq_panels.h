/* "ZQPanelServices": the host's option panels. A module creates a titled panel, adds
 * controls to it by control class, opens it for the user and destroys it when done.
 *
 * The control class "XPanelControl" embeds a value panel of the "ZQXPanel" service, named
 * by a description record (PanelControlDesc). The embedded value panel then belongs to the
 * control: destroying the options panel closes it too.
 *
 * The panel belongs to the module that created it, from create to destroy.
 * Every slot: [host thread, after activation]. */
#ifndef ZQ_PANELS_H
#define ZQ_PANELS_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_PANEL_SERVICES "ZQPanelServices"

/* Control classes of add control (slot 8). */
#define ZQ_PANEL_CTL_XPANEL "XPanelControl" /* embeds a value panel; desc: PanelControlDesc */

/* Description kinds (word 0 of a PanelControlDesc). */
#define ZQ_PANEL_DESC_XPANEL 20 /* word 3 is the value panel to embed (null: an empty one) */

/* Flags of open (slot 2). */
#define ZQ_PANEL_OPEN_MODAL 0x2   /* open returns once the user has closed the panel */
#define ZQ_PANEL_OPEN_BUTTONS 0x4 /* the panel shows a row of closing buttons */

/* The description of a control. The host copies what it needs when the control is added,
 * so a module may reuse one record for every panel it builds. Words the kind does not
 * name must be zero. */
typedef struct PanelControlDesc {
  int32_t kind;          /* word 0: ZQ_PANEL_DESC_XPANEL */
  const void *reserved1; /* word 1 */
  const void *reserved2; /* word 2 */
  ZqXPanelID xpanel;     /* word 3: the value panel an "XPanelControl" embeds, or null */
  const void *reserved4; /* words 4 to 7 */
  const void *reserved5;
  const void *reserved6;
  const void *reserved7;
} PanelControlDesc;

typedef struct PanelFuncs PanelFuncs;

struct PanelFuncs {
  /* slot 0: a new, closed panel titled `title` (copied): (title, this table itself).
   * Gives the panel, owned by the caller until slot 1, or null when the host cannot make
   * one. */
  ZqPanelID (*create)(const char *title, const PanelFuncs *services);
  /* slot 1: destroys the panel with its controls (and the value panels they embed); the
   * handle is dead afterwards. A null panel does nothing. */
  void (*destroy)(ZqPanelID panel);
  /* slot 2: shows the panel with the ZQ_PANEL_OPEN_ flags. With ZQ_PANEL_OPEN_MODAL it
   * returns once the user has closed it: every edit the user made has reached the
   * module's callbacks by then. Gives 1 when the panel was shown, 0 otherwise. */
  int32_t (*open)(ZqPanelID panel, int32_t flags);
  void *reserved3;
  void *reserved4;
  void *reserved5;
  void *reserved6;
  void *reserved7;
  /* slot 8: adds a control of a control class (ZQ_PANEL_CTL_), described by `desc` (read
   * during the call), under `label` (copied). Gives the control, owned by the panel, or
   * null when the class is unknown, the description does not fit the class, or the panel
   * is not live. */
  ZqControlID (*addControl)(ZqPanelID panel, const char *controlClass, const PanelControlDesc *desc,
                            const char *label);
};

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(PanelControlDesc, xpanel) == 12, "the value panel is word 3");
ZQ_STATIC_ASSERT(sizeof(PanelControlDesc) == 32, "a description is eight words");
ZQ_STATIC_ASSERT(offsetof(PanelFuncs, destroy) == 4, "destroy is slot 1");
ZQ_STATIC_ASSERT(offsetof(PanelFuncs, open) == 8, "open is slot 2");
ZQ_STATIC_ASSERT(offsetof(PanelFuncs, addControl) == 32, "add control is slot 8");
#endif

ZQ_EXTERN_C_END

#endif
