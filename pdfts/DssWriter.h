// The document security store an extension-of-validity stamp writes before its own signature: the
// certificates and CRLs of every earlier stamp, gathered per stamp, merged into distinct lists and
// written as /DSS /Certs, /CRLs and one /VRI entry (with /TU) per stamp that has none yet.
//
// Use: CollectDSSMaterial over a reading of the source (it merges as it goes), then WriteDSS from
// the processer over the document the creation writes (the object numbers recorded by the
// collection are those of the same source, so any reading of it will do). Everything here is a
// copy: the material outlives the document it was read from.
#ifndef PDFTS_DSSWRITER_H
#define PDFTS_DSSWRITER_H

#include "keldorpdf.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class PDBArray;
class PDBDict;
class PDDocEx;

namespace keldorpdf {

class DecodedStoreStreams;

// One certificate or CRL: its bytes (DER), and the stream object of the source that holds the same
// bytes already (objectNumber -1: none, it must be written).
struct DssBlob {
    std::vector<std::uint8_t> bytes;
    std::uint32_t format = 2;
    int objectNumber = -1;
    int generation = -1;
};

// One earlier stamp, in list order. Once merged by the collection, its blobs keep their format
// and object only: the bytes are held once, by the merged list at mergedIndex.
struct DSSMaterial {
    std::string vriKey;
    std::vector<DssBlob> certificates; // for fetched material: the chain, then the TSA certificate
    std::vector<DssBlob> crls;
    bool reused = false; // taken from the stamp's existing /VRI entry
    // Positions in the merged lists: one per certificate, then one per CRL.
    std::vector<std::size_t> mergedIndex;
};

struct MergedMaterial {
    std::vector<DssBlob> certificates;
    std::vector<DssBlob> crls;
};

// What the creation hands to the processer.
struct LtvMaterial {
    std::vector<DSSMaterial> stamps;
    MergedMaterial merged;
};

// One stamp to collect for: the key of its /VRI entry, its token (the caller's bytes, which
// outlive the collection), and whether its existing entry is kept (a stamp covered by a later
// extension stamp).
struct DssStamp {
    std::string vriKey;
    const std::uint8_t* token = nullptr;
    std::size_t tokenLength = 0;
    bool reuse = false;
};

// For reused stamps the streams of their /VRI entry; for the others the utility library's
// certificates and CRLs of the token (timeoutSeconds x 1000 ms, proxy), each looked up among the
// streams of the existing /DSS /Certs or /CRLs by equal bytes. 1, or the utility library's code
// (anything but 1 and 2704, the self-signed TSA certificate, which then stands alone).
// decoded, when given, is the reading's record of what its store streams decode to. Each stamp's
// material is merged into out.merged as it is collected (as MergeDSSMaterial would), so a long
// chain of stamps of one TSA holds its few certificates and CRLs once, not once per stamp.
int CollectDSSMaterial(PDDocEx* document, const std::vector<DssStamp>& stamps, std::uint32_t timeoutSeconds,
                       const ProxySettings* proxy, LtvMaterial& out, DecodedStoreStreams* decoded = nullptr);

// Distinct certificates and CRLs (equal: length, format and bytes) in first-seen order; fills every
// stamp's mergedIndex.
MergedMaterial MergeDSSMaterial(std::vector<DSSMaterial>& chain);

// Writes the store into the document: new streams for merged blobs without an object (Flate when
// zlib makes them smaller, else raw), /DSS /Certs and /CRLs, a /VRI entry per stamp that is not
// reused with /TU of now (UTC). Records the numbers of the new streams in material.merged.
void WriteDSS(PDDocEx* document, LtvMaterial& material, std::int64_t now);

// The stream of a DSS array element: a reference to a stream, or (one level) an array of them; the
// callback gets every stream's decoded bytes and its object. Other elements are skipped, and with
// skipUndecodable also streams that do not decode (else their KELDORException passes on).
void ForEachStoreStream(PDBArray* array, const std::function<void(const std::uint8_t*, std::size_t, int, int)>& visit,
                        bool skipUndecodable = false, DecodedStoreStreams* decoded = nullptr);

// Bytes in PEM (format 3, or detected) as DER; others unchanged. The store holds DER only.
std::vector<std::uint8_t> ToDer(const std::uint8_t* data, std::size_t length, std::uint32_t format, bool crl);

} // namespace keldorpdf

#endif
