// The document handle behind KELDORPDFDocument: its 560-byte layout, the argument checks every
// export shares, opening and closing, and the one output path of a writing operation.
//
// A handle is made by OpenFileHandle / OpenMemoryHandle (zeroed, tag 560) and ends with
// CloseHandle, which publishes an update handle's result and frees it whatever the outcome.
// Its byte stream (a CFile or CMemFile) belongs to the handle:
//   read, file     the source file, open from open to close, locked with flock(2): shared with
//                  the share-deny-none flag, otherwise exclusive, so that a second opener that is
//                  not allowed gets 3051 (the share modes of the original platform, emulated);
//   read, memory   the caller's whole buffer;
//   update, file   nothing until WriteOutput makes the work file ("LVP" + mkstemp, private) in
//                  the work folder or the temporary folder, then that file; the target is
//                  untouched until close gives the work file the target's mode (or a new file's
//                  under the umask) and renames it over the target in one step (a target that
//                  is a device node or a FIFO is written through instead, never renamed over;
//                  one nobody reads fails with ENXIO); every failure removes the work file and
//                  leaves the system's reason in errno; while it exists the work file is listed
//                  for RemoveListedWorkFiles (KELDORPDFPRVRemoveWorkFiles);
//   update, memory the caller's buffer from byte 4 on, fixed in size; close writes the length
//                  into bytes 0 to 3 (little-endian).
// Nothing here is locked or thread-safe; a handle belongs to one caller at a time.
#ifndef PDFTS_DOCUMENTHANDLE_H
#define PDFTS_DOCUMENTHANDLE_H

#include "keldorpdf.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CFile;

struct KELDORPDFDocument {
    std::uint32_t tag;          // 560 while valid
    std::int32_t mode;          // 1 memory, 2 file
    std::uint8_t written;       // a writing operation used the handle as its output
    std::int32_t openFlags;     // DocumentOpenFlags
    CFile* stream;              // see above; null when there is none
    std::uint32_t outputLength; // bytes a writing operation wrote; 0: nothing
    char workPath[260];         // the work file (update, file mode)
    char targetPath[260];       // the path given at open (file mode)
    std::uint8_t* callerBuffer; // memory mode
};
static_assert(sizeof(KELDORPDFDocument) == 560, "the document handle is 560 bytes");
static_assert(offsetof(KELDORPDFDocument, stream) == 16 && offsetof(KELDORPDFDocument, outputLength) == 24 &&
                  offsetof(KELDORPDFDocument, workPath) == 28 && offsetof(KELDORPDFDocument, targetPath) == 288 &&
                  offsetof(KELDORPDFDocument, callerBuffer) == 552,
              "document handle layout");

namespace keldorpdf {

inline constexpr std::uint32_t kHandleTag = 560;
inline constexpr int kModeMemory = 1;
inline constexpr int kModeFile = 2;
inline constexpr std::size_t kMaxPathLength = 255;
inline constexpr std::uint32_t kLengthPrefix = 4;

// The result codes of the frame and the handles.
inline constexpr int kErrNullArgument = 1006;
inline constexpr int kErrFileMissing = 1101;
inline constexpr int kErrReadOnlyTarget = 1104;
inline constexpr int kErrBadHandle = 3050;
inline constexpr int kErrSharingViolation = 3051;
inline constexpr int kErrTargetExists = 3052;
inline constexpr int kErrBadOpenFlags = 3053;
inline constexpr int kErrMemoryTooShort = 3054;
inline constexpr int kErrAlreadyWritten = 3055;
inline constexpr int kErrWorkFileCreate = 3056;
inline constexpr int kErrWorkFileDelete = 3057;
inline constexpr int kErrWorkFolderMissing = 3102;
inline constexpr int kErrNoTimeStamp = 3200;
inline constexpr int kErrProxyMode = 3111;
inline constexpr int kErrProxyInteractive = 3112;
inline constexpr int kErrProxyWindow = 3113;
inline constexpr int kErrProxyText = 3114;
inline constexpr int kErrProxyUser = 3115;
inline constexpr int kErrProxyPassword = 3116;
inline constexpr int kErrProxyThirdText = 3117;

// Exactly one of read and update; share-deny-none only with read and never with overwrite; no
// unknown bits.
bool AreOpenFlagsValid(std::int32_t flags);

// null or tag not 560 -> 3050; mustBeUnwritten and written -> 3055; requiredBits given and none of
// them in openFlags -> 3053; else 1.
int CheckHandle(const KELDORPDFDocument* document, std::int32_t requiredBits, bool mustBeUnwritten);
// A document request for reading (writing: also the owner password's length): request null 1006;
// the handle valid (3050) and opened for reading (3053); user password above 32 (127 for Ex3)
// bytes 3453; writing and owner password above 32 (127) bytes 3454.
int CheckDocumentRequest(const PDFDocumentRequest* request, bool writing);
int CheckDocumentRequest(const PDFDocumentRequestEx3* request, bool writing);

// The proxy settings of a request, as creation and verification check them: null passes; mode
// 0..2 (kErrProxyMode [3111]); creation takes mode 1 without looking further; mode 2: the proxy text
// at most 127 characters (kErrProxyText [3114]); interactive 0 or 1 (kErrProxyInteractive [3112]);
// interactive 1: the parent must be a window (kErrProxyWindow [3113]) — creation lets a null parent
// pass; interactive 0: the three texts at most 255 characters each (kErrProxyUser [3115],
// kErrProxyPassword [3116], kErrProxyThirdText [3117]).
enum class ProxyCheck { Creation, Verification };
int CheckProxySettings(const ProxySettings* settings, ProxyCheck check);
// The output handle valid (3050), opened for update (3053) and unwritten (3055); a file-mode output
// with a work folder: at most 255 characters (1003) and an existing folder (3102).
int CheckOutputRequest(const PDFOutputRequest* request);
// Its terminating zero lies within the first maxChars + 1 bytes.
bool IsBoundedText(const char* text, std::size_t maxChars);
// The older passwords in the Ex3 form (zeroed, the given lengths and bytes).
PDFPasswordsEx3 ToPasswordsEx3(const PDFPasswords& passwords);

int OpenFileHandle(const char* path, std::int32_t flags, KELDORPDFDocument** out);
int OpenMemoryHandle(std::uint8_t* buffer, std::uint32_t length, std::int32_t flags, KELDORPDFDocument** out);
int CloseHandle(KELDORPDFDocument* document);

// The stream a reading operation parses (the source file or the memory stream), or null.
CFile* SourceStream(KELDORPDFDocument* document);

// The output path of every writing operation. After CheckOutputRequest: marks the output written
// (for good: a second writing operation gets 3055 even after a failure), makes the work file in
// file mode (3056 when it cannot be named or created), lets write fill the stream from its start
// and answer the number of bytes it wrote, and records that count. When write throws, the output is
// discarded (memory zero-filled, the work file deleted: 3057 when it cannot be), outputLength stays
// 0 and the exception goes on (a memory output too small for the result: CMemoryException).
int WriteOutput(const PDFOutputRequest* request, const std::function<std::uint64_t(CFile&)>& write);
// Throws away what a writing operation wrote into the output (a dry run keeps nothing): memory
// zero-filled, the work file deleted (3057 when it cannot be). The handle stays marked written.
int DiscardWrittenOutput(KELDORPDFDocument* output);

} // namespace keldorpdf

#endif
