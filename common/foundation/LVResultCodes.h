// The one integer space shared by the core library, the exported functions and the exceptions.
// Modules add their codes here, grouped by range; never reuse a number for another meaning.
#ifndef COMMON_FOUNDATION_LVRESULTCODES_H
#define COMMON_FOUNDATION_LVRESULTCODES_H

namespace lv {

// General results.
inline constexpr int kOk = 1;
inline constexpr int kErrInternal = 1000;
inline constexpr int kErrBadArgument = 1001;
inline constexpr int kErrBufferTooSmall = 1002;
inline constexpr int kErrStringTooLong = 1003;
inline constexpr int kErrUnexpected = 1004;
inline constexpr int kErrNoMemory = 1005;
inline constexpr int kErrNotAWindow = 1006;

// Communication (passed through from the communication and core libraries).
inline constexpr int kErrCommNoConnection = 1202;     // no connection or time-out: worth trying again
inline constexpr int kErrCommBadReply = 1203;         // an answer came but is unusable
inline constexpr int kErrCommTransferBroken = 1204;   // the connection broke during the transfer
inline constexpr int kErrCommProxyCredentials = 1205; // the proxy wants credentials
inline constexpr int kCommUserNotSet = 1206;          // core library's user status: no user record set
inline constexpr int kErrDigestRejected = 1401;
inline constexpr int kErrCertificateFormat = 1500;
inline constexpr int kErrNotACertStore = 1600;
inline constexpr int kErrTsaCertUnparsable = 1601;
inline constexpr int kErrCrlCollect = 1604;
inline constexpr int kErrNoIssuer = 1605;
inline constexpr int kErrNoTsaCert = 1700;
inline constexpr int kErrNoTac = 1701; // the token carries no Time Attribute Certificate (core library)
inline constexpr int kErrServiceFailure = 1900;

// Codes raised inside the foundation library and the time-stamp model (LVException).
inline constexpr int kErrFieldNotCreated = -2;
inline constexpr int kErrGeneralFailure = -1;
inline constexpr int kErrAllocation = 101;
inline constexpr int kErrOutOfRange = 102;
inline constexpr int kErrNotImplemented = 104;
inline constexpr int kErrUnexpectedCaught = 109;
inline constexpr int kErrPasswordForKey = 110;
inline constexpr int kErrNotADictionary = 1102;
inline constexpr int kErrNegativeByteRange = 2003;
inline constexpr int kErrSealTextNotFound = 2007;
inline constexpr int kErrBadDerLength = 2008; // also a legacy server record of the wrong size
inline constexpr int kErrFieldUnreadable = 2017;
inline constexpr int kErrStartXrefNotFound = 3000;
inline constexpr int kErrBadSubsection = 3003;
inline constexpr int kErrSerializerBuffer = 4000;
inline constexpr int kErrSerializerTag = 4001;
inline constexpr int kErrSerializerNotArray = 4002;
inline constexpr int kErrDigestLength = 5000;
inline constexpr int kErrDateFormatGroup = 7001;
inline constexpr int kErrTimeFormatGroup = 7002;
inline constexpr int kErrHexDigit = 8000;
inline constexpr int kErrStringArrayStore = 17000;

// Core library verification results.
inline constexpr int kCoreNotASignedToken = 2001;    // not a signed RFC 3161 token
inline constexpr int kCoreImprintAlgorithm = 2002;   // imprint of another digest algorithm
inline constexpr int kCoreImprintMismatch = 2003;    // imprint differs from the digest
inline constexpr int kCoreSignatureInvalid = 2004;   // the token's signature does not verify
inline constexpr int kCoreSignerCertMismatch = 2005; // signer certificate not the one the token names
inline constexpr int kCoreCertInvalid = 2010;
inline constexpr int kCoreCertExpired = 2011;
inline constexpr int kCoreCertRevoked = 2012;
inline constexpr int kCoreNoTrustAnchor = 2013; // no chain to a trusted root
inline constexpr int kCoreCrlExpired = 2014;
inline constexpr int kCoreSelfSignedNotInStore = 2015; // a self-signed certificate the store does not hold

// Verification statuses.
inline constexpr int kStatusNotVerified = 2500;
inline constexpr int kStatusValid = 2501;
inline constexpr int kStatusCertExpired = 2502;
inline constexpr int kStatusCertInvalid = 2503;
inline constexpr int kStatusRevoked = 2504;
inline constexpr int kStatusCrlExpired = 2505;
inline constexpr int kStatusRevocationUnknown = 2506;
inline constexpr int kStatusNotTrusted = 2507;
inline constexpr int kStatusTokenAltered = 2508;
inline constexpr int kStatusDocumentEdited = 2509;
inline constexpr int kStatusValidExtended = 2510;
inline constexpr int kStatusEditedExtended = 2511;
inline constexpr int kStatusExtensionUnconfirmed = 2512;
inline constexpr int kCheckNotRevoked = 2513;
inline constexpr int kCheckNoCrl = 2514;
inline constexpr int kCheckChainVerified = 2515;
inline constexpr int kCheckRootNotFound = 2516;
inline constexpr int kErrOldestVerifyException = 2530;
inline constexpr int kErrNotACrlCache = 2600;
inline constexpr int kErrTimeZoneKey = 2650;
inline constexpr int kErrUnknownServicePolicy = 2651;
inline constexpr int kErrTimeZoneFileLoad = 2652;     // error-log code of a zone file that did not load
inline constexpr int kErrSettingsFileTooLarge = 2653; // error-log code of a settings write refused

// Root-certificate store.
inline constexpr int kRootAllInstalled = 2700;
inline constexpr int kRootNotInstalled = 2701;
inline constexpr int kRootUserCancelled = 2702;
inline constexpr int kRootAccessDenied = 2703;
inline constexpr int kRootSelfSigned = 2704;
inline constexpr int kRootNotYetValid = 2705;
inline constexpr int kRootExpired = 2706;
inline constexpr int kRootNotSelfSigned = 2707;

// PDF engine and PDF time-stamp library.
inline constexpr int kErrMissingResource = 3133;
inline constexpr int kErrForeignPolicy = 3156;   // a plain-HTTP token under none of the maker's policy arcs
inline constexpr int kErrPdfSyntax = 3400;       // malformed PDF structure or syntax
inline constexpr int kErrPdfHeader = 3401;       // no "%PDF-1." / "%PDF-2." header
inline constexpr int kErrUnsupportedXRef = 3402; // no "xref" where a classic table should start
inline constexpr int kErrUnsupportedStmFilter = 3403;
inline constexpr int kErrCannotAttach = 3410;   // the document may not take attached files
inline constexpr int kErrBadEncryptDict = 3450; // not the Standard handler, or V unsupported
inline constexpr int kErrBadRevision = 3451;
inline constexpr int kErrBadKeyLength = 3452;
inline constexpr int kErrUserPassword = 3453;  // no user password accepted
inline constexpr int kErrOwnerPassword = 3454; // owner password wrong, too long or required

} // namespace lv

#endif
