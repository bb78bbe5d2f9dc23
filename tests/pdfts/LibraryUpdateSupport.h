// One incremental update written through the library's own document: the tests' way to have the
// engine write objects of a file again.
#ifndef TESTS_PDFTS_LIBRARYUPDATESUPPORT_H
#define TESTS_PDFTS_LIBRARYUPDATESUPPORT_H

#include "DocumentHandle.h"
#include "DocumentOperations.h"
#include "LibraryDocument.h"
#include "PDDocEx.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace stamptest {

// Opens source, lets change mark what to write, and writes the source with one update into out.
inline void WriteUpdate(const std::string& source, const std::string& out, const PDFPasswordsEx3* passwords,
                        const std::function<void(PDDocEx*)>& change) {
    KELDORPDFDocument* in = nullptr;
    KELDORPDFDocument* output = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(source.c_str(), DocumentOpenRead, &in), 1);
    ASSERT_EQ(KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output), 1);
    {
        keldorpdf::LibraryDocument document;
        EXPECT_EQ(document.Open(keldorpdf::SourceStream(in), passwords), 1);
        change(document.Get());
        PDFOutputRequest request{output, ""};
        EXPECT_EQ(
            keldorpdf::WriteOutput(
                &request,
                [&](CFile& file) { return keldorpdf::WriteDocumentUpdate(document.Get(), *document.Stream(), file); }),
            1);
    }
    KELDORPDFDocClose(in);
    EXPECT_EQ(KELDORPDFDocClose(output), 1);
}

} // namespace stamptest

#endif
