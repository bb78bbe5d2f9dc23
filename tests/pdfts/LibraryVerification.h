// The library's own verdict on a file the tests wrote: the newest stamp through
// KELDORPDFVerifyTimeStampEx2, with trust from a private ROOT store holding the standard PKI's root
// (and its intermediate in CA), as a user's stores would.
#ifndef TESTS_PDFTS_LIBRARYVERIFICATION_H
#define TESTS_PDFTS_LIBRARYVERIFICATION_H

#include "CertStoreSandbox.h"
#include "StampTestSupport.h"
#include "TestPki.h"
#include "keldorpdf.h"

#include <cstdint>
#include <cstring>
#include <string>

inline int VerifyNewestWithLibrary(const lvtest::StandardPki& pki, const std::string& path,
                                   const std::string& user = "", const std::string& owner = "") {
    lvtest::CertStoreSandbox stores;
    stores.Install("ROOT", "root.cer", pki.root.Cert());
    stores.Install("CA", "inter.cer", pki.inter.Cert());
    KELDORPDFDocument* doc = nullptr;
    const int opened = KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc);
    if (opened != 1) return opened;
    PDFPasswordsEx3 passwords = stamptest::Passwords(user, owner);
    PDFVerifyRequestEx3 request{doc, &passwords, 5, 0, nullptr};
    const int status = KELDORPDFVerifyTimeStampEx2(&request, nullptr);
    KELDORPDFDocClose(doc);
    return status;
}

#endif
