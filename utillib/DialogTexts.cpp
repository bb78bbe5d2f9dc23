/*
 * Turns time-stamp data, status codes and string resources into the texts, pictures and layout of
 * the library's dialogs. Wording, the time pattern and pixel offsets come from the current
 * resource module, so a ResourceModuleScope must be alive while they are read if another module is
 * to supply them. ShowableGenerationTime guards StampTimeText, and ServiceNameOfToken falls back
 * on ServiceNameOfPolicy when the TSA certificate gives no better name.
 */
#include "DialogTexts.h"

#include "BinaryTextConverter.h"
#include "CertStoreFolders.h"
#include "CertificatePrimitives.h"
#include "RootCertificateStore.h"
#include "TsaCertificateFetch.h"
#include "LVResultCodes.h"
#include "LibrarySettings.h"
#include "ModuleState.h"
#include "ServiceDirectory.h"
#include "TimeZoneTable.h"
#include "TsaCertificateChecker.h"
#include "Win32Api.h"
#include "keldorutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace keldorutil {

CString OidToName(const char* oid) {
    if (oid == nullptr || oid[0] == '\0') return CString();
    static const struct {
        const char* oid;
        UINT id;
    } kNames[] = {
        {"1.2.840.113549.2.5", 5027},     {"1.2.840.113549.1.1.4", 5028},   {"1.3.14.3.2.26", 5029},
        {"1.2.840.113549.1.1.5", 5030},   {"1.2.840.10040.4.3", 5031},      {"2.16.840.1.101.3.4.2.1", 5032},
        {"1.2.840.113549.1.1.11", 5033},  {"2.16.840.1.101.3.4.2.2", 5034}, {"1.2.840.113549.1.1.12", 5035},
        {"2.16.840.1.101.3.4.2.3", 5036}, {"1.2.840.113549.1.1.13", 5037},
    };
    // The whole text must match, so 1.2.840.113549.1.1.1 does not pass for 1.2.840.113549.1.1.11.
    for (const auto& n : kNames)
        if (std::strcmp(oid, n.oid) == 0) return LoadLibraryString(n.id);
    return LoadLibraryString(kStrUnknownOid);
}

CString HexDump(const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr) return CString();
    const std::string hex = lvhex::Encode(bytes, count);
    if (count <= 64) return CString(hex.c_str());
    constexpr std::size_t kLine = 2 * 64;
    CString out;
    for (std::size_t at = 0; at < hex.size(); at += kLine) {
        out += hex.substr(at, kLine).c_str();
        // A full line gets its break even when it is the last: 65 bytes give 128 digits, a break
        // and 2 digits, while 128 bytes give two breaks, one of them at the very end.
        if (at + kLine <= hex.size()) out += "\r\n";
    }
    return out;
}

CString FormatHexBytes(const std::uint8_t* bytes, std::size_t count) {
    return bytes != nullptr ? CString(lvhex::Encode(bytes, count).c_str()) : CString();
}

CString FormatSerialNumber(const std::uint32_t words[2]) {
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Words {1, 2} give 100000002, nine digits, shown as 0100000002; zero is shown as 00.
    const unsigned long long value = (static_cast<unsigned long long>(words[0]) << 32) | words[1];
    CString digits;
    digits.Format("%llX", value);
    if (digits.GetLength() % 2 != 0) digits.Insert(0, '0');
    return digits;
}

int ReadTokenInfo(const TimeStampToken* token, KELDORTimeStampInfo& info) {
    std::memset(&info, 0, sizeof info);
    // Set after the zeroing, which would otherwise wipe it.
    info.size = sizeof info;
    return KELDORGetTimeStampInfoEx(token, &info);
}

bool ShowableGenerationTime(const char* genTime, std::string* fraction) {
    if (fraction != nullptr) fraction->clear();
    if (genTime == nullptr) return false;
    // The field may be full without a terminator, so the length is held to the field's size.
    const std::string text(genTime, strnlen(genTime, sizeof(KELDORTimeStampInfo::genTime)));
    const std::size_t z = text.find('Z');
    if (z == std::string::npos) return false;
    std::string head = text.substr(0, z);
    std::string digitsAfterPoint;
    // From YYYYMMDDHHMMSS.25Z the Z is cut off, 25 is split away and 14 digits remain. Only the
    // number and kind of characters are checked, so a month of 13 passes here.
    if (const std::size_t point = head.find('.'); point != std::string::npos) {
        digitsAfterPoint = head.substr(point + 1);
        if (digitsAfterPoint.empty() || digitsAfterPoint.find_first_not_of("0123456789") != std::string::npos)
            return false;
        head.erase(point);
    }
    if (head.size() != 14 || head.find_first_not_of("0123456789") != std::string::npos || text.size() <= 14)
        return false;
    if (fraction != nullptr) *fraction = digitsAfterPoint;
    return true;
}

CString StampTimeText(const KELDORTimeStampInfo& info, const TimeZoneSelection* zone) {
    std::string fraction;
    if (zone == nullptr || !ShowableGenerationTime(info.genTime, &fraction)) return LoadLibraryString(kStrTimeUnknown);
    const std::int64_t seconds = GeneralizedTimeToTimeT(info.genTime);
    if (seconds < 0) return LoadLibraryString(kStrTimeUnknown);
    const LVTimeZoneInfo label(*zone);
    // The offset is added to the seconds and the sum is broken down as UTC, which keeps the
    // machine's own zone out of it. An offset of 540 minutes adds 32400 seconds.
    const std::time_t shown = static_cast<std::time_t>(seconds + static_cast<std::int64_t>(label.minutes) * 60);
    std::tm parts{};
    if (gmtime_r(&shown, &parts) == nullptr) return LoadLibraryString(kStrTimeUnknown);
    CString pattern = LoadLibraryString(kStrTimeFormat);
    char buffer[129] = {};
    // strftime returns 0 when the result does not fit, and the buffer's content is then undefined,
    // so it is emptied; the fraction and the zone label still follow.
    if (std::strftime(buffer, sizeof buffer, pattern.GetString(), &parts) == 0) buffer[0] = '\0';
    CString text(buffer);
    if (!fraction.empty()) text += CString(".") + fraction.c_str();
    text += " ";
    text += label.label.c_str();
    return text;
}

CString ServiceNameOfPolicy(const char* policyOid) {
    int type = -1;
    const int length = policyOid != nullptr ? static_cast<int>(std::strlen(policyOid)) : 0;
    UINT id = 0;
    if (ServiceDirectory::ServiceOfPolicy(policyOid, length, &type) == lv::kOk)
        id = ServiceDirectory::NameStringId(type);
    return LoadLibraryString(id != 0 ? id : kStrServiceUnknown);
}

CString ServiceNameOfToken(const TimeStampToken* token, const char* policyOid) {
    int type = -1;
    const int length = policyOid != nullptr ? static_cast<int>(std::strlen(policyOid)) : 0;
    if (ServiceDirectory::ServiceOfPolicy(policyOid, length, &type) != lv::kOk || token == nullptr)
        return ServiceNameOfPolicy(policyOid);
    std::vector<std::uint8_t> buffer;
    CertificateBlob blob{};
    if (ProbeTsaCertificate(token, buffer, blob) != lv::kOk) return ServiceNameOfPolicy(policyOid);
    lvwin32::X509Ptr tsa(certprim::ParseCertificate(blob.data, blob.length, CertificateFormatDetect));
    bool carries = false;
    // The subject is wanted only when the service's certificates are carried and none of them
    // issued this one. A certificate that cannot be parsed, a service without carried certificates
    // and a match all lead back to the policy's name.
    if (!tsa || RootCertificateStore::IssuedUnderService(tsa.get(), type, &carries) || !carries)
        return ServiceNameOfPolicy(policyOid);
    std::string subject;
    if (!lvwin32::CertNameToSimpleText(X509_get_subject_name(tsa.get()), subject) || subject.empty())
        return ServiceNameOfPolicy(policyOid);
    return CString(subject.c_str());
}

TimeZoneSelection MachineTimeZone() {
    TimeZoneSelection zone{kCustomZoneKey, 0};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_gmtoff counts seconds east of UTC, with any daylight saving time in force now, so the
    // result holds for the present moment: 19800 becomes 330 minutes.
    if (localtime_r(&now, &local) != nullptr) zone.offsetMinutes = static_cast<std::int32_t>(local.tm_gmtoff / 60);
    return zone;
}

int StringNumber(UINT id) { return std::atoi(LoadLibraryString(id).GetString()); }

ResourceModuleScope::ResourceModuleScope(HMODULE module) {
    if (module == nullptr) return;
    m_active = true;
    // Both former values are read before either is replaced. Scopes must end in the reverse order
    // of their start, or an outer module is put back too early.
    m_former = lvwin32::CurrentResourceModule();
    m_formerState = AfxGetResourceHandle();
    lvwin32::SetCurrentResourceModule(module);
    AfxSetResourceHandle(module);
}

ResourceModuleScope::~ResourceModuleScope() {
    if (!m_active) return;
    lvwin32::SetCurrentResourceModule(m_former);
    AfxSetResourceHandle(m_formerState);
}

bool OpenInViewer(const CertificateBlob& blob, bool revocationList, CWnd* owner) {
    if (blob.data == nullptr || blob.length == 0) return false;
    return AfxShowCertificateViewer(owner, blob.data, blob.length,
                                    revocationList ? LVViewerItem::RevocationList : LVViewerItem::Certificate) != FALSE;
}

CString ModuleNameText() {
    char name[256] = {};
    if (KELDORUPRVGetModuleName(name, sizeof name, KELDORU_PRV_CALLER_GUARD) != lv::kOk || name[0] == '\0')
        return CString();
    return CString(" ") + name;
}

StatusLook SingleResultLook(int status) {
    switch (status) {
    case lv::kStatusNotVerified:
        return {kStrNotVerified, 1047};
    case lv::kStatusValid:
        return {kStrNotEdited, 1048};
    case lv::kStatusCertExpired:
        return {kStrCertExpired, 1049};
    case lv::kStatusCertInvalid:
        return {kStrCertInvalid, 1049};
    case lv::kStatusRevoked:
        return {kStrCertRevoked, 1049};
    case lv::kStatusCrlExpired:
        return {kStrCrlExpired, 1049};
    case lv::kStatusRevocationUnknown:
        return {kStrRevocationUnknown, 1047};
    case lv::kStatusNotTrusted:
        return {kStrNotTrusted, 1047};
    case lv::kStatusTokenAltered:
        return {kStrDataAltered, 1049};
    case lv::kStatusDocumentEdited:
        return {kStrDocumentEdited, 1050};
    case lv::kStatusValidExtended:
        return {kStrNotEditedExtended, 1048};
    case lv::kStatusEditedExtended:
        return {kStrEditedExtended, 1050};
    case lv::kStatusExtensionUnconfirmed:
        return {kStrExtensionUnconfirmed, 1047};
    default:
        // An unlisted status has no text but takes 1049, the picture of expired, revoked and
        // altered, so it cannot look like the 1048 of a valid one.
        return {0, 1049};
    }
}

bool IssuerInfoShown() { return KELDORUPRVDoDisplayedIssuerInfo() == 1; }

void ShortenWithoutIssuer(CWnd& dialog, UINT firstOffset, bool moveIssuerGroup) {
    CRect frame;
    dialog.GetWindowRect(&frame);
    dialog.MoveWindow(frame.left, frame.top, frame.Width(), frame.Height() - StringNumber(firstOffset));
    const int ids[] = {1001, IDOK, 1054, 1055, 1058};
    // The fifth control reads string firstOffset + 5. From 5041 that is 5046, still an offset;
    // from 5051 it would be 5056, a status text, so moveIssuerGroup must be false there.
    const int moved = moveIssuerGroup ? 5 : 4;
    for (int i = 0; i < moved; ++i) {
        CWnd* control = dialog.GetDlgItem(ids[i]);
        if (control == nullptr) continue;
        CRect r;
        control->GetWindowRect(&r);
        const int offset = StringNumber(firstOffset + 1 + static_cast<UINT>(i));
        // Screen positions are made relative to the dialog's corner, which the resizing left in
        // place. The control's own height comes off along with the offset: 200 below the top, 20
        // high and with offset 10, it goes to 170.
        control->MoveWindow(r.left - frame.left - 5, (r.top - frame.top) - r.Height() - offset, r.Width(), r.Height());
    }
    for (int id : {1058, 1020, 1021, 1060, 1061, 1062})
        if (CWnd* control = dialog.GetDlgItem(id)) control->ShowWindow(SW_HIDE);
}

void OpenTokenDetails(CWnd* owner, const TimeStampToken* token, const KELDORCertStore* store) {
    int rc = lv::kErrUnexpected;
    // An exception ends in the same message as a failing result code, so the caller has none to
    // handle from these calls.
    try {
        HWND window = owner != nullptr ? owner->m_hWnd : nullptr;
        rc = store != nullptr ? KELDORUShowTimeStampTokenPropEx2(window, token, store)
                              : KELDORUShowTimeStampTokenProp(window, token);
    } catch (...) {
        rc = lv::kErrUnexpected;
    }
    if (rc != lv::kOk) ShowErrorCodeMessage(kStrTokenDetailsError, lv::kErrUnexpected, MB_ICONERROR);
}

} // namespace keldorutil
