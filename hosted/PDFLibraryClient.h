// Three questions about a document's saved file answered by the PDF time-stamp library
// (keldorpdfnd) through its exported face: the Standard handler's revision, the newest signature
// field, and the file offset of a stream's data.
//
// Each wrapper opens the document's file with the library (read plus share-deny-none, so the file
// the host holds open can be read), asks one question and always closes the handle again. The
// file is named by its path as the host gives it (this platform's form: the library opens it with
// the platform's file functions). A file the library cannot open raises LVException -1 from every
// wrapper but CloseDocumentFile; password refusals come back as the library's codes 3453 and
// 3454 (the callers retry with the owner password).
//
// The plug-ins link the library; this module is the only place in the in-house code that calls it.
#ifndef HOSTED_PDFLIBRARYCLIENT_H
#define HOSTED_PDFLIBRARYCLIENT_H

#include "DocumentQueries.h"
#include "HostCos.h"
#include "keldorpdf.h"

#include <cstdint>

struct KELDORPDFDocument;

namespace lvts {

KELDORPDFDocument* OpenDocumentFile(host::PDDoc doc);
bool CloseDocumentFile(KELDORPDFDocument* handle);
// 0 without encryption or without /R.
int GetFileSecurityRevision(host::PDDoc doc);
// The library's result; on 1 `out` (its PDDoc untouched) and `fieldNumber` are filled.
int GetLatestSigFieldInfoFromFile(host::PDDoc doc, const PDFPasswords& passwords, SigFieldFileInfo& out,
                                  int& fieldNumber);
// The library's judgement of the updates after the stamp with these token bytes, read from the
// document's saved file (the same judgement the library's own verification makes). 1 with the
// note; 1004 when no stamp of the file carries the token; the library's reading codes.
int JudgeLaterUpdatesFromFile(host::PDDoc doc, const PDFPasswords& passwords, const std::uint8_t* token,
                              std::size_t tokenLength, LaterUpdateNote& note);
int GetStreamOffsetFromFile(host::PDDoc doc, const PDFPasswords& passwords, int objNum, int generation,
                            std::uint64_t& offset);

// With the record's passwords (AcrobatDocumentInfo::QueryPasswords), retried once with the owner slot.
// The offset the library gave (0 when it gave none); never raises for a library failure.
std::uint64_t GetStreamOffsetInFile(host::PDDoc doc, int objNum, int generation);
// Clears `out`, sets its PDDoc, asks the library and maps the host's number of `field` to the
// library's field number in the record; answers 1 whatever the library answered.
int GetLatestSignatureFieldInfo(host::PDDoc doc, host::CosObj field, SigFieldFileInfo& out);

} // namespace lvts

#endif
