/* The "Texture Mapping options" panel: an options panel of the host's "ZQPanelServices"
 * holding one "XPanelControl", which shows a value panel of the "ZQXPanel" service over
 * the instance's Offset, Scale and Axis, with a "Texture" button that opens the
 * instance's texture in the host's texture editor. */
#include "texture_driver.h"

/* The options panel's title and the label of its one control: both are the texts the
 * host expects of this panel, kept exactly as they are. */
#define OPTIONS_PANEL_TITLE "Texture Mapping options"
#define OPTIONS_CONTROL_LABEL "Rozovodude"

static const XPanelControl controlTable[] = {
    {PANEL_ID_OFFSET, "Offset", ZQ_XCTL_DISTANCE},
    {PANEL_ID_SCALE, "Scale", ZQ_XCTL_DISTANCE},
    {PANEL_ID_AXIS, "Axis", ZQ_XCTL_CHOICE},
    {0, NULL, NULL},
};

/* The button has no row: it carries no value, only the instance as its item data. */
static const XPanelData dataTable[] = {
    {PANEL_ID_OFFSET, "Offset", ZQ_XDATA_DISTANCE},
    {PANEL_ID_SCALE, "Scale", ZQ_XDATA_DISTANCE},
    {PANEL_ID_AXIS, "Axis", ZQ_XDATA_INTEGER},
    {0, NULL, NULL},
};

static const char *const axisChoices[] = {"X", "Y", "Z", NULL};

static const XPanelHint hintList[] = {
    ZQ_XHINT_LABEL_TAG,           0,
    (XPanelHint) "Apply Texture", 0,
    ZQ_XHINT_CHOICES_TAG,         PANEL_ID_AXIS,
    (XPanelHint)axisChoices,      0,
    ZQ_XHINT_CONTROL_TAG,         PANEL_ID_TEXTURE,
    (XPanelHint)ZQ_XCTL_BUTTON,   0,
    ZQ_XHINT_LABEL_TAG,           PANEL_ID_TEXTURE,
    (XPanelHint) "Texture",       0,
    ZQ_XHINT_BUTTON_TAG,          PANEL_ID_TEXTURE,
    (XPanelHint)onApplyTexture,   ZQ_XHINT_CHANGE_TAG,
    (XPanelHint)onPanelChange,    0,
};

/* The description of the embedded value panel; the host copies it when the control is
 * added, so one record serves every panel. */
static PanelControlDesc embeddedPanelDesc;

/* The value panel over the instance, or null when the host cannot make one. */
static ZqXPanelID BuildValuePanel(TextureDriver *driver) {
  const XPanelFuncs *x = PatternXPanel;
  if (!x || !x->create) return NULL;
  ZqXPanelID panel = x->create(ZQ_XPANEL_FORM, controlTable);
  if (!panel) return NULL;
  if (x->hints) x->hints(panel, 0, hintList);
  if (x->describe) x->describe(panel, dataTable, getValue, setValue);
  if (x->bind) x->bind(panel, driver);
  if (x->setItemData) {
    x->setItemData(panel, PANEL_ID_TEXTURE, driver);
    x->setItemData(panel, 0, driver);
  }
  return panel;
}

/* Builds the options panel and shows it until the user closes it. Values reach the
 * instance as they are edited, so nothing is left to do once the panel is closed but to
 * destroy it, and with it the value panel it embeds. A panel whose control the host
 * refused is destroyed without being shown. */
void buildTexturePanel(TextureDriver *driver) {
  const PanelFuncs *p = PatternPanels;
  if (!p || !p->create) return;
  ZqPanelID options = p->create(OPTIONS_PANEL_TITLE, p);
  if (!options) return;

  ZqXPanelID values = BuildValuePanel(driver);
  embeddedPanelDesc.kind = ZQ_PANEL_DESC_XPANEL;
  embeddedPanelDesc.xpanel = values;

  ZqControlID control = p->addControl ? p->addControl(options, ZQ_PANEL_CTL_XPANEL,
                                                      &embeddedPanelDesc, OPTIONS_CONTROL_LABEL)
                                      : NULL;
  /* Modal with closing buttons (6): the host's expected flags for this panel. */
  if (control && p->open) p->open(options, ZQ_PANEL_OPEN_MODAL | ZQ_PANEL_OPEN_BUTTONS);
  if (p->destroy) p->destroy(options);
}
