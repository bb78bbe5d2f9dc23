// Mode 2 of the creation: the stamp just written is verified like any other before the creation
// reports success.
#include "CreationCore.h"

#include "DocumentHandle.h"
#include "LVResultCodes.h"
#include "keldorpdf.h"

namespace keldorpdf {

namespace {

inline constexpr int kErrCreatedStampNotVerified = 3161;

// The output handle reads as a source for the length of the scope, also when an exception passes.
class ReadableOutput {
public:
    explicit ReadableOutput(KELDORPDFDocument* output) : m_output(output), m_flags(output->openFlags) {
        m_output->openFlags |= DocumentOpenRead;
    }
    ~ReadableOutput() { m_output->openFlags = m_flags; }
    ReadableOutput(const ReadableOutput&) = delete;
    ReadableOutput& operator=(const ReadableOutput&) = delete;

private:
    KELDORPDFDocument* m_output;
    std::int32_t m_flags;
};

// The written extension stamp 2501, every earlier stamp covered by it (2510 or 2511).
int VerifyCreatedLtvStamp(PDFVerifyRequestEx3& verify, std::uint32_t* verifyStatusOut) {
    TimeStampVRIEntry head{};
    int status = 0;
    {
        ReadableOutput readable(verify.document);
        status = KELDORPDFVerifyLTVTimeStamp(&verify, &head);
    }
    if (status == lv::kStatusValid) {
        for (const TimeStampVRIEntry* e = &head; e != nullptr && e->next != nullptr; e = e->next) {
            if (e->status != lv::kStatusValidExtended && e->status != lv::kStatusEditedExtended) {
                status = e->status;
                break;
            }
        }
    }
    KELDORPDFFreeTimeStampsWithVRI(&head);
    if (status == lv::kStatusValid) return lv::kOk;
    if (verifyStatusOut != nullptr) *verifyStatusOut = static_cast<std::uint32_t>(status);
    return kErrCreatedStampNotVerified;
}

} // namespace

int VerifyCreatedStamp(CreationCall& call) {
    KELDORPDFDocument* output = call.request.output.output;
    const std::uint32_t timeout = call.options != nullptr ? call.options->timeoutSeconds : call.request.timeoutSeconds;
    ProxySettings* proxy = call.options != nullptr ? call.options->proxy : call.request.proxy;
    PDFVerifyRequestEx3 verify{output, call.request.source.passwords, timeout, 0, proxy};
    if (call.ltv != nullptr) return VerifyCreatedLtvStamp(verify, call.verifyStatusOut);
    int status = 0;
    {
        ReadableOutput readable(output);
        status = KELDORPDFVerifyTimeStampEx2(&verify, nullptr);
    }
    if (status == lv::kStatusValid) return lv::kOk;
    if (call.verifyStatusOut != nullptr) *call.verifyStatusOut = static_cast<std::uint32_t>(status);
    return kErrCreatedStampNotVerified;
}

} // namespace keldorpdf
