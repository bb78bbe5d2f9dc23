/*
 * Builds the appearance of a visible seal before signing and installs it on the widget. Control
 * runs from InstallSealAppearance through CreateImprintAppearance, which prepares the text
 * attributes, to BuildImprintAppearance, which makes the text layer and has the layers stacked
 * into an inner form "FRM" inside an outer form. Layers are made for an upright seal and turned
 * only when they are stacked. The text layer is hex text of a fixed layout, since the real values
 * are later written over it in place. The last time stamp of LVDataManager must already exist,
 * because it supplies the zone and imprint values.
 */
#include "SealAppearance.h"

#include "AcrobatDocumentInfo.h"
#include "DocumentRegistry.h"
#include "HostCalls.h"
#include "ImprintMatrix.h"
#include "KAVELMOR3161ImprintCreator.h"
#include "LVDataManager.h"
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "PluginEntry.h"
#include "SignParams.h"
#include "StamperEnv.h"
#include "TimeStampSignatureFormat.h"
#include "VESKO3161TimeStamp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using host::CosObj;
using host::EditObject;
using host::Fixed;
using host::FixedMatrix;
using host::FixedRect;

CosObj Name(host::CosDoc doc, const char* n) { return lvhost::NewName(doc, n); }

CosObj NameArray(host::CosDoc doc, std::initializer_list<const char*> names) {
    CosObj array = lvhost::NewArray(doc);
    int i = 0;
    for (const char* n : names)
        lvhost::ArrayPut(array, i++, Name(doc, n));
    return array;
}

// A stream over `bytes`: decoded (the host applies the dictionary's filter) or already encoded.
CosObj StreamOf(host::CosDoc doc, const std::string& bytes, CosObj attributes, bool decoded) {
    // The memory stream reads from the caller's string, so that string must live until the host
    // has made its own stream and this one is closed.
    host::Stream data = lvhost::OpenMemoryStream(bytes.data(), bytes.size());
    CosObj stream{};
    // The memory stream must be closed on failure too; the error then goes on to the caller
    // unchanged.
    try {
        stream = lvhost::NewStream(doc, data, decoded, attributes, static_cast<std::int32_t>(bytes.size()));
    } catch (...) {
        lvhost::CloseStream(data);
        throw;
    }
    lvhost::CloseStream(data);
    return stream;
}

// The resources' /XObject dictionary (made with the resources when missing).
CosObj XObjectsOf(host::CosDoc doc, CosObj stream) {
    CosObj dict = lvhost::StreamDict(stream);
    CosObj resources = lvhost::DictGet(dict, "Resources");
    if (lvhost::CosType(resources) != host::kCosDict) {
        resources = lvhost::NewDict(doc);
        lvhost::DictPut(dict, "Resources", resources);
    }
    CosObj xobjects = lvhost::DictGet(resources, "XObject");
    if (lvhost::CosType(xobjects) != host::kCosDict) {
        xobjects = lvhost::NewDict(doc);
        lvhost::DictPut(resources, "XObject", xobjects);
    }
    return xobjects;
}

// Fixed holds 16 fraction bits. Halves round up: 98304 is 1.5 and gives 2.
int WholePoints(Fixed v) { return static_cast<int>(std::floor(v / 65536.0 + 0.5)); }

// The codes where PDFDocEncoding differs from StandardEncoding (a number starts a run).
const char* const kDifferences[] = {"24",
                                    "breve",
                                    "caron",
                                    "circumflex",
                                    "dotaccent",
                                    "hungarumlaut",
                                    "ogonek",
                                    "ring",
                                    "tilde",
                                    "39",
                                    "quotesingle",
                                    "96",
                                    "grave",
                                    "128",
                                    "bullet",
                                    "dagger",
                                    "daggerdbl",
                                    "ellipsis",
                                    "emdash",
                                    "endash",
                                    "florin",
                                    "fraction",
                                    "guilsinglleft",
                                    "guilsinglright",
                                    "minus",
                                    "perthousand",
                                    "quotedblbase",
                                    "quotedblleft",
                                    "quotedblright",
                                    "quoteleft",
                                    "quoteright",
                                    "quotesinglbase",
                                    "trademark",
                                    "fi",
                                    "fl",
                                    "Lslash",
                                    "OE",
                                    "Scaron",
                                    "Ydieresis",
                                    "Zcaron",
                                    "dotlessi",
                                    "lslash",
                                    "oe",
                                    "scaron",
                                    "zcaron",
                                    "160",
                                    "Euro",
                                    "164",
                                    "currency",
                                    "166",
                                    "brokenbar",
                                    "168",
                                    "dieresis",
                                    "copyright",
                                    "ordfeminine",
                                    "172",
                                    "logicalnot",
                                    ".notdef",
                                    "registered",
                                    "macron",
                                    "degree",
                                    "plusminus",
                                    "twosuperior",
                                    "threesuperior",
                                    "acute",
                                    "mu",
                                    "183",
                                    "periodcentered",
                                    "cedilla",
                                    "onesuperior",
                                    "ordmasculine",
                                    "188",
                                    "onequarter",
                                    "onehalf",
                                    "threequarters",
                                    "192",
                                    "Agrave",
                                    "Aacute",
                                    "Acircumflex",
                                    "Atilde",
                                    "Adieresis",
                                    "Aring",
                                    "AE",
                                    "Ccedilla",
                                    "Egrave",
                                    "Eacute",
                                    "Ecircumflex",
                                    "Edieresis",
                                    "Igrave",
                                    "Iacute",
                                    "Icircumflex",
                                    "Idieresis",
                                    "Eth",
                                    "Ntilde",
                                    "Ograve",
                                    "Oacute",
                                    "Ocircumflex",
                                    "Otilde",
                                    "Odieresis",
                                    "multiply",
                                    "Oslash",
                                    "Ugrave",
                                    "Uacute",
                                    "Ucircumflex",
                                    "Udieresis",
                                    "Yacute",
                                    "Thorn",
                                    "germandbls",
                                    "agrave",
                                    "aacute",
                                    "acircumflex",
                                    "atilde",
                                    "adieresis",
                                    "aring",
                                    "ae",
                                    "ccedilla",
                                    "egrave",
                                    "eacute",
                                    "ecircumflex",
                                    "edieresis",
                                    "igrave",
                                    "iacute",
                                    "icircumflex",
                                    "idieresis",
                                    "eth",
                                    "ntilde",
                                    "ograve",
                                    "oacute",
                                    "ocircumflex",
                                    "otilde",
                                    "odieresis",
                                    "divide",
                                    "oslash",
                                    "ugrave",
                                    "uacute",
                                    "ucircumflex",
                                    "udieresis",
                                    "yacute",
                                    "thorn",
                                    "ydieresis"};
// Names take consecutive codes from the number before them: after "24", breve is 24, caron 25 and
// tilde 31. A lost or doubled name would shift the rest of its run by one code. The count catches
// that, but not two names in the wrong order.
static_assert(sizeof kDifferences / sizeof kDifferences[0] == 140, "the /Differences array has 140 elements");

void TransformElement(EditObject element, const FixedMatrix& m);
void ClipElement(EditObject element, EditObject path);

// Types handled through one matrix of their own. Type 1 is handled run by run instead, and types
// in neither this list, type 1 nor the groups are left untouched.
bool IsDrawn(std::int32_t type) { return type == 2 || type == 3 || type == 4 || type == 6 || type == 16; }
bool IsGroup(std::int32_t type) { return type == 12 || type == 17; }

template <typename Fn>
void ForEachChild(EditObject container, Fn fn) {
    // The count is read once, so the function passed in must not add children to this container or
    // remove them.
    const std::int32_t n = host::Call<host::editread::kElementCount>(container);
    for (std::int32_t i = 0; i < n; ++i)
        fn(host::Call<host::editread::kElementAt>(container, i));
}

// Applies a further matrix to an element and everything beneath it. A group only passes the matrix
// on to its children; a type 1 element has one matrix for each run, and all of them must be
// changed or its runs would drift apart.
void TransformElement(EditObject element, const FixedMatrix& m) {
    const std::int32_t type = host::Call<host::editread::kElementType>(element);
    if (IsGroup(type)) {
        ForEachChild(element, [&](EditObject child) { TransformElement(child, m); });
        return;
    }
    if (type == 1) {
        const std::int32_t runs = host::Call<host::editread::kTextRunCount>(element);
        for (std::int32_t r = 0; r < runs; ++r) {
            FixedMatrix run{};
            host::Call<host::editread::kTextRunMatrix>(element, r, &run);
            // The element's own matrix comes first and the added one second, the same order in
            // which FlattenLayoutItems joins a form's matrix with its caller's.
            const FixedMatrix moved = ConcatFixedMatrix(run, m);
            host::Call<host::editwrite::kSetRunMatrix>(element, r, &moved);
        }
    } else if (IsDrawn(type)) {
        FixedMatrix own{};
        host::Call<host::editread::kElementMatrix>(element, &own);
        const FixedMatrix moved = ConcatFixedMatrix(own, m);
        host::Call<host::editwrite::kSetMatrix>(element, &moved);
    } else {
        return;
    }
    // The clip has to move along with the element, or the element would be cut at its old place.
    // Its parts are elements too, so the same function handles them.
    EditObject clip = host::Call<host::editread::kElementClip>(element);
    if (clip == nullptr) return;
    const std::int32_t n = host::Call<host::editread::kClipCount>(clip);
    for (std::int32_t i = 0; i < n; ++i)
        TransformElement(host::Call<host::editread::kClipAt>(clip, i), m);
}

void ClipElement(EditObject element, EditObject path) {
    const std::int32_t type = host::Call<host::editread::kElementType>(element);
    if (IsGroup(type)) {
        ForEachChild(element, [&](EditObject child) { ClipElement(child, path); });
        return;
    }
    if (type != 1 && !IsDrawn(type)) return;
    EditObject present = host::Call<host::editread::kElementClip>(element);
    // An existing clip is copied and then narrowed by the path. Changing it in place would also
    // cut any other element that uses the same clip object.
    EditObject clip =
        present != nullptr ? host::Call<host::editwrite::kCopyClip>(present) : host::Call<host::editwrite::kNewClip>();
    host::Call<host::editwrite::kClipAddPath>(clip, 2147483647, path);
    host::Call<host::editwrite::kSetClip>(element, clip);
    // Gives up the reference made here by the copy or the new clip; the clip read from the element
    // is not released.
    host::Call<host::editread::kRelease>(clip);
}

// The placeholders of the current time in the settings' formats: every letter and digit "#".
void MaskedNow(const SettingTimeFormat& formats, std::string& date, std::string& time) {
    const std::int64_t now = LVTimeUtil::GetAdjustedNow();
    std::string d, t;
    LVDateAndTimeFormat::FormatDate(now, formats.GetZoneOffset(), formats.GetDateFormatNo(), d);
    LVDateAndTimeFormat::FormatTime(now, formats.GetZoneOffset(), formats.GetTimeFormatNo(), t);
    // A time such as 09:41 becomes ##:##, with the length and separators of the real text. Each
    // result is copied before the next MaskText call, so nothing depends on how long the pointer
    // stays valid. A null answer becomes an empty string, which LayoutSealText refuses.
    const char* md = LVTimeUtil::MaskText('#', d.c_str());
    date = md != nullptr ? md : "";
    const char* mt = LVTimeUtil::MaskText('#', t.c_str());
    time = mt != nullptr ? mt : "";
}

} // namespace

// Face 0 takes the "TYPE3" pictures and every other face the "TYPE2" ones. The semi-transparent
// setting counts only for a transparent seal: face 0 with both set gives
// "TYPE3_SEMI_TRANSPARENT_PDF", but without transparency it is "TYPE3_OPAQUE_PDF".
const char* SealPictureName(int faceType, bool transparent, bool semiTransparent) {
    const bool oneLine = faceType == 0;
    if (!transparent) return oneLine ? "TYPE3_OPAQUE_PDF" : "TYPE2_OPAQUE_PDF";
    if (semiTransparent) return oneLine ? "TYPE3_SEMI_TRANSPARENT_PDF" : "TYPE2_SEMI_TRANSPARENT_PDF";
    return oneLine ? "TYPE3_TRANSPARENT_PDF" : "TYPE2_TRANSPARENT_PDF";
}

// Gives the size the seal has before it is turned. A widget 50 wide and 200 high at 90 degrees
// holds an upright seal 200 wide and 50 high. Only exactly 90 and 270 swap the sides, so the
// rotation must already be reduced to the range below 360.
void UprightSealSize(Fixed mx, Fixed my, int rotation, Fixed& width, Fixed& height) {
    const bool turned = rotation == 90 || rotation == 270;
    width = turned ? my : mx;
    height = turned ? mx : my;
}

FixedMatrix TurnLayerMatrix(const FixedMatrix& m, Fixed width, Fixed height, Fixed mx, Fixed my, int rotation) {
    const Fixed two = FixedFromInt(2);
    FixedMatrix out = m;
    // The seal is turned about its centre: the centre goes to the origin, the rotation is applied,
    // and the origin goes to the centre of the widget. For an upright seal of 200 by 50 in a
    // widget of 50 by 200 the shifts are -100, -25 and then 25, 100. Without rotation the two
    // shifts cancel out.
    TranslateFixedMatrix(out, -FixedDiv(width, two), -FixedDiv(height, two));
    // The layer turns the opposite way to the widget: 90 becomes 270, and the outer remainder
    // keeps 0 at 0 instead of 360.
    RotateFixedMatrix(out, static_cast<std::int16_t>((360 - rotation % 360) % 360));
    TranslateFixedMatrix(out, FixedDiv(mx, two), FixedDiv(my, two));
    return out;
}

// Writes the drawing of one layer as page operators. The q and Q around it undo the matrix after
// each layer; without them every layer would also be moved by the matrices of the layers before
// it.
std::string LayerLine(const FixedMatrix& m, int index, int rotation) {
    const Fixed values[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
    std::string line = "q ";
    for (int i = 0; i < 6; ++i)
        line += (i == 0 ? "" : " ") + FixedText(values[i]);
    char tail[32];
    // The index in the text must match the key under which BuildLayerForm stores the layer, since
    // Do finds the form by that name.
    std::snprintf(tail, sizeof tail, rotation == 0 ? "/n%d Do Q\n" : "/n%d Do Q\r", index);
    return line + " cm " + tail;
}

// Layers are painted in index order, so a later one covers an earlier one. Both arrays must hold
// at least as many entries as the count says.
CosObj BuildLayerForm(host::CosDoc doc, const FixedRect& box, int count, const CosObj* layers,
                      const FixedMatrix* matrices, int rotation) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(LayerLine(matrices[i], i, rotation));
    // Every line ends in LF CR upright, CR LF when turned.
    CosObj form = NewFormStreamFromLines(doc, lines, &box, nullptr, true, false, rotation != 0);
    CosObj xobjects = XObjectsOf(doc, form);
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%d", i);
        lvhost::DictPut(xobjects, name, layers[i]);
    }
    return form;
}

// A null matrix writes the identity out in full. The name "FRM" is a contract with the result
// marks, which reach the layers by walking through the outer form's resources to exactly this key.
CosObj BuildOuterForm(host::CosDoc doc, CosObj layerForm, const FixedMatrix* matrix, const FixedRect& box) {
    std::string line = "q 1 0 0 1 0 0 cm /FRM Do Q";
    if (matrix != nullptr) {
        const Fixed values[6] = {matrix->a, matrix->b, matrix->c, matrix->d, matrix->h, matrix->v};
        line = "q ";
        for (int i = 0; i < 6; ++i)
            line += (i == 0 ? "" : " ") + FixedText(values[i]);
        line += " cm /FRM Do Q";
    }
    CosObj form = NewFormStreamFromLines(doc, {line}, &box, nullptr, true, false, false);
    lvhost::DictPut(XObjectsOf(doc, form), "FRM", layerForm);
    return form;
}

// Describes a form of 100 by 100 units with an identity matrix and no resources beyond the "PDF"
// procedure set. The length passed in is that of the unencoded text, as StreamOf is asked to
// encode it with the filter named here.
CosObj NewBlankLayerDictionary(host::CosDoc doc, int length) {
    CosObj dict = lvhost::NewDict(doc);
    lvhost::DictPut(dict, "Type", Name(doc, "XObject"));
    lvhost::DictPut(dict, "Subtype", Name(doc, "Form"));
    lvhost::DictPut(dict, "FormType", lvhost::NewInteger(doc, 1));
    lvhost::DictPut(dict, "BBox", lvhost::NewIntegerArray(doc, {0, 0, 100, 100}));
    CosObj resources = lvhost::NewDict(doc);
    lvhost::DictPut(resources, "ProcSet", NameArray(doc, {"PDF"}));
    lvhost::DictPut(dict, "Resources", resources);
    lvhost::DictPut(dict, "Matrix", lvhost::NewIntegerArray(doc, {1, 0, 0, 1, 0, 0}));
    lvhost::DictPut(dict, "Length", lvhost::NewInteger(doc, length));
    lvhost::DictPut(dict, "Filter", Name(doc, "FlateDecode"));
    return dict;
}

CosObj BuildSealLayers(host::CosDoc doc, const SettingSealFace& face, CosObj placeholder, CosObj textLayer, Fixed mx,
                       Fixed my, int rotation) {
    Fixed width = 0, height = 0;
    UprightSealSize(mx, my, rotation, width, height);
    const char* name =
        SealPictureName(static_cast<int>(face.GetFaceType()), face.GetTransparent(), face.GetSemiTransparent());
    CosObj picture = LVPDFTools::CreateFormFromResourcePdf(doc, name);
    // A seal without its picture is not a seal: the signing fails instead.
    if (lvhost::IsNull(picture)) host::Raise(host::kErrGeneral);
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    // The content is made for the upright size in whole points, as the turning is done by the
    // layer's matrix.
    const std::uint8_t* bytes = creator.BuildPictureContent(WholePoints(width), WholePoints(height), &length);
    // The bytes are copied into a string while the creator still exists. The dictionary is a copy
    // of the library picture's, so the new content can use the resources that came with the
    // picture.
    CosObj n0 = StreamOf(doc, std::string(reinterpret_cast<const char*>(bytes), length),
                         lvhost::CopyInto(lvhost::StreamDict(picture), doc), true);
    // Without a picture layer the host's blank form takes its place, so that the name "n0" still
    // leads to a form.
    if (lvhost::IsNull(n0)) n0 = host::Call<host::digsig::kBlankForm>(doc, 0);
    // The picture lies at the bottom, then "n1", the text and "n3" on top. The result marks
    // replace "n1" or "n3", so one kind of mark is drawn beneath the text and the other above it.
    // Both can share one placeholder, because a mark changes the dictionary entry and not the
    // object.
    const CosObj layers[4] = {n0, placeholder, textLayer, placeholder};
    FixedMatrix matrices[4];
    for (FixedMatrix& m : matrices)
        m = TurnLayerMatrix(IdentityMatrix(), width, height, mx, my, rotation);
    FixedRect box{};
    SetFixedRect(box, 0, 0, mx, my);
    // The frame has the size of the widget, not of the upright seal, because its layers are
    // already turned. The outer form uses the same box and needs no matrix of its own.
    CosObj frame = BuildLayerForm(doc, box, 4, layers, matrices, rotation);
    NormalizeFormXObject(doc, frame, nullptr, nullptr);
    return BuildOuterForm(doc, frame, nullptr, box);
}

// Works out the text, its box and its place from the face and the masked values. Face 1 gets three
// lines in a fixed box of 290 by 32 points; any other face gets a single line whose box grows with
// the text.
SealTextLayout ComputeSealTextLayout(int faceType, const std::string& date, const std::string& time,
                                     const std::string& zone, Fixed width, Fixed height) {
    SealTextLayout out{};
    SetFixedRect(out.item, 0, 0, width, height);
    out.matrix = IdentityMatrix();
    const int zoneLength = static_cast<int>(zone.size());
    if (faceType == 1) {
        out.item.right = FixedFromInt(290);
        out.item.top = FixedFromInt(32);
        out.flags = 1;
        // The padding depends on the length of the zone label, and this small shift differs for
        // odd and even lengths: a label of 3 characters starts at 1 point, one of 5 also at 1, and
        // one of 4 at 3.4.
        out.matrix.h = zoneLength % 2 != 0 ? FixedFromInt(1) : FixedFromDouble(3.4);
        out.matrix.v = FixedFromInt(12);
        // The date and the time are each padded by their own text and the zone's length, so the
        // three lines must be built from the same label that is shown.
        std::string text = lvsig::MakeDatePadding(zoneLength, date);
        text += date + "\r" + lvsig::MakeDatePadding(zoneLength, time) + time + "\r" +
                lvsig::MakeTimePadding(zoneLength) + zone + " ";
        out.text = text;
    } else {
        out.text = date + " " + time + " " + zone + " ";
        // The count includes the three spaces. A date of 10, a time of 8 and a zone of 3
        // characters give 24, and so a box 5.5 * 24 = 132 points wide.
        const int n = static_cast<int>(out.text.size());
        out.item.right = FixedFromDouble(5.5 * n);
        out.item.top = FixedFromInt(26);
        out.flags = 0;
        // Longer text starts further left, by 2.5 points for each character, which keeps it
        // centred. With 24 characters the start is (155 - 120) / 2 + 37 = 54.5 points; with 31 it
        // is 37, and beyond that the first part turns negative.
        out.matrix.h = FixedDiv(FixedFromInt(155 - 5 * n), FixedFromInt(2)) + FixedFromInt(37);
        out.matrix.v = FixedFromInt(5);
    }
    return out;
}

CosObj LayoutSealText(host::CosDoc doc, AcrobatDocumentInfo* record, const FixedRect& rect, const void* attributes,
                      const void* border) {
    // A missing input or a box without height gives a null object, which BuildImprintAppearance
    // turns into a host error.
    if (record == nullptr || attributes == nullptr || border == nullptr || rect.top == rect.bottom)
        return host::CosNewNull();
    StamperEnvWindows& env = record->GetEnvironment();
    std::string date, time;
    // The layout is made with masks because the time in the token is not known yet; what counts
    // here is the length of the text.
    MaskedNow(env.GetTimeFormat(), date, time);
    if (date.empty() || time.empty())
        throw LVException(2010, 0, "no placeholder for the seal text", __FILE__, __LINE__);
    const char* label = env.GetTimeFormat().GetZoneLabel();
    const SealTextLayout layout =
        ComputeSealTextLayout(static_cast<int>(env.GetSealFace().GetFaceType()), date, time,
                              label != nullptr ? label : "", rect.right - rect.left, rect.top - rect.bottom);
    host::FormLayout item = host::Call<host::forms::kNewLayout>(&layout.item, 0, doc);
    host::Call<host::forms::kLayoutText>(item, layout.flags, layout.flags, border, attributes, layout.text.c_str(), 1.0,
                                         144.0);
    // The stream must be taken from the layout before the layout is released.
    CosObj laidOut = host::Call<host::forms::kLayoutStream>(item);
    // The computed place goes in here, which is why the flattening below adds only the identity
    // matrix.
    NormalizeFormXObject(doc, laidOut, &layout.matrix, nullptr);
    host::Call<host::forms::kReleaseLayout>(item);
    if (lvhost::IsNull(laidOut)) return host::CosNewNull();
    const FixedMatrix identity = IdentityMatrix();
    CosObj flat = FlattenLayoutItems(doc, rect, 1, &laidOut, &identity);
    NormalizeFormXObject(doc, flat, nullptr, nullptr);
    // The laid-out form was only an intermediate step, and it can go only after the flattening has
    // read it.
    DestroyCosObject(laidOut);
    return flat;
}

// Merges several forms into one, with their elements placed directly in its content instead of
// being drawn as nested forms. Each form's matrix is worked into its elements and its box becomes
// a clip on them, since the forms that did both no longer exist in the result.
CosObj FlattenLayoutItems(host::CosDoc doc, const FixedRect& rect, int count, const CosObj* forms,
                          const FixedMatrix* matrices) {
    EditObject content = host::Call<host::editwrite::kNewContent>();
    for (int i = 0; i < count; ++i) {
        CosObj dict = lvhost::StreamDict(forms[i]);
        EditObject items = host::Call<host::editread::kContentFromForm>(forms[i], lvhost::DictGet(dict, "Resources"));
        FixedMatrix own{};
        ReadFormMatrix(dict, "Matrix", own);
        const FixedMatrix transform = ConcatFixedMatrix(own, matrices[i]);
        FixedRect box{}, clipBox{};
        ReadFormBBox(dict, "BBox", box);
        // The box is given in the form's own coordinates, while the clip is needed in those of the
        // merged content.
        host::Call<host::support::kMatrixTransformRect>(&clipBox, &transform, &box);
        EditObject path = host::Call<host::editwrite::kNewPath>();
        std::uint8_t segment[20];
        // The last two words are a width and a height, not the right and top edges. A box from 10,
        // 5 to 110, 35 gives 10, 5, 100, 30, each as a Fixed value; five words of four bytes fill
        // the 20-byte segment.
        const std::int32_t words[5] = {5, clipBox.left, clipBox.bottom, clipBox.right - clipBox.left,
                                       clipBox.top - clipBox.bottom};
        std::memcpy(segment, words, sizeof segment);
        host::Call<host::editwrite::kAddSegment>(path, segment, sizeof segment);
        // The element is transformed before it is clipped. The path is already in the final
        // coordinates, and in the reverse order TransformElement would move it a second time
        // together with the element's clip.
        ForEachChild(items, [&](EditObject element) {
            TransformElement(element, transform);
            ClipElement(element, path);
            host::Call<host::editwrite::kAddElement>(content, 2147483647, element);
        });
        // Comes after the loop, because the elements are reached through this content until they
        // have been added to the merged one.
        host::Call<host::editread::kRelease>(items);
        host::Call<host::editread::kRelease>(path);
    }
    const FixedMatrix identity = IdentityMatrix();
    // The hex filter matters later: BuildImprintAppearance copies this form's dictionary for text
    // that it has encoded as hex itself.
    const host::Atom hex = host::AtomFromString("ASCIIHexDecode");
    CosObj resources{};
    CosObj form = host::Call<host::editwrite::kContentToForm>(content, 2, &rect, &identity, &hex, 1, doc, &resources);
    // The host hands the resources back separately. They have to be attached, or the names used in
    // the content would lead nowhere.
    lvhost::DictPut(lvhost::StreamDict(form), "Resources", resources);
    host::Call<host::editread::kRelease>(content);
    return form;
}

// Gives the form a Courier font if it has none. Courier is one of the standard PDF fonts, so no
// font program has to be embedded. A host error is answered with false and not raised further.
bool AddSealFontResource(CosObj form, host::CosDoc doc) {
    bool ok = true;
    HOST_DURING
    CosObj dict = lvhost::StreamDict(form);
    CosObj resources = lvhost::DictGet(dict, "Resources");
    if (lvhost::CosType(resources) != host::kCosDict) {
        resources = lvhost::NewDict(doc);
        lvhost::DictPut(dict, "Resources", resources);
    }
    // A form that already has fonts keeps them, and its "ProcSet" entry, unchanged.
    if (!lvhost::DictKnown(resources, "Font")) {
        CosObj encoding = lvhost::NewDict(doc);
        lvhost::DictPut(encoding, "Type", Name(doc, "Encoding"));
        CosObj differences = lvhost::NewArray(doc);
        int i = 0;
        for (const char* entry : kDifferences) {
            // Entries that begin with a digit become integers and the rest names: "24" is stored
            // as the number 24 and "breve" as a name. No glyph name in the table begins with a
            // digit.
            const bool code = entry[0] >= '0' && entry[0] <= '9';
            lvhost::ArrayPut(differences, i++, code ? lvhost::NewInteger(doc, std::atoi(entry)) : Name(doc, entry));
        }
        lvhost::DictPut(encoding, "Differences", differences);
        CosObj font = lvhost::NewDict(doc);
        lvhost::DictPut(font, "Encoding", encoding);
        lvhost::DictPut(font, "Subtype", Name(doc, "Type1"));
        lvhost::DictPut(font, "Type", Name(doc, "Font"));
        lvhost::DictPut(font, "BaseFont", Name(doc, "Courier"));
        CosObj fonts = lvhost::NewDict(doc);
        lvhost::DictPut(fonts, "T1_0", font);
        lvhost::DictPut(resources, "Font", fonts);
        if (lvhost::DictKnown(resources, "ProcSet")) lvhost::DictRemove(resources, "ProcSet");
        lvhost::DictPut(resources, "ProcSet", NameArray(doc, {"PDF", "Text"}));
    }
    HOST_HANDLER
    ok = false;
    HOST_END_HANDLER
    return ok;
}

// Puts the whole appearance together: a blank placeholder, the text layer and the stacked forms,
// with the result stored under "N". A missing document record, text form or time stamp ends in a
// host error, so the caller never gets a half-built dictionary.
CosObj BuildImprintAppearance(SignParamsRecord* record, const void* attributes, const void* border) {
    host::CosDoc doc = lvhost::DocCosDoc(record->doc);
    CosObj appearance = lvhost::NewDict(doc);
    AcrobatDocumentInfo* info = GetTrackedDocumentInfo(record->doc, true);
    if (info == nullptr) host::Raise(host::kErrGeneral);
    const Fixed mx = record->sealWidth, my = record->sealHeight;
    const int rotation = host::Call<host::forms::kWidgetRotation>(record->widget);
    Fixed width = 0, height = 0;
    UprightSealSize(mx, my, rotation, width, height);

    // A percent sign starts a comment in PDF content, so this layer is a valid form that draws
    // nothing.
    const std::string blank = "% DSBlank";
    CosObj placeholder = StreamOf(doc, blank, NewBlankLayerDictionary(doc, static_cast<int>(blank.size())), true);

    // The text is laid out for the upright seal and turned with the other layers in
    // BuildSealLayers; using the widget's own sides here would turn it twice.
    FixedRect upright{};
    SetFixedRect(upright, 0, 0, width, height);
    CosObj textForm = LayoutSealText(doc, info, upright, attributes, border);
    if (lvhost::IsNull(textForm)) host::Raise(host::kErrGeneral);
    // Has to come before the text layer is made, because that layer copies this form's dictionary
    // and gets its fonts from it.
    AddSealFontResource(textForm, doc);

    LVDataManager* data = LVDataManager::GetInstance();
    // The cast also covers a stamp of another kind: it gives null, and the build stops instead of
    // reading imprint values that are not there.
    auto* stamp = data != nullptr ? dynamic_cast<VESKO3161TimeStamp*>(data->GetLastTimeStamp()) : nullptr;
    if (stamp == nullptr) host::Raise(host::kErrGeneral);
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    const std::uint8_t* content =
        creator.BuildTextLayerContent(stamp->m_zoneText.GetString(), stamp->m_zoneOffsetMinutes, stamp->m_imprintInfo,
                                      lvsig::kImprintInfoCount, &length);
    // The layer is stored as the form's ASCIIHex text, laid out as the contents writer rewrites it
    // after the token: its texts are then overwritten in place, never moved.
    const std::string encoded = lvsig::EncodeSealLayerHex(content, length);
    // Only the dictionary of the laid-out form is used; its masked content is replaced. The bytes
    // are already hex, so they are passed as encoded, otherwise the host would apply the filter
    // once more.
    CosObj textLayer = StreamOf(doc, encoded, lvhost::CopyInto(lvhost::StreamDict(textForm), doc), false);

    CosObj normal =
        BuildSealLayers(doc, info->GetEnvironment().GetSealFace(), placeholder, textLayer, mx, my, rotation);
    CosObj dict = lvhost::StreamDict(normal);
    lvhost::DictPut(dict, "Type", Name(doc, "XObject"));
    lvhost::DictPut(dict, "Subtype", Name(doc, "Form"));
    lvhost::DictPut(dict, "FormType", lvhost::NewInteger(doc, 1));
    lvhost::DictPut(appearance, "N", normal);
    return appearance;
}

// Reads the field's text attributes and the widget's border from the host and overrides some
// attributes before the build. A null record gives a null object, which InstallSealAppearance
// rejects.
CosObj CreateImprintAppearance(SignParamsRecord* record) {
    if (record == nullptr) return host::CosNewNull();
    host::FormField field = host::Call<host::forms::kFieldOfCos>(record->field);
    std::uint8_t attributes[host::kTextAttrSize] = {};
    host::Call<host::forms::kTextAttributes>(field, attributes);
    const float scale = 1.0f;
    // The record is a plain byte buffer, so values go in by memcpy at their offsets, with no
    // demand on alignment.
    std::memcpy(attributes + 8, &scale, sizeof scale);
    std::memset(attributes + 20, 0, 4);
    // The two slots at 92 and 94 are only two bytes apart, so each atom must be narrowed to 16
    // bits or the first would run into the second.
    const auto courier = static_cast<std::uint16_t>(host::AtomFromString("Courier"));
    const auto cour = static_cast<std::uint16_t>(host::AtomFromString("Cour"));
    std::memcpy(attributes + 92, &courier, sizeof courier);
    std::memcpy(attributes + 94, &cour, sizeof cour);
    std::uint8_t border[host::kBorderRecordSize] = {};
    host::Call<host::forms::kBorder>(record->widget, border);
    return BuildImprintAppearance(record, attributes, border);
}

// Destroys an object as far as the host allows. A host error is swallowed, and the caller's
// reference is null afterwards in either case, so it cannot be used again by mistake.
void DestroyCosObject(CosObj& object) {
    HOST_DURING
    if (lvhost::CosType(object) == host::kCosStream) {
        // An indirect /Length would outlive its stream.
        CosObj length = lvhost::DictGet(lvhost::StreamDict(object), "Length");
        if (!lvhost::IsNull(length) && host::Call<host::cos::kIsIndirect>(length))
            host::Call<host::cos::kDestroy>(length);
    }
    host::Call<host::cos::kDestroy>(object);
    HOST_HANDLER
    HOST_END_HANDLER
    object = host::CosNewNull();
}

// Takes the old appearance apart before setting the new one. Each object is removed from its
// parent before it is destroyed, so neither the old dictionary nor the annotation refers to a
// destroyed object at any point.
void ReplaceAppearance(CosObj annotation, CosObj appearance) {
    CosObj old = lvhost::DictGet(annotation, "AP");
    if (!lvhost::IsNull(old)) {
        // The normal appearance is destroyed separately, so that its stream goes through the
        // handling of "Length" in DestroyCosObject.
        if (lvhost::CosType(old) == host::kCosDict && lvhost::DictKnown(old, "N")) {
            CosObj normal = lvhost::DictGet(old, "N");
            lvhost::DictRemove(old, "N");
            DestroyCosObject(normal);
        }
        lvhost::DictRemove(annotation, "AP");
        DestroyCosObject(old);
    }
    lvhost::DictPut(annotation, "AP", appearance);
}

void InstallSealAppearance(host::PDDoc doc, CosObj, CosObj widget, SignParamsRecord* record) {
    const std::int32_t flags = lvhost::DocFlags(doc);
    // The new appearance is complete and checked before the old one is touched, so a failure while
    // building leaves the widget's present look in place.
    CosObj appearance = CreateImprintAppearance(record);
    if (lvhost::CosType(appearance) != host::kCosDict) host::Raise(0);
    ReplaceAppearance(widget, appearance);
    host::PDAnnot annot = lvhost::AnnotFromCos(widget);
    // The notice is sent after the exchange, so that a redraw finds the new appearance.
    if (host::Call<host::pdmodel::kAnnotIsValid>(annot))
        host::Call<host::pdmodel::kAnnotNotifyChanged>(annot, host::AtomFromString("AP"), 0);
    lvhost::DocClearOrSetFlags(doc, 1);
    // Puts back the flags read at the start, after the last change, so that installing the
    // appearance does not show in them.
    lvhost::DocSetFlags(doc, flags);
}
