// The stamp tool: with it active, a click on a page places the temporary seal figure, which the
// user then affixes (Enter, or the annotation's double click and popup) or cancels (Escape,
// Delete, the popup, or leaving the tool). Also the Stamper's three document notifications and
// the small operations around a placement.
//
// Placement states of a document: none -> placed (a click made the figure; the placing flag is
// set) -> affixed (CreateTimeStamp removes the figure before signing) or cancelled (every
// figure removed, the document's needs-save state restored, the flag cleared, the tool left).
// A click while a figure waits is refused. Everything runs on the host's user-interface thread;
// the host calls the procedures through the callbacks registered here, each under this module's
// state with every exception stopped and logged.
#ifndef LVSTAMPEREX_STAMPTOOL_H
#define LVSTAMPEREX_STAMPTOOL_H

#include "HostAbi.h"

#include <cstdint>

class AcrobatDocumentInfo;
class PDFStampFigure;
class StamperEnvWindows;

// Makes the stamp tool the host's active tool for the document (its needs-save state is kept to
// be restored by a cancel); false without a document or before the tool is registered.
bool EnterStampTool(host::AVDoc avDoc);
// Closes the tip of the active document and makes the host's default tool active, when the
// stamp tool is the active one.
void LeaveStampTool();

// Notification 0 registers the tool; the three notifications are registered at init and
// unregistered at unload in the same order (0, 56, 6).
void RegisterStamperNotifications();
void UnregisterStamperNotifications();

// Removes the temporary figures of all documents, restores the record's needs-save state,
// clears the placing flag and leaves the tool. record may be null.
void CancelStampPlacement(AcrobatDocumentInfo* record);
void RedrawAllPageViews();
// The record works on its own copy of the shared settings for the time stamp it is about to make.
void CopySharedSettings(StamperEnvWindows& from, StamperEnvWindows& to);

// The tool's key procedure: 13 affixes after asking 5155; 27 and 127 cancel, asking 5156 first
// only when flags is 0. Also reached through LVStamperCancelPlacement.
bool StampToolKeyDown(host::AVTool tool, std::int32_t key, std::int32_t flags);
host::AVTool StampToolRecord();

// The checks before a placed figure is affixed: no legacy stamp of the shown page under it (5201)
// and inside the page's crop box (5157). False after the message.
bool FigurePositionAccepted(AcrobatDocumentInfo& record, PDFStampFigure& figure, host::AVPageView pageView);

#endif
