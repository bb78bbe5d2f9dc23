// The processers that build a new time stamp's objects in the document before the incremental-
// update writer writes them: the signature field merged with its widget, the signature (or
// document-time-stamp) dictionary with its placeholders, the /AcroForm entries and the catalog's
// /Version.
//
// Use: construct KAVELMORTimeStampProcesser over an open document, Execute it (CheckPermission,
// Prepare, Process, Finish), then hand SignatureDictionary (and, for a visible stamp, the seal's
// objects) to the writer. Everything built is owned by the document; the processer owns nothing and
// must not outlive it. An exception leaves the document partly changed: the creation then discards
// its output. A visible seal (sealKinds 2 and 3) is placed at Prepare (the page and the point
// checked), gets the /AcroForm /DR resources and the Courier font, its appearance (the seal text
// stream n2 whose date and time the writer replaces with the token's), /TimeStampFlags,
// /TimeZoneInfo and /ImprintInfo; Finish leaves the room for the final /M.
#ifndef PDFTS_SIGNATUREPROCESSER_H
#define PDFTS_SIGNATUREPROCESSER_H

#include "KeldorPdfCreation.h"
#include "PDBaseObjReader.h"
#include "LibraryTimeText.h"
#include "PDDocProcesser.h"
#include "SealAppearance.h"
#include "SealPlacement.h"

#include <cstdint>
#include <string>

class PDBArray;
class PDBDict;
class PDBStream;
class PDRPage;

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
    // Visible stamps: /AcroForm /DR with the status marks when the form has none, and the Courier
    // font /DR /Font /Cour (made when missing) that the seal's text refers to.
    void PrepareFormResources();
    // A status mark of /DR /XObject: the library's own resource (type "STREAM", Flate-compressed).
    PDBStream* CreateStatusMark(const char* resource);
    static PageBox PageBoxOf(PDRPage& page);
    PDBDict* BuildSignatureDictionary();
    // The field merged with its widget on the selected page; takes signature (numbered, as /V)
    // and appearance (/AP /N) from their holders as it stores them.
    PDBDict* BuildFieldWidget(PDBValuePtr& signature, PDBValuePtr& appearance);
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
    PDBaseObj* m_courierFont = nullptr; // /DR /Font /Cour of a visible stamp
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
    // Visible stamps: /M becomes the room for the token's date (23 hex digits, 96 when encrypted).
    int Finish() override;
    void ExtendSignatureDictionary(PDBDict* signature) override;
    PDBStream* BuildNormalAppearance(const StampRect& rect) override;
    void QueryImprintRect(StampRect& rect) override;
    bool IsVisibleStamp() const override { return m_request.seal.sealKind != 1; }
    void AddDSS() override;
    // An extension-of-validity stamp: the store material written by AddDSS (null: none).
    void SetLtvMaterial(LtvMaterial* material) { m_ltvMaterial = material; }

    // The seal text stream (n2), its text positions and /ImprintInfo of a visible stamp (null and
    // zeros for an invisible one); owned by the document.
    PDBStream* SealTextLayer() const { return m_textLayer; }
    const SealTextPositions& TextPositions() const { return m_positions; }
    PDBArray* ImprintInfo() const { return m_imprintInfo; }
    // The page box of the selected page: /CropBox (inherited), else /MediaBox.
    PageBox SelectedPageBox();

    // /Prop_Build's date text: the library's build time with the machine's offset ("+09:00" form).
    static std::string BuildDateText(int localOffsetSeconds);

private:
    // The walk of the page tree down to the selected page, refusing a malformed tree.
    void CheckPageTree(int index);

    const TimeStampCreationRequest& m_request;
    LibraryZone m_zone;
    int m_fieldNumber;
    SealRect m_seal;
    PDBStream* m_textLayer = nullptr;
    SealTextPositions m_positions;
    PDBArray* m_imprintInfo = nullptr;
    LtvMaterial* m_ltvMaterial = nullptr;
};

} // namespace keldorpdf

#endif
