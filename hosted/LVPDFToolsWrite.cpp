// The PDF half of LVPDFTools: encrypted date literals and the Standard handler's object keys
// (revisions 2 to 4, with the AES salt), in fixed process-wide buffers.
#include "HostCalls.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "OpensslCrypt.h"
#include "VKMessageDigest.h"
#include "Win32Api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// PadPassword reads this from its first byte, so a password of 5 bytes is followed by bytes 0 to
// 26 of the table. The values enter every key computed here, so a changed byte would make all of
// them differ.
const std::uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                   0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                   0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Results are handed out as pointers into these three buffers. The next call of the same method
// overwrites them, and no lock guards them, so a caller copies what it wants to keep.
std::uint8_t gLiteral[100];
// MD5 fills the first 16 bytes and the rest stays zero.
std::uint8_t gObjectKey[25];
std::uint8_t gFileKey[32];

// These two methods add the salt in ComputeObjectKey and take the fixed reserved length in
// BuildPdfStringLiteral.
bool IsAes(int method) { return method == 6 || method == 7; }

} // namespace

// The buffer already holds `length` password bytes; the start of the padding fills the rest up to
// 32. Length 0, or a negative one, gives the whole padding, and 32 or more leaves the buffer
// untouched.
void LVPDFTools::PadPassword(std::uint8_t buffer[32], int length) {
    if (length < 0) length = 0;
    if (length >= 32) return;
    std::memcpy(buffer + length, kPadding, static_cast<std::size_t>(32 - length));
}

// Escapes in place and returns the escaped length, even when it exceeds `capacity`. In that case
// `data` keeps its old content, so the caller must compare the result with the capacity before
// using the bytes.
int LVPDFTools::EscapePdfString(std::uint8_t* data, int length, int capacity) {
    std::uint8_t work[2 * 100];
    int n = 0;
    // The loop needs two free bytes for each input byte, because an escape doubles it. Up to 100
    // input bytes are therefore processed whole; BuildPdfStringLiteral passes at most 98.
    for (int i = 0; i < length && n + 2 <= static_cast<int>(sizeof work); ++i) {
        const std::uint8_t c = data[i];
        char escaped = 0;
        switch (c) {
        case '(':
        case ')':
        case '\\':
            escaped = static_cast<char>(c);
            break;
        case '\b':
            escaped = 'b';
            break;
        case '\t':
            escaped = 't';
            break;
        case '\n':
            escaped = 'n';
            break;
        case '\f':
            escaped = 'f';
            break;
        case '\r':
            escaped = 'r';
            break;
        default:
            break;
        }
        if (escaped != 0) {
            work[n++] = '\\';
            work[n++] = static_cast<std::uint8_t>(escaped);
        } else {
            work[n++] = c;
        }
    }
    if (n <= capacity) std::memcpy(data, work, static_cast<std::size_t>(n));
    return n;
}

// Without a key or cipher the text is only put in parentheses, not escaped, so it must hold no
// backslash or unbalanced parenthesis. With both it is encrypted first and escaped afterwards,
// since cipher bytes can take any value. A null result leaves outLength as the caller set it.
const char* LVPDFTools::BuildPdfStringLiteral(const std::uint8_t* data, int length, OpensslCrypt* cipher,
                                              const std::uint8_t* key, int keyLength, int& outLength, int method,
                                              int textLength) {
    // Zeros after the text end the plain literal as a C string: 64 bytes of data take 66 with the
    // parentheses.
    std::memset(gLiteral, 0, sizeof gLiteral);
    if (data == nullptr || length < 0 || length > 64) return nullptr;
    if (key == nullptr || cipher == nullptr) {
        gLiteral[0] = '(';
        std::memcpy(gLiteral + 1, data, static_cast<std::size_t>(length));
        gLiteral[length + 1] = ')';
        outLength = length + 2;
        return reinterpret_cast<const char*>(gLiteral);
    }
    // Blanks fill what the escaped text does not use, and byte 99 stays zero as the terminator. A
    // reserved length longer than the literal thus covers only spaces after the closing
    // parenthesis, which PDF reads as white space.
    std::memset(gLiteral, ' ', 99);
    std::uint8_t encrypted[64 + 48] = {};
    int produced = 0;
    cipher->Init(key, keyLength);
    // The bound of 98 keeps the copy below inside `escaped`.
    if (!cipher->Encrypt(data, length, encrypted, produced) || produced < 0 || produced > 98) return nullptr;
    std::uint8_t escaped[99];
    std::memcpy(escaped, encrypted, static_cast<std::size_t>(produced));
    // With at most 97 escaped bytes the closing parenthesis lands at index 98 at the latest, just
    // before the terminator.
    const int n = EscapePdfString(escaped, produced, 97);
    // The escaped text and its parentheses must fit the literal; a longer one is refused rather
    // than cut.
    if (n > 97) return nullptr;
    gLiteral[0] = '(';
    std::memcpy(gLiteral + 1, escaped, static_cast<std::size_t>(n));
    gLiteral[n + 1] = ')';
    // The reported length is the worst case, with every cipher byte escaped, so it does not vary
    // with the bytes that come out: 23 produced bytes give 48. For a method or text length outside
    // both branches outLength keeps the caller's value.
    if (method == 0 || method == 2) {
        outLength = 2 * produced + 2;
    } else if (IsAes(method) && (textLength == 17 || textLength == 23)) {
        outLength = 98;
    }
    return reinterpret_cast<const char*>(gLiteral);
}

// Hashes the padded password, /O, /P and the file identifier in exactly this order; another order
// gives another key. The result is the whole of gFileKey, of which the caller uses the first n
// bytes; bytes 16 to 31 are zero.
const std::uint8_t* LVPDFTools::ComputeFileKey(int n, const std::uint8_t* password, int passwordLength, std::int32_t p,
                                               const std::uint8_t o[32], const std::uint8_t* id, std::size_t idLength,
                                               int revision, bool encryptMetadata) {
    std::uint8_t padded[32] = {};
    // Only the first 32 password bytes count, and a longer password is cut.
    const int kept = std::clamp(passwordLength, 0, 32);
    if (password != nullptr) std::memcpy(padded, password, static_cast<std::size_t>(kept));
    PadPassword(padded, kept);
    VKMD5 md5;
    md5.Update(padded, sizeof padded);
    md5.Update(o, 32);
    // /P goes in low byte first whatever the machine's byte order: -4 becomes FC FF FF FF.
    const std::uint8_t pBytes[4] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                    static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
    md5.Update(pBytes, sizeof pBytes);
    if (idLength > 0) md5.Update(id, idLength);
    if (revision >= 4 && !encryptMetadata) {
        const std::uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        md5.Update(ff, sizeof ff);
    }
    std::memset(gFileKey, 0, sizeof gFileKey);
    md5.Final(gFileKey, VKMD5::kLength);
    // A digest has 16 bytes, so no longer key can come from it.
    n = std::clamp(n, 0, 16);
    if (revision >= 3) {
        // Each round hashes only the first n bytes and writes only those back. With n = 5, bytes 5
        // to 15 still hold the first digest and are not part of the key.
        for (int i = 0; i < 50; ++i) {
            VKMD5 again;
            again.Update(gFileKey, static_cast<std::size_t>(n));
            std::uint8_t next[16];
            again.Final(next, sizeof next);
            std::memcpy(gFileKey, next, static_cast<std::size_t>(n));
        }
    }
    return gFileKey;
}

// Extends the file key with the low three bytes of the object number and the low two of the
// generation, low byte first: object 300, generation 0 adds 2C 01 00 00 00. All 16 digest bytes
// are returned; the PDF rule of using n + 5 bytes, at most 16, is left to the caller.
const std::uint8_t* LVPDFTools::ComputeObjectKey(int n, const std::uint8_t* fileKey, int objectNumber, int generation,
                                                 int method) {
    VKMD5 md5;
    md5.Update(fileKey, static_cast<std::size_t>(std::clamp(n, 0, 32)));
    const std::uint8_t tail[5] = {static_cast<std::uint8_t>(objectNumber), static_cast<std::uint8_t>(objectNumber >> 8),
                                  static_cast<std::uint8_t>(objectNumber >> 16), static_cast<std::uint8_t>(generation),
                                  static_cast<std::uint8_t>(generation >> 8)};
    md5.Update(tail, sizeof tail);
    if (IsAes(method)) md5.Update(reinterpret_cast<const std::uint8_t*>("sAlT"), 4);
    std::memset(gObjectKey, 0, sizeof gObjectKey);
    md5.Final(gObjectKey, VKMD5::kLength);
    return gObjectKey;
}

// Derives the file key and the object key in one go. An absent password or a length outside 0 to
// 32 throws; an empty password is valid and becomes pure padding.
const std::uint8_t* LVPDFTools::ComputeObjectKeyFromPassword(int n, const std::uint8_t* password, int passwordLength,
                                                             int objectNumber, int generation, host::PDDoc doc,
                                                             std::int32_t p, const std::uint8_t o[32], int revision,
                                                             bool encryptMetadata, int method) {
    if (password == nullptr || passwordLength < 0 || passwordLength > 32) ThrowLVException(lv::kErrPasswordForKey);
    // The whole first /ID element takes part, whatever its length: the first call asks for it.
    auto firstId = host::Slot<host::pdmodel::kDocGetFirstFileID>();
    // A negative answer from the host counts as no identifier, and the hash then leaves it out.
    std::vector<std::uint8_t> id(static_cast<std::size_t>(std::max(firstId(doc, nullptr, 0), 0)));
    // The second call's count is held to the size of the buffer, so the vector can shrink but
    // never grow past what was filled.
    if (!id.empty())
        id.resize(static_cast<std::size_t>(std::clamp<std::int32_t>(
            firstId(doc, id.data(), static_cast<std::int32_t>(id.size())), 0, static_cast<std::int32_t>(id.size()))));
    std::uint8_t fileKey[32];
    std::memcpy(fileKey,
                ComputeFileKey(n, password, passwordLength, p, o, id.data(), id.size(), revision, encryptMetadata),
                sizeof fileKey);
    // Revision 4 uses 16 key bytes here whatever n says.
    return ComputeObjectKey(revision == 4 ? 16 : n, fileKey, objectNumber, generation, method);
}

int LVPDFTools::CompareRecordVersion(unsigned major, unsigned minor) {
    if (major >= 2) return 1;
    if (major == 1) return minor > 2 ? 1 : 0;
    return -1;
}

// Returns the first match, or null. `data` may contain zero bytes and needs no terminator, while
// `pattern` must be a C string and an empty one finds nothing.
const char* LVPDFTools::FindBytes(const char* data, const char* pattern, int length) {
    if (data == nullptr || pattern == nullptr || length <= 0) return nullptr;
    const std::size_t n = std::strlen(pattern);
    if (n == 0 || n > static_cast<std::size_t>(length)) return nullptr;
    for (std::size_t i = 0; i + n <= static_cast<std::size_t>(length); ++i)
        if (std::memcmp(data + i, pattern, n) == 0) return data + i;
    return nullptr;
}

// ---- form XObjects in the open document ----
host::CosObj LVPDFTools::MakeRotationMatrix(host::CosDoc doc, int degrees) {
    const float angle = static_cast<float>(degrees) * 3.141592f / 180.0f;
    auto toFixed = host::Slot<host::support::kDoubleToFixed>();
    const host::Fixed c = toFixed(std::cos(angle));
    const host::Fixed s = toFixed(std::sin(angle));
    // The entries are cos, sin, -sin, cos and no shift, so 90 degrees gives about [0 1 -1 0 0 0],
    // a counterclockwise quarter turn about the origin. The turned box can reach below zero, which
    // whoever places the form has to allow for.
    host::CosObj matrix = lvhost::NewArray(doc);
    lvhost::ArrayPut(matrix, 0, lvhost::NewFixed(doc, c));
    lvhost::ArrayPut(matrix, 1, lvhost::NewFixed(doc, s));
    lvhost::ArrayPut(matrix, 2, lvhost::NewFixed(doc, -s));
    lvhost::ArrayPut(matrix, 3, lvhost::NewFixed(doc, c));
    lvhost::ArrayPut(matrix, 4, lvhost::NewInteger(doc, 0));
    lvhost::ArrayPut(matrix, 5, lvhost::NewInteger(doc, 0));
    return matrix;
}

host::CosObj LVPDFTools::CreateImageFormXObject(host::CosDoc doc, void* imageElement, const int size[2], int degrees) {
    // These live outside the guarded block because the clean-up after a host error still needs
    // them.
    host::CosObj form{};
    host::Stream content = nullptr;
    host::ErrorCode error = 0;
    bool failed = false;
    HOST_DURING
    host::CosObj image = host::Call<host::editread::kElementCos>(static_cast<host::EditObject>(imageElement));
    host::CosObj bbox = lvhost::NewArray(doc);
    const int box[4] = {0, 0, size[0], size[1]};
    for (int i = 0; i < 4; ++i)
        lvhost::ArrayPut(bbox, i, lvhost::NewInteger(doc, box[i]));
    // The key Im0 must match the name that the content's Do operator uses.
    host::CosObj xobjects = lvhost::NewDict(doc);
    lvhost::DictPut(xobjects, "Im0", lvhost::CopyInto(image, doc));
    host::CosObj procSet = lvhost::NewArray(doc);
    lvhost::ArrayPut(procSet, 0, lvhost::NewName(doc, "PDF"));
    lvhost::ArrayPut(procSet, 1, lvhost::NewName(doc, "ImageC"));
    host::CosObj resources = lvhost::NewDict(doc);
    lvhost::DictPut(resources, "XObject", xobjects);
    lvhost::DictPut(resources, "ProcSet", procSet);
    host::CosObj attributes = lvhost::NewDict(doc);
    lvhost::DictPut(attributes, "Resources", resources);
    lvhost::DictPut(attributes, "BBox", bbox);
    lvhost::DictPut(attributes, "Type", lvhost::NewName(doc, "XObject"));
    lvhost::DictPut(attributes, "Name", lvhost::NewName(doc, "FRM"));
    lvhost::DictPut(attributes, "Subtype", lvhost::NewName(doc, "Form"));
    lvhost::DictPut(attributes, "FormType", lvhost::NewInteger(doc, 1));
    char text[128];
    // An image fills the unit square in PDF, so the cm operator scales it to the box; a size of
    // 200 by 100 gives "200 0 0 100 0 0 cm". Two integers of any value fit the 128 bytes, so n is
    // the true length.
    const int n = std::snprintf(text, sizeof text, "q\n%d 0 0 %d 0 0 cm\n/Im0 Do\nQ\n", size[0], size[1]);
    content = lvhost::OpenMemoryStream(text, static_cast<std::size_t>(n));
    form = lvhost::NewStream(doc, content, true, attributes, n);
    // Without a Matrix entry PDF assumes the identity, so an unturned form needs none.
    if (degrees != 0) lvhost::DictPut(lvhost::StreamDict(form), "Matrix", MakeRotationMatrix(doc, degrees));
    lvhost::CloseStream(content);
    // Cleared so that the clean-up below does not close the stream a second time.
    content = nullptr;
    HOST_HANDLER
    error = HOST_ERRORCODE;
    failed = true;
    HOST_END_HANDLER
    if (!failed) return form;
    // Closing and alerting can raise as well; the empty handler stops that, and the caller gets a
    // null object.
    HOST_DURING
    if (content != nullptr) lvhost::CloseStream(content);
    const std::string message = host::GetErrorString(error);
    host::Call<host::view::kAlert>(message.c_str());
    HOST_HANDLER
    HOST_END_HANDLER
    return host::CosObj{};
}

namespace {

// The resource's bytes in a new temporary file; empty when there is no such resource or the file
// cannot be written (nothing is left behind then).
std::string WriteResourceToTempFile(const char* name) {
    // Only looks the module up and does not load it, so the DLL must already be in the process.
    HMODULE library = GetModuleHandleA("keldorpimprt.dll");
    if (library == nullptr || name == nullptr) return std::string();
    HRSRC found = FindResourceA(library, name, RT_RCDATA);
    HGLOBAL loaded = found != nullptr ? LoadResource(library, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = found != nullptr ? SizeofResource(library, found) : 0;
    if (bytes == nullptr || size == 0) return std::string();
    char folder[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    const DWORD n = GetTempPathA(sizeof folder, folder);
    // GetTempPathA returns the needed size when the buffer is too small, hence the upper check.
    // GetTempFileNameA with 0 picks a unique name and creates the file, so later failures must
    // delete it.
    if (n == 0 || n >= sizeof folder || GetTempFileNameA(folder, "LV_", 0, path) == 0) return std::string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    // Tested after close, so that a failed open, write or final flush all count.
    if (!out) {
        DeleteFileA(path);
        return std::string();
    }
    return path;
}

} // namespace

// Turns the first page of a PDF kept as a resource into a form in `doc`, through a temporary file
// because the document is opened by path. Failure gives a null object without an alert.
host::CosObj LVPDFTools::CreateFormFromResourcePdf(host::CosDoc doc, const char* name) {
    const std::string path = WriteResourceToTempFile(name);
    if (path.empty()) return host::CosObj{};
    host::CosObj form{};
    bool failed = false;
    host::PDDoc source = nullptr;
    host::PDPage page = nullptr;
    HOST_DURING
    source = lvhost::OpenDocument(path.c_str());
    // Raising sends a null result down the same path as an error from the host.
    if (source == nullptr) host::Raise(host::kErrFileOpen);
    page = lvhost::AcquirePage(source, 0);
    if (page == nullptr) host::Raise(host::kErrBadParameter);
    form = lvhost::PageToForm(page, doc);
    host::CosObj attributes = lvhost::StreamDict(form);
    // Without its own matrix the form is placed by the caller's transformation alone.
    if (lvhost::DictKnown(attributes, "Matrix")) lvhost::DictRemove(attributes, "Matrix");
    HOST_HANDLER
    failed = true;
    HOST_END_HANDLER
    // Whatever was acquired is released, in reverse order, also after a failure.
    HOST_DURING
    if (page != nullptr) lvhost::ReleasePage(page);
    // Page and document have separate guarded blocks, so a failed release still lets the document
    // close and the file be deleted.
    HOST_HANDLER
    HOST_END_HANDLER
    HOST_DURING
    if (source != nullptr) lvhost::CloseDocument(source);
    HOST_HANDLER
    HOST_END_HANDLER
    DeleteFileA(path.c_str());
    // `form` may already be set when a later step raises, so the flag decides and not the object.
    return failed ? host::CosObj{} : form;
}
