/*
 * Adds information entries or embedded files to a PDF by writing the source plus one incremental
 * update to an output handle. Both kinds of change take the same course: check the request, open a
 * LibraryDocument on the source stream, change its objects in memory, then call WriteOutput with a
 * callback that runs PDDocWriter. The exports at the end pick the course and its arguments. The
 * source and the new values are read before the output is touched, so a failure up to that point
 * leaves the output handle usable for another attempt.
 */
#include "DocumentOperations.h"

#include "IncrementalUpdateWriter.h"

#include "BinaryTextConverter.h"
#include "CFile.h"
#include "CodePageText.h"
#include "DocumentHandle.h"
#include "ExportFrame.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "LVDateAndTimeFormat.h"
#include "LibraryDocument.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDDocEx.h"
#include "PdfValueAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace keldorpdf {
namespace {

// 128 bytes of text and a terminating zero; the last index is 128.
constexpr std::size_t kTextField = 129;
// Counted in UTF-16 code units, so a converted text takes up to 2 + 128 * 2 = 258 bytes, the size
// ReadInformationText cuts a value to when reading it back.
constexpr std::size_t kMaxInformationUnits = 128;

// The cast matters where char is signed: a byte such as 0x83 would otherwise be negative and
// compare below 0x80.
bool HasHighByte(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return true;
    return false;
}

} // namespace

int CheckPropertyName(const char* name) {
    if (name == nullptr || name[0] == '\0') return lv::kErrBadArgument;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // The range test refuses blanks and the bytes of two-byte characters: "Job No" fails at
        // its fourth byte, "Job_No" passes. strchr would also match a zero byte, but the loop ends
        // before c can be 0.
        if (c < 0x21 || c > 0x7E || std::strchr("()<>[]{}/%#", c) != nullptr) return lv::kErrBadArgument;
    }
    return lv::kOk;
}

int CheckInformationRequest(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output, const char* text,
                            const CustomProperty* property) {
    if (source == nullptr || output == nullptr) return kErrNullArgument;
    if (property != nullptr) {
        // Byte 128 itself must be zero even when the text ends earlier, so the caller has to clear
        // it. This is what lets the later reads of name and value stop inside their fields.
        if (property->name[kTextField - 1] != '\0' || property->value[kTextField - 1] != '\0') return kErrNullArgument;
        const int rc = CheckPropertyName(property->name);
        if (rc != lv::kOk) return rc;
    } else if (text == nullptr || std::memchr(text, '\0', kTextField) == nullptr) {
        // Unlike the fields of a property, a plain text may end anywhere in its first 129 bytes.
        // memchr stops at the zero, so a shorter buffer is not read past its end.
        return kErrNullArgument;
    }
    int rc = CheckDocumentRequest(source, true);
    if (rc != lv::kOk) return rc;
    return CheckOutputRequest(output);
}

std::string EncodeInformationText(const char* text) {
    if (!HasHighByte(text)) return std::string(text);
    // FE FF is the mark by which a PDF reader tells UTF-16BE from the one-byte encoding. The bytes
    // 41 83 41 ("A" and a katakana letter) become FE FF 00 41 30 A2.
    return std::string("\xFE\xFF", 2) + Cp932ToUtf16BE(text, kMaxInformationUnits);
}

void SetInformationEntry(PDDocEx* document, const std::string& key, const std::string& value) {
    // An existing dictionary is changed in place, so its other entries stay.
    PDBDict* info = AsDict(document->GetTrailerValue("Info"));
    if (info != nullptr) {
        info->SetString(key, value.data(), value.size(), false);
        info->MarkModified();
        return;
    }
    auto* created = new PDBDict(document);
    created->SetString(key, value.data(), value.size(), false);
    PDBIndirect* definition = document->AddObject(created);
    // The dictionary has to be an object of the document before a reference to it can be taken,
    // hence AddObject first and the trailer last.
    auto* trailer = new PDBDict(document);
    trailer->SetValue("Info", document->GetReference(definition));
    document->GetTrailerList().Append(trailer);
}

int CheckAttachRequest(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output, char** paths,
                       std::int32_t count) {
    if (source == nullptr || output == nullptr || paths == nullptr) return kErrNullArgument;
    if (count < 1) return lv::kErrBadArgument;
    // CheckHandle instead of CheckDocumentRequest: AttachFiles opens the source without its
    // passwords, so their lengths are not checked.
    const int rc = CheckHandle(source->document, DocumentOpenRead, false);
    if (rc != lv::kOk) return rc;
    return CheckOutputRequest(output);
}

int ReadAttachedFile(const char* path, AttachedFile& out) {
    if (path == nullptr) return kErrNullArgument;
    if (!IsBoundedText(path, kMaxPathLength)) return lv::kErrStringTooLong;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted, while a folder, FIFO
    // or device is refused before it is opened.
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return kErrFileMissing; // "file not found."
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kErrFileMissing; // "can not open the file."
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is repeated. Any other error drops the partial content,
        // and out is still unchanged then.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return kErrFileMissing;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A byte search cannot split a two-byte character here, because 0x2F does not occur as the
    // second byte in code page 932.
    const char* slash = std::strrchr(path, '/');
    out.name = slash != nullptr ? slash + 1 : path;
    // The byte count is a sufficient limit: a character of one or two bytes becomes one UTF-16
    // unit, so the name is not cut.
    out.utf16Name = std::string("\xFE\xFF", 2) + Cp932ToUtf16BE(out.name, out.name.size());
    out.hexName = lvhex::Encode(reinterpret_cast<const std::uint8_t*>(out.utf16Name.data()), out.utf16Name.size());
    out.content = std::move(content);
    out.mimeType = MimeTypeOf(out.name);
    out.modified = st.st_mtime;
    return lv::kOk;
}

void SortAttachedFiles(std::vector<AttachedFile>& files) {
    // The digits 0-9 sort before A-F in ASCII, so comparing the upper-case hex gives the same
    // order as comparing the UTF-16BE bytes themselves.
    std::stable_sort(files.begin(), files.end(),
                     [](const AttachedFile& a, const AttachedFile& b) { return a.hexName < b.hexName; });
}

std::string MimeTypeOf(const std::string& fileName) {
    // The types the platform's detection by file name knows for the files users attach.
    struct Row {
        const char* extension;
        const char* type;
    };
    static const Row kRows[] = {
        {"txt", "text/plain"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"xml", "text/xml"},
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"rtf", "application/rtf"},
        {"pdf", "application/pdf"},
        {"zip", "application/x-zip-compressed"},
        {"doc", "application/msword"},
        {"xls", "application/vnd.ms-excel"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},
        {"avi", "video/avi"},
    };
    const std::size_t dot = fileName.rfind('.');
    // "Report.PDF" is looked up as "pdf" and "a.tar.gz" as "gz", which has no row; "notes." leaves
    // an empty extension that matches no row either.
    if (dot == std::string::npos || dot == 0) return std::string();
    std::string extension = fileName.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Row& row : kRows) {
        if (extension == row.extension) return row.type;
    }
    return std::string();
}

std::string Md5Of(const std::string& content) {
    KELDORHashHandle ctx = nullptr;
    if (KELDORHashInitEx(&ctx, KELDOR_HASH_MD5) != KELDOR_OK || ctx == nullptr) throw KELDORPDFNoMemoryException();
    // Empty content skips the update, and the digest is then that of empty input.
    if (!content.empty() && KELDORHashUpdateEx(ctx, content.data(), content.size()) != KELDOR_OK) {
        KELDORHashFinalEx(ctx, nullptr);
        throw KELDORPDFNoMemoryException();
    }
    DigestRecord digest{};
    if (KELDORHashFinalEx(ctx, &digest) != KELDOR_OK || digest.length != 16) throw KELDORPDFNoMemoryException();
    return std::string(reinterpret_cast<const char*>(digest.digest), digest.length);
}

std::string Deflate(const std::string& content) {
    // compressBound gives the worst case, so one compress2 call is enough. size goes in as the
    // capacity of the buffer and comes back as the compressed length, to which out is then cut.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
                  static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw KELDORPDFNoMemoryException();
    out.resize(size);
    return out;
}

std::uint64_t WriteDocumentUpdate(PDDocEx* document, CFile& source, CFile& out) {
    PDDocWriter writer(document, source, out);
    writer.Run();
    return writer.WrittenLength();
}

namespace {

int SetInformation(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output, const char* key,
                   const char* text) {
    LibraryDocument document;
    int rc = document.Open(SourceStream(source->document), source->passwords);
    if (rc != lv::kOk) return rc;
    SetInformationEntry(document.Get(), key, EncodeInformationText(text));
    // The callback refers to the local document, which works because WriteOutput runs it before
    // returning.
    return WriteOutput(output,
                       [&](CFile& out) { return WriteDocumentUpdate(document.Get(), *document.Stream(), out); });
}

int AttachFiles(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output, char** paths, std::int32_t count) {
    int rc = CheckAttachRequest(source, output, paths, count);
    if (rc != lv::kOk) return rc;
    // No security set-up: an encrypted document is refused whether or not its password was given.
    LibraryDocument document;
    rc = document.OpenWithoutSecurity(SourceStream(source->document));
    if (rc != lv::kOk) return rc;
    if (document.Get() == nullptr) return kErrNullArgument;
    // Reports a refusal by throwing, not by a code. It runs before the files are read, so a
    // refused document costs no file access.
    CheckAttachable(document.Get());
    // The contents of the files are held in memory together until the update is written. One
    // unreadable file ends the operation with its code.
    std::vector<AttachedFile> files(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        rc = ReadAttachedFile(paths[i], files[static_cast<std::size_t>(i)]);
        if (rc != lv::kOk) return rc;
    }
    SortAttachedFiles(files);
    // Set before the objects are built, so if AddEmbeddedFiles throws, the output counts as used
    // although WriteOutput was not reached, and a later writing operation on it gets 3055.
    // CheckOutputRequest must therefore have run before this line.
    output->output->written = 1;
    AddEmbeddedFiles(document.Get(), files, LVTimeUtil::GetAdjustedNow());
    return WriteOutput(output,
                       [&](CFile& out) { return WriteDocumentUpdate(document.Get(), *document.Stream(), out); });
}

} // namespace
} // namespace keldorpdf

using namespace keldorpdf;

extern "C" KELDORPDF_API int KELDORPDFSetOperator(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output,
                                                  const char* text) {
    return lv::RunCodedExport([&] {
        const int rc = CheckInformationRequest(source, output, text, nullptr);
        return rc != lv::kOk ? rc : SetInformation(source, output, "Operator", text);
    });
}

extern "C" KELDORPDF_API int KELDORPDFSetCustomProperty(const PDFDocumentRequestEx3* source,
                                                        const PDFOutputRequest* output,
                                                        const CustomProperty* property) {
    return lv::RunCodedExport([&] {
        // CheckInformationRequest takes a null property to mean a plain text request, so null is
        // refused here first.
        if (property == nullptr) return kErrNullArgument;
        const int rc = CheckInformationRequest(source, output, nullptr, property);
        return rc != lv::kOk ? rc : SetInformation(source, output, property->name, property->value);
    });
}

extern "C" KELDORPDF_API int KELDORPDFAttachFiles(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output,
                                                  char** paths, int32_t count) {
    return lv::RunCodedExport([&] { return AttachFiles(source, output, paths, count); });
}
