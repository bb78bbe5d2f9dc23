/*
 * Adds a time stamp's signature dictionary, field widget and, for a visible stamp, its seal to a
 * loaded document. The constructor picks the page and its rotation, Prepare places the seal,
 * Process builds and links the objects, and Finish blanks the date for the later patch.
 * PDDocSignProcesser fixes the order of the steps, and KAVELMORTimeStampProcesser supplies the
 * seal, the extra dictionary entries and the security store. The steps pass results on through
 * members such as m_courierFont, m_positions and m_signature, so their order matters.
 */
#include "SignatureProcesser.h"

#include "DssWriter.h"
#include "KELDORException.h"
#include "LVDateAndTimeFormat.h"
#include "LVRect.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDBaseObjReader.h"
#include "PDDocEx.h"
#include "PDRPageTree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace keldorpdf {
namespace {

constexpr int kErrInvalidPage = 3131;
// The status marks of /AcroForm /DR: form XObjects of 100 x 100 units from the library's own
// STREAM resources, and an empty one.
constexpr double kStatusMarkSize = 100;
// A PDF comment, so the content stream is not empty yet draws nothing.
constexpr const char kBlankMark[] = "%Blank";
// The room /M keeps for the token's date: a PDF date of 23 characters, or its encrypted and escaped
// form in an encrypted document.
constexpr int kDatePlaceholderDigits = 23;
constexpr int kEncryptedDatePlaceholderDigits = 96;
constexpr std::uint32_t kRequiredPermissions = 80;
// When this library was built, as its stamps' /Prop_Build records it.
constexpr const char* kBuildDate = "Nov 27 2024";
constexpr const char* kBuildTime = "09:04:22";

// Checks the type tag before the cast. A missing value and one of the wrong type both answer null,
// so callers treat a malformed entry like an absent one.
template <typename T>
T* As(PDBaseObj* value, PDBObjectType type) {
    return value != nullptr && value->GetType() == type ? static_cast<T*>(value) : nullptr;
}

// Numbers the value in the document; the document owns it from here on.
template <typename T>
T* Numbered(PDDocEx* document, std::unique_ptr<T> value) {
    // Ownership is given up before numbering, so a failure must not delete the value here as well.
    // The returned pointer is only borrowed.
    T* raw = value.release();
    if (document->AddObject(raw) == nullptr) throw KELDORPDFNoMemoryException();
    return raw;
}

} // namespace

PDDocSignProcesser::PDDocSignProcesser(PDDocEx* document, const char* filter, const char* signatureName,
                                       std::string fieldName, int byteRangeCount, int zoneOffsetSeconds)
    : PDDocProcesser(document, kRequiredPermissions),
      m_filter(filter),
      m_signatureName(signatureName),
      m_fieldName(std::move(fieldName)),
      m_byteRangeCount(byteRangeCount),
      m_zoneOffsetSeconds(zoneOffsetSeconds) {}

// Null when /Root is missing or is no dictionary. PrepareAcroForm and CheckPageTree raise on that,
// while UpdateCatalogVersion just returns.
PDBDict* PDDocSignProcesser::Catalog() const { return As<PDBDict>(m_document->GetTrailerValue("Root"), PDBTypeDict); }

// The order carries data: the rectangle sizes the appearance, PrepareAcroForm finds the font the
// appearance uses, and building the appearance yields the text positions that
// ExtendSignatureDictionary records.
void PDDocSignProcesser::Process() {
    QueryImprintRect(m_rect);
    PrepareAcroForm();
    AddDSS();
    // Both stay ours until the widget takes them: a malformed page must not leak them.
    PDBValuePtr appearance(GetAppearance());
    PDBValuePtr signature(BuildSignatureDictionary());
    // Plain pointers are kept because BuildFieldWidget empties both owners. For an invisible stamp
    // the appearance is null and stays null through the cast.
    m_appearance = static_cast<PDBStream*>(appearance.get());
    m_signature = static_cast<PDBDict*>(signature.get());
    // Must precede BuildFieldWidget, which hands the dictionary over to the document.
    ExtendSignatureDictionary(m_signature);
    m_field = BuildFieldWidget(signature, appearance);
    ExtendFieldDictionary(m_field);
    // Done last, so a failure in an earlier step leaves no entry for this field in /Fields.
    m_acroForm->AppendToArray("Fields", m_field);
}

// Null tells BuildFieldWidget to write no /AP.
PDBStream* PDDocSignProcesser::GetAppearance() { return IsVisibleStamp() ? BuildNormalAppearance(m_rect) : nullptr; }

// Writes no security store at this level; it only settles the catalog version. The time-stamp
// class puts the store in front of the same call.
void PDDocSignProcesser::AddDSS() { UpdateCatalogVersion(m_hasDocTimeStamp); }

void PDDocSignProcesser::PrepareAcroForm() {
    PDBDict* catalog = Catalog();
    if (catalog == nullptr) throw KELDORPDFException("bad root");
    // An /AcroForm that is no dictionary counts as absent and is replaced by a new form below. A
    // real form without /Fields is refused instead of being completed.
    m_acroForm = As<PDBDict>(catalog->GetValue("AcroForm"), PDBTypeDict);
    if (m_acroForm == nullptr) {
        m_acroForm = Numbered(m_document, std::make_unique<PDBDict>(m_document));
        m_acroForm->SetValue("Fields", new PDBArray(m_document));
        catalog->SetValue("AcroForm", m_acroForm);
    } else if (!m_acroForm->HasKey("Fields")) {
        throw KELDORException("Missing Fields entry.", lv::kErrPdfSyntax);
    }
    auto* flags = As<PDBInt>(m_acroForm->GetValue("SigFlags"), PDBTypeInt);
    const std::int64_t old = flags != nullptr ? flags->GetValue64() : 0;
    // Sets the two low bits, which PDF defines as "signatures exist" and "append only", and keeps
    // the others: 0 becomes 3 and 4 becomes 7.
    m_acroForm->SetValue("SigFlags", new PDBInt(m_document, static_cast<std::uint64_t>(old | 3), true));
    if (IsVisibleStamp()) PrepareFormResources();
}

// The resource's bytes go into the stream as they are, so /Filter has to declare them as Flate
// data for a reader to unpack. The owning pointer covers the mark until the filter is set.
PDBStream* PDDocSignProcesser::CreateStatusMark(const char* resource) {
    std::uint64_t size = 0;
    const std::uint8_t* data = LoadOwnResource(resource, &size, "STREAM");
    PDBValuePtr mark(CreateFormXObject(data, static_cast<std::size_t>(size), kStatusMarkSize, kStatusMarkSize, 1));
    static_cast<PDBStream*>(mark.get())->GetDict()->SetName("Filter", "FlateDecode");
    return static_cast<PDBStream*>(mark.release());
}

// Makes sure that the form has resources and fonts, and leaves in m_courierFont the numbered font
// that the seal's text refers to. It runs only for visible stamps, before the appearance is built.
void PDDocSignProcesser::PrepareFormResources() {
    auto* resources = As<PDBDict>(m_acroForm->GetValue("DR"), PDBTypeDict);
    if (resources == nullptr) {
        // A form without resources gets the status marks; existing resources are left as they are.
        auto fresh = std::make_unique<PDBDict>(m_document);
        auto marks = std::make_unique<PDBDict>(m_document);
        marks->SetValue("DSx", CreateStatusMark("DSx"));
        marks->SetValue("DSy", CreateStatusMark("DSy"));
        marks->SetValue("DSz", CreateFormXObject(kBlankMark, sizeof kBlankMark - 1, 0, 0, 1));
        fresh->SetValue("XObject", marks.release());
        // The plain pointer is taken before the release and stays usable, because the form now
        // holds the dictionary.
        resources = fresh.get();
        m_acroForm->SetValue("DR", fresh.release());
    }
    auto* fonts = As<PDBDict>(resources->GetValue("Font"), PDBTypeDict);
    // A /Font entry that is no dictionary is replaced as if it were missing.
    if (fonts == nullptr) {
        fonts = new PDBDict(m_document);
        resources->SetValue("Font", fonts);
    }
    // Three cases follow: a missing or malformed /Cour is created and stored, one written inline
    // is left alone and a separate font is made, and a numbered dictionary is reused, so a later
    // stamp in the same form shares it.
    PDBaseObj* courier = fonts->GetValue("Cour");
    if (courier == nullptr || courier->GetType() != PDBTypeDict) {
        courier = Numbered(m_document, std::unique_ptr<PDBDict>(CreateStandardFont(2, CreateFontEncoding())));
        fonts->SetValue("Cour", courier);
    } else if (!courier->IsIndirect()) {
        // The seal's text refers to its font as an object of its own; a font written inside the
        // form's resources stays where it is and the seal gets its own.
        courier = Numbered(m_document, std::unique_ptr<PDBDict>(CreateStandardFont(2, CreateFontEncoding())));
    }
    m_courierFont = courier;
}

PDBDict* PDDocSignProcesser::BuildSignatureDictionary() {
    auto signature = std::make_unique<PDBDict>(m_document);
    const std::string placeholder(kContentsLength, '0');
    // Each entry is the largest 32-bit number. Its ten digits leave room for any 32-bit offset or
    // length.
    auto ranges = std::make_unique<PDBArray>(m_document);
    for (int i = 0; i < m_byteRangeCount; ++i)
        ranges->Append(new PDBInt(m_document, 4294967295ull, false));
    if (IsVisibleStamp()) {
        signature->SetName("Type", "Sig");
        signature->SetName("Filter", m_filter);
        signature->SetString("Name", m_signatureName.data(), m_signatureName.size(), false);
        signature->SetString("Reason", m_reason.data(), m_reason.size(), false);
        // This is the present time; Finish later overwrites /M with a run of zeros.
        const char* now = PdfDateText(LVTimeUtil::GetAdjustedNow(), m_zoneOffsetSeconds);
        signature->SetString("M", now, std::strlen(now), false);
    } else {
        // An invisible stamp is a document time stamp: the type and subfilter are those PDF
        // defines for an RFC 3161 token, and it carries no name, reason or date.
        signature->SetName("Type", "DocTimeStamp");
        signature->SetName("Filter", m_filter);
        signature->SetName("SubFilter", "ETSI.RFC3161");
        signature->SetValue("V", new PDBInt(m_document, 0, true));
    }
    signature->SetString("Contents", placeholder.data(), placeholder.size(), true);
    signature->SetValue("ByteRange", ranges.release());
    return signature.release();
}

// Field and widget share one dictionary, so /FT and /T stand beside /Rect. On success the
// signature has left the caller's pointer, and so has the appearance of a visible stamp; if
// CreateAnnotation raises, the caller still owns both.
PDBDict* PDDocSignProcesser::BuildFieldWidget(PDBValuePtr& signature, PDBValuePtr& appearance) {
    PDRPage page(m_page, m_pageIndex);
    PDBDict* widget = CreateAnnotation(page, "Widget");
    if (IsVisibleStamp()) {
        double rect[4];
        // m_rect is in the turned page's coordinates. The box and rotation must be the ones
        // Prepare placed the seal with, or the widget lands elsewhere.
        WidgetRect(SealRect{m_rect.x, m_rect.y, m_rect.width, m_rect.height}, PageBoxOf(page), m_rotation, rect);
        auto* array = new PDBArray(m_document);
        for (double v : rect)
            array->Append(new PDBReal(m_document, v));
        widget->SetValue("Rect", array);
        widget->SetName("FT", "Sig");
        widget->SetString("T", m_fieldName.data(), m_fieldName.size(), false);
        if (appearance != nullptr) {
            auto ap = std::make_unique<PDBDict>(m_document);
            ap->SetValue("N", static_cast<PDBStream*>(appearance.release()));
            widget->SetValue("AP", ap.release());
            // Annotation flag 4 is Print; without it the seal would show on screen but not on
            // paper.
            widget->SetValue("F", new PDBInt(m_document, 4, true));
        }
    } else {
        // A rectangle of no size is how PDF marks a signature field as invisible.
        widget->SetValue("Rect", CreateFourIntegerArray(0, 0, 0, 0));
        widget->SetName("FT", "Sig");
        widget->SetString("T", m_fieldName.data(), m_fieldName.size(), false);
        // 132 is 128 + 4, the annotation flags Locked and Print.
        widget->SetValue("F", new PDBInt(m_document, 132, true));
        widget->SetValue("MK", new PDBDict(m_document));
    }
    // The signature dictionary becomes an object of its own; /V refers to it.
    // The document owns it from here on, also when numbering fails.
    auto* dictionary = static_cast<PDBDict*>(signature.release());
    if (m_document->AddObject(dictionary) == nullptr) throw KELDORPDFNoMemoryException();
    widget->SetValue("V", dictionary);
    return widget;
}

// Prepare and BuildFieldWidget both get the box from here, which keeps the check and the written
// /Rect in agreement.
PageBox PDDocSignProcesser::PageBoxOf(PDRPage& page) {
    LVRect box;
    page.GetCropBox(box);
    return PageBox{box.x, box.y, box.width, box.height};
}

// Takes the higher of the header's version and the catalog's /Version, then raises /Version if the
// stamp needs more. It never lowers a version.
void PDDocSignProcesser::UpdateCatalogVersion(bool hasDocTimeStamp) {
    PDBDict* catalog = Catalog();
    if (catalog == nullptr) return;
    int declaredMajor = 0;
    int declaredMinor = 0;
    PDBaseObj* version = catalog->GetValue("Version");
    if (version != nullptr && version->GetType() == PDBTypeName) {
        const std::string& name = static_cast<PDBName*>(version)->GetName();
        // Reads the digits at positions 0 and 2, so "1.6" gives 1 and 6. A name that does not fit
        // leaves 0.0, and the header then decides.
        if (name.size() >= 3 && name[0] >= '0' && name[0] <= '9' && name[2] >= '0' && name[2] <= '9') {
            declaredMajor = name[0] - '0';
            declaredMinor = name[2] - '0';
        }
    } else if (version != nullptr && version->GetType() != PDBTypeNull) {
        throw KELDORPDFException("version object is not the type of name.");
    }
    // A 1.0 to 1.2 header counts as 1.3: the library raises such documents before stamping them.
    const int headerMajor = m_document->GetMajorVersion();
    int headerMinor = m_document->GetMinorVersion();
    if (headerMajor == 1 && headerMinor < 3) headerMinor = 3;
    // Header 1.4 with /Version 1.6 gives 1.6, and header 1.7 with /Version 1.4 gives 1.7. A higher
    // declared major version stays as it is.
    int major = declaredMajor;
    int minor = declaredMinor;
    if (headerMajor == declaredMajor) {
        minor = std::max(headerMinor, declaredMinor);
    } else if (headerMajor > declaredMajor) {
        major = headerMajor;
        minor = headerMinor;
    }
    // 1.7 and later, 2.0 included, need no change.
    if (major != 1 || minor >= 7) return;
    // A visible stamp in a document without a document time stamp needs 1.5: 1.4 is raised and 1.6
    // stays. Otherwise 1.7 is needed, so 1.6 is raised too.
    if (IsVisibleStamp() && !hasDocTimeStamp) {
        if (minor >= 5) return;
        catalog->SetName("Version", "1.5");
    } else {
        catalog->SetName("Version", "1.7");
    }
}

// ---- the time-stamp processer ----

KAVELMORTimeStampProcesser::KAVELMORTimeStampProcesser(PDDocEx* document, int byteRangeCount,
                                                       const TimeStampCreationRequest& request, const LibraryZone& zone,
                                                       std::string fieldName, int fieldNumber, bool hasDocTimeStamp)
    : PDDocSignProcesser(document, kFilterName, kSignatureName, std::move(fieldName), byteRangeCount,
                         zone.offsetMinutes * 60),
      m_request(request),
      m_zone(zone),
      m_fieldNumber(fieldNumber) {
    // This member belongs to the base class, so it cannot be set in the initialiser list.
    m_hasDocTimeStamp = hasDocTimeStamp;
    const int count = document->GetPageCount();
    int index = 0;
    if (request.seal.sealKind != 1) {
        // 64 bits: pageIndex + count cannot overflow.
        const std::int64_t wanted = request.seal.pageIndex < 0 ? std::int64_t(request.seal.pageIndex) + count
                                                               : std::int64_t(request.seal.pageIndex);
        // A negative index counts from the end: of 5 pages, -1 gives 4, while -6 gives -1 and is
        // refused. With no pages, every index fails here.
        if (wanted < 0 || wanted >= count) throw KELDORException("invalid page", kErrInvalidPage);
        index = static_cast<int>(wanted);
        CheckPageTree(index);
    } else {
        // An invisible stamp still needs a page to carry its widget, and takes the first one.
        if (count < 1) throw KELDORException("invalid page", kErrInvalidPage);
        m_page = document->GetPage(index, &m_rotation);
    }
    if (m_page == nullptr) throw KELDORException("invalid page", kErrInvalidPage);
    m_pageIndex = index;
}

// Finds the page of a visible stamp, checks the entries the placement relies on and reduces its
// rotation to 0, 90, 180 or 270, the angles that PlaceSeal and WidgetRect handle.
void KAVELMORTimeStampProcesser::CheckPageTree(int index) {
    if (Catalog() == nullptr) throw KELDORPDFException("bad root");
    // The engine's walk refuses nodes without /Kids, kids that are no page objects and loops.
    m_page = m_document->GetPage(index, &m_rotation);
    if (m_page == nullptr) throw KELDORException("invalid page", kErrInvalidPage);
    PDBaseObj* parent = m_page->GetValue("Parent");
    if (parent != nullptr && parent->GetType() != PDBTypeDict && parent->GetType() != PDBTypeNull)
        throw KELDORPDFException("bad parent");
    PDBaseObj* rotate = m_page->GetValue("Rotate");
    if (rotate == nullptr) {
        // A page turned by its parent is shown turned: the seal follows what the reader sees.
        PDRPage page(m_page, index);
        rotate = page.GetInheritedValue("Rotate");
        if (rotate != nullptr && rotate->GetType() == PDBTypeNull) rotate = nullptr;
    }
    // With no /Rotate on the page or inherited, the rotation is 0, whatever GetPage reported.
    if (rotate == nullptr) {
        m_rotation = 0;
        return;
    }
    if (rotate->GetType() != PDBTypeInt && rotate->GetType() != PDBTypeReal)
        throw KELDORPDFException("bad Rotate type");
    const double degrees = static_cast<PDBNumber*>(rotate)->GetReal();
    const double turns = degrees / 90.0;
    // Only whole quarter turns pass: 45 degrees give 0.5, which differs from its truncated 0. A
    // real such as 90.0 is accepted.
    if (turns != static_cast<double>(static_cast<long long>(turns)) || turns > 1e9 || turns < -1e9)
        throw KELDORPDFException("bad Rotate value");
    // In C++ the remainder keeps the sign, hence the added 4: -90 gives -1, then 3, then 270, and
    // 450 gives 5, then 1, then 90.
    m_rotation = static_cast<int>(((static_cast<long long>(turns) % 4) + 4) % 4) * 90;
}

PageBox KAVELMORTimeStampProcesser::SelectedPageBox() {
    PDRPage page(m_page, m_pageIndex);
    return PageBoxOf(page);
}

// Must run before Process, because QueryImprintRect only copies the m_seal computed here. A seal
// that does not fit its page is thus refused before Process adds anything to the document.
void KAVELMORTimeStampProcesser::Prepare() {
    if (!IsVisibleStamp()) return;
    const SealOptions& options = m_request.seal;
    PDDocPoint point;
    // The order is the one Assign reads. The origin travels as the point's extra value, which
    // PlaceSeal uses to choose top or bottom.
    const std::uint32_t record[4] = {options.unit, options.origin, options.x, options.y};
    point.Assign(record);
    point.ConvertTo(kUnitPoint);
    double width = 0, height = 0;
    GetSealSize(static_cast<int>(options.sealKind), width, height);
    m_seal = PlaceSeal(point, width, height, SelectedPageBox(), m_rotation);
}

// Clears the rectangle first, so kind 1, the invisible stamp, answers the default one.
void KAVELMORTimeStampProcesser::QueryImprintRect(StampRect& rect) {
    rect = StampRect{};
    if (m_request.seal.sealKind == 1) return;
    if (m_request.seal.sealKind != 2 && m_request.seal.sealKind != 3)
        throw KELDORException("bad imprint type", lv::kErrInternal);
    rect = StampRect{m_seal.x, m_seal.y, m_seal.width, m_seal.height};
}

// Needs m_courierFont from PrepareFormResources. The width and height are the seal's own, before
// turning; the builder applies the rotation itself.
PDBStream* KAVELMORTimeStampProcesser::BuildNormalAppearance(const StampRect& rect) {
    const SealOptions& options = m_request.seal;
    SealAppearanceBuilder builder(*this, static_cast<int>(options.sealKind), static_cast<int>(options.background),
                                  m_courierFont);
    // The texts of now hold the places of the token's: the writer replaces them when it arrives.
    const SealTexts texts = MakeSealTexts(LVTimeUtil::GetAdjustedNow(), m_zone, static_cast<int>(options.dateFormat),
                                          static_cast<int>(options.timeFormat));
    PDBStream* appearance = builder.BuildNormalAppearance(rect.width, rect.height, m_rotation, texts);
    // The builder ends with this method, so the text layer and positions are saved now. The layer
    // itself lives on, as the document owns it once it is stored in the frame.
    m_textLayer = builder.GetTextLayer();
    m_positions = builder.GetTextPositions();
    return appearance;
}

// Reserves room in /M for the token's date: 23 zeros, or 96 in an encrypted document. It does
// nothing for an invisible stamp or before Process has made the signature. Both paths answer 1.
int KAVELMORTimeStampProcesser::Finish() {
    if (!IsVisibleStamp() || m_signature == nullptr) return 1;
    const int digits =
        m_document->GetSecurityData() != nullptr ? kEncryptedDatePlaceholderDigits : kDatePlaceholderDigits;
    const std::string zeros(static_cast<std::size_t>(digits), '0');
    m_signature->SetString("M", zeros.data(), zeros.size(), true);
    return 1;
}

// The build date and time are constants; only the offset, appended without a space, depends on the
// argument.
std::string KAVELMORTimeStampProcesser::BuildDateText(int localOffsetSeconds) {
    return std::string(kBuildDate) + " " + kBuildTime + OffsetTextColon(localOffsetSeconds);
}

// Adds the entries particular to these stamps. For a visible one m_positions must already be
// filled, so this has to follow BuildNormalAppearance.
void KAVELMORTimeStampProcesser::ExtendSignatureDictionary(PDBDict* signature) {
    if (IsVisibleStamp()) {
        signature->SetValue("TimeStampFlags", new PDBInt(m_document, 0, true));
        auto zone = std::make_unique<PDBArray>(m_document);
        zone->Append(new PDBInt(m_document, m_zone.key, true));
        // Going through a signed 64-bit value extends the sign, so an offset west of UTC such as
        // -300 minutes keeps its value.
        zone->Append(
            new PDBInt(m_document, static_cast<std::uint64_t>(static_cast<std::int64_t>(m_zone.offsetMinutes)), true));
        // The length is bounded by the array, so a label that fills it without a closing zero is
        // not read past its end.
        const std::size_t labelLength = strnlen(m_zone.label, sizeof m_zone.label);
        auto* label = new PDBString(m_document);
        label->SetData(m_zone.label, labelLength, false);
        zone->Append(label);
        signature->SetValue("TimeZoneInfo", zone.release());
        const SealOptions& o = m_request.seal;
        // The values are matched by position and must follow the order of the fields in
        // SealImprintOptions.
        const SealImprintOptions imprint{o.sealKind, o.background, o.x,          o.y,
                                         o.unit,     o.origin,     o.dateFormat, o.timeFormat};
        // The signature dictionary takes the array; m_imprintInfo is kept only as a borrowed
        // pointer to it.
        m_imprintInfo = BuildImprintInfo(m_document, imprint, m_positions);
        signature->SetValue("ImprintInfo", m_imprintInfo);
    }
    const std::string date = BuildDateText(LVTimeUtil::GetSystemUtcOffset());
    auto pubSec = std::make_unique<PDBDict>(m_document);
    pubSec->SetName("Name", m_filter);
    pubSec->SetValue("NonEFontNoWarn", new PDBBool(m_document, true));
    pubSec->SetValue("TrustedMode", new PDBBool(m_document, false));
    pubSec->SetString("Date", date.data(), date.size(), false);
    auto build = std::make_unique<PDBDict>(m_document);
    // /Prop_Build has two shapes. A visible stamp writes /Filter as a plain name, while an
    // invisible one writes it as a dictionary with its own name, number and date, and has another
    // /R in /PubSec.
    if (IsVisibleStamp()) {
        pubSec->SetValue("R", new PDBInt(m_document, 145, true));
        build->SetName("Filter", m_filter);
    } else {
        pubSec->SetValue("R", new PDBInt(m_document, 131104, true));
        auto filter = std::make_unique<PDBDict>(m_document);
        filter->SetName("Name", m_filter);
        filter->SetValue("R", new PDBInt(m_document, 145, true));
        filter->SetString("Date", date.data(), date.size(), false);
        build->SetValue("Filter", filter.release());
    }
    build->SetValue("PubSec", pubSec.release());
    signature->SetValue("Prop_Build", build.release());
}

// Called by Process before the appearance and signature are built. Without material only the
// version is settled.
void KAVELMORTimeStampProcesser::AddDSS() {
    // Extension stamps write their document security store here before the version.
    if (m_ltvMaterial != nullptr) WriteDSS(m_document, *m_ltvMaterial, LVTimeUtil::GetAdjustedNow());
    // Repeats the base method's call, which this override would otherwise drop.
    UpdateCatalogVersion(m_hasDocTimeStamp);
}

} // namespace keldorpdf
