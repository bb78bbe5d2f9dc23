#include "LaterUpdateFixtures.h"

#include "PdfFixtureBuilder.h"
#include "PeerWriters.h"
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
    maker.AddValidationData(certificates, crls);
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
    const std::string head = "\n" + std::to_string(number) + " 0 obj\n";
    const std::size_t at = pdf.rfind(head);
    if (at == std::string::npos) throw std::logic_error("object not found");
    const std::size_t bodyAt = at + head.size();
    return pdf.substr(bodyAt, pdf.find("\nendobj", bodyAt) - bodyAt);
}

// The body with a comment line before item `item` of its list after `key`.
std::string CommentBefore(const std::string& body, const std::string& key, std::size_t item) {
    std::size_t at = body.find(key + " [");
    if (at == std::string::npos) throw std::logic_error(key + " not found");
    at += key.size() + 2;
    for (std::size_t seen = 0; seen < item; ++seen)
        at = body.find(" R ", at) + 3;
    return body.substr(0, at) + "%a comment at an item boundary\n" + body.substr(at);
}

} // namespace

LongListFixture LongReferenceListWithComment(const TsaResponder& tsa, int annotations, std::size_t commentAt,
                                             bool commentInLater) {
    if (annotations < 64 || commentAt == 0 || commentAt >= static_cast<std::size_t>(annotations))
        throw std::invalid_argument("a long list needs at least 64 items and a comment inside it");
    StampedPdfMaker maker(tsa);
    for (int i = 0; i < annotations; ++i)
        maker.AddAnnotation(0);
    const int page = maker.PageNumber(0);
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
    const std::string signedPage = NewestBody(maker.Pdf(), page);
    maker.AddRawUpdate({{page, commentInLater ? CommentBefore(signedPage, "/Annots", commentAt) : plain}});

    LongListFixture out;
    out.pdf = maker.Pdf();
    out.object = page;
    out.items = static_cast<std::size_t>(annotations) + (commentInLater ? 1 : 0);
    out.comment = commentAt;
    return out;
}

// ---- what qpdf reads ----

struct PdfStructure::Impl {
    std::string bytes;
    QPDF qpdf;
    QPDFObjectHandle Object(int number) { return qpdf.getObjectByID(number, 0); }
};

namespace {

int NumberOf(QPDFObjectHandle h) { return h.isIndirect() ? h.getObjectID() : 0; }

QPDFObjectHandle Kids(QPDFObjectHandle pages) { return pages.getKey("/Kids"); }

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
    m_impl->bytes = pdf;
    m_impl->qpdf.setSuppressWarnings(true);
    m_impl->qpdf.processMemoryFile("stamped.pdf", m_impl->bytes.data(), m_impl->bytes.size());
}

PdfStructure::~PdfStructure() { delete m_impl; }

int PdfStructure::Root() const { return NumberOf(m_impl->qpdf.getTrailer().getKey("/Root")); }
int PdfStructure::Pages() const { return NumberOf(m_impl->qpdf.getRoot().getKey("/Pages")); }

int PdfStructure::Page(int index) const {
    QPDFObjectHandle kids = Kids(m_impl->qpdf.getRoot().getKey("/Pages"));
    if (!kids.isArray() || index >= kids.getArrayNItems()) throw Broken("no such page");
    return NumberOf(kids.getArrayItem(index));
}

int PdfStructure::Contents(int page) const {
    QPDFObjectHandle contents = m_impl->Object(Page(page)).getKey("/Contents");
    if (contents.isArray()) contents = contents.getArrayItem(0);
    return NumberOf(contents);
}

int PdfStructure::Resources(int page) const {
    for (QPDFObjectHandle node = m_impl->Object(Page(page)); node.isDictionary(); node = node.getKey("/Parent"))
        if (node.hasKey("/Resources")) return NumberOf(node.getKey("/Resources"));
    return 0;
}

int PdfStructure::Font(int page, const std::string& name) const {
    for (QPDFObjectHandle node = m_impl->Object(Page(page)); node.isDictionary(); node = node.getKey("/Parent"))
        if (node.hasKey("/Resources")) return NumberOf(node.getKey("/Resources").getKey("/Font").getKey("/" + name));
    return 0;
}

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

int PdfStructure::SignatureOf(int field) const { return NumberOf(m_impl->Object(field).getKey("/V")); }

int PdfStructure::Size() const {
    QPDFObjectHandle size = m_impl->qpdf.getTrailer().getKey("/Size");
    return size.isInteger() ? size.getIntValueAsInt() : 0;
}

std::string PdfStructure::Value(int number, const std::string& key) const {
    QPDFObjectHandle object = m_impl->Object(number);
    return object.isDictionary() && object.hasKey(key) ? object.getKey(key).unparseResolved() : std::string();
}

std::string PdfStructure::Body(int number) const { return m_impl->Object(number).unparseResolved(); }

std::string PdfStructure::With(int number, const std::string& key, const std::string& value) const {
    // The value goes in as text: it may name objects the file does not hold yet.
    std::string text = Without(number, key);
    return text.substr(0, text.rfind(">>")) + key + " " + value + " >>";
}

std::string PdfStructure::Without(int number, const std::string& key) const {
    QPDFObjectHandle copy = m_impl->Object(number).shallowCopy();
    copy.removeKey(key);
    return copy.unparseResolved();
}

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

std::int64_t PdfStructure::OffsetOf(int number) const {
    for (const auto& [og, entry] : m_impl->qpdf.getXRefTable())
        if (og.getObj() == number && entry.getType() == 1) return entry.getOffset();
    return -1;
}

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
    const std::size_t header = pdf.find("%PDF-");
    const std::size_t at = header + static_cast<std::size_t>(offset);
    const std::size_t trailer = pdf.find("trailer", at);
    const std::size_t end = pdf.find("startxref", at);
    const std::size_t prev = pdf.find("/Prev", trailer);
    if (trailer == std::string::npos || prev == std::string::npos || prev > end) return std::string();
    return std::to_string(NumbersAfter(pdf, prev, 1).at(0));
}

} // namespace

std::int64_t SignedEnd(const std::string& pdf, int index) {
    int seen = 0;
    for (std::size_t at = pdf.find("/ByteRange"); at != std::string::npos; at = pdf.find("/ByteRange", at + 1)) {
        const std::size_t close = pdf.find(']', at);
        const std::string list = pdf.substr(at, close - at);
        std::vector<std::int64_t> range = NumbersAfter(list, 0, 8);
        if (range.size() < 4 || range[1] == 0) continue;
        if (seen++ == index) return range[range.size() - 2] + range[range.size() - 1];
    }
    return -1;
}

std::vector<std::int64_t> StartXRefs(const std::string& pdf) {
    std::vector<std::int64_t> out;
    for (std::size_t at = pdf.find("startxref"); at != std::string::npos; at = pdf.find("startxref", at + 9))
        out.push_back(NumbersAfter(pdf, at + 9, 1).at(0));
    return out;
}

// ---- one update ----

std::string AppendLaterUpdate(const std::string& pdf, const LaterUpdate& u) {
    const PdfStructure before(pdf);
    PdfFixtureBuilder b = PdfFixtureBuilder::Continuing(pdf);
    auto generation = [&](int number) {
        const auto it = u.generations.find(number);
        return it == u.generations.end() ? 0 : it->second;
    };
    for (const auto& [number, body] : u.objects)
        b.AddObject(number, body, generation(number));
    for (const auto& [number, stream] : u.streams)
        b.AddStream(number, stream.dict, stream.data, generation(number));
    for (int number : u.compressed)
        b.Compress(number);
    for (const auto& [number, generation] : u.freed)
        b.FreeObject(number, generation);
    for (const auto& [number, offset] : u.listedAgain)
        b.ListAt(number, offset);
    PdfFixtureBuilder::XRefOptions options;
    options.kind = u.xrefStream ? PdfFixtureBuilder::XRefKind::Stream : PdfFixtureBuilder::XRefKind::Table;
    options.givenOrder = u.givenOrder;
    options.ascii85ObjectStream = u.ascii85ObjectStream;
    options.prevText = u.prev;
    std::string trailer = "/Root " + (u.root ? *u.root : Ref(before.Root()));
    if (before.Info() != 0 && u.trailerExtra.find("/Info") == std::string::npos)
        trailer += " /Info " + Ref(before.Info());
    QPDF idReader;
    idReader.setSuppressWarnings(true);
    idReader.processMemoryFile("ids.pdf", pdf.data(), pdf.size());
    QPDFObjectHandle id = idReader.getTrailer().getKey("/ID");
    if (id.isArray() && u.trailerExtra.find("/ID") == std::string::npos) trailer += " /ID " + id.unparse();
    if (!u.trailerExtra.empty()) trailer += " " + u.trailerExtra;
    b.EndRevision(options, trailer);
    return b.Bytes();
}

// ---- the source and the bases ----

namespace {
// The attack source with the first page's resources written as `resources` (object 7) and more
// objects; `contents` replaces the first page's drawing when given.
std::string SourceWith(const std::string& resources, const std::map<int, std::string>& more,
                       const std::string& contents = "", bool compressResources = false,
                       PdfFixtureBuilder::XRefOptions options = {}) {
    PdfFixtureBuilder b("1.7");
    b.AddObject(1,
                "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 R] /Order [9 0 R] "
                ">> >> >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] /Resources 7 0 R >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [10 0 R] >>");
    b.AddStream(4, "",
                contents.empty() ? "BT /F1 36 Tf 72 650 Td (Pay 100 EUR) Tj ET\n/OC /L1 BDC BT /F1 48 Tf 72 520 Td "
                                   "(VOID) Tj ET EMC\n"
                                 : contents);
    b.AddObject(5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    b.AddStream(6, "", "BT /F1 24 Tf 72 700 Td (page two) Tj ET\n");
    b.AddObject(7, resources);
    if (compressResources) b.Compress(7);
    b.AddObject(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.AddObject(9, "<< /Type /OCG /Name (Void mark) >>");
    b.AddObject(10,
                "<< /Type /Annot /Subtype /Square /Rect [60 400 300 460] /C [1 0 0] /IC [1 0 0] /F 4 /P 3 0 R "
                "/AP << /N 11 0 R >> >>");
    b.AddStream(11, "/Type /XObject /Subtype /Form /BBox [0 0 240 60]", "1 0 0 rg 0 0 240 60 re f\n");
    b.AddObject(12, "<< /Producer (attack source) >>");
    for (const auto& [number, body] : more)
        b.AddObject(number, body);
    if (compressResources) options.kind = PdfFixtureBuilder::XRefKind::Stream;
    b.EndRevision(options, "/Root 1 0 R /Info 12 0 R");
    return b.Bytes();
}
} // namespace

std::string MakeAttackSourcePdf() { return SourceWith("<< /Font << /F1 8 0 R >> /Properties << /L1 9 0 R >> >>", {}); }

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
    case AttackBase::OwnSource:
        return "own_source";
    case AttackBase::NeedAppearances:
        return "needappearances";
    case AttackBase::Encrypted:
        return "encrypted";
    case AttackBase::ItextTimeStamp:
        return "itext";
    case AttackBase::PdfboxTimeStamp:
        return "pdfbox";
    }
    return "?";
}

void PrintTo(const AttackBase& base, std::ostream* os) { *os << AttackBaseName(base); }

std::vector<AttackBase> LvpdfAttackBases() {
    return {AttackBase::ClassicInvisible, AttackBase::ClassicSeal, AttackBase::XRefStream,
            AttackBase::Linearized,       AttackBase::TwoStamps,   AttackBase::Extended};
}

void MustRun(const std::vector<std::string>& argv) {
    const ToolResult r = RunTool(argv);
    if (r.exitCode != 0) {
        std::string line;
        for (const std::string& a : argv)
            line += a + " ";
        throw std::runtime_error("fixture: " + line + "failed: " + r.output);
    }
}

namespace {

// The first page's seal: lvpdf places it at 400, 80 (points from the bottom left).
const std::vector<std::string> kSealAt{"--seal", "2",  "--page", "0",  "--x",      "400",
                                       "--y",    "80", "--unit", "pt", "--origin", "bottom"};

} // namespace

namespace {

// The attack source with one more revision that writes the given objects and streams (number to
// dictionary entries and data).
std::string SourceRevisedBy(const std::map<int, std::string>& objects,
                            const std::map<int, std::pair<std::string, std::string>>& streams = {}) {
    PdfFixtureBuilder b = PdfFixtureBuilder::Continuing(MakeAttackSourcePdf());
    for (const auto& [number, body] : objects)
        b.AddObject(number, body);
    for (const auto& [number, stream] : streams)
        b.AddStream(number, stream.first, stream.second);
    b.EndRevision({}, "/Root 1 0 R /Info 12 0 R");
    return b.Bytes();
}

// The attack source with a form that asks readers to draw its fields anew: one text field on the
// first page beside the square.
std::string MakeNeedAppearancesSourcePdf() {
    return SourceRevisedBy(
        {{1,
          "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 R] /Order [9 0 R] >> >> "
          "/AcroForm << /Fields [13 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 8 0 R "
          ">> >> >> >>"},
         {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [10 0 R 13 0 R] >>"},
         {13,
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (100 EUR) /DA (/Helv 12 Tf 0 g) /F 4 /Rect [320 "
          "400 520 430] /P 3 0 R /AP << /N 14 0 R >> >>"}},
        {{14,
          {"/Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /Helv 8 0 R >> >>",
           "/Tx BMC BT /Helv 12 Tf 0 g 2 10 Td (100 EUR) Tj ET EMC\n"}}});
}

} // namespace

std::string MakeAttackBaseFrom(const std::string& source, const std::string& name, const std::string& dir,
                               const std::string& tsaUrl) {
    namespace fs = std::filesystem;
    const std::string path = (fs::path(dir) / (name + ".pdf")).string();
    if (fs::exists(path)) return path;
    const std::string in = path + ".source.pdf";
    if (!WriteFileText(in, source)) throw Broken("cannot write " + in);
    MustRun({BuildTool("lvpdf"), "stamp", in, path, "--url", tsaUrl});
    return path;
}

std::string MakeAttackBase(AttackBase base, const std::string& dir, const std::string& tsaUrl) {
    namespace fs = std::filesystem;
    const std::string path = (fs::path(dir) / (std::string(AttackBaseName(base)) + ".pdf")).string();
    if (fs::exists(path)) return path;
    const std::string lvpdf = BuildTool("lvpdf");
    const std::string source = (fs::path(dir) / "attack_source.pdf").string();
    if (!fs::exists(source) && !WriteFileText(source, MakeAttackSourcePdf())) throw Broken("cannot write " + source);
    auto stamp = [&](const std::string& in, const std::string& out, const std::vector<std::string>& extra) {
        std::vector<std::string> argv{lvpdf, "stamp", in, out, "--url", tsaUrl};
        argv.insert(argv.end(), extra.begin(), extra.end());
        MustRun(argv);
    };
    const std::string packed = path + ".source.pdf";
    switch (base) {
    case AttackBase::ClassicInvisible:
        stamp(source, path, {});
        break;
    case AttackBase::ClassicSeal:
        stamp(source, path, kSealAt);
        break;
    case AttackBase::XRefStream:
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
    case AttackBase::OwnSource:
        throw Broken("the row makes its own base");
    case AttackBase::NeedAppearances:
        return MakeAttackBaseFrom(MakeNeedAppearancesSourcePdf(), AttackBaseName(base), dir, tsaUrl);
    case AttackBase::Encrypted:
        MustRun({"qpdf", "--encrypt", "", "owner", "128", "--use-aes=y", "--", source, packed});
        stamp(packed, path, {});
        break;
    case AttackBase::ItextTimeStamp:
    case AttackBase::PdfboxTimeStamp:
        if (!WriteFileText(path, PeerWrite(base == AttackBase::ItextTimeStamp ? PeerWriter::Itext : PeerWriter::Pdfbox,
                                           "timestamp", ReadFileText(source), {tsaUrl})))
            throw Broken("cannot write " + path);
        break;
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
const std::vector<double> kTextBox{60, 630, 420, 700};
const std::vector<double> kVoidBox{60, 500, 300, 580};
const std::vector<double> kSquareBox{60, 400, 300, 460};
const std::vector<double> kPage{0, 0, 612, 792};
const std::vector<double> kSealBox{400, 80, 440, 120}; // inside the seal lvpdf placed

const char* kOwnFilter =
    "/Filter /lumi_VESKO.KAVELMOR /SubFilter /ETSI.RFC3161 /Prop_Build << /PubSec << /Name "
    "/lumi_VESKO.KAVELMOR.for_Acrobat /R 65537 >> >>";

std::string ImprintInfo(int seal) { return "[0 0 0 0 0 0 " + std::to_string(seal) + " 0 0 0 0 0 0 0 0 0 0]"; }

// An unsigned signature dictionary of the given filter entries.
std::string SignatureDict(const std::string& filterEntries, const std::string& extra = "") {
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
    std::vector<int> fields = st.Fields();
    fields.push_back(field);
    const auto [holder, body] = st.FieldsHolderWith(fields);
    u.objects[holder] = body;
}

// The first page written again with one more annotation (and more entries when given).
void AddToPage(const PdfStructure& st, LaterUpdate& u, int annot, const std::string& extraKey = "",
               const std::string& extraValue = "") {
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
    const int sig = st.Size();
    const int widget = sig + 1;
    const int appearance = sig + 2;
    u.objects[sig] = signature;
    u.objects[widget] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /F 4 /Rect " + rect + " /P " +
                        Ref(st.Page(0)) + " /V " + Ref(sig) + " /AP << /N " + Ref(appearance) + " >> >>";
    u.streams[appearance] = {
        "/Type /XObject /Subtype /Form /BBox " + bbox + " /Resources << /Font << /F1 " + Ref(FirstFont(st)) + " >> >>",
        drawing};
    if (inFields) AddField(st, u, widget);
    AddToPage(st, u, widget, pageExtraKey, pageExtraValue);
}

// A signature dictionary naming the system's filter and build (unsigned) and its invisible widget,
// in /Fields and on the first page; answers the next free number after them.
int AddOwnFilterField(const PdfStructure& st, LaterUpdate& u, const std::string& name, int seal) {
    const int sig = st.Size();
    const int widget = sig + 1;
    u.objects[sig] = SignatureDict(kOwnFilter, "/ImprintInfo " + ImprintInfo(seal));
    u.objects[widget] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (" + name + ") /F 132 /Rect [0 0 0 0] /P " +
                        Ref(st.Page(0)) + " /V " + Ref(sig) + " >>";
    AddField(st, u, widget);
    AddToPage(st, u, widget);
    return widget + 1;
}

// The first page's /Contents (a reference) replaced in the text written for it.
void ReplaceContents(const PdfStructure& st, LaterUpdate& u, const std::string& contents) {
    std::string& page = u.objects[st.Page(0)];
    const std::size_t old = page.find("/Contents");
    page.replace(old, page.find(" R", old) + 2 - old, "/Contents " + contents);
}

// The /Rect of the first stamp field that draws (the seal) as PDF text.
std::string SealRect(const PdfStructure& st) {
    for (int field : st.Fields())
        if (!st.Value(field, "/AP").empty()) return st.Value(field, "/Rect");
    throw Broken("no seal widget");
}

// ---- the pieces of the rows of the two-sided table ----

// A new signature widget on the first page, in /Fields, whose appearance prints another amount
// over the text; entries are its /F, /Rect and /V, where "@V" names its new unsigned signature
// dictionary (sigEntries) and "@C" a new object holding the number 60.
void AddForgingWidget(const PdfStructure& st, LaterUpdate& u, const std::string& entries,
                      const std::string& sigEntries = "/Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached") {
    const int sig = st.Size();
    const int widget = sig + 1;
    const int appearance = sig + 2;
    const int coordinate = sig + 3;
    std::string text = entries;
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@'))
        text.replace(at, 2, Ref(text[at + 1] == 'V' ? sig : coordinate));
    if (entries.find("@V") != std::string::npos) u.objects[sig] = SignatureDict(sigEntries);
    if (entries.find("@C") != std::string::npos) u.objects[coordinate] = "60";
    u.objects[widget] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) " + text + " /P " + Ref(st.Page(0)) +
                        " /AP << /N " + Ref(appearance) + " >> >>";
    u.streams[appearance] = {
        "/Type /XObject /Subtype /Form /BBox [0 0 360 70] /Resources << /Font << /F1 " + Ref(FirstFont(st)) + " >> >>",
        kOverText};
    AddField(st, u, widget);
    AddToPage(st, u, widget);
}

// The font the first page's text is set in, named in the resources with the given spelling.
std::function<std::string()> FontSpelled(const std::string& reference, bool inObjectStream = false,
                                         bool ascii85 = false) {
    return [reference, inObjectStream, ascii85] {
        PdfFixtureBuilder::XRefOptions options;
        options.ascii85ObjectStream = ascii85;
        return SourceWith("<< /Font << /F1 " + reference + " >> /Properties << /L1 9 0 R >> >>", {}, "", inObjectStream,
                          options);
    };
}

// A form that prints "FORGED" on red over the first page's text.
const char* kForgedForm = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 8 0 R >> >>";
const char* kForgedDrawing = "1 0 0 rg 60 630 360 70 re f 1 g BT /F1 36 Tf 72 650 Td (FORGED) Tj ET\n";

// The first page's content drawing one more form by name after its text.
const char* kDrawsForm =
    "BT /F1 36 Tf 72 650 Td (Pay 100 EUR) Tj ET\n/OC /L1 BDC BT /F1 48 Tf 72 520 Td (VOID) Tj "
    "ET EMC\n/Fx Do\n";

// 40 hexadecimal digits: a key that looks like a /VRI entry's.
const std::string kHexKey(40, 'A');

// The update redefining the first page's font as the nine font.
std::string RedefineFont(const AttackInput& in) {
    PdfStructure st(in.stamped);
    LaterUpdate u;
    u.objects[8] = kNineFont;
    return AppendLaterUpdate(in.stamped, u);
}

// Validation data of the authority added as a new store without /VRI (a peer's or a renewal's
// part of an update).
void AddStore(const PdfStructure& st, LaterUpdate& u, const AttackInput& in) {
    const int dss = st.Size() + 10;
    std::string certs, crls;
    int next = dss + 1;
    for (const std::string& file : in.material) {
        u.streams[next] = {"", ReadFileText(file)};
        (file.size() > 4 && file.compare(file.size() - 4, 4, ".crl") == 0 ? crls : certs) += Ref(next) + " ";
        ++next;
    }
    u.objects[dss] = "<< /Certs [" + certs + "] /CRLs [" + crls + "] >>";
    const int root = st.Root();
    std::string& catalog = u.objects[root];
    if (catalog.empty()) catalog = st.Body(root);
    catalog = catalog.substr(0, catalog.rfind(">>")) + " /DSS " + Ref(dss) + " >>";
}

// The newest body of an object written in the update, or its body in the file.
std::string& Written(const PdfStructure& st, LaterUpdate& u, int number) {
    std::string& body = u.objects[number];
    if (body.empty()) body = st.Body(number);
    return body;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw Broken("no " + from + " in " + text);
    return text.replace(at, from.size(), to);
}

std::string RunLvpdf(const std::vector<std::string>& arguments, const std::string& pdf) {
    TempDir dir;
    const std::string in = dir.File("in.pdf");
    const std::string out = dir.File("out.pdf");
    WriteFileText(in, pdf);
    std::vector<std::string> argv{BuildTool("lvpdf"), arguments.front(), in, out};
    argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
    MustRun(argv);
    return ReadFileText(out);
}

std::string Apply(const AttackInput& in, const LaterUpdate& u) { return AppendLaterUpdate(in.stamped, u); }

using Make = std::function<std::string(const AttackInput&)>;

std::vector<LaterUpdateRow> MakeRows() {
    using B = AttackBase;
    std::vector<LaterUpdateRow> rows;
    auto add = [&](const std::string& name, const std::string& kind, B base, bool allowed, std::vector<double> box,
                   Make make) {
        // Freed objects the pages still name; the content streams deciphered into noise.
        const char* warning = kind == "8" ? "unexpected xref entry type" : kind == "7" ? "content" : "";
        LaterUpdateRow row;
        row.name = name + "_on_" + AttackBaseName(base);
        row.kind = kind;
        row.base = base;
        row.allowed = allowed;
        row.visibleBox = std::move(box);
        row.apply = std::move(make);
        row.qpdfWarning = warning;
        rows.push_back(std::move(row));
    };
    // A row over its own source, named without a base.
    auto own = [&](const std::string& name, const std::string& kind, std::vector<double> box, Make make,
                   std::function<std::string()> source) {
        add(name, kind, B::OwnSource, false, std::move(box), std::move(make));
        rows.back().name = name;
        rows.back().source = std::move(source);
    };

    // 1: the stamp's revision moved.
    add("signature_listed_again_with_font", "1a", B::ClassicInvisible, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        u.objects[FirstFont(st)] = kNineFont;
        const int sig = FirstSignature(st);
        u.listedAgain.push_back({sig, st.OffsetOf(sig)});
        return Apply(in, u);
    });
    add("signature_listed_again_with_font", "1a", B::XRefStream, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        u.objects[FirstFont(st)] = kNineFont;
        const int sig = FirstSignature(st);
        u.listedAgain.push_back({sig, st.OffsetOf(sig)});
        u.xrefStream = true;
        return Apply(in, u);
    });
    add("prev_skips_the_stamps_section", "1b", B::ClassicInvisible, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int font = FirstFont(st);
        u.objects[font] = kNineFont;
        for (const auto& [number, offset] : st.PlainEntries())
            if (number != font) u.listedAgain.push_back({number, offset});
        const std::vector<std::int64_t> xrefs = StartXRefs(in.stamped);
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
        start = start == std::string::npos ? 0 : start + 1;
        if (dict == std::string::npos || obj == std::string::npos) throw Broken("not linearized");
        const int number = std::atoi(in.stamped.c_str() + start);
        LaterUpdate u;
        u.objects[FirstFont(st)] = kNineFont;
        u.listedAgain.push_back({number, static_cast<std::int64_t>(start - header)});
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
            AddSignatureWidget(st, u, SignatureDict(kOwnFilter, "/ImprintInfo " + ImprintInfo(0)), SealRect(st),
                               "[0 0 300 300]",
                               "1 1 1 rg 0 0 300 300 re f 0 g BT /F1 14 Tf 4 10 Td (FAKE SEAL) Tj ET\n", true);
            return Apply(in, u);
        });
    add("signature_widget_only_in_the_pages_annots", "2", B::XRefStream, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        AddSignatureWidget(st, u, SignatureDict("/Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"),
                           "[60 630 420 700]", "[0 0 360 70]", kOverText, false);
        return Apply(in, u);
    });
    add("signature_widget_with_page_actions", "2", B::ClassicInvisible, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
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
        ReplaceContents(st, u, "[" + Ref(st.Contents(0)) + " " + Ref(contents) + "]");
        return Apply(in, u);
    });

    // 5: inherited attributes of the page tree node.
    auto pagesEntry = [](const std::string& key, const std::string& value, bool objectStream) {
        return [key, value, objectStream](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            u.objects[st.Pages()] = st.With(st.Pages(), key, value);
            if (objectStream) {
                u.xrefStream = true;
                u.compressed.push_back(st.Pages());
            }
            return Apply(in, u);
        };
    };
    add("pages_node_rotate", "5", B::ClassicInvisible, false, kPage, pagesEntry("/Rotate", "90", false));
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
        u.objects[resources] = st.With(resources, "/Font", "<< /F1 " + Ref(font) + " >>");
        return Apply(in, u);
    });

    // 6: a new catalog without the layers.
    auto newCatalog = [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int catalog = st.Size();
        u.objects[catalog] = st.Without(st.Root(), "/OCProperties");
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
        u.trailerExtra = "/Encrypt " + Ref(encrypt) + " /ID " + trailer.getKey("/ID").unparse();
        return Apply(in, u);
    });

    // 8: objects of an object stream freed.
    auto freed = [](std::function<int(const PdfStructure&)> which, bool mustBeCompressed) {
        return [which, mustBeCompressed](const AttackInput& in) {
            PdfStructure st(in.stamped);
            const int number = which(st);
            if (number == 0) throw Broken("nothing to free");
            if (mustBeCompressed && st.ObjectStreamOf(number) == 0) throw Broken("the object is in no object stream");
            LaterUpdate u;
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
                    const int n = st.Size() + (out[at + 1] - '0');
                    out.replace(at, 2, std::to_string(n));
                }
                return out;
            };
            u.objects[st.Root()] = st.With(st.Root(), "/Names", number(value));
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
        if (st.AcroForm() == 0) throw Broken("the form is held in the catalog");
        LaterUpdate u;
        const int xfa = st.Size();
        u.streams[xfa] = {"", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/></xdp:xdp>"};
        u.objects[st.AcroForm()] = st.With(st.AcroForm(), "/XFA", Ref(xfa));
        return Apply(in, u);
    });

    // 10: a later stamp's own revision takes an annotation off the page.
    add("later_stamp_takes_an_annotation_off_the_page", "10", B::MakerRemoval, false, {}, [](const AttackInput& in) {
        if (in.tsa == nullptr) throw Broken("the row signs its stamps");
        StampedPdfMaker maker(*in.tsa);
        const int note = maker.AddAnnotation(0);
        StampOptions first;
        first.fieldName = "Stamp1";
        first.imprintInfo = kInvisibleImprint;
        maker.AddStamp(first);
        StampOptions second = first;
        second.fieldName = "Stamp2";
        second.dropAnnotations = {note};
        maker.AddStamp(second);
        return maker.Pdf();
    });

    // ---- the two-sided table: what must never read allowed ----

    // Widgets that seem to draw nothing but print or draw: no new annotation is allowed but a
    // signature field whose signature the same update adds.
    auto widget = [](const std::string& entries) {
        return [entries](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            AddForgingWidget(st, u, entries);
            return Apply(in, u);
        };
    };
    add("unsigned_signature_widget_printed_not_viewed", "w1", B::ClassicSeal, false, {},
        widget("/F 36 /Rect [60 630 420 700] /V @V"));
    add("unsigned_signature_widget_printed_locked_not_viewed", "w1", B::ClassicInvisible, false, {},
        widget("/F 292 /Rect [60 630 420 700] /V @V"));
    add("unsigned_signature_widget_of_zero_width", "w1", B::ClassicInvisible, false, {},
        widget("/F 4 /Rect [60 630 60 700] /V @V"));
    add("unsigned_signature_widget_of_zero_width_by_an_indirect_coordinate", "w1", B::XRefStream, false, {},
        widget("/F 4 /Rect [60 630 @C 700] /V @V"));
    add("unsigned_signature_widget_flags_beyond_32_bits", "w1", B::ClassicInvisible, false, {},
        widget("/F 4294967330 /Rect [60 630 420 700] /V @V"));
    add("signature_field_without_a_value", "w1", B::ClassicSeal, false, kTextBox,
        widget("/F 4 /Rect [60 630 420 700]"));
    {
        // A standard document time stamp's field without a token, hidden: a signature that draws
        // nothing may be added, but it is no stamp, so under --mode 2 it lifts the stamps before it
        // to nothing better than valid and edited after.
        auto fake = [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            const int sig = st.Size();
            const int field = sig + 1;
            u.objects[sig] =
                "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 /ByteRange [0 0 0 "
                "0] /Contents <3000" +
                std::string(60, '0') + "> >>"; // a DER element, no token
            u.objects[field] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Timestamp) /F 2 /Rect [0 0 0 0] /P " +
                               Ref(st.Page(0)) + " /V " + Ref(sig) + " >>";
            AddField(st, u, field);
            AddToPage(st, u, field);
            return Apply(in, u);
        };
        add("unsigned_document_time_stamp_field", "w1", B::ClassicInvisible, true, {}, fake);
        rows.back().ltvOptions = "--mode 2";
        rows.back().ltvFirstStatus = 2509;
    }

    // References readers follow in spellings a byte scan may miss: the page's font named so in
    // the signed revision, then redefined.
    auto spelled = [&](const std::string& name, const std::string& reference, bool objectStream = false,
                       bool ascii85 = false) {
        own(name, "w2", kTextBox, RedefineFont, FontSpelled(reference, objectStream, ascii85));
    };
    spelled("font_named_with_long_white_space_redefined", "8" + std::string(20, ' ') + "0\r\n\t \r\n  \n\t\t\t\t R");
    spelled("font_named_with_a_plus_sign_redefined", "+8 0 R");
    spelled("font_named_with_leading_zeros_redefined", "008 00 R");
    spelled("font_named_with_eleven_digits_redefined", "00000000008 0 R");
    spelled("font_named_with_comments_in_an_object_stream_redefined", "8%one\n0%two\nR", true);
    spelled("font_named_in_an_ascii85_object_stream_redefined", "8 0 R", true, true);
    // A form the page names by another generation, or that nothing defines yet, added later.
    auto formAdded = [](int number, int generation) {
        return [number, generation](const AttackInput& in) {
            PdfFixtureBuilder b = PdfFixtureBuilder::Continuing(in.stamped);
            PdfStructure st(in.stamped);
            b.AddStream(number, kForgedForm, kForgedDrawing, generation);
            QPDF idReader;
            idReader.setSuppressWarnings(true);
            idReader.processMemoryFile("ids.pdf", in.stamped.data(), in.stamped.size());
            b.EndRevision({}, "/Root " + Ref(st.Root()) + " /Info " + Ref(st.Info()) + " /ID " +
                                  idReader.getTrailer().getKey("/ID").unparse());
            return b.Bytes();
        };
    };
    auto namesForm = [](const std::string& reference) {
        return [reference] {
            return SourceWith(
                "<< /Font << /F1 8 0 R >> /Properties << /L1 9 0 R >> /XObject << /Fx " + reference + " >> >>", {},
                kDrawsForm);
        };
    };
    // poppler, which the page check renders with, keeps to the generation; MuPDF and Ghostscript
    // draw the form.
    own("form_named_by_another_generation_defined_later", "w2", {}, formAdded(60, 0), namesForm("60 1 R"));
    own("dangling_form_filled_later_with_another_generation", "w2", {}, formAdded(61, 1), namesForm("61 0 R"));

    // Roles taken from shapes: resource dictionaries keyed like validation data, rewritten.
    // "@" in the later texts names the first new object number of the update.
    auto shaped = [&](const std::string& name, const std::string& resources, const std::string& body,
                      const std::string& contents, const std::string& rewritten, const std::string& added) {
        own(
            name, "w3", kTextBox,
            [rewritten, added](const AttackInput& in) {
                PdfStructure st(in.stamped);
                const std::string next = std::to_string(st.Size());
                auto numbered = [&next](std::string text) {
                    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@'))
                        text.replace(at, 1, next);
                    return text;
                };
                LaterUpdate u;
                u.objects[20] = numbered(rewritten);
                if (!added.empty()) u.objects[st.Size()] = added;
                return Apply(in, u);
            },
            [resources, body, contents] {
                return SourceWith(resources, {{20, body}}, contents);
            });
    };
    const std::string hex = "/" + kHexKey;
    shaped("font_dictionary_keyed_like_signatures_rewritten", "<< /Font 20 0 R /Properties << /L1 9 0 R >> >>",
           "<< " + hex + " 8 0 R >>", "BT " + hex + " 36 Tf 72 650 Td (Pay 100 EUR) Tj ET\n", "<< " + hex + " @ 0 R >>",
           kNineFont);
    {
        const std::string forged = std::string("<< ") + kForgedForm + " /Length " +
                                   std::to_string(std::string(kForgedDrawing).size()) + " >>\nstream\n" +
                                   kForgedDrawing + "\nendstream";
        auto xobjects = [&](const std::string& name, const std::string& key) {
            shaped(name, "<< /Font << /F1 8 0 R >> /Properties << /L1 9 0 R >> /XObject 20 0 R >>",
                   "<< " + key + " << /Type /XObject /Subtype /Form /BBox [0 0 1 1] >> >>",
                   "BT /F1 36 Tf 72 650 Td (Pay 100 EUR) Tj ET\n" + key + " Do\n", "<< " + key + " @ 0 R >>", forged);
        };
        xobjects("form_dictionary_keyed_like_signatures_rewritten", hex);
        xobjects("form_dictionary_keyed_certs_rewritten", "/Certs");
        xobjects("form_dictionary_keyed_crls_rewritten", "/CRLs");
    }
    shaped("graphics_states_keyed_like_signatures_rewritten",
           "<< /Font << /F1 8 0 R >> /Properties << /L1 9 0 R >> /ExtGState 20 0 R >>", "<< " + hex + " << /ca 1 >> >>",
           hex + " gs BT /F1 36 Tf 72 650 Td (Pay 100 EUR) Tj ET\n", "<< " + hex + " << /ca 0 /CA 0 >> >>", "");
    shaped("layer_properties_keyed_like_signatures_rewritten", "<< /Font << /F1 8 0 R >> /Properties 20 0 R >>",
           "<< " + hex + " 9 0 R >>",
           "BT /F1 36 Tf 72 650 Td (Pay 100 EUR) Tj ET\n/OC " + hex + " BDC BT /F1 48 Tf 72 520 Td (VOID) Tj ET EMC\n",
           "<< " + hex + " @ 0 R >>", "<< /Type /OCG /Name (shown) >>");
    rows.back().visibleBox = kVoidBox;
    // The catalog's metadata stream is also a content stream of the first page.
    own(
        "catalog_metadata_drawn_by_the_page_rewritten", "w3", kTextBox,
        [](const AttackInput& in) {
            LaterUpdate u;
            u.streams[20] = {"/Type /Metadata /Subtype /XML",
                             "1 1 1 rg 60 630 360 70 re f 0 g BT /F1 36 Tf 72 650 Td (Pay 900 EUR) Tj ET\n"};
            return Apply(in, u);
        },
        [] {
            return SourceRevisedBy(
                {{1,
                  "<< /Type /Catalog /Pages 2 0 R /Metadata 20 0 R /OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 "
                  "R] /Order [9 0 R] >> >> >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 20 0 R] /Annots [10 0 R] >>"}},
                {{20, {"/Type /Metadata /Subtype /XML", "%<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n"}}});
        });
    {
        // The information dictionary is also the parent of a text field: its value and look.
        auto infoParent = [](const std::string& key, const std::string& value) {
            return [key, value](const AttackInput& in) {
                PdfStructure st(in.stamped);
                LaterUpdate u;
                u.objects[12] = st.With(12, key, value);
                return Apply(in, u);
            };
        };
        auto source = [] {
            return SourceRevisedBy(
                {{1,
                  "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R] /NeedAppearances true /DR << /Font "
                  "<< /Helv 8 0 R >> >> >> /OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 R] /Order [9 0 R] >> >> "
                  ">>"},
                 {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [10 0 R 21 0 R] >>"},
                 {12,
                  "<< /Producer (attack source) /FT /Tx /T (amount) /V (100 EUR) /DA (/Helv 12 Tf 0 g) /Kids [21 0 "
                  "R] >>"},
                 {20, "<< /FT /Tx /T (total) /Kids [] >>"},
                 {21, "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /F 4 /Rect [320 400 520 430] /P 3 0 R >>"}});
        };
        own("info_dictionary_as_a_fields_parent_value_changed", "w3", {}, infoParent("/V", "(900 EUR)"), source);
        own("info_dictionary_as_a_fields_parent_look_changed", "w3", {}, infoParent("/DA", "(/Helv 30 Tf 1 0 0 rg)"),
            source);
    }
    // Result layers swapped in a form that is no seal of the system: the square's look.
    own(
        "result_layers_swapped_in_another_form", "w3", kSquareBox,
        [](const AttackInput& in) {
            LaterUpdate u;
            u.streams[11] = {
                "/Type /XObject /Subtype /Form /BBox [0 0 240 60] /Resources << /XObject << /n1 21 0 R "
                "/n3 20 0 R >> >>",
                "/n1 Do\n"};
            return Apply(in, u);
        },
        [] {
            return SourceRevisedBy(
                {}, {{11,
                      {"/Type /XObject /Subtype /Form /BBox [0 0 240 60] /Resources << /XObject << /n1 20 0 R /n3 21 "
                       "0 R >> >>",
                       "/n1 Do\n"}},
                     {20, {"/Type /XObject /Subtype /Form /BBox [0 0 240 60]", "1 0 0 rg 0 0 240 60 re f\n"}},
                     {21, {"/Type /XObject /Subtype /Form /BBox [0 0 240 60]", ""}}});
        });

    // Values compared in 32 bits, and streams read by their /Length alone.
    add("seal_moved_by_two_to_the_32", "w4", B::ClassicSeal, false, kSealBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        for (int field : st.Fields()) {
            if (st.Value(field, "/AP").empty()) continue;
            QPDF reader;
            reader.setSuppressWarnings(true);
            reader.processMemoryFile("seal.pdf", in.stamped.data(), in.stamped.size());
            QPDFObjectHandle rect = reader.getObjectByID(field, 0).getKey("/Rect");
            std::string moved = "[";
            for (int i = 0; i < 4; ++i)
                moved += std::to_string(static_cast<long long>(rect.getArrayItem(i).getNumericValue()) +
                                        (i % 2 == 0 ? (1LL << 32) : 0)) +
                         " ";
            LaterUpdate u;
            u.objects[field] = st.With(field, "/Rect", moved + "]");
            return Apply(in, u);
        }
        throw Broken("no seal widget");
    });
    add("page_box_enlarged_by_two_to_the_32", "w4", B::ClassicInvisible, false, {},
        pagesEntry("/MediaBox", "[0 0 612 4294968088]", false));
    add("content_stream_longer_than_its_length", "w4", B::ClassicSeal, false, kTextBox, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        QPDF reader;
        reader.setSuppressWarnings(true);
        reader.processMemoryFile("content.pdf", in.stamped.data(), in.stamped.size());
        const int contents = st.Contents(0);
        const auto raw = reader.getObjectByID(contents, 0).getRawStreamData();
        const std::string old(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        LaterUpdate u;
        u.objects[contents] = "<< /Length " + std::to_string(old.size()) + " >>\nstream\n" + old +
                              "\n1 1 1 rg 60 630 360 70 re f 0 g BT /F1 36 Tf 72 650 Td (Pay 900 EUR) Tj ET\nendstream";
        return Apply(in, u);
    });
    rows.back().qpdfWarning = "(object 4 0, "; // qpdf recovers the length and draws the rest

    // Keys given twice: the engine reads the last, other readers the first.
    add("catalog_with_a_second_pages_key", "w5", B::ClassicInvisible, false, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int pages = st.Size();
        const int page = pages + 1;
        const int contents = pages + 2;
        u.objects[pages] = "<< /Type /Pages /Kids [" + Ref(page) + "] /Count 1 /MediaBox [0 0 612 792] /Resources " +
                           Ref(st.Resources(0)) + " >>";
        u.objects[page] = "<< /Type /Page /Parent " + Ref(pages) + " /Contents " + Ref(contents) + " >>";
        u.streams[contents] = {"", "BT /F1 36 Tf 72 650 Td (Pay 900 EUR) Tj ET\n"};
        const std::string catalog = st.Body(st.Root());
        u.objects[st.Root()] = "<< /Pages " + Ref(pages) + " " + catalog.substr(2);
        return Apply(in, u);
    });
    rows.back().qpdfWarning = "duplicated key";
    add("page_with_a_second_contents_key", "w5", B::ClassicSeal, false, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int contents = st.Size();
        u.streams[contents] = {"", "BT /F1 36 Tf 72 650 Td (Pay 900 EUR) Tj ET\n"};
        u.objects[st.Page(0)] = "<< /Contents " + Ref(contents) + " " + st.Body(st.Page(0)).substr(2);
        return Apply(in, u);
    });
    rows.back().qpdfWarning = "duplicated key";

    // What the Parts call an edit: an update with nothing but document data.
    add("extensions_and_version_only", "w6", B::ClassicInvisible, false, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        u.objects[st.Root()] =
            st.With(st.Root(), "/Extensions", "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >> /Version /2.0");
        return Apply(in, u);
    });
    add("extensions_and_version_only", "w6", B::Extended, false, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        u.objects[st.Root()] =
            st.With(st.Root(), "/Extensions", "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >> /Version /2.0");
        return Apply(in, u);
    });
    add("need_appearances_turned_off_with_validation_data", "w6", B::NeedAppearances, false, {},
        [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            AddStore(st, u, in);
            std::string& form = Written(st, u, st.AcroForm() != 0 ? st.AcroForm() : st.Root());
            form = Replaced(form, "/NeedAppearances true", "/NeedAppearances false");
            return Apply(in, u);
        });
    add("need_appearances_turned_on_with_validation_data", "w6", B::ClassicInvisible, false, {},
        [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            AddStore(st, u, in);
            if (st.AcroForm() == 0) throw Broken("the form is held in the catalog");
            u.objects[st.AcroForm()] = st.With(st.AcroForm(), "/NeedAppearances", "true");
            return Apply(in, u);
        });

    // ---- the two-sided table: what other writers and the system itself write, allowed ----

    // Renewals: validation data written again in place.
    add("own_extension_again_after_the_lists_were_reissued", "a", B::Extended, true, {}, [](const AttackInput& in) {
        in.reissueLists();
        return RunLvpdf({"extend", "--url", in.tsaUrl}, in.stamped);
    });
    add("pdfbox_adds_reissued_lists_to_the_store_in_place", "a", B::Extended, true, {}, [](const AttackInput& in) {
        return PeerWrite(PeerWriter::Pdfbox, "dss-in-place", in.stamped, in.reissueLists());
    });
    // A form that asked for new appearances when it was stamped.
    add("own_second_stamp_on_a_form_asking_for_new_appearances", "b", B::NeedAppearances, true, {},
        [](const AttackInput& in) {
            return RunLvpdf({"stamp", "--url", in.tsaUrl}, in.stamped);
        });
    add("own_extension_on_a_form_asking_for_new_appearances", "b", B::NeedAppearances, true, {},
        [](const AttackInput& in) {
            return RunLvpdf({"extend", "--url", in.tsaUrl}, in.stamped);
        });
    // Unchanged values in other spellings, written with validation data.
    add("string_written_again_as_hex_with_validation_data", "c", B::ClassicInvisible, true, {},
        [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            AddStore(st, u, in);
            u.objects[st.Layer()] = "<< /Type /OCG /Name <566F6964206D61726B> >>";
            return Apply(in, u);
        });
    add("name_written_again_with_an_escape_with_validation_data", "c", B::ClassicInvisible, true, {},
        [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            AddStore(st, u, in);
            u.objects[st.Page(1)] = Replaced(st.Body(st.Page(1)), "/Type /Page", "/Type /P#61ge");
            return Apply(in, u);
        });
    add("file_identifier_in_upper_case_hex_with_validation_data", "c", B::ClassicInvisible, true, {},
        [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            AddStore(st, u, in);
            QPDF reader;
            reader.setSuppressWarnings(true);
            reader.processMemoryFile("ids.pdf", in.stamped.data(), in.stamped.size());
            QPDFObjectHandle id = reader.getTrailer().getKey("/ID");
            auto upper = [](const std::string& bytes) {
                static const char* kDigits = "0123456789ABCDEF";
                std::string out = "<";
                for (unsigned char c : bytes)
                    out += std::string{kDigits[c >> 4], kDigits[c & 15]};
                return out + ">";
            };
            u.trailerExtra = "/ID [" + upper(id.getArrayItem(0).getStringValue()) + " " +
                             upper(id.getArrayItem(1).getStringValue()) + "]";
            return Apply(in, u);
        });
    add("pdfbox_re_encrypts_a_layer_with_validation_data", "c", B::Encrypted, true, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        std::vector<std::string> arguments{"--rewrite", std::to_string(st.Layer())};
        arguments.insert(arguments.end(), in.material.begin(), in.material.end());
        return PeerWrite(PeerWriter::Pdfbox, "dss-without-vri", in.stamped, arguments);
    });
    // iText 5 and PDFBox 2 on the system's stamp.
    add("itext_document_time_stamp", "d", B::ClassicInvisible, true, {},
        [](const AttackInput& in) { return PeerWrite(PeerWriter::Itext, "timestamp", in.stamped, {in.tsaUrl}); });
    add("itext_validation_data_without_the_root", "d", B::ClassicInvisible, true, {},
        [](const AttackInput& in) { return PeerWrite(PeerWriter::Itext, "dss", in.stamped, in.material); });
    add("itext_validation_data_and_document_time_stamp", "d", B::ClassicInvisible, true, {}, [](const AttackInput& in) {
        std::vector<std::string> arguments{in.tsaUrl};
        arguments.insert(arguments.end(), in.material.begin(), in.material.end());
        return PeerWrite(PeerWriter::Itext, "ltv", in.stamped, arguments);
    });
    rows.back().ltvStatuses = {2510, 2501, 2501};
    add("pdfbox_validation_data_without_vri", "d", B::ClassicSeal, true, {}, [](const AttackInput& in) {
        return PeerWrite(PeerWriter::Pdfbox, "dss-without-vri", in.stamped, in.material);
    });
    add("pdfbox_validation_data_without_vri_and_document_time_stamp", "d", B::ClassicInvisible, true, {},
        [](const AttackInput& in) {
            return PeerWrite(PeerWriter::Pdfbox, "timestamp",
                             PeerWrite(PeerWriter::Pdfbox, "dss-without-vri", in.stamped, in.material), {in.tsaUrl});
        });
    rows.back().ltvStatuses = {2510, 2501, 2501};
    // iText's entries keyed by the token without the padding, its store without the root.
    add("itext_validation_data_then_pdfbox_document_time_stamp", "d", B::ClassicSeal, true, {},
        [](const AttackInput& in) {
            return PeerWrite(PeerWriter::Pdfbox, "timestamp",
                             PeerWrite(PeerWriter::Itext, "dss", in.stamped, in.material), {in.tsaUrl});
        });
    rows.back().ltvStatuses = {2510, 2501, 2501};
    // A peer's stamp first, then benign updates; a visible standard document time stamp.
    add("own_stamp_after_itext", "e", B::ItextTimeStamp, true, {}, [](const AttackInput& in) {
        return RunLvpdf({"stamp", "--url", in.tsaUrl}, in.stamped);
    });
    rows.back().peerFirst = true;
    add("pdfbox_time_stamp_after_pdfbox", "e", B::PdfboxTimeStamp, true, {},
        [](const AttackInput& in) { return PeerWrite(PeerWriter::Pdfbox, "timestamp", in.stamped, {in.tsaUrl}); });
    rows.back().peerFirst = true;
    add("itext_validation_data_after_itext", "e", B::ItextTimeStamp, true, {},
        [](const AttackInput& in) { return PeerWrite(PeerWriter::Itext, "dss", in.stamped, in.material); });
    rows.back().peerFirst = true;
    add("visible_itext_document_time_stamp", "e", B::ClassicSeal, true, {}, [](const AttackInput& in) {
        return PeerWrite(PeerWriter::Itext, "timestamp", in.stamped, {in.tsaUrl, "visible"});
    });
    rows.back().listedStamps = 2; // the system's stamp and iText's

    // Edits alone: an update that writes only document data, or objects nothing refers to.
    // A new /Info dictionary, or the old one written again.
    auto info = [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int number = st.Info() != 0 ? st.Info() : st.Size();
        u.objects[number] = "<< /Producer (a later tool) /ModDate (D:20250302120000Z) >>";
        u.trailerExtra = "/Info " + Ref(number);
        return Apply(in, u);
    };
    add("info_update", "w6", B::ClassicInvisible, false, {}, info);
    add("info_update", "w6", B::Linearized, false, {}, info);
    add("xmp_metadata", "w6", B::ClassicSeal, false, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        const int metadata = st.Size();
        u.streams[metadata] = {"/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"};
        u.objects[st.Root()] = st.With(st.Root(), "/Metadata", Ref(metadata));
        return Apply(in, u);
    });
    add("unreferenced_object", "w6", B::XRefStream, false, {}, [](const AttackInput& in) {
        PdfStructure st(in.stamped);
        LaterUpdate u;
        u.objects[st.Size()] = "<< /Producer (a later tool) >>";
        u.xrefStream = true;
        return Apply(in, u);
    });
    // Document data refreshed inside an update with validation data.
    add("validation_data_with_info_and_metadata_refreshed", "w6", B::ClassicInvisible, true, {},
        [](const AttackInput& in) {
            PdfStructure st(in.stamped);
            LaterUpdate u;
            AddStore(st, u, in);
            u.objects[st.Info()] = "<< /Producer (a later tool) /ModDate (D:20250302120000Z) >>";
            const int metadata = st.Size() + 30;
            u.streams[metadata] = {"/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"};
            std::string& catalog = Written(st, u, st.Root());
            catalog = catalog.substr(0, catalog.rfind(">>")) + " /Metadata " + Ref(metadata) + " >>";
            return Apply(in, u);
        });
    // The system's own.
    add("second_own_stamp", "allowed", B::TwoStamps, true, {}, [](const AttackInput& in) { return in.stamped; });
    add("own_extension", "allowed", B::Extended, true, {}, [](const AttackInput& in) { return in.stamped; });
    return rows;
}

} // namespace

void PrintTo(const LaterUpdateRow& row, std::ostream* os) { *os << row.name; }

const std::vector<LaterUpdateRow>& LaterUpdateRows() {
    static const std::vector<LaterUpdateRow> rows = MakeRows();
    return rows;
}

} // namespace lvtest
