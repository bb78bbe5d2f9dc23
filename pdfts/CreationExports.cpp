// The time-stamp creation exports: each converts its request form into the internal one, checks it
// in the fixed order and runs the creation core.
#include "CreationCore.h"
#include "DocumentHandle.h"
#include "ExportFrame.h"
#include "LVResultCodes.h"
#include "keldorpdf.h"

#include <cstring>

using namespace keldorpdf;

namespace {

// The fields every form shares after its service context, copied into the internal form.
template <typename Form>
void CopyCommon(const Form& form, TimeStampCreationRequest& out) {
    // Copies the whole fixed-size array, bytes after the terminator included, and checks no length
    // here, so the tsaUrl of each form must be at least as large as the internal one.
    std::memcpy(out.tsaUrl, form.tsaUrl, sizeof out.tsaUrl);
    out.timeoutSeconds = form.timeoutSeconds;
    out.proxy = form.proxy;
    out.checkMode = form.checkMode;
    out.output = form.output;
    out.zoneKey = form.zoneKey;
    out.zoneOffsetMinutes = form.zoneOffsetMinutes;
    out.seal = form.seal;
}

// The creation core is reached only when the whole check returns kOk; otherwise the check's code
// is the answer. The source check comes in as a function because the forms do not all validate
// their source alike.
int Run(CreationCall& call, const std::function<int()>& checkSource) {
    const int rc = CheckCreationRequest(call.request, call.http, call.options, checkSource);
    if (rc != lv::kOk) return rc;
    return CreateTimeStamp(call);
}

// The internal form's own source check.
std::function<int()> SourceCheck(const CreationCall& call) {
    // The lambda keeps a reference to call, not a copy, so the CreationCall must outlive the
    // returned function. Both callers hold it as a local until Run returns.
    return [&call] { return CheckDocumentRequest(&call.request.source, false); };
}

// Common path of the exports that already carry the internal form. options may be null, in which
// case the core works from the request alone; mode and verifyStatusOut reach the core unchanged.
int CreateFromInternal(const TimeStampCreationRequest* request, TimeStampTokenBuffer* token, bool http,
                       const VerifyConnectionOptions* options, std::uint32_t mode, std::uint32_t* verifyStatusOut) {
    int rc = CheckTokenAndRequest(token, request);
    if (rc != lv::kOk) return rc;
    CreationCall call;
    call.request = *request;
    call.http = http;
    call.options = options;
    call.mode = mode;
    call.verifyStatusOut = verifyStatusOut;
    call.token = token;
    return Run(call, SourceCheck(call));
}

// Common path of both HTTP exports. No service context is copied, and mode and verifyStatusOut
// stay as CreationCall initialises them. The source already has the internal type, so the internal
// source check applies to it.
template <typename Form>
int CreateFromHttpForm(const Form* request, TimeStampTokenBuffer* token, const VerifyConnectionOptions* options) {
    int rc = CheckTokenAndRequest(token, request);
    if (rc != lv::kOk) return rc;
    CreationCall call;
    CopyCommon(*request, call.request);
    call.request.source = request->source;
    call.http = true;
    call.options = options;
    call.token = token;
    return Run(call, SourceCheck(call));
}

} // namespace

extern "C" KELDORPDF_API int KELDORPDFCreateTimeStamp(const TimeStampCreationRequestV1* request,
                                                      TimeStampTokenBuffer* token) {
    return lv::RunCodedExport([&] {
        int rc = CheckTokenAndRequest(token, request);
        if (rc != lv::kOk) return rc;
        CreationCall call;
        call.request.serviceContext = request->serviceContext;
        CopyCommon(*request, call.request);
        call.request.source.document = request->source.document;
        // The converted passwords live inside call and the request points at them there. Copying
        // or moving call after this step would leave the copy pointing into the old object.
        if (request->source.passwords != nullptr) {
            call.passwords = ToPasswordsEx3(*request->source.passwords);
            call.request.source.passwords = &call.passwords;
        }
        call.token = token;
        // The older form keeps its own (32-byte) password limits.
        return Run(call, [&] { return CheckDocumentRequest(&request->source, false); });
    });
}

extern "C" KELDORPDF_API int KELDORPDFCreateTimeStampEx2(const TimeStampCreationRequest* request,
                                                         TimeStampTokenBuffer* token) {
    return lv::RunCodedExport(
        [&] { return CreateFromInternal(request, token, false, nullptr, CreationModeCreate, nullptr); });
}

extern "C" KELDORPDF_API int KELDORPDFCreateTimeStampEx3(const TimeStampCreationRequestEx3* request,
                                                         TimeStampTokenBuffer* token) {
    return lv::RunCodedExport([&] {
        // The outer request has to be checked here, before the address of its inner request is
        // formed: CreateFromInternal sees only that inner address and could not recognise a null
        // outer pointer.
        int rc = CheckTokenAndRequest(token, request);
        if (rc != lv::kOk) return rc;
        return CreateFromInternal(&request->request, token, false, &request->connection, CreationModeCreate, nullptr);
    });
}

extern "C" KELDORPDF_API int KELDORPDFCreateTimeStampEx4(uint32_t mode, const TimeStampCreationRequestEx4* request,
                                                         uint32_t* verifyStatusOut, TimeStampTokenBuffer* token) {
    return lv::RunCodedExport([&] {
        // The mode is judged before the token and the request, so a call with several bad
        // arguments reports the mode first.
        int rc = CheckCreationMode(mode, verifyStatusOut);
        if (rc == lv::kOk) rc = CheckTokenAndRequest(token, request);
        if (rc != lv::kOk) return rc;
        // Any nonzero useHTTP3161 selects HTTP, not just 1.
        return CreateFromInternal(&request->request, token, request->useHTTP3161 != 0, &request->connection, mode,
                                  verifyStatusOut);
    });
}

extern "C" KELDORPDF_API int KELDORPDFHTTP3161CreateTimeStampEx2(const HTTP3161CreationRequest* request,
                                                                 TimeStampTokenBuffer* token) {
    return lv::RunCodedExport([&] { return CreateFromHttpForm(request, token, nullptr); });
}

extern "C" KELDORPDF_API int KELDORPDFHTTP3161CreateTimeStampEx3(const HTTP3161CreationRequestEx3* request,
                                                                 TimeStampTokenBuffer* token) {
    return lv::RunCodedExport([&] {
        // As in the Ex3 export above, the outer pointer is checked before the inner request and
        // the connection are addressed.
        int rc = CheckTokenAndRequest(token, request);
        if (rc != lv::kOk) return rc;
        return CreateFromHttpForm(&request->request, token, &request->connection);
    });
}
