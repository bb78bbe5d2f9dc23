// Test-only later updates of time-stamped files, written by hand as an attacker (or a peer's
// writer) would, for the suites that prove the judge of later updates.
//
// The attack table: a source document (a page whose text a hidden layer and a square annotation
// sit on, resources and box inherited from the page tree node), stamped by lvpdf in one of the
// AttackBase forms (MakeAttackBase), then one LaterUpdateRow appended to it. Each row names one
// kind of update, whether the judge must allow it, and builds the file from the stamped bytes;
// object numbers are looked up with qpdf in the stamped file, so every base form works. Rows
// never write the stamp's signed bytes again. A row that cannot be built on its base throws
// std::runtime_error (a broken fixture, never a verdict).
//
// The layouts of two faults: a peer's extension written as store, stamp, store again
// (AppendStoreStampStore), and a long reference list redefined with a comment at an item
// boundary (LongReferenceListWithComment).
#ifndef TESTKIT_PDF_LATERUPDATEFIXTURES_H
#define TESTKIT_PDF_LATERUPDATEFIXTURES_H

#include "StampedPdfMaker.h"
#include "TsaResponder.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lvtest {

// ---- store, stamp, store again ----

// Appends a peer's extension of the maker's stamps in three updates: a /DSS store with the
// material, a document time stamp (extension; its widget on no page unless it says so), then the
// store written again under new object numbers with every entry so far (the new stamp's too).
MadeStamp AppendStoreStampStore(StampedPdfMaker& maker, const std::vector<Bytes>& certificates,
                                const std::vector<Bytes>& crls, StampOptions extension);

// ---- a long reference list redefined ----

struct LongListFixture {
    std::string pdf;
    int object = 0;          // the first page, defined in several revisions
    std::size_t items = 0;   // its /Annots count in the signed and the later revision
    std::size_t comment = 0; // the item a "%" comment line stands before
};
// A document whose first page gains `annotations` notes (at least 64) one update at a time, one
// invisible stamp of the system's layout, then an update that writes the page again with the same
// /Annots. A comment line stands at the start of item `commentAt` of the list: in the later
// revision (the stamp's widget one more item of the list), or (commentInLater false) in the
// signed revision's page, written just before the stamp, whose widget then goes on no page.
// Every revision reads as the list it holds.
LongListFixture LongReferenceListWithComment(const TsaResponder& tsa, int annotations = 70, std::size_t commentAt = 40,
                                             bool commentInLater = true);

// ---- the attack table ----

// The source every base is stamped from (classic table): catalog with a hidden layer, page tree
// node holding /MediaBox and an indirect /Resources (font /F1, layer /L1), first page drawing
// "Pay 100 EUR" and, in the hidden layer, "VOID", with a red square annotation in its direct
// /Annots; a second page.
std::string MakeAttackSourcePdf();

enum class AttackBase {
    ClassicInvisible, // the source stamped invisibly
    ClassicSeal,      // the source with a visible seal
    XRefStream,       // the source packed by qpdf --object-streams=generate, stamped invisibly
    Linearized,       // the source linearized by qpdf, stamped invisibly
    TwoStamps,        // ClassicInvisible stamped again with a seal
    Extended,         // ClassicInvisible extended by lvpdf extend
    MakerRemoval,     // made whole by the row itself with the stamped-PDF maker (no lvpdf base)
    OwnSource,        // the row's own source (LaterUpdateRow::source) stamped invisibly
    NeedAppearances,  // a source whose form asks readers to draw its fields anew, stamped invisibly
    Encrypted,        // the source encrypted by qpdf (AES-128, empty user password), stamped invisibly
    ItextTimeStamp,   // the source with iText 5's document time stamp (no stamp of the system)
    PdfboxTimeStamp,  // the source with PDFBox 2's document time stamp (no stamp of the system)
};
const char* AttackBaseName(AttackBase base);
void PrintTo(const AttackBase& base, std::ostream* os);
std::vector<AttackBase> LvpdfAttackBases();

// Runs a fixture's tool (argv[0] looked up in PATH); std::runtime_error with what it printed when
// it fails.
void MustRun(const std::vector<std::string>& argv);

// Makes the base in dir (files named after the base) with lvpdf (BuildTool), qpdf and the peer
// writers, stamping at tsaUrl; answers its path. std::runtime_error when a tool fails.
std::string MakeAttackBase(AttackBase base, const std::string& dir, const std::string& tsaUrl);
// An OwnSource base: source stamped invisibly by lvpdf into dir/<name>.pdf.
std::string MakeAttackBaseFrom(const std::string& source, const std::string& name, const std::string& dir,
                               const std::string& tsaUrl);

struct AttackInput {
    std::string stamped;               // the base's bytes (empty for MakerRemoval)
    const TsaResponder* tsa = nullptr; // signs the stamps a row makes itself
    // For rows that run a writer: the authority's TSA URL, its certificates and current
    // revocation lists as DER files (lists named *.crl; the root left out, as stores often do),
    // and a call that makes it reissue its lists and answers their new files.
    std::string tsaUrl;
    std::vector<std::string> material;
    std::function<std::vector<std::string>()> reissueLists;
};

struct LaterUpdateRow {
    std::string name; // readable row name: "kind_on_base"
    std::string kind; // the item of the attack list it stands for ("1a", "allowed", ...)
    AttackBase base = AttackBase::ClassicInvisible;
    bool allowed = false; // the judge must allow it
    // Where a person looking at the first page sees the change: the box [left, bottom, right,
    // top] in PDF units whose dark share differs from the base's; empty when nothing is drawn
    // differently (behaviour, structure).
    std::vector<double> visibleBox;
    std::function<std::string(const AttackInput&)> apply;
    // What every warning of qpdf --check on the file says, when the row means it to warn (an
    // object the document still references freed, streams no longer readable); empty: none.
    std::string qpdfWarning;
    // OwnSource: the document the base is stamped from.
    std::function<std::string()> source;
    // The first stamp is another writer's document time stamp: verification counts those too
    // (lvpdf --target 0, the library's verify target 0).
    bool peerFirst = false;
    // More options of lvpdf verify --ltv ("--mode 2").
    std::string ltvOptions;
    // When set, what lvpdf verify --ltv with ltvOptions reads for the first stamp of the file as
    // the row wrote it, before any extension.
    int ltvFirstStatus = 0;
    // When set, how many stamps lvpdf list --target 0 lists in the file as the row wrote it.
    int listedStamps = 0;
    // When set, the long-term statuses of the file as the row wrote it, before any extension
    // (each stamp's, oldest first, then the library's result).
    std::vector<int> ltvStatuses;
};
void PrintTo(const LaterUpdateRow& row, std::ostream* os);
const std::vector<LaterUpdateRow>& LaterUpdateRows();

// ---- the pieces the rows are made of ----

// One incremental update as a later writer appends it.
struct LaterUpdate {
    std::map<int, std::string> objects; // number to body (PDF text; a stream body carries its own)
    struct Stream {
        std::string dict; // entries without /Length
        std::string data;
    };
    std::map<int, Stream> streams;
    std::vector<int> compressed;                           // objects to put into a new object stream
    std::vector<std::pair<int, int>> freed;                // number, next generation
    std::vector<std::pair<int, std::int64_t>> listedAgain; // number, offset of an earlier definition
    bool xrefStream = false;                               // a cross-reference stream, not a table
    bool ascii85ObjectStream = false;                      // the object stream in /ASCII85Decode
    std::map<int, int> generations;                        // number to generation of objects and streams (else 0)
    bool givenOrder = false;                               // table subsections in the order given
    std::optional<std::string> root;                       // the trailer's /Root (default: newest)
    std::optional<std::string> prev;                       // the /Prev text (default: last startxref)
    std::string trailerExtra;                              // more trailer entries
};
// Appends the update to pdf: objects, freed and listedAgain in the order given (listedAgain after
// the objects), the newest trailer's /Root, /Info and /ID kept.
std::string AppendLaterUpdate(const std::string& pdf, const LaterUpdate& update);

// What qpdf reads in a file: object numbers by their place in the document and object bodies.
class PdfStructure {
public:
    explicit PdfStructure(const std::string& pdf);
    ~PdfStructure();
    PdfStructure(const PdfStructure&) = delete;
    PdfStructure& operator=(const PdfStructure&) = delete;

    int Root() const;
    int Pages() const;
    int Page(int index) const;
    int Contents(int page) const;  // the first content stream
    int Resources(int page) const; // the resources object (the page's or inherited), 0 when direct
    int Font(int page, const std::string& name) const;
    int Layer() const;    // the first optional content group
    int AcroForm() const; // 0 when the catalog holds it directly
    int Info() const;     // 0 without
    std::vector<int> Fields() const;
    std::vector<int> PageAnnots(int page) const;
    int SignatureOf(int field) const; // the field's /V
    int Size() const;                 // the newest trailer's /Size
    // A dictionary entry's value as PDF text ("" without the key).
    std::string Value(int number, const std::string& key) const;
    // The body of a non-stream object as PDF text, and the same with one key set or removed.
    std::string Body(int number) const;
    std::string With(int number, const std::string& key, const std::string& value) const;
    std::string Without(int number, const std::string& key) const;
    // The object that holds /AcroForm /Fields (the form, or the catalog holding it) written with
    // the given fields.
    std::pair<int, std::string> FieldsHolderWith(const std::vector<int>& fields) const;
    // The cross-reference entry qpdf reads for an object: its offset (type 1) or -1, and the
    // object stream that holds it (type 2) or 0.
    std::int64_t OffsetOf(int number) const;
    int ObjectStreamOf(int number) const;
    // Every in-use object with its offset (type 1 entries), as the whole file resolves them.
    std::map<int, std::int64_t> PlainEntries() const;

private:
    struct Impl;
    Impl* m_impl;
};

// Copies a fixture file to $LV_LATER_UPDATE_FIXTURES/name when that folder is set (to look at
// it, or to seed the fuzz corpus); does nothing otherwise.
void KeepFixture(const std::string& path, const std::string& name);

// Offsets of the signed bytes: the end of the stamp's last /ByteRange range (the first signature
// dictionary in file order whose /ByteRange is filled in when index is 0).
std::int64_t SignedEnd(const std::string& pdf, int index = 0);
// The startxref values of the file, in file order, and the /Prev of the section at an offset.
std::vector<std::int64_t> StartXRefs(const std::string& pdf);

} // namespace lvtest

#endif
