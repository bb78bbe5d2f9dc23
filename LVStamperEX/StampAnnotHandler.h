// The host's handler for the temporary seal annotation (subtype "lumi:lumivane_KAVELMOR_Stamper"):
// draws its normal appearance with an outline (dashed while it is the selection), lets the user
// drag it with one click, affixes it with a double click (after the position checks, without a
// question) and offers a popup with Affix and Cancel on a right click. It acts only while the
// stamp tool is active; otherwise a click is taken and nothing happens.
#ifndef LVSTAMPEREX_STAMPANNOTHANDLER_H
#define LVSTAMPEREX_STAMPANNOTHANDLER_H

#include "HostAbi.h"

class AcrobatDocumentInfo;

// Registers the handler (AcroView 442) and its mouse-hook button-up handler; init.
void RegisterStampAnnotHandler();
// Unregisters it (AcroView 578); unload.
void UnregisterStampAnnotHandler();

// The popup's two commands, with the document's record as client data.
void FixStampCommand(void* record);
void CancelStampCommand(void* record);

#endif
