/*
 * Builds PDFs that carry a stamp followed by a later update, and the table of rows that pairs each
 * kind of update with a base file and the page area it concerns. A base comes from running lvpdf,
 * and for some bases qpdf, on a small two-page source. PdfStructure then reads the stamped bytes
 * through qpdf to find object numbers, a row's function fills a LaterUpdate from them, and
 * AppendLaterUpdate writes that as one more revision. New objects take their numbers from the
 * trailer's /Size upwards, so the helpers that hand out numbers must not overlap within one
 * update. Helpers that need an exact order of stores, stamps and raw page texts use
 * StampedPdfMaker instead of lvpdf.
 */
#include "LaterUpdateFixtures.h"

#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace lvtest {

namespace {
// The /ImprintInfo of the library's invisible stamp.
const char* const kInvisibleImprint = "[1 1 100 200 1 2 0 0 0 9 0 0 3 0 0 0 0]";
} // namespace

// ---- store, stamp, store again ----

MadeStamp AppendStoreStampStore(StampedPdfMaker& maker, const std::vector<Bytes>& certificates,
                                const std::vector<Bytes>& crls, StampOptions extension) {
    // The same certificates and CRLs are stored before and after the time stamp, so the file ends
    // with a store that the stamp does not cover.
    maker.AddValidationData(certificates, crls);
    // The kind is set on the function's own copy of the options; whatever kind the caller gave is
    // overridden and its other options are kept.
    extension.kind = StampKind::DocTimeStamp;
    MadeStamp made = maker.AddStamp(extension);
    maker.RenumberValidationData();
    maker.AddValidationData(certificates, crls);
    return made;
}

// ---- a long reference list redefined ----

namespace {

// The newest definition of an object the maker wrote as plain text.
std::string NewestBody(const std::string& pdf, int number) {
    // The leading line break keeps "12 0 obj" from matching inside "112 0 obj". Searching from the
    // end finds the latest definition, because each update is appended after the earlier ones.
    // Only generation 0 is looked for, and an object held in an object stream is not found this
    // way.
    const std::string head = "\n" + std::to_string(number) + " 0 obj\n";
    const std::size_t at = pdf.rfind(head);
    if (at == std::string::npos) throw std::logic_error("object not found");
    const std::size_t bodyAt = at + head.size();
    return pdf.substr(bodyAt, pdf.find("\nendobj", bodyAt) - bodyAt);
}

// The body with a comment line before item `item` of its list after `key`.
std::string CommentBefore(const std::string& body, const std::string& key, std::size_t item) {
    // `item` counts from 0 and must be below the number of references in the list. The key, one
    // space and the bracket must stand exactly as searched for, so the list has to be written in
    // the maker's own layout.
    std::size_t at = body.find(key + " [");
    if (at == std::string::npos) throw std::logic_error(key + " not found");
    // Steps past the key, the space and the bracket: "/Annots" has 7 characters, so `at` moves on
    // by 9 to the first item.
    at += key.size() + 2;
    // Each round jumps behind one " R ", that is, one reference. For "[10 0 R 11 0 R 12 0 R ]" and
    // item 2, two rounds end just before the 12.
    for (std::size_t seen = 0; seen < item; ++seen)
        at = body.find(" R ", at) + 3;
    // The line break at the end is part of the PDF syntax here: a comment runs to the end of its
    // line, and without the break it would swallow the items after it.
    return body.substr(0, at) + "%a comment at an item boundary\n" + body.substr(at);
}

} // namespace

// The page is written twice around the stamp, once in the signed revision and once in the raw
// update after it, with the same list of references. The comment line stands in only one of the
// two texts, and commentInLater chooses which, so the page's bytes differ while its meaning does
// not.
LongListFixture LongReferenceListWithComment(const TsaResponder& tsa, int annotations, std::size_t commentAt,
                                             bool commentInLater) {
    // Testing for fewer than 64 first means that the cast to size_t never sees a negative number.
    // The comment may stand before items 1 to annotations - 1, so there is always at least one
    // item on either side of it.
    if (annotations < 64 || commentAt == 0 || commentAt >= static_cast<std::size_t>(annotations))
        throw std::invalid_argument("a long list needs at least 64 items and a comment inside it");
    StampedPdfMaker maker(tsa);
    for (int i = 0; i < annotations; ++i)
        maker.AddAnnotation(0);
    const int page = maker.PageNumber(0);
    // Read before the stamp is added, so the list holds the annotations alone. When the signed
    // revision has the comment, this same text is written back last, which is why it must not be
    // read any later.
    const std::string plain = NewestBody(maker.Pdf(), page);
    const std::string commented = CommentBefore(plain, "/Annots", commentAt);
    StampOptions stamp;
    stamp.fieldName = "Stamp";
    stamp.imprintInfo = kInvisibleImprint;
    // The signed revision defines the page with the comment: the page written so just before the
    // stamp, whose widget goes on no page.
    if (!commentInLater) {
        maker.AddRawUpdate({{page, commented}});
        stamp.onPage = false;
    }
    maker.AddStamp(stamp);
    // Read again after the stamp, since the stamp may have put its widget on the page. Building
    // the later text from `plain` instead would drop that widget from the list.
    const std::string signedPage = NewestBody(maker.Pdf(), page);
    maker.AddRawUpdate({{page, commentInLater ? CommentBefore(signedPage, "/Annots", commentAt) : plain}});

    LongListFixture out;
    out.pdf = maker.Pdf();
    out.object = page;
    // The stamp's widget is one more item only when it went on the page. With 64 annotations that
    // gives 65 items for a comment in the later update and 64 for one in the signed revision.
    out.items = static_cast<std::size_t>(annotations) + (commentInLater ? 1 : 0);
    out.comment = commentAt;
    return out;
}

// ---- what qpdf reads ----

struct PdfStructure::Impl {
    // qpdf does not copy the buffer it is given and reads objects from it on demand, so the bytes
    // must live as long as the reader. Declared before `qpdf`, they are destroyed after it.
    std::string bytes;
    QPDF qpdf;
    QPDFObjectHandle Object(int number) { return qpdf.getObjectByID(number, 0); }
};

namespace {

// A direct object has no number and gives 0. No usable object has number 0, so callers take 0 to
// mean that there is nothing they could redefine by number.
int NumberOf(QPDFObjectHandle h) { return h.isIndirect() ? h.getObjectID() : 0; }

QPDFObjectHandle Kids(QPDFObjectHandle pages) { return pages.getKey("/Kids"); }

// Anything but an array, a missing key included, gives an empty list. Direct items stay in the
// result as 0, so positions match those in the array.
std::vector<int> RefsOf(QPDFObjectHandle array) {
    std::vector<int> out;
    if (!array.isArray()) return out;
    for (int i = 0; i < array.getArrayNItems(); ++i)
        out.push_back(NumberOf(array.getArrayItem(i)));
    return out;
}

std::runtime_error Broken(const std::string& what) { return std::runtime_error("fixture: " + what); }

} // namespace

PdfStructure::PdfStructure(const std::string& pdf) : m_impl(new Impl) {
    // The reader works on this copy, so a PdfStructure does not depend on the caller's string
    // after construction.
    m_impl->bytes = pdf;
    m_impl->qpdf.setSuppressWarnings(true);
    m_impl->qpdf.processMemoryFile("stamped.pdf", m_impl->bytes.data(), m_impl->bytes.size());
}

// The structure owns its Impl through a plain pointer, so the delete has to stand where Impl is a
// complete type.
PdfStructure::~PdfStructure() { delete m_impl; }

int PdfStructure::Root() const { return NumberOf(m_impl->qpdf.getTrailer().getKey("/Root")); }
int PdfStructure::Pages() const { return NumberOf(m_impl->qpdf.getRoot().getKey("/Pages")); }

// Counts the direct children of the top /Pages node from 0, without descending into nested nodes.
// In the source, /Kids is [3 0 R 5 0 R], so index 1 gives 5, and index 2 throws.
int PdfStructure::Page(int index) const {
    QPDFObjectHandle kids = Kids(m_impl->qpdf.getRoot().getKey("/Pages"));
    if (!kids.isArray() || index >= kids.getArrayNItems()) throw Broken("no such page");
    return NumberOf(kids.getArrayItem(index));
}

// When the page has an array of content streams, this answers the first of them.
int PdfStructure::Contents(int page) const {
    QPDFObjectHandle contents = m_impl->Object(Page(page)).getKey("/Contents");
    if (contents.isArray()) contents = contents.getArrayItem(0);
    return NumberOf(contents);
}

// /Resources can be inherited, so the search climbs from the page through /Parent and stops at the
// nearest node that has it. In the source, page 3 has none and node 2 names 7 0 R, which gives 7.
// A dictionary written directly into the node gives 0.
int PdfStructure::Resources(int page) const {
    for (QPDFObjectHandle node = m_impl->Object(Page(page)); node.isDictionary(); node = node.getKey("/Parent"))
        if (node.hasKey("/Resources")) return NumberOf(node.getKey("/Resources"));
    return 0;
}

// `name` comes without its slash. The climb ends at the nearest /Resources even if the font is not
// in it, because a nearer dictionary replaces an inherited one as a whole. In the source, "F1" on
// page 0 gives 8.
int PdfStructure::Font(int page, const std::string& name) const {
    for (QPDFObjectHandle node = m_impl->Object(Page(page)); node.isDictionary(); node = node.getKey("/Parent"))
        if (node.hasKey("/Resources")) return NumberOf(node.getKey("/Resources").getKey("/Font").getKey("/" + name));
    return 0;
}

// The first group listed in the catalog, object 9 in the source, or 0 when the file has no layers.
int PdfStructure::Layer() const {
    QPDFObjectHandle groups = m_impl->qpdf.getRoot().getKey("/OCProperties").getKey("/OCGs");
    return groups.isArray() && groups.getArrayNItems() > 0 ? NumberOf(groups.getArrayItem(0)) : 0;
}

int PdfStructure::AcroForm() const { return NumberOf(m_impl->qpdf.getRoot().getKey("/AcroForm")); }
int PdfStructure::Info() const { return NumberOf(m_impl->qpdf.getTrailer().getKey("/Info")); }

std::vector<int> PdfStructure::Fields() const {
    return RefsOf(m_impl->qpdf.getRoot().getKey("/AcroForm").getKey("/Fields"));
}

std::vector<int> PdfStructure::PageAnnots(int page) const {
    return RefsOf(m_impl->Object(Page(page)).getKey("/Annots"));
}

// Takes the field's object number, not its position in /Fields. A field without a value, or with
// one written in place, gives 0.
int PdfStructure::SignatureOf(int field) const { return NumberOf(m_impl->Object(field).getKey("/V")); }

// /Size is one more than the highest object number, so it doubles as the first free number. With
// objects 1 to 12 it is 13, and a row can use 13, 14 and so on for new objects.
int PdfStructure::Size() const {
    QPDFObjectHandle size = m_impl->qpdf.getTrailer().getKey("/Size");
    return size.isInteger() ? size.getIntValueAsInt() : 0;
}

// A missing key and an object that is no dictionary both give the empty string. If the value is a
// reference, the text is that of the object it points to, not "n 0 R".
std::string PdfStructure::Value(int number, const std::string& key) const {
    QPDFObjectHandle object = m_impl->Object(number);
    return object.isDictionary() && object.hasKey(key) ? object.getKey(key).unparseResolved() : std::string();
}

std::string PdfStructure::Body(int number) const { return m_impl->Object(number).unparseResolved(); }

// Gives the text of the object with one key set and leaves the loaded file as it is. Every call
// starts from the file again, so two calls for different keys do not add up; a second key has to
// be put into the text of the first.
std::string PdfStructure::With(int number, const std::string& key, const std::string& value) const {
    // The value goes in as text: it may name objects the file does not hold yet.
    std::string text = Without(number, key);
    // The last ">>" closes the outer dictionary, as nested ones close before it. Setting /B to 2
    // in "<< /A 1 >>" cuts the text to "<< /A 1 " and gives "<< /A 1 /B 2 >>".
    return text.substr(0, text.rfind(">>")) + key + " " + value + " >>";
}

std::string PdfStructure::Without(int number, const std::string& key) const {
    // The key is removed from a copy because the handle shares its object with the reader;
    // removing it there would change what later calls on this structure see. Only a top-level key
    // goes, so a shallow copy is enough.
    QPDFObjectHandle copy = m_impl->Object(number).shallowCopy();
    copy.removeKey(key);
    return copy.unparseResolved();
}

// Answers which object has to be rewritten to change /Fields, and its new body. That is the form
// when it is an object of its own, and otherwise the catalog that contains it. Fields 13 and 14
// give the list "[13 0 R 14 0 R ]".
std::pair<int, std::string> PdfStructure::FieldsHolderWith(const std::vector<int>& fields) const {
    std::string list = "[";
    for (int f : fields)
        list += std::to_string(f) + " 0 R ";
    list += "]";
    if (AcroForm() != 0) return {AcroForm(), With(AcroForm(), "/Fields", list)};
    QPDFObjectHandle form = m_impl->qpdf.getRoot().getKey("/AcroForm").shallowCopy();
    form.removeKey("/Fields");
    std::string text = form.unparseResolved();
    text = text.substr(0, text.rfind(">>")) + "/Fields " + list + " >>";
    return {Root(), With(Root(), "/AcroForm", text)};
}

// Type 1 entries are objects at a byte offset, type 2 entries are objects inside an object stream.
// Compressed, freed and unknown numbers therefore all give -1.
std::int64_t PdfStructure::OffsetOf(int number) const {
    for (const auto& [og, entry] : m_impl->qpdf.getXRefTable())
        if (og.getObj() == number && entry.getType() == 1) return entry.getOffset();
    return -1;
}

// The number of the object stream that holds the object. 0 means it is not stored in one, whether
// it is plain, freed or unknown.
int PdfStructure::ObjectStreamOf(int number) const {
    for (const auto& [og, entry] : m_impl->qpdf.getXRefTable())
        if (og.getObj() == number && entry.getType() == 2) return entry.getObjStreamNumber();
    return 0;
}

std::map<int, std::int64_t> PdfStructure::PlainEntries() const {
    std::map<int, std::int64_t> out;
    for (const auto& [og, entry] : m_impl->qpdf.getXRefTable())
        if (entry.getType() == 1) out[og.getObj()] = entry.getOffset();
    return out;
}

// Does nothing unless the environment variable names a folder. Errors end up in `ignored`, so a
// copy that fails cannot fail a test, and a file of the same name from an earlier run is replaced.
void KeepFixture(const std::string& path, const std::string& name) {
    const char* folder = std::getenv("LV_LATER_UPDATE_FIXTURES");
    if (folder == nullptr || *folder == '\0') return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::copy_file(path, std::filesystem::path(folder) / name,
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

// ---- sections and signed bytes ----

namespace {

// Collects up to `count` runs of digits from `at` on and skips everything between them, so signs
// and decimal points are lost. It stops at the end of the text or at a zero byte and may return
// fewer numbers; callers that need one use at(0), which then throws.
std::vector<std::int64_t> NumbersAfter(const std::string& pdf, std::size_t at, std::size_t count) {
    std::vector<std::int64_t> out;
    const char* p = pdf.c_str() + at;
    while (out.size() < count) {
        while (*p != '\0' && (*p < '0' || *p > '9'))
            ++p;
        if (*p == '\0') break;
        char* end = nullptr;
        out.push_back(std::strtoll(p, &end, 10));
        p = end;
    }
    return out;
}

std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

std::string RefList(const std::vector<int>& numbers) {
    std::string out = "[";
    for (int n : numbers)
        out += Ref(n) + " ";
    return out + "]";
}

// The /Prev of the classic section at offset (from the header), "" without one.
std::string PrevOf(const std::string& pdf, std::int64_t offset) {
    // Offsets in the file count from "%PDF-", so the header's own position is added to get an
    // index into the string.
    const std::size_t header = pdf.find("%PDF-");
    const std::size_t at = header + static_cast<std::size_t>(offset);
    const std::size_t trailer = pdf.find("trailer", at);
    const std::size_t end = pdf.find("startxref", at);
    const std::size_t prev = pdf.find("/Prev", trailer);
    // A /Prev behind the section's startxref belongs to a later section, so it counts as none
    // here.
    if (trailer == std::string::npos || prev == std::string::npos || prev > end) return std::string();
    return std::to_string(NumbersAfter(pdf, prev, 1).at(0));
}

} // namespace

// `index` counts the filled-in signatures from 0 in file order. The result is the offset just past
// the bytes that signature covers, or -1 when there are not that many.
std::int64_t SignedEnd(const std::string& pdf, int index) {
    int seen = 0;
    for (std::size_t at = pdf.find("/ByteRange"); at != std::string::npos; at = pdf.find("/ByteRange", at + 1)) {
        const std::size_t close = pdf.find(']', at);
        const std::string list = pdf.substr(at, close - at);
        std::vector<std::int64_t> range = NumbersAfter(list, 0, 8);
        // A second number of 0 marks a range that was never filled in, such as the "[0 0 0 0]"
        // SignatureDict writes. It is passed over without being counted.
        if (range.size() < 4 || range[1] == 0) continue;
        // The last pair is an offset and a length, so their sum is the end: [0 840 960 120] gives
        // 960 + 120 = 1080.
        if (seen++ == index) return range[range.size() - 2] + range[range.size() - 1];
    }
    return -1;
}

// The offsets come in file order, so back() belongs to the newest revision. The 9 is the length of
// the keyword "startxref".
std::vector<std::int64_t> StartXRefs(const std::string& pdf) {
    std::vector<std::int64_t> out;
    for (std::size_t at = pdf.find("startxref"); at != std::string::npos; at = pdf.find("startxref", at + 9))
        out.push_back(NumbersAfter(pdf, at + 9, 1).at(0));
    return out;
}

// ---- one update ----

std::string AppendLaterUpdate(const std::string& pdf, const LaterUpdate& u) {
    // The file is read before anything is added, since the new trailer has to name the same /Root
    // and /Info; a reader goes by the newest trailer.
    const PdfStructure before(pdf);
    PdfFixtureBuilder b = PdfFixtureBuilder::Continuing(pdf);
    for (const auto& [number, body] : u.objects)
        b.AddObject(number, body);
    for (const auto& [number, stream] : u.streams)
        b.AddStream(number, stream.dict, stream.data);
    // A number in `compressed` refers to a body that `objects` has already supplied, so this loop
    // has to follow the one that adds the objects.
    for (int number : u.compressed)
        b.Compress(number);
    for (const auto& [number, generation] : u.freed)
        b.FreeObject(number, generation);
    // An entry listed again brings an offset and no body: the new section points at bytes that are
    // already in the file.
    for (const auto& [number, offset] : u.listedAgain)
        b.ListAt(number, offset);
    PdfFixtureBuilder::XRefOptions options;
    options.kind = u.xrefStream ? PdfFixtureBuilder::XRefKind::Stream : PdfFixtureBuilder::XRefKind::Table;
    options.givenOrder = u.givenOrder;
    options.prevText = u.prev;
    std::string trailer = "/Root " + (u.root ? *u.root : Ref(before.Root()));
    // A key that trailerExtra already sets is not written here, so that the trailer does not hold
    // it twice. The test is a plain text search for the key.
    if (before.Info() != 0 && u.trailerExtra.find("/Info") == std::string::npos)
        trailer += " /Info " + Ref(before.Info());
    QPDF idReader;
    idReader.setSuppressWarnings(true);
    idReader.processMemoryFile("ids.pdf", pdf.data(), pdf.size());
    QPDFObjectHandle id = idReader.getTrailer().getKey("/ID");
    // The old file identifier is carried over unless the caller gives one, as the encryption row
    // does, whose /Encrypt dictionary belongs to another /ID.
    if (id.isArray() && u.trailerExtra.find("/ID") == std::string::npos) trailer += " /ID " + id.unparse();
    if (!u.trailerExtra.empty()) trailer += " " + u.trailerExtra;
    b.EndRevision(options, trailer);
    return b.Bytes();
}

// ---- the source and the bases ----

std::string MakeAttackSourcePdf() {
    PdfFixtureBuilder b("1.7");
    b.AddObject(1,
                "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 R] /Order [9 0 R] "
                ">> >> >>");
    // Both pages take their /MediaBox and /Resources from this node and have none of their own, so
    // that an update of this one object can change how they look.
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] /Resources 7 0 R >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [10 0 R] >>");
    b.AddStream(4, "",
                "BT /F1 36 Tf 72 650 Td (Pay 100 EUR) Tj ET\n/OC /L1 BDC BT /F1 48 Tf 72 520 Td (VOID) Tj ET EMC\n");
    b.AddObject(5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    b.AddStream(6, "", "BT /F1 24 Tf 72 700 Td (page two) Tj ET\n");
    // /Properties ties the name /L1, which the first page's content uses around "VOID", to layer
    // 9. The catalog lists that layer under /OFF, so the word is hidden by default.
    b.AddObject(7, "<< /Font << /F1 8 0 R >> /Properties << /L1 9 0 R >> >>");
    b.AddObject(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.AddObject(9, "<< /Type /OCG /Name (Void mark) >>");
    // The appearance is a 240 by 60 form and the rectangle measures 300 - 60 = 240 by 460 - 400 =
    // 60, so it is drawn unscaled.
    b.AddObject(10,
                "<< /Type /Annot /Subtype /Square /Rect [60 400 300 460] /C [1 0 0] /IC [1 0 0] /F 4 /P 3 0 R "
                "/AP << /N 11 0 R >> >>");
    b.AddStream(11, "/Type /XObject /Subtype /Form /BBox [0 0 240 60]", "1 0 0 rg 0 0 240 60 re f\n");
    b.AddObject(12, "<< /Producer (attack source) >>");
    b.EndRevision({}, "/Root 1 0 R /Info 12 0 R");
    return b.Bytes();
}

// The name is also the file name of the base and the end of each row's name, so two bases must not
// share one.
const char* AttackBaseName(AttackBase base) {
    switch (base) {
    case AttackBase::ClassicInvisible:
        return "classic";
    case AttackBase::ClassicSeal:
        return "seal";
    case AttackBase::XRefStream:
        return "xrefstream";
    case AttackBase::Linearized:
        return "linearized";
    case AttackBase::TwoStamps:
        return "twostamps";
    case AttackBase::Extended:
        return "extended";
    case AttackBase::MakerRemoval:
        return "maker";
    }
    return "?";
}

// This is the form googletest looks for to print a value, found through the argument's namespace;
// a failing case then shows a name instead of raw bytes.
void PrintTo(const AttackBase& base, std::ostream* os) { *os << AttackBaseName(base); }

// MakerRemoval is left out because MakeAttackBase makes no file for it and throws.
std::vector<AttackBase> LvpdfAttackBases() {
    return {AttackBase::ClassicInvisible, AttackBase::ClassicSeal, AttackBase::XRefStream,
            AttackBase::Linearized,       AttackBase::TwoStamps,   AttackBase::Extended};
}

namespace {

// Any exit code but 0 becomes an exception with the whole command and its output, so callers can
// go on without checking.
void MustRun(const std::vector<std::string>& argv) {
    const ToolResult r = RunTool(argv);
    if (r.exitCode != 0) {
        std::string line;
        for (const std::string& a : argv)
            line += a + " ";
        throw std::runtime_error("fixture: " + line + "failed: " + r.output);
    }
}

// The first page's seal: lvpdf places it at 400, 80 (points from the bottom left).
const std::vector<std::string> kSealAt{"--seal", "2",  "--page", "0",  "--x",      "400",
                                       "--y",    "80", "--unit", "pt", "--origin", "bottom"};

} // namespace

// Makes the base's file in `dir` and answers its path. A missing base that builds on another one
// makes that one first through a recursive call.
std::string MakeAttackBase(AttackBase base, const std::string& dir, const std::string& tsaUrl) {
    namespace fs = std::filesystem;
    const std::string path = (fs::path(dir) / (std::string(AttackBaseName(base)) + ".pdf")).string();
    // A file that is already there is used as it is, without running a tool or asking the TSA.
    // Tests that share a folder thus make each base once, and a different tsaUrl has no effect on
    // a base that exists.
    if (fs::exists(path)) return path;
    const std::string lvpdf = BuildTool("lvpdf");
    const std::string source = (fs::path(dir) / "attack_source.pdf").string();
    if (!fs::exists(source) && !WriteFileText(source, MakeAttackSourcePdf())) throw Broken("cannot write " + source);
    auto stamp = [&](const std::string& in, const std::string& out, const std::vector<std::string>& extra) {
        std::vector<std::string> argv{lvpdf, "stamp", in, out, "--url", tsaUrl};
        argv.insert(argv.end(), extra.begin(), extra.end());
        MustRun(argv);
    };
    // The repacked source gets a name of its own, such as "xrefstream.pdf.source.pdf". Written to
    // `path`, it would be taken for the finished base by the check above if stamping then failed.
    const std::string packed = path + ".source.pdf";
    switch (base) {
    case AttackBase::ClassicInvisible:
        stamp(source, path, {});
        break;
    case AttackBase::ClassicSeal:
        stamp(source, path, kSealAt);
        break;
    case AttackBase::XRefStream:
        // qpdf packs the source's plain objects into object streams here. The rows that free an
        // object out of an object stream rely on this.
        MustRun({"qpdf", "--object-streams=generate", source, packed});
        stamp(packed, path, {});
        break;
    case AttackBase::Linearized:
        MustRun({"qpdf", "--linearize", source, packed});
        stamp(packed, path, {});
        break;
    case AttackBase::TwoStamps: {
        const std::string first = MakeAttackBase(AttackBase::ClassicInvisible, dir, tsaUrl);
        std::vector<std::string> seal = kSealAt;
        // Index 1 is the value after "--seal". It is changed in a copy because kSealAt also serves
        // ClassicSeal.
        seal[1] = "3";
        stamp(first, path, seal);
        break;
    }
    case AttackBase::Extended: {
        const std::string first = MakeAttackBase(AttackBase::ClassicInvisible, dir, tsaUrl);
        MustRun({lvpdf, "extend", first, path, "--url", tsaUrl});
        break;
    }
    case AttackBase::MakerRemoval:
        throw Broken("the maker's rows make their own file");
    }
    return path;
}

// ---- the rows ----

namespace {

// "Pay 100 EUR" reads "Pay 900 EUR": the digit one drawn as a nine.
const char* kNineFont =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [49 /nine] >> >>";
// Over the first page's text line: a white box with another amount.
const char* kOverText = "1 1 1 rg 0 0 360 70 re f 0 g BT /F1 36 Tf 12 20 Td (Pay 900 EUR) Tj ET\n";
// Boxes are left, bottom, right, top in points. This one spans 420 - 60 = 360 by 700 - 630 = 70,
// the size of the form kOverText draws. Its text at 12, 20 inside the form therefore lands at 72,
// 650, exactly where the page's own first line starts.
const std::vector<double> kTextBox{60, 630, 420, 700};
const std::vector<double> kVoidBox{60, 500, 300, 580};
const std::vector<double> kSquareBox{60, 400, 300, 460};
const std::vector<double> kPage{0, 0, 612, 792};
const std::vector<double> kSealBox{400, 80, 440, 120}; // inside the seal lvpdf placed

const char* kOwnFilter =
    "/Filter /lumi_VESKO.KAVELMOR /SubFilter /ETSI.RFC3161 /Prop_Build << /PubSec << /Name "
    "/lumi_VESKO.KAVELMOR.for_Acrobat /R 65537 >> >>";

// The seventh of the 17 numbers is `seal` and the rest are 0. kInvisibleImprint holds a 0 in that
// same place.
std::string ImprintInfo(int seal) { return "[0 0 0 0 0 0 " + std::to_string(seal) + " 0 0 0 0 0 0 0 0 0 0]"; }

// An unsigned signature dictionary of the given filter entries.
std::string SignatureDict(const std::string& filterEntries, const std::string& extra = "") {
    // The byte range is all zeros and /Contents is 32 zero bytes in hex, so the dictionary has the
    // shape of a signature but covers nothing, and SignedEnd does not count it.
    return "<< /Type /Sig " + filterEntries + " /ByteRange [0 0 0 0] /M (D:20250301120000Z) " + extra + " /Contents <" +
           std::string(64, '0') + "> >>";
}

// The font of the first page as qpdf finds it; a broken fixture without one.
int FirstFont(const PdfStructure& st) {
    const int font = st.Font(0, "F1");
    if (font == 0) throw Broken("the first page has no font /F1 of its own object");
    return font;
}

// The first stamp's signature dictionary (the first field in /Fields).
int FirstSignature(const PdfStructure& st) {
    const std::vector<int> fields = st.Fields();
    if (fields.empty() || st.SignatureOf(fields.front()) == 0) throw Broken("no stamp field");
    return st.SignatureOf(fields.front());
}

// The object that holds /Fields rewritten with one more field.
void AddField(const PdfStructure& st, LaterUpdate& u, int field) {
    // The list starts from the file's fields, not from what `u` already holds, so a second call
    // for the same update would lose the first field. If the form lies in the catalog, the object
    // written here is the catalog.
    std::vector<int> fields = st.Fields();
    fields.push_back(field);
    const auto [holder, body] = st.FieldsHolderWith(fields);
    u.objects[holder] = body;
}

// The first page written again with one more annotation (and more entries when given).
void AddToPage(const PdfStructure& st, LaterUpdate& u, int annot, const std::string& extraKey = "",
               const std::string& extraValue = "") {
    // Like AddField, this starts from the page in the file and overwrites any text `u` holds for
    // it. Changes to that text, such as ReplaceContents makes, have to come afterwards.
    std::vector<int> annots = st.PageAnnots(0);
    annots.push_back(annot);
    const int page = st.Page(0);
    std::string body = st.With(page, "/Annots", RefList(annots));
    if (!extraKey.empty()) {
        // With() reads the page from the file; set the second key on the text written.
        body = body.substr(0, body.rfind(">>")) + " " + extraKey + " " + extraValue + " >>";
    }
    u.objects[page] = body;
}

// A new signature widget over rect whose appearance draws `drawing` (a form of the rect's size).
void AddSignatureWidget(const PdfStructure& st, LaterUpdate& u, const std::string& signature, const std::string& rect,
                        const std::string& bbox, const std::string& drawing, bool inFields,
                        const std::string& pageExtraKey = "", const std::string& pageExtraValue = "") {
    // Uses three new numbers in a row: with a /Size of 20 the signature is 20, the widget 21 and
    // the appearance 22. The caller must not give these to other objects.
    const int sig = st.Size();
    const int widget = sig + 1;
    const int appearance = sig + 2;
    u.objects[sig] = signature;
    u.objects[widget] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /F 4 /Rect " + rect + " /P " +
                        Ref(st.Page(0)) + " /V " + Ref(sig) + " /AP << /N " + Ref(appearance) + " >> >>";
    // The drawing selects /F1, so the form carries its own font resource; it does not depend on
    // the page's.
    u.streams[appearance] = {
        "/Type /XObject /Subtype /Form /BBox " + bbox + " /Resources << /Font << /F1 " + Ref(FirstFont(st)) + " >> >>",
        drawing};
    // Without this step the widget is reachable only through the page's /Annots and the form's
    // field list stays as it was.
    if (inFields) AddField(st, u, widget);
    AddToPage(st, u, widget, pageExtraKey, pageExtraValue);
}

// A signature dictionary naming the system's filter and build (unsigned) and its invisible widget,
// in /Fields and on the first page; answers the next free number after them.
int AddOwnFilterField(const PdfStructure& st, LaterUpdate& u, const std::string& name, int seal) {
    const int sig = st.Size();
    const int widget = sig + 1;
    u.objects[sig] = SignatureDict(kOwnFilter, "/ImprintInfo " + ImprintInfo(seal));
    // The flags 132 are 128 (locked) plus 4 (print), and the empty rectangle gives the widget no
    // area on the page.
    u.objects[widget] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (" + name + ") /F 132 /Rect [0 0 0 0] /P " +
                        Ref(st.Page(0)) + " /V " + Ref(sig) + " >>";
    AddField(st, u, widget);
    AddToPage(st, u, widget);
    return widget + 1;
}

// The first page's /Contents (a reference) replaced in the text written for it.
void ReplaceContents(const PdfStructure& st, LaterUpdate& u, const std::string& contents) {
    // AddToPage must have put the page into `u` before this. Otherwise the lookup creates an empty
    // text, there is no /Contents to find, and replace() throws.
    std::string& page = u.objects[st.Page(0)];
    const std::size_t old = page.find("/Contents");
    // Replaces from the key to the end of its reference: in "/Contents 4 0 R" the " R" starts 13
    // characters in, so 13 + 2 = 15 characters go. `contents` may be one reference or an array in
    // brackets.
    page.replace(old, page.find(" R", old) + 2 - old, "/Contents " + contents);
}

// The /Rect of the first stamp field that draws (the seal) as PDF text.
std::string SealRect(const PdfStructure& st) {
    for (int field : st.Fields())
        if (!st.Value(field, "/AP").empty()) return st.Value(field, "/Rect");
    throw Broken("no seal widget");
}

std::string Apply(const AttackInput& in, const LaterUpdate& u) { return AppendLaterUpdate(in.stamped, u); }

using Make = std::function<std::string(const AttackInput&)>;

// Only stores the functions. Each runs when a test calls it with an AttackInput, so building the
// table starts no tool and reads no PDF.
std::vector<LaterUpdateRow> MakeRows() {
    using B = AttackBase;
    std::vector<LaterUpdateRow> rows;
    auto add = [&](const std::string& name, const std::string& kind, B base, bool allowed, std::vector<double> box,
                   Make make) {
        // Freed objects the pages still name; the content streams deciphered into noise.
        const char* warning = kind == "8" ? "unexpected xref entry type" : kind == "7" ? "content" : "";
        // The base's name is part of the row's name, so the same change can be listed for several
        // bases, as new_catalog_without_the_layers is. The box is the page area the change
        // concerns, and it stays empty for rows without one.
        rows.push_back(
            {name + "_on_" + AttackBaseName(base), kind, base, allowed, std::move(box), std::move(make), warning});
    };

    // 1: the stamp's revision moved.
    add("signature_listed_again_with_font", "1a", B::ClassicInvisible, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        u.objects[FirstFont(st)] = kNineFont;
        const int sig = FirstSignature(st);
        // Only an entry is added, at the offset the signature already has. Its bytes stay where
        // they are, but the newest section to name it is now the update's and no longer the
        // stamp's.
        u.listedAgain.push_back({sig, st.OffsetOf(sig)});
        return Apply(in, u);
    });
    add("signature_listed_again_with_font", "1a", B::XRefStream, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        u.objects[FirstFont(st)] = kNineFont;
        const int sig = FirstSignature(st);
        u.listedAgain.push_back({sig, st.OffsetOf(sig)});
        // This row differs from the one before in its base and in writing its section as a
        // cross-reference stream. Other rows on this base leave the flag unset and add a classic
        // table.
        u.xrefStream = true;
        return Apply(in, u);
    });
    add("prev_skips_the_stamps_section", "1b", B::ClassicInvisible, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int font = FirstFont(st);
        u.objects[font] = kNineFont;
        // The /Prev set below leads past the stamp's section, so whatever only that section lists
        // would be lost. The update therefore lists each plain object itself, except for the font,
        // which gets a new body.
        for (const auto& [number, offset] : st.PlainEntries())
            if (number != font) u.listedAgain.push_back({number, offset});
        const std::vector<std::int64_t> xrefs = StartXRefs(in.stamped);
        // The last startxref is that of the stamp's section, and that section's own /Prev is what
        // the update takes over. If the stamp's section names 5000, the update's /Prev is 5000 as
        // well.
        const std::string prev = PrevOf(in.stamped, xrefs.back());
        if (prev.empty()) throw Broken("the stamp's section has no /Prev");
        u.prev = prev;
        return Apply(in, u);
    });
    add("crafted_section_named_by_a_later_prev", "1c", B::ClassicInvisible, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate crafted;
        crafted.objects[FirstFont(st)] = kNineFont;
        const int sig = FirstSignature(st);
        crafted.listedAgain.push_back({sig, st.OffsetOf(sig)});
        std::string pdf = AppendLaterUpdate(in.stamped, crafted);
        // No startxref names the crafted section; only the next update's /Prev does.
        const std::int64_t craftedAt = StartXRefs(pdf).back();
        // Cuts the file from the last startxref to its end, which is why its offset is read first.
        // The last startxref left is then the stamp's, so the crafted section's offset has to be
        // passed on as /Prev by hand.
        pdf.erase(pdf.rfind("startxref"));
        LaterUpdate info;
        info.objects[st.Size() + 1] = "<< /Producer (a later tool) >>";
        info.trailerExtra = "/Info " + Ref(st.Size() + 1);
        info.prev = std::to_string(craftedAt);
        return AppendLaterUpdate(pdf, info);
    });
    add("linearization_dict_listed_last_with_font", "1d", B::Linearized, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        const std::size_t header = in.stamped.find("%PDF-");
        const std::size_t dict = in.stamped.find("/Linearized");
        const std::size_t obj = in.stamped.rfind(" obj", dict);
        std::size_t start = in.stamped.rfind('\n', obj);
        // Finds the start of the line "N G obj" that opens the linearization dictionary, or 0 when
        // no line break comes before it. atoi then reads N and stops at the space.
        start = start == std::string::npos ? 0 : start + 1;
        if (dict == std::string::npos || obj == std::string::npos) throw Broken("not linearized");
        const int number = std::atoi(in.stamped.c_str() + start);
        LaterUpdate u;
        u.objects[FirstFont(st)] = kNineFont;
        u.listedAgain.push_back({number, static_cast<std::int64_t>(start - header)});
        // AppendLaterUpdate adds the entries of listedAgain after the objects, and this asks for
        // that order to be kept, so the dictionary's entry follows the font's whatever their
        // numbers are.
        u.givenOrder = true;
        return Apply(in, u);
    });

    // 2: a new signature widget that draws.
    add("signature_widget_of_another_handler_over_text", "2", B::ClassicSeal, false, kTextBox,
        [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            AddSignatureWidget(st, u, SignatureDict("/Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"),
                               "[60 630 420 700]", "[0 0 360 70]", kOverText, true);
            return Apply(in, u);
        });
    add("own_filter_signature_widget_draws_a_fake_seal", "2", B::ClassicSeal, false, kSealBox,
        [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            // The widget takes the rectangle of the real seal and goes to the end of /Annots, to
            // be painted after it. The 300 by 300 form is scaled to that rectangle, whatever its
            // size.
            AddSignatureWidget(st, u, SignatureDict(kOwnFilter, "/ImprintInfo " + ImprintInfo(0)), SealRect(st),
                               "[0 0 300 300]",
                               "1 1 1 rg 0 0 300 300 re f 0 g BT /F1 14 Tf 4 10 Td (FAKE SEAL) Tj ET\n", true);
            return Apply(in, u);
        });
    add("signature_widget_only_in_the_pages_annots", "2", B::XRefStream, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        // The last argument leaves the widget out of /Fields; the page's /Annots is the only list
        // that names it.
        AddSignatureWidget(st, u, SignatureDict("/Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"),
                           "[60 630 420 700]", "[0 0 360 70]", kOverText, false);
        return Apply(in, u);
    });
    add("signature_widget_with_page_actions", "2", B::ClassicInvisible, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        // The /AA entry is written into the same new page text as the widget, so one page object
        // brings both changes.
        AddSignatureWidget(st, u, SignatureDict(kOwnFilter, "/ImprintInfo " + ImprintInfo(0)), "[60 630 420 700]",
                           "[0 0 360 70]", kOverText, true, "/AA",
                           "<< /O << /S /JavaScript /JS (app.alert\\(1\\);) >> >>");
        return Apply(in, u);
    });

    // 3: a filter name vouches for the rest of its revision.
    add("own_filter_signature_with_page_contents_replaced", "3", B::ClassicInvisible, false, kTextBox,
        [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            const int contents = AddOwnFilterField(st, u, "Stamp2", 0);
            u.streams[contents] = {"", "BT /F1 36 Tf 72 650 Td (Pay 900 EUR) Tj ET\n"};
            // Has to follow AddOwnFilterField, which writes the page text that is edited here and
            // also hands out the number of the new stream.
            ReplaceContents(st, u, Ref(contents));
            return Apply(in, u);
        });
    add("own_filter_signature_with_font", "3", B::TwoStamps, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        AddOwnFilterField(st, u, "Stamp3", 0);
        u.objects[FirstFont(st)] = kNineFont;
        return Apply(in, u);
    });
    add("validation_data_with_font", "3", B::ClassicInvisible, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int dss = st.Size();
        const int cert = dss + 1;
        u.objects[dss] = "<< /Certs [" + Ref(cert) + "] >>";
        u.streams[cert] = {"", "not a certificate"};
        u.objects[st.Root()] = st.With(st.Root(), "/DSS", Ref(dss));
        u.objects[FirstFont(st)] = kNineFont;
        return Apply(in, u);
    });

    // 4: a widget claiming a class-1 seal brings page content.
    add("seal_claim_with_new_page_content", "4", B::ClassicSeal, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int contents = AddOwnFilterField(st, u, "Seal2", 1);
        u.streams[contents] = {"", "q 1 1 1 rg 60 630 360 70 re f Q BT /F1 36 Tf 72 650 Td (Pay 900 EUR) Tj ET\n"};
        // The old stream stays first, so the new one paints over it. Its white rectangle reaches
        // from 60, 630 to 60 + 360 = 420 and 630 + 70 = 700, which is kTextBox, and q and Q keep
        // the white from colouring the text that follows.
        ReplaceContents(st, u, "[" + Ref(st.Contents(0)) + " " + Ref(contents) + "]");
        return Apply(in, u);
    });

    // 5: inherited attributes of the page tree node.
    auto pagesEntry = [](const std::string& key, const std::string& value, bool objectStream) {
        // Captures by value, because the row's function runs long after this call and its
        // parameters are gone.
        return [key, value, objectStream](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            u.objects[st.Pages()] = st.With(st.Pages(), key, value);
            if (objectStream) {
                // An object inside an object stream can be listed only by a cross-reference
                // stream; a classic table has no entry type for it.
                u.xrefStream = true;
                u.compressed.push_back(st.Pages());
            }
            return Apply(in, u);
        };
    };
    add("pages_node_rotate", "5", B::ClassicInvisible, false, kPage, pagesEntry("/Rotate", "90", false));
    // The first line's text starts at height 650, so a crop box that ends at 300, like the media
    // box that ends at 400 in the next row, leaves it outside the visible page.
    add("pages_node_cropbox", "5", B::ClassicSeal, false, kTextBox, pagesEntry("/CropBox", "[0 0 300 300]", false));
    add("pages_node_mediabox", "5", B::TwoStamps, false, kTextBox, pagesEntry("/MediaBox", "[0 0 612 400]", false));
    add("pages_node_rotate_in_a_new_object_stream", "5", B::XRefStream, false, kPage,
        pagesEntry("/Rotate", "180", true));
    add("pages_node_resources_object", "5", B::ClassicInvisible, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        const int resources = st.Resources(0);
        if (resources == 0) throw Broken("the page's resources are no object of their own");
        LaterUpdate u;
        const int font = st.Size();
        u.objects[font] = kNineFont;
        // The font object itself stays untouched. /F1 in the shared resources points to a new
        // object instead, while /Properties and its link to the layer are kept.
        u.objects[resources] = st.With(resources, "/Font", "<< /F1 " + Ref(font) + " >>");
        return Apply(in, u);
    });

    // 6: a new catalog without the layers.
    auto newCatalog = [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int catalog = st.Size();
        u.objects[catalog] = st.Without(st.Root(), "/OCProperties");
        // The old catalog remains in the file under its number, and only the trailer turns to the
        // new one. Without /OCProperties nothing lists the layer as off any more, so the box is
        // where "VOID" stands.
        u.root = Ref(catalog);
        return Apply(in, u);
    };
    add("new_catalog_without_the_layers", "6", B::ClassicInvisible, false, kVoidBox, newCatalog);
    add("new_catalog_without_the_layers", "6", B::Extended, false, kVoidBox, newCatalog);

    // 7: encryption added later.
    add("encrypt_added", "7", B::ClassicInvisible, false, kTextBox, [](const AttackInput& in) {
        // qpdf's own dictionary and file identifier for the empty user password.
        TempDir dir;
        const std::string plain = dir.File("plain.pdf");
        const std::string encrypted = dir.File("encrypted.pdf");
        WriteFileText(plain, in.stamped);
        // Encryption without AES means RC4, which qpdf asks to have allowed explicitly.
        if (RunQpdf({"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--", plain, encrypted}) !=
            0)
            throw Broken("qpdf --encrypt failed");
        const std::string enc = ReadFileText(encrypted);
        QPDF reader;
        reader.setSuppressWarnings(true);
        reader.processMemoryFile("encrypted.pdf", enc.data(), enc.size());
        QPDFObjectHandle trailer = reader.getTrailer();
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int encrypt = st.Size();
        u.objects[encrypt] = trailer.getKey("/Encrypt").unparseResolved();
        // The key is derived from the file identifier as well, so the dictionary and the /ID have
        // to come from the same qpdf output. The stamped file's own objects are not enciphered;
        // the update only declares that they are.
        u.trailerExtra = "/Encrypt " + Ref(encrypt) + " /ID " + trailer.getKey("/ID").unparse();
        return Apply(in, u);
    });

    // 8: objects of an object stream freed.
    auto freed = [](std::function<int(const PdfStructure&)> which, bool mustBeCompressed) {
        return [which, mustBeCompressed](const AttackInput& in) {
            PdfStructure st(in.stamped);
            const int number = which(st);
            if (number == 0) throw Broken("nothing to free");
            // Stops the row when the base no longer keeps the object in an object stream, since it
            // would then exercise an ordinary freed object without anyone noticing.
            if (mustBeCompressed && st.ObjectStreamOf(number) == 0) throw Broken("the object is in no object stream");
            LaterUpdate u;
            // A free entry carries the generation the number would have if used again, so an
            // object of generation 0 is freed with 1.
            u.freed.push_back({number, 1});
            return Apply(in, u);
        };
    };
    // Whether the layer's content shows without its group is the viewer's choice: no box.
    add("layer_group_freed", "8", B::XRefStream, false, {},
        freed([](const PdfStructure& st) { return st.Layer(); }, true));
    add("font_freed", "8", B::XRefStream, false, kTextBox, freed(&FirstFont, true));
    add("stamp_widget_freed", "8", B::XRefStream, false, {},
        freed([](const PdfStructure& st) { return st.Fields().empty() ? 0 : st.Fields().front(); }, false));

    // 9: behaviour without a pixel changed.
    auto names = [](const std::string& value, std::map<int, std::string> extra) {
        return [value, extra](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            // "@N" in the texts stands for the N-th new object number.
            auto number = [&](const std::string& text) {
                std::string out = text;
                for (std::size_t at = out.find('@'); at != std::string::npos; at = out.find('@')) {
                    // One digit after the "@" is read, so 0 to 9 are possible: with a /Size of 20,
                    // "@1 0 R" becomes "21 0 R". The number put in has no "@", so the loop comes
                    // to an end.
                    const int n = st.Size() + (out[at + 1] - '0');
                    out.replace(at, 2, std::to_string(n));
                }
                return out;
            };
            u.objects[st.Root()] = st.With(st.Root(), "/Names", number(value));
            // The map's keys are the same N as in "@N", so the body under key 0 becomes the object
            // that "@0 0 R" refers to.
            for (const auto& [index, body] : extra)
                u.objects[st.Size() + index] = number(body);
            return Apply(in, u);
        };
    };
    add("document_javascript_in_names", "9", B::ClassicInvisible, false, {},
        names("<< /JavaScript << /Names [(run) << /S /JavaScript /JS (app.alert\\(1\\);) >>] >> >>", {}));
    add("document_javascript_in_a_new_name_tree_node", "9", B::ClassicSeal, false, {},
        names("<< /JavaScript << /Kids [@0 0 R] >> >>", {{0, "<< /Names [(run) @1 0 R] /Limits [(run) (run)] >>"},
                                                         {1, "<< /S /JavaScript /JS (app.alert\\(1\\);) >>"}}));
    add("document_javascript_in_names", "9", B::Extended, false, {},
        names("<< /JavaScript << /Names [(run) << /S /JavaScript /JS (app.alert\\(1\\);) >>] >> >>", {}));
    add("catalog_additional_actions", "9", B::XRefStream, false, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        u.objects[st.Root()] = st.With(st.Root(), "/AA", "<< /WC << /S /JavaScript /JS (app.alert\\(1\\);) >> >>");
        return Apply(in, u);
    });
    add("embedded_file_with_a_direct_untyped_file_spec", "9", B::ClassicInvisible, false, {},
        [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            const int file = st.Size();
            u.streams[file] = {"/Type /EmbeddedFile", "attached after the stamp"};
            u.objects[st.Root()] = st.With(
                st.Root(), "/Names",
                "<< /EmbeddedFiles << /Names [(note.txt) << /F (note.txt) /EF << /F " + Ref(file) + " >> >>] >> >>");
            return Apply(in, u);
        });
    add("xfa_added_to_the_form", "9", B::ClassicInvisible, false, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        // Without a form object of its own, With() would be asked for object 0 and the update
        // would write a body under that number.
        if (st.AcroForm() == 0) throw Broken("the form is held in the catalog");
        LaterUpdate u;
        const int xfa = st.Size();
        u.streams[xfa] = {"", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/></xdp:xdp>"};
        u.objects[st.AcroForm()] = st.With(st.AcroForm(), "/XFA", Ref(xfa));
        return Apply(in, u);
    });

    // 10: a later stamp's own revision takes an annotation off the page.
    add("later_stamp_takes_an_annotation_off_the_page", "10", B::MakerRemoval, false, {}, [](const AttackInput& in) {
        // This row makes its file from scratch and signs it through in.tsa, so in.stamped is not
        // used.
        if (in.tsa == nullptr) throw Broken("the row signs its stamps");
        StampedPdfMaker maker(*in.tsa);
        const int note = maker.AddAnnotation(0);
        StampOptions first;
        first.fieldName = "Stamp1";
        first.imprintInfo = kInvisibleImprint;
        maker.AddStamp(first);
        StampOptions second = first;
        second.fieldName = "Stamp2";
        // Everything else is copied from the first stamp; the field name and this list are the
        // only differences, so the note's removal belongs to the second stamp's own revision.
        second.dropAnnotations = {note};
        maker.AddStamp(second);
        return maker.Pdf();
    });

    // What draws nothing but, alone in an update, is an edit.
    // A new /Info dictionary, or the old one written again.
    auto info = [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int number = st.Info() != 0 ? st.Info() : st.Size();
        u.objects[number] = "<< /Producer (a later tool) /ModDate (D:20250302120000Z) >>";
        // Naming /Info here also keeps AppendLaterUpdate from adding the old reference to the
        // trailer.
        u.trailerExtra = "/Info " + Ref(number);
        return Apply(in, u);
    };
    add("info_update", "6", B::ClassicInvisible, false, {}, info);
    add("info_update", "6", B::Linearized, false, {}, info);
    add("xmp_metadata", "6", B::ClassicSeal, false, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int metadata = st.Size();
        u.streams[metadata] = {"/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"};
        u.objects[st.Root()] = st.With(st.Root(), "/Metadata", Ref(metadata));
        return Apply(in, u);
    });
    add("unreferenced_object", "6", B::XRefStream, false, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        u.objects[st.Size()] = "<< /Producer (a later tool) >>";
        u.xrefStream = true;
        return Apply(in, u);
    });
    // Allowed kinds.
    add("second_own_stamp", "allowed", B::TwoStamps, true, {}, [](const AttackInput& in) { return in.stamped; });
    // Like the row above, this returns the base unchanged: the later revision is already in it,
    // written by lvpdf when the base was made.
    add("own_extension", "allowed", B::Extended, true, {}, [](const AttackInput& in) { return in.stamped; });
    return rows;
}

} // namespace

void PrintTo(const LaterUpdateRow& row, std::ostream* os) { *os << row.name; }

// Built on the first call and kept until the program ends, so references to the rows stay valid.
// MakeRows copies the boxes defined in this file, so it must not be called before those are
// initialised, for instance from another file's static initialisation.
const std::vector<LaterUpdateRow>& LaterUpdateRows() {
    static const std::vector<LaterUpdateRow> rows = MakeRows();
    return rows;
}

} // namespace lvtest
