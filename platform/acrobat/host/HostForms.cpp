// The "Forms" table (form-field handles, text attributes, borders, a text layout service, page
// to form) and the page-content tables "PDFEditRead" / "PDFEditWrite": a small element model
// (text runs, paths, images, forms, each with a matrix and a clip) read from a form's content
// and written back as a new form with merged resources.
//
// Records live until the process ends (release only counts down): they are small and a
// released record may still be named by a plug-in's copy.
#include "HostState.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <cstring>
#include <sstream>

namespace host {
// Lays out field text as appearance streams and turns a form's content into editable records and
// back again. ContentFromForm lets a Reader break a stream into text, path, image and form
// elements; the element calls inspect or change them, or add new ones; ContentToForm has
// WriteElement print each element in list order, with Merged settling the resource names. The
// handles given out are plain pointers to these records, and one element or clip may be shared by
// several owners, so a change shows wherever it is used. Keep owns the records, and the pointers
// between them own nothing.
struct HostFieldRec {
    CosObj field;
};
// Made by NewLayout with a rectangle and a document; stream stays uninitialised until LayoutText
// has run.
struct HostLayoutRec {
    FixedRect rect{};
    HostDocRec* doc = nullptr;
    QPDFObjectHandle stream;
};
struct HostEditRec {
    // Decides which of the fields below mean anything. Check compares it before a handle is used
    // as a given kind.
    enum Kind { kContent, kElement, kClip, kColourSpace } kind = kElement;
    // For elements: 1 text, 2 path, 3 image, 4 form. Other kinds keep 0.
    std::int32_t type = 0; // element type
    // Takes the element's own coordinates to those of the whole form. Text leaves it at the
    // identity, because its runs carry their full matrices themselves.
    double m[6] = {1, 0, 0, 1, 0, 0};
    // Null means unclipped. The record may be shared with other elements.
    HostEditRec* clip = nullptr;
    std::vector<HostEditRec*> children; // content, clip, group
    struct Run {
        // Text matrix and surrounding matrix already multiplied, so a run can be placed without
        // knowing what came before it.
        double m[6];
        std::string font; // resource name
        double size = 0;
        std::string bytes;
    };
    std::vector<Run> runs;
    struct Seg {
        // 0 move, 1 line, 2 curve, 4 close, 5 rectangle, with 2, 2, 6, 0 and 4 numbers in v.
        // Reader and AddSegment keep to these counts, and Segments indexes v relying on them.
        int op;
        std::vector<double> v;
    };
    std::vector<Seg> segs;
    // Reader puts the operator that painted the path here; a path from NewPath keeps n and paints
    // nothing.
    std::string paint = "n"; // path painting operator
    // Ready-made content text, one operator to a line, which WriteElement copies out unchanged.
    std::string colour;      // colour operators in effect
    // Kept without the leading slash.
    std::string name;        // XObject name, or colour-space name
    QPDFObjectHandle object; // XObject
    // The document that object and resources belong to. Merged compares it with the target to
    // decide whether a copy is needed.
    HostDocRec* doc = nullptr;
    QPDFObjectHandle resources; // where names resolve
};
} // namespace host

namespace acrohost {
namespace {
using namespace host;

template <typename T>
T* Keep(std::unique_ptr<T> p) {
    // There is one arena for each record type. The shared_ptr<void> remembers how to delete the
    // real type, so the records are destroyed properly at exit.
    static std::vector<std::shared_ptr<void>> arena;
    T* out = p.get();
    arena.push_back(std::shared_ptr<T>(std::move(p)));
    return out;
}
EditObject NewEdit(HostEditRec::Kind kind, std::int32_t type = 0) {
    auto e = std::make_unique<HostEditRec>();
    e->kind = kind;
    e->type = type;
    return Keep(std::move(e));
}
// Raises on null or on the wrong kind, and otherwise hands the same pointer back so that calls can
// be chained.
EditObject Check(EditObject e, HostEditRec::Kind kind) {
    if (e == nullptr || e->kind != kind) Raise(kErrBadParameter);
    return e;
}

// Fixed is 16.16: 98304 stands for 1.5. Fx goes the other way and rounds to the nearest step.
double D(Fixed f) { return f / 65536.0; }
Fixed Fx(double d) { return static_cast<Fixed>(std::lround(d * 65536.0)); }
void ToFixed(const double m[6], FixedMatrix* out) {
    if (out == nullptr) Raise(kErrBadParameter);
    *out = FixedMatrix{Fx(m[0]), Fx(m[1]), Fx(m[2]), Fx(m[3]), Fx(m[4]), Fx(m[5])};
}
void FromFixed(const FixedMatrix* in, double m[6]) {
    if (in == nullptr) Raise(kErrBadParameter);
    // The translation is held in h and v, which become the last two numbers of the matrix.
    double v[6] = {D(in->a), D(in->b), D(in->c), D(in->d), D(in->h), D(in->v)};
    std::memcpy(m, v, sizeof v);
}
// r = a x b (apply a, then b).
void Concat(const double a[6], const double b[6], double r[6]) {
    // Worked out in a temporary so that r may be the same array as a or b, as Reader does with its
    // current matrix. A shift by 10 followed by a doubling gives a shift of 20.
    double t[6] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
                   a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
    std::memcpy(r, t, sizeof t);
}
std::string Num(double v) {
    // Values within a millionth of a whole number are written as integers. The rest get four
    // decimals without trailing zeros: 0.6 passes through 0.6000 and 0.00001 ends as 0. Exponents,
    // which PDF doesn't accept, can't appear.
    if (std::fabs(v - std::round(v)) < 1e-6) return std::to_string(static_cast<long long>(std::llround(v)));
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", v);
    std::string s = b;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}
// Ends in a space, so an operator can be added directly.
std::string Matrix(const double m[6]) {
    std::string s;
    for (int i = 0; i < 6; ++i)
        s += Num(m[i]) + " ";
    return s;
}
std::string Literal(const std::string& bytes) {
    std::string out = "(";
    for (unsigned char c : bytes) {
        // Unescaped parentheses could end the string early, and a backslash would swallow the byte
        // after it.
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += static_cast<char>(c);
    }
    return out + ")";
}

// ---- Forms ----
FormField FieldOfCos(CosObj field) {
    // The result isn't used; the lookup comes first so that a handle it rejects leaves no record
    // behind.
    CosOf(field);
    return Keep(std::make_unique<HostFieldRec>(HostFieldRec{field}));
}
// Copied bytewise, so the record needs no alignment.
void PutWord(void* rec, std::size_t at, std::uint32_t v) { std::memcpy(static_cast<char*>(rec) + at, &v, 4); }
void TextAttributes(FormField field, void* record) {
    if (field == nullptr || record == nullptr) Raise(kErrBadParameter);
    // The record is cleared first, and then the few fields with a value are set at their byte
    // offsets. The first word stays 0; LayoutText reads the first word of its attributes as the
    // font size and takes 0 to mean fit.
    std::memset(record, 0, kTextAttrSize);
    float scale = 1.0f;
    std::memcpy(static_cast<char*>(record) + 8, &scale, 4);
    auto font = static_cast<std::uint16_t>(AtomOf("Courier"));
    std::memcpy(static_cast<char*>(record) + 92, &font, 2);
    std::memcpy(static_cast<char*>(record) + 94, &font, 2);
}
void Border(CosObj widget, void* record) {
    if (record == nullptr) Raise(kErrBadParameter);
    QPDFObjectHandle w = HandleOf(widget);
    std::memset(record, 0, kBorderRecordSize);
    // Without a numeric /W in /BS the width stays 0, and the rest of the record is zero as well.
    double width = 0;
    QPDFObjectHandle bs = w.getKey("/BS").getKey("/W");
    if (bs.isNumber()) width = bs.getNumericValue();
    PutWord(record, 0, static_cast<std::uint32_t>(Fx(width)));
}
std::int32_t WidgetRotation(CosObj widget) {
    QPDFObjectHandle r = HandleOf(widget).getKey("/MK").getKey("/R");
    // Brings the angle into 0 to 359: -90 becomes 270 and 450 becomes 90. A missing or non-integer
    // /R counts as 0.
    return r.isInteger() ? ((r.getIntValueAsInt() % 360) + 360) % 360 : 0;
}
FormLayout NewLayout(const FixedRect* rect, std::int32_t, CosDoc cd) {
    if (rect == nullptr || cd == nullptr) Raise(kErrBadParameter);
    auto l = std::make_unique<HostLayoutRec>();
    l->rect = *rect;
    // CheckDoc runs before the record is kept, and LayoutText later relies on this pointer to
    // create its stream.
    l->doc = CheckDoc(cd->doc);
    return Keep(std::move(l));
}
// The layout's font under /T1_0, unless the preference Forms/LayoutFont is "0" (then the form
// has no /Font and its reader supplies one).
bool LayoutWithFont() {
    // An unset preference counts as wanting the font.
    auto& p = Host::Get().preferences;
    auto it = p.find("Forms/LayoutFont");
    return it == p.end() || it->second != "0";
}
// Builds a form whose content shows the text in the layout's rectangle, one Tj per line. Positions
// are in the rectangle's own coordinates, so /BBox repeats it and /Matrix is the identity. A
// second call replaces the stream that LayoutStream will return.
void LayoutText(FormLayout l, std::int32_t flags, std::int32_t, const void*, const void* attrs, const char* text,
                double, double) {
    if (l == nullptr || text == nullptr) Raise(kErrBadParameter);
    // The rectangle may come with its sides in either order.
    double left = std::min(D(l->rect.left), D(l->rect.right)), right = std::max(D(l->rect.left), D(l->rect.right));
    double bottom = std::min(D(l->rect.top), D(l->rect.bottom)), top = std::max(D(l->rect.top), D(l->rect.bottom));
    // Starts with one empty line, so empty text still lays out as a line and the division by the
    // line count below is defined.
    std::vector<std::string> lines{""};
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            // CR LF is a single break: "a", CR, LF, "b" makes two lines, not three.
            if (*p == '\r' && p[1] == '\n') ++p;
            lines.emplace_back();
        } else {
            lines.back() += *p;
        }
    }
    // At least 1, because the fitted width is divided by it.
    std::size_t longest = 1;
    for (auto& s : lines)
        longest = std::max(longest, s.size());
    double size = 0;
    if (attrs != nullptr) {
        std::int32_t f = 0;
        // The first word of the attributes is the size in 16.16; zero or less asks for a fitted
        // one, as do null attributes.
        std::memcpy(&f, attrs, 4);
        size = D(f);
    }
    const double pad = 2;
    if (size <= 0) // fit: Courier advances 0.6 em, lines are 1.2 em apart
        size = std::max(
            1.0, std::min((top - bottom - 2 * pad) / (1.2 * lines.size()), (right - left - 2 * pad) / (0.6 * longest)));
    // The /Tx marked content is how a viewer finds the variable text of a field inside its
    // appearance. The name /T1_0 has to agree with the font resource written below.
    std::string c = "/Tx BMC\nq\nBT\n/T1_0 " + Num(size) + " Tf\n0 g\n";
    // The first baseline: with top 20 and size 13.33 it lies at 20 - 2 - 13.33 = 4.67.
    double y = top - pad - size;
    for (auto& s : lines) {
        double w = 0.6 * size * s.size();
        // Bit 2 centres the line. "Hello" at 13.33 is 40 wide, so in a box from 0 to 100 it starts
        // at 30; otherwise it starts after the padding.
        double x = (flags & 2) ? left + (right - left - w) / 2 : left + pad;
        // Tm sets the position outright, so a line doesn't depend on where the one before it
        // ended.
        c += "1 0 0 1 " + Num(x) + " " + Num(y) + " Tm\n" + Literal(s) + " Tj\n";
        y -= 1.2 * size;
    }
    c += "ET\nQ\nEMC\n";
    QPDF& q = *l->doc->qpdf;
    QPDFObjectHandle s = q.newStream(c);
    QPDFObjectHandle d = s.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    d.replaceKey("/BBox", QPDFObjectHandle::parse("[" + Num(left) + " " + Num(bottom) + " " + Num(right) + " " +
                                                  Num(top) + "]"));
    d.replaceKey("/Matrix", QPDFObjectHandle::parse("[1 0 0 1 0 0]"));
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    res.replaceKey("/ProcSet", QPDFObjectHandle::parse("[/PDF /Text]"));
    if (LayoutWithFont())
        res.replaceKey("/Font", QPDFObjectHandle::parse("<< /T1_0 << /Type /Font /Subtype /Type1 /BaseFont /Courier "
                                                        "/Encoding /WinAnsiEncoding >> >>"));
    d.replaceKey("/Resources", res);
    l->stream = s;
}
CosObj LayoutStream(FormLayout l) {
    if (l == nullptr) Raise(kErrBadParameter);
    // Before LayoutText has run there is no stream, and the caller gets an empty handle.
    return l->stream.isInitialized() ? MakeCos(l->stream, l->doc) : CosObj{};
}
void ReleaseLayout(FormLayout) {}
CosObj PageToForm(PDPage page, CosDoc target) {
    if (page == nullptr || target == nullptr) Raise(kErrBadParameter);
    HostDocRec* from = CheckDoc(page->doc);
    HostDocRec* to = CheckDoc(target->doc);
    QPDFPageObjectHelper helper(page->obj);
    QPDFObjectHandle form = helper.getFormXObjectForPage();
    // The form is made in the page's document, so for another target it is copied over, and the
    // handle returned belongs to the target.
    if (from != to) form = CopyObject(form, from, to);
    return MakeCos(form, to);
}

// ---- content reading ----
struct Reader : public QPDFObjectHandle::ParserCallbacks {
    HostEditRec* content;
    HostDocRec* doc;
    QPDFObjectHandle resources;
    std::vector<QPDFObjectHandle> ops;
    struct State {
        // The product of the cm operators so far; a path, image or form gets a copy as its m.
        double ctm[6] = {1, 0, 0, 1, 0, 0};
        std::string colour;
        HostEditRec* clip = nullptr;
    };
    // Starts with one state and is never emptied, as Q leaves the last one in place; stack.back()
    // is therefore valid throughout.
    std::vector<State> stack{State{}};
    // path under construction
    std::vector<HostEditRec::Seg> segs;
    // W takes no effect by itself: it marks the path, and the next painting operator or n turns it
    // into a clip.
    bool pendingClip = false;
    // text
    HostEditRec* text = nullptr;
    double tm[6] = {1, 0, 0, 1, 0, 0}, tlm[6] = {1, 0, 0, 1, 0, 0};
    std::string font;
    double size = 0, leading = 0;

    double N(std::size_t i) { return i < ops.size() && ops[i].isNumber() ? ops[i].getNumericValue() : 0.0; }
    void handleObject(QPDFObjectHandle obj) override {
        if (!obj.isOperator()) {
            ops.push_back(obj);
            return;
        }
        Op(obj.getOperatorValue());
        ops.clear();
    }
    void handleEOF() override {}

    // Gives the element what it needs to stand alone, the clip and colours in force, its document
    // and the resources where its names resolve, and appends it to the content.
    void Add(HostEditRec* e) {
        e->clip = stack.back().clip;
        e->colour = stack.back().colour;
        e->doc = doc;
        e->resources = resources;
        content->children.push_back(e);
    }
    // Callers make sure that text isn't null. The run gets the text matrix times the current one,
    // and then the text matrix moves on.
    void Show(const std::string& bytes) {
        HostEditRec::Run r;
        double trm[6];
        Concat(tm, stack.back().ctm, trm);
        std::memcpy(r.m, trm, sizeof trm);
        r.font = font;
        r.size = size;
        r.bytes = bytes;
        text->runs.push_back(r);
        // The advance is reckoned at 0.6 em a byte, as for Courier, whatever the font: three bytes
        // at size 10 move by 18, or by 36 under a text matrix that doubles.
        tm[4] += 0.6 * size * bytes.size() * tm[0], tm[5] += 0.6 * size * bytes.size() * tm[1];
    }
    void Op(const std::string& op) {
        // A reference into stack, which the push for q may move in memory; nothing may use st
        // after that push.
        State& st = stack.back();
        if (op == "q") {
            stack.push_back(st);
        } else if (op == "Q") {
            if (stack.size() > 1) stack.pop_back();
        } else if (op == "cm" && ops.size() == 6) {
            double m[6] = {N(0), N(1), N(2), N(3), N(4), N(5)};
            Concat(m, st.ctm, st.ctm);
        } else if (op == "g" || op == "rg" || op == "k" || op == "G" || op == "RG" || op == "K") {
            std::string s;
            for (auto& o : ops)
                s += o.unparse() + " ";
            // Operators are added up and not replaced. When they are played back in order, the
            // last one for fill and the last one for stroke win, and q and Q save and restore the
            // text with the state.
            st.colour += s + op + "\n";
        } else if (op == "m" || op == "l") {
            // Points are stored as written. The matrix is taken when the path is painted and kept
            // beside them.
            segs.push_back({op == "m" ? 0 : 1, {N(0), N(1)}});
        } else if (op == "c") {
            segs.push_back({2, {N(0), N(1), N(2), N(3), N(4), N(5)}});
        } else if (op == "h") {
            segs.push_back({4, {}});
        } else if (op == "re") {
            segs.push_back({5, {N(0), N(1), N(2), N(3)}});
        } else if (op == "W" || op == "W*") {
            pendingClip = true;
        } else if (op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" || op == "B*" ||
                   op == "b" || op == "b*" || op == "n") {
            if (pendingClip) {
                HostEditRec* path = NewEdit(HostEditRec::kElement, 2);
                path->segs = segs;
                std::memcpy(path->m, st.ctm, sizeof st.ctm);
                HostEditRec* clip = NewEdit(HostEditRec::kClip);
                // A new clip record takes over the paths of the old one and adds its own. The old
                // record must not be changed, since elements read earlier still point to it.
                if (st.clip) clip->children = st.clip->children;
                clip->children.push_back(path);
                st.clip = clip;
                pendingClip = false;
            }
            // With n the path served as a clip at most, so no element comes of it.
            if (op != "n") {
                HostEditRec* path = NewEdit(HostEditRec::kElement, 2);
                path->segs = segs;
                path->paint = op;
                std::memcpy(path->m, st.ctm, sizeof st.ctm);
                Add(path);
            }
            // Cleared once both the clip and the painted element have taken their copies.
            segs.clear();
        } else if (op == "BT") {
            text = NewEdit(HostEditRec::kElement, 1);
            double id[6] = {1, 0, 0, 1, 0, 0};
            std::memcpy(tm, id, sizeof id);
            std::memcpy(tlm, id, sizeof id);
        } else if (op == "ET") {
            // A text object that showed nothing is left out.
            if (text != nullptr && !text->runs.empty()) Add(text);
            text = nullptr;
        } else if (op == "Tf" && ops.size() == 2 && ops[0].isName()) {
            font = ops[0].getName().substr(1);
            size = N(1);
        } else if (op == "TL") {
            leading = N(0);
        } else if (op == "Tm" && ops.size() == 6) {
            double m[6] = {N(0), N(1), N(2), N(3), N(4), N(5)};
            std::memcpy(tm, m, sizeof m);
            std::memcpy(tlm, m, sizeof m);
        } else if (op == "Td" || op == "TD" || op == "T*") {
            double tx = op == "T*" ? 0 : N(0), ty = op == "T*" ? -leading : N(1);
            if (op == "TD") leading = -ty;
            double t[6] = {1, 0, 0, 1, tx, ty};
            // Steps from the start of the line, in tlm, not from the end of the text shown. Concat
            // allows the result to overwrite its operand.
            Concat(t, tlm, tlm);
            std::memcpy(tm, tlm, sizeof tlm);
        } else if ((op == "Tj" || op == "'") && text != nullptr && !ops.empty() && ops.back().isString()) {
            Show(ops.back().getStringValue());
        } else if (op == "TJ" && text != nullptr && !ops.empty() && ops[0].isArray()) {
            for (int i = 0; i < ops[0].getArrayNItems(); ++i)
                if (ops[0].getArrayItem(i).isString()) Show(ops[0].getArrayItem(i).getStringValue());
        } else if (op == "Do" && ops.size() == 1 && ops[0].isName()) {
            QPDFObjectHandle x = resources.isDictionary() ? resources.getKey("/XObject").getKey(ops[0].getName())
                                                          : QPDFObjectHandle::newNull();
            // A name that doesn't lead to a stream leaves no element.
            if (!x.isStream()) return;
            QPDFObjectHandle sub = x.getDict().getKey("/Subtype");
            HostEditRec* e = NewEdit(HostEditRec::kElement, sub.isName() && sub.getName() == "/Image" ? 3 : 4);
            e->name = ops[0].getName().substr(1);
            // The object itself is kept, so writing doesn't have to look the name up again.
            e->object = x;
            std::memcpy(e->m, st.ctm, sizeof st.ctm);
            Add(e);
        }
    }
};

EditObject ContentFromForm(CosObj form, CosObj resources) {
    CosRec& r = CosOf(form);
    if (!r.h.isStream()) Raise(kErrBadParameter);
    HostEditRec* content = NewEdit(HostEditRec::kContent);
    Reader reader;
    reader.content = content;
    reader.doc = r.doc;
    // Resources given by the caller take the place of the form's own; an empty handle means the
    // form's.
    reader.resources = resources.a != 0 ? HandleOf(resources) : r.h.getDict().getKey("/Resources");
    QPDFObjectHandle::parseContentStream(r.h, &reader);
    content->doc = r.doc;
    return content;
}
std::int32_t ElementCount(EditObject c) {
    return static_cast<std::int32_t>(Check(c, HostEditRec::kContent)->children.size());
}
EditObject ElementAt(EditObject c, std::int32_t i) {
    Check(c, HostEditRec::kContent);
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (i < 0 || static_cast<std::size_t>(i) >= c->children.size()) Raise(kErrBadParameter);
    return c->children[static_cast<std::size_t>(i)];
}
// For text this is the identity; RunMatrix tells where the runs are.
void ElementMatrix(EditObject e, FixedMatrix* out) { ToFixed(Check(e, HostEditRec::kElement)->m, out); }
EditObject ElementClip(EditObject e) { return Check(e, HostEditRec::kElement)->clip; }
std::int32_t RunCount(EditObject e) { return static_cast<std::int32_t>(Check(e, HostEditRec::kElement)->runs.size()); }
// Returns a reference, so SetRunMatrix changes the run in place. It holds as long as the element's
// list of runs isn't altered.
HostEditRec::Run& RunAt(EditObject e, std::int32_t i) {
    Check(e, HostEditRec::kElement);
    if (i < 0 || static_cast<std::size_t>(i) >= e->runs.size()) Raise(kErrBadParameter);
    return e->runs[static_cast<std::size_t>(i)];
}
void RunMatrix(EditObject e, std::int32_t i, FixedMatrix* out) { ToFixed(RunAt(e, i).m, out); }
CosObj ElementCos(EditObject e) {
    Check(e, HostEditRec::kElement);
    return e->object.isInitialized() ? MakeCos(e->object, e->doc) : CosObj{};
}
std::int32_t ClipCount(EditObject c) {
    return static_cast<std::int32_t>(Check(c, HostEditRec::kClip)->children.size());
}
EditObject ClipAt(EditObject c, std::int32_t i) {
    Check(c, HostEditRec::kClip);
    if (i < 0 || static_cast<std::size_t>(i) >= c->children.size()) Raise(kErrBadParameter);
    return c->children[static_cast<std::size_t>(i)];
}
std::int32_t ElementType(EditObject e) {
    if (e == nullptr) Raise(kErrBadParameter);
    // Clips and contents answer 0 and don't raise, so a caller can ask about any handle but null.
    return e->kind == HostEditRec::kElement ? e->type : 0;
}
void Release(EditObject) {}

// ---- content writing ----
EditObject NewContent() { return NewEdit(HostEditRec::kContent); }
// Inserts behind position after: in a list of three, 0 puts the element at index 1. A negative
// value puts it first, and one at or past the end puts it last. The pointer is stored, not a copy.
void AddElement(EditObject c, std::int32_t after, EditObject e) {
    Check(c, HostEditRec::kContent);
    Check(e, HostEditRec::kElement);
    auto& v = c->children;
    if (after < 0)
        v.insert(v.begin(), e);
    else if (static_cast<std::size_t>(after) >= v.size())
        v.push_back(e);
    else
        v.insert(v.begin() + after + 1, e);
}
// WriteElement uses this matrix for paths, images and forms; text moves through SetRunMatrix.
void SetMatrix(EditObject e, const FixedMatrix* m) { FromFixed(m, Check(e, HostEditRec::kElement)->m); }
void SetClip(EditObject e, EditObject clip) {
    Check(e, HostEditRec::kElement);
    // Null is allowed and takes the clip away.
    if (clip != nullptr) Check(clip, HostEditRec::kClip);
    e->clip = clip;
}
void SetRunMatrix(EditObject e, std::int32_t i, const FixedMatrix* m) { FromFixed(m, RunAt(e, i).m); }
void AddSegment(EditObject path, const void* segment, std::int32_t bytes) {
    Check(path, HostEditRec::kElement);
    // The first word is the operator, so four bytes must be there before it can be read.
    if (segment == nullptr || bytes < 4) Raise(kErrBadParameter);
    const auto* w = static_cast<const std::int32_t*>(segment);
    std::int32_t op = w[0];
    // How many numbers follow the operator, with 99 for one that isn't known. A curve needs 4 + 4
    // * 6 = 28 bytes.
    std::size_t count = op == 0 || op == 1 ? 2 : op == 2 ? 6 : op == 4 ? 0 : op == 5 ? 4 : 99;
    if (count == 99 || static_cast<std::size_t>(bytes) < 4 + 4 * count) Raise(kErrBadParameter);
    HostEditRec::Seg s{op, {}};
    for (std::size_t i = 0; i < count; ++i)
        s.v.push_back(D(w[1 + i]));
    path->segs.push_back(s);
}
EditObject NewPath() { return NewEdit(HostEditRec::kElement, 2); }
EditObject NewClip() { return NewEdit(HostEditRec::kClip); }
void ClipAddPath(EditObject clip, std::int32_t after, EditObject path) {
    Check(clip, HostEditRec::kClip);
    Check(path, HostEditRec::kElement);
    auto& v = clip->children;
    // Here a negative position appends, unlike in AddElement. The order of the paths doesn't
    // change the clip, which is their intersection.
    if (after < 0 || static_cast<std::size_t>(after) >= v.size())
        v.push_back(path);
    else
        v.insert(v.begin() + after + 1, path);
}
EditObject CopyClip(EditObject clip) {
    Check(clip, HostEditRec::kClip);
    EditObject c = NewEdit(HostEditRec::kClip);
    // The list is copied but the paths are shared: adding a path to the copy leaves the original
    // alone, while changing a path shows in both.
    c->children = clip->children;
    return c;
}
EditObject ColourSpace(Atom name) {
    EditObject c = NewEdit(HostEditRec::kColourSpace);
    c->name = AtomText(name);
    return c;
}

// Free-standing images live in a scratch document until a content is written into a real one.
HostDocRec* Scratch() {
    // Created at the first image and kept for the rest of the process, because image elements hold
    // objects from it.
    static HostDocRec* doc = [] {
        auto* d = new HostDocRec;
        d->qpdf = std::make_unique<QPDF>();
        d->qpdf->emptyPDF();
        d->path = "";
        return d;
    }();
    return doc;
}
EditObject NewImage(const void* attrs, std::uint32_t attrSize, const FixedMatrix* m, std::uint32_t, EditObject cs,
                    const void*, const void*, Stream data, Stream, std::uint32_t length);

// Writes the path, either as stored or, given a matrix, with its points already transformed.
// Scaling by 2 and shifting x by 5 takes (10, 10) to (25, 20).
void Segments(std::string& out, const HostEditRec& p, const double* into) {
    auto pt = [&](double x, double y) {
        if (into == nullptr) return Num(x) + " " + Num(y);
        return Num(x * into[0] + y * into[2] + into[4]) + " " + Num(x * into[1] + y * into[3] + into[5]);
    };
    for (const auto& s : p.segs) {
        switch (s.op) {
        case 0:
            out += pt(s.v[0], s.v[1]) + " m\n";
            break;
        case 1:
            out += pt(s.v[0], s.v[1]) + " l\n";
            break;
        case 2:
            out += pt(s.v[0], s.v[1]) + " " + pt(s.v[2], s.v[3]) + " " + pt(s.v[4], s.v[5]) + " c\n";
            break;
        case 4:
            out += "h\n";
            break;
        case 5:
            if (into == nullptr) {
                out += Num(s.v[0]) + " " + Num(s.v[1]) + " " + Num(s.v[2]) + " " + Num(s.v[3]) + " re\n";
            } else { // a transformed rectangle is a closed four-point path
                // re can describe just an upright rectangle, and a matrix may turn or slant it.
                double x = s.v[0], y = s.v[1], w = s.v[2], h = s.v[3];
                out += pt(x, y) + " m\n" + pt(x + w, y) + " l\n" + pt(x + w, y + h) + " l\n" + pt(x, y + h) + " l\nh\n";
            }
            break;
        }
    }
}

// Resource names of the new form: an element keeps its name unless another object took it.
struct Merged {
    HostDocRec* doc = nullptr;
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    // Maps an origin and a wanted name to the name given in this form, so that a second use finds
    // the first entry and doesn't copy the object again.
    std::map<std::pair<const void*, std::string>, std::string> names;
    std::string Name(QPDFObjectHandle dict, const std::string& want, QPDFObjectHandle obj, HostDocRec* from,
                     const void* source) {
        auto key = std::make_pair(source, want);
        auto it = names.find(key);
        if (it != names.end()) return it->second;
        if (from != doc && from != nullptr) obj = CopyObject(obj, from, doc);
        std::string name = want;
        // If F1 is taken by a font from other resources, the next one becomes F1_1, then F1_2.
        for (int n = 1; dict.hasKey("/" + name); ++n)
            name = want + "_" + std::to_string(n);
        dict.replaceKey("/" + name, obj);
        names[key] = name;
        return name;
    }
};

void WriteElement(std::string& out, HostEditRec& e, Merged& res) {
    // The surrounding q and Q keep this element's clip, colours and matrix from reaching the next
    // one.
    out += "q\n";
    if (e.clip != nullptr)
        for (const HostEditRec* p : e.clip->children) {
            // Clip paths are written in form coordinates. A cm for them would also move what
            // follows, and wrapping it in q and Q would discard the clip again. A W n for each
            // path intersects it with those before.
            Segments(out, *p, p->m);
            out += "W n\n";
        }
    out += e.colour;
    const void* source = e.resources.isInitialized() ? e.resources.getObjectPtr() : nullptr;
    switch (e.type) {
    case 1:
        out += "BT\n";
        for (const auto& r : e.runs) {
            std::string font = r.font;
            // The font is looked up in the resources the text came from. If it isn't there the old
            // name is written as it is, without an entry in the new form.
            QPDFObjectHandle f =
                e.resources.isDictionary() ? e.resources.getKey("/Font").getKey("/" + r.font) : QPDFObjectHandle();
            if (f.isInitialized() && f.isDictionary()) font = res.Name(res.fonts, r.font, f, e.doc, source);
            // The run's matrix already includes the surrounding one, so text is written without a
            // cm.
            out += "/" + font + " " + Num(r.size) + " Tf\n" + Matrix(r.m) + "Tm\n" + Literal(r.bytes) + " Tj\n";
        }
        out += "ET\n";
        break;
    case 2:
        // Path points are still in their own coordinates, so here the matrix goes in front.
        out += Matrix(e.m) + "cm\n";
        Segments(out, e, nullptr);
        out += (e.paint.empty() ? std::string("f") : e.paint) + "\n";
        break;
    case 3:
    case 4:
        if (e.object.isInitialized()) {
            // Keyed by the object itself, so an image placed twice under one name shares one
            // entry, while two images both called Im0 become Im0 and Im0_1.
            std::string name = res.Name(res.xobjects, e.name.empty() ? (e.type == 3 ? "Im0" : "Fm0") : e.name, e.object,
                                        e.doc, e.object.getObjectPtr());
            out += Matrix(e.m) + "cm\n/" + name + " Do\n";
        }
        break;
    default:
        break;
    }
    out += "Q\n";
}

// Writes the elements in list order, which is painting order, into a new form in cd's document.
// Objects from other documents are copied there on the way by Merged.
CosObj ContentToForm(EditObject c, std::int32_t, const FixedRect* bbox, const FixedMatrix* matrix, const Atom* filters,
                     std::int32_t filterCount, CosDoc cd, CosObj* resources) {
    Check(c, HostEditRec::kContent);
    if (bbox == nullptr || cd == nullptr) Raise(kErrBadParameter);
    HostDocRec* doc = CheckDoc(cd->doc);
    Merged merged;
    merged.doc = doc;
    std::string content;
    for (HostEditRec* e : c->children)
        WriteElement(content, *e, merged);
    bool hex = false;
    for (std::int32_t i = 0; filters != nullptr && i < filterCount; ++i) {
        // ASCIIHexDecode is the one filter this can encode; another name raises before the stream
        // is made.
        if (AtomText(filters[i]) != "ASCIIHexDecode") Raise(kErrBadParameter);
        hex = true;
    }
    std::string data = content;
    if (hex) {
        static const char* digits = "0123456789ABCDEF";
        data.clear();
        for (std::size_t i = 0; i < content.size(); ++i) {
            auto ch = static_cast<unsigned char>(content[i]);
            // A byte 0x41 becomes the digits 41. A line ends after 32 bytes, or 64 digits, and the
            // > marks the end of the data.
            data += digits[ch >> 4];
            data += digits[ch & 15];
            if (i % 32 == 31) data += '\n';
        }
        data += '>';
    }
    QPDFObjectHandle s = doc->qpdf->newStream();
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    // Asked after the elements are written, as that is what fills the two dictionaries; an empty
    // one is left out.
    if (merged.fonts.getKeys().size() > 0) res.replaceKey("/Font", merged.fonts);
    if (merged.xobjects.getKeys().size() > 0) res.replaceKey("/XObject", merged.xobjects);
    res.replaceKey("/ProcSet", QPDFObjectHandle::parse("[/PDF /Text /ImageC]"));
    // The data is encoded already, so the filter is only named here for readers to undo.
    s.replaceStreamData(data, hex ? QPDFObjectHandle::newName("/ASCIIHexDecode") : QPDFObjectHandle::newNull(),
                        QPDFObjectHandle::newNull());
    QPDFObjectHandle d = s.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // PDF wants the lower left corner first, so the sides are put in order whichever way they
    // came.
    double l = D(bbox->left), r = D(bbox->right), t = D(bbox->top), b = D(bbox->bottom);
    d.replaceKey("/BBox", QPDFObjectHandle::parse("[" + Num(std::min(l, r)) + " " + Num(std::min(t, b)) + " " +
                                                  Num(std::max(l, r)) + " " + Num(std::max(t, b)) + "]"));
    double m[6] = {1, 0, 0, 1, 0, 0};
    if (matrix != nullptr) FromFixed(matrix, m);
    d.replaceKey("/Matrix", QPDFObjectHandle::parse("[" + Matrix(m) + "]"));
    d.replaceKey("/Resources", res);
    // The caller may pass null if the resources aren't wanted.
    if (resources != nullptr) *resources = MakeCos(res, doc);
    return MakeCos(s, doc);
}

} // namespace

host::Stream NewStream(std::string data);
std::string StreamRest(host::Stream s);

namespace {
// Makes an image element from raw RGB samples. The image lives in the scratch document, so
// WriteElement's call to Merged copies it into the document the form is written to.
EditObject NewImage(const void* attrs, std::uint32_t attrSize, const FixedMatrix* m, std::uint32_t, EditObject cs,
                    const void*, const void*, Stream data, Stream, std::uint32_t length) {
    if (attrs == nullptr || attrSize < 16 || data == nullptr) Raise(kErrBadParameter);
    std::int32_t w[4];
    std::memcpy(w, attrs, sizeof w);
    // The first word isn't looked at; width, height and bits per component follow it.
    std::int32_t width = w[1], height = w[2], bpc = w[3];
    // No colour space, or a handle of another kind, counts as DeviceRGB.
    std::string space = cs != nullptr && cs->kind == HostEditRec::kColourSpace ? cs->name : "DeviceRGB";
    if (width <= 0 || height <= 0 || width > 20000 || height > 20000 || bpc != 8 || space != "DeviceRGB")
        Raise(kErrBadParameter);
    std::string bytes = StreamRest(data);
    // Three bytes a pixel, computed after the sides have been limited. Both the stated length and
    // the bytes really read must reach it, and what goes beyond is cut off.
    std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    if (length < need || bytes.size() < need) Raise(kErrBadParameter);
    bytes.resize(need);
    HostDocRec* doc = Scratch();
    QPDFObjectHandle s = doc->qpdf->newStream(bytes);
    QPDFObjectHandle d = s.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    d.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    EditObject e = NewEdit(HostEditRec::kElement, 3);
    e->object = s;
    e->doc = doc;
    e->name = "Im0";
    if (m != nullptr) FromFixed(m, e->m);
    return e;
}
} // namespace

void InstallFormsTables() {
    // The table has to be made first: the version below is set through the entry, and the Serve
    // calls then put functions into its slots.
    HostTable("Forms", forms::kSlotCount);
    Host::Get().tables["Forms"]->version = kFormsVersion;
    Serve<forms::kFieldOfCos, &FieldOfCos>();
    Serve<forms::kPageToForm, &PageToForm>();
    Serve<forms::kReleaseLayout, &ReleaseLayout>();
    Serve<forms::kWidgetRotation, &WidgetRotation>();
    Serve<forms::kTextAttributes, &TextAttributes>();
    Serve<forms::kBorder, &Border>();
    Serve<forms::kLayoutText, &LayoutText>();
    Serve<forms::kNewLayout, &NewLayout>();
    Serve<forms::kLayoutStream, &LayoutStream>();

    HostTable("PDFEditRead", editread::kSlotCount);
    Serve<editread::kContentFromForm, &ContentFromForm>();
    Serve<editread::kElementCount, &ElementCount>();
    Serve<editread::kElementAt, &ElementAt>();
    Serve<editread::kElementMatrix, &ElementMatrix>();
    Serve<editread::kElementClip, &ElementClip>();
    Serve<editread::kTextRunCount, &RunCount>();
    Serve<editread::kTextRunMatrix, &RunMatrix>();
    Serve<editread::kElementCos, &ElementCos>();
    Serve<editread::kClipCount, &ClipCount>();
    Serve<editread::kClipAt, &ClipAt>();
    Serve<editread::kElementType, &ElementType>();
    Serve<editread::kRelease, &Release>();

    HostTable("PDFEditWrite", editwrite::kSlotCount);
    Serve<editwrite::kNewContent, &NewContent>();
    Serve<editwrite::kContentToForm, &ContentToForm>();
    Serve<editwrite::kAddElement, &AddElement>();
    Serve<editwrite::kSetMatrix, &SetMatrix>();
    Serve<editwrite::kSetClip, &SetClip>();
    Serve<editwrite::kSetRunMatrix, &SetRunMatrix>();
    Serve<editwrite::kAddSegment, &AddSegment>();
    Serve<editwrite::kNewPath, &NewPath>();
    Serve<editwrite::kNewImage, &NewImage>();
    Serve<editwrite::kClipAddPath, &ClipAddPath>();
    Serve<editwrite::kNewClip, &NewClip>();
    Serve<editwrite::kColourSpace, &ColourSpace>();
    Serve<editwrite::kCopyClip, &CopyClip>();
}

} // namespace acrohost
