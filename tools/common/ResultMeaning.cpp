/*
 * Turns numeric results into the phrases the tools print beside them, and rewords one message of
 * the PDF engine. Library results, verification statuses and the codes declared in the header
 * share one switch, so a caller need not know which part a number came from. No state is kept and
 * the two functions can be called in any order. They meet in the command-line helper, where
 * FailCode words the code here and WithDetail sends the engine's text through DetailWords before
 * adding it in parentheses.
 */
#include "ResultMeaning.h"

#include "LVResultCodes.h"

namespace lvtool {

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed. The phrases have no capital and no full stop because callers build them into longer
// lines, such as "NAME: no such page: a.pdf [3131]". Case labels must differ in value: giving a
// new constant a number already used here stops the build.
const char* ResultMeaning(int code) {
    switch (code) {
    // Good outcomes have entries too, here and among the statuses below, so having words does not
    // mean that a call failed. The reverse needs care: a new successful code without its own case
    // would fall to the default and be reported as a failed operation.
    case lv::kOk:
        return "success";
    case lv::kErrInternal:
        return "internal error";
    case lv::kErrBadArgument:
        return "bad argument";
    case lv::kErrBufferTooSmall:
        return "buffer too small";
    case lv::kErrStringTooLong:
        return "string too long";
    case lv::kErrUnexpected:
        return "unexpected failure";
    case lv::kErrNoMemory:
        return "out of memory";

    case lv::kErrNotAWindow:
        return "a null argument";
    case kErrUrlTooLong:
        return "the URL is too long";
    // UnfetchedNote puts the words for the statuses 1202 to 1205 in parentheses after the URL, so
    // a communication phrase has to make sense as the reason for a failed fetch.
    case lv::kErrCommNoConnection:
        return "no connection to the server, or it timed out";
    case lv::kErrCommBadReply:
        return "the server's answer is unusable";
    case lv::kErrCommTransferBroken:
        return "the connection broke during the transfer";
    case lv::kErrCommProxyCredentials:
        return "the proxy wants credentials";
    case lv::kErrDigestRejected:
        return "the digest is not accepted";
    case lv::kErrCertificateFormat:
        return "unknown certificate format";
    case lv::kErrNotACertStore:
        return "not a certificate store";
    case lv::kErrTsaCertUnparsable:
        return "the TSA certificate does not parse";
    case lv::kErrCrlCollect:
        return "the CRLs cannot be collected";
    case lv::kErrNoIssuer:
        return "no issuer certificate";
    case lv::kErrNoTsaCert:
        return "the token carries no TSA certificate";
    case lv::kErrNoTac:
        return "the token carries no Time Attribute Certificate";
    case lv::kErrServiceFailure:
        return "the TSA refused the request";

    // The core's results overlap in meaning with the verification statuses further down, and some
    // pairs share their wording, for example a revoked certificate or an expired CRL. The text
    // alone therefore does not identify the code; FailCode prints the number as well.
    case lv::kCoreNotASignedToken:
        return "not a signed time-stamp token";
    case lv::kCoreImprintAlgorithm:
        return "the token's imprint uses another digest algorithm";
    case lv::kCoreImprintMismatch:
        return "the token's imprint differs from the digest";
    case lv::kCoreSignatureInvalid:
        return "the token's signature does not verify";
    case lv::kCoreSignerCertMismatch:
        return "the signer certificate is not the one the token names";
    case lv::kCoreCertInvalid:
        return "the TSA certificate is invalid";
    case lv::kCoreCertExpired:
        return "the TSA certificate is outside its validity period";
    case lv::kCoreCertRevoked:
        return "the TSA certificate is revoked";
    case lv::kCoreNoTrustAnchor:
        return "the TSA certificate is not trusted";
    case lv::kCoreCrlExpired:
        return "the CRL has expired";
    case lv::kCoreSelfSignedNotInStore:
        return "the TSA certificate's chain is not trusted";

    // These are verdicts on a token rather than failures of a call. The lvtoken test shows the
    // difference: the command exits with 0 and prints such a status.
    case lv::kStatusNotVerified:
        return "not verified";
    case lv::kStatusValid:
        return "valid";
    case lv::kStatusCertExpired:
        return "the TSA certificate has expired";
    case lv::kStatusCertInvalid:
        return "the TSA certificate is invalid";
    case lv::kStatusRevoked:
        return "the TSA certificate is revoked";
    case lv::kStatusCrlExpired:
        return "the CRL has expired";
    case lv::kStatusRevocationUnknown:
        return "the revocation state cannot be confirmed";
    // The phrase names the ROOT store because that is where a user can act: in the lvtoken test
    // the same token goes from 2507 to 2501 once the TSA's root certificate is placed there.
    case lv::kStatusNotTrusted:
        return "the TSA certificate is not trusted (its root is not in the ROOT store)";
    case lv::kStatusTokenAltered:
        return "the token does not match the data";
    case lv::kStatusDocumentEdited:
        return "the document was edited after the time stamp";
    case lv::kStatusValidExtended:
        return "valid, extended by a later time stamp";
    case lv::kStatusEditedExtended:
        return "valid through its long-term data, but the document was changed after the time stamp";
    case lv::kStatusExtensionUnconfirmed:
        return "the extension cannot be confirmed";
    case lv::kCheckNotRevoked:
        return "not revoked";
    case lv::kCheckNoCrl:
        return "no CRL";
    case lv::kCheckChainVerified:
        return "chain verified to a trusted root";
    case lv::kCheckRootNotFound:
        return "root certificate not found";
    case lv::kErrNotACrlCache:
        return "not a CRL cache";
    case lv::kErrTimeZoneKey:
        return "no such time-zone key";
    case lv::kErrTimeZoneFileLoad:
        return "the time-zone file cannot be read";
    case lv::kErrUnknownServicePolicy:
        return "a policy of no known service";

    case lv::kErrStartXrefNotFound:
        return "no startxref";
    case lv::kErrBadSubsection:
        return "bad cross-reference subsection";
    case lv::kErrPdfSyntax:
        return "malformed PDF";
    case lv::kErrPdfHeader:
        return "bad PDF header";
    case lv::kErrUnsupportedXRef:
        return "startxref does not point at a cross-reference section";
    case lv::kErrUnsupportedStmFilter:
        return "unsupported stream filter";
    // One code stands for three obstacles, so the phrase lists them all instead of picking one
    // that may not apply.
    case lv::kErrCannotAttach:
        return "files cannot be attached to this document (encrypted, signed, or holding attachments already)";
    case lv::kErrBadEncryptDict:
        return "unsupported security handler";
    case lv::kErrBadRevision:
        return "unsupported security revision";
    case lv::kErrBadKeyLength:
        return "unsupported key length";
    case lv::kErrUserPassword:
        return "the password is not accepted";
    case lv::kErrOwnerPassword:
        return "the owner password is required or wrong";

    case lv::kErrMissingResource:
        return "a resource of the library is missing";
    case kErrBadHandle:
        return "not a valid document handle";
    case kErrBadOpenFlags:
        return "the document is not open for this";
    case kErrMemoryTooShort:
        return "the output buffer is too short";
    case kErrAlreadyWritten:
        return "the output was written already";
    case kErrWorkFolderMissing:
        return "the work folder is missing";
    // A second code for an unknown zone key, beside the library's kErrTimeZoneKey above. This one
    // can name the option and its range, since it is worded for the tools' command line.
    case kErrZoneKey:
        return "no such time-zone key (--zone takes 1 to 23)";
    // The limits are offsets in minutes: -720 / 60 = -12 hours and 840 / 60 = 14 hours, the span
    // from UTC-12:00 to UTC+14:00.
    case kErrZoneMinutes:
        return "the zone's minutes are outside -720 to 840";
    case kErrCheckMode:
        return "no such check mode (--check takes 1 to 4)";
    case kErrSealKind:
        return "no such seal kind";
    case kErrSealBackground:
        return "no such seal background";
    case kErrSealOrigin:
        return "no such seal origin";
    case kErrSealUnit:
        return "no such seal unit";
    case kErrSealDateFormat:
        return "no such date format";
    case kErrSealTimeFormat:
        return "no such time format";
    case kErrSealReserved:
        return "a reserved seal field is set";
    case kErrReferencedSignature:
        return "the document carries a signature with a reference, or no further time stamp fits";
    case kErrNoSuchPage:
        return "no such page";
    case kErrCreatedStampNotVerified:
        return "the new time stamp did not verify";
    case kErrNoTimeStamp:
        return "the document has no time stamp of this system";
    // Says that the stamp was not checked, which is neither a good nor a bad verdict on it.
    case kErrOtherContentsFormat:
        return "a time stamp in another contents format (not verified here)";
    case kErrUnsupportedDigest:
        return "a time stamp with an unsupported digest algorithm";
    case kErrNoProperty:
        return "no such property";
    case kErrNoImages:
        return "no page has an image";
    case kErrCertNotYetValid:
        return "a TSA certificate is not yet valid";
    // Expiry has several codes. This one speaks of "a" certificate, while kErrCheckCertExpired
    // below is about the token just obtained; keep the phrases distinct so that the user knows
    // which stamp is meant.
    case kErrCertExpired:
        return "a TSA certificate has expired";
    case kErrNothingToRepair:
        return "nothing to repair";
    case kErrNotRepairable:
        return "the extension of validity cannot be repaired";
    case kErrExistingStampInvalid:
        return "a time stamp already in the document does not verify, so it is not extended (see lvpdf verify "
               "--ltv)";
    case kErrNotEncrypted:
        return "the document is not encrypted";
    case kErrChangeNotAllowed:
        return "a later update makes a change that is not allowed";
    case kErrFileMissing:
        return "the file or its folder is missing, or the file cannot be opened";
    case kErrReadOnlyTarget:
        return "the file is read-only";
    case kErrSharingViolation:
        return "the file is in use by another program (sharing violation)";
    case kErrTargetExists:
        return "the file exists already";
    case kErrWorkFileCreate:
        return "the work file cannot be created";
    case kErrWorkFileDelete:
        return "the work file cannot be removed";
    case kErrStampNotInPage:
        return "the seal does not lie wholly inside the page";
    case kErrTokenRefused:
        return "the time-stamping authority gave no token, or one too large for the document";
    // From here on the local check of a new token is worded. By the header's formula, status 2507
    // becomes 3150 + (2507 - 2502) = 3155, the untrusted case. Each phrase says "new token" to set
    // it apart from a stamp already in the document.
    case kErrCheckCertExpired:
        return "the new token's TSA certificate has expired";
    case kErrCheckCertInvalid:
        return "the new token's TSA certificate is invalid";
    case kErrCheckRevoked:
        return "the new token's TSA certificate is revoked";
    case kErrCheckCrlExpired:
        return "the CRL of the new token's TSA certificate has expired";
    case kErrCheckRevocationUnknown:
        return "the revocation state of the new token's TSA certificate cannot be confirmed";
    case kErrCheckNotTrusted:
        return "the new token's TSA certificate is not trusted (its root is not in the ROOT store)";
    // Wider than the plain status 2508: a policy outside the maker's arcs ends in this code too,
    // so both causes are named.
    case kErrCheckTokenAltered:
        return "the new token does not match the document, or its policy is under none of the maker's "
               "policy arcs (LV_MAKER_POLICY_ARCS)";
    // Its value, 3160, lies outside the run 3150 to 3156 and serves as the general answer.
    case kErrCheckFailed:
        return "the new token did not pass the local check";
    default:
        // A code without its own words here still says that it is a failure; the code follows.
        return "the operation failed (see the result code)";
    }
}

// Matches only at the start of the text, and whatever follows the matched words is dropped. The
// odd spelling has to stay as it is, because it must equal what the engine throws. Other text
// comes back unchanged.
std::string DetailWords(const std::string& detail) {
    if (detail.rfind("meda box does not exist", 0) == 0) return "a page has no /MediaBox";
    return detail;
}

} // namespace lvtool
