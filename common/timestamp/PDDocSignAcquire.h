// The signature fields of a document that carry one signature filter, in file order.
//
// Use: construct for the filter ("lumi_VESKO.KAVELMOR"), Execute(), then read GetFields() or turn
// them into records with BuildTimeStampInfoList (KAVELMORTimeStampInfo.h). The list holds field
// dictionaries of the document (not owned): the document must stay open while they are used.
// Execute raises KELDORPDFException "root does not exist" without a catalog and "Missing Field
// entry in AcroForm dictionary." when /AcroForm has no /Fields array; a document without
// /AcroForm, or whose /SigFlags lacks bit 0, simply has no fields.
#ifndef COMMON_TIMESTAMP_PDDOCSIGNACQUIRE_H
#define COMMON_TIMESTAMP_PDDOCSIGNACQUIRE_H

#include "PDDocProcesser.h"

#include <cstdint>
#include <list>
#include <optional>

class PDBDict;

class PDDocSignAcquire : public PDDocProcesser {
public:
    // filterName is not copied: it must outlive the acquirer.
    PDDocSignAcquire(PDDocEx* document, const char* filterName);
    ~PDDocSignAcquire() override;

    // Runs Acquire.
    void Process() override;
    // Collects the top-level fields whose /V /Filter is exactly the filter name, ordered by the
    // start of their last signed range (/ByteRange element 2 of a four-element array, element 4
    // of a longer one; shorter arrays count as -1), so in file order; a field without /ByteRange
    // goes last.
    void Acquire();

    // Also take document time stamps of another signer: /V /Type /DocTimeStamp, /Filter
    // /Adobe.PPKLite and /SubFilter /ETSI.RFC3161 (the library's VerifyTarget 0).
    void SetAcceptForeignDocTimeStamps(bool accept) { m_acceptForeign = accept; }

    const std::list<PDBDict*>& GetFields() const { return m_fields; }
    // Top-level fields Acquire met whose /V /Filter is a name other than the filter name: the
    // signatures of other handlers.
    int GetOtherFilterCount() const { return m_otherFilters; }
    PDBDict* GetLastField() const { return m_fields.empty() ? nullptr : m_fields.back(); }

private:
    void Insert(PDBDict* field);

    const char* m_filterName;
    bool m_acceptForeign = false;
    std::list<PDBDict*> m_fields;
    // Each field's sort key, in the order of m_fields: read once, not again for every later field.
    std::list<std::optional<std::int64_t>> m_keys;
    // The greatest of those keys: fields come in file order, so most go to the end at once.
    std::optional<std::int64_t> m_greatestKey;
    int m_otherFilters = 0;
};

#endif
