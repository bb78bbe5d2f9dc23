/*
 * Answers questions about a document from its saved file, which it opens through the keldorpdf
 * library apart from the host's own open document. The FromFile functions each open a handle, pass
 * the given passwords on and return the library's result code, while a failed open throws
 * LVException. GetStreamOffsetInFile and GetLatestSignatureFieldInfo sit on top: they take the
 * passwords from the document's record, retry when the user password is refused, and turn that
 * exception into an empty answer.
 */
#include "PDFLibraryClient.h"

#include "AcrobatDocumentInfo.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "keldorpdf.h"

#include <cstring>

namespace lvts {

namespace {

// Denying nothing to others lets the library open the file while the host still has it open.
constexpr std::int32_t kReadShared = DocumentOpenRead | DocumentOpenShareDenyNone; // 9

// Copies both passwords into the library's larger structure. Requests keep a pointer to the
// result, so callers hold it in a local that lives until the library call returns.
PDFPasswordsEx3 Widen(const PDFPasswords& p) {
    PDFPasswordsEx3 out{};
    // A stored length beyond its array is cut to the array, so the copy cannot read past it.
    const std::uint32_t owner = std::min<std::uint32_t>(p.ownerPasswordLength, sizeof p.ownerPassword);
    const std::uint32_t user = std::min<std::uint32_t>(p.userPasswordLength, sizeof p.userPassword);
    std::memcpy(out.ownerPassword, p.ownerPassword, owner);
    out.ownerPasswordLength = owner;
    std::memcpy(out.userPassword, p.userPassword, user);
    out.userPasswordLength = user;
    return out;
}

// Closes the handle on every way out.
struct Handle {
    KELDORPDFDocument* h;
    ~Handle() { CloseDocumentFile(h); }
};

} // namespace

// Never returns null: no path, a refused open and a null handle all throw. The caller owns the
// handle and gives it back through CloseDocumentFile.
KELDORPDFDocument* OpenDocumentFile(host::PDDoc doc) {
    CString path;
    KELDORPDFDocument* handle = nullptr;
    if (!LVPDFTools::GetDocumentHostPath(doc, path) ||
        KELDORPDFDocOpenFile(path.GetString(), kReadShared, &handle) != 1 || handle == nullptr)
        ThrowLVException(lv::kErrGeneralFailure);
    return handle;
}

bool CloseDocumentFile(KELDORPDFDocument* handle) { return KELDORPDFDocClose(handle) == 1; }

int GetFileSecurityRevision(host::PDDoc doc) {
    Handle h{OpenDocumentFile(doc)};
    PDFDocumentRequest request{h.h, nullptr};
    // Stays 0 if the library sets nothing, since its result code is not passed on.
    std::int32_t revision = 0;
    KELDORPDFGetSecurityHandlerRevision(&request, &revision);
    return revision;
}

// Fills `out` and fieldNumber only on result 1. On any other code both are untouched, so a caller
// can retry with the same variables.
int GetLatestSigFieldInfoFromFile(host::PDDoc doc, const PDFPasswords& passwords, SigFieldFileInfo& out,
                                  int& fieldNumber) {
    Handle h{OpenDocumentFile(doc)};
    PDFPasswordsEx3 wide = Widen(passwords);
    PDFDocumentRequestEx3 request{h.h, &wide};
    SigFieldInfoEx3 info{};
    const int result = KELDORPDFGetLatestSigFieldInfoEx3(&request, &info);
    if (result != 1) return result;
    fieldNumber = static_cast<int>(info.fieldObjectNumber);
    out.sigDictNumber = info.signatureObjectNumber;
    out.sigDictGeneration = info.signatureGeneration;
    out.layerNumber = info.sealImageObjectNumber;
    out.layerGeneration = info.sealImageGeneration;
    out.encryptP = info.encryptP;
    // Copies no more than the target holds and stores the length actually copied.
    const std::uint32_t n = std::min<std::uint32_t>(info.encryptOLength, sizeof out.encryptO);
    std::memcpy(out.encryptO, info.encryptO, n);
    out.encryptOLength = n;
    out.mOffset = info.signingTimeOffset;
    out.contentsOffset = info.contentsOffset;
    out.layerOffset = info.sealImageOffset;
    return result;
}

int JudgeLaterUpdatesFromFile(host::PDDoc doc, const PDFPasswords& passwords, const std::uint8_t* token,
                              std::size_t tokenLength, LaterUpdateNote& note) {
    Handle h{OpenDocumentFile(doc)};
    PDFPasswordsEx3 wide = Widen(passwords);
    PDFDocumentRequestEx3 request{h.h, &wide};
    TimeStampToken wanted{const_cast<std::uint8_t*>(token), static_cast<std::uint32_t>(tokenLength)};
    // One token is asked about, and `note` has room for one answer.
    std::uint32_t count = 1;
    return KELDORPDFPRVJudgeLaterUpdates(&request, &wanted, &note, &count);
}

int GetStreamOffsetFromFile(host::PDDoc doc, const PDFPasswords& passwords, int objNum, int generation,
                            std::uint64_t& offset) {
    Handle h{OpenDocumentFile(doc)};
    PDFPasswordsEx3 wide = Widen(passwords);
    PDFDocumentRequestEx3 request{h.h, &wide};
    return KELDORPDFGetStreamOffsetEx3(&request, objNum, generation, &offset);
}

// Gives 0 when the file cannot be opened, so a caller must take 0 as no offset.
std::uint64_t GetStreamOffsetInFile(host::PDDoc doc, int objNum, int generation) {
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    if (record != nullptr) record->SaveSecurityDataSnapshot();
    std::uint64_t offset = 0;
    try {
        const PDFPasswords known = record != nullptr ? record->QueryPasswords() : PDFPasswords{};
        // The first try passes the user password only; the full set follows just when the library
        // reports that password as the problem. Other errors are not retried.
        if (GetStreamOffsetFromFile(doc, UserPasswordOnly(known), objNum, generation, offset) == lv::kErrUserPassword)
            GetStreamOffsetFromFile(doc, known, objNum, generation, offset);
    } catch (const LVException&) {
        return 0;
    }
    return offset;
}

// Returns 1 in every case, so success has to be read from `out`: after a failure it holds only the
// document, with the other fields cleared.
int GetLatestSignatureFieldInfo(host::PDDoc doc, host::CosObj field, SigFieldFileInfo& out) {
    out = SigFieldFileInfo{};
    out.doc = doc;
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    int fieldNumber = 0;
    try {
        const PDFPasswords known = record != nullptr ? record->QueryPasswords() : PDFPasswords{};
        int result = GetLatestSigFieldInfoFromFile(doc, UserPasswordOnly(known), out, fieldNumber);
        if (result == lv::kErrUserPassword) result = GetLatestSigFieldInfoFromFile(doc, known, out, fieldNumber);
        if (result == 1 && record != nullptr) {
            // The host's number for the field can differ from the one in the saved file, so the
            // pair is recorded for later lookups.
            std::int32_t hostNumber = 0;
            // A host error here costs only the number pair; `out` is already filled and stays
            // valid.
            HOST_DURING
            hostNumber = lvhost::ObjNum(field);
            HOST_HANDLER
            hostNumber = 0;
            HOST_END_HANDLER
            if (hostNumber > 0) record->AddFieldObjectNumber(static_cast<std::uint32_t>(hostNumber), fieldNumber);
        }
    } catch (const LVException&) {
        // The file could not be opened by the library: the record stays cleared.
    }
    return 1;
}

} // namespace lvts
