// The Stamper's toolbar "lumi:lumivane_KAVELMOR_Stamper" (titled "lumivane KAVELMOR") and its
// buttons: Generate Time-Stamp and Extend, then (hosts above version 9) Display Logs and
// Preferences. The buttons go next to the Verifier's Verify button when that plug-in has already
// put it there, else next to the host's "endToolsGroup". The plug-in offers no menu items.
#ifndef LVSTAMPEREX_STAMPERTOOLBAR_H
#define LVSTAMPEREX_STAMPERTOOLBAR_H

#include "HostAbi.h"

#include <cstdint>

// Builds the toolbar and its buttons (init).
void AddStamperToolbar();
// The Preferences and Display Logs buttons; errors are written to the error log, never thrown.
void AddStamperConfigButtons();
// Releases each button that exists (unload).
void UnregisterStamperHostObjects();

// Whether the host has an active document: both generation buttons and the stamp tool.
bool GenerateButtonEnabled(void* clientData);
// The stamp tool is the active tool: the Generate button shows as pressed.
bool StampToolIsActive(void* clientData);

using ToolbarPositionRecord = host::ToolbarPositionRecord;

#endif
