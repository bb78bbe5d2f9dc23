/*
 * Runs one operation on a document in a fixed sequence and supplies the building blocks for it.
 * Execute checks the permission, then calls Prepare, Process and Finish; an exception in one step
 * skips the rest. The loaders fetch bytes from module resources, the builders create PDF objects
 * for the document, and AddPageContents links new streams to a page. Unfinished dictionaries are
 * held in a unique_ptr and released when a container, a stream or the caller takes over, so a
 * failure midway frees them.
 */
#include "PDDocProcesser.h"

#include "KELDORException.h"
#include "LVPoint.h"
#include "LVRect.h"
#include "LVResultCodes.h"
#include "ModuleState.h"
#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDDocEx.h"
#include "PDRPageTree.h"
#include "SecurityData.h"
#include "Win32Api.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kImageLibrary = "keldorimprt.dll";
constexpr std::size_t kModulePathLimit = 256;

// A resource name or type for a message: integer resources read "#n" (formatting them as text
// would read through the integer).
std::string ResourceText(const char* p) {
    if (p == nullptr) return std::string();
    if (IS_INTRESOURCE(p)) {
        std::string text(1, '#');
        text += std::to_string(reinterpret_cast<ULONG_PTR>(p));
        return text;
    }
    return p;
}

[[noreturn]] void ThrowResource(const char* format, const std::string& name, const std::string& type = std::string()) {
    char text[512];
    // A format may use fewer arguments than it is given, so the type can be passed to those that
    // take the name only. A longer message is cut at 511 characters.
    std::snprintf(text, sizeof text, format, name.c_str(), type.c_str());
    throw KAVELMORFormatException(text, lv::kErrMissingResource);
}

// What FindResourceBytes says when a step fails: each format takes the resource's name, the
// first also its type.
struct ResourceMessages {
    const char* notFound;
    const char* notLoaded;
    const char* empty;
    const char* nullFirstByte;
};

// The bytes of a resource of `module`, which must be there, be loadable, be non-empty and not
// start with a NUL; KAVELMORFormatException otherwise.
const std::uint8_t* FindResourceBytes(HMODULE module, const char* name, const char* type,
                                      const ResourceMessages& messages, DWORD& length) {
    const std::string nameText = ResourceText(name);
    HRSRC found = FindResourceA(module, name, type);
    if (found == nullptr) ThrowResource(messages.notFound, nameText, ResourceText(type));
    HGLOBAL loaded = LoadResource(module, found);
    // The bytes stay part of the module: they are valid while it is loaded and are not freed by
    // themselves.
    const auto* bytes = loaded != nullptr ? static_cast<const std::uint8_t*>(LockResource(loaded)) : nullptr;
    if (bytes == nullptr) ThrowResource(messages.notLoaded, nameText);
    length = SizeofResource(module, found);
    if (length == 0) ThrowResource(messages.empty, nameText);
    // Comes after the length test, since only then is there a first byte to read.
    if (bytes[0] == 0) ThrowResource(messages.nullFirstByte, nameText);
    return bytes;
}

// Unloads a library on every way out.
class LibraryGuard {
public:
    explicit LibraryGuard(HMODULE module) : m_module(module) {}
    ~LibraryGuard() {
        if (m_module != nullptr) FreeLibrary(m_module);
    }
    // A copy would call FreeLibrary a second time for the same load.
    LibraryGuard(const LibraryGuard&) = delete;
    LibraryGuard& operator=(const LibraryGuard&) = delete;

private:
    HMODULE m_module;
};

// The Differences runs that turn StandardEncoding into PDFDocEncoding: a start code, then the
// glyph names of the consecutive codes from there.
struct DifferencesRun {
    int start;
    const char* names;
};
constexpr DifferencesRun kPdfDocDifferences[] = {
    {24, "breve caron circumflex dotaccent hungarumlaut ogonek ring tilde"},
    {39, "quotesingle"},
    {96, "grave"},
    {128,
     "bullet dagger daggerdbl ellipsis emdash endash florin fraction guilsinglleft guilsinglright minus "
     "perthousand quotedblbase quotedblleft quotedblright quoteleft quoteright quotesinglbase trademark fi "
     "fl Lslash OE Scaron Ydieresis Zcaron dotlessi lslash oe scaron zcaron"},
    {160, "Euro"},
    {164, "currency"},
    {166, "brokenbar"},
    {168, "dieresis copyright ordfeminine"},
    {172, "logicalnot .notdef registered macron degree plusminus twosuperior threesuperior acute mu"},
    {183, "periodcentered cedilla onesuperior ordmasculine"},
    {188, "onequarter onehalf threequarters"},
    {192,
     "Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex Edieresis "
     "Igrave Iacute Icircumflex Idieresis Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply "
     "Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls agrave aacute acircumflex atilde "
     "adieresis aring ae ccedilla egrave eacute ecircumflex edieresis igrave iacute icircumflex idieresis "
     "eth ntilde ograve oacute ocircumflex otilde odieresis divide oslash ugrave uacute ucircumflex "
     "udieresis yacute thorn ydieresis"},
};

PDBInt* NewInt(PDDocExBase* document, int value) {
    return new PDBInt(document, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), true);
}

} // namespace

PDDocProcesser::PDDocProcesser(PDDocEx* document, std::uint32_t requiredPermissions)
    : m_document(document), m_requiredPermissions(requiredPermissions) {}

PDDocProcesser::~PDDocProcesser() = default;

int PDDocProcesser::Execute() {
    CheckPermission();
    Prepare();
    Process();
    return Finish();
}

// Every required bit must be granted: with 6 required, a granted 4 is not enough. Owner access
// makes up for missing bits, and a document without security data, or no document at all, passes.
void PDDocProcesser::CheckPermission() {
    SecurityData* security = m_document != nullptr ? m_document->GetSecurity() : nullptr;
    if (security == nullptr) return;
    const auto granted = static_cast<std::uint32_t>(security->GetPermissions());
    if ((granted & m_requiredPermissions) == m_requiredPermissions) return;
    if (m_document->HasOwnerAccess()) return;
    throw KELDORException("invalid owner password", lv::kErrOwnerPassword);
}

void PDDocProcesser::Prepare() {}

int PDDocProcesser::Finish() { return lv::kOk; }

// Returns a pointer into the module's own resource, which the caller must not free;
// LoadImageResource returns a copy that the caller must release with delete[].
const std::uint8_t* PDDocProcesser::LoadOwnResource(const char* name, std::uint64_t* size, const char* type) {
    auto module = static_cast<HMODULE>(AfxGetInstanceHandle());
    if (module == nullptr) module = lvwin32::OwnModule();
    static constexpr ResourceMessages kMessages{
        "resource name %s - type %s cant find from keldorpdf.dll", "resource name %s cant load from keldorpdf.dll",
        "size of resource name %s is 0 in keldorpdf.dll", "first data of resource name %s is NULL in keldorpdf.dll"};
    DWORD length = 0;
    const std::uint8_t* bytes = FindResourceBytes(module, name, type, kMessages, length);
    if (size != nullptr) *size = length;
    return bytes;
}

std::uint8_t* PDDocProcesser::LoadImageResource(const char* name, std::uint64_t* size, const char* type) {
    HMODULE library = nullptr;
    char path[kModulePathLimit + 1] = {};
    const DWORD n = GetModuleFileNameA(lvwin32::OwnModule(), path, static_cast<DWORD>(kModulePathLimit));
    // A result equal to the limit means a cut-off path, which must not be used; the plain name is
    // then left to the loader's search.
    if (n > 0 && n < kModulePathLimit) {
        char* slash = std::strrchr(path, '/');
        if (slash != nullptr) {
            // Cuts behind the slash, so the library name can be joined directly.
            slash[1] = '\0';
            const std::string beside = std::string(path) + kImageLibrary;
            library = LoadLibraryA(beside.c_str());
        }
    }
    if (library == nullptr) library = LoadLibraryA(kImageLibrary);
    if (library == nullptr) throw KAVELMORFormatException("Could not find module keldorimprt.dll", lv::kErrInternal);
    LibraryGuard guard(library);

    static constexpr ResourceMessages kMessages{"resource name %s-type RT_RCDATA cannot find from keldorimprt.dll",
                                                "resource name %s cannot load from keldorimprt.dll",
                                                "size of resource name %s is 0 in keldorimprt.dll",
                                                "first data of resource name %s is NULL in keldorimprt.dll"};
    DWORD length = 0;
    const std::uint8_t* bytes = FindResourceBytes(library, name, type, kMessages, length);
    // The guard unloads the library on return, and its resource bytes go with it; hence the copy.
    auto* copy = new std::uint8_t[length];
    std::memcpy(copy, bytes, length);
    if (size != nullptr) *size = length;
    return copy;
}

// ---- builders ----

PDBArray* PDDocProcesser::CreateFourIntegerArray(int a, int b, int c, int d) {
    auto* array = new PDBArray(m_document);
    array->AppendInt(a);
    array->AppendInt(b);
    array->AppendInt(c);
    array->AppendInt(d);
    return array;
}

// Ties page and annotation both ways: P points to the page, and the page's Annots gets the
// annotation. The caller receives a pointer to an object the document owns.
PDBDict* PDDocProcesser::CreateAnnotation(PDRPage& page, const char* subtype) {
    PDBDict* pageDict = page.GetDict();
    auto annotation = std::make_unique<PDBDict>(m_document);
    annotation->SetName("Type", "Annot");
    annotation->SetName("Subtype", subtype != nullptr ? subtype : "");
    annotation->SetValue("P", pageDict);
    // The document owns the value from here on, also when numbering fails (it deletes it then).
    PDBDict* created = annotation.release();
    if (m_document->AddObject(created) == nullptr)
        throw KELDORException("the annotation could not be numbered", lv::kErrInternal);
    // Done after numbering, so that a failure there leaves the page's list unchanged.
    pageDict->AppendToArray("Annots", created);
    return created;
}

// Builds the Differences array of codes and names. A number sets the code of the name after it,
// and further names count up from there: the first run gives 24, then eight names for the codes 24
// to 31.
PDBDict* PDDocProcesser::CreateFontEncoding() {
    auto encoding = std::make_unique<PDBDict>(m_document);
    encoding->SetName("Type", "Encoding");
    auto differences = std::make_unique<PDBArray>(m_document);
    for (const DifferencesRun& run : kPdfDocDifferences) {
        differences->AppendInt(run.start);
        const char* p = run.names;
        while (*p != '\0') {
            const char* end = std::strchr(p, ' ');
            if (end == nullptr) end = p + std::strlen(p);
            differences->AppendName(std::string(p, end));
            // Steps over the blank, or stays on the terminator so that the loop ends.
            p = *end == ' ' ? end + 1 : end;
        }
    }
    encoding->SetValue("Differences", differences.release());
    return encoding.release();
}

// encoding is used for kinds 1 and 2 only, as ZapfDingbats has its own built-in encoding. For kind
// 0 and for an invalid kind the argument is left untouched and stays with the caller.
PDBDict* PDDocProcesser::CreateStandardFont(int kind, PDBaseObj* encoding) {
    auto font = std::make_unique<PDBDict>(m_document);
    font->SetName("Type", "Font");
    switch (kind) {
    case 0:
        font->SetName("BaseFont", "ZapfDingbats");
        font->SetName("Subtype", "Type1");
        break;
    case 1:
    case 2:
        font->SetName("BaseFont", kind == 1 ? "Helvetica" : "Courier");
        font->SetName("Subtype", "Type1");
        font->SetValue("Encoding", encoding);
        break;
    default:
        throw KELDORException("invalid font is specified.", lv::kErrInternal);
    }
    return font.release();
}

PDBStream* PDDocProcesser::CreateImageXObject(double width, double height, const void* data, std::size_t length,
                                              const char* filter, const char* colorSpace) {
    auto dict = std::make_unique<PDBDict>(m_document);
    dict->SetName("Type", "XObject");
    dict->SetName("Subtype", "Image");
    dict->SetValue("Interpolate", new PDBBool(m_document, false));
    dict->SetValue("BitsPerComponent", NewInt(m_document, 8));
    // Fractions are dropped, not rounded: 120.9 gives 120.
    dict->SetValue("Width", NewInt(m_document, static_cast<int>(width)));
    dict->SetValue("Height", NewInt(m_document, static_cast<int>(height)));
    if (filter != nullptr) dict->SetName("Filter", filter);
    if (colorSpace != nullptr) dict->SetName("ColorSpace", colorSpace);
    auto* stream = new PDBStream(m_document, dict.get(), data, length);
    // Released only after the constructor has returned; if it throws, the dictionary is still
    // freed here.
    dict.release();
    return stream;
}

PDBStream* PDDocProcesser::CreateFormXObject(const void* data, std::size_t length, double width, double height,
                                             int formType) {
    auto dict = std::make_unique<PDBDict>(m_document);
    // The box starts at the origin and drops fractions, and a form is clipped to its box: with a
    // width of 100.7, nothing beyond 100 is painted.
    dict->SetValue("BBox", CreateFourIntegerArray(0, 0, static_cast<int>(width), static_cast<int>(height)));
    auto resources = std::make_unique<PDBDict>(m_document);
    auto procSet = std::make_unique<PDBArray>(m_document);
    procSet->AppendName("PDF");
    resources->SetValue("ProcSet", procSet.release());
    dict->SetValue("Resources", resources.release());
    dict->SetName("Type", "XObject");
    dict->SetName("Subtype", "Form");
    dict->SetValue("FormType", NewInt(m_document, formType));
    auto matrix = std::make_unique<PDBArray>(m_document);
    // The identity matrix: form coordinates are used unchanged.
    for (int v : {1, 0, 0, 1, 0, 0})
        matrix->AppendInt(v);
    dict->SetValue("Matrix", matrix.release());
    auto* stream = new PDBStream(m_document, dict.get(), data, length);
    dict.release();
    return stream;
}

// Adds a stream before or after what the page already shows. A page with an array gets one more
// element, a single stream becomes an array of two, and a page without contents gets an array of
// one.
void PDDocProcesser::AddPageContents(PDRPage& page, const void* data, std::size_t length, const char* filter,
                                     bool atEnd) {
    PDBDict* pageDict = page.GetDict();
    auto dict = std::make_unique<PDBDict>(m_document);
    auto stream = std::make_unique<PDBStream>(m_document, dict.get(), data, length);
    dict.release();
    if (filter != nullptr) stream->GetDict()->SetName("Filter", filter);
    PDBStream* added = stream.release();
    // Numbered before it is linked, so that a failure leaves the page's contents as they were.
    if (m_document->AddObject(added) == nullptr)
        throw KELDORException("the content stream could not be numbered", lv::kErrInternal);

    PDBaseObj* contents = pageDict->GetValue("Contents");
    if (contents != nullptr && contents->GetType() == PDBTypeArray) {
        auto* array = static_cast<PDBArray*>(contents);
        if (atEnd) {
            array->Append(added);
        } else {
            array->Insert(0, added);
            array->MarkModified();
        }
        return;
    }
    if (contents != nullptr && contents->GetType() == PDBTypeStream) {
        auto pair = std::make_unique<PDBArray>(m_document);
        // The streams of an array are run in order as one, so the position decides whether the new
        // one is executed first or last.
        pair->Append(atEnd ? contents : added);
        pair->Append(atEnd ? added : contents);
        pageDict->SetValue("Contents", pair.release());
        return;
    }
    if (contents == nullptr || contents->GetType() == PDBTypeNull) {
        auto single = std::make_unique<PDBArray>(m_document);
        single->Append(added);
        pageDict->SetValue("Contents", single.release());
    }
}

// q saves the graphics state and Q restores it, so what the old contents set no longer affects
// streams added afterwards. The two calls give the order q, old contents, Q; each new stream is 3
// bytes long, the letter and the line end.
void PDDocProcesser::WrapPageContents(PDRPage& page) {
    AddPageContents(page, "q\r\n", 3, nullptr, false);
    AddPageContents(page, "Q\r\n", 3, nullptr, true);
}

// Turns a point by a page rotation. In a crop box of 600 by 800, (100, 200) becomes (400, 100) for
// 90, (500, 600) for 180 and (200, 700) for 270. Only the size of the box enters, not its origin.
void PDDocProcesser::RotatePoint(PDRPage& page, LVPoint& point, int rotation) {
    LVRect box;
    page.GetCropBox(box);
    const double w = box.width;
    const double h = box.height;
    // Both coordinates are copied first: the cases for 90 and 270 overwrite point.x before they
    // compute point.y from its old value.
    const int x = point.x;
    const int y = point.y;
    switch (rotation) {
    case 0:
        break;
    case 90:
        point.x = static_cast<int>(w - y);
        point.y = x;
        break;
    case 180:
        point.x = static_cast<int>(w - x);
        point.y = static_cast<int>(h - y);
        break;
    case 270:
        point.x = y;
        point.y = static_cast<int>(h - x);
        break;
    // Only the four values above are taken; 360 or -90 ends here, too.
    default:
        throw KELDORException("invalid rotate", lv::kErrPdfSyntax);
    }
}

// Turns a backslash followed by r or n into one CR or LF, so the four characters a, backslash, n,
// b become three. out is cleared first, hence source must not point into it, and a null source
// leaves it empty.
void PDDocProcesser::ExpandLineEscapes(const char* source, std::size_t length, std::string& out) {
    out.clear();
    if (source == nullptr) return;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = source[i];
        // A backslash at the very end or before another character is copied as it is. There is no
        // escape for the backslash itself: after two of them, an n still makes a line feed.
        if (c == '\\' && i + 1 < length && (source[i + 1] == 'r' || source[i + 1] == 'n')) {
            out += source[i + 1] == 'r' ? '\r' : '\n';
            ++i;
            continue;
        }
        out += c;
    }
}
