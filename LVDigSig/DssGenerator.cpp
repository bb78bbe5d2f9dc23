/*
 * Writes the certificates and CRLs that validate a document's time stamps into its catalogue.
 * GatherValidationMaterial first fetches the material and stores it in the stamps, and only then
 * does WriteDocumentSecurityStore drive a DSSGenerator over the open document. The generator keeps
 * two sets of entries, filled from the existing store and then from the stamps, and compares blobs
 * with them by content so that data already there is not added again. WriteVRI looks its streams
 * up in those same sets, so it comes after the adding and after WriteCertificatesAndCRLs has made
 * the store.
 */
#include "DssGenerator.h"

#include "CertificateBlobList.h"
#include "DocTimeStamp.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "LVPDFTools.h"
#include "TPDFTime.h"
#include "TimeStampArrayEx.h"
#include "TokenVerifier.h"
#include "VESKO3161TimeStamp.h"
#include "keldorutil.h"

#include <cstring>
#include <ctime>

namespace {

using host::CosObj;

constexpr int kSelfSignedTsa = 2704;

// The length test comes first, so memcmp never reads past the stored bytes, and an empty blob's
// pointer is not touched.
bool SameBytes(const std::string& stored, const CertificateBlob& blob) {
    return stored.size() == blob.length &&
           (blob.length == 0 || std::memcmp(stored.data(), blob.data, blob.length) == 0);
}

// Also the end test of the blob lists: a list of A, B and an entry with null data is walked for A
// and B, while a null list or a first entry of length 0 ends the walk at once.
bool HoldsData(const CertificateBlob* blob) { return blob != nullptr && blob->data != nullptr && blob->length != 0; }

// The index equal to the length is the next free place: an array of 3 gets its new element at
// index 3.
void AppendTo(CosObj array, CosObj value) { lvhost::ArrayPut(array, lvhost::ArrayLength(array), value); }

// The stamp's long-term side, whichever of the two classes it is.
template <typename Fn>
void WithLongTerm(TimeStamp* stamp, Fn fn) {
    // The callers pass generic lambdas, which are compiled once for each class. For a stamp of
    // neither class fn is not called, so a caller's result must hold its default beforehand.
    if (auto* rfc = dynamic_cast<VESKO3161TimeStamp*>(stamp)) {
        fn(*rfc);
    } else if (auto* doc = dynamic_cast<DocTimeStamp*>(stamp)) {
        fn(*doc);
    }
}

const CertificateBlob* SignerOf(TimeStamp* stamp) {
    const CertificateBlob* signer = nullptr;
    WithLongTerm(stamp, [&](auto& s) { signer = s.GetSignerCertificate(); });
    return HoldsData(signer) ? signer : nullptr;
}

// Frees the utility library's lists however a fetch ended.
struct FetchedLists {
    const CertificateSource& source;
    CertificateBlob* cas = nullptr;
    CertificateBlob* crls = nullptr;
    // Runs at the end of each pass of the fetching loop and on its early return, so the stamp must
    // have its own copy of the lists by then.
    ~FetchedLists() {
        if (cas != nullptr) source.release(&cas);
        if (crls != nullptr) source.release(&crls);
    }
};

} // namespace

// ---- the generator ----

DSSGenerator::DSSGenerator(host::PDDoc doc) : m_doc(doc), m_cosDoc(lvhost::DocCosDoc(doc)) {}

DSSGenerator::~DSSGenerator() = default;

CosObj DSSGenerator::Catalog() const { return lvhost::DocRoot(m_doc); }

CosObj DSSGenerator::Store() const {
    CosObj dss = lvhost::DictGet(Catalog(), "DSS");
    return lvhost::CosType(dss) == host::kCosDict ? dss : host::CosNewNull();
}

// Decoded at the first comparison and then kept. The reference points into the entry, so it must
// not be held while the set grows.
const std::string& DSSGenerator::BytesOf(DSSEntry& entry) {
    if (!entry.bytes) entry.bytes = lvhost::StreamDecodedData(entry.stream);
    return *entry.bytes;
}

// Compares in order and decodes no further than the first match. The pointer is into the vector,
// so it must not be kept across AddBlob, which may move the entries.
DSSGenerator::DSSEntry* DSSGenerator::FindEntry(const CertificateBlob* blob, std::vector<DSSEntry>& set) {
    if (!HoldsData(blob)) return nullptr;
    for (DSSEntry& entry : set)
        if (SameBytes(BytesOf(entry), *blob)) return &entry;
    return nullptr;
}

bool DSSGenerator::HasCertificate(const CertificateBlob* blob) { return FindEntry(blob, m_certificates) != nullptr; }
bool DSSGenerator::HasCRL(const CertificateBlob* blob) { return FindEntry(blob, m_crls) != nullptr; }

CosObj DSSGenerator::FindCertificateStream(const CertificateBlob* blob) {
    DSSEntry* entry = FindEntry(blob, m_certificates);
    return entry != nullptr ? entry->stream : host::CosNewNull();
}
CosObj DSSGenerator::FindCRLStream(const CertificateBlob* blob) {
    DSSEntry* entry = FindEntry(blob, m_crls);
    return entry != nullptr ? entry->stream : host::CosNewNull();
}

void DSSGenerator::LoadExistingDSSEntries(const char* key, std::vector<DSSEntry>& set) {
    CosObj dss = Store();
    if (lvhost::IsNull(dss)) return;
    CosObj array = lvhost::DictGet(dss, key);
    if (lvhost::CosType(array) != host::kCosArray) return;
    const std::int32_t count = lvhost::ArrayLength(array);
    for (std::int32_t i = 0; i < count; ++i) {
        CosObj element = lvhost::ArrayGet(array, i);
        // Only a stream can hold a certificate or CRL to reuse.
        if (lvhost::CosType(element) != host::kCosStream) continue;
        bool present = false;
        // Compares the Cos objects, not their data: a stream listed twice is loaded once, while
        // two separate streams with equal bytes both stay and FindEntry answers the first.
        for (const DSSEntry& e : set)
            present = present || lvhost::CosEqual(e.stream, element);
        if (!present) set.push_back(DSSEntry{element, false, std::nullopt});
    }
}

void DSSGenerator::LoadExistingCertificates() { LoadExistingDSSEntries("Certs", m_certificates); }
void DSSGenerator::LoadExistingCRLs() { LoadExistingDSSEntries("CRLs", m_crls); }

void DSSGenerator::AddBlob(const CertificateBlob& blob, std::vector<DSSEntry>& set) {
    if (FindEntry(&blob, set) != nullptr) return;
    CosObj attributes = lvhost::NewDict(m_cosDoc);
    lvhost::DictPut(attributes, "Filter", lvhost::NewName(m_cosDoc, "FlateDecode"));
    host::Stream data = lvhost::OpenMemoryStream(reinterpret_cast<const char*>(blob.data), blob.length);
    CosObj stream{};
    // The memory stream is closed whether or not the new stream could be made.
    try {
        stream = lvhost::NewStream(m_cosDoc, data, true, attributes, static_cast<std::int32_t>(blob.length));
    } catch (...) {
        lvhost::CloseStream(data);
        throw;
    }
    lvhost::CloseStream(data);
    // Marked new so that it gets appended to the store's array, with its bytes kept so that later
    // lookups need not decode the stream.
    set.push_back(DSSEntry{stream, true, std::string(reinterpret_cast<const char*>(blob.data), blob.length)});
}

void DSSGenerator::AddCertificates(const CertificateBlob* blobs, bool single) {
    // With single set nothing after the first blob is read, so a lone certificate needs no end
    // entry; a null pointer adds nothing.
    for (const CertificateBlob* b = blobs; HoldsData(b); ++b) {
        AddBlob(*b, m_certificates);
        if (single) break;
    }
}

void DSSGenerator::AddCRLs(const CertificateBlob* list) {
    for (const CertificateBlob* b = list; HoldsData(b); ++b)
        AddBlob(*b, m_crls);
}

// isNew stays set after the append, so a second call on the same generator would append the same
// streams again.
void DSSGenerator::WriteCertificatesAndCRLs() {
    CosObj catalog = Catalog();
    CosObj dss = Store();
    if (lvhost::IsNull(dss)) {
        dss = lvhost::NewDict(m_cosDoc, true);
        lvhost::DictPut(dss, "Type", lvhost::NewName(m_cosDoc, "DSS"));
        lvhost::DictPut(catalog, "DSS", dss);
    }
    auto storeArray = [&](const char* key) {
        CosObj array = lvhost::DictGet(dss, key);
        if (lvhost::CosType(array) == host::kCosArray) return array;
        array = lvhost::NewArray(m_cosDoc, true);
        lvhost::DictPut(dss, key, array);
        return array;
    };
    auto appendNew = [](CosObj array, const std::vector<DSSEntry>& set) {
        for (const DSSEntry& entry : set)
            if (entry.isNew) AppendTo(array, entry.stream);
    };
    appendNew(storeArray("Certs"), m_certificates);
    // m_crls also holds the CRLs loaded from the store, so /CRLs is passed over only when there
    // are neither old nor new ones, while /Certs is made even when empty.
    if (!m_crls.empty()) appendNew(storeArray("CRLs"), m_crls);
}

void DSSGenerator::WriteVRI(TimeStampArrayEx& stamps) {
    const char* formatted = TPDFTime::FormatPdfDate(static_cast<std::int64_t>(std::time(nullptr)), 0, true);
    const std::string now = formatted != nullptr ? formatted : "";
    CosObj dss = Store();
    if (lvhost::IsNull(dss)) return; // WriteCertificatesAndCRLs makes the store first
    CosObj vri = lvhost::DictGet(dss, "VRI");
    if (lvhost::CosType(vri) != host::kCosDict) {
        vri = lvhost::NewDict(m_cosDoc, true);
        lvhost::DictPut(dss, "VRI", vri);
    }
    const std::int64_t header = lvts::GetPDFHeaderOffset(m_doc);
    for (int i = 0; i < stamps.GetCount(); ++i) {
        TimeStamp* stamp = stamps.Get(i);
        if (!IsLongTermStamp(stamp) || stamp->HasVRIEntry()) continue;
        const CertificateBlob* signer = SignerOf(stamp);
        // Without material there is nothing to describe the stamp with.
        if (signer == nullptr) continue;
        CString key;
        if (stamp->ComputeVRIKey(key, m_doc, header) != 1 || key.IsEmpty()) continue;
        // The first entry under a key stays, also when two stamps of the list give the same key.
        if (lvhost::DictKnown(vri, key.GetString())) continue;

        // A stamp marked as having no chain certificates gets only its signer in /Cert and no /CRL
        // key at all, rather than an empty array.
        const bool chain = !stamp->HasNoChainCertificates();
        CosObj certs = lvhost::NewArray(m_cosDoc, true);
        CosObj crls = chain ? lvhost::NewArray(m_cosDoc, true) : CosObj{};
        CosObj entry = lvhost::NewDict(m_cosDoc, true);
        // A blob without a stream is left out: an entry never names anything but a stream.
        auto appendFound = [](CosObj array, CosObj stream) {
            if (lvhost::CosType(stream) == host::kCosStream) AppendTo(array, stream);
        };
        WithLongTerm(stamp, [&](auto& s) {
            if (chain)
                for (const CertificateBlob* c = s.GetChainCertificates(); HoldsData(c); ++c)
                    appendFound(certs, FindCertificateStream(c));
            // The signer follows its chain: with two CA certificates, all found, /Cert holds three
            // streams and the signer's is the last.
            appendFound(certs, FindCertificateStream(signer));
            if (chain)
                for (const CertificateBlob* c = s.GetRevocationLists(); HoldsData(c); ++c)
                    appendFound(crls, FindCRLStream(c));
        });
        lvhost::DictPut(entry, "Cert", certs);
        if (chain) lvhost::DictPut(entry, "CRL", crls);
        lvhost::DictPut(entry, "TU", lvhost::NewString(m_cosDoc, now.data(), static_cast<std::int32_t>(now.size())));
        lvhost::DictPut(vri, key.GetString(), entry);
    }
}

// ---- the extension's steps ----

CertificateSource UtilityLibraryCertificates() {
    return CertificateSource{&KELDORUGetCertificates, &KELDORUFreeCertificates};
}

bool IsLongTermStamp(const TimeStamp* stamp) {
    return dynamic_cast<const VESKO3161TimeStamp*>(stamp) != nullptr ||
           dynamic_cast<const DocTimeStamp*>(stamp) != nullptr;
}

bool HasValidationMaterial(const TimeStamp* stamp) { return SignerOf(const_cast<TimeStamp*>(stamp)) != nullptr; }

bool GatherValidationMaterial(host::PDDoc doc, TimeStampArrayEx& stamps, const CertificateSource& source) {
    ProxySettings proxy = InteractiveProxy(doc);
    for (int i = 0; i < stamps.GetCount(); ++i) {
        TimeStamp* stamp = stamps.Get(i);
        if (!IsLongTermStamp(stamp)) continue;
        const TimeStampToken token{const_cast<std::uint8_t*>(stamp->GetToken()),
                                   static_cast<std::uint32_t>(stamp->GetTokenLength())};
        CertificateBlob tsa{};
        FetchedLists fetched{source};
        const int rc = source.fetch(&token, 0, &proxy, &tsa, &fetched.cas, &fetched.crls);
        // The TSA certificate as a one-entry list, as the material's lists are kept.
        const CertificateBlob signer[2] = {tsa, CertificateBlob{nullptr, 0, 0}};
        if (rc == 1) {
            WithLongTerm(stamp, [&](auto& s) { s.SetValidationMaterial(signer, fetched.cas, fetched.crls); });
        } else if (rc == kSelfSignedTsa) {
            // The lists are passed as null even if the fetch filled them; FetchedLists still
            // releases them.
            WithLongTerm(stamp, [&](auto& s) { s.SetValidationMaterial(signer, nullptr, nullptr); });
        } else {
            // Stamps handled before the failure keep the material they were given, but nothing has
            // been written to the store yet.
            return false;
        }
    }
    return true;
}

void WriteDocumentSecurityStore(host::PDDoc doc, TimeStampArrayEx& stamps) {
    DSSGenerator generator(doc);
    // Loaded before anything is added, so that a blob already in the document is matched and not
    // made again.
    generator.LoadExistingCertificates();
    generator.LoadExistingCRLs();
    for (int i = 0; i < stamps.GetCount(); ++i) {
        TimeStamp* stamp = stamps.Get(i);
        if (!IsLongTermStamp(stamp)) continue;
        WithLongTerm(stamp, [&](auto& s) {
            generator.AddCertificates(s.GetSignerCertificate(), true);
            generator.AddCertificates(s.GetChainCertificates(), false);
            generator.AddCRLs(s.GetRevocationLists());
        });
    }
    generator.WriteCertificatesAndCRLs();
    generator.WriteVRI(stamps);
}

bool GenerateDSSForExtension(host::PDDoc doc, TimeStampArrayEx& stamps, const CertificateSource& source) {
    if (!GatherValidationMaterial(doc, stamps, source)) return false;
    WriteDocumentSecurityStore(doc, stamps);
    return true;
}
