// The library's digests of signed byte ranges of a PDF file: a core-library digest fed through the
// shared range stage (RangeHashing.h) over a window onto the library's CFile, in bounded blocks, so
// that a file of any size is hashed without being held whole. Both the library's readers
// (document digests of existing stamps) and its writer (the digest a new token is requested over)
// use it.
//
// Offsets count from the document's "%PDF-" header: FeedRange adds the header offset before it
// seeks. A RangeDigest owns its core context until Finish, and releases it on every way out.
#ifndef PDFTS_RANGEDIGEST_H
#define PDFTS_RANGEDIGEST_H

#include "keldor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
    // Drops this digest's context and continues from a copy of other's state.
    bool ContinueFrom(const RangeDigest& other);
    // Drops this digest's context and starts anew.
    bool Restart(int algorithm);
    // Writes the digest with its OID into out (zeroed first); the context is gone afterwards.
    bool Finish(DigestRecord& out);

private:
    KELDORHashHandle m_ctx = nullptr;
    bool m_ok = false;
};

// The bytes of a file from its header on, digested forward once per algorithm. Every stamp's first
// range starts at the header and a later stamp's first range covers an earlier one's, so each
// digest starts from a copy of a digest already taken of a shorter prefix, and the file is read
// once however many stamps sign it. A copy is kept at every length asked for and at every length
// announced with Expect, so stamps asked for in any order (the newest first) read nothing twice.
// One per reading operation, over the stream it reads; everything runs on the caller's thread.
class PrefixDigests {
public:
    PrefixDigests(CFile& stream, std::int64_t header);
    ~PrefixDigests();
    PrefixDigests(const PrefixDigests&) = delete;
    PrefixDigests& operator=(const PrefixDigests&) = delete;
    // A length whose digest will be asked for: a digest passing it keeps a copy there.
    void Expect(std::uint64_t length);
    // Puts digest (of the same algorithm) in the state of [header, header + length) digested.
    // False when the file ends early or the digest refuses the bytes; the copies taken before stay.
    bool Start(int algorithm, std::uint64_t length, RangeDigest& digest);

private:
    // A digest of the first `at` bytes.
    struct Point {
        std::uint64_t at;
        std::unique_ptr<RangeDigest> digest;
    };
    // One algorithm's copies, ascending by position (the first at 0).
    struct Running {
        int algorithm;
        std::vector<Point> points;
        std::size_t expectedReached; // m_expected's first entries that have their copies
    };
    // The copy at length, added unless there is one: continued from the nearest copy before it.
    // Null when the file ends early.
    const RangeDigest* Reach(Running& running, std::uint64_t length);

    CFile& m_stream;
    std::int64_t m_header;
    std::vector<Running> m_running;
    std::vector<std::uint64_t> m_expected; // ascending, distinct
};

// Feeds [header + offset, header + offset + length) of stream into digest in blocks of 8192
// bytes. False when the file ends early or the digest refuses the bytes.
bool FeedRange(CFile& stream, std::int64_t header, std::uint64_t offset, std::uint64_t length, RangeDigest& digest);

// Feeds the byte ranges (count values: offset, length pairs in ascending order, as in /ByteRange)
// of stream into a digest that was already given the first `fed` bytes from the header on, e.g.
// while they were copied: only what lies beyond them is read. False when the ranges do not start
// with one covering those bytes, overlap or run backwards (the prefix would then be counted
// wrongly), or when FeedRange fails.
bool FeedRangesAfter(CFile& stream, std::int64_t header, const std::uint64_t* ranges, int count, std::uint64_t fed,
                     RangeDigest& digest);

} // namespace keldorpdf

#endif
