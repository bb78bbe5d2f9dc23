// A one-page document with a legacy seal (contents kind 1): for the suites that meet an older seal
// in a document (placement over it, its properties).
#ifndef TESTS_PDFTS_LEGACYSEALPDF_H
#define TESTS_PDFTS_LEGACYSEALPDF_H

#include "PdfFixtureBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace stamptest {

// Writes the document to `path`: the seal's widget covers `rect` (PDF text), its field is named
// `title` (a PDF string as written) and its record has format version 1.`minor`. Answers `path`.
inline std::string LegacySealPdf(const std::string& path, const std::string& rect, int minor = 2,
                                 const std::string& title = "(Older seal)") {
    const std::string placeholder = "0000000000";
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>");
    b.AddStream(4, "", "BT /F1 12 Tf 72 720 Td (Sealed before) Tj ET");
    b.AddObject(
        5, "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + title + " /F 4 /P 3 0 R /Rect [" + rect + "] /V 6 0 R >>");
    std::string ranges;
    for (int i = 0; i < 6; ++i)
        ranges += (i ? " " : "") + placeholder;
    // The header: kind 1, then the minor version, both 32-bit little-endian.
    char header[17];
    std::snprintf(header, sizeof header, "01000000%02X000000", static_cast<unsigned>(minor & 0xFF));
    b.AddObject(6, "<< /Type /Sig /Filter /lumi_VESKO.KAVELMOR /ByteRange [" + ranges + "] /Contents <" + header +
                       std::string(400, '0') + "> >>");
    b.EndRevision({}, "/Root 1 0 R");
    // Three ranges: the one before /Contents, an empty one ending where its header starts, the rest.
    const std::string bytes = b.Bytes();
    const std::size_t open = bytes.find(std::string("/Contents <") + header) + 10;
    const std::size_t close = bytes.find('>', open) + 1;
    const std::size_t values[6] = {0, open, open, 0, close, bytes.size() - close};
    const std::size_t at = bytes.find("/ByteRange [") + 12;
    for (int i = 0; i < 6; ++i) {
        char text[11];
        std::snprintf(text, sizeof text, "%010zu", values[i]);
        b.Patch(static_cast<std::int64_t>(at + 11 * static_cast<std::size_t>(i)), text);
    }
    EXPECT_TRUE(b.WriteTo(path));
    return path;
}

} // namespace stamptest

#endif
