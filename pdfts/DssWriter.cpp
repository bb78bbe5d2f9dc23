/*
 * Gathers the certificates and CRLs that validate a document's earlier time stamps and writes them
 * into its /DSS store. CollectDSSMaterial takes each stamp's blobs from its kept /VRI entry or
 * fetches them, has LookUp tie fetched ones to streams already stored, and folds them into
 * out.merged, where equal blobs share one position. WriteDSS then creates streams only for merged
 * blobs that still lack an object number, and builds the /VRI entries through each stamp's
 * mergedIndex. The order is binding: lookup needs bytes that merging drops, and entries need
 * object numbers that the stream writing fills in.
 */
#include "DssWriter.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "LibraryTimeText.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDDocEx.h"
#include "PdfValueAccess.h"
#include "StampRecords.h"
#include "TimeStampVerifier.h"
#include "keldorutil.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace keldorpdf {
namespace {

// A format other than these two leaves ToDer to judge by the first bytes.
inline constexpr std::uint32_t kFormatDer = 2;
inline constexpr std::uint32_t kFormatPem = 3;
inline constexpr int kSelfSignedTsa = 2704;

bool SameBytes(const std::vector<std::uint8_t>& a, const std::uint8_t* data, std::size_t length) {
    // The zero-length test keeps memcmp away from the pointers of empty buffers, which may be
    // null.
    return a.size() == length && (length == 0 || std::memcmp(a.data(), data, length) == 0);
}

// Object numbers take no part, so of two equal blobs the one merged first decides which object is
// used.
bool SameBlob(const DssBlob& a, const DssBlob& b) {
    return a.format == b.format && SameBytes(a.bytes, b.bytes.data(), b.bytes.size());
}

DssBlob BlobOf(const CertificateBlob& given, bool crl) {
    DssBlob blob;
    blob.bytes = ToDer(given.data, given.length, given.format, crl);
    // Labelled DER after the conversion, so that a certificate delivered once as PEM and once as
    // DER compares equal in SameBlob.
    blob.format = kFormatDer;
    return blob;
}

// The stream among the store's array that holds these bytes (exactly: same length, same bytes).
void LookUp(PDBArray* store, DssBlob& blob, DecodedStoreStreams* decoded) {
    // Without a store the blob keeps objectNumber -1, which makes WriteBlobs create a stream for
    // it.
    if (store == nullptr) return;
    // A stored stream that cannot be decoded holds nothing to match; the blob is then written anew.
    ForEachStoreStream(
        store,
        [&](const std::uint8_t* data, std::size_t length, int number, int generation) {
            // The walk cannot be stopped from here; once a match has set objectNumber, the
            // remaining streams fall through, so the first of several equal streams wins.
            if (blob.objectNumber >= 0 || !SameBytes(blob.bytes, data, length)) return;
            blob.objectNumber = number;
            blob.generation = generation;
        },
        true, decoded);
}

// The streams of a /VRI entry's /Cert or /CRL as blobs that keep their objects.
void ReadEntryStreams(PDBArray* array, std::vector<DssBlob>& out, DecodedStoreStreams* decoded) {
    if (array == nullptr) return;
    // Unlike LookUp, this lets a decoding failure pass on: here the stream is the source of the
    // blob, with no fetched bytes to write in its place.
    ForEachStoreStream(
        array,
        [&](const std::uint8_t* data, std::size_t length, int number, int generation) {
            DssBlob blob;
            // Copied, because the visited bytes belong to the decoding record and not to the blob.
            blob.bytes.assign(data, data + length);
            blob.format = kFormatDer;
            blob.objectNumber = number;
            blob.generation = generation;
            out.push_back(std::move(blob));
        },
        false, decoded);
}

// Frees the utility library's arrays however the call ended.
struct FetchedCertificates {
    CertificateBlob* cas = nullptr;
    CertificateBlob* crls = nullptr;
    ~FetchedCertificates() {
        if (cas != nullptr) KELDORUFreeCertificates(&cas);
        if (crls != nullptr) KELDORUFreeCertificates(&crls);
    }
};

void AppendAll(const CertificateBlob* array, bool crl, std::vector<DssBlob>& out) {
    // The array has no count: an element with null data or zero length ends it, and a null array
    // adds nothing.
    for (const CertificateBlob* b = array; b != nullptr && b->data != nullptr && b->length != 0; ++b)
        out.push_back(BlobOf(*b, crl));
}

// The blob's place among the merged list's distinct blobs, added when it is new.
std::size_t Place(std::vector<DssBlob>& list, const DssBlob& blob) {
    // A linear search comparing whole blobs, so the cost grows with the number of distinct blobs
    // rather than with the number of stamps alone.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (SameBlob(list[i], blob)) return i;
    list.push_back(blob);
    return list.size() - 1;
}

// Merges one stamp's blobs into merged: its mergedIndex is filled and, with dropBytes, its blobs
// give up their bytes (the merged list holds them).
void MergeStamp(DSSMaterial& material, MergedMaterial& merged, bool dropBytes) {
    // Certificates come first, then CRLs, and each index counts within its own merged list. A
    // stamp with three certificates and one CRL gets four entries; the fourth is a position in
    // merged.crls, not in merged.certificates.
    material.mergedIndex.clear();
    for (DssBlob& blob : material.certificates)
        material.mergedIndex.push_back(Place(merged.certificates, blob));
    for (DssBlob& blob : material.crls)
        material.mergedIndex.push_back(Place(merged.crls, blob));
    if (!dropBytes) return;
    // Place has copied what was new, so the bytes can go. Swapping with an empty vector gives the
    // memory back, which clear() need not do. The blobs themselves stay, as WriteDSS still reads
    // the list sizes.
    for (std::vector<DssBlob>* list : {&material.certificates, &material.crls})
        for (DssBlob& blob : *list)
            std::vector<std::uint8_t>().swap(blob.bytes);
}

// A new stream for the blob: compressed when zlib makes it smaller than the bytes themselves.
PDBIndirect* NewStoreStream(PDDocEx* document, const DssBlob& blob) {
    // The output buffer is exactly as large as the input, which is how the size test works: if
    // 1000 bytes would deflate to 1010, compress2 reports an error instead of Z_OK and the raw
    // bytes are stored without a /Filter.
    std::vector<std::uint8_t> packed(blob.bytes.size());
    uLongf packedLength = static_cast<uLongf>(packed.size());
    const bool compressed =
        !blob.bytes.empty() && compress2(packed.data(), &packedLength, blob.bytes.data(),
                                         static_cast<uLong>(blob.bytes.size()), Z_DEFAULT_COMPRESSION) == Z_OK;
    auto dictionary = std::make_unique<PDBDict>(document);
    if (compressed) dictionary->SetName("Filter", "FlateDecode");
    const std::uint8_t* data = compressed ? packed.data() : blob.bytes.data();
    const std::size_t length = compressed ? static_cast<std::size_t>(packedLength) : blob.bytes.size();
    auto stream = std::make_unique<PDBStream>(document, dictionary.get(), data, length);
    // Given up only after the stream has been built with it; if that constructor throws, the
    // unique_ptr still frees the dictionary.
    dictionary.release();
    PDBIndirect* definition = document->AddObject(stream.get());
    if (definition == nullptr) throw KELDORPDFNoMemoryException();
    // Released after AddObject has succeeded, so the throw above does not leak the stream.
    stream.release();
    return definition;
}

// The merged blobs into the array: a new stream for each that has no object yet.
void WriteBlobs(PDDocEx* document, std::vector<DssBlob>& blobs, PDBArray* array) {
    for (DssBlob& blob : blobs) {
        // A blob that has an object is neither written nor appended again. Since new numbers are
        // recorded below, this also covers blobs written by an earlier pass over the same
        // material.
        if (blob.objectNumber >= 0) continue;
        PDBIndirect* definition = NewStoreStream(document, blob);
        blob.objectNumber = definition->GetObjNum();
        blob.generation = definition->GetGeneration();
        array->Append(document->GetReference(definition));
    }
}

PDBIndirectRef* ReferenceTo(PDDocEx* document, const DssBlob& blob) {
    PDBaseObj* definition = document->GetObject(blob.objectNumber, blob.generation, true, -1);
    // The number was recorded from a reading of the source or by WriteBlobs; a document of another
    // source may have no such object.
    if (definition == nullptr) throw KELDORPDFException("dss stream does not exist");
    return document->GetReference(definition);
}

// An indirect array with one reference per distinct merged object, in the stamp's order.
PDBaseObj* EntryArray(PDDocEx* document, const std::vector<DssBlob>& merged, const std::size_t* indexes,
                      std::size_t count) {
    auto array = std::make_unique<PDBArray>(document);
    std::vector<std::size_t> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t index = indexes[i];
        // Two equal blobs of one stamp share a merged position: indexes 0, 1, 1 give two
        // references, not three.
        if (std::find(seen.begin(), seen.end(), index) != seen.end()) continue;
        seen.push_back(index);
        // WriteBlobs must have run on the merged list before this, or the blob may still have
        // object number -1.
        array->Append(ReferenceTo(document, merged.at(index)));
    }
    PDBIndirect* definition = document->AddObject(array.get());
    if (definition == nullptr) throw KELDORPDFNoMemoryException();
    array.release();
    return document->GetReference(definition);
}

} // namespace

std::vector<std::uint8_t> ToDer(const std::uint8_t* data, std::size_t length, std::uint32_t format, bool crl) {
    // The unchanged copy is the result whenever the input is not taken for PEM or does not parse
    // as PEM.
    std::vector<std::uint8_t> out(data, data + length);
    // PEM text is ASCII, so its first bytes have the high bit clear: "---" is 2D 2D 2D. A DER
    // certificate of usual size starts like 30 82 03, where the long-form length byte 82 has the
    // bit set. Input declared as format 2 is never tested, and fewer than three bytes never count
    // as PEM.
    const bool detectedPem =
        format != kFormatDer && length >= 3 && (data[0] & 0x80) == 0 && (data[1] & 0x80) == 0 && (data[2] & 0x80) == 0;
    if (format != kFormatPem && !detectedPem) return out;
    // The memory BIO reads straight from data without copying it, so data has to stay alive until
    // the parse is done.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(data, static_cast<int>(length)), &BIO_free);
    if (!bio) throw KELDORPDFNoMemoryException();
    unsigned char* der = nullptr;
    int derLength = -1;
    if (crl) {
        X509_CRL* parsed = PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr);
        if (parsed == nullptr) return out;
        // With der null, OpenSSL allocates the output buffer itself; it is freed below once
        // copied.
        derLength = i2d_X509_CRL(parsed, &der);
        X509_CRL_free(parsed);
    } else {
        X509* parsed = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (parsed == nullptr) return out;
        derLength = i2d_X509(parsed, &der);
        X509_free(parsed);
    }
    if (derLength <= 0 || der == nullptr) throw KELDORPDFNoMemoryException();
    out.assign(der, der + derLength);
    OPENSSL_free(der);
    return out;
}

void ForEachStoreStream(PDBArray* array, const std::function<void(const std::uint8_t*, std::size_t, int, int)>& visit,
                        bool skipUndecodable, DecodedStoreStreams* decoded) {
    // Every store stream is decoded under the caps of the store's readings.
    DecodedStoreStreams own;
    // Without a caller's record the decoded bytes live only until this function returns, so a
    // visitor must copy what it wants to keep. A shared record spares decoding the same streams
    // again for each blob looked up.
    if (decoded == nullptr) decoded = &own;
    auto one = [&](PDBaseObj* item) {
        PDBStream* stream = AsStream(item);
        if (stream == nullptr) return;
        const std::vector<std::uint8_t>* bytes = nullptr;
        try {
            bytes = &decoded->Of(*stream);
        } catch (const KELDORPDFNoMemoryException&) {
            // Running out of memory says nothing about the stream, so it passes on even when
            // undecodable streams are skipped.
            throw;
        } catch (const KELDORException&) {
            if (!skipUndecodable) throw;
            return;
        }
        visit(bytes->data(), bytes->size(), stream->GetObjNum(), stream->GetGeneration());
    };
    for (std::size_t i = 0; i < array->GetCount(); ++i) {
        PDBaseObj* item = array->GetAt(i);
        if (PDBArray* inner = AsArray(item)) {
            for (std::size_t j = 0; j < inner->GetCount(); ++j)
                one(inner->GetAt(j));
        } else {
            one(item);
        }
    }
}

int CollectDSSMaterial(PDDocEx* document, const std::vector<DssStamp>& stamps, std::uint32_t timeoutSeconds,
                       const ProxySettings* proxy, LtvMaterial& out, DecodedStoreStreams* decoded) {
    // Starts from empty, so results of an earlier call do not mix in. When a fetch fails, out
    // holds just the stamps collected before it.
    out = LtvMaterial();
    PDBDict* catalog = AsDict(document->GetTrailerValue("Root"));
    PDBDict* dss = catalog != nullptr ? AsDict(catalog->GetValue("DSS")) : nullptr;
    PDBArray* storeCerts = dss != nullptr ? AsArray(dss->GetValue("Certs")) : nullptr;
    PDBArray* storeCrls = dss != nullptr ? AsArray(dss->GetValue("CRLs")) : nullptr;
    PDBDict* vri = dss != nullptr ? AsDict(dss->GetValue("VRI")) : nullptr;
    for (const DssStamp& stamp : stamps) {
        DSSMaterial material;
        material.vriKey = stamp.vriKey;
        // A stamp marked for reuse but without a /VRI dictionary of its own is fetched like the
        // others.
        PDBDict* entry = stamp.reuse && vri != nullptr ? AsDict(vri->GetValue(stamp.vriKey)) : nullptr;
        if (entry != nullptr) {
            material.reused = true;
            ReadEntryStreams(AsArray(entry->GetValue("Cert")), material.certificates, decoded);
            ReadEntryStreams(AsArray(entry->GetValue("CRL")), material.crls, decoded);
            MergeStamp(material, out.merged, true);
            out.stamps.push_back(std::move(material));
            continue;
        }
        const TimeStampToken token{const_cast<std::uint8_t*>(stamp.token),
                                   static_cast<std::uint32_t>(stamp.tokenLength)};
        CertificateBlob tsa{};
        // Declared inside the loop, so the fetched arrays are freed at the end of each pass, also
        // on the early return and on an exception.
        FetchedCertificates fetched;
        // Multiplied in 64 bits and then capped: 5,000,000 seconds would be 5,000,000,000 ms, too
        // much for 32 bits, and becomes INT_MAX.
        const int timeoutMs = static_cast<int>(std::min<std::uint64_t>(std::uint64_t{timeoutSeconds} * 1000, INT_MAX));
        const int rc = KELDORUPRVGetCertificatesCached(&token, SharedCRLCache(), timeoutMs, proxy, &tsa, &fetched.cas,
                                                       &fetched.crls);
        if (rc != lv::kOk && rc != kSelfSignedTsa) return rc;
        // The TSA certificate lies in the utility library's buffer until its next fetch: copied now.
        AppendAll(fetched.cas, false, material.certificates);
        material.certificates.push_back(BlobOf(tsa, false));
        AppendAll(fetched.crls, true, material.crls);
        // Must come before MergeStamp, which copies the object number into the merged list and
        // then drops the bytes that the lookup compares.
        for (DssBlob& blob : material.certificates)
            LookUp(storeCerts, blob, decoded);
        for (DssBlob& blob : material.crls)
            LookUp(storeCrls, blob, decoded);
        MergeStamp(material, out.merged, true);
        out.stamps.push_back(std::move(material));
    }
    return lv::kOk;
}

MergedMaterial MergeDSSMaterial(std::vector<DSSMaterial>& chain) {
    MergedMaterial merged;
    // The bytes stay in the chain here, so it can be merged again; mergedIndex is rebuilt each
    // time.
    for (DSSMaterial& material : chain)
        MergeStamp(material, merged, false);
    return merged;
}

void WriteDSS(PDDocEx* document, LtvMaterial& material, std::int64_t now) {
    PDBDict* catalog = AsDict(document->GetTrailerValue("Root"));
    if (catalog == nullptr) throw KELDORPDFException("bad root");
    PDBDict* dss = AsDict(catalog->GetValue("DSS"));
    const bool newStore = dss == nullptr;
    std::unique_ptr<PDBDict> createdStore;
    if (newStore) {
        createdStore = std::make_unique<PDBDict>(document);
        dss = createdStore.get();
    }

    // An existing array is extended in place. The created pointer is filled only for a new one,
    // and that is how the end of WriteDSS knows which arrays still have to be attached.
    auto storeArray = [&](const char* key, std::unique_ptr<PDBArray>& created) -> PDBArray* {
        PDBArray* existing = newStore ? nullptr : AsArray(dss->GetValue(key));
        if (existing != nullptr) return existing;
        created = std::make_unique<PDBArray>(document);
        return created.get();
    };
    std::unique_ptr<PDBArray> createdCerts, createdCrls;
    PDBArray* certs = storeArray("Certs", createdCerts);
    PDBArray* crls = storeArray("CRLs", createdCrls);
    // Streams come first, because the /VRI entries below refer to them by the object numbers
    // recorded here.
    WriteBlobs(document, material.merged.certificates, certs);
    WriteBlobs(document, material.merged.crls, crls);

    PDBDict* vri = newStore ? nullptr : AsDict(dss->GetValue("VRI"));
    std::unique_ptr<PDBDict> createdVri;
    if (vri == nullptr) {
        createdVri = std::make_unique<PDBDict>(document);
        vri = createdVri.get();
    }
    const std::string tu = PdfDateText(now, 0);
    for (const DSSMaterial& stamp : material.stamps) {
        // The existing entry stays as it is; its blobs carry the object numbers they were read
        // with, so WriteBlobs has skipped those it merged first.
        if (stamp.reused) continue;
        const std::size_t certificateCount = stamp.certificates.size();
        auto entry = std::make_unique<PDBDict>(document);
        // Splits mergedIndex as MergeStamp laid it out: with three certificates and two CRLs,
        // /Cert takes indexes 0 to 2 and /CRL takes 3 and 4. An entry without CRLs gets no /CRL
        // key.
        entry->SetValue("Cert",
                        EntryArray(document, material.merged.certificates, stamp.mergedIndex.data(), certificateCount));
        if (!stamp.crls.empty())
            entry->SetValue("CRL", EntryArray(document, material.merged.crls,
                                              stamp.mergedIndex.data() + certificateCount, stamp.crls.size()));
        entry->SetString("TU", tu.data(), tu.size(), false);
        PDBIndirect* definition = document->AddObject(entry.get());
        if (definition == nullptr) throw KELDORPDFNoMemoryException();
        entry.release();
        vri->SetValue(stamp.vriKey, document->GetReference(definition));
    }

    // Turns a container made here into an indirect object and yields a reference to it. The
    // unique_ptr is null afterwards, so each container can pass through once.
    auto numbered = [&](auto& created) -> PDBaseObj* {
        PDBIndirect* definition = document->AddObject(created.get());
        if (definition == nullptr) throw KELDORPDFNoMemoryException();
        created.release();
        return document->GetReference(definition);
    };
    if (createdVri) dss->SetValue("VRI", numbered(createdVri));
    if (createdCerts) dss->SetValue("Certs", numbered(createdCerts));
    if (createdCrls) dss->SetValue("CRLs", numbered(createdCrls));
    if (newStore) {
        dss->SetName("Type", "DSS");
        // A new store is attached last, when it is complete; an exception before this point leaves
        // the catalog without a /DSS.
        catalog->SetValue("DSS", numbered(createdStore));
    }
}

} // namespace keldorpdf
