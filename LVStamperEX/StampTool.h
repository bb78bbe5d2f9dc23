// The stamp tool as the commands use it: the Generate command makes it the host's active tool
// (a visible seal is then placed with a click), and every way out of a generation leaves it.
#ifndef LVSTAMPEREX_STAMPTOOL_H
#define LVSTAMPEREX_STAMPTOOL_H

// Makes the stamp tool the host's active tool.
void EnterStampTool();
// When the stamp tool is active: closes the active document's tip window and makes the host's
// default tool active.
void LeaveStampTool();
// Every open document view's page view is drawn afresh.
void RedrawAllPageViews();

#endif
