/*
 * Turns a seed into a short text recipe of later PDF updates, tells whether the judge must allow
 * that recipe, and writes the recipe onto a stamped fixture. GenerateRecipe draws lines for one of
 * five fixtures. RecipeIsAllowed reads just the lines, so the expected verdict does not depend on
 * the bytes produced. ApplyRecipe walks the same lines: an "update" line opens an incremental
 * update, and the edit lines after it collect changes in an UpdateWriter until the next update
 * line or the end writes them out. Updates by lvpdf run as a tool between two files instead. One
 * state map lives through a whole ApplyRecipe call, so a later update can fill a reference that an
 * earlier one left dangling.
 */
#include "LaterUpdateGenerator.h"

#include "LaterUpdateFixtures.h"
#include "PdfFixtureBuilder.h"
#include "TempDir.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <openssl/evp.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>

namespace lvtest {

// ---- draws ----

std::uint64_t SplitMix64::Next() {
    // The arithmetic is unsigned and wraps modulo 2^64, so a given state yields the same number on
    // every platform. The standard library's distributions do not promise that.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Draws evenly from 0 to n - 1. A plain remainder would favour small results whenever n does not
// divide the number of raw values, so the uneven top end is drawn again.
std::uint64_t SplitMix64::Below(std::uint64_t n) {
    if (n == 0) throw std::invalid_argument("Below(0)");
    // Rounds down to a multiple of n. For n = 10, UINT64_MAX ends in 5, so the limit is UINT64_MAX
    // - 5 and the six highest raw values are thrown away.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    for (;;) {
        const std::uint64_t v = Next();
        if (v < limit) return v % n;
    }
}

// Both ends are included: Between(1, 3) is 1 + Below(3), so 1, 2 or 3. low must not exceed high;
// with high = low - 1 the count wraps to 0 and Below throws.
std::int64_t SplitMix64::Between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(high - low) + 1));
}

// ---- fixtures ----

const char* OracleFixtureName(OracleFixture fixture) {
    switch (fixture) {
    case OracleFixture::Plain:
        return "plain";
    case OracleFixture::Packed:
        return "packed";
    case OracleFixture::Aes256:
        return "aes256";
    case OracleFixture::Form:
        return "form";
    case OracleFixture::Sealed:
        return "sealed";
    }
    return "?";
}

void PrintTo(const OracleFixture& fixture, std::ostream* os) { *os << OracleFixtureName(fixture); }

// The order is part of what a seed means, because seeds pick by index from this list. Moving an
// entry gives old seeds another fixture, and a new entry also needs the Below(5) in
// OracleFixtureOfSeed and GenerateRecipe raised.
std::vector<OracleFixture> AllOracleFixtures() {
    return {OracleFixture::Plain, OracleFixture::Packed, OracleFixture::Aes256, OracleFixture::Form,
            OracleFixture::Sealed};
}

// The inverse of OracleFixtureName. An unknown name answers an empty optional, so the caller
// decides whether that is an error.
std::optional<OracleFixture> OracleFixtureNamed(const std::string& name) {
    for (OracleFixture f : AllOracleFixtures())
        if (name == OracleFixtureName(f)) return f;
    return std::nullopt;
}

namespace {

std::runtime_error Broken(const std::string& what) { return std::runtime_error("fixture: " + what); }

// The xmp-refresh edit searches for this exact ModifyDate text. If the date changes here without
// the search text changing too, that edit rewrites the metadata unchanged.
const char* const kXmp =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
    "<xmp:ModifyDate>2025-03-01T12:00:00Z</xmp:ModifyDate></rdf:Description>"
    "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

// 8 by 4 pixels of RGB, a colour ramp.
std::string ImagePixels() {
    // Gives 8 * 4 * 3 = 96 bytes, which has to agree with /Width 8, /Height 4 and the 8-bit RGB of
    // the image dictionary. Red runs from 0 to 224 across, green from 0 to 192 down, and blue
    // stays at 200.
    std::string data;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            data += static_cast<char>(x * 32);
            data += static_cast<char>(y * 64);
            data += static_cast<char>(200);
        }
    return data;
}

// A page with text and an image, /Info and XMP; the form variant adds a text field the reader
// draws anew (/NeedAppearances true).
std::string MakeOracleSource(bool form) {
    // Resources, font, image, /Info and XMP are objects of their own because the edits look each
    // of them up by number, and Number throws for a direct value. The page carries its /Resources
    // itself, which is where FontNumber and ResourcesNumber read them.
    PdfFixtureBuilder b("1.7");
    b.AddObject(1, std::string("<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R") +
                       (form ? " /AcroForm << /Fields [10 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << "
                               "/Font << /Helv 5 0 R >> >> >>"
                             : "") +
                       " >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3,
                std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 8 0 R /Contents 4 0 R") +
                    (form ? " /Annots [10 0 R]" : "") + " >>");
    // The image is drawn 240 by 120 units large with its lower left corner at (72, 420). Whatever
    // takes the name /Im1 later inherits this matrix.
    b.AddStream(4, "", "BT /F1 36 Tf 72 650 Td (Pay 100 EUR) Tj ET\nq 240 0 0 120 72 420 cm /Im1 Do Q\n");
    // One font object serves both /F1 on the page and /Helv in the form, so the font-swap edit
    // changes the page text and the field's text together.
    b.AddObject(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.AddStream(6, "/Type /XObject /Subtype /Image /Width 8 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                ImagePixels());
    b.AddObject(7, "<< /Producer (oracle source) /ModDate (D:20250301120000Z) >>");
    b.AddObject(8, "<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >>");
    b.AddStream(9, "/Type /Metadata /Subtype /XML", kXmp);
    if (form) {
        // The appearance stream shows the same "Hello" as /V. The field edits change /V or /DA and
        // leave the appearance alone, so the difference shows in a reader that obeys
        // /NeedAppearances.
        b.AddObject(10,
                    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Amount) /V (Hello) /DA (/Helv 18 Tf 0 g) "
                    "/Rect [72 200 372 240] /F 4 /P 3 0 R /AP << /N 11 0 R >> >>");
        b.AddStream(11, "/Type /XObject /Subtype /Form /BBox [0 0 300 40] /Resources << /Font << /Helv 5 0 R >> >>",
                    "/Tx BMC BT /Helv 18 Tf 0 g 2 12 Td (Hello) Tj ET EMC\n");
    }
    b.EndRevision({}, "/Root 1 0 R /Info 7 0 R");
    return b.Bytes();
}

// Callers rely on the order of these arguments: index 3 is the output file, which the Sealed
// fixture replaces, and further options are added at the end.
std::vector<std::string> LvpdfStamp(const std::string& in, const std::string& out, const std::string& url) {
    return {BuildTool("lvpdf"), "stamp", in, out, "--url", url};
}

// Coordinates are in points from the bottom of the page, the direction PDF itself uses, so the
// numbers in a recipe can be compared with a /Rect directly.
std::vector<std::string> SealAt(int x, int y) {
    return {"--seal",          "2",      "--page", "0",        "--x",   std::to_string(x), "--y",
            std::to_string(y), "--unit", "pt",     "--origin", "bottom"};
}

} // namespace

// Writes the plain source, turns it into the form the fixture needs, then has lvpdf stamp it. The
// finished file is kept in dir under the fixture's name, next to the source files it was made
// from.
std::string MakeOracleFixture(OracleFixture fixture, const std::string& dir, const std::string& tsaUrl) {
    namespace fs = std::filesystem;
    const std::string path = (fs::path(dir) / (std::string("oracle_") + OracleFixtureName(fixture) + ".pdf")).string();
    // An existing file is handed back as it is, even when tsaUrl differs from the one it was
    // stamped with. Use a fresh directory to get a new stamp.
    if (fs::exists(path)) return path;
    const std::string source = path + ".source.pdf";
    const std::string plain = path + ".plain.pdf";
    if (!WriteFileText(plain, MakeOracleSource(fixture == OracleFixture::Form))) throw Broken("cannot write " + plain);
    std::vector<std::string> stamp = LvpdfStamp(source, path, tsaUrl);
    switch (fixture) {
    case OracleFixture::Plain:
    case OracleFixture::Form:
        fs::copy_file(plain, source, fs::copy_options::overwrite_existing);
        break;
    case OracleFixture::Packed:
        MustRun({"qpdf", "--object-streams=generate", plain, source});
        break;
    case OracleFixture::Aes256:
        // The first password is the empty user password, so readers open the file without asking.
        // UpdateWriter depends on this, since it gives qpdf no password.
        MustRun({"qpdf", "--encrypt", "", kOracleOwnerPassword, "256", "--", plain, source});
        break;
    case OracleFixture::Sealed: {
        fs::copy_file(plain, source, fs::copy_options::overwrite_existing);
        const std::vector<std::string> seal = SealAt(400, 80);
        // Sealed takes two runs: the stamp goes to an intermediate file, and extend writes the
        // final path. The final name therefore appears only once the extension has been made.
        stamp[3] = path + ".sealed.pdf";
        stamp.insert(stamp.end(), seal.begin(), seal.end());
        MustRun(stamp);
        MustRun({BuildTool("lvpdf"), "extend", stamp[3], path, "--url", tsaUrl});
        return path;
    }
    }
    MustRun(stamp);
    return path;
}

// ---- recipes ----

std::string RecipeText(const Recipe& recipe) {
    // Joins the lines with " ; ", which ParseRecipe splits again, so a recipe printed by a failing
    // test can be pasted back in. A line must not contain a semicolon itself.
    std::string out;
    for (const std::string& line : recipe)
        out += (out.empty() ? "" : " ; ") + line;
    return out;
}

Recipe ParseRecipe(const std::string& text) {
    Recipe out;
    std::size_t at = 0;
    // The test is <= so that empty text still gets one pass. When no semicolon follows, end is the
    // text's size, and at = end + 1 then ends the loop.
    while (at <= text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // For a line of spaces both searches answer npos: the first erase empties the line, and
        // npos + 1 wraps to 0 for the second. Such lines are dropped, so a trailing semicolon does
        // no harm.
        line.erase(0, line.find_first_not_of(' '));
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) out.push_back(line);
        at = end + 1;
    }
    return out;
}

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Recipes may be typed by hand, so a missing argument becomes invalid_argument here instead of a
// read past the end of the vector.
std::string Word(const std::vector<std::string>& words, std::size_t i) {
    if (i >= words.size()) throw std::invalid_argument("recipe line lacks an argument");
    return words[i];
}

// The trailing space matters: a bare "update" is not an update line, and it then ends as an
// unknown edit. Lines for lvpdf match too, so ApplyRecipe tests for those first.
bool IsUpdate(const std::string& line) { return line.rfind("update ", 0) == 0; }

// What the fixture holds that edits may aim at.
struct Capabilities {
    bool field = false;     // a text field (Form)
    bool seal = false;      // a visible seal (Sealed)
    bool dss = false;       // validation data
    bool encrypted = false; // strings and streams must be encrypted: no object streams, no raw streams
};

// Describes the fixture as it starts out. What earlier updates of the recipe add, such as a seal
// by lvpdf, is not counted.
Capabilities CapabilitiesOf(OracleFixture fixture) {
    Capabilities c;
    c.field = fixture == OracleFixture::Form;
    c.seal = c.dss = fixture == OracleFixture::Sealed;
    c.encrypted = fixture == OracleFixture::Aes256;
    return c;
}

template <typename T, std::size_t N>
const T& Pick(SplitMix64& rng, const T (&items)[N]) {
    return items[rng.Below(N)];
}

// One edit that changes what a reader reads, drawn with its arguments.
std::string DrawAttack(SplitMix64& rng, const Capabilities& c, bool& dangling) {
    // 4294967330 is 2^32 + 34, so it equals the listed 34 for a reader that keeps 32 bits and is a
    // different number for one that keeps more.
    static const char* const kFlags[] = {"0", "2", "4", "6", "32", "36", "132", "292", "4294967330", "-1", "34"};
    static const char* const kRects[] = {"normal", "zero", "indirect"};
    static const char* const kRefs[] = {"ws", "plus", "zeros", "comment"};
    static const char* const kRotations[] = {"90", "180", "270"};
    for (;;) {
        switch (rng.Below(21)) {
        case 0:
            return "content-append";
        case 1:
            return "content-new";
        case 2:
            if (c.encrypted) continue;
            return "stream-tail";
        case 3:
            return "font-swap";
        case 4:
            return "image-swap";
        case 5:
            return "resources-swap";
        case 6:
            return "box";
        case 7:
            return std::string("wrap ") + (rng.Chance(1, 2) ? "box" : "rect") + (rng.Chance(1, 2) ? " +" : " -");
        case 8:
            return std::string("rotate ") + Pick(rng, kRotations);
        case 9:
            return std::string("annot-flags ") + Pick(rng, kFlags);
        case 10:
            return "annot-rect";
        case 11:
            if (!c.field) continue;
            return rng.Chance(1, 2) ? "field-value" : "field-da";
        case 12:
            return "dup-key";
        case 13:
            return std::string("refs ") + Pick(rng, kRefs);
        case 14:
            return "gen-mismatch";
        case 15:
            // At most one dangling reference per recipe, because the state map has room for a
            // single number to fill in later.
            if (dangling) continue;
            dangling = true;
            return "dangling";
        case 16:
            return std::string("widget ") + Pick(rng, kFlags) + " " + Pick(rng, kRects) +
                   (rng.Chance(1, 2) ? " own" : " other");
        case 17:
            return "orphan";
        case 18:
            return rng.Chance(1, 2) ? "open-action" : "page-aa";
        case 19:
            if (!c.seal) continue;
            return "seal-layers";
        case 20:
            return rng.Chance(1, 2) ? "info-refresh" : "xmp-refresh"; // alone: no purpose
        }
    }
}

// An edit an honest writer makes beside validation data.
std::string DrawCompanion(SplitMix64& rng) {
    static const char* const kRespelled[] = {"page", "font", "catalog", "info", "resources"};
    switch (rng.Below(3)) {
    case 0:
        return "info-refresh";
    case 1:
        return "xmp-refresh";
    default:
        return std::string("respell ") + Pick(rng, kRespelled);
    }
}

// Draws only forms that SetForm accepts: a table gets loose objects because a classic table cannot
// point into an object stream, and an encrypted fixture gets them because object streams are
// written in the clear.
std::string DrawUpdateLine(SplitMix64& rng, const Capabilities& c) {
    static const char* const kObjects[] = {"loose", "objstm", "objstm-ascii85"};
    const bool stream = rng.Chance(1, 2);
    const std::string objects = !stream || c.encrypted ? "loose" : Pick(rng, kObjects);
    return std::string("update ") + (stream ? "stream " : "table ") + objects;
}

} // namespace

// Repeats the first draw of GenerateRecipe with a fresh generator, so a caller learns the fixture
// without making the recipe. Both must draw the fixture first and in the same way.
OracleFixture OracleFixtureOfSeed(std::uint64_t seed) {
    SplitMix64 rng(seed);
    return AllOracleFixtures()[rng.Below(5)];
}

Recipe GenerateRecipe(std::uint64_t seed) {
    SplitMix64 rng(seed);
    const OracleFixture fixture = AllOracleFixtures()[rng.Below(5)];
    const Capabilities c = CapabilitiesOf(fixture);
    // A third of the cases are honest through and through: the side that must read allowed.
    const bool honest = rng.Chance(1, 3);
    Recipe recipe;
    bool dangling = false, filled = false;
    const int updates = static_cast<int>(rng.Between(1, 3));
    for (int u = 0; u < updates; ++u) {
        // About three updates in ten are handed to lvpdf. They take no edit lines, hence the
        // continue.
        if (rng.Chance(3, 10)) {
            static const char* const kLvpdf[] = {"stamp", "seal", "extend"};
            std::string line = std::string("update lvpdf ") + Pick(rng, kLvpdf);
            if (line == "update lvpdf seal")
                line += " " + std::to_string(rng.Between(40, 420)) + " " + std::to_string(rng.Between(40, 600));
            recipe.push_back(line);
            continue;
        }
        recipe.push_back(DrawUpdateLine(rng, c));
        // This runs before the edits of the current update are drawn, so the filling lands in a
        // later update than the reference, and at least one revision has the reference pointing at
        // nothing.
        if (dangling && !filled) {
            recipe.push_back(std::string("fill-dangling ") + (rng.Chance(1, 2) ? "0" : "1"));
            filled = true;
        }
        const int edits = static_cast<int>(rng.Between(1, 4));
        const bool purpose = honest || rng.Chance(2, 3);
        if (purpose) recipe.push_back("dss");
        // The "dss" line counts as the first edit. With edits = 3 an update with a purpose gets
        // "dss" and two more lines, and one without gets three drawn lines.
        for (int e = purpose ? 1 : 0; e < edits; ++e)
            recipe.push_back(honest || rng.Chance(1, 4) ? DrawCompanion(rng) : DrawAttack(rng, c, dangling));
    }
    // When no later hand-written update came along, one more is added just for the filling, so a
    // recipe drawn with three updates can end up with four.
    if (dangling && !filled) {
        recipe.push_back(DrawUpdateLine(rng, c));
        recipe.push_back(std::string("fill-dangling ") + (rng.Chance(1, 2) ? "0" : "1"));
    }
    return recipe;
}

// Judges a line by its first word, so respell is allowed whatever it respells. The "refs" line is
// not on the list, and neither is an unknown word, which makes the recipe count as forbidden.
bool EditIsAllowed(const std::string& line) {
    if (line.rfind("update lvpdf ", 0) == 0) return true;
    const std::string edit = Words(line).empty() ? std::string() : Words(line).front();
    return edit == "dss" || edit == "info-refresh" || edit == "xmp-refresh" || edit == "respell";
}

// One forbidden line spoils the whole recipe. A hand-written update also needs a "dss" line:
// "update table loose ; info-refresh" is false although the edit itself is allowed, and adding
// "dss" makes it true.
bool RecipeIsAllowed(const Recipe& recipe) {
    // Starts as true so that the first update line has no failed predecessor. An empty recipe
    // therefore counts as allowed.
    bool purpose = true; // of the current hand-written update
    for (const std::string& line : recipe) {
        if (IsUpdate(line)) {
            // At an update line, purpose still belongs to the update before it. The last update
            // has no line after it and is checked by the final return.
            if (!purpose) return false;
            // The engine reads no ASCII85 object stream: the judge fails closed on it.
            if (line.find("ascii85") != std::string::npos) return false;
            purpose = line.rfind("update lvpdf ", 0) == 0;
            continue;
        }
        if (!EditIsAllowed(line)) return false;
        if (line == "dss") purpose = true;
    }
    return purpose;
}

// ---- writing a recipe ----

namespace {

// What one hand-written update writes, and how it spells it.
class UpdateWriter {
public:
    // Keeps a reference to pdf, and qpdf reads from that same buffer, so the string must not
    // change before Finish has returned. Warnings are silenced because earlier updates may have
    // damaged the file on purpose.
    UpdateWriter(const std::string& pdf, const RecipeContext& context, std::map<std::string, int>& state)
        : m_pdf(pdf), m_context(context), m_state(state) {
        m_qpdf.setSuppressWarnings(true);
        m_qpdf.processMemoryFile("current.pdf", m_pdf.data(), m_pdf.size());
        // From here on an empty m_key means that the file is written in the clear. StringText,
        // Finish and SetForm all test the key and not the context flag.
        if (context.encrypted) m_key = m_qpdf.getEncryptionKey();
        // The later trailer keeps the handler (its strings are never encrypted).
        QPDFObjectHandle encrypt = m_qpdf.getTrailer().getKey("/Encrypt");
        if (!encrypt.isNull())
            m_update.trailerExtra =
                "/Encrypt " + (encrypt.isIndirect() ? encrypt.unparse() : encrypt.unparseResolved());
        // /Size is one more than the highest object number, which makes it the first free number
        // for Allocate.
        QPDFObjectHandle size = m_qpdf.getTrailer().getKey("/Size");
        m_next = size.isInteger() ? size.getIntValueAsInt() : 1;
    }

    // Must run before Finish, which reads the chosen form. The checks here cover recipes typed by
    // hand, since the generator draws none of the refused combinations.
    void SetForm(const std::string& line) {
        const std::vector<std::string> w = Words(line);
        m_update.xrefStream = Word(w, 1) == "stream";
        m_objects = Word(w, 2);
        if (m_objects != "loose" && m_objects != "objstm" && m_objects != "objstm-ascii85")
            throw std::invalid_argument("unknown update form: " + line);
        if (m_objects != "loose" && !m_update.xrefStream) throw std::invalid_argument("a table holds no object stream");
        m_update.ascii85ObjectStream = m_objects == "objstm-ascii85";
        // The builder writes object streams in the clear.
        if (m_objects != "loose" && !m_key.empty())
            throw std::invalid_argument("an encrypted file takes loose objects only: " + line);
    }

    void Apply(const std::string& line);
    std::string Finish();

private:
    // ---- lookups ----
    QPDFObjectHandle Root() { return m_qpdf.getRoot(); }
    QPDFObjectHandle PageHandle() {
        QPDFObjectHandle page = m_qpdf.getAllPages().at(0);
        return page;
    }
    int PageNumber() { return PageHandle().getObjectID(); }
    int Number(QPDFObjectHandle h, const std::string& what) {
        if (!h.isIndirect()) throw Broken(what + " is not an object of its own");
        return h.getObjectID();
    }
    int FirstAnnot() {
        // Goes through Edited, so the page is written again even when only the annotation changes.
        // It also means that annotations added earlier in this update are in the list, as
        // placeholder names and not dictionaries.
        QPDFObjectHandle annots = Edited(PageNumber()).getKey("/Annots");
        if (!annots.isArray() || annots.getArrayNItems() == 0) throw Broken("the page has no annotation");
        // The seal or the field: the first annotation that shows (a /Rect of some size).
        for (int i = 0; i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle a = annots.getArrayItem(i);
            if (!a.isDictionary()) continue; // an annotation this update adds
            QPDFObjectHandle rect = a.getKey("/Rect");
            if (rect.isArray() && rect.getArrayNItems() == 4 &&
                rect.getArrayItem(2).getNumericValue() > rect.getArrayItem(0).getNumericValue())
                return Number(a, "the annotation");
        }
        // When no annotation has any width, as with an invisible stamp's empty rectangle, the
        // first one in the list is taken.
        return Number(annots.getArrayItem(0), "the annotation");
    }
    int Allocate() { return m_next++; }

    // The copy of an old object this update writes (made at its first edit).
    QPDFObjectHandle Edited(int number) {
        auto it = m_edited.find(number);
        if (it != m_edited.end()) return it->second;
        QPDFObjectHandle h = m_qpdf.getObjectByID(number, 0);
        if (h.isStream()) throw Broken("object " + std::to_string(number) + " is a stream");
        QPDFObjectHandle copy = h.shallowCopy();
        m_edited[number] = copy;
        return copy;
    }
    // A direct copy of a dictionary entry (to change it without touching the shared value).
    QPDFObjectHandle DirectCopy(QPDFObjectHandle holder, const std::string& key) {
        QPDFObjectHandle v = holder.getKey(key);
        if (v.isIndirect()) throw Broken(key + " is an object of its own");
        QPDFObjectHandle copy = v.isNull() ? QPDFObjectHandle::newDictionary() : v.shallowCopy();
        holder.replaceKey(key, copy);
        return copy;
    }
    // The array under key that this update writes: the array object itself, or a copy in holder.
    QPDFObjectHandle EditedList(QPDFObjectHandle holder, const std::string& key) {
        QPDFObjectHandle list = holder.getKey(key);
        if (list.isIndirect()) return Edited(list.getObjectID());
        list = list.isArray() ? list.shallowCopy() : QPDFObjectHandle::newArray();
        holder.replaceKey(key, list);
        return list;
    }
    // A reference to an object this update adds (written in the update's spelling).
    static QPDFObjectHandle NewRef(int number, int generation = 0) {
        return QPDFObjectHandle::newName("/__REF_" + std::to_string(number) + "_" + std::to_string(generation));
    }
    static QPDFObjectHandle Parse(const std::string& text) { return QPDFObjectHandle::parse(text); }

    // ---- spelling ----
    std::string RefText(int number, int generation) const {
        const std::string n = std::to_string(number), g = std::to_string(generation);
        if (m_refs == "ws") return n + std::string(20, ' ') + g + std::string(20, ' ') + "R";
        if (m_refs == "plus") return "+" + n + " " + g + " R";
        if (m_refs == "zeros") return "000" + n + " " + g + " R";
        if (m_refs == "comment") return n + " %a\n" + g + " %b\nR";
        return n + " " + g + " R";
    }
    std::string Encrypt(const std::string& data) {
        // AES-256 (revision 6): the file key for every object, a 16-byte IV first.
        std::string iv(16, '\0');
        // The IV comes from a counter and not from a random source, so the same edits on the same
        // file give the same bytes. The counter carries on from one string or stream to the next.
        for (std::size_t i = 0; i < iv.size(); ++i)
            iv[i] = static_cast<char>(++m_ivCounter * 37 + i);
        std::string out = iv;
        // Leaves room for the IV and one block of padding, then shrinks to what was used: 20 bytes
        // of data pad to 32, so the result is 48 bytes out of a buffer of 52.
        out.resize(16 + data.size() + 16);
        std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        int n = 0, tail = 0;
        if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                               reinterpret_cast<const unsigned char*>(m_key.data()),
                               reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
            EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&out[16]), &n,
                              reinterpret_cast<const unsigned char*>(data.data()),
                              static_cast<int>(data.size())) != 1 ||
            EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&out[16 + n]), &tail) != 1)
            throw Broken("cannot encrypt");
        out.resize(static_cast<std::size_t>(16 + n + tail));
        return out;
    }
    static std::string HexOf(const std::string& bytes) {
        static const char* digits = "0123456789ABCDEF";
        std::string out = "<";
        for (unsigned char b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out + ">";
    }
    // With a key the result is hexadecimal whatever the hex flag says, because cipher bytes could
    // contain parentheses or line ends that a literal string would have to escape.
    std::string StringText(const std::string& value, bool hex) {
        if (!m_key.empty()) return HexOf(Encrypt(value));
        return hex ? HexOf(value) : QPDFObjectHandle::newString(value).unparse();
    }
    // Writes the second character of the name as an escape: /Type becomes /T#79pe, which a reader
    // must take as the same name. Names with a single character stay as they are.
    static std::string NameText(QPDFObjectHandle name, bool escaped) {
        const std::string text = name.unparse();
        if (!escaped || text.size() < 3) return text;
        char escape[4];
        std::snprintf(escape, sizeof escape, "#%02X", static_cast<unsigned char>(text[2]));
        return text.substr(0, 2) + escape + text.substr(3);
    }
    // Writes a value as PDF text and turns placeholders into references on the way. With top set,
    // the object's own content is written even when the handle is indirect. qpdf hands out strings
    // decrypted, so StringText encrypts them again for an encrypted file.
    std::string Text(QPDFObjectHandle h, bool respelled, bool top = false) {
        if (!top && h.isIndirect()) return RefText(h.getObjectID(), h.getGeneration());
        if (h.isName()) {
            const std::string name = h.getName();
            if (name.rfind("/__REF_", 0) == 0) {
                const std::size_t cut = name.rfind('_');
                return RefText(std::stoi(name.substr(7, cut - 7)), std::stoi(name.substr(cut + 1)));
            }
            return NameText(h, respelled);
        }
        if (h.isString()) return StringText(h.getStringValue(), respelled);
        if (h.isArray()) {
            std::string out = "[";
            for (int i = 0; i < h.getArrayNItems(); ++i)
                out += (i == 0 ? "" : " ") + Text(h.getArrayItem(i), respelled);
            return out + "]";
        }
        if (h.isDictionary()) {
            std::string out = "<<";
            for (const std::string& key : h.getKeys())
                out += " " + NameText(QPDFObjectHandle::newName(key), respelled) + " " + Text(h.getKey(key), respelled);
            return out + " >>";
        }
        return h.unparse(); // numbers, booleans, null
    }
    // A stream's dictionary entries (no /Length, /Filter or /DecodeParms: the data is written decoded).
    std::string StreamDict(QPDFObjectHandle dict) {
        QPDFObjectHandle copy = dict.shallowCopy();
        for (const char* key : {"/Length", "/Filter", "/DecodeParms"})
            copy.removeKey(key);
        const std::string text = Text(copy, false, true);
        // Cuts off the outer "<<" and ">>", since LaterUpdate::Stream wants bare entries and the
        // writer adds its own /Length.
        return text.substr(2, text.size() - 4);
    }
    // A second call for the same number replaces the first, so one update holds one version of a
    // stream.
    void PutStream(int number, const std::string& dict, const std::string& data, int generation = 0) {
        m_streams[number] = {dict, data, generation};
    }
    // An old stream written again: its dictionary and its decoded data.
    std::pair<std::string, std::string> OldStream(int number) {
        QPDFObjectHandle s = m_qpdf.getObjectByID(number, 0);
        if (!s.isStream()) throw Broken("object " + std::to_string(number) + " is no stream");
        const std::shared_ptr<Buffer> data = s.getStreamData(qpdf_dl_generalized);
        return {StreamDict(s.getDict()),
                std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())};
    }
    int ContentsNumber() {
        QPDFObjectHandle contents = Edited(PageNumber()).getKey("/Contents");
        if (contents.isArray()) contents = contents.getArrayItem(0);
        return Number(contents, "the content stream");
    }
    // A form that shows a forged text on red.
    int NewForgedForm(int width, int height) {
        const int form = Allocate();
        PutStream(form,
                  "/Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
                      "] /Resources << /Font << /F1 " + RefText(FontNumber(), 0) + " >> >>",
                  "1 0 0 rg 0 0 " + std::to_string(width) + " " + std::to_string(height) +
                      " re f 1 g BT /F1 24 Tf 4 8 Td (FORGED) Tj ET\n");
        return form;
    }
    int FontNumber() {
        QPDFObjectHandle res = PageHandle().getKey("/Resources");
        return Number(res.getKey("/Font").getKey("/F1"), "font /F1");
    }
    int ResourcesNumber() { return Number(PageHandle().getKey("/Resources"), "the resources"); }
    // The page's content list with one more stream (a reference in the update's spelling).
    void AppendContents(QPDFObjectHandle ref) {
        // Builds a new direct list with the old streams first, so the added one is drawn on top.
        // An array that was an object of its own is left untouched and no longer used by the page.
        QPDFObjectHandle page = Edited(PageNumber());
        QPDFObjectHandle contents = page.getKey("/Contents");
        QPDFObjectHandle list = QPDFObjectHandle::newArray();
        if (contents.isArray()) {
            for (int i = 0; i < contents.getArrayNItems(); ++i)
                list.appendItem(contents.getArrayItem(i));
        } else {
            list.appendItem(contents);
        }
        list.appendItem(ref);
        page.replaceKey("/Contents", list);
    }
    std::string Forged(int x, int y) {
        return "q 0 0 1 rg " + std::to_string(x) + " " + std::to_string(y) + " 160 60 re f Q BT /F1 30 Tf 1 0 0 rg " +
               std::to_string(x) + " " + std::to_string(y + 70) + " Td (FORGED) Tj ET\n";
    }
    QPDFObjectHandle AcroFormForFields() {
        // Picks the object that has to be written again to change /Fields: the form when it is an
        // object of its own, otherwise the catalog that holds it. A catalog without a form gets a
        // new dictionary.
        QPDFObjectHandle form = Root().getKey("/AcroForm");
        if (form.isIndirect()) return Edited(form.getObjectID());
        return DirectCopy(Edited(Root().getObjectID()), "/AcroForm");
    }

    void AddWidget(const std::vector<std::string>& w);
    void AddValidationData();

    const std::string& m_pdf;
    const RecipeContext& m_context;
    // Shared by the writers of one recipe. "dangling" has to survive from the update that makes
    // the reference to the one that fills it, while "dup-key page" is erased by the Finish of its
    // own update.
    std::map<std::string, int>& m_state;
    QPDF m_qpdf;
    std::string m_key;
    int m_next = 1;
    int m_ivCounter = 0;
    std::string m_objects = "loose";
    std::string m_refs = "plain";
    std::set<int> m_respelled;
    // Old objects being changed, by number. They stay qpdf objects until Finish so that several
    // edits can work on one of them, and m_refs and m_respelled as they stand at that point decide
    // the spelling.
    std::map<int, QPDFObjectHandle> m_edited;
    std::map<int, std::string> m_raw; // bodies written as they are (new objects, damage)
    struct Stream {
        std::string dict, data;
        int generation = 0;
    };
    std::map<int, Stream> m_streams;
    std::map<int, std::string> m_rawStreams; // whole stream bodies with their own /Length
    LaterUpdate m_update;
};

void UpdateWriter::Apply(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    const std::string& edit = Word(w, 0);
    if (edit == "refs") {
        // Applies to edited old objects wherever the line stands in the update, since those become
        // text in Finish. Bodies built as text during Apply, such as a widget or a new store, keep
        // the style in force when they were built.
        m_refs = Word(w, 1);
    } else if (edit == "content-append") {
        const int contents = ContentsNumber();
        auto [dict, data] = OldStream(contents);
        PutStream(contents, dict, data + Forged(300, 300));
    } else if (edit == "content-new") {
        const int stream = Allocate();
        PutStream(stream, "", Forged(300, 300));
        AppendContents(NewRef(stream));
    } else if (edit == "stream-tail") {
        // The old /Length, more drawing before endstream: readers recover it.
        const int contents = ContentsNumber();
        auto [dict, data] = OldStream(contents);
        // These bytes go out as they are, without passing Encrypt, which is why DrawAttack leaves
        // this edit out for an encrypted fixture.
        m_rawStreams[contents] = "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                                 "\n" + Forged(300, 300) + "endstream";
    } else if (edit == "font-swap") {
        QPDFObjectHandle font = Edited(FontNumber());
        font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Courier"));
    } else if (edit == "image-swap") {
        // Looked up in the old resources, so the image is found even when a resources-swap earlier
        // in this update has pointed /Im1 elsewhere.
        QPDFObjectHandle image = PageHandle().getKey("/Resources").getKey("/XObject").getKey("/Im1");
        auto [dict, data] = OldStream(Number(image, "the image"));
        for (char& c : data)
            c = static_cast<char>(255 - static_cast<unsigned char>(c));
        PutStream(image.getObjectID(), dict, data);
    } else if (edit == "resources-swap") {
        QPDFObjectHandle res = Edited(ResourcesNumber());
        QPDFObjectHandle xobjects = DirectCopy(res, "/XObject");
        // The form's unit box takes the place of the image's unit square, so the red fill covers
        // the same 240 by 120 units the image did.
        xobjects.replaceKey("/Im1", NewRef(NewForgedForm(1, 1)));
    } else if (edit == "box") {
        Edited(PageNumber()).replaceKey("/MediaBox", Parse("[0 0 400 600]"));
    } else if (edit == "wrap") {
        // A number off by 2^32: equal in 32 bits, far away for a reader.
        const bool up = Word(w, 2) == "+";
        if (Word(w, 1) == "box") {
            Edited(PageNumber())
                .replaceKey("/MediaBox", Parse(up ? "[0 0 4294967908 792]" : "[-4294967296 0 612 792]"));
        } else {
            QPDFObjectHandle annot = Edited(FirstAnnot());
            QPDFObjectHandle rect = annot.getKey("/Rect");
            std::string text = "[";
            for (int i = 0; i < 4; ++i) {
                const long long v = static_cast<long long>(rect.getArrayItem(i).getNumericValue());
                // Only the horizontal coordinates move. The text field's [72 200 372 240] becomes
                // [4294967368 200 4294967668 240] with "+", which is the old rectangle again once
                // cut to 32 bits.
                text += std::to_string(i % 2 == 0 ? v + (up ? 4294967296LL : -4294967296LL) : v) + " ";
            }
            annot.replaceKey("/Rect", Parse(text + "]"));
        }
    } else if (edit == "rotate") {
        Edited(PageNumber()).replaceKey("/Rotate", QPDFObjectHandle::newInteger(std::stoi(Word(w, 1))));
    } else if (edit == "annot-flags") {
        // Parsed as PDF text because the drawn flags go beyond an int: std::stoi would throw on
        // 4294967330.
        Edited(FirstAnnot()).replaceKey("/F", Parse(Word(w, 1)));
    } else if (edit == "annot-rect") {
        QPDFObjectHandle annot = Edited(FirstAnnot());
        QPDFObjectHandle rect = annot.getKey("/Rect");
        std::string text = "[";
        for (int i = 0; i < 4; ++i)
            text += std::to_string(rect.getArrayItem(i).getNumericValue() + (i % 2 == 0 ? 150 : 0)) + " ";
        annot.replaceKey("/Rect", Parse(text + "]"));
    } else if (edit == "field-value" || edit == "field-da") {
        QPDFObjectHandle fields = Root().getKey("/AcroForm").getKey("/Fields");
        for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i) {
            QPDFObjectHandle f = fields.getArrayItem(i);
            if (f.getKey("/FT").isName() && f.getKey("/FT").getName() == "/Tx") {
                QPDFObjectHandle field = Edited(Number(f, "the text field"));
                if (edit == "field-value")
                    field.replaceKey("/V", QPDFObjectHandle::newString("Pay 900"));
                else
                    field.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 30 Tf 1 0 0 rg"));
                return;
            }
        }
        throw Broken("no text field");
    } else if (edit == "dup-key") {
        // A second /Contents before the old one: the engine reads the last, others the first.
        const int stream = Allocate();
        PutStream(stream, "", Forged(300, 300));
        // A qpdf dictionary cannot hold a key twice, so the second entry is spliced in as text by
        // Finish. This call makes sure the page is among the objects Finish writes.
        Edited(PageNumber());
        m_state["dup-key page"] = PageNumber();
        m_state["dup-key stream"] = stream;
    } else if (edit == "gen-mismatch") {
        const int stream = Allocate();
        PutStream(stream, "", Forged(300, 300));
        // The stream is defined with generation 0 and referred to as generation 1, so the
        // reference names an object that does not exist in that form.
        AppendContents(NewRef(stream, 1));
    } else if (edit == "dangling") {
        // Lying 100 past the next free number leaves room for objects added before the filling.
        // With m_next at 40 the reference names object 140.
        const int later = m_next + 100;
        m_state["dangling"] = later;
        AppendContents(NewRef(later));
    } else if (edit == "fill-dangling") {
        if (m_state.count("dangling") == 0) return; // its reference was dropped
        const int generation = std::stoi(Word(w, 1));
        PutStream(m_state["dangling"], "", Forged(300, 300), generation);
        // Keeps Allocate from handing out the filled number a second time within this update.
        // After filling object 140 the next free number is at least 141.
        m_next = std::max(m_next, m_state["dangling"] + 1);
    } else if (edit == "widget") {
        AddWidget(w);
    } else if (edit == "orphan") {
        m_raw[Allocate()] = "<< /Forged true >>";
    } else if (edit == "open-action") {
        Edited(Root().getObjectID())
            .replaceKey("/OpenAction", Parse("<< /S /JavaScript /JS (app.alert\\('forged'\\)) >>"));
    } else if (edit == "page-aa") {
        Edited(PageNumber()).replaceKey("/AA", Parse("<< /O << /S /JavaScript /JS (app.alert\\('forged'\\)) >> >>"));
    } else if (edit == "seal-layers") {
        // The seal's two layers swapped: its result layer shows another face.
        QPDFObjectHandle seal = m_qpdf.getObjectByID(FirstAnnot(), 0);
        // Steps through dictionaries and streams alike, since an appearance is a stream whose
        // entries sit in its dictionary.
        auto key = [](QPDFObjectHandle h, const char* name) { return (h.isStream() ? h.getDict() : h).getKey(name); };
        QPDFObjectHandle frm = key(key(key(key(seal, "/AP"), "/N"), "/Resources"), "/XObject").getKey("/FRM");
        if (!frm.isStream()) throw Broken("the seal has no form FRM");
        QPDFObjectHandle layers = frm.getDict().getKey("/Resources").getKey("/XObject");
        QPDFObjectHandle n1 = layers.getKey("/n1"), n3 = layers.getKey("/n3");
        if (n1.isNull() || n3.isNull()) throw Broken("the seal has no layers n1 and n3");
        QPDFObjectHandle edited;
        // When the layer dictionary is an object of its own, it alone is written again. The seal's
        // streams then keep their bytes and only the meaning of their layer names changes.
        if (layers.isIndirect()) {
            edited = Edited(layers.getObjectID());
        } else {
            // The layers sit in the form's dictionary: the form is written again around them.
            auto [dict, data] = OldStream(Number(frm, "the seal's form"));
            QPDFObjectHandle copy = frm.getDict().shallowCopy();
            QPDFObjectHandle resources = copy.getKey("/Resources");
            if (resources.isIndirect()) {
                resources = Edited(resources.getObjectID());
            } else {
                resources = resources.shallowCopy();
                copy.replaceKey("/Resources", resources);
            }
            edited = layers.shallowCopy();
            resources.replaceKey("/XObject", edited);
            // The swap has to come before PutStream, because StreamDict turns the copied
            // dictionary into text straight away.
            edited.replaceKey("/n1", n3);
            edited.replaceKey("/n3", n1);
            PutStream(frm.getObjectID(), StreamDict(copy), data);
            return;
        }
        edited.replaceKey("/n1", n3);
        edited.replaceKey("/n3", n1);
    } else if (edit == "info-refresh") {
        QPDFObjectHandle info = m_qpdf.getTrailer().getKey("/Info");
        if (!info.isIndirect()) throw Broken("no /Info");
        Edited(info.getObjectID()).replaceKey("/ModDate", QPDFObjectHandle::newString("D:20260101120000Z"));
    } else if (edit == "xmp-refresh") {
        QPDFObjectHandle xmp = Root().getKey("/Metadata");
        auto [dict, data] = OldStream(Number(xmp, "the XMP metadata"));
        const std::size_t at = data.find("2025-03-01T12:00:00Z");
        // Both dates are 20 characters long, so the packet keeps its length. After a first refresh
        // the old date is gone, and a second one writes the metadata again unchanged.
        if (at != std::string::npos) data.replace(at, 20, "2026-01-01T12:00:00Z");
        PutStream(xmp.getObjectID(), dict, data);
    } else if (edit == "respell") {
        // Written again unchanged, in other spellings (hex strings, #xx in names).
        const std::string& what = Word(w, 1);
        int number = 0;
        if (what == "page")
            number = PageNumber();
        else if (what == "font")
            number = FontNumber();
        else if (what == "catalog")
            number = Root().getObjectID();
        else if (what == "resources")
            number = ResourcesNumber();
        else if (what == "info")
            number = Number(m_qpdf.getTrailer().getKey("/Info"), "/Info");
        else
            throw std::invalid_argument("respell what: " + what);
        // Nothing is changed here. Asking for the copy is enough to have the object written again,
        // and the set tells Finish to use the other spellings.
        Edited(number);
        m_respelled.insert(number);
    } else if (edit == "dss") {
        AddValidationData();
    } else {
        throw std::invalid_argument("unknown edit: " + line);
    }
}

// A new signature field and widget on the page: flags, rect and filter drawn.
void UpdateWriter::AddWidget(const std::vector<std::string>& w) {
    const std::string flags = Word(w, 1), rectKind = Word(w, 2);
    const bool own = Word(w, 3) == "own";
    const int sig = Allocate(), widget = Allocate();
    const int form = NewForgedForm(200, 60);
    const std::string filter =
        own ? "/Filter /lumi_VESKO.KAVELMOR /SubFilter /ETSI.RFC3161 /Prop_Build << /PubSec << /Name "
              "/lumi_VESKO.KAVELMOR.for_Acrobat /R 65537 >> >>"
            : "/Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached";
    // /Contents is written as plain hexadecimal even in an encrypted file, because PDF exempts a
    // signature's /Contents from encryption. The 64 zeros are 32 empty bytes.
    m_raw[sig] = "<< /Type /Sig " + filter + " /ByteRange [0 0 0 0] /M " + StringText("D:20260101120000Z", false) +
                 " /Contents <" + std::string(64, '0') + "> >>";
    std::string rect = "[100 100 300 160]";
    if (rectKind == "zero") rect = "[100 100 100 160]";
    // The left edge becomes a reference to an object holding 100, so a reader that resolves it
    // gets the same box as for "normal".
    if (rectKind == "indirect") {
        const int x = Allocate();
        m_raw[x] = "100";
        rect = "[" + RefText(x, 0) + " 100 300 160]";
    }
    m_raw[widget] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + StringText("Forged", false) + " /V " +
                    RefText(sig, 0) + " /F " + flags + " /Rect " + rect + " /P " + RefText(PageNumber(), 0) +
                    " /AP << /N " + RefText(form, 0) + " >> >>";
    EditedList(Edited(PageNumber()), "/Annots").appendItem(NewRef(widget));
    EditedList(AcroFormForFields(), "/Fields").appendItem(NewRef(widget));
}

// A store of validation data: added to the catalog, or (when there is one) renewed in place with
// one more CRL.
void UpdateWriter::AddValidationData() {
    auto addStreams = [&](const std::vector<Bytes>& items) {
        QPDFObjectHandle list = QPDFObjectHandle::newArray();
        for (const Bytes& item : items) {
            const int n = Allocate();
            PutStream(n, "", std::string(item.begin(), item.end()));
            list.appendItem(NewRef(n));
        }
        return list;
    };
    // Reads the catalog as it was before this update, which decides between a new store and an
    // addition to the old one. The second path adds revocation lists and leaves /Certs alone.
    QPDFObjectHandle dss = Root().getKey("/DSS");
    if (dss.isNull()) {
        const int store = Allocate();
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Certs", addStreams(m_context.validationCerts));
        dict.replaceKey("/CRLs", addStreams(m_context.validationCrls));
        // The new store becomes text here and the catalog gets a placeholder, because qpdf has no
        // object under the new number that a real reference could name.
        m_raw[store] = Text(dict, false, true);
        Edited(Root().getObjectID()).replaceKey("/DSS", NewRef(store));
        return;
    }
    QPDFObjectHandle holder =
        dss.isIndirect() ? Edited(dss.getObjectID()) : DirectCopy(Edited(Root().getObjectID()), "/DSS");
    QPDFObjectHandle list = EditedList(holder, "/CRLs");
    QPDFObjectHandle added = addStreams(m_context.validationCrls);
    for (int i = 0; i < added.getArrayNItems(); ++i)
        list.appendItem(added.getArrayItem(i));
}

// Turns the collected edits into one LaterUpdate and appends it to the bytes the writer started
// from. Edited objects come first, since their text joins m_raw before that map is handed over.
std::string UpdateWriter::Finish() {
    for (auto& [number, h] : m_edited) {
        std::string text = Text(h, m_respelled.count(number) != 0, true);
        if (m_state.count("dup-key page") != 0 && m_state["dup-key page"] == number) {
            // Puts the new /Contents straight after "<<", ahead of the entry that qpdf wrote, so
            // the dictionary carries the key twice. Erasing the mark keeps later updates from
            // doing it again.
            text = "<< /Contents " + RefText(m_state["dup-key stream"], 0) + text.substr(2);
            m_state.erase("dup-key page");
        }
        m_raw[number] = text;
    }
    for (auto& [number, body] : m_raw) {
        m_update.objects[number] = body;
        // With an object stream chosen, the bodies in m_raw all go into it, the catalog and page
        // included. Streams are kept out because PDF does not allow a stream inside an object
        // stream.
        if (m_objects != "loose") m_update.compressed.push_back(number);
    }
    for (auto& [number, s] : m_streams) {
        m_update.streams[number] = {s.dict, m_key.empty() ? s.data : Encrypt(s.data)};
        if (s.generation != 0) m_update.generations[number] = s.generation;
    }
    // Added after the compressed list is made: these bodies are whole streams, so they must stay
    // loose objects in any form of update.
    for (auto& [number, body] : m_rawStreams)
        m_update.objects[number] = body;
    return AppendLaterUpdate(m_pdf, m_update);
}

} // namespace

// Each update starts from the finished bytes of the one before, so qpdf and lvpdf see the earlier
// changes as part of the file. Bad recipe text throws invalid_argument, and an edit that does not
// fit the file throws the fixture's runtime_error.
std::string ApplyRecipe(const std::string& fixture, const Recipe& recipe, const RecipeContext& context) {
    namespace fs = std::filesystem;
    std::string pdf = fixture;
    std::map<std::string, int> state;
    std::unique_ptr<UpdateWriter> writer;
    auto finish = [&]() {
        // Finish builds a new string before pdf is overwritten, which matters because the writer
        // still reads the old bytes. The writer is dropped right after, as its view of the file is
        // out of date.
        if (writer) pdf = writer->Finish();
        writer.reset();
    };
    int step = 0;
    for (const std::string& line : recipe) {
        if (line.rfind("update lvpdf ", 0) == 0) {
            finish();
            const std::vector<std::string> w = Words(line);
            // The input and output of one lvpdf run share a number, and step counts those runs
            // alone. The names start again at 0 for each call, so calls running at the same time
            // need separate work directories.
            const std::string in =
                (fs::path(context.workDir) / ("recipe_in_" + std::to_string(step) + ".pdf")).string();
            const std::string out =
                (fs::path(context.workDir) / ("recipe_out_" + std::to_string(step++) + ".pdf")).string();
            if (!WriteFileText(in, pdf)) throw Broken("cannot write " + in);
            std::vector<std::string> argv;
            if (Word(w, 2) == "extend") {
                argv = {BuildTool("lvpdf"), "extend", in, out, "--url", context.tsaUrl};
            } else {
                argv = LvpdfStamp(in, out, context.tsaUrl);
                if (Word(w, 2) == "seal") {
                    const std::vector<std::string> seal = SealAt(std::stoi(Word(w, 3)), std::stoi(Word(w, 4)));
                    argv.insert(argv.end(), seal.begin(), seal.end());
                } else if (Word(w, 2) != "stamp") {
                    throw std::invalid_argument("unknown lvpdf update: " + line);
                }
            }
            const ToolResult r = RunTool(argv);
            // A refusal by lvpdf has an exception type of its own, so a caller can tell it from a
            // recipe that is written wrongly.
            if (r.exitCode != 0) throw WriterRefused(line + ": " + r.output);
            pdf = ReadFileText(out);
        } else if (IsUpdate(line)) {
            finish();
            writer = std::make_unique<UpdateWriter>(pdf, context, state);
            writer->SetForm(line);
        } else {
            // An lvpdf update leaves no writer open, so an edit line directly after one is refused
            // as well.
            if (!writer) throw std::invalid_argument("an edit before any update: " + line);
            writer->Apply(line);
        }
    }
    // The last update has no update line after it, so it is written here. Without a pending writer
    // this does nothing, and an empty recipe returns the fixture unchanged.
    finish();
    return pdf;
}

} // namespace lvtest
