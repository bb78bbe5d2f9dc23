// Fuzz target: verification of a stamped document through the PDF time-stamp library's exports,
// as a caller runs it on a file it was handed: the list with VRI material and extension marks,
// the judgement of the updates after every listed stamp, the plain verification and the long-term
// verification. The last input byte picks the collected signatures and the mode, so every
// setting meets the same mutations.
//
// Trust comes from an empty certificate store made for the process: tokens never verify, and the
// verification still walks the ranges, contents, seals, revisions and validation data first.
#include "KeldorPdfRecords.h"
#include "keldorpdf.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// An empty ROOT and CA store for the life of the process.
class EmptyStores {
public:
    EmptyStores() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lvfuzzstoreXXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        m_dir = pattern;
        std::filesystem::create_directories(m_dir / "ROOT");
        std::filesystem::create_directories(m_dir / "CA");
        ::setenv("LV_CERTSTORE_DIR", m_dir.c_str(), 1);
    }
    ~EmptyStores() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

private:
    std::filesystem::path m_dir;
};

void JudgeUpdatesAfter(const PDFDocumentRequestEx3& request, const TimeStampVRIEntryEx& head) {
    for (const TimeStampVRIEntryEx* e = &head; e != nullptr; e = e->next) {
        if (e->token == nullptr || e->tokenLength == 0) continue;
        TimeStampToken token{e->token, e->tokenLength};
        IncrementalUpdate* updates = nullptr;
        std::int32_t count = 0;
        if (KELDORPDFGetIncUpdates(&request, &token, &updates, &count) != 1) continue;
        KELDORPDFCheckIncUpd(&request, updates, &count);
        KELDORPDFFreeIncUpdate(&updates, count);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static EmptyStores stores;
    if (size == 0 || size > 96 * 1024) return 0;
    KELDORPDFSetVerifyTarget(data[size - 1] & 1);
    KELDORPDFSetVerifyMode((data[size - 1] >> 1) % 3);

    std::vector<std::uint8_t> bytes(data, data + size);
    KELDORPDFDocument* document = nullptr;
    if (KELDORPDFDocOpenMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), DocumentOpenRead, &document) !=
        1)
        return 0;
    const PDFDocumentRequestEx3 request{document, nullptr};
    const PDFVerifyRequestEx3 verify{document, nullptr, 1, 0, nullptr};

    TimeStampVRIEntryEx listed{};
    if (KELDORPDFGetTimeStampsWithVRIEx(&request, &listed) == 1) JudgeUpdatesAfter(request, listed);
    KELDORPDFFreeTimeStampsWithVRIEx(&listed);

    TimeStampListEntry plain{};
    KELDORPDFVerifyTimeStampEx2(&verify, &plain);
    KELDORPDFFreeTimeStampListEx(&plain);

    TimeStampVRIEntry longTerm{};
    KELDORPDFVerifyLTVTimeStamp(&verify, &longTerm);
    KELDORPDFFreeTimeStampsWithVRI(&longTerm);

    KELDORPDFDocClose(document);
    return 0;
}
