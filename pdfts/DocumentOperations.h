// The writing operations on a document (information entries and embedded files): their request
// checks and the values they write, each a function of its own, and the one place where the
// finished change is handed to the incremental-update writer.
//
// Order of a writing operation: CheckInformationRequest / CheckAttachRequest (nothing is touched
// before they pass), read the source, build the values (EncodeInformationText,
// ReadAttachedFile + SortAttachedFiles + the per-file values), apply them to the document, then
// WriteDocumentUpdate through WriteOutput, which discards the output on any failure.
#ifndef PDFTS_DOCUMENTOPERATIONS_H
#define PDFTS_DOCUMENTOPERATIONS_H

#include "keldorpdf.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CFile;
class PDDocEx;

namespace keldorpdf {

// 1, or 1001 for a name that cannot be written as a PDF name as it stands: empty, or holding a
// delimiter ()<>[]{}/%, white space, '#' (the escape character), or a byte outside 0x21..0x7E.
int CheckPropertyName(const char* name);

// The checks of SetOperator (property null: text) and SetCustomProperty, in order: null 1006,
// byte 128 of the text (name, value) not 0 1006, the name 1001, the source request for writing, the
// output request.
int CheckInformationRequest(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output, const char* text,
                            const CustomProperty* property);

// The string an information entry gets: a text without bytes of 0x80 or above as it is; otherwise
// FE FF and at most 128 UTF-16BE code units converted from code page 932.
std::string EncodeInformationText(const char* text);

// Sets /Info key to the string (a new /Info dictionary, made an indirect object and named by a new
// trailer dictionary, when there is none).
void SetInformationEntry(PDDocEx* document, const std::string& key, const std::string& value);

// One file to embed.
struct AttachedFile {
    std::string name;      // the file's name (system code page)
    std::string utf16Name; // FE FF and the UTF-16BE name
    std::string hexName;   // upper-case hex of utf16Name: the name tree's order
    std::string content;
    std::string mimeType; // the /Subtype name's bytes ("text/plain"), empty when unknown
    std::time_t modified = 0;
};

// The checks of AttachFiles before anything is read: source, output or paths null 1006; count
// below 1 1001; the source request for reading; the output request.
int CheckAttachRequest(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output, char** paths,
                       std::int32_t count);
// Reads one file: null 1006, longer than 255 characters 1003, folder or file missing, or a folder
// 1101, unreadable 1101.
int ReadAttachedFile(const char* path, AttachedFile& out);
// Ascending by hexName, equal names keeping their order.
void SortAttachedFiles(std::vector<AttachedFile>& files);
// The MIME type of a file name by its extension (from the last "."; none for a name that is only
// an extension), the bytes of the /Subtype name (written with "/" as "#2F"); empty when the
// extension is unknown.
std::string MimeTypeOf(const std::string& fileName);
// MD5 of the content (16 bytes) through the core library's digests.
std::string Md5Of(const std::string& content);
// zlib compression of the content; KELDORPDFNoMemoryException (1005) when it fails.
std::string Deflate(const std::string& content);

// Throws unless files may be attached to the document as read: KELDORException "Can not attach
// file." (3410) for an encrypted document, a form with /SigFlags (its signatures would no longer
// cover the document), files already embedded (/Names /EmbeddedFiles: a new tree would drop them)
// or a page with a file attachment annotation; KELDORPDFException (3400) with its own text for a
// malformed /Encrypt ("Encrypt must be dict."), /AcroForm ("SigFlags must be int.", no /Fields),
// /Names ("Names must be dict."), page tree or /Version.
void CheckAttachable(PDDocEx* document);

// Builds the embedded files' objects in the document (CheckAttachable passed): a new
// /Names /EmbeddedFiles whose /Names array lists the files in the given order, each with its file
// specification and a Flate embedded-file stream (/Params: MD5 /CheckSum, /CreationDate now and
// /ModDate in the local zone, /Size). Any failure is KELDORException "no memory" (1005).
void AddEmbeddedFiles(PDDocEx* document, const std::vector<AttachedFile>& files, std::int64_t now);

// The seam of every writing operation of this file: writes the source followed by one incremental
// update with the document's changes into out (the library's incremental-update writer) and
// answers the bytes written. Its exceptions pass on, so WriteOutput discards the output.
std::uint64_t WriteDocumentUpdate(PDDocEx* document, CFile& source, CFile& out);

} // namespace keldorpdf

#endif
