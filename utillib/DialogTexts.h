// Texts and small shared pieces of the library's dialogs: names of object identifiers,
// hexadecimal forms, serial numbers, the stamping time as the dialogs show it, the service of a
// policy, the machine's own time zone, and the resource module used while a dialog is built.
#ifndef UTILLIB_DIALOGTEXTS_H
#define UTILLIB_DIALOGTEXTS_H

#include "AfxWin.h"
#include "KeldorUtilRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace keldorutil {

// String ids of the dialogs' texts.
enum DialogString : UINT {
    kStrNotVerified = 5001,
    kStrNotEdited = 5002,
    kStrCertExpired = 5003,
    kStrCertInvalid = 5004,
    kStrCertRevoked = 5005,
    kStrCrlExpired = 5006,
    kStrRevocationUnknown = 5007,
    kStrNotTrusted = 5008,
    kStrDataAltered = 5009,
    kStrDocumentEdited = 5010,
    kStrTimeUnknown = 5011,
    kStrTokenDetailsError = 5013,
    kStrTsaCertificateError = 5014,
    kStrTacError = 5015,
    kStrServiceUnknown = 5025,
    kStrUnknownOid = 5038,
    kStrTimeFormat = 5040,
    kStrShorterDialog = 5041,   // 5041 to 5046: pixel offsets of the single page
    kStrShorterDialogEx = 5051, // 5051 to 5055: of the tabbed dialog
    kStrNotVerifiedEx = 5056,
    kStrWithinValidity = 5057,
    kStrNotRevoked = 5058,
    kStrRevoked = 5059,
    kStrNoCrl = 5060,
    kStrCrlExpiredEx = 5061,
    kStrCrlNotAuthentic = 5062,
    kStrSignatureIntact = 5063,
    kStrSignatureInvalid = 5064,
    kStrNoRoot = 5065,
    kStrTabResults = 5066,
    kStrTabDetails = 5067,
    kStrNotEditedExtendedEx = 5068,
    kStrEditedExtendedEx = 5069,
    kStrRootNotVerified = 5070,
    kStrPageLeft = 5071, // 5071 to 5074: the pages' rectangle
    kStrNotEditedExtended = 6013,
    kStrEditedExtended = 6014,
    kStrRootCertificateError = 6020,
    kStrCrlError = 6021,
    kStrExtensionUnconfirmed = 6022,
    kStrTabCompare = 6040,
    kStrCompareMatched = 6041,
    kStrCompareNotMatched = 6042,
    kStrCompareCannotOpen = 6043,
    kStrExported = 6044,
    kStrExportFailed = 6045,
    kStrTokenFileFilter = 6046,
    kStrCertificateSelection = 6048,
    kStrCrlSelection = 6049,
    kStrCertificateSelectionLabel = 6050,
    kStrCrlSelectionLabel = 6051,
};

// A text field of a core-library record, read no further than the field.
template <std::size_t N>
CString FieldText(const char (&text)[N]) {
    return CString(text, static_cast<int>(strnlen(text, N)));
}

// A byte count as the core library gives it, held to its field (0 when not positive).
inline std::size_t FieldCount(std::int32_t length, std::size_t field) {
    if (length <= 0) return 0;
    return static_cast<std::size_t>(length) < field ? static_cast<std::size_t>(length) : field;
}

// The display name of an OID text (strings 5027 to 5038); empty for a null or empty text.
CString OidToName(const char* oid);
// "%02X" for every byte; with more than 64 bytes, CR LF after every 64th byte.
CString HexDump(const std::uint8_t* bytes, std::size_t count);
// "%02X" for every byte, nothing between.
CString FormatHexBytes(const std::uint8_t* bytes, std::size_t count);
// The 64-bit number of two words (high first) in upper-case hexadecimal without leading zeros, an
// odd number of digits made even with a leading "0".
CString FormatSerialNumber(const std::uint32_t words[2]);

// The token's information: the record zeroed, its size set to 1048, then the core library's
// answer.
int ReadTokenInfo(const TimeStampToken* token, KELDORTimeStampInfo& info);

// Whether the dialogs can show a generation time: after cutting it at the first "Z" (which must be
// there) and taking off an optional "." followed by at least one digit (digits only), exactly 14
// digits remain, and the text was longer than 14 characters. fraction gets the digits after ".".
bool ShowableGenerationTime(const char* genTime, std::string* fraction);
// The time line of the result dialogs: " YYYY/MM/DD HH:MM:SS[.fraction] label" in the zone, or
// string 5011 when there is no zone or the generation time cannot be shown.
CString StampTimeText(const KELDORTimeStampInfo& info, const TimeZoneSelection* zone);

// The name of the service whose policy the OID is (string 5025 "Unknown" for none).
CString ServiceNameOfPolicy(const char* policyOid);
// The issuer line of the result dialogs: the service the token's policy names, but where the library
// carries that service's certificates and the token's TSA certificate was issued by none of them
// (a user's own authority under the same policy), the name the TSA certificate gives its subject.
CString ServiceNameOfToken(const TimeStampToken* token, const char* policyOid);

// The machine's current offset from UTC as a custom zone {1, minutes east}; 0 when unknown.
TimeZoneSelection MachineTimeZone();

// A string of the current resource module read as a number (0 when missing).
int StringNumber(UINT id);

// Makes a module the current resource module while it lives (none: nothing changes) and puts the
// former one back afterwards.
class ResourceModuleScope {
public:
    explicit ResourceModuleScope(HMODULE module);
    ~ResourceModuleScope();
    ResourceModuleScope(const ResourceModuleScope&) = delete;
    ResourceModuleScope& operator=(const ResourceModuleScope&) = delete;

private:
    bool m_active = false;
    HMODULE m_former = nullptr;
    void* m_formerState = nullptr;
};

// Opens a certificate or CRL in the certificate viewer; false when it could not be shown.
bool OpenInViewer(const CertificateBlob& blob, bool revocationList, CWnd* owner);

// ---- pieces of the verification-result dialogs ----

// The signature-module line: a blank and the module name the system set; empty when none is set.
CString ModuleNameText();
// The picture control and text of a status on the single-page result (text 0: empty).
struct StatusLook {
    UINT text;
    int picture;
};
StatusLook SingleResultLook(int status);
// Whether the service block is shown (the issuer-information flag is 1).
bool IssuerInfoShown();
// Without the service block: the dialog's bottom edge moves up by string firstOffset, the Details
// and OK buttons and labels 1054 and 1055 (and, with moveIssuerGroup, group 1058) move up by the
// strings that follow it, and the service block's controls are hidden.
void ShortenWithoutIssuer(CWnd& dialog, UINT firstOffset, bool moveIssuerGroup);
// The token-properties dialog over owner (with the store's certificates when there is a store); a
// failure is told in a message box (string 5013, code kErrUnexpected [1004]).
void OpenTokenDetails(CWnd* owner, const TimeStampToken* token, const KELDORCertStore* store);

} // namespace keldorutil

#endif
