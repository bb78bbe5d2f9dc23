// Updates that leave a signed page's content stream alone and change what it shows by writing
// again, under the same object number, something the page draws with: fonts and what they reach,
// images, graphics states, colour spaces, patterns, shadings, layers, annotation appearances, the
// form's "draw the fields anew" switch. None may pass as an accepted change; what the system and
// readers add honestly (information, metadata, new unreferenced objects, validation data, the
// result marks of a seal) still does. Every case runs alone and followed by an extension
// (validation data and a document time stamp), over classic and cross-reference-stream layouts.
#include "ChangeAnalysisSupport.h"
#include "ResultMarkForms.h"
#include "RevisionChangeTable.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using catest::OpenPdf;
using catest::Stamp;
using lvtest::StampedPdfMaker;
using lvtest::StampedPdfOptions;
using lvtest::StampKind;
using lvtest::StampOptions;
using V = StampChangeVerdict;
using Raw = StampedPdfMaker::RawStream;

namespace {

// What the first page draws with, written before the stamp.
enum : int {
    // Numbers count up from here, so kEncoding is 101, kForm 104 and kTextProperties 121.
    // kResources writes these numbers by hand, so a new entry belongs after kTextProperties, where
    // it shifts none of them.
    kFont = 100,
    kEncoding,
    kDescriptor,
    kFontFile,
    kForm,
    kGraphicsState,
    kColourSpace,
    kPattern,
    kShading,
    kFunction,
    kLayer,
    kLayers,
    kNoteAppearance,
    kCheckOn,
    kCheckOff,
    kSealFrame,
    kSealBlank,
    kSealText,
    kSealOuter,
    kUnused,
    kMetadataTypedForm, // a form whose /Type says metadata: readers draw it all the same
    kTextProperties,    // a marked-content property list of text only, as an information dictionary is
    // The cases write this number themselves after the stamp; DrawingObjects leaves it free, so an
    // object under it is new to the signed document.
    kNew = 150,
    kMarkSecond = 170, // clear of the numbers the maker gives its own update objects
};

// Inserting or removing an entry further up moves both values and stops the build. Two earlier
// entries changing places would leave both values as they are, so that order has to be kept by
// hand.
static_assert(kMetadataTypedForm == 120 && kTextProperties == 121, "kResources names them by number");

// The generation is fixed at 0, so R(100) gives "100 0 R". Writing an object again under its old
// number therefore redirects the existing references without touching whatever holds them.
std::string R(int n) { return std::to_string(n) + " 0 R"; }

// The page dictionary holds these references from the start, while the objects behind them are
// written later by DrawingObjects. The cases can thus replace what a name leads to and leave the
// page and its content stream alone.
const char* kResources =
    "<< /Font << /F1 100 0 R >> /XObject << /X1 104 0 R /X2 120 0 R >> /ExtGState << /G1 105 0 R >> "
    "/ColorSpace << /C1 106 0 R >> /Pattern << /P1 107 0 R >> /Shading << /S1 108 0 R >> "
    "/Properties << /L1 110 0 R /P2 121 0 R >> >>";

// Only the base font varies. The encoding and descriptor references stay the same, so
// FontBody("Courier") differs from the signed font in that one name.
std::string FontBody(const std::string& base) {
    return "<< /Type /Font /Subtype /Type1 /BaseFont /" + base + " /Encoding " + R(kEncoding) + " /FontDescriptor " +
           R(kDescriptor) + " >>";
}
// The two parameters are the layers that the cases swap, while /n2 is fixed to the seal's text.
// The names have to match those kFrameData draws: a form given as n1 lies under the text, one
// given as n3 lies over it.
std::string SealFrameDict(int n1, int n3) {
    return "/Type /XObject /Subtype /Form /BBox [0 0 100 40] /Resources << /XObject << /n1 " + R(n1) + " /n2 " +
           R(kSealText) + " /n3 " + R(n3) + " >> >>";
}
// Each layer is drawn between q and Q, so a graphics state set in one does not leak into the next.
// Cases that swap a layer write these same bytes again, which leaves the frame's /Resources as its
// only difference.
const char* kFrameData = "q /n1 Do Q q /n2 Do Q q /n3 Do Q";
const char* kFormDict = "/Type /XObject /Subtype /Form /BBox [0 0 100 40]";
const char* kMetadataTypedFormDict = "/Type /Metadata /Subtype /Form /BBox [0 0 100 40]";

// A result mark as the host turns its page into a form (with qpdf, as the host does): the form's
// dictionary without its resources and storage keys, the resources, and the data.
struct MarkForm {
    // Holds the entries without the enclosing << and >>, so that With can append further keys
    // before the stream is written.
    std::string dict;
    std::string resources;
    std::string data;
    // The extra text lands after the resources, inside the same dictionary. The scaled-mark case
    // uses this to add a /Matrix to an otherwise genuine mark.
    Raw With(const std::string& extra = "") const { return Raw{dict + " /Resources " + resources + extra, data}; }
};

// Searches the table by exact name and gives null for an unknown one, which Mark turns into a test
// failure.
const ResultMarkPicture* Picture(const std::string& name) {
    for (std::size_t i = 0; i < kResultMarkPictureCount; ++i)
        if (name == kResultMarkPictures[i].name) return &kResultMarkPictures[i];
    return nullptr;
}

// Builds a mark from its one-page PDF: qpdf turns the page into a form, which is then taken apart
// into entries, resources and decoded data, so that a case can forge one part and keep the others
// genuine.
MarkForm Mark(const std::string& name) {
    const ResultMarkPicture* picture = Picture(name);
    if (picture == nullptr) {
        // A function that returns a value cannot use the ASSERT macros, so the failure is recorded
        // and an empty form is returned; the case then runs on, but the test has already failed.
        ADD_FAILURE() << "no result mark " << name;
        return MarkForm{};
    }
    QPDF q;
    // qpdf reads the bytes in place instead of copying them, so they have to stay valid as long as
    // q is in use. The first argument merely names the input in error messages.
    q.processMemoryFile(picture->name, reinterpret_cast<const char*>(picture->bytes), picture->size);
    // Passing false keeps qpdf from turning the page's rotation and user unit into a /Matrix on
    // the form.
    QPDFObjectHandle form = QPDFPageObjectHelper(q.getAllPages().at(0)).getFormXObjectForPage(false);
    QPDFObjectHandle dict = form.getDict();
    // Has to be read before the loop below removes the key. Resolving writes the dictionary itself
    // out even if it is an indirect object, since a reference into q's document would mean nothing
    // in the PDF under test.
    const std::string resources = dict.getKey("/Resources").unparseResolved();
    for (const char* key : {"/Resources", "/Length", "/Filter", "/DecodeParms"})
        dict.removeKey(key);
    // The text comes back with its enclosing brackets, and the return below cuts two characters
    // off each end: "<< /A 1 >>" has 10 characters, and the 6 from position 2 are " /A 1 ".
    const std::string text = dict.unparseResolved();
    // All filters are decoded, in keeping with the storage keys dropped above. The bytes are
    // copied into a string because the buffer and q both end with this function.
    const std::shared_ptr<Buffer> data = form.getStreamData(qpdf_dl_all);
    return MarkForm{text.substr(2, text.size() - 4), resources,
                    std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())};
}

// The annotations of the first page that the cases rewrite.
struct Drawn {
    // The maker hands out this number, so it is not among the constants above and has to be
    // carried to the case that rewrites the widget.
    int check = 0;
};

// The state selects one of the two appearances under /N: "On" shows the filled square of kCheckOn
// and "Off" the empty form of kCheckOff. Changing /AS alone therefore changes what the page shows.
std::string CheckBox(const char* state) {
    return std::string("<< /Type /Annot /Subtype /Widget /FT /Btn /T (check) /Rect [70 10 80 20] /AS /") + state +
           " /AP << /N << /On " + R(kCheckOn) + " /Off " + R(kCheckOff) + " >> >> >>";
}

// Has to run before the first stamp, so that the objects belong to what that stamp covers and a
// later rewrite of them counts as a change after it.
Drawn DrawingObjects(StampedPdfMaker& m) {
    Drawn drawn;
    // The first list takes whole object bodies; the second takes streams, each as dictionary
    // entries without brackets plus the data.
    m.AddRawUpdate(
        {
            {kFont, FontBody("Helvetica")},
            {kEncoding, "<< /Type /Encoding /Differences [49 /one] >>"},
            {kDescriptor, "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontFile3 " + R(kFontFile) + " >>"},
            {kGraphicsState, "<< /Type /ExtGState /CA 1 /ca 1 >>"},
            {kColourSpace, "[/Indexed /DeviceRGB 0 <000000>]"},
            {kPattern, "<< /PatternType 2 /Shading " + R(kShading) + " >>"},
            {kShading, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Function " + R(kFunction) + " >>"},
            {kFunction, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>"},
            {kLayer, "<< /Type /OCG /Name (Answer) >>"},
            {kLayers, "<< /OCGs [" + R(kLayer) + "] /D << /OFF [" + R(kLayer) + "] >> >>"},
            {kUnused, "<< /Note (nothing refers to this) >>"},
            {kTextProperties, "<< /Title (Answer) >>"},
        },
        {
            {kFontFile, Raw{"/Subtype /Type1C", "font program"}},
            {kForm, Raw{kFormDict, "0 0 m 10 10 l S"}},
            {kMetadataTypedForm, Raw{kMetadataTypedFormDict, "0 0 m 5 5 l S"}},
            {kNoteAppearance, Raw{kFormDict, "BT /F1 12 Tf (1) Tj ET"}},
            {kCheckOn, Raw{kFormDict, "0 0 10 10 re f"}},
            {kCheckOff, Raw{kFormDict, ""}},
            {kSealFrame, Raw{SealFrameDict(kSealBlank, kSealBlank), kFrameData}},
            {kSealBlank, Raw{kFormDict, ""}},
            {kSealText, Raw{kFormDict, "BT (2026-12-18) Tj ET"}},
            {kSealOuter, Raw{"/Type /XObject /Subtype /Form /BBox [0 0 100 40] /Resources << /XObject << /FRM " +
                                 R(kSealFrame) + " >> >>",
                             "/FRM Do"}},
        });
    // The layer list starts with its one layer under /OFF, which gives the layer cases something
    // to turn on.
    m.SetCatalogEntry("OCProperties", R(kLayers));
    m.AddAnnotation(0,
                    "<< /Type /Annot /Subtype /FreeText /Rect [10 10 60 30] /Contents (1) /DA (/F1 12 Tf) /AP << /N " +
                        R(kNoteAppearance) + " >> >>");
    // Starts unticked, so the widget case has a visible state to switch to.
    drawn.check = m.AddAnnotation(0, CheckBox("Off"));
    // The seal is nested: the annotation's appearance draws /FRM, which is kSealFrame, and that
    // draws its three layers. The cases write the frame or a layer again and leave the annotation
    // and kSealOuter alone.
    m.AddAnnotation(0, "<< /Type /Annot /Subtype /Stamp /Rect [100 10 200 50] /AP << /N " + R(kSealOuter) + " >> >>");
    return drawn;
}

// The function in after runs once the first stamp is in place and before any extension. The
// expected verdict is the same with and without the extension, so validation data and a further
// stamp must neither hide an edit nor turn an accepted update into one.
struct Case {
    const char* name;
    std::function<void(StampedPdfMaker&, const Drawn&)> after;
    V expected; // alone, and followed by an extension
};

// Built once on first use and shared by every parameter. The functions capture nothing and get the
// maker and the annotation number passed in, so one case leaves nothing behind for the next.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // What the page shows, changed without touching the page.
        {"font_base_font",
         [](StampedPdfMaker& m, const Drawn&) {
             m.AddRawUpdate({{kFont, FontBody("Courier")}});
         },
         V::Changed},
        {"font_differences",
         [](StampedPdfMaker& m, const Drawn&) {
             // Code 49 is the character 1, so the note's "(1) Tj" would now show a nine although
             // its bytes are the same as before.
             m.AddRawUpdate({{kEncoding, "<< /Type /Encoding /Differences [49 /nine] >>"}});
         },
         V::Changed},
        {"font_file",
         [](StampedPdfMaker& m, const Drawn&) {
             // The font program lies two references below the font, through the descriptor, so a
             // comparison that stops at the font dictionary would miss it.
             m.AddRawUpdate({}, {{kFontFile, Raw{"/Subtype /Type1C", "other"}}});
         },
         V::Changed},
        {"form_xobject",
         [](StampedPdfMaker& m, const Drawn&) {
             // The line keeps its length and its box but runs from (0,10) to (10,0) instead of
             // from (0,0) to (10,10).
             m.AddRawUpdate({}, {{kForm, Raw{kFormDict, "0 10 m 10 0 l S"}}});
         },
         V::Changed},
        {"graphics_state",
         [](StampedPdfMaker& m, const Drawn&) {
             // Both opacities drop from 1 to 0, so whatever is stroked or filled under this state
             // disappears.
             m.AddRawUpdate({{kGraphicsState, "<< /Type /ExtGState /CA 0 /ca 0 >>"}});
         },
         V::Changed},
        {"colour_space",
         [](StampedPdfMaker& m, const Drawn&) {
             // The palette has a single entry, index 0, which goes from black to white.
             m.AddRawUpdate({{kColourSpace, "[/Indexed /DeviceRGB 0 <FFFFFF>]"}});
         },
         V::Changed},
        {"pattern",
         [](StampedPdfMaker& m, const Drawn&) {
             // Object 0 is never in use, so the reference reads as null and the pattern loses its
             // shading, while the shading object itself stays untouched.
             m.AddRawUpdate({{kPattern, "<< /PatternType 2 /Shading 0 0 R >>"}});
         },
         V::Changed},
        {"shading_function",
         [](StampedPdfMaker& m, const Drawn&) {
             // The start colour goes from 0 to 1 and now equals the end colour, so the black to
             // white blend becomes plain white. The function is reached through the shading, and
             // through the pattern as well.
             m.AddRawUpdate({{kFunction, "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 1 1] /N 1 >>"}});
         },
         V::Changed},
        {"layer_made_visible",
         [](StampedPdfMaker& m, const Drawn&) {
             // The layer's own dictionary changes here, while the list in kLayers still has it
             // under /OFF.
             m.AddRawUpdate({{kLayer, "<< /Type /OCG /Name (Answer) /Usage << /View << /ViewState /ON >> >> >>"}});
         },
         V::Changed},
        {"layer_list_turned_on",
         [](StampedPdfMaker& m, const Drawn&) {
             // The layer moves from /OFF to /ON in the list object, and the catalog's reference to
             // that object stays as it was.
             m.AddRawUpdate({{kLayers, "<< /OCGs [" + R(kLayer) + "] /D << /ON [" + R(kLayer) + "] >> >>"}});
         },
         V::Changed},
        {"catalog_layers_replaced",
         [](StampedPdfMaker& m, const Drawn&) {
             // The same switch made one level higher: the catalog entry becomes a direct
             // dictionary and the old kLayers object is left as it was.
             m.SetCatalogEntry("OCProperties", "<< /OCGs [" + R(kLayer) + "] /D << /ON [" + R(kLayer) + "] >> >>");
         },
         V::Changed},
        {"annotation_appearance",
         [](StampedPdfMaker& m, const Drawn&) {
             // The annotation's /Contents still says 1, so only the appearance stream gives the
             // new number away.
             m.AddRawUpdate({}, {{kNoteAppearance, Raw{kFormDict, "BT /F1 12 Tf (999) Tj ET"}}});
         },
         V::Changed},
        {"widget_state",
         [](StampedPdfMaker& m, const Drawn& d) {
             const std::string on = CheckBox("On");
             // The last ">>" closes the widget's outer dictionary, so the text is cut there, the
             // page reference is added and the dictionary is closed again. The object keeps its
             // number, and the page's list of annotations needs no change.
             m.AddRawUpdate({{d.check, on.substr(0, on.rfind(">>")) + " /P " + R(m.PageNumber(0)) + " >>"}});
         },
         V::Changed},
        {"need_appearances", [](StampedPdfMaker& m, const Drawn&) { m.SetAcroFormExtra("/NeedAppearances true"); },
         V::Changed},
        {"seal_frame_forged",
         [](StampedPdfMaker& m, const Drawn&) {
             // The frame keeps its dictionary, layers included, but its content no longer draws
             // them and writes text of its own.
             m.AddRawUpdate({}, {{kSealFrame, Raw{SealFrameDict(kSealBlank, kSealBlank), "BT (FORGED) Tj ET"}}});
         },
         V::Changed},
        {"seal_text_layer_forged",
         [](StampedPdfMaker& m, const Drawn&) {
             // The forgery sits one level deeper: the frame is not rewritten, only the text form
             // it draws as /n2.
             m.AddRawUpdate({}, {{kSealText, Raw{kFormDict, "BT (FORGED) Tj ET"}}});
         },
         V::Changed},
        // Result marks on an annotation that is not one of our stamps, and alone in an update.
        {"seal_result_mark_then_an_earlier_mark_back",
         [](StampedPdfMaker& m, const Drawn&) {
             m.AddRawUpdate({}, {{kNew, Mark("TYPE2_RESULT_VALID_PDF").With()},
                                 {kSealFrame, Raw{SealFrameDict(kNew, kSealBlank), kFrameData}}});
             // The second mark gets a number of its own because the first has to survive under
             // kNew for the update that follows.
             m.AddRawUpdate({}, {{kMarkSecond, Mark("TYPE2_RESULT_EDIT_PDF").With()},
                                 {kSealFrame, Raw{SealFrameDict(kMarkSecond, kSealBlank), kFrameData}}});
             // No new form comes with this update: the frame turns back to a mark written two
             // updates earlier.
             m.AddRawUpdate({}, {{kSealFrame, Raw{SealFrameDict(kNew, kSealBlank), kFrameData}}});
         },
         V::Changed},
        // A result layer swapped for a new form that is not one of the marks.
        {"seal_result_layer_drawing_another_date",
         [](StampedPdfMaker& m, const Drawn&) {
             // The layer is new and arrives in the same update as the frame, just as a mark would,
             // but its drawing matches none of the marks.
             m.AddRawUpdate({}, {{kNew, Raw{kFormDict, "BT (2020-01-01) Tj ET"}},
                                 {kSealFrame, Raw{SealFrameDict(kNew, kSealBlank), kFrameData}}});
         },
         V::Changed},
        {"seal_result_layer_mark_dress_other_drawing",
         [](StampedPdfMaker& m, const Drawn&) {
             MarkForm forged = Mark("TYPE2_RESULT_VALID_PDF");
             // The dictionary and the resources stay those of a genuine mark, so only a comparison
             // of the drawing itself can tell the two apart.
             forged.data = "BT (2020-01-01) Tj ET";
             m.AddRawUpdate({},
                            {{kNew, forged.With()}, {kSealFrame, Raw{SealFrameDict(kSealBlank, kNew), kFrameData}}});
         },
         V::Changed},
        {"seal_result_layer_mark_drawing_an_older_form",
         [](StampedPdfMaker& m, const Drawn&) {
             MarkForm forged = Mark("TYPE2_RESULT_VALID_PDF");
             // The mark's own resources are replaced by a single name for the signed seal text,
             // which the appended operator then draws. The line break before /x keeps that name
             // apart from the last token of the mark's data.
             forged.resources = "<< /XObject << /x " + R(kSealText) + " >> >>";
             forged.data += "\n/x Do";
             m.AddRawUpdate({},
                            {{kNew, forged.With()}, {kSealFrame, Raw{SealFrameDict(kNew, kSealBlank), kFrameData}}});
         },
         V::Changed},
        {"seal_result_layer_mark_reaching_an_older_object",
         [](StampedPdfMaker& m, const Drawn&) {
             const MarkForm mark = Mark("TYPE2_RESULT_VALID_PDF");
             // The resources are genuine but go into an object of their own, one update before the
             // mark, so the mark reaches something older than itself.
             m.AddRawUpdate({{kMarkSecond, mark.resources}});
             m.AddRawUpdate({}, {{kNew, Raw{mark.dict + " /Resources " + R(kMarkSecond), mark.data}},
                                 {kSealFrame, Raw{SealFrameDict(kNew, kSealBlank), kFrameData}}});
         },
         V::Changed},
        {"seal_result_layer_mark_scaled",
         [](StampedPdfMaker& m, const Drawn&) {
             // Resources and data are those of the genuine mark; the added matrix alone enlarges
             // it eight times.
             m.AddRawUpdate({}, {{kNew, Mark("TYPE3_RESULT_VALID_PDF").With(" /Matrix [8 0 0 8 0 0]")},
                                 {kSealFrame, Raw{SealFrameDict(kNew, kSealBlank), kFrameData}}});
         },
         V::Changed},
        {"seal_layer_pointed_at_an_older_object",
         [](StampedPdfMaker& m, const Drawn&) {
             // The update brings no new form: layer /n1 is pointed at the page's own line drawing,
             // which the stamp already covers.
             m.AddRawUpdate({}, {{kSealFrame, Raw{SealFrameDict(kForm, kSealBlank), kFrameData}}});
         },
         V::Changed},
        // Only the trailer's own /Info may take new text, not a dictionary the trailer is turned to.
        {"information_moved_onto_a_page_dictionary",
         [](StampedPdfMaker& m, const Drawn&) { m.SetInfo(kTextProperties, "<< /Title (Void) >>"); }, V::Changed},
        // Only the catalog's metadata stream may be written again, not any stream typed so.
        {"metadata_typed_form_redefined",
         [](StampedPdfMaker& m, const Drawn&) {
             // The dictionary still says metadata, but the page's resources name this object as
             // /X2, so it can be drawn like any other form.
             m.AddRawUpdate({}, {{kMetadataTypedForm, Raw{kMetadataTypedFormDict, "BT /F1 12 Tf (VOID) Tj ET"}}});
         },
         V::Changed},
        // What readers may add honestly, but which alone gives an update no purpose: an edit.
        {"information", [](StampedPdfMaker& m, const Drawn&) { m.UpdateInfo(); }, V::Changed},
        {"metadata",
         [](StampedPdfMaker& m, const Drawn&) {
             m.AddRawUpdate({}, {{kNew, Raw{"/Type /Metadata /Subtype /XML", "<x:xmpmeta/>"}}});
             m.SetCatalogEntry("Metadata", R(kNew));
         },
         V::Changed},
        {"metadata_written_again",
         [](StampedPdfMaker& m, const Drawn&) {
             m.AddRawUpdate({}, {{kNew, Raw{"/Type /Metadata /Subtype /XML", "<x:xmpmeta/>"}}});
             m.SetCatalogEntry("Metadata", R(kNew));
             // The catalog already points at this number, so the third update writes the stream
             // alone.
             m.AddRawUpdate({}, {{kNew, Raw{"/Type /Metadata /Subtype /XML", "<x:xmpmeta>again</x:xmpmeta>"}}});
         },
         V::Changed},
        {"unreferenced_object",
         [](StampedPdfMaker& m, const Drawn&) {
             // The object was there before the stamp, yet neither the page, the catalog nor any
             // other drawing object refers to it.
             m.AddRawUpdate({{kUnused, "<< /Note (still nothing) >>"}});
         },
         V::Changed},
        {"new_unreferenced_object",
         [](StampedPdfMaker& m, const Drawn&) {
             m.AddRawUpdate({{kNew, "<< /Note (new) >>"}});
         },
         V::Changed},
        {"need_appearances_false",
         [](StampedPdfMaker& m, const Drawn&) { m.SetAcroFormExtra("/NeedAppearances false"); }, V::Changed},
        {"seal_result_mark_valid",
         [](StampedPdfMaker& m, const Drawn&) {
             m.AddRawUpdate({}, {{kNew, Mark("TYPE2_RESULT_VALID_PDF").With()},
                                 {kSealFrame, Raw{SealFrameDict(kNew, kSealBlank), kFrameData}}});
         },
         V::Changed},
        {"seal_result_mark_edited",
         [](StampedPdfMaker& m, const Drawn&) {
             m.AddRawUpdate({}, {{kNew, Mark("TYPE3_RESULT_EDIT_PDF").With()},
                                 {kSealFrame, Raw{SealFrameDict(kNew, kSealBlank), kFrameData}}});
         },
         V::Changed},
        {"seal_result_mark_invalid_then_restored",
         [](StampedPdfMaker& m, const Drawn&) {
             m.AddRawUpdate({}, {{kNew, Mark("ORG_TYPE2_RESULT_INVALID_PDF").With()},
                                 {kSealFrame, Raw{SealFrameDict(kSealBlank, kNew), kFrameData}}});
             // The frame returns to exactly the dictionary and data it had when it was stamped,
             // and the expected verdict is still a change.
             m.AddRawUpdate({}, {{kSealFrame, Raw{SealFrameDict(kSealBlank, kSealBlank), kFrameData}}});
         },
         V::Changed},
        {"own_stamp", [](StampedPdfMaker& m, const Drawn&) { m.AddStamp(Stamp("Stamp2")); },
         V::OwnStampsOrValidationData},
    };
    return cases;
}

struct Param {
    catest::Layout layout;
    bool extended;
};

// GoogleTest finds this function by argument type, so it has to stay in the same namespace as
// Param; without it a failure would print the parameter as raw bytes.
void PrintTo(const Param& p, std::ostream* os) { *os << p.layout.name << (p.extended ? " extended" : ""); }

// Pairs each layout with both values of extended, so two layouts would give four parameters.
std::vector<Param> Params() {
    std::vector<Param> all;
    for (const catest::Layout& layout : catest::kLayouts)
        for (bool extended : {false, true})
            all.push_back(Param{layout, extended});
    return all;
}

class DisplayRedefinition : public ::testing::TestWithParam<Param> {};

TEST_P(DisplayRedefinition, IsJudgedByWhatThePageShows) {
    const Param& p = GetParam();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        StampedPdfOptions options = catest::Options(p.layout);
        // The maker takes its options when it is constructed, so the resources have to be set
        // before that.
        options.pageResources = kResources;
        StampedPdfMaker maker(catest::Responder(), options);
        const Drawn drawn = DrawingObjects(maker);
        // Comes after the drawing objects and before the case's update. The token of this stamp is
        // what later picks it out as the one to judge.
        lvtest::MadeStamp first = maker.AddStamp(Stamp("Stamp1"));
        c.after(maker, drawn);
        if (p.extended) {
            // The extension adds validation data first and then a document time stamp over it.
            maker.AddValidationData(catest::SharedAuthority().tsa.Der(), lvtest::ToBytes("crl"));
            StampOptions extension = Stamp("Extension");
            extension.kind = StampKind::DocTimeStamp;
            extension.buildName = "lumi_VESKO.KAVELMOR";
            maker.AddStamp(extension);
        }
        OpenPdf pdf(maker.Pdf());
        // A failed ASSERT leaves the whole test and skips the remaining cases, whereas the verdict
        // check at the end of the loop lets them run on.
        ASSERT_EQ(pdf.Result(), 1);
        TimeStampToken token = catest::Token(first.token);
        // None of the cases expects this starting value, so a call that reported success without
        // setting a verdict would still fail the comparison.
        V verdict = V::Unchanged;
        ASSERT_EQ(AnalyseChangesAfterStamp(pdf.Doc(), &token, &verdict, nullptr, catest::Verified()), 1);
        // Comparing the names makes a failure print readable verdicts instead of bare numbers.
        EXPECT_STREQ(StampChangeVerdictName(verdict), StampChangeVerdictName(c.expected));
    }
}

// A long chain of stamps with validation data part way, and one update in the middle that
// redefines a font the page draws with: every stamp before that update reads changed, every one
// after it only further stamps or validation data, the newest unchanged. The same verdicts whether
// one pass judges the stamps oldest first or newest first, or each stamp is analysed alone.
TEST_P(DisplayRedefinition, MiddleUpdateChangesOnlyTheStampsBeforeIt) {
    const Param& p = GetParam();
    constexpr int kStamps = 12;
    constexpr int kChangedAfter = 6; // the font is redefined after this many stamps
    StampedPdfOptions options = catest::Options(p.layout);
    options.pageResources = kResources;
    StampedPdfMaker maker(catest::Responder(), options);
    DrawingObjects(maker);
    std::vector<lvtest::MadeStamp> stamps;
    for (int i = 1; i <= kStamps; ++i) {
        // In the extended runs, validation data goes in ahead of stamps 4, 8 and 12.
        if (p.extended && i % 4 == 0)
            maker.AddValidationData(catest::SharedAuthority().tsa.Der(), lvtest::ToBytes("crl"));
        StampOptions o = Stamp("Stamp" + std::to_string(i));
        // Even stamps are document time stamps and odd ones keep the default kind, so both kinds
        // stand on either side of the font update.
        if (i % 2 == 0) {
            o.kind = StampKind::DocTimeStamp;
            o.buildName = "lumi_VESKO.KAVELMOR";
        }
        stamps.push_back(maker.AddStamp(o));
        if (i == kChangedAfter) maker.AddRawUpdate({{kFont, FontBody("Courier")}});
    }
    OpenPdf pdf(maker.Pdf());
    ASSERT_EQ(pdf.Result(), 1);
    // The index counts from 0: 0 to 5 are stamps 1 to 6, which precede the font update; 6 to 10
    // have only further stamps or validation data after them; 11 is the newest stamp, with nothing
    // after it.
    auto expected = [&](int i) {
        if (i < kChangedAfter) return V::Changed;
        return i + 1 < kStamps ? V::OwnStampsOrValidationData : V::Unchanged;
    };

    std::vector<int> oldestFirst(kStamps), newestFirst(kStamps);
    for (int i = 0; i < kStamps; ++i) {
        oldestFirst[static_cast<std::size_t>(i)] = i;
        // Runs the same indices backwards: position 0 holds 11 and position 11 holds 0.
        newestFirst[static_cast<std::size_t>(i)] = kStamps - 1 - i;
    }
    for (const std::vector<int>* order : {&oldestFirst, &newestFirst}) {
        // One object judges all twelve stamps of a pass, and each order starts with a new one, so
        // nothing kept from the first pass can help the second.
        DocumentChangeAnalysis analysis(pdf.Doc(), catest::Verified());
        for (int i : *order) {
            SCOPED_TRACE("stamp " + std::to_string(i + 1) +
                         (order == &oldestFirst ? ", oldest first" : ", newest first"));
            V verdict = V::Unchanged;
            ASSERT_EQ(analysis.AnalyseStamp(stamps[static_cast<std::size_t>(i)].signature, 0, &verdict), 1);
            EXPECT_STREQ(StampChangeVerdictName(verdict), StampChangeVerdictName(expected(i)));
        }
    }
    // Here each stamp is picked by its token and analysed by a call of its own, which has to agree
    // with both shared passes.
    for (int i = 0; i < kStamps; ++i) {
        SCOPED_TRACE("stamp " + std::to_string(i + 1) + " alone");
        TimeStampToken token = catest::Token(stamps[static_cast<std::size_t>(i)].token);
        V verdict = V::Unchanged;
        ASSERT_EQ(AnalyseChangesAfterStamp(pdf.Doc(), &token, &verdict, nullptr, catest::Verified()), 1);
        EXPECT_STREQ(StampChangeVerdictName(verdict), StampChangeVerdictName(expected(i)));
    }
}

// Every mark a plug-in can lay over a seal is read, and each draws something of its own: a mark
// that cannot be read would make an honest save read as a change.
TEST(ResultMarkForms, EveryMarkIsReadAndDistinct) {
    std::set<std::string> texts;
    for (std::size_t i = 0; i < kResultMarkPictureCount; ++i) {
        SCOPED_TRACE(kResultMarkPictures[i].name);
        const std::string text = ResultMarkFormText(kResultMarkPictures[i]);
        EXPECT_FALSE(text.empty());
        texts.insert(text);
    }
    // A set keeps equal texts once, so two marks that read alike would leave fewer than ten.
    // Adding or removing a mark means changing this number.
    EXPECT_EQ(texts.size(), 10u);
}

// GoogleTest accepts only letters, digits and underscores in these names, hence the replaced
// hyphens. The suffix keeps the two runs of one layout apart, as the names also have to be unique.
INSTANTIATE_TEST_SUITE_P(Layouts, DisplayRedefinition, ::testing::ValuesIn(Params()), [](const auto& info) {
    std::string n = std::string(info.param.layout.name) + (info.param.extended ? "_extended" : "");
    for (char& ch : n)
        if (ch == '-') ch = '_';
    return n;
});

} // namespace
