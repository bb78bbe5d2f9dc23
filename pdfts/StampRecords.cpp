/*
 * Turns the time stamps of an open document into records and works out what their verification
 * needs: the digest of the signed bytes, the key into the document security store, the stored
 * certificates and CRLs, and which stamps extend others. CollectStamps builds the list; the digest
 * is then computed record by record, while the revision marks need the whole list in order,
 * because a stamp is compared with those before it. Store material is plain C memory released by
 * FreeVRIMaterial, which the record's destructor calls. Reads that share one DecodedStoreStreams
 * also share its decoded bytes and its size limit.
 */
#include "StampRecords.h"

#include "BinaryTextConverter.h"
#include "CFile.h"
#include "FailureDetail.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDDocSignAcquire.h"
#include "RangeDigest.h"
#include "RevisionJudge.h"
#include "SealAppearance.h"
#include "TimeStampSignatureFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace keldorpdf {
namespace {

// Checked downcast: null for a null value or another type, so lookups can be chained and tested
// once at the end. The static_cast relies on the type tag matching the class named by the caller.
template <typename T>
T* As(PDBaseObj* value, PDBObjectType type) {
    return value != nullptr && value->GetType() == type ? static_cast<T*>(value) : nullptr;
}

PDBDict* AsDict(PDBaseObj* value) { return As<PDBDict>(value, PDBTypeDict); }

// The digest algorithm (keldor id) of a message-imprint OID, 0 when unsupported.
int DigestIdOf(const char* oid) {
    struct Row {
        const char* oid;
        int id;
    };
    static const Row kRows[] = {
        {"2.16.840.1.101.3.4.2.3", KELDOR_HASH_SHA512}, {"2.16.840.1.101.3.4.2.2", KELDOR_HASH_SHA384},
        {"2.16.840.1.101.3.4.2.1", KELDOR_HASH_SHA256}, {"1.3.14.3.2.26", KELDOR_HASH_SHA1},
        {"1.2.840.113549.2.5", KELDOR_HASH_MD5},
    };
    for (const Row& row : kRows)
        if (std::strcmp(oid, row.oid) == 0) return row.id;
    // Zero is kept apart from a token that does not read: DigestOf answers it with
    // kErrUnsupportedImprint instead of the altered status.
    return 0;
}

using Digest = RangeDigest;

// The integers of /ImprintInfo, or false when it is missing, empty or holds anything else.
bool ReadImprintIntegers(const PDBArray* imprint, std::vector<std::int64_t>& out) {
    if (imprint == nullptr || imprint->GetCount() == 0) return false;
    out.clear();
    for (std::size_t i = 0; i < imprint->GetCount(); ++i) {
        auto* item = As<PDBInt>(imprint->GetAt(i), PDBTypeInt);
        // The integers before the bad element stay in out, so callers may use it only after a true
        // result.
        if (item == nullptr) return false;
        out.push_back(item->GetValue64());
    }
    return true;
}

// The seal's date and time texts as (offset, length) pairs checked against the seal's size: in
// order, inside the stream and not overlapping.
bool SealTextHoles(const std::vector<std::int64_t>& imprint, std::uint64_t size, std::uint64_t holes[4]) {
    // The highest index read below is 14, so fifteen integers are the minimum.
    if (imprint.size() < 15) return false;
    const std::int64_t e = imprint[10], f = imprint[11], g = imprint[13], h = imprint[14];
    // Signs are tested before the conversion, since a negative value would become a huge unsigned
    // one.
    if (e < 0 || f < 0 || g < 0 || h < 0) return false;
    const auto ue = static_cast<std::uint64_t>(e), uf = static_cast<std::uint64_t>(f);
    const auto ug = static_cast<std::uint64_t>(g), uh = static_cast<std::uint64_t>(h);
    // Lengths are compared with the space left after their offset, so no sum can overflow. With
    // size 100, the pairs (20, 10) and (40, 8) pass: 10 fits in 80, 40 is not below 30, and 8 fits
    // in 60. A second offset of 25 would fail, as it lies inside the first text.
    if (ue > size || uf > size - ue || ug < ue + uf || ug > size || uh > size - ug) return false;
    holes[0] = ue;
    holes[1] = uf;
    holes[2] = ug;
    holes[3] = uh;
    return true;
}

// Copies the decoded bytes into memory of the blob's own, because the reference from decoded may
// be overwritten by a later call. FreeBlobs releases the result.
CertificateBlob* MakeBlob(PDBStream* stream, DecodedStoreStreams& decoded) {
    const std::vector<std::uint8_t>& bytes = decoded.Of(*stream);
    const std::uint64_t length = bytes.size();
    // The blob stores its length in 32 bits; a longer stream is refused rather than cut short.
    if (length > 0xFFFFFFFFull) throw KELDORPDFNoMemoryException();
    auto* blob = static_cast<CertificateBlob*>(std::calloc(1, sizeof(CertificateBlob)));
    if (blob == nullptr) throw KELDORPDFNoMemoryException();
    // The extra byte keeps the allocation non-empty for an empty stream and leaves a zero after
    // the data; length does not count it.
    blob->data = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(length) + 1, 1));
    if (blob->data == nullptr) {
        std::free(blob);
        throw KELDORPDFNoMemoryException();
    }
    if (length != 0) std::memcpy(blob->data, bytes.data(), static_cast<std::size_t>(length));
    blob->length = static_cast<std::uint32_t>(length);
    blob->format = 2;
    return blob;
}

// Takes a null list and null slots. The count must not exceed the slots allocated, as each one is
// read.
void FreeBlobs(CertificateBlob** blobs, std::uint32_t count) {
    if (blobs == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (blobs[i] != nullptr) std::free(blobs[i]->data);
        std::free(blobs[i]);
    }
    std::free(blobs);
}

// /Cert or /CRL: streams, or arrays of streams (one level); the first element that is neither
// drops everything collected for the key.
void ReadBlobArray(PDBArray* array, CertificateBlob**& blobs, std::uint32_t& count, DecodedStoreStreams& decoded) {
    // The streams are gathered before anything is allocated, so a malformed array leaves blobs and
    // count as they were.
    std::vector<PDBStream*> streams;
    bool valid = true;
    for (std::size_t i = 0; i < array->GetCount() && valid; ++i) {
        PDBaseObj* item = array->GetAt(i);
        if (auto* stream = As<PDBStream>(item, PDBTypeStream)) {
            streams.push_back(stream);
        } else if (auto* inner = As<PDBArray>(item, PDBTypeArray)) {
            // Inside a nested array an element that is not a stream is skipped, unlike one at the
            // outer level, which rejects the whole key.
            for (std::size_t j = 0; j < inner->GetCount(); ++j)
                if (auto* s = As<PDBStream>(inner->GetAt(j), PDBTypeStream)) streams.push_back(s);
        } else {
            valid = false;
        }
    }
    if (!valid || streams.empty()) return;
    // The list is sized for the streams found and filled from blobs[count], so callers must pass a
    // null list and a zero count, as zeroed VRIMaterial gives.
    blobs = static_cast<CertificateBlob**>(std::calloc(streams.size(), sizeof(CertificateBlob*)));
    if (blobs == nullptr) throw KELDORPDFNoMemoryException();
    for (PDBStream* stream : streams) {
        try {
            blobs[count] = MakeBlob(stream, decoded);
        } catch (...) {
            // Here count covers just the finished blobs, because it is raised after the slot is
            // filled. List and count are then reset, since the caller's own handler calls
            // FreeVRIMaterial and would otherwise free them a second time.
            FreeBlobs(blobs, count);
            blobs = nullptr;
            count = 0;
            throw;
        }
        ++count;
    }
}

} // namespace

// The material comes from calloc with nested lists, so it needs this function and not delete; null
// is accepted.
StampRecord::~StampRecord() { FreeVRIMaterial(material); }

namespace {
// Through the catalog as it stood then: a later store under a new number, or a new catalog,
// says nothing of what an older revision held.
PDBDict* StoreAsOf(RevisionJudge& judge, int revision) {
    PDBDict* root = judge.CatalogAsOf(revision);
    return root != nullptr ? AsDict(judge.ResolveAsOf(root->GetValue("DSS", true), revision)) : nullptr;
}
} // namespace

// Null when the revision had no catalog, no store or no /VRI dictionary. Each step is resolved at
// the same revision, so objects of different revisions are not mixed.
PDBDict* VRIAsOf(RevisionJudge& judge, int revision) {
    PDBDict* dss = StoreAsOf(judge, revision);
    return dss != nullptr ? AsDict(judge.ResolveAsOf(dss->GetValue("VRI", true), revision)) : nullptr;
}

// Not the exact opposite of VRIAsOf: a /VRI that is present but no dictionary gives null from
// both, so such a store is not taken for one without /VRI.
PDBDict* StoreWithoutVRIAsOf(RevisionJudge& judge, int revision) {
    PDBDict* dss = StoreAsOf(judge, revision);
    return dss != nullptr && dss->GetValue("VRI", true) == nullptr ? dss : nullptr;
}

// Appends to out without clearing it, in the order of the list built from the acquired fields.
// ComputeRevisionMarks depends on that order.
void CollectStamps(PDDocEx* document, int verifyTarget, StampRecords& out, bool keepUnreadable) {
    PDDocSignAcquire acquirer(document, lvsig::kFilterName);
    // Document time stamps of other makers are let in only when the verify target is 0.
    acquirer.SetAcceptForeignDocTimeStamps(verifyTarget == 0);
    acquirer.Execute();
    TimeStampInfoList infos;
    BuildTimeStampInfoList(acquirer.GetFields(), infos.Records(), true, keepUnreadable);
    for (KAVELMORTimeStampInfo*& info : infos.Records()) {
        // The record is allocated before it takes the pointer, so a failed allocation leaves the
        // info with the list. The slot is nulled after the hand-over to keep a single owner.
        auto record = std::make_unique<StampRecord>();
        record->info.reset(info);
        info = nullptr;
        NoteBuildRevision(*record);
        out.push_back(std::move(record));
    }
}

// Needs record.info to be set. A document time stamp has its revision in /R of the build
// dictionary's /Filter, other stamps in m_buildRevision; -1 remains when the value is missing or
// /R is not an integer.
void NoteBuildRevision(StampRecord& record) {
    const KAVELMORTimeStampInfo& i = *record.info;
    record.buildRevision = -1;
    if (i.m_docTimeStamp != 0) {
        PDBDict* filter = i.m_buildDict != nullptr ? AsDict(i.m_buildDict->GetValue("Filter")) : nullptr;
        auto* r = filter != nullptr ? As<PDBInt>(filter->GetValue("R"), PDBTypeInt) : nullptr;
        if (r != nullptr) record.buildRevision = r->GetValue();
    } else if (i.m_buildRevision != nullptr) {
        record.buildRevision = i.m_buildRevision->GetValue();
    }
}

namespace {
int DigestOf(PDDocEx* document, CFile& stream, StampRecord& record, PrefixDigests* prefixes,
             std::optional<std::uint64_t> fileLength);
} // namespace

// DigestOf returns from many places; this wrapper puts whichever result it gives into the record,
// so the stored result and the returned one agree. An exception leaves the stored result
// unchanged.
int ComputeDocumentDigest(PDDocEx* document, CFile& stream, StampRecord& record, PrefixDigests* prefixes,
                          std::optional<std::uint64_t> fileLength) {
    record.digestResult = DigestOf(document, stream, record, prefixes, fileLength);
    return record.digestResult;
}

namespace {
// The digest algorithm the token's imprint names (0 for one not supported); false when the token
// does not read.
bool ReadImprintAlgorithm(const TimeStampToken& token, int& algorithm) {
    KELDORTimeStampInfo tokenInfo{};
    tokenInfo.size = sizeof tokenInfo;
    if (KELDORGetTimeStampInfoEx(&token, &tokenInfo) != KELDOR_OK) return false;
    // DigestIdOf compares with strcmp, which would run past the array if the text filled it
    // without a terminator.
    tokenInfo.hashAlgorithm[sizeof tokenInfo.hashAlgorithm - 1] = '\0';
    algorithm = DigestIdOf(tokenInfo.hashAlgorithm);
    return true;
}

int DigestOf(PDDocEx* document, CFile& stream, StampRecord& record, PrefixDigests* prefixes,
             std::optional<std::uint64_t> fileLength) {
    const KAVELMORTimeStampInfo& info = *record.info;
    // Cleared first, so an early return leaves zeros and not the digest of a previous run.
    std::memset(&record.documentDigest, 0, sizeof record.documentDigest);
    PDBStream* seal = nullptr;
    std::vector<std::int64_t> imprint;
    if (info.m_docTimeStamp == 0) {
        if (!ReadImprintIntegers(info.m_imprintInfo, imprint)) return lv::kStatusTokenAltered;
        // A first integer of 1 means no seal stream is looked up. Any other value needs entries 7
        // and 8, the stream's object number and generation, hence at least nine integers.
        if (imprint[0] != 1) {
            if (imprint.size() < 9 || imprint[7] <= 0 || imprint[8] < 0 || imprint[8] > 65535)
                return lv::kStatusTokenAltered;
            seal = As<PDBStream>(
                document->GetObject(static_cast<int>(imprint[7]), static_cast<int>(imprint[8]), false, -1),
                PDBTypeStream);
            if (seal == nullptr) return lv::kStatusTokenAltered;
        }
    }
    if (!info.HasToken() || info.m_tokenLength > kMaxTokenLength || info.m_byteRangeTooLong)
        return lv::kStatusTokenAltered;
    int algorithm = 0;
    if (!ReadImprintAlgorithm(info.GetTimeStampToken(), algorithm)) return lv::kStatusTokenAltered;
    // The token reads but names an algorithm that cannot be computed here, so the document is not
    // reported as altered.
    if (algorithm == 0) return kErrUnsupportedImprint;

    // Offsets count from the header: read the ranges there instead of copying the file.
    const std::int64_t header = document->GetHeaderOffset();
    const std::uint64_t total = fileLength ? *fileLength : stream.GetLength();
    // Checked before the subtraction, which would wrap if the header lay past the end. With a
    // total of 1000 and a header at 10, size is 990: a range of 390 bytes at offset 600 just fits,
    // one of 391 is refused.
    if (header < 0 || static_cast<std::uint64_t>(header) > total) return lv::kStatusTokenAltered;
    const std::uint64_t size = total - static_cast<std::uint64_t>(header);

    Digest digest(algorithm);
    if (!digest.Ok()) return lv::kStatusTokenAltered;
    // Takes the numbers in pairs of offset and length; an odd number left at the end is ignored.
    for (std::uint64_t i = 0; i + 1 < info.m_byteRangeCount; i += 2) {
        const std::uint64_t offset = info.m_byteRange[i];
        const std::uint64_t length = info.m_byteRange[i + 1];
        // A zero length ends the list, so pairs after it are not digested.
        if (length == 0) break;
        if (offset > size || length > size - offset) return lv::kStatusTokenAltered;
        // Only a first range at offset 0 can start from a shared prefix digest, because nothing
        // has been fed yet. Later ranges continue a state that depends on the bytes before them.
        const bool fed = i == 0 && offset == 0 && prefixes != nullptr
                             ? prefixes->Start(algorithm, length, digest)
                             : FeedRange(stream, header, offset, length, digest);
        if (!fed) return lv::kStatusTokenAltered;
    }
    // More than six numbers means at least a fourth pair. The seal's decoded text is fed after the
    // file ranges, and moving it would change the digest.
    if (info.m_byteRangeCount > 6 && seal != nullptr) {
        seal->Decode();
        const std::uint8_t* data = seal->GetDecodedData();
        const std::uint64_t length = seal->GetDecodedLength();
        std::uint64_t holes[4];
        // The offsets come from the document, so they are checked against the decoded length
        // before they are used on the data.
        if (!SealTextHoles(imprint, length, holes)) return lv::kStatusTokenAltered;
        if (!FeedSealTextLayer(digest, data, length, holes[0], holes[1], holes[2], holes[3]))
            return lv::kStatusTokenAltered;
    }
    // A failed finish may have written part of the record, so it is zeroed again.
    if (!digest.Finish(record.documentDigest)) {
        std::memset(&record.documentDigest, 0, sizeof record.documentDigest);
        return lv::kStatusTokenAltered;
    }
    return lv::kOk;
}

} // namespace

namespace {
// Throws on failure instead of returning an empty text, which callers read as a stamp without
// contents.
std::string UpperSha1(const std::uint8_t* data, std::size_t length) {
    Digest digest(KELDOR_HASH_SHA1);
    DigestRecord out{};
    if (!digest.Ok() || !digest.Update(data, length) || !digest.Finish(out))
        throw KELDORException("digest failed", lv::kErrInternal);
    return lvhex::Encode(out.digest, std::min<std::size_t>(out.length, sizeof out.digest));
}
} // namespace

// Hashes the whole decoded contents, including whatever follows the token. An empty key means the
// stamp has no contents.
std::string ComputeVRIKey(const KAVELMORTimeStampInfo& info) {
    if (info.m_contents == nullptr) return std::string();
    const std::vector<std::uint8_t> contents = info.DecodedContents();
    return UpperSha1(contents.data(), contents.size());
}

// Looks for an entry under the hash of the whole contents first, then under that of the token
// alone. For 4096 bytes of contents holding a 3000-byte token the two keys differ, and stores may
// use either. When neither is found, the first key is returned, so a result does not prove that an
// entry exists.
std::string VRIKeyIn(PDBDict* vri, const KAVELMORTimeStampInfo& info) {
    std::string key = ComputeVRIKey(info);
    if (vri == nullptr || key.empty() || AsDict(vri->GetValue(key)) != nullptr || !info.HasToken()) return key;
    const TimeStampToken token = info.GetTimeStampToken();
    std::string unpadded = UpperSha1(token.data, token.length);
    return AsDict(vri->GetValue(unpadded)) != nullptr ? unpadded : key;
}

namespace {

// The catalog's /DSS, or null.
PDBDict* FindStore(PDDocEx* document) {
    PDBDict* root = AsDict(document->GetTrailerValue("Root"));
    return root != nullptr ? AsDict(root->GetValue("DSS")) : nullptr;
}

} // namespace

// Reads the document as it stands now; VRIAsOf answers the same question for a chosen revision.
PDBDict* FindVRIDictionary(PDDocEx* document) {
    PDBDict* dss = FindStore(document);
    return dss != nullptr ? AsDict(dss->GetValue("VRI")) : nullptr;
}

// As with StoreWithoutVRIAsOf, a /VRI of the wrong type gives null here too.
PDBDict* FindStoreWithoutVRI(PDDocEx* document) {
    PDBDict* dss = FindStore(document);
    return dss != nullptr && dss->GetValue("VRI") == nullptr ? dss : nullptr;
}

namespace {

// Oversized store data are reported as an unknown revocation status, not as an altered stamp.
[[noreturn]] void RefuseStoreData(const std::string& text) {
    lv::NoteFailureDetail(text);
    throw KELDORException(text, lv::kStatusRevocationUnknown);
}

[[noreturn]] void RefuseStoreStream() {
    RefuseStoreData("validation data too large: a stream of the document security store decodes to more than " +
                    std::to_string(kMaxStoreStreamBytes) + " bytes");
}

// The stream decoded, stopped as soon as it passes the cap.
void DecodeStoreStream(PDBStream& stream) {
    // Hexadecimal text holds two digits a byte; anything longer than that is over the cap anyway.
    if (stream.GetRawLength() > 2 * kMaxStoreStreamBytes + 2) RefuseStoreStream();
    // The limit is set on the stream object itself, which outlives this call; the destructor puts
    // it back to 0 on a normal return and on an exception alike.
    struct Cap {
        PDBStream& s;
        ~Cap() { s.SetMaxDecodedLength(0); }
    } cap{stream};
    stream.SetMaxDecodedLength(kMaxStoreStreamBytes);
    try {
        stream.Decode();
    } catch (const KELDORPDFNoMemoryException&) {
        // What the decoder answers when the data pass the cap set above.
        stream.FreeDecoded();
        RefuseStoreStream();
    }
    // Covers a Decode that returns normally with more than the cap.
    if (stream.GetDecodedLength() > kMaxStoreStreamBytes) {
        stream.FreeDecoded();
        RefuseStoreStream();
    }
}

} // namespace

// Numbered streams are kept by number and generation, so a certificate listed in several entries
// is decoded once and counted once against the total. A stream without a number has no key to be
// found by; its bytes go to m_last, and the returned reference holds only until the next such
// stream is read.
const std::vector<std::uint8_t>& DecodedStoreStreams::Of(PDBStream& stream) {
    const int number = stream.GetObjNum();
    const auto key = std::make_pair(number, stream.GetGeneration());
    if (number > 0)
        if (const auto found = m_bytes.find(key); found != m_bytes.end()) return found->second;
    DecodeStoreStream(stream);
    // The total runs over the life of this object, so many streams that are each under their own
    // cap can still be refused together.
    m_total += stream.GetDecodedLength();
    if (m_total > kMaxStoreBytes) {
        stream.FreeDecoded();
        RefuseStoreData("validation data too large: the streams of the document security store decode to more than " +
                        std::to_string(kMaxStoreBytes) + " bytes");
    }
    std::vector<std::uint8_t> bytes(stream.GetDecodedData(), stream.GetDecodedData() + stream.GetDecodedLength());
    if (number <= 0) {
        m_last = std::move(bytes);
        return m_last;
    }
    return m_bytes.emplace(key, std::move(bytes)).first->second;
}

// Null means there is no entry to read; an entry without usable lists still gives a material, with
// empty ones. The caller owns the result and frees it with FreeVRIMaterial.
VRIMaterial* ReadVRIMaterial(PDBDict* vri, const std::string& key, DecodedStoreStreams* decoded) {
    if (vri == nullptr || key.empty()) return nullptr;
    DecodedStoreStreams own;
    // Without a shared cache the total limit applies to this one entry.
    if (decoded == nullptr) decoded = &own;
    PDBDict* entry = AsDict(vri->GetValue(key));
    if (entry == nullptr) return nullptr;
    // Zeroed memory gives the null lists and zero counts that ReadBlobArray expects and that
    // FreeVRIMaterial can release at any stage of the reading.
    auto* material = static_cast<VRIMaterial*>(std::calloc(1, sizeof(VRIMaterial)));
    if (material == nullptr) throw KELDORPDFNoMemoryException();
    try {
        if (auto* certs = As<PDBArray>(entry->GetValue("Cert"), PDBTypeArray))
            ReadBlobArray(certs, material->certificates, material->certificateCount, *decoded);
        PDBaseObj* tu = entry->GetValue("TU");
        std::string text;
        if (auto* s = As<PDBString>(tu, PDBTypeString)) {
            text = s->GetDecodedText();
        } else if (auto* n = As<PDBName>(tu, PDBTypeName)) {
            text = n->GetName();
        }
        // Leaves out the two leading characters and copies at most 32: a text of 17 characters
        // gives 15, one of 40 gives 32. A shorter or missing text leaves tu zeroed.
        if (text.size() > 2) std::memcpy(material->tu, text.data() + 2, std::min<std::size_t>(text.size() - 2, 32));
        if (auto* crls = As<PDBArray>(entry->GetValue("CRL"), PDBTypeArray))
            ReadBlobArray(crls, material->crls, material->crlCount, *decoded);
    } catch (...) {
        FreeVRIMaterial(material);
        throw;
    }
    return material;
}

// Takes the lists of the whole store, not those of one stamp. One of the two arrays is enough, and
// tu stays zeroed because it is not read here.
VRIMaterial* ReadStoreMaterial(PDBDict* store, DecodedStoreStreams* decoded) {
    if (store == nullptr) return nullptr;
    auto* certs = As<PDBArray>(store->GetValue("Certs"), PDBTypeArray);
    auto* crls = As<PDBArray>(store->GetValue("CRLs"), PDBTypeArray);
    if (certs == nullptr && crls == nullptr) return nullptr;
    DecodedStoreStreams own;
    if (decoded == nullptr) decoded = &own;
    auto* material = static_cast<VRIMaterial*>(std::calloc(1, sizeof(VRIMaterial)));
    if (material == nullptr) throw KELDORPDFNoMemoryException();
    try {
        if (certs != nullptr) ReadBlobArray(certs, material->certificates, material->certificateCount, *decoded);
        if (crls != nullptr) ReadBlobArray(crls, material->crls, material->crlCount, *decoded);
    } catch (...) {
        FreeVRIMaterial(material);
        throw;
    }
    return material;
}

void FreeVRIMaterial(VRIMaterial* material) {
    if (material == nullptr) return;
    FreeBlobs(material->certificates, material->certificateCount);
    FreeBlobs(material->crls, material->crlCount);
    std::free(material);
}

// Builds a binary key that is equal for equal certificates and CRLs in the same order; tu is not
// part of it. It can hold zero bytes, so it must be compared as a std::string and not as C text.
std::string MaterialKey(const VRIMaterial& material) {
    std::string key;
    auto add = [&key](const std::uint32_t value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    auto addAll = [&](CertificateBlob* const* blobs, std::uint32_t count) {
        // Counts and lengths go before the data to keep the boundaries: the blobs "ab", "c" and
        // "a", "bc" would otherwise give the same bytes.
        add(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const CertificateBlob* blob = blobs[i];
            if (blob == nullptr || blob->data == nullptr) {
                // Stands in the place of a length for an absent blob, which keeps it distinct from
                // an empty one, whose length is 0.
                add(0xFFFFFFFFu);
                continue;
            }
            add(blob->length);
            add(blob->format);
            key.append(reinterpret_cast<const char*>(blob->data), blob->length);
        }
    };
    addAll(material.certificates, material.certificateCount);
    addAll(material.crls, material.crlCount);
    return key;
}

void ComputeRevisionMarks(PDDocEx* document, StampRecords& records, RevisionJudge& judge) {
    // Only empty keys are filled, so a key set earlier, such as the token-only one from VRIKeyIn,
    // is kept.
    for (auto& record : records)
        if (record->vriKey.empty()) record->vriKey = ComputeVRIKey(*record->info);
    int previous = 0;
    for (std::size_t current = 0; current < records.size(); ++current) {
        StampRecord& stamp = *records[current];
        // The revision its signed bytes define; a stamp whose bytes name none is placed by the
        // newest section that lists its dictionary (its extension is not confirmed).
        int revision = judge.SignedRevisionOf(*stamp.info);
        if (revision < 0)
            revision = document->NewestEntryRevision(stamp.info->m_signatureObjNum, stamp.info->m_signatureGeneration);
        // Only a document time stamp can extend others, and only when its revision number is below
        // that of the record before it. For records at revisions 4, 2 and 0, the second searches
        // the stores of 2 and 3, the third those of 0 and 1. The first searches none, as previous
        // starts at 0.
        if (stamp.info->m_docTimeStamp != 0 && revision >= 0 && revision < previous) {
            for (int r = revision; r < previous; ++r) {
                // Each revision's store is read, used and given back: a long chain of extensions
                // would otherwise hold every earlier store at once.
                const PDDocExOlderObjects held(*document);
                PDBDict* vri = VRIAsOf(judge, r);
                PDBDict* pool = vri == nullptr ? StoreWithoutVRIAsOf(judge, r) : nullptr;
                // A store without /VRI counts only with both arrays present, a stricter test than
                // in ReadStoreMaterial, which accepts either.
                const bool poolHolds =
                    pool != nullptr &&
                    As<PDBArray>(judge.ResolveAsOf(pool->GetValue("Certs", true), r), PDBTypeArray) &&
                    As<PDBArray>(judge.ResolveAsOf(pool->GetValue("CRLs", true), r), PDBTypeArray);
                if (vri == nullptr && !poolHolds) continue;
                // Counts down from current - 1 to 0 without wrapping the unsigned index: for
                // current 2 it visits 1, then 0.
                for (std::size_t earlier = current; earlier-- > 0;) {
                    // Marks only ever turn on: a pair already marked needs no reading of its entry,
                    // which keeps a long chain of extensions from reading every entry again.
                    if (stamp.extensionMark && records[earlier]->coveredMark) continue;
                    const std::string& key = records[earlier]->vriKey;
                    const bool entry = vri != nullptr && !key.empty() &&
                                       AsDict(judge.ResolveAsOf(vri->GetValue(key, true), r)) != nullptr;
                    // A store without /VRI has no entry naming the stamp, so the earlier record
                    // must also have storeMaterial set before the pair is marked.
                    if (!entry && !(poolHolds && records[earlier]->storeMaterial)) continue;
                    stamp.extensionMark = true;
                    records[earlier]->coveredMark = true;
                }
            }
        }
        // Set for ordinary stamps too, so the next search stops at the record directly before it.
        // A stamp without a revision leaves a negative bound, and the record after it then
        // searches nothing.
        previous = revision;
    }
}

int PageIndexOf(PDDocEx* document, const KAVELMORTimeStampInfo& info) {
    // Without a page reference the result is the page count, one past the last page index: 3 in a
    // document of three pages.
    if (info.m_pageReference == nullptr) return document->GetPageCount();
    return document->GetPageIndex(info.m_pageReference->GetRefObjNum(), info.m_pageReference->GetRefGeneration());
}

} // namespace keldorpdf
