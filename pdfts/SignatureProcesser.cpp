#include "SignatureProcesser.h"

#include "DssWriter.h"
#include "KELDORException.h"
#include "LVDateAndTimeFormat.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDRPageTree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace keldorpdf {
namespace {

constexpr int kErrInvalidPage = 3131;
constexpr std::uint32_t kRequiredPermissions = 80;
// When this library was built, as its stamps' /Prop_Build records it.
constexpr const char* kBuildDate = "Nov 27 2024";
constexpr const char* kBuildTime = "09:04:22";

template <typename T>
T* As(PDBaseObj* value, PDBObjectType type) {
    return value != nullptr && value->GetType() == type ? static_cast<T*>(value) : nullptr;
}

// Numbers the value in the document; the document owns it from here on.
template <typename T>
T* Numbered(PDDocEx* document, std::unique_ptr<T> value) {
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

PDBDict* PDDocSignProcesser::Catalog() const { return As<PDBDict>(m_document->GetTrailerValue("Root"), PDBTypeDict); }

void PDDocSignProcesser::Process() {
    QueryImprintRect(m_rect);
    PrepareAcroForm();
    AddDSS();
    m_appearance = GetAppearance();
    m_signature = BuildSignatureDictionary();
    ExtendSignatureDictionary(m_signature);
    m_field = BuildFieldWidget(m_signature, m_appearance);
    ExtendFieldDictionary(m_field);
    m_acroForm->AppendToArray("Fields", m_field);
}

PDBStream* PDDocSignProcesser::GetAppearance() { return IsVisibleStamp() ? BuildNormalAppearance(m_rect) : nullptr; }

void PDDocSignProcesser::AddDSS() { UpdateCatalogVersion(m_hasDocTimeStamp); }

void PDDocSignProcesser::PrepareAcroForm() {
    PDBDict* catalog = Catalog();
    if (catalog == nullptr) throw KELDORPDFException("bad root");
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
    m_acroForm->SetValue("SigFlags", new PDBInt(m_document, static_cast<std::uint64_t>(old | 3), true));
    // Visible stamps add their resources (/DR) here.
}

PDBDict* PDDocSignProcesser::BuildSignatureDictionary() {
    auto signature = std::make_unique<PDBDict>(m_document);
    const std::string placeholder(kContentsLength, '0');
    auto ranges = std::make_unique<PDBArray>(m_document);
    for (int i = 0; i < m_byteRangeCount; ++i)
        ranges->Append(new PDBInt(m_document, 4294967295ull, false));
    if (IsVisibleStamp()) {
        signature->SetName("Type", "Sig");
        signature->SetName("Filter", m_filter);
        signature->SetString("Name", m_signatureName.data(), m_signatureName.size(), false);
        signature->SetString("Reason", m_reason.data(), m_reason.size(), false);
        const char* now = PdfDateText(LVTimeUtil::GetAdjustedNow(), m_zoneOffsetSeconds);
        signature->SetString("M", now, std::strlen(now), false);
    } else {
        signature->SetName("Type", "DocTimeStamp");
        signature->SetName("Filter", m_filter);
        signature->SetName("SubFilter", "ETSI.RFC3161");
        signature->SetValue("V", new PDBInt(m_document, 0, true));
    }
    signature->SetString("Contents", placeholder.data(), placeholder.size(), true);
    signature->SetValue("ByteRange", ranges.release());
    return signature.release();
}

PDBDict* PDDocSignProcesser::BuildFieldWidget(PDBDict* signature, PDBStream* appearance) {
    PDRPage page(m_page, m_pageIndex);
    PDBDict* widget = CreateAnnotation(page, "Widget");
    if (IsVisibleStamp()) {
        // The visible seal places its rectangle (in unrotated page space) and appearance here.
        (void)appearance;
        throw KELDORException("bad imprint type", lv::kErrInternal);
    }
    widget->SetValue("Rect", CreateFourIntegerArray(0, 0, 0, 0));
    widget->SetName("FT", "Sig");
    widget->SetString("T", m_fieldName.data(), m_fieldName.size(), false);
    widget->SetValue("F", new PDBInt(m_document, 132, true));
    widget->SetValue("MK", new PDBDict(m_document));
    // The signature dictionary becomes an object of its own; /V refers to it.
    if (m_document->AddObject(signature) == nullptr) throw KELDORPDFNoMemoryException();
    widget->SetValue("V", signature);
    return widget;
}

void PDDocSignProcesser::UpdateCatalogVersion(bool hasDocTimeStamp) {
    PDBDict* catalog = Catalog();
    if (catalog == nullptr) return;
    int declaredMajor = 0;
    int declaredMinor = 0;
    PDBaseObj* version = catalog->GetValue("Version");
    if (version != nullptr && version->GetType() == PDBTypeName) {
        const std::string& name = static_cast<PDBName*>(version)->GetName();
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
    int major = declaredMajor;
    int minor = declaredMinor;
    if (headerMajor == declaredMajor) {
        minor = std::max(headerMinor, declaredMinor);
    } else if (headerMajor > declaredMajor) {
        major = headerMajor;
        minor = headerMinor;
    }
    if (major != 1 || minor >= 7) return;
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
    m_hasDocTimeStamp = hasDocTimeStamp;
    const int count = document->GetPageCount();
    int index = 0;
    if (request.seal.sealKind != 1) {
        index = request.seal.pageIndex < 0 ? request.seal.pageIndex + count : request.seal.pageIndex;
        if (index < 0 || index >= count) throw KELDORException("invalid page", kErrInvalidPage);
    } else if (count < 1) {
        throw KELDORException("invalid page", kErrInvalidPage);
    }
    m_page = document->GetPage(index, &m_rotation);
    if (m_page == nullptr) throw KELDORException("invalid page", kErrInvalidPage);
    m_pageIndex = index;
}

void KAVELMORTimeStampProcesser::Prepare() {
    if (!IsVisibleStamp()) return;
    // The visible seal's placement on the page is built with its appearance.
    throw KELDORException("bad imprint type", lv::kErrInternal);
}

void KAVELMORTimeStampProcesser::QueryImprintRect(StampRect& rect) {
    rect = StampRect{};
    if (m_request.seal.sealKind == 1) return;
    if (m_request.seal.sealKind != 2 && m_request.seal.sealKind != 3)
        throw KELDORException("bad imprint type", lv::kErrInternal);
}

std::string KAVELMORTimeStampProcesser::BuildDateText(int localOffsetSeconds) {
    return std::string(kBuildDate) + " " + kBuildTime + OffsetTextColon(localOffsetSeconds);
}

void KAVELMORTimeStampProcesser::ExtendSignatureDictionary(PDBDict* signature) {
    const std::string date = BuildDateText(LVTimeUtil::GetSystemUtcOffset());
    auto pubSec = std::make_unique<PDBDict>(m_document);
    pubSec->SetName("Name", m_filter);
    pubSec->SetValue("NonEFontNoWarn", new PDBBool(m_document, true));
    pubSec->SetValue("TrustedMode", new PDBBool(m_document, false));
    pubSec->SetString("Date", date.data(), date.size(), false);
    auto build = std::make_unique<PDBDict>(m_document);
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

void KAVELMORTimeStampProcesser::AddDSS() {
    // Extension stamps write their document security store here before the version.
    if (m_ltvMaterial != nullptr) WriteDSS(m_document, *m_ltvMaterial, LVTimeUtil::GetAdjustedNow());
    UpdateCatalogVersion(m_hasDocTimeStamp);
}

} // namespace keldorpdf
