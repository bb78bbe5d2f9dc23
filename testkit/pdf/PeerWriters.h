// Other writers of time-stamped files, for the suites that prove a verdict against files the
// system did not write: testkit's small Java programs over iText 5 (ItextWriter) and PDFBox 2
// (PdfboxWriter), compiled by the build (testkit/java).
//
// PeerWrite runs one writer over the given bytes and answers what it wrote: a document time stamp
// from the TSA at a URL, a validation-data store, or both (the modes each program's opening
// comment lists). Material files are DER certificates, and revocation lists when their names end
// in ".crl". std::runtime_error, with the writer's output, when the program fails or writes
// nothing; a missing Java runtime fails the same way (scripts/setup installs it).
#ifndef TESTKIT_PDF_PEERWRITERS_H
#define TESTKIT_PDF_PEERWRITERS_H

#include <string>
#include <vector>

namespace lvtest {

enum class PeerWriter { Itext, Pdfbox };

std::string PeerWrite(PeerWriter writer, const std::string& mode, const std::string& pdf,
                      const std::vector<std::string>& arguments);

} // namespace lvtest

#endif
