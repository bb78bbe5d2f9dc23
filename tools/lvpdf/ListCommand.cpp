// lvpdf list FILE [--user PW] [--owner PW] [--target 0|1]: the time stamps of a document as the PDF
// time-stamp library lists them (KELDORPDFGetTimeStampsWithVRIEx), one block per stamp, oldest first.
#include "ListCommand.h"

#include "keldorpdf.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* DigestName(const char* oid) {
    struct Row {
        const char* oid;
        const char* name;
    };
    static const Row kRows[] = {{"2.16.840.1.101.3.4.2.3", "sha512"}, {"2.16.840.1.101.3.4.2.2", "sha384"},
                                {"2.16.840.1.101.3.4.2.1", "sha256"}, {"1.3.14.3.2.26", "sha1"},
                                {"1.2.840.113549.2.5", "md5"}};
    for (const Row& row : kRows)
        if (std::strcmp(oid, row.oid) == 0) return row.name;
    return oid[0] == '\0' ? "none" : oid;
}

void PrintEntry(int index, const TimeStampVRIEntryEx& e) {
    std::printf("stamp %d\n", index);
    std::printf("  status: %d\n", e.status);
    std::printf("  token-length: %u\n", e.tokenLength);
    std::printf("  digest-algorithm: %s\n", DigestName(e.documentDigest.oid));
    std::printf("  zone: %d %d\n", e.timeZoneId, e.timeZoneOffset);
    std::printf("  seal: kind=%d background=%d page=%d x=%d y=%d unit=%d mode=%d date-format=%d time-format=%d\n",
                e.sealKind, e.sealBackground, e.pageIndex, e.positionX, e.positionY, e.positionUnit, e.positionMode,
                e.dateFormat, e.timeFormat);
    if (e.material != nullptr) {
        std::string tu(e.material->tu, strnlen(e.material->tu, sizeof e.material->tu));
        std::printf("  vri: certificates=%u crls=%u time=%s\n", e.material->certificateCount, e.material->crlCount,
                    tu.c_str());
    } else {
        std::printf("  vri: none\n");
    }
    std::printf("  extension: %u\n", e.extensionStamp);
}

int Usage() {
    std::fprintf(stderr, "usage: lvpdf list FILE [--user PW] [--owner PW] [--target 0|1]\n");
    return 2;
}

bool CopyPassword(const std::string& text, char (&field)[128], std::uint32_t& length) {
    if (text.size() > 127) return false;
    std::memcpy(field, text.data(), text.size());
    length = static_cast<std::uint32_t>(text.size());
    return true;
}

}  // namespace

int RunListCommand(int argc, char** argv) {
    if (argc < 3) return Usage();
    const char* path = argv[2];
    PDFPasswordsEx3 passwords{};
    bool withPasswords = false;
    for (int i = 3; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[i + 1];
        if (option == "--user") {
            if (!CopyPassword(value, passwords.userPassword, passwords.userPasswordLength)) return Usage();
            withPasswords = true;
        } else if (option == "--owner") {
            if (!CopyPassword(value, passwords.ownerPassword, passwords.ownerPasswordLength)) return Usage();
            withPasswords = true;
        } else if (option == "--target" && (value == "0" || value == "1")) {
            KELDORPDFSetVerifyTarget(value == "0" ? 0 : 1);
        } else {
            return Usage();
        }
    }
    KELDORPDFDocument* document = nullptr;
    int rc = KELDORPDFDocOpenFile(path, DocumentOpenRead | DocumentOpenShareDenyNone, &document);
    if (rc != 1) {
        std::printf("error: %d\n", rc);
        return 1;
    }
    PDFDocumentRequestEx3 request{document, withPasswords ? &passwords : nullptr};
    TimeStampVRIEntryEx head{};
    rc = KELDORPDFGetTimeStampsWithVRIEx(&request, &head);
    if (rc == 1) {
        int index = 1;
        for (const TimeStampVRIEntryEx* e = &head; e != nullptr; e = e->next) PrintEntry(index++, *e);
    } else if (rc == 3200) {
        std::printf("no time stamps\n");
    } else {
        std::printf("error: %d\n", rc);
    }
    KELDORPDFFreeTimeStampsWithVRIEx(&head);
    KELDORPDFDocClose(document);
    return rc == 1 || rc == 3200 ? 0 : 1;
}
