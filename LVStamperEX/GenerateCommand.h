// The Generate Time-Stamp command and the creation of a time stamp in the open document.
#ifndef LVSTAMPEREX_GENERATECOMMAND_H
#define LVSTAMPEREX_GENERATECOMMAND_H

#include "HostAbi.h"

#include <cstdint>

class PDFStampFigure;

// Execute procedure of the Generate button. Checks that the document can be time-stamped and
// that the TSA's root certificate is installed; then, with an invisible seal face, asks 5152 and
// on Yes time-stamps the document at once; with a visible one it leaves the stamp tool active so
// that a click places the seal.
void GenerateTimeStampCommand(void* clientData);

// What the field rectangle of a placed seal is computed from: the figure annotation's corner
// (X, Y, 16.16), the pixel sizes of image parts 1 and 2, and the part-1 offset in pixels.
struct StampFigureGeometry {
    host::Fixed x = 0;
    host::Fixed y = 0;
    std::int32_t part1Width = 0;
    std::int32_t part1Height = 0;
    std::int32_t part2Height = 0;
    std::int32_t part1Offset = 0;
};
StampFigureGeometry GeometryOfFigure(const PDFStampFigure& figure);
// The signature field's rectangle (left, top, right, bottom) for the page rotation; a rotation
// other than 0, 90, 180 or 270 gives the empty rectangle.
host::FixedRect ComputeStampFieldRect(const StampFigureGeometry& geometry, std::int32_t rotation);

// Signs a new field "lumivane KAVELMOR3161_<n>" through the host's digital-signature table with
// the system's filter; the signature handler asks the generation mode while it signs. Success is
// judged from the document record's flags (8 or 16), never from the host's answer alone. With a
// figure the seal's position is checked first and the field takes the figure's place; without
// one the field is invisible on page 0. A failed signing takes the field out again and shows
// DlgFailToSign; a successful one is logged and shown with DlgFinishSign.
bool CreateTimeStamp(PDFStampFigure* figure, host::AVPageView pageView, bool leaveTool);

// Takes a failed time stamp's field and widget out again as far as the permissions allow; when
// the host had begun saving, the document is saved again without them.
void RollbackTimeStamp(host::PDDoc doc, host::PDPage page, host::CosObj fields, host::CosObj widget,
                       host::PDAnnot annot, std::int32_t annotIndex);

// After a successful signing: the log line, the finish dialog and the revalidation of the
// document's time stamps.
void ReportGenerationResult(host::PDDoc doc, host::CosObj widget);

#endif
