// lvpdf list FILE [--user PW] [--owner PW] [--target 0|1]: the time stamps of a document as the PDF
// time-stamp library lists them (KELDORPDFGetTimeStampsWithVRIEx), one block per stamp, oldest first.
#include "ListCommand.h"

#include "OutputFailure.h"

#include "PasswordOptions.h"
#include "ResultMeaning.h"
#include "ToolCli.h"
#include "keldorpdf.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The result may be the argument itself, so it is valid only as long as the entry that holds the
// OID. An unknown algorithm is thus shown by its number, and an empty OID as "none".
const char* DigestName(const char* oid) {
    struct Row {
        const char* oid;
        const char* name;
    };
    static const Row kRows[] = {{"2.16.840.1.101.3.4.2.3", "sha512"},
                                {"2.16.840.1.101.3.4.2.2", "sha384"},
                                {"2.16.840.1.101.3.4.2.1", "sha256"},
                                {"1.3.14.3.2.26", "sha1"},
                                {"1.2.840.113549.2.5", "md5"}};
    for (const Row& row : kRows)
        if (std::strcmp(oid, row.oid) == 0) return row.name;
    return oid[0] == '\0' ? "none" : oid;
}

// Prints numbers as the library gives them; only the status and the digest get words. The entry is
// just read, and its memory stays with RunListCommand.
void PrintEntry(int index, const TimeStampVRIEntryEx& e) {
    std::printf("stamp %d\n", index);
    std::printf("  status: %d (%s)\n", e.status, lvtool::ResultMeaning(e.status));
    std::printf("  token-length: %u\n", e.tokenLength);
    std::printf("  digest-algorithm: %s\n", DigestName(e.documentDigest.oid));
    std::printf("  zone: %d %d\n", e.timeZoneId, e.timeZoneOffset);
    std::printf("  seal: kind=%d background=%d page=%d x=%d y=%d unit=%d mode=%d date-format=%d time-format=%d\n",
                e.sealKind, e.sealBackground, e.pageIndex, e.positionX, e.positionY, e.positionUnit, e.positionMode,
                e.dateFormat, e.timeFormat);
    if (e.material != nullptr) {
        // The time field need not end in a null when it is full, so strnlen stops at the field's
        // size.
        std::string tu(e.material->tu, strnlen(e.material->tu, sizeof e.material->tu));
        std::printf("  vri: certificates=%u crls=%u time=%s\n", e.material->certificateCount, e.material->crlCount,
                    tu.c_str());
    } else {
        std::printf("  vri: none\n");
    }
    std::printf("  extension: %u\n", e.extensionStamp);
}

} // namespace

// Options are checked first, then the document is opened, listed and closed, and only then is a
// failure reported. That order lets the stamp list and the document be released in one place for
// every result after the opening.
int RunListCommand(const lvtool::Tool& tool, int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!tool.ParseArgs(argc, argv, 2, {{"--user", true}, {"--owner", true}, {"--target", true}}, args)) return 2;
    if (args.help) return tool.Help();
    if (args.operands.empty()) return tool.UsageError("missing FILE");
    if (args.operands.size() > 1) return tool.UsageError("unexpected argument", args.operands[1]);
    const std::string path = args.operands[0];
    PDFPasswordsEx3 passwords{};
    bool withPasswords = false;
    if (!ReadPasswordOptions(tool, args, passwords, &withPasswords)) return 2;
    if (args.Has("--target")) {
        long long target = 1;
        if (!tool.Number("--target", args.Get("--target"), 0, 1, target)) return 2;
        // The call takes no document, so the target is set apart from the request and has to be in
        // place before the stamps are fetched. Without the option the library keeps its own
        // setting.
        KELDORPDFSetVerifyTarget(static_cast<int>(target));
    }
    if (!tool.CheckInput(path, "a PDF")) return 1;
    KELDORPDFDocument* document = nullptr;
    int rc = KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead | DocumentOpenShareDenyNone, &document);
    if (rc != 1) return tool.FailCode(rc, path, LibraryDetail());
    // A null pointer, not an empty structure, tells the library that no password was given.
    PDFDocumentRequestEx3 request{document, withPasswords ? &passwords : nullptr};
    TimeStampVRIEntryEx head{};
    rc = KELDORPDFGetTimeStampsWithVRIEx(&request, &head);
    if (rc == 1) {
        int index = 1;
        // The first entry lies in head on the stack and the others hang from it by next. The loop
        // runs only for result 1, so an empty head is not printed as a stamp.
        for (const TimeStampVRIEntryEx* e = &head; e != nullptr; e = e->next)
            PrintEntry(index++, *e);
    } else if (rc == 3200) {
        std::printf("no time stamps\n");
    }
    // Releases what hangs from head, before the document is closed. The call is made after
    // failures too, which is why head starts zeroed.
    KELDORPDFFreeTimeStampsWithVRIEx(&head);
    KELDORPDFDocClose(document);
    // A password problem gets its own message ahead of the general one. MissingPasswordText is
    // told whether a password was given, and an empty answer means that rc has another cause.
    const std::string password = MissingPasswordText(rc, true, withPasswords);
    if (!password.empty()) return tool.Fail(password, path, rc);
    // 3200, a document without stamps, is a normal answer and exits with 0.
    if (rc != 1 && rc != 3200) return tool.FailCode(rc, path, LibraryDetail());
    return 0;
}
