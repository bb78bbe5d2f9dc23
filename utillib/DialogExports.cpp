// Exports of the dialogs: token properties, single-page and tabbed verification results, and the
// verifying forms. Every argument is checked before the first dialog is shown.
#include "CDlgTSTProp.h"
#include "CDlgVerifiedProp.h"
#include "CDlgVerifiedPropEx.h"
#include "DialogTexts.h"
#include "ExportFrame.h"
#include "LVResultCodes.h"
#include "TsaCertificateFetch.h"
#include "OlderTokenVerifier.h"
#include "RecordChecks.h"
#include "TimeZoneTable.h"
#include "TokenPolicyVerifier.h"
#include "keldorutil.h"

#include <vector>

using namespace keldorutil;

namespace {

// Custom offsets the dialogs accept from the system's own callers, and from the verifying exports.
constexpr int kWideMin = -1440, kWideMax = 1440;
constexpr int kNarrowMin = -720, kNarrowMax = 840;

// The owner's object for the call; temporary objects go when the call ends.
class OwnerWindow {
public:
    // For a window without a CWnd of its own, FromHandle makes a temporary one, which the
    // destructor clears away.
    explicit OwnerWindow(HWND owner) : m_window(CWnd::FromHandle(owner)) {}
    // DeleteTempMap drops the thread's other temporary CWnd objects too, so an OwnerWindow must be
    // declared before the dialog that uses it: locals are destroyed in reverse order, and the
    // dialog is gone before its parent object.
    ~OwnerWindow() { CWnd::DeleteTempMap(); }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    CWnd* Get() const { return m_window; }

private:
    CWnd* m_window;
};

// 1 when the token is present and its information can be read; 1001 or 2001 otherwise.
int CheckReadableToken(const TimeStampToken* token) {
    if (!IsTokenPresent(token)) return lv::kErrBadArgument;
    // The information is read only to prove that it can be; whatever failure code ReadTokenInfo
    // gives is replaced by kCoreNotASignedToken.
    KELDORTimeStampInfo info;
    return ReadTokenInfo(token, info) == lv::kOk ? lv::kOk : lv::kCoreNotASignedToken;
}

// One call into a 10000-byte buffer: 1 when the token's TSA certificate comes out.
bool TsaCertificateObtainable(const TimeStampToken* token) {
    // The probe works in a local buffer that is thrown away on return, so only the yes or no
    // leaves this function.
    std::vector<std::uint8_t> buffer;
    CertificateBlob blob{};
    return ProbeTsaCertificate(token, buffer, blob) == lv::kOk;
}

// Both ends count. Callers cast signed codes to unsigned, so -1 arrives as 4294967295 and lies
// outside a range of small positive codes.
bool InRange(std::uint32_t status, int first, int last) {
    return status >= static_cast<std::uint32_t>(first) && status <= static_cast<std::uint32_t>(last);
}

// The token state of the verifying exports: 1001 absent or empty, 2001 unreadable, 1700 no TSA
// certificate, else 1.
int TokenState(const TimeStampToken* token) {
    const int rc = CheckReadableToken(token);
    if (rc != lv::kOk) return rc;
    return TsaCertificateObtainable(token) ? lv::kOk : lv::kErrNoTsaCert;
}

// Steps 4 and 5 of the verifying exports with a zone: show the result when the token state allows
// it (or nothing was verified) and answer the status, else the check's code.
int ShowVerified(HWND owner, std::uint32_t verify, const TimeStampToken* token, int tokenState, int status,
                 const TimeZoneSelection* zone) {
    // For a status in this range the token's own state decides whether to go on; a status outside
    // it decides for itself. With verify 1, such a status and token state 1700, the call returns
    // 1700 and shows nothing. With verify 0 the same token still gets its dialog, because the
    // result is then not acted on.
    const int result = InRange(static_cast<std::uint32_t>(status), lv::kStatusNotVerified, lv::kStatusDocumentEdited)
                           ? tokenState
                           : status;
    if (result != lv::kOk && verify != 0) return result;
    const int shown = KELDORUPRVShowTimeStampTokenPropEx(owner, token, static_cast<std::uint32_t>(status), zone);
    return shown == lv::kOk ? status : shown;
}

// An item's token and zone as the dialogs need them (range of custom offsets -1440 to +1440).
int CheckItemTokenAndZone(const TimeStampToken* token, const TimeZoneSelection* zone) {
    // A null token or zone is allowed here and skipped. The zone check's own code is passed on,
    // while the verifying exports with a zone answer kErrTimeZoneKey.
    if (token != nullptr) {
        const int rc = CheckReadableToken(token);
        if (rc != lv::kOk) return rc;
    }
    if (zone != nullptr) return CheckTimeZoneSelection(*zone, kWideMin, kWideMax);
    return lv::kOk;
}

} // namespace

extern "C" KELDORU_API int KELDORUShowTimeStampTokenProp(HWND owner, const TimeStampToken* token) {
    return lv::RunExport([&] {
        // The check comes before the owner and the dialog are created, so a refused token shows
        // nothing. How the user closes the dialog has no effect on the result.
        const int rc = CheckReadableToken(token);
        if (rc != lv::kOk) return rc;
        OwnerWindow parent(owner);
        CDlgTSTProp dialog(token, parent.Get());
        dialog.DoModal();
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUShowTimeStampTokenPropEx2(HWND owner, const TimeStampToken* token,
                                                            const KELDORCertStore* store) {
    return lv::RunExport([&] {
        // The token is tested before the store, so an unreadable token gives 2001 even when the
        // store is null too.
        const int rc = CheckReadableToken(token);
        if (rc != lv::kOk) return rc;
        if (store == nullptr) return lv::kErrBadArgument;
        OwnerWindow parent(owner);
        CDlgTSTProp dialog(token, store, parent.Get());
        dialog.DoModal();
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUPRVShowTimeStampTokenProp(HWND owner, const TimeStampToken* token, uint32_t status) {
    return lv::RunExport([&] {
        if (!InRange(status, lv::kStatusNotVerified, lv::kStatusDocumentEdited) || token == nullptr)
            return lv::kErrBadArgument;
        const int rc = CheckReadableToken(token);
        if (rc != lv::kOk) return rc;
        if (!TsaCertificateObtainable(token)) return lv::kErrNoTsaCert;
        // The dialog receives the address of zone, so this local has to be declared before the
        // dialog and outlive it.
        const TimeZoneSelection zone = MachineTimeZone();
        OwnerWindow parent(owner);
        CDlgVerifiedProp dialog(static_cast<int>(status), token, &zone, parent.Get());
        dialog.DoModal();
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUPRVShowTimeStampTokenPropEx(HWND owner, const TimeStampToken* token, uint32_t status,
                                                              const TimeZoneSelection* zone) {
    return lv::RunExport([&] {
        // These two statuses skip the token and zone checks, so the dialog opens for them even
        // with a null or unreadable token. ShowVerified depends on this when nothing was verified.
        if (status != lv::kStatusNotVerified && status != lv::kStatusExtensionUnconfirmed) {
            if (!InRange(status, lv::kStatusValid, lv::kStatusEditedExtended)) return lv::kErrBadArgument;
            const int rc = CheckItemTokenAndZone(token, zone);
            if (rc != lv::kOk) return rc;
        }
        OwnerWindow parent(owner);
        CDlgVerifiedProp dialog(static_cast<int>(status), token, zone, parent.Get());
        dialog.DoModal();
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUShowTimeStampTokenPropWithVerificationEx(HWND owner, uint32_t verify,
                                                                           const TimeStampToken* token,
                                                                           const DigestRecordV1* digest,
                                                                           CRLOption* crlOption, int timeoutMs,
                                                                           const ProxySettings* proxy) {
    return lv::RunExport([&] {
        if (verify > 1) return lv::kErrBadArgument;
        const int status = verify == 0
                               ? lv::kStatusNotVerified
                               : KELDORUPRVVerifyTimeStampTokenEx2(token, digest, nullptr, crlOption, timeoutMs, proxy);
        // A code that is neither kOk nor in this range leaves no result to show, so it is returned
        // without a dialog.
        if (status != lv::kOk &&
            !InRange(static_cast<std::uint32_t>(status), lv::kStatusNotVerified, lv::kStatusDocumentEdited))
            return status;
        // This export tests the token itself, so with verify 0 an unreadable token returns 2001
        // instead of opening a dialog, unlike in the Ex2 and Ex3 verifying exports.
        const int shown = KELDORUPRVShowTimeStampTokenProp(owner, token, static_cast<std::uint32_t>(status));
        return shown == lv::kOk ? status : shown;
    });
}

extern "C" KELDORU_API int KELDORUShowTimeStampTokenPropWithVerification(HWND owner, uint32_t verify,
                                                                         const TimeStampToken* token,
                                                                         const DigestRecordV1* digest,
                                                                         CRLOption* crlOption, int timeoutMs) {
    return lv::RunExport([&] {
        // The settings live on this stack frame and are handed on by address, which holds because
        // the nested export finishes its dialog before returning. The braces zero the members that
        // are not set here.
        ProxySettings proxy{};
        proxy.mode = 0;
        proxy.interactive = 1;
        proxy.parent = GetActiveWindow();
        return KELDORUShowTimeStampTokenPropWithVerificationEx(owner, verify, token, digest, crlOption, timeoutMs,
                                                               &proxy);
    });
}

extern "C" KELDORU_API int KELDORUShowTimeStampTokenPropWithVerificationEx2(
    HWND owner, uint32_t verify, const TimeStampToken* token, const DigestRecordV1* digest,
    const TimeZoneSelection* zone, int timeoutMs, const ProxySettings* proxy, CRLCacheStore* cache) {
    return lv::RunExport([&] {
        if (verify > 1 || zone == nullptr) return lv::kErrBadArgument;
        // Any zone failure becomes kErrTimeZoneKey. The narrower limits apply: a custom offset of
        // 900 is refused, although KELDORUPRVShowTimeStampTokenPropEx would accept it. An offset
        // that passes here also lies within the wider limits used there.
        if (CheckTimeZoneSelection(*zone, kNarrowMin, kNarrowMax) != lv::kOk) return lv::kErrTimeZoneKey;
        // Taken before the verification but judged afterwards in ShowVerified, where a failing
        // status outside the verdict range takes precedence over a bad token state.
        const int tokenState = TokenState(token);
        const int status = verify == 0
                               ? lv::kStatusNotVerified
                               : OlderTokenVerifier::VerifyWithCache(token, digest, digest, cache, timeoutMs, proxy);
        return ShowVerified(owner, verify, token, tokenState, status, zone);
    });
}

extern "C" KELDORU_API int KELDORUShowTimeStampTokenPropWithVerificationEx3(
    HWND owner, uint32_t verify, const TimeStampToken* token, const DigestRecord* digest, const TimeZoneSelection* zone,
    int timeoutMs, const ProxySettings* proxy, CRLCacheStore* cache) {
    // Follows the same steps as the Ex2 export; the differences are the DigestRecord type and the
    // verification by policy, here VerifyPolicyFull.
    return lv::RunExport([&] {
        if (verify > 1 || zone == nullptr) return lv::kErrBadArgument;
        if (CheckTimeZoneSelection(*zone, kNarrowMin, kNarrowMax) != lv::kOk) return lv::kErrTimeZoneKey;
        const int tokenState = TokenState(token);
        int status = lv::kStatusNotVerified;
        if (verify != 0)
            status = KELDORUPRVVerifyTimeStampTokenByPolicy(token, digest, digest, cache, timeoutMs, proxy,
                                                            VerifyPolicyFull);
        return ShowVerified(owner, verify, token, tokenState, status, zone);
    });
}

extern "C" KELDORU_API int KELDORUPRVShowSignaturePropEx2(HWND owner, const SignaturePropertiesItemV2* items,
                                                          int count) {
    return lv::RunExport([&] {
        if (items == nullptr || count < 2) return lv::kErrBadArgument;
        // The first pass checks the items before a dialog opens, so a bad last item cannot
        // interrupt a sequence the user has already begun.
        for (int i = 0; i < count; ++i) {
            const SignaturePropertiesItemV2& item = items[i];
            if (item.context == nullptr) return lv::kErrNotAWindow;
            if (!InRange(item.status, lv::kStatusNotVerified, lv::kStatusExtensionUnconfirmed))
                return lv::kErrBadArgument;
            if (item.status == lv::kStatusNotVerified || item.status == lv::kStatusExtensionUnconfirmed) continue;
            const int rc = CheckItemTokenAndZone(item.context->token, item.zone);
            if (rc != lv::kOk) return rc;
        }
        OwnerWindow parent(owner);
        for (int i = 0; i < count; ++i) {
            const SignaturePropertiesItemV2& item = items[i];
            // With three items, 0 and 1 take this branch and 2 takes the other. Leaving a dialog
            // without asking for the next one ends the sequence, and the call still answers kOk.
            if (i + 1 < count) {
                CDlgVerifiedProp dialog(static_cast<int>(item.status), item.context->token, item.zone,
                                        item.context->certificates, parent.Get());
                dialog.DoModal();
                if (!dialog.NextRequested()) break;
            } else {
                CDlgVerifiedProp dialog(static_cast<int>(item.status), item.context->token, item.zone, parent.Get());
                dialog.DoModal();
            }
        }
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUPRVShowSignaturePropEx3(HWND owner, const SignaturePropertiesItem* items, int count) {
    return lv::RunExport([&] {
        if (items == nullptr || count < 1) return lv::kErrBadArgument;
        for (int i = 0; i < count; ++i) {
            const SignaturePropertiesItem& item = items[i];
            if (item.context == nullptr) return lv::kErrNotAWindow;
            const std::uint32_t s = item.status;
            if (s == lv::kStatusNotVerified || s == lv::kStatusExtensionUnconfirmed) continue;
            // kStatusValid is named apart from the range, so a code lying between it and
            // kStatusTokenAltered is refused; KELDORUPRVShowSignaturePropEx2 takes one continuous
            // range instead.
            if (s != lv::kStatusValid && !InRange(s, lv::kStatusTokenAltered, lv::kStatusEditedExtended))
                return lv::kErrBadArgument;
            const int rc = CheckItemTokenAndZone(item.context->token, item.zone);
            if (rc != lv::kOk) return rc;
        }
        OwnerWindow parent(owner);
        for (int i = 0; i < count; ++i) {
            const SignaturePropertiesItem& item = items[i];
            // A copy local to this pass, because the dialog gets its address; it is declared first
            // and so outlives the dialog.
            const TSACertificateCheckResult check = item.check;
            const int status = static_cast<int>(item.status);
            if (i + 1 < count) {
                CDlgVerifiedPropEx dialog(status, item.context->token, item.zone, &check, item.context->certificates,
                                          parent.Get());
                dialog.DoModal();
                if (!dialog.NextRequested()) break;
            } else if (item.context->certificates != nullptr) {
                // The last item, also the only one when count is 1, passes on its certificates if
                // it has them; KELDORUPRVShowSignaturePropEx2 leaves them out at this point.
                CDlgVerifiedPropEx dialog(status, item.context->token, item.zone, &check, item.context->certificates, 1,
                                          parent.Get());
                dialog.DoModal();
            } else {
                CDlgVerifiedPropEx dialog(status, item.context->token, item.zone, &check, parent.Get());
                dialog.DoModal();
            }
        }
        return lv::kOk;
    });
}
