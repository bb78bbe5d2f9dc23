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
#include <vector>

inline int VerifyNewestWithLibrary(const lvtest::StandardPki& pki, const std::string& path,
                                   const std::string& user = "", const std::string& owner = "") {
    lvtest::CertStoreSandbox stores;
    stamptest::TrustPki(stores, pki);
    KELDORPDFDocument* doc = nullptr;
    const int opened = KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc);
    if (opened != 1) return opened;
    PDFPasswordsEx3 passwords = stamptest::Passwords(user, owner);
    PDFVerifyRequestEx3 request{doc, &passwords, 5, 0, nullptr};
    const int status = KELDORPDFVerifyTimeStampEx2(&request, nullptr);
    KELDORPDFDocClose(doc);
    return status;
}

// Every stamp of the file in file order, document time stamps included (VerifyTarget 0 for the
// call), each entry's status and then the library's result.
inline std::vector<int> VerifyAllWithLibrary(const lvtest::StandardPki& pki, const std::string& path) {
    lvtest::CertStoreSandbox stores;
    stamptest::TrustPki(stores, pki);
    KELDORPDFDocument* doc = nullptr;
    const int opened = KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc);
    if (opened != 1) return {opened};
    const std::int32_t target = KELDORPDFGetVerifyTarget();
    KELDORPDFSetVerifyTarget(0);
    PDFPasswordsEx3 passwords = stamptest::Passwords("", "");
    PDFVerifyRequestEx3 request{doc, &passwords, 5, 0, nullptr};
    TimeStampListEntry head{};
    const int rc = KELDORPDFVerifyTimeStampEx2(&request, &head);
    std::vector<int> out = stamptest::StatusesThen(head, rc);
    KELDORPDFFreeTimeStampListEx(&head);
    KELDORPDFSetVerifyTarget(target);
    KELDORPDFDocClose(doc);
    return out;
}

// Every stamp's long-term status (document time stamps included), then the library's result.
inline std::vector<int> LongTermStatuses(const std::string& path) {
    const std::int32_t target = KELDORPDFGetVerifyTarget();
    KELDORPDFSetVerifyTarget(0);
    KELDORPDFDocument* doc = nullptr;
    const int opened = KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc);
    if (opened != 1) {
        KELDORPDFSetVerifyTarget(target);
        return {opened};
    }
    PDFVerifyRequestEx3 request{doc, nullptr, 5, 0, nullptr};
    TimeStampVRIEntry head{};
    const int rc = KELDORPDFVerifyLTVTimeStamp(&request, &head);
    std::vector<int> out = stamptest::StatusesThen(head, rc);
    KELDORPDFFreeTimeStampsWithVRI(&head);
    KELDORPDFDocClose(doc);
    KELDORPDFSetVerifyTarget(target);
    return out;
}

// The library's judgement of the updates after the file's first stamp: 1 all allowed, 3901 one
// is not, another code when they cannot be judged.
// A later visible stamp is allowed only when it verifies, so the judgement trusts the PKI too.
inline int JudgeUpdatesAfterFirstStamp(const lvtest::StandardPki& pki, const std::string& path) {
    lvtest::CertStoreSandbox stores;
    stamptest::TrustPki(stores, pki);
    KELDORPDFDocument* doc = nullptr;
    const int opened = KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc);
    if (opened != 1) return opened;
    const PDFDocumentRequestEx3 request{doc, nullptr};
    TimeStampListEntry head{};
    int rc = KELDORPDFGetTimeStampListEx2(&request, &head);
    // A signature without a token (a row's own) is no stamp to judge after.
    const TimeStampListEntry* first = &head;
    while (first != nullptr && (first->token == nullptr || first->tokenLength == 0))
        first = first->next;
    if (rc == 1 && first == nullptr) rc = 1004;
    if (rc == 1) {
        TimeStampToken token{first->token, first->tokenLength};
        IncrementalUpdate* updates = nullptr;
        std::int32_t count = 0;
        rc = KELDORPDFGetIncUpdates(&request, &token, &updates, &count);
        if (rc == 1) rc = KELDORPDFCheckIncUpd(&request, updates, &count);
        KELDORPDFFreeIncUpdate(&updates, count);
    }
    KELDORPDFFreeTimeStampListEx(&head);
    KELDORPDFDocClose(doc);
    return rc;
}

// The library's verdict on the updates after the file's first stamp with a token through
// KELDORPDFPRVJudgeLaterUpdates (kLaterUpdates...), or the export's failure code; verify target 0
// counts other handlers' document time stamps among the stamps.
inline int LaterUpdatesVerdictOfFirstStamp(const lvtest::StandardPki& pki, const std::string& path,
                                           std::int32_t verifyTarget = 1) {
    lvtest::CertStoreSandbox stores;
    stamptest::TrustPki(stores, pki);
    const std::int32_t target = KELDORPDFGetVerifyTarget();
    KELDORPDFSetVerifyTarget(verifyTarget);
    KELDORPDFDocument* doc = nullptr;
    int rc = KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc);
    if (rc == 1) {
        const PDFDocumentRequestEx3 request{doc, nullptr};
        TimeStampListEntry head{};
        rc = KELDORPDFGetTimeStampListEx2(&request, &head);
        const TimeStampListEntry* first = &head;
        while (first != nullptr && (first->token == nullptr || first->tokenLength == 0))
            first = first->next;
        if (rc == 1 && first == nullptr) rc = 1004;
        if (rc == 1) {
            const TimeStampToken token{first->token, first->tokenLength};
            LaterUpdateNote note{};
            std::uint32_t count = 1;
            rc = KELDORPDFPRVJudgeLaterUpdates(&request, &token, &note, &count);
            if (rc == 1) rc = note.verdict;
        }
        KELDORPDFFreeTimeStampListEx(&head);
        KELDORPDFDocClose(doc);
    }
    KELDORPDFSetVerifyTarget(target);
    return rc;
}

#endif
