// Shared pieces of the change-analysis tests: one test authority for the whole run, and a
// document opened from bytes written to a temporary file.
#ifndef TESTS_CHANGEANALYSIS_CHANGEANALYSISSUPPORT_H
#define TESTS_CHANGEANALYSIS_CHANGEANALYSISSUPPORT_H

#include "KeldorRecords.h"
#include "RevisionJudge.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TsaResponder.h"
#include "keldor.h"
#include "LocalAuthority.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace catest {

using Authority = lvtest::LocalAuthority;

inline Authority& SharedAuthority() { return lvtest::SharedLocalAuthority(); }

inline const lvtest::TsaResponder& Responder() { return SharedAuthority().responder; }

// A document written to a file and opened with the engine.
class OpenPdf {
public:
    explicit OpenPdf(const std::string& bytes, PDFEngineProfile profile = PDFEngineProfile::Library) {
        m_path = m_dir.File("doc.pdf");
        EXPECT_TRUE(lvtest::WriteFileText(m_path, bytes));
        PDDocExPassword none;
        m_rc = m_file.Open(m_path, none, profile);
    }
    PDDocEx* Doc() const { return m_file.GetDocument(); }
    int Result() const { return m_rc; }
    const std::string& Path() const { return m_path; }

private:
    lvtest::TempDir m_dir;
    std::string m_path;
    PDFDocumentFile m_file;
    int m_rc = 0;
};

// The stamp check of the library's verification, as these suites need it: every later stamp is
// taken as verified over its own bytes. The suites judge what updates change; whether a token
// verifies is the verifier's, tested with it.
class VerifiedLaterStamps : public LaterStampCheck {
public:
    bool VerifiesOverItsOwnBytes(PDBDict*, int, int) override { return true; }
};
inline LaterStampCheck* Verified() {
    static VerifiedLaterStamps check;
    return &check;
}

// Stamp options naming the field and its page.
inline lvtest::StampOptions Stamp(const std::string& name, int page = 0) {
    lvtest::StampOptions o;
    o.fieldName = name;
    o.page = page;
    return o;
}

// A token record over the bytes (which must outlive it).
using lvtest::Token;

// The file layouts the verdict tables run over.
struct Layout {
    const char* name;
    lvtest::PdfFixtureBuilder::XRefKind xref;
    bool compress;
    bool annotsAsObject;
};

inline const Layout kLayouts[] = {
    {"table", lvtest::PdfFixtureBuilder::XRefKind::Table, false, false},
    {"table-annots-object", lvtest::PdfFixtureBuilder::XRefKind::Table, false, true},
    {"stream-compressed", lvtest::PdfFixtureBuilder::XRefKind::Stream, true, false},
    {"hybrid-annots-object", lvtest::PdfFixtureBuilder::XRefKind::Hybrid, true, true},
};

inline void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

inline lvtest::StampedPdfOptions Options(const Layout& layout) {
    lvtest::StampedPdfOptions options;
    options.xref.kind = layout.xref;
    options.compress = layout.compress;
    options.annotsAsObject = layout.annotsAsObject;
    return options;
}

} // namespace catest

#endif
