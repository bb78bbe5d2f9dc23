// Opens a PDF document: finds the header and "startxref", reads every cross-reference section of
// the incremental-update chain (classic tables, cross-reference streams, hybrid files) with their
// trailers, numbers the revisions and sets up the Standard security handler with the passwords.
//
// Use: make a PDFile over the file (1280-byte window), a PDFContext over it (the profile chosen
// there: PlugIn or Library), a PDDocExPassword and a reader; call Open; on success the caller owns
// the document (with the library profile the document also owns the context; otherwise the
// caller deletes the context after the document). The reader owns nothing.
//
// Results: 1; kErrPdfSyntax [3400] (no "startxref" in the last 100 bytes); kErrPdfHeader [3401] (bad
// header); kErrBadEncryptDict [3450], kErrUserPassword [3453] (no user password accepted),
// kErrOwnerPassword [3454] (owner password wrong, too long or required). Structural faults are thrown
// (KELDORPDFException kErrPdfSyntax [3400], KELDORException kErrUnsupportedXRef [3402] for a table
// without "xref"); a /Prev or /XRefStm chain that comes back to an offset already read is one of
// them, and so are object numbers above 8,388,607 and a /Size outside 1 to 8,388,608. A failed open
// never leaves a half-read document.
#ifndef COMMON_PDF_PDDOCEXREADER_H
#define COMMON_PDF_PDDOCEXREADER_H

#include "PDDocEx.h"
#include "PDDocExPassword.h"
#include "VisitedOffsets.h"

#include <cstdint>

class PDBDict;
class PDFContext;
class PDFSTrailerList;
class PDFSXRef;
struct PDFEngineRules;
class SecurityData;

class PDDocExReader {
public:
    PDDocExReader(PDFContext* context, const PDDocExPassword& password);
    virtual ~PDDocExReader();
    PDDocExReader(const PDDocExReader&) = delete;
    PDDocExReader& operator=(const PDDocExReader&) = delete;

    // On: Open reads only the newest update's sections and trailer (with a hybrid file's stream),
    // and the document reads the older ones when it first needs them (PDDocEx::CompleteXRef), so a
    // reading of what the newest update wrote costs little more than that update. Its trailer
    // values then come from the newest trailer alone: right for a file whose newest update repeats
    // every trailer key, as the library's writer does. A fault in an older section is then thrown
    // when they are read, not by Open. Off by default: verification, change analysis and repair
    // read the whole chain.
    void SetOlderSectionsOnDemand(bool on) { m_olderOnDemand = on; }
    // userPasswordOut (32 bytes, optional): the padded user password recovered with the owner
    // password (revisions 2 to 4).
    int Open(PDDocEx** document, PDDocExPassword password, int requiredPermissions, bool* created = nullptr,
             std::uint8_t* userPasswordOut = nullptr);
    // Steps up to the cross-reference chain; strings and streams of an encrypted file stay as they are.
    // created as in Open: set once a document took over the library profile's context.
    int OpenWithoutSecurity(PDDocEx** document, bool* created = nullptr);
    // From the current position: the absolute position of "%PDF-", 0 when there is none.
    std::uint64_t FindHeaderOffset();
    virtual int SetupSecurity(PDDocEx* document, PDFSTrailerList& trailers, int requiredPermissions,
                              PDDocExPassword password, std::uint8_t* userPasswordOut);
    int Authenticate(SecurityData& security, int requiredPermissions, std::uint8_t scratch[32]);

    // The steps, exposed for tests and tools.
    int ReadHeader(int& major, int& minor);
    int FindStartXRef(std::uint64_t& offset);
    PDFSXRef* ReadXRefChain(PDDocEx* document, std::int64_t offset, PDFSXRef* previous, PDFSTrailerList& trailers);
    PDFSXRef* ReadXRefTable(std::int64_t offset, PDFSXRef* previous, PDDocEx* document, PDFSTrailerList& trailers,
                            int revision);
    PDFSXRef* ReadXRefStream(std::int64_t offset, PDFSXRef* previous, PDDocEx* document, PDFSTrailerList& trailers,
                             int revision);
    bool IsObjectHeaderAt(PDDocEx* document, std::int64_t offset);
    // Gives the sections first .. last (in chain order) the trailer they were read with.
    static void NameTrailer(PDFSXRef* first, PDFSXRef* last, int trailer);
    // Whether the trailer's /Prev names a position after the section at offset.
    static bool PrevPointsForward(PDBDict* trailer, std::int64_t offset, int revision);
    void CountRevision(PDDocEx* document, PDFSXRef* section, int& counter, bool prevForward);
    // The dictionary defined at offset (caller deletes), or null when no dictionary is there.
    PDBDict* ReadFirstDict(PDDocEx* document, std::int64_t offset, std::size_t size);

    // Big-endian unsigned value of width bytes (0 to 8); wider fields raise
    // "Could not read a number. len is too long.".
    static std::uint64_t ReadStreamField(const std::uint8_t* bytes, int width);

private:
    // What the document is left of a chain opened with the older sections on demand.
    class OlderSections;

    int OpenSteps(PDDocEx** document, bool* created);
    // deferOlder: the sections behind the first trailer's /Prev are left to the document.
    PDFSXRef* ReadXRefSections(PDDocEx* document, std::int64_t offset, PDFSXRef* previous, PDFSTrailerList& trailers,
                               int& counter, bool deferOlder = false);
    bool ReadXRefLine(std::uint64_t& offset, std::uint16_t& generation);
    const PDFEngineRules& Rules() const;
    void MarkVisited(std::int64_t offset);

    PDFContext* m_context;
    PDDocExPassword m_password;
    VisitedOffsets<std::int64_t> m_visited;
    bool m_olderOnDemand = false;
};

// The library's name for the same reader.
using PDDocReader = PDDocExReader;

#endif
