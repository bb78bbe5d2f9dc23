// The library's one incremental-update writer: the unchanged source followed by one update (the
// changed and new objects of the document, a cross-reference section of the same kind as the one
// "startxref" names, the trailer). Every offset written (entries, /Prev, "startxref", /ByteRange)
// counts from the source's "%PDF-", so junk before the header is kept and never counted.
//
// Use: make the writer over the document (whose objects a processer has changed), the document's
// source stream and the output stream (written from its start), then Run. WrittenLength is the
// length of the result. PDDocSignWriter reserves a signature's /ByteRange and /Contents and patches
// them after the update is written; what fills /Contents is the derived writer's FillContents.
//
// Strings and streams of changed and new objects are written by the engine's value writer, which
// encrypts them with the document's key when the source is encrypted (hexadecimal strings, such as
// the /Contents placeholder and /ID, are written as they are). The source is read once, in blocks of
// bufferSize bytes, never held whole; a derived writer sees each block as it is copied
// (SourceCopied), so that what it needs of the source (a digest) takes no second pass. Failures are exceptions
// (KELDORException and its kinds; "memory small" 3054 when a memory output is too small); the output is then partly
// written and the caller discards it. The writer owns nothing but its archive and the new trailer.
#ifndef PDFTS_INCREMENTALUPDATEWRITER_H
#define PDFTS_INCREMENTALUPDATEWRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CArchive;
class CFile;
class PDBArray;
class PDBDict;
class PDBString;
class PDDocEx;

namespace keldorpdf {

class PDDocWriter {
public:
    // Large enough that the copy costs few system calls, small enough to stay in a core's own cache
    // between the read, the digest and the write (1 MiB tripled the kernel's copying).
    static constexpr std::size_t kBufferSize = std::size_t{64} << 10;

    PDDocWriter(PDDocEx* document, CFile& source, CFile& output, std::size_t bufferSize = kBufferSize);
    virtual ~PDDocWriter();
    PDDocWriter(const PDDocWriter&) = delete;
    PDDocWriter& operator=(const PDDocWriter&) = delete;

    // CopyOriginalBytes, UpdateInfoModDate, UpdateMetadataDates, Write, PatchSignature.
    void Run();

    virtual void Write();
    virtual void CopyOriginalBytes();
    virtual void PatchSignature() {}

    // /Info /ModDate: now in the machine's local zone.
    void UpdateInfoModDate();
    // The dates of an unfiltered XMP /Metadata stream: now in the writer's zone, patched in place
    // of equal or longer texts (never growing the packet).
    void UpdateMetadataDates();

    // Seconds east of UTC of the metadata dates (initially the machine's offset).
    void SetZoneOffsetSeconds(int seconds) { m_zoneOffsetSeconds = seconds; }
    // The time every date of the update is made of (seconds since 1970; initially now).
    void SetNow(std::int64_t now) { m_now = now; }
    std::int64_t Now() const { return m_now; }
    std::uint64_t WrittenLength() const { return m_writtenLength; }
    // Bytes of the source copied (the whole source, junk before the header included).
    std::uint64_t SourceLength() const { return m_sourceLength; }
    std::int64_t HeaderOffset() const { return m_header; }

    // One cross-reference subsection: its first object number and (generation, offset) per entry.
    struct Subsection {
        int first = 0;
        std::vector<std::pair<std::uint16_t, std::uint64_t>> entries;
    };
    // Groups (number, generation, offset) entries, given in number order, into subsections: a new
    // one starts whenever a number does not follow the previous one.
    static std::vector<Subsection> GroupSubsections(
        const std::vector<std::pair<int, std::pair<std::uint16_t, std::uint64_t>>>& entries);

protected:
    // Writes the objects and the cross-reference section; answers the trailer still to be written
    // (classic table) or null (a cross-reference stream carries its own).
    virtual PDBDict* WriteUpdate();
    // One block of the source just copied; offset counts from the source's first byte.
    virtual void SourceCopied(const std::uint8_t* /*data*/, std::size_t /*length*/, std::uint64_t /*offset*/) {}
    std::uint64_t Position();
    CArchive& Archive() { return *m_archive; }
    CFile& Output() { return m_output; }
    CFile& Source() { return m_source; }
    PDDocEx* Document() const { return m_document; }

private:
    std::unique_ptr<PDBDict> MakeTrailer(std::int64_t size);
    void SetIdentifier(PDBDict& trailer);

    PDDocEx* m_document;
    CFile& m_source;
    CFile& m_output;
    std::size_t m_bufferSize;
    std::unique_ptr<CArchive> m_archive;
    std::unique_ptr<PDBDict> m_trailer;
    std::int64_t m_header = 0;
    std::uint64_t m_writtenLength = 0;
    std::uint64_t m_sourceLength = 0;
    std::uint64_t m_startXRefOut = 0; // the new "xref" keyword's offset (classic table)
    int m_zoneOffsetSeconds = 0;
    std::int64_t m_now = 0;
};

// A writer that reserves a signature's holes: after Write, the byte ranges are computed and
// written over the /ByteRange placeholder, FillContents fills the /Contents string, which is
// written again in place (same length), and ApplyTokenTime writes what depends on the token.
class PDDocSignWriter : public PDDocWriter {
public:
    static constexpr int kMaxByteRangeCount = 10;

    // byteRangeCount above 10: KAVELMORFormatException "too large byterange" (1000).
    PDDocSignWriter(PDDocEx* document, CFile& source, CFile& output, PDBDict* signatureDictionary, int byteRangeCount,
                    std::size_t bufferSize = kBufferSize);

    void PatchSignature() override;
    const std::uint64_t* ByteRanges() const { return m_byteRanges; }
    int ByteRangeCount() const { return m_byteRangeCount; }

protected:
    virtual void ComputeByteRanges(std::uint64_t* values);
    // Here: "0" digits with "DummyContents" at the start.
    virtual void FillContents(PDBString& contents);
    virtual void ApplyTokenTime() {}
    PDBDict* SignatureDictionary() const { return m_signature; }
    // Writes value again at its recorded offset, padded with blanks to length bytes.
    void RewriteInPlace(PDBArray* array, PDBString* string, std::size_t length);

private:
    PDBDict* m_signature;
    int m_byteRangeCount;
    std::uint64_t m_byteRanges[kMaxByteRangeCount] = {};
};

} // namespace keldorpdf

#endif
