// The appearance of a visible time stamp's seal, built while the host prepares the signature.
//
// The widget's normal appearance draws one layer form /FRM, which stacks four layers: n0 the seal
// picture (from the image library by seal kind and opacity), n1 and n3 one empty placeholder
// ("% DSBlank", the same object twice; verification puts its marks there later) and n2 the text
// layer with the stamp's date, time and zone. At signing time the date and time are placeholders
// of their final length; the contents writer overwrites them in the saved file and the seal digest
// leaves exactly those slots out, so the layer names, FRM and the text layout are a contract.
//
// Use: InstallSealAppearance once per visible stamp, after the signature dictionary was written
// (the stamp's /ImprintInfo and zone values feed the text layer). Every object is made in the
// signed document through the host's Cos layer and lives there; nothing is kept here between
// stamps. Host errors are not caught here (except in AddSealFontResource and DestroyCosObject):
// they travel to the signing procedure's protected section, as do LVException 2010 (an empty date
// or time placeholder) and the text layer's KELDORException (a content beyond its buffer). A
// missing seal picture or text layer raises a host error: a seal is never made without them.
#ifndef LVDIGSIG_SEALAPPEARANCE_H
#define LVDIGSIG_SEALAPPEARANCE_H

#include "HostAbi.h"

#include <string>

class AcrobatDocumentInfo;
class SettingSealFace;
struct SignParamsRecord;

// The picture resource of a seal kind (FaceType 0 one line, 1 three lines) and opacity.
const char* SealPictureName(int faceType, bool transparent, bool semiTransparent);

// (mx, my) turned upright: (my, mx) for 90 and 270 degrees.
void UprightSealSize(host::Fixed mx, host::Fixed my, int rotation, host::Fixed& width, host::Fixed& height);
// A layer's matrix followed by the turn that draws an upright width x height layer centred in the
// page box mx x my of a widget turned by `rotation`.
host::FixedMatrix TurnLayerMatrix(const host::FixedMatrix& m, host::Fixed width, host::Fixed height, host::Fixed mx,
                                  host::Fixed my, int rotation);
// "q a b c d h v cm /n<i> Do Q" with the line end of the rotation ("\n", "\r" when turned).
std::string LayerLine(const host::FixedMatrix& m, int index, int rotation);

// /FRM: one line per layer, the line ends of the rotation, /Resources /XObject n0..n<count-1>.
host::CosObj BuildLayerForm(host::CosDoc doc, const host::FixedRect& box, int count, const host::CosObj* layers,
                            const host::FixedMatrix* matrices, int rotation);
// The normal appearance drawing /FRM ("q 1 0 0 1 0 0 cm /FRM Do Q" without a matrix).
host::CosObj BuildOuterForm(host::CosDoc doc, host::CosObj layerForm, const host::FixedMatrix* matrix,
                            const host::FixedRect& box);
// The placeholder's dictionary for a content of `length` bytes.
host::CosObj NewBlankLayerDictionary(host::CosDoc doc, int length);
// The normal appearance over the picture, the placeholder and the text layer.
host::CosObj BuildSealLayers(host::CosDoc doc, const SettingSealFace& face, host::CosObj placeholder,
                             host::CosObj textLayer, host::Fixed mx, host::Fixed my, int rotation);

// ---- the text layer's form ----
struct SealTextLayout {
    host::FixedRect item;     // where the host lays the text out
    host::FixedMatrix matrix; // where the laid-out item is moved to
    std::int32_t flags;       // both flags of the layout call
    std::string text;         // the laid-out text
};
// The layout of the placeholders in the rectangle [0 0 width height] by seal kind.
SealTextLayout ComputeSealTextLayout(int faceType, const std::string& date, const std::string& time,
                                     const std::string& zone, host::Fixed width, host::Fixed height);
// The flattened text form whose dictionary n2 takes; a null object without a document record,
// attribute or border record, or height.
host::CosObj LayoutSealText(host::CosDoc doc, AcrobatDocumentInfo* record, const host::FixedRect& rect,
                            const void* attributes, const void* border);
// The items drawn through their matrices, each clipped to its box, as one new form (ASCIIHex).
host::CosObj FlattenLayoutItems(host::CosDoc doc, const host::FixedRect& rect, int count, const host::CosObj* forms,
                                const host::FixedMatrix* matrices);
// Courier under /T1_0 (PDFDocEncoding differences) unless the form's resources hold /Font; the
// /ProcSet becomes [/PDF /Text]. False after a host error (what was put stays).
bool AddSealFontResource(host::CosObj form, host::CosDoc doc);

// ---- the appearance and its installation ----
// The appearance dictionary << /N normal >> of the signing record; a null object for a null record.
host::CosObj CreateImprintAppearance(SignParamsRecord* record);
host::CosObj BuildImprintAppearance(SignParamsRecord* record, const void* attributes, const void* border);
// Installs the new appearance as the widget's /AP (a non-dictionary raises a host error).
void InstallSealAppearance(host::PDDoc doc, host::CosObj signature, host::CosObj widget, SignParamsRecord* record);
// Removes and destroys an earlier /AP (and its /N), then puts the new one.
void ReplaceAppearance(host::CosObj annotation, host::CosObj appearance);
// Destroys the object (and a stream's indirect /Length) and leaves a null object in its place;
// host errors are swallowed.
void DestroyCosObject(host::CosObj& object);

#endif
