/*
 * Converts matrices and boxes between the host's Cos arrays and plain structs, and builds form
 * XObject streams or completes existing ones. Concatenation is the central step: RotateFixedMatrix
 * goes through it, and NormalizeFormXObject reads a form's present matrix, appends the requested
 * one and writes the product back. Rectangles are held as left, top, right, bottom but written to
 * the document as left, bottom, right, top, so reading and writing both reorder the members.
 * Nothing is remembered between calls; results end up in the caller's variables or in the Cos
 * objects.
 */
#include "ImprintMatrix.h"

#include "HostCalls.h"
#include "PluginEntry.h"

namespace {

using host::CosObj;
using host::Fixed;
using host::FixedMatrix;
using host::FixedRect;

// The array and its numbers are made in the same document, and element i takes values[i], so
// `values` must hold at least `count` entries.
CosObj FixedArray(host::CosDoc doc, const Fixed* values, int count) {
    CosObj array = lvhost::NewArray(doc);
    for (int i = 0; i < count; ++i)
        lvhost::ArrayPut(array, i, lvhost::NewFixed(doc, values[i]));
    return array;
}

Fixed FixedOf(CosObj number) { return host::Call<host::cos::kFixedValue>(number); }

} // namespace

Fixed FixedFromDouble(double value) { return host::Call<host::support::kDoubleToFixed>(value); }
Fixed FixedMul(Fixed a, Fixed b) { return host::Call<host::support::kFixedMul>(a, b); }
Fixed FixedDiv(Fixed a, Fixed b) { return host::Call<host::support::kFixedDiv>(a, b); }

// The longest text a 16.16 value needs here is like "-32768.0000", 11 characters, so 32 bytes
// leave ample room for it and its terminator.
std::string FixedText(Fixed value) {
    char text[32] = {};
    host::Call<host::support::kFixedToCString>(value, text, sizeof text, 4);
    return text;
}

void SetFixedMatrix(FixedMatrix& m, Fixed a, Fixed b, Fixed c, Fixed d, Fixed h, Fixed v) {
    m = FixedMatrix{a, b, c, d, h, v};
}

FixedMatrix IdentityMatrix() { return FixedMatrix{host::kFixedOne, 0, 0, host::kFixedOne, 0, 0}; }

// Adding to h and v alone is enough because the move comes after the matrix. In whole units, a
// scale of 2 with h 10 moved by dx 5 gives h 15; a move placed before the scale would give 20. The
// sums are plain integer additions, so the caller keeps them within the 16.16 range.
void TranslateFixedMatrix(FixedMatrix& m, Fixed dx, Fixed dy) {
    m.h += dx;
    m.v += dy;
}

FixedMatrix ConcatFixedMatrix(const FixedMatrix& first, const FixedMatrix& then) {
    FixedMatrix out{};
    host::Call<host::support::kMatrixConcat>(&out, &first, &then);
    return out;
}

void RotateFixedMatrix(FixedMatrix& m, std::int16_t degrees) {
    // The added 3600 keeps the remainder from going negative for angles down to -3600: -90 gives
    // 3510 % 360 = 270, and 450 gives 4050 % 360 = 90.
    const int turn = (degrees + 3600) % 360;
    const Fixed one = host::kFixedOne;
    FixedMatrix r{};
    switch (turn) {
    case 90:
        // A point (x, y) becomes (y, -x), so (1, 0) goes to (0, -1): positive angles turn
        // clockwise.
        r = FixedMatrix{0, -one, one, 0, 0, 0};
        break;
    case 180:
        r = FixedMatrix{-one, 0, 0, -one, 0, 0};
        break;
    case 270:
        r = FixedMatrix{0, one, -one, 0, 0, 0};
        break;
    default:
        return;
    }
    m = ConcatFixedMatrix(m, r);
}

// The parameters follow the order of a PDF box while the struct stores top second and bottom last;
// filling FixedRect directly in parameter order would swap the two.
void SetFixedRect(FixedRect& r, Fixed left, Fixed bottom, Fixed right, Fixed top) {
    r = FixedRect{left, top, right, bottom};
}

void ReadFormMatrix(CosObj dict, const char* key, FixedMatrix& out) {
    out = IdentityMatrix();
    CosObj array = lvhost::DictGet(dict, key);
    if (lvhost::CosType(array) != host::kCosArray) return;
    // The six numbers are gathered here first, so a host error half way leaves `out` as the whole
    // identity and not a mix of old and new elements.
    Fixed v[6] = {};
    for (int i = 0; i < 6; ++i)
        v[i] = FixedOf(lvhost::ArrayGet(array, i));
    out = FixedMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The four numbers are read into locals and `out` is assigned once, after the protected section. A
// missing key, a value that is not an array and a host error all give zeros, so a caller cannot
// tell these cases apart.
void ReadFormBBox(CosObj dict, const char* key, FixedRect& out) {
    FixedRect r{0, 0, 0, 0};
    HOST_DURING
    CosObj array = lvhost::DictGet(dict, key);
    if (lvhost::CosType(array) == host::kCosArray) {
        const Fixed left = FixedOf(lvhost::ArrayGet(array, 0));
        const Fixed bottom = FixedOf(lvhost::ArrayGet(array, 1));
        const Fixed right = FixedOf(lvhost::ArrayGet(array, 2));
        const Fixed top = FixedOf(lvhost::ArrayGet(array, 3));
        SetFixedRect(r, left, bottom, right, top);
    }
    HOST_HANDLER
    r = FixedRect{0, 0, 0, 0};
    HOST_END_HANDLER
    out = r;
}

void NormalizeFormXObject(host::CosDoc doc, CosObj form, const FixedMatrix* matrix, const FixedRect* rect) {
    if (lvhost::IsNull(form)) return;
    CosObj dict = lvhost::StreamDict(form);
    lvhost::DictPut(dict, "Type", lvhost::NewName(doc, "XObject"));
    lvhost::DictPut(dict, "Subtype", lvhost::NewName(doc, "Form"));
    lvhost::DictPut(dict, "FormType", lvhost::NewInteger(doc, 1));
    if (rect != nullptr) {
        // An array already under BBox is kept and its first four elements are overwritten in
        // place; a new array is made only when the entry is missing or of another type.
        CosObj box = lvhost::DictGet(dict, "BBox");
        if (lvhost::CosType(box) != host::kCosArray) {
            box = lvhost::NewArray(doc);
            lvhost::DictPut(dict, "BBox", box);
        }
        const Fixed values[4] = {rect->left, rect->bottom, rect->right, rect->top};
        for (int i = 0; i < 4; ++i)
            lvhost::ArrayPut(box, i, lvhost::NewFixed(doc, values[i]));
    }
    const bool hasMatrix = lvhost::CosType(lvhost::DictGet(dict, "Matrix")) == host::kCosArray;
    // Without a requested matrix the form's own one stands. An identity is written only when there
    // is none, so the entry exists on return either way.
    if (matrix == nullptr && hasMatrix) return;
    if (matrix == nullptr) {
        lvhost::DictPut(dict, "Matrix", lvhost::NewIntegerArray(doc, {1, 0, 0, 1, 0, 0}));
        return;
    }
    FixedMatrix m = *matrix;
    if (hasMatrix) {
        FixedMatrix existing{};
        ReadFormMatrix(dict, "Matrix", existing);
        // The existing matrix comes first: [2 0 0 2 0 0] followed by [1 0 0 1 10 0] gives [2 0 0 2
        // 10 0], while the reverse order would give 20 for h. Each call concatenates again, so
        // calling twice with the same matrix applies it twice.
        m = ConcatFixedMatrix(existing, *matrix);
    }
    const Fixed values[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
    lvhost::DictPut(dict, "Matrix", FixedArray(doc, values, 6));
}

CosObj NewFormStreamFromLines(host::CosDoc doc, const std::vector<std::string>& lines, const FixedRect* rect,
                              CosObj* resources, bool lineEnds, bool compress, bool lineFeed) {
    std::string content;
    for (const std::string& line : lines) {
        // An empty line ends the content and is not a blank line in it: "q", "", "Q" yields only
        // "q".
        if (line.empty()) break;
        content += line;
        if (lineEnds) content.push_back(lineFeed ? '\n' : '\r');
    }
    CosObj attributes{};
    // The size includes the line ends added above. Content of 300 bytes stays plain and 301 is
    // compressed; otherwise `attributes` keeps its default value and no Filter is set.
    if (compress && content.size() > 300) {
        attributes = lvhost::NewDict(doc);
        lvhost::DictPut(attributes, "Filter", lvhost::NewName(doc, "FlateDecode"));
    }
    host::Stream data = lvhost::OpenMemoryStream(content.data(), content.size());
    CosObj stream{};
    // The memory stream has to be closed on both paths; without the catch, an error in NewStream
    // would leave it open. `content` outlives the stream, which was opened on its bytes.
    try {
        stream = lvhost::NewStream(doc, data, true, attributes, static_cast<std::int32_t>(content.size()));
    } catch (...) {
        lvhost::CloseStream(data);
        throw;
    }
    lvhost::CloseStream(data);
    CosObj dict = lvhost::StreamDict(stream);
    if (rect != nullptr) {
        const Fixed values[4] = {rect->left, rect->bottom, rect->right, rect->top};
        lvhost::DictPut(dict, "BBox", FixedArray(doc, values, 4));
    } else {
        lvhost::DictPut(dict, "BBox", lvhost::NewIntegerArray(doc, {0, 0, 100, 100}));
    }
    CosObj res = lvhost::NewDict(doc);
    CosObj procSet = lvhost::NewArray(doc);
    lvhost::ArrayPut(procSet, 0, lvhost::NewName(doc, "PDF"));
    lvhost::DictPut(res, "ProcSet", procSet);
    lvhost::DictPut(dict, "Resources", res);
    // Assigned last, so the caller's variable is untouched if an earlier step throws.
    if (resources != nullptr) *resources = res;
    return stream;
}
