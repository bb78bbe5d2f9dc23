// Test-only PDF writer: builds files revision by revision with classic tables, cross-reference
// streams (any field widths 0 to 8, /Index, object streams) and hybrid tables (/XRefStm), so
// tests can make the layouts that no installed tool writes.
//
// Objects are given as PDF text. Each EndRevision writes the objects added since the last one,
// then the chosen cross-reference form, trailer, "startxref" and "%%EOF". Offsets in tables,
// streams and /Prev count from "%PDF-" (the junk prefix is not counted).
#ifndef TESTKIT_PDF_PDFFIXTUREBUILDER_H
#define TESTKIT_PDF_PDFFIXTUREBUILDER_H

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lvtest {

class PdfFixtureBuilder {
public:
    enum class XRefKind { Table, Stream, Hybrid };

    struct XRefOptions {
        XRefKind kind = XRefKind::Table;
        // Cross-reference stream field widths (0 to 8 bytes each).
        std::array<int, 3> widths{1, 4, 2};
        // Classic table line end: two bytes ("\r\n", " \n", " \r").
        std::string eol = "\r\n";
        bool flate = false; // compress the cross-reference stream
        // The filter entries (PDF text, "/Filter [...] /DecodeParms [...]") and the encoder of the
        // object stream's and the cross-reference stream's data; replaces flate when set.
        std::string filterEntries;
        std::function<std::string(const std::string&)> encode;
        bool listAllObjects = false; // stream: one /Index run 0..Size-1 instead of the changes
        // Extra trailer (or stream dictionary) entries, PDF text.
        std::string trailerExtra;
        // Replaces the computed /Prev (text, e.g. "12.5" or "(x)"); "" drops /Prev.
        std::optional<std::string> prevText;
        // Classic table: one subsection per run of numbers in the order the objects were given
        // (AddObject, ListAt, FreeObject), not sorted by number.
        bool givenOrder = false;
    };

    explicit PdfFixtureBuilder(std::string version = "1.7", std::string junk = "");
    // A builder that appends later revisions to a copy of a whole file (any writer's): the first
    // /Prev is the file's last startxref, new numbers start at its newest /Size, offsets count from
    // its "%PDF-". std::invalid_argument when the file has no header, startxref or /Size.
    static PdfFixtureBuilder Continuing(const std::string& pdf);

    // An object body in PDF syntax ("<< /Type /Catalog ... >>").
    void AddObject(int number, const std::string& body, int generation = 0);
    // A stream; dict holds the entries without /Length (and without "<<" ">>").
    void AddStream(int number, const std::string& dict, const std::string& data, int generation = 0);
    // A catalog (1), a page tree (2) and `pages` Letter pages (3, 5, ...), each drawing
    // content(i) from its own stream (4, 6, ...): the many-page documents of tests and benches.
    void AddPages(int pages, const std::function<std::string(int)>& content);
    // Lists an object in the next revision at an offset written before, without writing it (a
    // section that lists an object of an earlier revision again).
    void ListAt(int number, std::int64_t offset, int generation = 0);
    // Marks an object free in the next revision.
    void FreeObject(int number, int nextGeneration = 1);
    // Puts an object added in this revision into the revision's object stream (stream and
    // hybrid forms only).
    void Compress(int number);
    // Writes the pending objects and the cross-reference section; answers its offset.
    std::int64_t EndRevision(const XRefOptions& options, const std::string& trailerEntries);
    // Appends raw bytes (damage, comments) at the end.
    void AppendRaw(const std::string& bytes) { m_out += bytes; }
    // Overwrites bytes already written, at an offset from the header (filling a signature's
    // holes after its revision was written); std::out_of_range past the end.
    void Patch(std::int64_t offset, const std::string& bytes);

    const std::string& Bytes() const { return m_out; }
    bool WriteTo(const std::string& path) const;
    // Offset (from the header) at which the newest definition of an object was written.
    std::int64_t OffsetOf(int number) const;
    std::int64_t HeaderOffset() const { return static_cast<std::int64_t>(m_junk); }
    int NextObjectNumber() const { return m_maxNumber + 1; }

    // Big-endian field of width bytes (0 writes nothing).
    static void PutField(std::string& out, std::uint64_t value, int width);
    static std::string Deflate(const std::string& data);
    // The other encoders a stream's /Filter may name (ASCII85 ends with "~>").
    static std::string Ascii85(const std::string& data);
    static std::string RunLength(const std::string& data);
    static std::string Lzw(const std::string& data, int earlyChange = 1);

private:
    struct Pending {
        int number;
        int generation;
        std::string text; // "N G obj ... endobj"
        std::string body;
        bool compressed = false;
        bool free = false;
        std::int64_t listedAt = -1; // ListAt: the offset, nothing written
    };
    struct Entry {
        int type; // 0 free, 1 in use, 2 compressed
        std::uint64_t field2;
        std::uint64_t field3;
    };

    std::int64_t Tell() const { return static_cast<std::int64_t>(m_out.size() - m_junk); }
    std::string TrailerDict(const XRefOptions& options, const std::string& entries, int size) const;

    std::string m_out;
    std::size_t m_junk = 0;
    std::vector<Pending> m_pending;
    std::map<int, std::int64_t> m_offsets;
    int m_maxNumber = 0;
    std::optional<std::int64_t> m_lastXRef;
    bool m_first = true;
};

// A copy of a whole PDF file (classic or cross-reference-stream) with one incremental update
// appended, written by hand as a later writer would: the objects (number to body in PDF syntax,
// generation 0; a stream body carries its own dictionary, "stream" and "endstream"), then a
// classic table whose trailer names the newest /Root, a /Size large enough and /Prev. The /Root,
// /Size and startxref are read from the newest trailer text, so the file must keep them readable
// (every writer of this system and qpdf do).
std::string AppendUpdate(const std::string& pdf, const std::map<int, std::string>& objects);

// The file with count bytes at offset (in its last revision, before its last cross-reference
// section) replaced by text and its last startxref moved on by the change in length: a hand edit
// of a revision's object that keeps the file readable. Entries of objects behind offset are not
// moved. std::invalid_argument when the file has no startxref.
std::string ReplaceBeforeLastXRef(const std::string& pdf, std::size_t offset, std::size_t count,
                                  const std::string& text);

// The same file with count updates appended that change nothing, each one cross-reference
// section of the kind given (a table "0 0"; a stream of its own entry; a table with an /XRefStm
// stream), chained by /Prev: the long update chains of hostile files.
std::string AppendEmptyUpdates(const std::string& pdf, int count, PdfFixtureBuilder::XRefKind kind);
// A one-page file with count empty table updates whose first table's /Prev names the newest:
// a loop as long as the chain.
std::string EmptyUpdateLoop(int count);

// Valid (object number, generation) pairs, generations 1 to 65535, that a multiplicative hash
// (bits 32 and up of key * 0x9E3779B97F4A7C15, key = number << 32 | generation) puts all on slot 0
// of any table up to 2^20 slots: the references a hostile file chooses. At most about 520,000.
std::vector<std::pair<int, int>> CollidingReferences(int count);

} // namespace lvtest

#endif
