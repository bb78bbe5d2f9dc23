// The time-stamp signatures of one document as every reading operation of the library sees them:
// collection, the per-stamp record and its three computations (document digest, VRI key and
// material, revision marks).
//
// Use: CollectStamps over an open document (oldest stamp first), then ComputeDocumentDigest per
// record, and for the long-term paths ComputeVRIKey / ReadVRIMaterial / ComputeRevisionMarks. The
// records point into the document (KAVELMORTimeStampInfo): the document must outlive them.
// A record owns its VRI material until TakeMaterial hands it on (then FreeVRIMaterial frees it).
#ifndef PDFTS_STAMPRECORDS_H
#define PDFTS_STAMPRECORDS_H

#include "KAVELMORTimeStampInfo.h"
#include "keldorpdf.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CFile;
class PDBDict;
class PDBStream;
class PDDocEx;
class RevisionJudge;

namespace keldorpdf {

class PrefixDigests;

inline constexpr std::uint32_t kMaxTokenLength = 16384;
inline constexpr int kErrUnsupportedImprint = 3202;

struct StampRecord {
    StampRecord() = default;
    ~StampRecord();
    StampRecord(const StampRecord&) = delete;
    StampRecord& operator=(const StampRecord&) = delete;

    VRIMaterial* TakeMaterial() {
        VRIMaterial* m = material;
        material = nullptr;
        return m;
    }

    std::unique_ptr<KAVELMORTimeStampInfo> info;
    // /R of /Prop_Build /PubSec; for a document time stamp /R of /Prop_Build /Filter (-1: none).
    int buildRevision = -1;
    DigestRecord documentDigest{};
    // What ComputeDocumentDigest answered for documentDigest; 0 until it ran.
    int digestResult = 0;
    int status = 2500;
    std::string vriKey;
    VRIMaterial* material = nullptr;
    // The material is the /Certs and /CRLs of a store without /VRI (ReadStoreMaterial).
    bool storeMaterial = false;
    bool extensionMark = false;
    bool coveredMark = false;
};

using StampRecords = std::vector<std::unique_ptr<StampRecord>>;

// The signatures of the library's filter ("lumi_VESKO.KAVELMOR"), with verifyTarget 0 also foreign
// document time stamps, in the order of their last signed range. KELDORPDFException for a
// document without a catalog or with /AcroForm but no /Fields; KAVELMORFormatException
// "invalid time stamp is set" (2508) for a document time stamp whose /Contents is no DER element.
// keepUnreadable (the verifications): such a document time stamp gets a record without a token,
// which verifies as 2508, instead of the exception.
void CollectStamps(PDDocEx* document, int verifyTarget, StampRecords& out, bool keepUnreadable = false);
// record.buildRevision from its record's build dictionary.
void NoteBuildRevision(StampRecord& record);

// Digest of the signed byte ranges of stream (offsets count from the document's header) under
// the token's imprint algorithm, the seal's date and time texts left out, into
// record.documentDigest. 1; 2508 malformed or unreadable signature (no token, token above 16384
// bytes, /ByteRange of more than 8 numbers or outside the file, bad /ImprintInfo or seal); 3202
// an imprint algorithm other than SHA-512/384/256, SHA-1, MD5.
// With prefixes the first range continues the operation's running digest instead of reading the
// file from its start again. The answer is also kept in record.digestResult.
// fileLength, when known, spares asking the stream for it.
int ComputeDocumentDigest(PDDocEx* document, CFile& stream, StampRecord& record, PrefixDigests* prefixes = nullptr,
                          std::optional<std::uint64_t> fileLength = std::nullopt);

// Upper-case hex SHA-1 of the decoded /Contents; empty without /Contents.
std::string ComputeVRIKey(const KAVELMORTimeStampInfo& info);
// The key of the stamp's entry in vri: ComputeVRIKey's, or, when vri holds no dictionary under
// it but one under the SHA-1 of the token without the /Contents padding (iText's key), that one.
// ComputeVRIKey's without vri or an entry under either key.
std::string VRIKeyIn(PDBDict* vri, const KAVELMORTimeStampInfo& info);
// /DSS /VRI of the current catalog when both are dictionaries, else null.
PDBDict* FindVRIDictionary(PDDocEx* document);
// /DSS of the current catalog when it is a dictionary without /VRI, else null: a store that holds
// one pool of validation data for every signature (PDFBox's and iText's stores without entries).
PDBDict* FindStoreWithoutVRI(PDDocEx* document);
// Validation data a document holds are read whole and parsed by the core library (a CRL of a
// million entries costs it hundreds of megabytes): a store stream may decode to at most ten times
// what a CRL download may bring, the streams one reading decodes to eight such.
inline constexpr std::uint64_t kMaxStoreStreamBytes = 512u * 1024u;
inline constexpr std::uint64_t kMaxStoreBytes = 8u * kMaxStoreStreamBytes;

// The decoded bytes of a reading's store streams by object: the entries of stamps extended together
// name the same certificate and CRL streams, which are then decoded once. For one document (its
// current objects) and as long as it is open.
class DecodedStoreStreams {
public:
    // The stream's decoded bytes (KELDORException when it does not decode, as PDBStream::Decode).
    // A stream over kMaxStoreStreamBytes, or one that takes the reading past kMaxStoreBytes, is
    // refused with KELDORException 2506 (revocation unknown, as for a CRL download over its cap),
    // its text, which names the cap, noted as the failure detail.
    const std::vector<std::uint8_t>& Of(PDBStream& stream);

private:
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> m_bytes;
    std::vector<std::uint8_t> m_last; // a stream without an object number of its own
    std::uint64_t m_total = 0;        // bytes decoded so far
};

// The material of key's entry in vri, or null when there is no dictionary entry for it.
// KELDORPDFNoMemoryException when it cannot be allocated. decoded, when given, keeps what the
// streams decode to for the next entries of the same document.
VRIMaterial* ReadVRIMaterial(PDBDict* vri, const std::string& key, DecodedStoreStreams* decoded = nullptr);
// The store's own /Certs and /CRLs as one material, or null when it holds neither array.
VRIMaterial* ReadStoreMaterial(PDBDict* store, DecodedStoreStreams* decoded = nullptr);
void FreeVRIMaterial(VRIMaterial* material);
// The material's certificates, then its CRLs, as one byte string (each with its length and format):
// two materials with equal keys hold the same bytes in the same order.
std::string MaterialKey(const VRIMaterial& material);

// Marks document time stamps added together with or after a VRI entry of an earlier stamp
// (extensionMark) and those earlier stamps (coveredMark); for a stamp whose material is a store's
// (storeMaterial), with or after a store without /VRI that holds /Certs and /CRLs. Computes every
// record's vriKey.
void ComputeRevisionMarks(PDDocEx* document, StampRecords& records, RevisionJudge& judge);

// /DSS /VRI as it stood in revision, read through the catalog as it stood then; null when either
// was no dictionary then.
PDBDict* VRIAsOf(RevisionJudge& judge, int revision);
// /DSS as it stood in revision when it was a dictionary without /VRI then, else null.
PDBDict* StoreWithoutVRIAsOf(RevisionJudge& judge, int revision);

// The 0-based page index of the record's /P in page-tree order (the page count when it is not in
// the tree).
int PageIndexOf(PDDocEx* document, const KAVELMORTimeStampInfo& info);

} // namespace keldorpdf

#endif
