// The SHA-1 digest a legacy time stamp signs: the bytes of the document's saved file that the
// stamp's byte ranges cover, then (stamp type 170) the seal's layer with its date and time texts
// cut out, then the stamp's serialized header record.
//
// Use: one factory per digest, over a document open in the host and a legacy record (not owned);
// the chunk size bounds every read (the verifier uses 8192). The ranges are read through the
// byte-range stage (RangeHashing.h, through the host window): every range is held against the file's size before it is
// read. The third range runs to the end of the file whatever its stored length.
//
// ComputeDigest answers true with the digest in `out`, false when the stamp has not three to five
// ranges, a range lies outside the file, a read comes up short, the seal layer cannot be read, or
// the digest fails; `out` is then the empty value. LVException from serializing the header record
// reaches the caller.
#ifndef HOSTED_PDFHASHFACTORY_H
#define HOSTED_PDFHASHFACTORY_H

#include "HostCos.h"
#include "LVBase.h"
#include "LVHashValue.h"

#include <cstdint>
#include <memory>

class PDFTimeStampInfo;
class VKMessageDigest;

class PDFHashFactory : public LVBase {
public:
    static constexpr std::uint32_t kSealStampType = 170;

    // LVException kErrAllocation [101] when the buffer cannot be had (or the chunk size is 0).
    PDFHashFactory(host::PDDoc doc, const PDFTimeStampInfo* stamp, std::uint32_t chunkSize);
    ~PDFHashFactory() override;
    PDFHashFactory(const PDFHashFactory&) = delete;
    PDFHashFactory& operator=(const PDFHashFactory&) = delete;

    virtual bool ComputeDigest(LVHashValue& out);

private:
    bool HashByteRanges(VKMessageDigest& digest);
    bool HashSealLayer(VKMessageDigest& digest);

    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::uint32_t m_chunkSize;
    host::PDDoc m_doc;
    const PDFTimeStampInfo* m_stamp;
};

#endif
