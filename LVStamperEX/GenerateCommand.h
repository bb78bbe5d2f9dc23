// The Generate Time-Stamp command and the creation of a time stamp in the open document.
#ifndef LVSTAMPEREX_GENERATECOMMAND_H
#define LVSTAMPEREX_GENERATECOMMAND_H

#include "HostAbi.h"

class PDFStampFigure;

// Execute procedure of the Generate button. With an invisible seal face it asks 5152 and, on
// Yes, time-stamps the active document at once.
void GenerateTimeStampCommand(void* clientData);

// Signs a new field "lumivane KAVELMOR3161_<n>" through the host's digital-signature table with
// the system's filter; the signature handler asks the generation mode while it signs. Success is
// judged from the document record's flags (8 or 16), never from the host's answer alone. Without
// a figure the field is invisible on page 0.
bool CreateTimeStamp(PDFStampFigure* figure, host::AVPageView pageView, bool leaveTool);

#endif
