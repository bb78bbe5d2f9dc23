// The one stage that digests signed byte ranges of a PDF file: a core-library digest fed from a
// CFile window of bounded blocks, so that a file of any size is hashed without being held whole.
// Both the library's readers (document digests of existing stamps) and its writer (the digest a new
// token is requested over) use it.
//
// Offsets count from the document's "%PDF-" header: FeedRange adds the header offset before it
// seeks. A RangeDigest owns its core context until Finish, and releases it on every way out.
#ifndef PDFTS_RANGEDIGEST_H
#define PDFTS_RANGEDIGEST_H

#include "keldor.h"

#include <cstddef>
#include <cstdint>

class CFile;

namespace keldorpdf {

class RangeDigest {
public:
    // algorithm: a KELDOR_HASH_* id. Ok() tells whether the context could be opened.
    explicit RangeDigest(int algorithm);
    ~RangeDigest();
    RangeDigest(const RangeDigest&) = delete;
    RangeDigest& operator=(const RangeDigest&) = delete;

    bool Ok() const { return m_ok; }
    bool Update(const void* data, std::size_t length);
    // Writes the digest with its OID into out (zeroed first); the context is gone afterwards.
    bool Finish(DigestRecord& out);

private:
    KELDORHashHandle m_ctx = nullptr;
    bool m_ok = false;
};

// Feeds [header + offset, header + offset + length) of stream into digest in blocks of 8192
// bytes. False when the file ends early or the digest refuses the bytes.
bool FeedRange(CFile& stream, std::int64_t header, std::uint64_t offset, std::uint64_t length, RangeDigest& digest);

} // namespace keldorpdf

#endif
