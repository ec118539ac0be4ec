/* "ZQXPanel": the host's value panel. A module describes a form of labelled controls with
 * static tables, hands the panel two callbacks that read and write the values of one
 * instance by control id, and gives the panel back to the host (an interface's
 * InterfaceRecord slot 1) or embeds it in a "ZQPanelServices" panel. The host draws the
 * panel, reads each value through get and, when the user edits one, writes it through set.
 *
 * The panel belongs to the host from creation on: a module never destroys it. Tables,
 * texts and hint lists handed to the panel must outlive it (modules pass static data);
 * the panel keeps pointers to them, it does not copy them.
 *
 * Items: id 0 is the panel as a whole; every other id is a control of the panel, named by
 * the control table or added by a hint. Each item may carry a label and one pointer of
 * user data.
 *
 * Every slot, and every callback a module hands the panel (get, set, button, change):
 * [host thread, after activation, while the panel lives]. */
#ifndef ZQ_XPANEL_H
#define ZQ_XPANEL_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_XPANEL "ZQXPanel"

/* Panel kinds for create. A form: one row per control, label beside value. */
#define ZQ_XPANEL_FORM 1

/* Control types (the third word of a control row). A control's value is exchanged in the
 * representation of its data row's type (below). */
#define ZQ_XCTL_FLOAT "float"       /* a number field */
#define ZQ_XCTL_DISTANCE "distance" /* a number field shown as a distance in metres */
#define ZQ_XCTL_INTEGER "integer"   /* a whole-number field */
#define ZQ_XCTL_CHOICE "iChoice"    /* a pop-up of choice strings; the value is the index */
#define ZQ_XCTL_STRING "string"     /* a text field */
#define ZQ_XCTL_BUTTON "vButton"    /* a push button; shows no value */

/* Data types (the third word of a data row), and how get and set pass the value:
 * "float" and "distance" as a pointer to a double, "integer" as a pointer to an int32,
 * "string" as a pointer to a zero-terminated text. */
#define ZQ_XDATA_FLOAT "float"
#define ZQ_XDATA_DISTANCE "distance"
#define ZQ_XDATA_INTEGER "integer"
#define ZQ_XDATA_STRING "string"

/* One row of the control table: three words (id, label, control type). The table ends
 * with a row of three zero words. */
typedef struct XPanelControl {
  uint32_t id;       /* the control's id; never 0 */
  const char *label; /* shown beside the control */
  const char *type;  /* one of the ZQ_XCTL_ types */
} XPanelControl;

/* One row of the data table: three words (id, name, data type), ended by a zero row. A
 * control without a data row carries no value. */
typedef struct XPanelData {
  uint32_t id;      /* the id of the control that shows the value */
  const char *name; /* the value's name */
  const char *type; /* one of the ZQ_XDATA_ types */
} XPanelData;

/* get (instance, id): a pointer to the current value of id in the representation of its
 * data type, or null when the instance has no such value. The pointer belongs to the
 * module and only needs to stay valid until the next get of any panel: the host copies
 * the value at once. */
typedef const void *(*XPanelGetFunc)(void *instance, uint32_t id);

/* set (instance, id, value): stores the new value of id, passed as get gives it. The
 * value belongs to the host and lives for the call. Gives 1 when the id was handled, 0
 * otherwise; the host reads the value back through get either way.
 *
 * A 0 does not mean the value was refused: a module's set may give 0 for a value it took,
 * because that is what the host expects of the control (PatternRig's "Axis" stores the
 * axis and gives 0). So the host never undoes or repeats an edit on a 0; what get gives
 * afterwards is the value the control shows. */
typedef int32_t (*XPanelSetFunc)(void *instance, uint32_t id, const void *value);

/* A button's callback, named by a ZQ_XHINT_BUTTON hint: (panel, id of the button pressed).
 * Its result is the module's own (the host records it, it does not act on it). */
typedef int32_t (*XPanelButtonFunc)(ZqXPanelID panel, uint32_t id);

/* Event codes of the change callback. */
#define ZQ_XPANEL_EVENT_CHANGED 2 /* the user edited a value; set has stored it */

/* The change callback, named by a ZQ_XHINT_CHANGE hint: (panel, id of the control
 * concerned, the value as the user entered it (host-owned, valid for the call), event
 * code). Called after set, for every value the user edits. */
typedef void (*XPanelChangeFunc)(ZqXPanelID panel, uint32_t id, const void *value, int32_t event);

/* Hint lists. A hint list is an array of pointer-sized words (intptr_t), since a word that
 * holds an address (a text, a function, a list of choice strings) is pointer-sized on a
 * 64-bit build; on a 32-bit build every word is 32 bits, as the host's ABI has it.
 *
 * Each hint is a tag word followed by its argument words; the list ends with a 0 tag. A
 * tag word holds ZQ_XHINT_MARK in its top byte, the hint code in bits 8 to 23, and in the
 * low byte the number of argument words that follow; when the low byte also has
 * ZQ_XHINT_ZERO_ENDED set, its low seven bits count the fixed arguments, and those are
 * followed by a run of words ended by a 0 word. A host skips hints whose code it does not
 * know by their argument count, and stops reading at a word that is not a tag. */
typedef intptr_t XPanelHint;

#define ZQ_XHINT_MARK 0x3Du
#define ZQ_XHINT_ZERO_ENDED 0x80u
#define ZQ_XHINT_TAG(code, args)                                                  \
  ((XPanelHint)((uint32_t)ZQ_XHINT_MARK << 24 | ((uint32_t)(code)&0xFFFFu) << 8 | \
                ((uint32_t)(args)&0xFFu)))
#define ZQ_XHINT_CODE(tag) (((uint32_t)(tag) >> 8) & 0xFFFFu)
#define ZQ_XHINT_ARGS(tag) ((uint32_t)(tag)&0xFFu)
#define ZQ_XHINT_IS_TAG(tag) ((((uint32_t)(tag) >> 24) & 0xFFu) == ZQ_XHINT_MARK)

/* Hint codes and their arguments. */
#define ZQ_XHINT_LABEL 0x000B   /* (id, label text, 0): the label of item id (0: the panel) */
#define ZQ_XHINT_CONTROL 0x000D /* (id, control type, 0): adds control id, with no data row */
#define ZQ_XHINT_CHANGE 0x000F  /* (XPanelChangeFunc): the panel reports edits to it */
#define ZQ_XHINT_GROUP 0x0066   /* (id, id, ..., 0): the controls shown together on one row */
#define ZQ_XHINT_CHOICES 0x0145 /* (id, null-ended array of texts, 0): choices of id */
#define ZQ_XHINT_BUTTON 0x015F  /* (id, XPanelButtonFunc): pressing button id calls it */

/* The tag words exactly as modules write them. */
#define ZQ_XHINT_LABEL_TAG ZQ_XHINT_TAG(ZQ_XHINT_LABEL, 3)                       /* 0x3D000B03 */
#define ZQ_XHINT_CONTROL_TAG ZQ_XHINT_TAG(ZQ_XHINT_CONTROL, 3)                   /* 0x3D000D03 */
#define ZQ_XHINT_CHANGE_TAG ZQ_XHINT_TAG(ZQ_XHINT_CHANGE, 1)                     /* 0x3D000F01 */
#define ZQ_XHINT_GROUP_TAG ZQ_XHINT_TAG(ZQ_XHINT_GROUP, ZQ_XHINT_ZERO_ENDED | 1) /* 0x3D006681 */
#define ZQ_XHINT_CHOICES_TAG ZQ_XHINT_TAG(ZQ_XHINT_CHOICES, 3)                   /* 0x3D014503 */
#define ZQ_XHINT_BUTTON_TAG ZQ_XHINT_TAG(ZQ_XHINT_BUTTON, 2)                     /* 0x3D015F02 */

/* The "ZQXPanel" table. Slots 0, 1, 3, 8 and 9 are the host's and not called by modules.
 * A call with a handle that is not a live panel does nothing (and gives null). */
typedef struct XPanelFuncs {
  void *reserved0;
  void *reserved1;
  /* slot 2: creates a panel of that kind (ZQ_XPANEL_FORM) over the control table: gives
   * its handle, owned by the host, or null when no panel can be made (an unknown kind, a
   * null table, no memory). The table must outlive the panel. [host thread, after activation] */
  ZqXPanelID (*create)(int32_t kind, const XPanelControl *controls);
  void *reserved3;
  /* slot 4: hands over the data table and the two callbacks through which the panel
   * reads and writes its values. The table must outlive the panel. [host thread, live panel] */
  void (*describe)(ZqXPanelID panel, const XPanelData *data, XPanelGetFunc get, XPanelSetFunc set);
  /* slot 5: applies a hint list to item id (0: the whole panel; the hints themselves
   * name the items they concern). Texts, choice lists and functions named by the hints
   * must outlive the panel. [host thread, live panel] */
  void (*hints)(ZqXPanelID panel, uint32_t id, const XPanelHint *hints);
  /* slot 6: the user data stored for item id with slot 7, or null when none is stored.
   * [host thread, live panel] */
  void *(*itemData)(ZqXPanelID panel, uint32_t id);
  /* slot 7: stores one pointer of user data for item id, replacing any before; the host
   * never dereferences it. [host thread, live panel] */
  void (*setItemData)(ZqXPanelID panel, uint32_t id, void *data);
  void *reserved8;
  void *reserved9;
  /* slot 10: the instance get and set receive as their first argument, from now on.
   * [host thread, live panel] */
  void (*bind)(ZqXPanelID panel, void *instance);
} XPanelFuncs;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(sizeof(XPanelControl) == 12, "a control row is three words");
ZQ_STATIC_ASSERT(offsetof(XPanelControl, label) == 4, "label is word 1");
ZQ_STATIC_ASSERT(offsetof(XPanelControl, type) == 8, "control type is word 2");
ZQ_STATIC_ASSERT(sizeof(XPanelData) == 12, "a data row is three words");
ZQ_STATIC_ASSERT(offsetof(XPanelData, type) == 8, "data type is word 2");
ZQ_STATIC_ASSERT(sizeof(XPanelHint) == 4, "a hint word is 32 bits");
ZQ_STATIC_ASSERT(offsetof(XPanelFuncs, create) == 8, "create is slot 2");
ZQ_STATIC_ASSERT(offsetof(XPanelFuncs, describe) == 16, "data table is slot 4");
ZQ_STATIC_ASSERT(offsetof(XPanelFuncs, hints) == 20, "hints is slot 5");
ZQ_STATIC_ASSERT(offsetof(XPanelFuncs, itemData) == 24, "item data is slot 6");
ZQ_STATIC_ASSERT(offsetof(XPanelFuncs, setItemData) == 28, "set item data is slot 7");
ZQ_STATIC_ASSERT(offsetof(XPanelFuncs, bind) == 40, "bind instance is slot 10");
#endif
ZQ_STATIC_ASSERT(sizeof(XPanelHint) == sizeof(void *), "a hint word holds an address");
ZQ_STATIC_ASSERT(ZQ_XHINT_LABEL_TAG == 0x3D000B03, "label tag");
ZQ_STATIC_ASSERT(ZQ_XHINT_CONTROL_TAG == 0x3D000D03, "added control tag");
ZQ_STATIC_ASSERT(ZQ_XHINT_CHANGE_TAG == 0x3D000F01, "change callback tag");
ZQ_STATIC_ASSERT(ZQ_XHINT_GROUP_TAG == 0x3D006681, "group tag");
ZQ_STATIC_ASSERT(ZQ_XHINT_CHOICES_TAG == 0x3D014503, "choice strings tag");
ZQ_STATIC_ASSERT(ZQ_XHINT_BUTTON_TAG == 0x3D015F02, "button callback tag");

ZQ_EXTERN_C_END

#endif
