/*
 * Builds a PDF in memory as a chain of revisions: the constructor writes the base document, and
 * each change method rewrites the objects it touches and closes them with EndUpdate. The members
 * hold the current state (pages, catalog entries, fields), because a rewritten object replaces its
 * predecessor and must repeat what stays valid. AddStamp works in two passes: it writes
 * placeholders, ends the revision, then patches in the byte ranges and afterwards the token made
 * over those ranges. The tokens and contents it keeps are what AddValidationData later derives its
 * /VRI keys from.
 */
#include "StampedPdfMaker.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace lvtest {

namespace {

// Hexadecimal digits between the angle brackets, so 4096 bytes. A document time stamp may use them
// all for its token; the other kind puts 12 bytes in front and has 4084 left.
constexpr std::size_t kContentsDigits = 8192;
// Its 17 characters set the width of the /M hole: with the two parentheses, 19 bytes stay outside
// the signed ranges.
constexpr const char* kSigningTime = "D:20250301120000Z";

std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

std::string Hex(const Bytes& bytes, bool upper = true) {
    static const char* lower = "0123456789abcdef";
    static const char* higher = "0123456789ABCDEF";
    const char* digits = upper ? higher : lower;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Lowest byte first: 4660 is 0x1234 and gives "34120000".
std::string LittleEndianHex(std::uint32_t v) {
    Bytes b{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
    return Hex(b);
}

// The version makes a rewritten stream differ from the first one: the constructor writes version
// 0, later changes pass the revision count, which is at least 1 by then.
std::string ContentText(int page, int version) {
    return "BT /F1 12 Tf 72 720 Td (page " + std::to_string(page) + " version " + std::to_string(version) + ") Tj ET";
}

// Starting at from keeps the search out of earlier revisions, which may hold the same text. A miss
// throws, so npos never enters the offset arithmetic.
std::size_t FindAfter(const std::string& bytes, const std::string& what, std::size_t from) {
    const std::size_t at = bytes.find(what, from);
    if (at == std::string::npos) throw std::logic_error("stamp layout: " + what + " not found");
    return at;
}

} // namespace

// All numbers are allocated before a body is written, since the bodies refer to one another. With
// the defaults the pages are 3 and 5 and their streams 4 and 6; with annotsAsObject the pages are
// 3 and 6. The initializer of m_next reads m_options, so m_options must stay declared before it.
// The responder is held by reference and must outlive the maker.
StampedPdfMaker::StampedPdfMaker(const TsaResponder& tsa, StampedPdfOptions options)
    : m_tsa(tsa), m_options(std::move(options)), m_builder("1.7"), m_next(m_options.firstObjectNumber) {
    m_catalog = Allocate();
    m_pageTree = Allocate();
    for (int i = 0; i < m_options.pages; ++i) {
        Page p;
        p.number = Allocate();
        p.contents = Allocate();
        if (m_options.annotsAsObject) p.annotsObject = Allocate();
        p.extra = m_options.pageExtra;
        m_pages.push_back(p);
    }
    m_catalogEntries["Type"] = "/Catalog";
    m_catalogEntries["Pages"] = Ref(m_pageTree);
    PutCatalog();
    PutPageTree();
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        m_builder.AddStream(m_pages[i].contents, "", ContentText(static_cast<int>(i), 0));
        PutPage(i);
    }
    EndUpdate();
}

// Neither counter is enough alone: the builder is not told of numbers allocated here but not yet
// written, and this class does not see objects added directly through Builder().
int StampedPdfMaker::Allocate() {
    m_next = std::max(m_next, m_builder.NextObjectNumber());
    return m_next++;
}

void StampedPdfMaker::Put(int number, const std::string& body, bool compressible) {
    m_builder.AddObject(number, body);
    // A classic cross-reference table cannot address an object inside an object stream, so
    // compression is skipped for that form.
    if (compressible && m_options.compress && m_options.xref.kind != PdfFixtureBuilder::XRefKind::Table)
        m_builder.Compress(number);
}

// Writes the whole page dictionary from the Page record. A separate /Annots object is rewritten
// along with it, even when empty, while a direct array is left out when there are no annotations.
void StampedPdfMaker::PutPage(std::size_t index) {
    const Page& p = m_pages[index];
    std::string annots;
    for (int a : p.annots)
        annots += Ref(a) + " ";
    std::string body = "<< /Type /Page /Parent " + Ref(m_pageTree) + " /MediaBox [0 0 612 792] /Resources " +
                       m_options.pageResources + " /Contents " + Ref(p.contents);
    if (p.annotsObject != 0) {
        body += " /Annots " + Ref(p.annotsObject);
        Put(p.annotsObject, "[" + annots + "]");
    } else if (!p.annots.empty()) {
        body += " /Annots [" + annots + "]";
    }
    if (!p.extra.empty()) body += " " + p.extra;
    Put(p.number, body + " >>");
}

// The map is the one source of the catalog: an entry not stored in it disappears at the next
// rewrite. Keys carry no slash and come out in sorted order.
void StampedPdfMaker::PutCatalog() {
    std::string body = "<<";
    for (const auto& [key, value] : m_catalogEntries)
        body += " /" + key + " " + value;
    Put(m_catalog, body + " >>");
}

// Lists every field made so far. A form held in the catalog means a catalog rewrite each time and
// leaves m_acroForm at 0.
void StampedPdfMaker::PutAcroForm() {
    std::string fields;
    for (int f : m_fields)
        fields += Ref(f) + " ";
    const std::string body = "<< /Fields [" + fields + "] /SigFlags 3" + m_acroFormExtra + " >>";
    if (m_options.acroFormInCatalog) {
        m_catalogEntries["AcroForm"] = body;
        PutCatalog();
        return;
    }
    // The catalog needs rewriting just once here, to name the new object; later updates touch the
    // form alone.
    if (m_acroForm == 0) {
        m_acroForm = Allocate();
        m_catalogEntries["AcroForm"] = Ref(m_acroForm);
        PutCatalog();
    }
    Put(m_acroForm, body);
}

// Replaces earlier extra entries. They are kept in the member, so the form written by a later
// stamp repeats them.
void StampedPdfMaker::SetAcroFormExtra(const std::string& extra) {
    m_acroFormExtra = " " + extra;
    PutAcroForm();
    EndUpdate();
}

// Reverses a copy, so page indexes passed to the other methods keep meaning the same pages.
void StampedPdfMaker::PutPageTree() {
    std::string kids;
    std::vector<Page> order = m_pages;
    if (m_kidsReversed) std::reverse(order.begin(), order.end());
    for (const Page& p : order)
        kids += Ref(p.number) + " ";
    Put(m_pageTree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(m_pages.size()) + " >>");
}

std::string StampedPdfMaker::TrailerEntries() const {
    std::string t = "/Root " + Ref(m_catalog);
    if (m_info != 0) t += " /Info " + Ref(m_info);
    return t;
}

// Whatever was put since the last call becomes one revision, so a change method calls this once,
// after its last object.
void StampedPdfMaker::EndUpdate() {
    m_builder.EndRevision(m_options.xref, TrailerEntries());
    ++m_revisions;
}

MadeStamp StampedPdfMaker::AddStamp(const StampOptions& o) {
    MadeStamp made;
    made.widget = o.widgetNumber != 0 ? o.widgetNumber : Allocate();
    // A fixed widget number may lie ahead of the counter. With widget 50 the counter becomes at
    // least 51, so the signature cannot receive the same number.
    m_next = std::max(m_next, made.widget + 1);
    made.signature = Allocate();
    Page& page = m_pages.at(static_cast<std::size_t>(o.page));

    // Signature dictionary: every hole is written at its final width.
    const bool docTs = o.kind == StampKind::DocTimeStamp;
    std::string sig = "<<";
    if (docTs) sig += " /Type /DocTimeStamp";
    sig += " /Filter /" + o.filter + " /SubFilter " + o.subFilter;
    // Ten digits per number match the %010lld used when patching. Four numbers describe two ranges
    // around /Contents; the other kind needs six, because /M is left out as well.
    sig += " /ByteRange [0000000000 0000000000 0000000000 0000000000";
    if (!docTs) sig += " 0000000000 0000000000";
    sig += "]";
    // The /M hole comes first, then /Contents: the first range ends at /M, the second at /Contents.
    if (!docTs) {
        sig += " /M (" + std::string(kSigningTime) + ")";
        sig += " /TimeZoneInfo " + o.timeZoneInfo + " /TimeStampFlags 0";
        sig += " /ImprintInfo " + (o.imprintInfo.empty()
                                       ? "[0 0 0 0 0 0 " + std::to_string(o.imprintSeal) + " 0 0 0 0 0 0 0 0 0 0]"
                                       : o.imprintInfo);
    }
    if (!o.buildName.empty()) {
        sig += " /Prop_Build << /PubSec << /Name /" + o.buildName + " /R 65537 >>";
        if (docTs) sig += " /Filter << /Name /lumi_VESKO.KAVELMOR /R " + std::to_string(o.filterRevision) + " >>";
        sig += " >>";
    }
    sig += " /Contents <" + std::string(kContentsDigits, '0') + ">";
    sig += " >>";
    // Pairs apply in order, each to the result of the one before. The search resumes behind the
    // inserted text, so a replacement that contains its own search text is not replaced again.
    const auto spelled = [&o](std::string text) {
        for (const auto& [from, to] : o.spellings)
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        return text;
    };
    m_builder.AddObject(made.signature, spelled(sig)); // never compressed: its holes are file positions

    Put(made.widget, spelled("<< /Type /Annot /Subtype /Widget /FT /Sig /T (" + o.fieldName + ") /F " +
                             std::string(o.hidden ? "134" : "132") + " /Rect [0 0 0 0] /P " + Ref(page.number) +
                             " /V " + Ref(made.signature) + " >>"));
    if (o.onPage) {
        // Dropping happens only for a stamp placed on the page; numbers not in the list have no
        // effect.
        for (int dropped : o.dropAnnotations)
            page.annots.erase(std::remove(page.annots.begin(), page.annots.end(), dropped), page.annots.end());
        page.annots.push_back(made.widget);
        // With a separate array object the page dictionary stays untouched by the stamp; otherwise
        // the page itself has to be rewritten.
        if (page.annotsObject != 0) {
            std::string annots;
            for (int a : page.annots)
                annots += Ref(a) + " ";
            Put(page.annotsObject, "[" + annots + "]");
        } else {
            PutPage(static_cast<std::size_t>(o.page));
        }
    }
    m_fields.push_back(made.widget);
    PutAcroForm();
    // The revision must be complete before measuring, because the last signed range runs to the
    // end of the file.
    EndUpdate();

    // Holes and ranges of the revision just written (offsets from the header).
    const std::string& bytes = m_builder.Bytes();
    // String positions count from the buffer's start, but /ByteRange and Patch count from the PDF
    // header. So head is added to index the bytes and subtracted for offsets.
    const std::size_t head = static_cast<std::size_t>(m_builder.HeaderOffset());
    const std::size_t sigAt = head + static_cast<std::size_t>(m_builder.OffsetOf(made.signature));
    const std::size_t rangeAt = FindAfter(bytes, "/ByteRange [", sigAt) + 12;
    const std::size_t contentsStart = FindAfter(bytes, "/Contents <", sigAt) + 10;
    // Start is the opening bracket and end is just past the closing one, hence the 2: both
    // brackets belong to the hole.
    const std::size_t contentsEnd = contentsStart + kContentsDigits + 2;
    const auto fileEnd = static_cast<std::int64_t>(bytes.size() - head);
    const auto cs = static_cast<std::int64_t>(contentsStart - head);
    const auto ce = static_cast<std::int64_t>(contentsEnd - head);
    if (docTs) {
        made.byteRange = {0, cs, ce, fileEnd - ce};
    } else {
        const std::size_t mStart = FindAfter(bytes, "/M (", sigAt) + 3;
        const auto ms = static_cast<std::int64_t>(mStart - head);
        const auto me = ms + static_cast<std::int64_t>(std::string(kSigningTime).size()) + 2;
        // With /M's parenthesis at 1000, /Contents' bracket at 1200 and a file of 10000 bytes, me
        // is 1019 and ce is 9394, giving 0 1000 1019 181 9394 606.
        made.byteRange = {0, ms, me, cs - me, ce, fileEnd - ce};
    }
    // Odd elements are lengths. One turns negative if /M is found behind /Contents.
    for (std::size_t i = 1; i < made.byteRange.size(); i += 2)
        if (made.byteRange[i] < 0) throw std::logic_error("stamp layout: a signed range runs backwards");
    std::string rangeText;
    for (std::size_t i = 0; i < made.byteRange.size(); ++i) {
        char field[16];
        std::snprintf(field, sizeof field, "%010lld", static_cast<long long>(made.byteRange[i]));
        if (i != 0) rangeText += ' ';
        rangeText += field;
    }
    // Must precede the collecting of signed bytes: the /ByteRange numbers lie inside the first
    // range, so the token covers their final values.
    m_builder.Patch(static_cast<std::int64_t>(rangeAt - head), rangeText);

    std::string signedBytes;
    for (std::size_t i = 0; i + 1 < made.byteRange.size(); i += 2)
        signedBytes += m_builder.Bytes().substr(head + static_cast<std::size_t>(made.byteRange[i]),
                                                static_cast<std::size_t>(made.byteRange[i + 1]));
    made.token = m_tsa.MakeTokenForData(ToBytes(signedBytes), o.hash);
    // A document time stamp holds the bare token; the other kind puts eight fixed bytes and the
    // token's size as four little-endian bytes before it.
    std::string digits =
        docTs ? Hex(made.token)
              : "0200000000000000" + LittleEndianHex(static_cast<std::uint32_t>(made.token.size())) + Hex(made.token);
    if (digits.size() > kContentsDigits) throw std::length_error("token does not fit the contents placeholder");
    // Padding to the full width keeps the file length, and with it the ranges already signed,
    // unchanged.
    digits.resize(kContentsDigits, '0');
    m_builder.Patch(static_cast<std::int64_t>(contentsStart + 1 - head), digits);
    m_tokens.push_back(made.token);
    // Decodes the padded digits, so a /VRI key over the contents covers the zeros too. m_tokens
    // and m_contents grow together and share their index.
    Bytes contents;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        contents.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    m_contents.push_back(contents);
    return made;
}

void StampedPdfMaker::AddValidationData(const Bytes& certificate, const Bytes& crl) {
    AddValidationData(std::vector<Bytes>{certificate}, std::vector<Bytes>{crl});
}

void StampedPdfMaker::AddValidationData(const std::vector<Bytes>& certificates, const std::vector<Bytes>& crls) {
    // The store keeps its objects: later updates rewrite the same /DSS and /VRI with more entries.
    const bool first = m_dss == 0;
    // Zero means no store yet, or one being renumbered. In the second case the collected
    // references and entries are still there and go into the new objects.
    if (first) {
        m_dss = Allocate();
        m_vri = Allocate();
    }
    // These hold this call's references for the new /VRI entries, while m_dssCerts and m_dssCrls
    // accumulate over all calls.
    std::string certRefs, crlRefs;
    for (const Bytes& certificate : certificates) {
        const int cert = Allocate();
        m_builder.AddStream(cert, "", std::string(certificate.begin(), certificate.end()));
        m_dssCerts += Ref(cert) + " ";
        certRefs += Ref(cert) + " ";
    }
    for (const Bytes& crl : crls) {
        const int crlNumber = Allocate();
        m_builder.AddStream(crlNumber, "", std::string(crl.begin(), crl.end()));
        m_dssCrls += Ref(crlNumber) + " ";
        crlRefs += Ref(crlNumber) + " ";
    }
    // Entries follow the order of the stamps, so their count is the index of the first stamp
    // without one. With two stamps and one entry, only index 1 is handled; with no new stamp, just
    // the certificates and CRLs are added.
    for (std::size_t i = m_vriEntries.size(); i < m_tokens.size(); ++i) {
        const int entry = Allocate();
        Put(entry, "<< /Cert [" + certRefs + "] /CRL [" + crlRefs + "] /TU (" + kSigningTime + ") >>");
        std::string key(1, '/');
        key += Hex(TsaResponder::Digest(m_options.vriKeyOverContents ? m_contents[i] : m_tokens[i], "sha1"));
        m_vriEntries.push_back(key + " " + Ref(entry));
    }
    std::string entries;
    for (const std::string& e : m_vriEntries)
        entries += " " + e;
    Put(m_vri, "<<" + entries + " >>");
    Put(m_dss, "<< /VRI " + Ref(m_vri) + " /Certs [" + m_dssCerts + "] /CRLs [" + m_dssCrls + "] >>");
    if (first) {
        m_catalogEntries["DSS"] = Ref(m_dss);
        PutCatalog();
    }
    EndUpdate();
}

void StampedPdfMaker::ChangeContentStream(int page) {
    const Page& p = m_pages.at(static_cast<std::size_t>(page));
    m_builder.AddStream(p.contents, "", ContentText(page, m_revisions));
    EndUpdate();
}

// The page is rewritten to name the new stream. The old stream object stays in the file and is not
// freed.
void StampedPdfMaker::ReplacePageContents(int page) {
    Page& p = m_pages.at(static_cast<std::size_t>(page));
    p.contents = Allocate();
    m_builder.AddStream(p.contents, "", ContentText(page, m_revisions));
    PutPage(static_cast<std::size_t>(page));
    EndUpdate();
}

int StampedPdfMaker::AddAnnotation(int page, const std::string& body) {
    Page& p = m_pages.at(static_cast<std::size_t>(page));
    const int note = Allocate();
    const std::string dict =
        body.empty() ? "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (a note) >>" : body;
    // Cuts at the last closing brackets so that /P lands in the outer dictionary, even when the
    // body has nested ones. Text after those brackets is lost.
    Put(note, dict.substr(0, dict.rfind(">>")) + " /P " + Ref(p.number) + " >>");
    p.annots.push_back(note);
    PutPage(static_cast<std::size_t>(page));
    EndUpdate();
    return note;
}

void StampedPdfMaker::RemoveAnnotation(int page, int annotation, bool freeObject) {
    Page& p = m_pages.at(static_cast<std::size_t>(page));
    p.annots.erase(std::remove(p.annots.begin(), p.annots.end(), annotation), p.annots.end());
    PutPage(static_cast<std::size_t>(page));
    // Objects are referred to here with generation 0, so 1 is the next generation for the freed
    // number.
    if (freeObject) m_builder.FreeObject(annotation, 1);
    EndUpdate();
}

void StampedPdfMaker::AddJavaScript(int actionNumber) {
    const int action = actionNumber != 0 ? actionNumber : Allocate();
    m_next = std::max(m_next, action + 1);
    // The doubled backslashes leave one before each inner parenthesis, which PDF reads as a
    // literal character of the string.
    Put(action, "<< /S /JavaScript /JS (app.alert\\('changed'\\);) >>");
    m_catalogEntries["OpenAction"] = Ref(action);
    PutCatalog();
    EndUpdate();
}

void StampedPdfMaker::SetOpenAction(const std::string& value) { SetCatalogEntry("OpenAction", value); }

void StampedPdfMaker::SetCatalogEntry(const std::string& key, const std::string& value) {
    m_catalogEntries[key] = value;
    PutCatalog();
    EndUpdate();
}

// The catalog leads to the name tree, that to the file specification, and that to the stream. A
// second call replaces the /Names entry, so the catalog then leads to the newer file only.
void StampedPdfMaker::AddEmbeddedFile() {
    const int tree = Allocate();
    const int spec = Allocate();
    const int file = Allocate();
    m_builder.AddStream(file, "/Type /EmbeddedFile", "attached after the stamp");
    Put(spec, "<< /Type /Filespec /F (note.txt) /EF << /F " + Ref(file) + " >> >>");
    Put(tree, "<< /Names [(note.txt) " + Ref(spec) + "] >>");
    m_catalogEntries["Names"] = "<< /EmbeddedFiles " + Ref(tree) + " >>";
    PutCatalog();
    EndUpdate();
}

// Both numbers are taken first because the outline and its item refer to each other.
void StampedPdfMaker::AddOutlineItem() {
    const int outlines = Allocate();
    const int item = Allocate();
    Put(item, "<< /Title (Chapter) /Parent " + Ref(outlines) + " /Dest [" + Ref(m_pages.front().number) + " /Fit] >>");
    Put(outlines, "<< /Type /Outlines /First " + Ref(item) + " /Last " + Ref(item) + " /Count 1 >>");
    m_catalogEntries["Outlines"] = Ref(outlines);
    PutCatalog();
    EndUpdate();
}

// Replaces the page's extra entries as a whole, including those that came from the options'
// pageExtra.
void StampedPdfMaker::RotatePage(int page) {
    m_pages.at(static_cast<std::size_t>(page)).extra = "/Rotate 90";
    PutPage(static_cast<std::size_t>(page));
    EndUpdate();
}

void StampedPdfMaker::RotateTwoPages() {
    if (m_pages.size() < 2) throw std::logic_error("two pages needed");
    for (std::size_t i = 0; i < 2; ++i) {
        m_pages[i].extra = "/Rotate 180";
        PutPage(i);
    }
    EndUpdate();
}

// Toggles, so a second call restores the original order.
void StampedPdfMaker::ChangePageTree() {
    m_kidsReversed = !m_kidsReversed;
    PutPageTree();
    EndUpdate();
}

// The first call also changes the trailer, which names /Info from then on; later calls rewrite the
// same object.
void StampedPdfMaker::UpdateInfo() {
    if (m_info == 0) m_info = Allocate();
    Put(m_info, "<< /Producer (a later tool) /ModDate (" + std::string(kSigningTime) + ") >>");
    EndUpdate();
}

void StampedPdfMaker::SetInfo(int number, const std::string& body) {
    m_info = number;
    m_next = std::max(m_next, number + 1);
    Put(number, body);
    EndUpdate();
}

// The maker's own state does not learn of these bodies: a catalog or page written here is
// overwritten by the next update that rewrites that object. Numbers are still noted, so Allocate
// does not hand them out again.
void StampedPdfMaker::AddRawUpdate(const std::map<int, std::string>& objects, const std::map<int, RawStream>& streams) {
    for (const auto& [number, body] : objects) {
        m_next = std::max(m_next, number + 1);
        Put(number, body);
    }
    for (const auto& [number, stream] : streams) {
        m_next = std::max(m_next, number + 1);
        m_builder.AddStream(number, stream.dict, stream.data);
    }
    EndUpdate();
}

// Changes no lists: a freed annotation is still named by its page until RemoveAnnotation takes it
// off.
void StampedPdfMaker::FreeObjects(const std::vector<std::pair<int, int>>& objects) {
    for (const auto& [number, generation] : objects)
        m_builder.FreeObject(number, generation);
    EndUpdate();
}

std::string UpperHexOf(const Bytes& bytes) { return Hex(bytes); }

} // namespace lvtest
