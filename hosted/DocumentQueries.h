// Questions about a document open in the host that only the bytes of its saved file answer: a
// signature's "/Contents" text, the file key, where "%PDF-" and a stream's data lie, the layout of
// a signature field, whether a password opens the file.
//
// Use: each Read*/query opens the host's file of the document afresh with the in-house reader,
// asks one question and closes everything again; nothing is cached and nothing stays open. The
// document's file belongs to the host and is never closed here.
//
// Results: the reader's open result (1 success; kErrUserPassword [3453] user password not
// accepted; kErrOwnerPassword [3454] owner password or permissions refused; kErrPdfSyntax [3400],
// kErrPdfHeader [3401] and the other reader codes), or the query's own kStatusTokenAltered [2508]
// when the object or value asked for is missing. An object that should be a dictionary and is not
// raises LVException kErrNotADictionary [1102]. A document whose file the host cannot hand out gives
// kErrGeneralFailure [-1]; exceptions of the reader pass through (except in CanParseDocument).
//
// The retry wrappers (Get*, Load*, Is*, Has*) take the passwords from their caller (the document's
// record answers them, AcrobatDocumentInfo::QueryPasswords): they run the query with the user slot
// alone, and once more with the owner slot added when the user password is refused; a final
// result other than 1 raises LVException with that code. The queries never reach the record.
#ifndef HOSTED_DOCUMENTQUERIES_H
#define HOSTED_DOCUMENTQUERIES_H

#include "HostCos.h"
#include "PDDocExPassword.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class TimeStamp;

// Where a signature's objects lie in the saved file (offsets as the reader reports them).
struct SigFieldFileInfo {
    host::PDDoc doc = nullptr;
    std::uint32_t sigDictNumber = 0;
    std::uint32_t sigDictGeneration = 0;
    std::uint32_t layerNumber = 0;
    std::uint32_t layerGeneration = 0;
    std::int32_t encryptP = 0;
    std::uint8_t encryptO[128] = {};
    std::uint32_t encryptOLength = 0;
    std::uint64_t mOffset = 0; // 0 for a document time stamp (no /M)
    std::uint64_t contentsOffset = 0;
    std::uint64_t layerOffset = 0;
};

namespace lvts {

// One stamp's entry of the validation map (keyed by stamp index): the VRI key the caller sets, the
// index of the stamp whose validation data carries this entry, that stamp's token time, and
// whether this stamp's own data was extended.
struct StampValidationEntry {
    std::string vriKey;
    int carrierIndex = -1;
    std::string time;
    bool extension = false;
};
using StampValidationMap = std::map<int, StampValidationEntry>;

// ---- queries ----
int ReadSignatureContents(host::PDDoc doc, const PDFPasswords* passwords, int objNum, int generation, std::string& out);
// The file key into `key` (32 bytes of room); `keyLength` receives its length (0 without encryption).
int ReadFileEncryptionKey(host::PDDoc doc, const PDFPasswords* passwords, std::uint8_t key[32], int& keyLength);
// The position of "%PDF-" in the saved file (0 when absent); -1 when the file cannot be read.
std::int64_t GetPDFHeaderOffset(host::PDDoc doc);
int ReadSignatureFieldLayout(host::PDDoc doc, const PDFPasswords* passwords, int objNum, int generation,
                             SigFieldFileInfo& out, int& layoutResult);
// The data offset of a stream (opened without security), 0 when the object is no stream or the
// file cannot be read.
std::uint64_t GetStreamDataOffset(host::PDDoc doc, int objNum, int generation);
// Whether a later revision changed the document in a way the judge of later updates does not allow
// (a stamp whose token no signature carries counts as modified, never as unchanged). These two and
// the two at the end ask the PDF time-stamp library (LaterUpdateQueries.cpp).
int ReadModifiedAfterStamp(host::PDDoc doc, const PDFPasswords* passwords, const TimeStamp& stamp, bool& modified);
// Whether a later revision is not allowed or adds anything but time stamps and validation data.
int ReadForeignRevisionsAfterStamp(host::PDDoc doc, const PDFPasswords* passwords, const TimeStamp& stamp,
                                   bool& foreign);
// Which later document time stamp's revision carries each entry's VRI key (see the map).
int ReadStampValidationInfo(host::PDDoc doc, const PDFPasswords* passwords, StampValidationMap& map);
int ReadStreamLength(host::PDDoc doc, const PDFPasswords* passwords, int objNum, int generation, int& length);
bool CanParseDocument(host::PDDoc doc, int& code);
bool IsUserPassword(host::PDDoc doc, const void* password, int length);
bool OpenWithOwnerPassword(host::PDDoc doc, const void* password, int length, std::uint8_t userPassword[32]);
bool IsPasswordAccepted(host::PDDoc doc, const void* password, int length);

// ---- with the caller's passwords, retried once with the owner slot ----
// `known` without its owner slot: the first try of every retry.
PDFPasswords UserPasswordOnly(const PDFPasswords& known);
int GetSignatureContents(host::PDDoc doc, const PDFPasswords& known, int objNum, int generation, std::string& out);
// The key in a process-wide buffer (overwritten by the next call) and its length.
const std::uint8_t* GetFileEncryptionKey(host::PDDoc doc, const PDFPasswords& known, int* keyLength = nullptr);
int GetSignatureFieldLayout(host::PDDoc doc, const PDFPasswords& known, int objNum, int generation,
                            SigFieldFileInfo& out);
int GetStreamLength(host::PDDoc doc, const PDFPasswords& known, int objNum, int generation, int& length);
int LoadStampValidationInfo(host::PDDoc doc, const PDFPasswords& known, StampValidationMap& map);
// Runs a query with the caller's passwords, again with the owner slot when the user password is
// refused; throws the failure as LVException.
int RunWithPasswordRetry(const PDFPasswords& known, const std::function<int(const PDFPasswords&)>& run);
bool IsDocumentModifiedAfterStamp(host::PDDoc doc, const PDFPasswords& known, const TimeStamp& stamp);
bool HasForeignRevisionsAfterStamp(host::PDDoc doc, const PDFPasswords& known, const TimeStamp& stamp);

} // namespace lvts

#endif
