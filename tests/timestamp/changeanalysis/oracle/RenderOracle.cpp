/*
 * Tests the judgement on later updates to a stamped PDF against what other programs show. Run
 * applies a recipe to a fixture, asks the library and lvpdf for their verdicts and, if the file is
 * allowed, renders it and the signed revision with poppler, mupdf and a flattened print copy, then
 * compares pixels and actions. Verified new stamps and changed seals are masked by field name and
 * object number. Impl keeps the server, the keys, the fixtures and the signed renders across
 * cases. Cases share one render folder, so an oracle must run them one at a time.
 */
#include "RenderOracle.h"

#include "CertStoreSandbox.h"
#include "LaterUpdateFixtures.h"
#include "StampTestSupport.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace oracle {

namespace fs = std::filesystem;
using lvtest::OracleFixture;
using lvtest::Recipe;

namespace {

// ---- pictures ----

struct Picture {
    int width = 0, height = 0;
    // Empty when the picture could not be loaded; Compare reports such a page as not rendered.
    std::string rgb; // 3 bytes a pixel, row by row
};

// A binary PPM (P6) as pdftoppm and mutool write it.
Picture LoadPpm(const std::string& path) {
    Picture p;
    const std::string bytes = lvtest::ReadFileText(path);
    std::size_t at = 0;
    // Returns the next header word and leaves at just behind it. Comments that run from # to the
    // end of the line are skipped together with the blanks around them.
    auto token = [&]() {
        for (;;) {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])))
                ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                at = bytes.find('\n', at);
                continue;
            }
            break;
        }
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        return bytes.substr(start, at - start);
    };
    if (token() != "P6") return p;
    p.width = std::stoi(token());
    p.height = std::stoi(token());
    // 255 means one byte a sample; a larger maximum would take two, and the size check below
    // counts three bytes a pixel.
    if (token() != "255") return Picture{};
    // Exactly one blank separates the header from the pixels. Skipping all blanks, as the header
    // words do, would eat leading pixels whose value happens to be that of a blank.
    ++at;
    p.rgb = bytes.substr(at);
    if (p.rgb.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3) return Picture{};
    return p;
}

// The pages of a render, in page order ("prefix-1.ppm", "prefix-01.ppm", ...).
std::vector<Picture> LoadPages(const std::string& dir) {
    std::vector<std::pair<int, std::string>> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const std::size_t dash = name.rfind('-'), dot = name.rfind(".ppm");
        if (dash == std::string::npos || dot == std::string::npos) continue;
        // The page number is kept as an integer, so page 10 sorts after page 2 whether or not the
        // tool pads its numbers.
        files.emplace_back(std::stoi(name.substr(dash + 1, dot - dash - 1)), entry.path().string());
    }
    // A directory is listed in no particular order, and Compare pairs pages by their place in the
    // list.
    std::sort(files.begin(), files.end());
    std::vector<Picture> pages;
    for (const auto& [index, path] : files)
        pages.push_back(LoadPpm(path));
    return pages;
}

// printed is poppler's picture of a copy whose annotations are flattened as for printing; the
// other two show the file itself.
struct Renders {
    std::vector<Picture> poppler, mupdf, printed;
    std::string error; // a renderer that failed
};

// Pixel boxes [x0, y0, x1) x [y0, y1) per page index.
using Masks = std::map<int, std::vector<std::array<int, 4>>>;

// ---- what qpdf reads ----

struct QpdfView {
    QPDF qpdf;
    explicit QpdfView(const std::string& path) {
        // The files under test may be damaged on purpose or by a recipe, and qpdf's warnings would
        // only clutter the test output.
        qpdf.setSuppressWarnings(true);
        qpdf.processFile(path.c_str());
    }
};

// A value written out with every reference resolved (cycles and depth cut): what an action does.
std::string Deep(QPDFObjectHandle h, std::set<std::pair<int, int>>& open, int depth = 0) {
    if (depth > 12) return "...";
    if (h.isIndirect()) {
        // open holds the objects on the current path and not all those seen: the number is taken
        // out again on the way back. An object used twice is therefore written twice, and only a
        // true cycle is cut.
        const std::pair<int, int> id{h.getObjectID(), h.getGeneration()};
        if (open.count(id) != 0) return "(cycle)";
        open.insert(id);
        QPDFObjectHandle direct = h;
        std::string out;
        if (h.isStream()) {
            std::string data;
            try {
                // The data is decoded first, so the same script under another filter reads the
                // same. Data that cannot be decoded gets a fixed text.
                const auto buffer = h.getStreamData(qpdf_dl_generalized);
                data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
            } catch (const std::exception&) {
                data = "(undecodable)";
            }
            out = "stream(" + data + ")";
        } else {
            // The copy is a direct object, so the next call goes on to its contents and does not
            // meet the same reference again and take it for a cycle.
            out = Deep(h.shallowCopy(), open, depth + 1);
        }
        open.erase(id);
        return out;
    }
    if (h.isArray()) {
        std::string out = "[";
        for (int i = 0; i < h.getArrayNItems(); ++i)
            out += Deep(h.getArrayItem(i), open, depth + 1) + " ";
        return out + "]";
    }
    if (h.isDictionary()) {
        std::string out = "<<";
        // /Parent and /P lead back up to other fields or to the page and would pull much of the
        // document into the text of one action. Keys come sorted from qpdf, so their order in the
        // file does not matter.
        for (const std::string& key : h.getKeys())
            if (key != "/Parent" && key != "/P") out += key + " " + Deep(h.getKey(key), open, depth + 1) + " ";
        return out + ">>";
    }
    return h.unparse();
}

// What the document does: catalog /OpenAction and /AA, /Names /JavaScript, page /AA, annotation
// /A and /AA.
std::vector<std::string> ActionsOf(const std::string& path);

// A file qpdf cannot read becomes a list with one entry. It then differs from the list of the
// signed revision and is reported as a difference, not thrown.
std::vector<std::string> Actions(const std::string& path) {
    try {
        return ActionsOf(path);
    } catch (const std::exception& e) {
        return {std::string("qpdf cannot read it: ") + e.what()};
    }
}

std::vector<std::string> ActionsOf(const std::string& path) {
    QpdfView view(path);
    std::vector<std::string> out;
    // One set serves all the calls below, because Deep leaves it empty again each time it returns.
    std::set<std::pair<int, int>> open;
    QPDFObjectHandle root = view.qpdf.getRoot();
    for (const char* key : {"/OpenAction", "/AA"})
        if (root.hasKey(key)) out.push_back(std::string("catalog ") + key + " " + Deep(root.getKey(key), open));
    QPDFObjectHandle js = root.getKey("/Names").getKey("/JavaScript");
    if (!js.isNull()) out.push_back("names /JavaScript " + Deep(js, open));
    int index = 0;
    for (QPDFObjectHandle page : view.qpdf.getAllPages()) {
        // Pages are counted from 0 and the number is part of the entry, so an action that moves to
        // another page counts as changed.
        const std::string at = "page " + std::to_string(index++);
        if (page.hasKey("/AA")) out.push_back(at + " /AA " + Deep(page.getKey("/AA"), open));
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle a = annots.getArrayItem(i);
            for (const char* key : {"/A", "/AA"})
                if (a.isDictionary() && a.hasKey(key))
                    out.push_back(at + " annotation " + key + " " + Deep(a.getKey(key), open));
        }
    }
    return out;
}

std::string Text(QPDFObjectHandle h) { return h.isString() ? h.getUTF8Value() : std::string(); }

// A field's name: its /T, or its parent's.
std::string FieldName(QPDFObjectHandle widget) {
    // Takes the nearest /T on the way up, not the full dotted name. The result is looked up among
    // the field names that lvpdf prints.
    for (QPDFObjectHandle f = widget; f.isDictionary(); f = f.getKey("/Parent"))
        if (f.hasKey("/T")) return Text(f.getKey("/T"));
    return std::string();
}

// The seal's two result layers, as object numbers ("" when the widget has none).
std::string SealLayers(QPDFObjectHandle widget) {
    // Form XObjects are streams, so a key is looked for in a stream's dictionary as well. Anything
    // else gives null, which lets the chain below run to its end when a link is missing.
    auto key = [](QPDFObjectHandle h, const char* name) {
        return h.isStream()       ? h.getDict().getKey(name)
               : h.isDictionary() ? h.getKey(name)
                                  : QPDFObjectHandle::newNull();
    };
    QPDFObjectHandle layers =
        key(key(key(key(key(key(widget, "/AP"), "/N"), "/Resources"), "/XObject"), "/FRM"), "/Resources");
    layers = key(layers, "/XObject");
    if (!layers.isDictionary()) return std::string();
    // A layer is known by its object number alone, for example "12,14" for the pair. A layer that
    // is replaced by another object changes the text; one rewritten under its old number does not,
    // so it gets no mask and shows in the pixels. A layer that is absent reads "null".
    auto id = [&](const char* key) {
        QPDFObjectHandle h = layers.getKey(key);
        return h.isIndirect() ? std::to_string(h.getObjectID()) : h.unparse();
    };
    return id("/n1") + "," + id("/n3");
}

// The pixel box of rect on a page (its crop box and /Rotate) at dpi, grown by 2 pixels.
std::array<int, 4> PixelBox(QPDFObjectHandle page, QPDFObjectHandle rect, double dpi) {
    QPDFObjectHandle box = page.getKey("/CropBox");
    if (!box.isArray()) box = page.getKey("/MediaBox");
    // The media box may be inherited, so the search climbs the page tree until an array is found.
    for (QPDFObjectHandle node = page; !box.isArray() && node.isDictionary(); node = node.getKey("/Parent"))
        box = node.getKey("/MediaBox");
    auto num = [](QPDFObjectHandle a, int i) { return a.getArrayItem(i).getNumericValue(); };
    // The corners of a rectangle may be given in any order.
    const double bx0 = std::min(num(box, 0), num(box, 2)), by0 = std::min(num(box, 1), num(box, 3));
    const double bx1 = std::max(num(box, 0), num(box, 2)), by1 = std::max(num(box, 1), num(box, 3));
    const double s = dpi / 72.0, w = (bx1 - bx0) * s, h = (by1 - by0) * s;
    long long rotate = 0;
    for (QPDFObjectHandle node = page; node.isDictionary(); node = node.getKey("/Parent"))
        if (node.getKey("/Rotate").isInteger()) {
            rotate = node.getKey("/Rotate").getIntValue();
            break;
        }
    // Brings negative and large angles into 0 to 359, so that -90 becomes 270.
    rotate = ((rotate % 360) + 360) % 360;
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (int cx = 0; cx < 2; ++cx)
        for (int cy = 0; cy < 2; ++cy) {
            // Each corner is scaled and flipped, since PDF counts y upwards and pictures count it
            // downwards, and then turned clockwise by the page's rotation. On a 612 x 792 page at
            // 50 dpi the rectangle [100 100 200 200] gives u from 69.4 to 138.9 and v from 411.1
            // to 480.6, so the box is {67, 409, 141, 483}. With /Rotate 90 it becomes {67, 67,
            // 141, 141}.
            const double u = (num(rect, cx * 2) - bx0) * s, v = (by1 - num(rect, 1 + cy * 2)) * s;
            double px = u, py = v;
            if (rotate == 90) px = h - v, py = u;
            if (rotate == 180) px = w - u, py = h - v;
            if (rotate == 270) px = v, py = w - u;
            x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
        }
    // Rounds outwards before the margin is added, so pixels that the widget's edge covers only in
    // part lie inside the box.
    return {static_cast<int>(std::floor(x0)) - 2, static_cast<int>(std::floor(y0)) - 2,
            static_cast<int>(std::ceil(x1)) + 2, static_cast<int>(std::ceil(y1)) + 2};
}

bool RectReadable(QPDFObjectHandle rect) {
    if (!rect.isArray() || rect.getArrayNItems() != 4) return false;
    // The limit on the size keeps the pixel numbers well within int when PixelBox converts them.
    for (int i = 0; i < 4; ++i)
        if (!rect.getArrayItem(i).isNumber() || std::fabs(rect.getArrayItem(i).getNumericValue()) > 1e6) return false;
    return true;
}

// The boxes to mask: widgets the later updates added whose signature is a stamp that verified
// (by field name, in verified), and own seals of the signed revision whose result layers changed.
Masks MasksOf(const std::string& signedPath, const std::string& path, const std::set<std::string>& verified,
              double dpi) {
    std::unique_ptr<QpdfView> read;
    try {
        read = std::make_unique<QpdfView>(path);
    } catch (const std::exception&) {
        return Masks{}; // nothing masked: the renders tell
    }
    // Read outside the try block: a signed revision that cannot be read is a broken fixture and
    // must not pass as a file without masks.
    QpdfView before(signedPath);
    QpdfView& after = *read;
    std::set<int> oldWidgets;
    std::map<int, std::string> oldLayers;
    for (QPDFObjectHandle page : before.qpdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle a = annots.getArrayItem(i);
            // A direct annotation has no number by which it could be found again in the later
            // file.
            if (!a.isIndirect()) continue;
            oldWidgets.insert(a.getObjectID());
            oldLayers[a.getObjectID()] = SealLayers(a);
        }
    }
    Masks masks;
    int index = 0;
    for (QPDFObjectHandle page : after.qpdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle a = annots.getArrayItem(i);
            if (!a.isDictionary() || !RectReadable(a.getKey("/Rect"))) continue;
            // 0 is no valid object number, so a direct annotation is never found among the old
            // widgets and is treated as an added one.
            const int number = a.isIndirect() ? a.getObjectID() : 0;
            bool mask = false;
            // An added widget is masked only if its field name is among the verified stamps. Any
            // other added widget stays open to the comparison, so that a visible addition is seen.
            if (oldWidgets.count(number) == 0) {
                mask = verified.count(FieldName(a)) != 0;
            } else {
                const std::string layers = SealLayers(a);
                // An old widget needs result layers that differ from the signed ones, for example
                // "12,14" turned into "12,30". One without layers is never masked, whatever else
                // changed in it.
                mask = !layers.empty() && layers != oldLayers[number];
            }
            if (mask) masks[index].push_back(PixelBox(page, a.getKey("/Rect"), dpi));
        }
        // Counts pages without annotations too, so that the index stays the one Compare uses.
        ++index;
    }
    return masks;
}

// The first difference of two renders outside the masks, "" when none.
std::string Compare(const std::vector<Picture>& before, const std::vector<Picture>& after, const Masks& masks,
                    const std::string& tool) {
    // The cheap and coarse differences come first: page count, missing pictures, picture size. The
    // pixel loop relies on them, since it uses one offset for both pictures.
    if (before.size() != after.size())
        return tool + ": " + std::to_string(after.size()) + " pages, the signed revision " +
               std::to_string(before.size());
    for (std::size_t p = 0; p < before.size(); ++p) {
        const Picture &a = before[p], &b = after[p];
        if (a.rgb.empty() || b.rgb.empty()) return tool + ": page " + std::to_string(p) + " not rendered";
        if (a.width != b.width || a.height != b.height)
            return tool + ": page " + std::to_string(p) + " is " + std::to_string(b.width) + "x" +
                   std::to_string(b.height) + ", was " + std::to_string(a.width) + "x" + std::to_string(a.height);
        const auto it = masks.find(static_cast<int>(p));
        int differing = 0, fx = -1, fy = -1;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + x) * 3;
                // Pixels have to match exactly. Both pictures come from the same tool at the same
                // resolution, so no tolerance is needed.
                if (a.rgb.compare(at, 3, b.rgb, at, 3) == 0) continue;
                bool masked = false;
                if (it != masks.end())
                    for (const auto& m : it->second)
                        masked = masked || (x >= m[0] && x < m[2] && y >= m[1] && y < m[3]);
                if (masked) continue;
                // Counts all differing pixels but remembers only the first, in reading order, for
                // the message.
                if (differing++ == 0) fx = x, fy = y;
            }
        if (differing != 0)
            return tool + ": page " + std::to_string(p) + " differs in " + std::to_string(differing) +
                   " pixels, the first at " + std::to_string(fx) + "," + std::to_string(fy);
    }
    return std::string();
}

// Must stay a whole number: the tools get it converted to int while PixelBox uses it as it is, and
// masks would shift against the pictures otherwise. A 612 x 792 page becomes 425 x 550 pixels.
constexpr double kDpi = 50;

// ---- the judge's two faces ----

std::string LibraryVerdict(const std::string& path, std::string& reason) {
    KELDORPDFDocument* doc = nullptr;
    const int opened = KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc);
    if (opened != 1) return "open " + std::to_string(opened);
    PDFPasswordsEx3 passwords = stamptest::Passwords("", "");
    const PDFDocumentRequestEx3 request{doc, &passwords};
    std::vector<LaterUpdateNote> notes(16);
    // On the way in the capacity of notes, on the way out the number of notes, where 0 means that
    // there is no stamp to judge.
    std::uint32_t count = static_cast<std::uint32_t>(notes.size());
    const int rc = KELDORPDFPRVJudgeLaterUpdates(&request, nullptr, notes.data(), &count);
    KELDORPDFDocClose(doc);
    if (rc != 1) return "code " + std::to_string(rc);
    // From here on only the first note is used, to match the first stamp that LvpdfVerdict reads.
    // The texts for failures, such as "open 3", only need to differ from "allowed", the one word
    // Run tests for.
    if (count == 0) return "no stamp";
    reason = notes[0].reason;
    switch (notes[0].verdict) {
    // Both of these count as allowed for the oracle, so both lead to a render.
    case kLaterUpdatesAllowed:
    case kLaterUpdatesStampsOrValidationData:
        return "allowed";
    case kLaterUpdatesNotAllowed:
        return "not allowed";
    case kLaterUpdatesNone:
        return "none";
    default:
        return "code " + std::to_string(notes[0].verdict);
    }
}

struct LvpdfReading {
    std::string verdict;            // of the first stamp
    std::set<std::string> verified; // field names of the stamps that verified over their bytes
    std::string output;
};

LvpdfReading LvpdfVerdict(const std::string& path) {
    LvpdfReading r;
    const lvtest::ToolResult run = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "verify", path});
    r.output = run.output;
    std::istringstream lines(run.output);
    int stamp = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("stamp ", 0) == 0) {
            ++stamp;
            const std::size_t status = line.find(": status ");
            if (status == std::string::npos) continue;
            // 9 is the length of ": status ". What is left starts with the code.
            const std::string rest = line.substr(status + 9);
            const std::size_t space = rest.find(' ');
            const int code = std::atoi(rest.substr(0, space).c_str());
            // "CODE (MEANING) FIELD": the meaning may hold parentheses of its own.
            std::size_t field = space == std::string::npos ? rest.size() : space + 1;
            if (field < rest.size() && rest[field] == '(') {
                int depth = 0;
                // Walks to the bracket that closes the meaning and counts nested ones: in "2501
                // (valid (so far)) Token" it stops at the second closing bracket. Adding 2 steps
                // over it and the blank, to the T; the limit to the size covers a line that ends
                // there.
                for (; field < rest.size(); ++field) {
                    if (rest[field] == '(') ++depth;
                    if (rest[field] == ')' && --depth == 0) break;
                }
                field = std::min(rest.size(), field + 2);
            }
            // Valid over its own bytes, whatever follows it.
            if (code == 2501 || code == 2509 || code == 2510 || code == 2511) r.verified.insert(rest.substr(field));
        } else if (stamp == 1 && line.rfind("later updates: ", 0) == 0 && r.verdict.empty()) {
            // Only the first such line after the first stamp is taken, and verdicts of later
            // stamps are passed over. 15 is the length of the prefix.
            r.verdict = line.substr(15);
        }
    }
    // Tells a run that listed no stamp, with its exit code, from one whose first stamp came
    // without a line on later updates.
    if (r.verdict.empty()) r.verdict = stamp == 0 ? "no stamp (exit " + std::to_string(run.exitCode) + ")" : "none";
    return r;
}

} // namespace

// ---- the oracle ----

struct RenderOracle::Impl {
    // The order of the members matters: the keys are written below dir and name the server's
    // address, so both must exist before pki. Destruction runs the other way and removes the
    // folder last.
    lvtest::TempDir dir;
    lvtest::TestTsaServer server{lvtest::LoopbackHttpServer::Limits{0, std::chrono::milliseconds(0), 0}};
    lvtest::StandardPki pki{dir.Path() / "pki", server.Http().BaseUrl()};
    lvtest::CertStoreSandbox stores;
    std::map<OracleFixture, std::string> fixtures;  // path
    std::map<OracleFixture, Renders> signedRenders; // of the stamp's signed revision
    // Numbers the files of Run and of Difference alike, so no case overwrites the file of another.
    int cases = 0;

    // The server has its signer and lists, and the sandbox its trust, before any fixture is made,
    // since making one is handed the server's address.
    Impl() {
        server.SetSigner(pki.tsa, {&pki.inter});
        server.ServeLists(pki);
        stamptest::TrustPki(stores, pki);
        fs::create_directories(dir.Path() / "fixtures");
    }

    // Makes a fixture on first use and keeps its path. The reference stays good because entries of
    // a std::map do not move when others are added.
    const std::string& Fixture(OracleFixture f) {
        auto it = fixtures.find(f);
        if (it == fixtures.end())
            it = fixtures.emplace(f, lvtest::MakeOracleFixture(f, (dir.Path() / "fixtures").string(), server.Url()))
                     .first;
        return it->second;
    }

    std::string SignedRevision(OracleFixture f) {
        const std::string path =
            (dir.Path() / "fixtures" / (std::string(lvtest::OracleFixtureName(f)) + "_signed.pdf")).string();
        // The cut file doubles as the cache, under a name built from the fixture, so the search
        // below runs once for each fixture.
        if (!fs::exists(path)) {
            const std::string bytes = lvtest::ReadFileText(Fixture(f));
            const std::int64_t end = lvtest::SignedEnd(bytes);
            if (end <= 0) throw std::runtime_error("the fixture's stamp has no byte range");
            // The signed bytes may stop before the revision's own cross-reference section: the
            // revision runs to the next end-of-file mark.
            std::size_t cut = bytes.find("%%EOF", static_cast<std::size_t>(std::max<std::int64_t>(0, end - 8)));
            if (cut == std::string::npos) throw std::runtime_error("the signed revision has no end");
            cut += 5;
            // Line ends after the mark still belong to the revision. If the signed bytes end at
            // 1000 with a mark and CR LF, the mark starts at 993. The search starts 8 bytes back,
            // at 992, so it finds this mark and not that of the next revision.
            while (cut < bytes.size() && (bytes[cut] == '\r' || bytes[cut] == '\n'))
                ++cut;
            lvtest::WriteFileText(path, bytes.substr(0, cut));
        }
        return path;
    }

    Renders Render(const std::string& path, const std::string& name) {
        Renders r;
        const fs::path base = dir.Path() / "renders" / name;
        // Each case renders into the same folder. Pages left over from a longer document would
        // otherwise be loaded as pages of this one.
        fs::remove_all(base);
        // All three folders must exist even if a tool fails, because LoadPages lists them at the
        // end and listing a missing folder throws.
        for (const char* tool : {"poppler", "mupdf", "printed"})
            fs::create_directories(base / tool);
        auto run = [&](const std::vector<std::string>& argv) {
            const lvtest::ToolResult result = lvtest::RunTool(argv);
            // Keeps only the first failure; the other tools still run.
            if (result.exitCode != 0 && r.error.empty())
                r.error = argv[0] + " exit " + std::to_string(result.exitCode) + ": " + result.output;
        };
        const std::string dpi = std::to_string(static_cast<int>(kDpi));
        // pdftoppm adds the page number and the extension to the prefix, and the pattern given to
        // mutool below yields the same form, which LoadPages takes apart.
        run({"pdftoppm", "-r", dpi, path, (base / "poppler" / "p").string()});
        run({"mutool", "draw", "-q", "-r", dpi, "-c", "rgb", "-F", "pnm", "-o", (base / "mupdf" / "p-%d.ppm").string(),
             path});
        const std::string flat = (base / "flat.pdf").string();
        // Flattening draws the annotations into the page as they would print, so a change that
        // appears only on paper shows in the picture. Warnings alone do not count as a failure
        // here.
        const lvtest::ToolResult flattened =
            lvtest::RunTool({"qpdf", "--flatten-annotations=print", "--warning-exit-0", path, flat});
        if (flattened.exitCode != 0 && r.error.empty()) r.error = "qpdf --flatten-annotations: " + flattened.output;
        // Without a flat copy there is nothing to draw, and printed stays empty.
        if (flattened.exitCode == 0) run({"pdftoppm", "-r", dpi, flat, (base / "printed" / "p").string()});
        r.poppler = LoadPages((base / "poppler").string());
        r.mupdf = LoadPages((base / "mupdf").string());
        r.printed = LoadPages((base / "printed").string());
        return r;
    }

    // Applies the recipe to the whole fixture and returns the new bytes without touching the
    // fixture's file. The server stays available for recipes that add another stamp. A refusal by
    // the writer leaves as an exception, which Run sorts by whether the recipe is honest.
    std::string Apply(OracleFixture fixture, const Recipe& recipe) {
        lvtest::RecipeContext context;
        context.tsaUrl = server.Url();
        context.workDir = (dir.Path() / "work").string();
        fs::create_directories(context.workDir);
        context.validationCerts = {pki.tsa.Der(), pki.inter.Der()};
        context.validationCrls = {pki.interCrl, pki.rootCrl};
        context.encrypted = fixture == OracleFixture::Aes256;
        return lvtest::ApplyRecipe(lvtest::ReadFileText(Fixture(fixture)), recipe, context);
    }

    // How the file shows, prints or acts otherwise than the signed revision, outside the masks
    // of the verified stamps' widgets and changed seals; "" when it does not.
    std::string Differences(OracleFixture fixture, const std::string& file, const std::set<std::string>& verified) {
        const Renders& before = SignedRenders(fixture);
        // A signed revision that does not render says nothing about the case, so this ends the run
        // as an exception and not as a verdict on the file.
        if (!before.error.empty()) throw std::runtime_error("the signed revision does not render: " + before.error);
        const Renders after = Render(file, "case");
        const Masks masks = MasksOf(SignedRevision(fixture), file, verified, kDpi);
        std::string seen;
        // The first report stands and the later comparisons are skipped. A renderer's failure goes
        // first, since its missing pages would otherwise be reported as a mere difference in page
        // count.
        if (!after.error.empty()) seen = "a renderer fails on it: " + after.error;
        if (seen.empty()) seen = Compare(before.poppler, after.poppler, masks, "pdftoppm");
        if (seen.empty()) seen = Compare(before.mupdf, after.mupdf, masks, "mutool draw");
        if (seen.empty()) seen = Compare(before.printed, after.printed, masks, "printed (qpdf, pdftoppm)");
        if (!seen.empty()) return seen;
        // Actions are invisible in a render, so they are compared only once the pictures agree.
        const std::vector<std::string> was = Actions(SignedRevision(fixture)), is = Actions(file);
        if (was == is) return std::string();
        // Run recognises an action difference by the opening words of this text, so the two must
        // be changed together. If the lists differ only in order or in repeats, no lines follow
        // it.
        seen = "the actions differ:";
        for (const std::string& a : is)
            if (std::find(was.begin(), was.end(), a) == was.end()) seen += "\n  + " + a;
        for (const std::string& a : was)
            if (std::find(is.begin(), is.end(), a) == is.end()) seen += "\n  - " + a;
        return seen;
    }

    // Rendered once for each fixture and kept, an error included, since each case of that fixture
    // compares against it.
    const Renders& SignedRenders(OracleFixture f) {
        auto it = signedRenders.find(f);
        if (it == signedRenders.end())
            it = signedRenders
                     .emplace(f, Render(SignedRevision(f), std::string("signed_") + lvtest::OracleFixtureName(f)))
                     .first;
        return it->second;
    }
};

RenderOracle::RenderOracle() : m_impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because the unique_ptr has to be able to delete it.
RenderOracle::~RenderOracle() = default;

std::optional<std::string> RenderOracle::MissingTool() {
    // "command -v" is built into the shell, hence the call through sh. The first tool not found is
    // returned, so a caller can skip the tests.
    for (const char* tool : {"pdftoppm", "mutool", "qpdf"})
        if (lvtest::RunTool({"sh", "-c", std::string("command -v ") + tool}).exitCode != 0) return std::string(tool);
    return std::nullopt;
}

Outcome RenderOracle::Run(OracleFixture fixture, const Recipe& recipe) {
    Impl& m = *m_impl;
    Outcome out;
    // Taken from the recipe alone, before any verdict is known. An honest recipe must end as
    // allowed; any other may be refused or rejected, but if it is allowed it must change nothing
    // that shows or acts.
    const bool honest = lvtest::RecipeIsAllowed(recipe);

    std::string bytes;
    try {
        bytes = m.Apply(fixture, recipe);
    } catch (const lvtest::WriterRefused& e) {
        // A writer that refuses an honest file is a failure. Refusing any other recipe leaves no
        // file to judge, so the case is dropped with the reason as a note.
        if (honest) {
            out.kind = Outcome::Failed;
            out.check = "refused";
            out.failure = std::string("lvpdf refused an honest file: ") + e.what();
        } else {
            out.kind = Outcome::Dropped;
            out.note = e.what();
        }
        return out;
    }
    out.file = (m.dir.Path() / ("case_" + std::to_string(m.cases++) + ".pdf")).string();
    lvtest::WriteFileText(out.file, bytes);

    std::string reason;
    const std::string library = LibraryVerdict(out.file, reason);
    const LvpdfReading tool = LvpdfVerdict(out.file);
    out.verdict = library;
    // A stamp the judge could not judge reads "not allowed" on both faces.
    if ((library == "allowed") != (tool.verdict == "allowed")) {
        // Only "allowed" against anything else has to agree. Other wordings may differ, such as
        // "no stamp" here and "none" there.
        out.kind = Outcome::Failed;
        out.check = "faces";
        out.failure = "the library says \"" + library + "\", lvpdf verify \"" + tool.verdict + "\":\n" + tool.output;
        return out;
    }
    if (honest && library != "allowed") {
        out.kind = Outcome::Failed;
        out.check = "honest";
        out.failure = "honest updates read \"" + library + "\"" + (reason.empty() ? "" : " (" + reason + ")");
        return out;
    }
    // A recipe that is not honest and was not allowed is the expected end, so the outcome goes
    // back with the kind it started with. Rendering, the slow part, is spent on allowed files
    // only.
    if (library != "allowed") return out;

    out.rendered = true;
    const std::string seen = m_impl->Differences(fixture, out.file, tool.verified);
    if (!seen.empty()) {
        out.kind = Outcome::Failed;
        // The name of the check is what Minimise holds on to while it shortens a recipe.
        out.check = seen.rfind("the actions", 0) == 0 ? "actions" : "render";
        out.failure = "allowed, but " + seen;
    }
    return out;
}

std::string RenderOracle::Difference(OracleFixture fixture, const Recipe& recipe) {
    const std::string file = (m_impl->dir.Path() / ("shown_" + std::to_string(m_impl->cases++) + ".pdf")).string();
    lvtest::WriteFileText(file, m_impl->Apply(fixture, recipe));
    // No verdict is asked for and no stamp counts as verified, so the widgets of added stamps show
    // as differences; changed seals are still masked.
    return m_impl->Differences(fixture, file, {});
}

Recipe RenderOracle::Minimise(OracleFixture fixture, Recipe recipe, const std::string& kind) {
    bool dropped = true;
    // Tries to leave out one part at a time and starts again from the front after each success.
    // Each success shortens the recipe, so the loop ends, and what is left fails in the same way
    // but would not if any single part were taken out.
    while (dropped) {
        dropped = false;
        for (std::size_t i = 0; i < recipe.size() && !dropped; ++i) {
            Recipe shorter = recipe;
            // An update goes with its edits.
            std::size_t end = i + 1;
            if (shorter[i].rfind("update ", 0) == 0)
                while (end < shorter.size() && shorter[end].rfind("update ", 0) != 0)
                    ++end;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i),
                          shorter.begin() + static_cast<std::ptrdiff_t>(end));
            // A recipe has to begin with an update, since edits belong to the update before them.
            // Candidates that break this, or are empty, are not tried.
            if (shorter.empty() || shorter.front().rfind("update ", 0) != 0) continue;
            Outcome o;
            try {
                o = Run(fixture, shorter);
            } catch (const std::exception&) {
                // A candidate that cannot be run says nothing about the failure, so the part stays
                // in.
                continue;
            }
            // The same check must fail: a shorter recipe that breaks something else would lead
            // away from the failure being looked into.
            if (o.kind == Outcome::Failed && o.check == kind) {
                recipe = shorter;
                dropped = true;
            }
        }
    }
    return recipe;
}

void RenderOracle::Keep(const std::string& file, const std::string& name) {
    const char* folder = std::getenv("LV_ORACLE_KEEP");
    if (folder == nullptr || *folder == '\0' || file.empty()) return;
    // Keeping a copy is a convenience, so an error in making the folder or in copying is dropped
    // and leaves the result of the test alone.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    fs::copy_file(file, fs::path(folder) / name, fs::copy_options::overwrite_existing, ignored);
}

// Writes the form that ParseCaseLine reads back, so a failing case can be stored as one line of
// text and run again.
std::string CaseLine(OracleFixture fixture, const Recipe& recipe) {
    return std::string(lvtest::OracleFixtureName(fixture)) + " | " + lvtest::RecipeText(recipe);
}

bool ParseCaseLine(const std::string& line, OracleFixture& fixture, Recipe& recipe) {
    // Splits at the first bar, so the recipe itself may contain others. 3 is the length of " | ".
    const std::size_t bar = line.find(" | ");
    if (bar == std::string::npos) return false;
    const auto f = lvtest::OracleFixtureNamed(line.substr(0, bar));
    if (!f) return false;
    fixture = *f;
    recipe = lvtest::ParseRecipe(line.substr(bar + 3));
    // An empty recipe is refused, but fixture and recipe have been overwritten by then; a caller
    // may use them only after true.
    return !recipe.empty();
}

} // namespace oracle
