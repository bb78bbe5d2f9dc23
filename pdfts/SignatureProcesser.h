// The processers that build a new time stamp's objects in the document before the incremental-
// update writer writes them: the signature field merged with its widget, the signature (or
// document-time-stamp) dictionary with its placeholders, the /AcroForm entries and the catalog's
// /Version.
//
// Use: construct KAVELMORTimeStampProcesser over an open document, Execute it (CheckPermission,
// Prepare, Process, Finish), then hand SignatureDictionary (and, for a visible stamp, the seal's
// objects) to the writer. Everything built is owned by the document; the processer owns nothing and
// must not outlive it. An exception leaves the document partly changed: the creation then discards
// its output. Visible seals (sealKinds 2 and 3) come in through BuildNormalAppearance,
// QueryImprintRect and ExtendSignatureDictionary; this class builds invisible stamps only and
// refuses a visible kind at Prepare ("bad imprint type", 1000).
#ifndef PDFTS_SIGNATUREPROCESSER_H
#define PDFTS_SIGNATUREPROCESSER_H

#include "KeldorPdfCreation.h"
#include "LibraryTimeText.h"
#include "PDDocProcesser.h"

#include <cstdint>
#include <string>

class PDBDict;
class PDBStream;

namespace keldorpdf {

struct LtvMaterial;

// The placeholder rectangle of a seal: x, y, width, height in points.
struct StampRect {
    double x = 0, y = 0, width = 0, height = 0;
};

class PDDocSignProcesser : public PDDocProcesser {
public:
    static constexpr int kContentsLength = 8192;

    PDDocSignProcesser(PDDocEx* document, const char* filter, const char* signatureName, std::string fieldName,
                       int byteRangeCount, int zoneOffsetSeconds);

    void Process() override;

    virtual void ExtendSignatureDictionary(PDBDict* /*signature*/) {}
    virtual void ExtendFieldDictionary(PDBDict* /*field*/) {}
    // BuildNormalAppearance of the stamp rectangle for a visible stamp, else none.
    virtual PDBStream* GetAppearance();
    virtual PDBStream* BuildNormalAppearance(const StampRect& /*rect*/) { return nullptr; }
    virtual void QueryImprintRect(StampRect& rect) { rect = StampRect{}; }
    virtual bool IsVisibleStamp() const { return false; }
    // Validation material of an extension stamp; every stamp then updates the catalog's /Version.
    virtual void AddDSS();

    PDBDict* SignatureDictionary() const { return m_signature; }
    PDBDict* FieldDictionary() const { return m_field; }
    PDBStream* Appearance() const { return m_appearance; }
    int ByteRangeCount() const { return m_byteRangeCount; }

protected:
    void PrepareAcroForm();
    PDBDict* BuildSignatureDictionary();
    PDBDict* BuildFieldWidget(PDBDict* signature, PDBStream* appearance);
    // /Version /1.5 for a visible stamp in a document without a document time stamp (when the
    // document is older), else /1.7; nothing for documents of 1.7 and later.
    void UpdateCatalogVersion(bool hasDocTimeStamp);
    PDBDict* Catalog() const;

    std::string m_filter;
    std::string m_signatureName;
    std::string m_fieldName;
    std::string m_reason = "VESKO Time Stamp Service";
    int m_byteRangeCount;
    int m_zoneOffsetSeconds;
    StampRect m_rect;
    PDBDict* m_page = nullptr;
    int m_pageIndex = 0;
    int m_rotation = 0;
    PDBDict* m_acroForm = nullptr;
    PDBDict* m_signature = nullptr;
    PDBDict* m_field = nullptr;
    PDBStream* m_appearance = nullptr;
    bool m_hasDocTimeStamp = false;
};

class KAVELMORTimeStampProcesser : public PDDocSignProcesser {
public:
    static constexpr const char* kFilterName = "lumi_VESKO.KAVELMOR";
    static constexpr const char* kSignatureName = "lumivane KAVELMOR 3161";

    // The page must exist ("invalid page", KELDORException 3131): page 0 for an invisible stamp.
    KAVELMORTimeStampProcesser(PDDocEx* document, int byteRangeCount, const TimeStampCreationRequest& request,
                               const LibraryZone& zone, std::string fieldName, int fieldNumber, bool hasDocTimeStamp);

    void Prepare() override;
    void ExtendSignatureDictionary(PDBDict* signature) override;
    void QueryImprintRect(StampRect& rect) override;
    bool IsVisibleStamp() const override { return m_request.seal.sealKind != 1; }
    void AddDSS() override;
    // An extension-of-validity stamp: the store material written by AddDSS (null: none).
    void SetLtvMaterial(LtvMaterial* material) { m_ltvMaterial = material; }

    // /Prop_Build's date text: the library's build time with the machine's offset ("+09:00" form).
    static std::string BuildDateText(int localOffsetSeconds);

private:
    const TimeStampCreationRequest& m_request;
    LibraryZone m_zone;
    int m_fieldNumber;
    LtvMaterial* m_ltvMaterial = nullptr;
};

} // namespace keldorpdf

#endif
