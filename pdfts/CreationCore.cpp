/*
 * Turns a checked request into a stamped document. The request checks answer the first fault as a
 * code, and CreateTimeStamp does not repeat them, so they have to run first. It then opens the
 * source, scans the form fields, makes sure earlier stamps and object streams can be read, and
 * picks a free field name. The processer builds the objects, and only after that does the writer
 * put the update into the output. The scan carries the largest number and the known names to
 * NextFieldName. Faults found by the scan and the document checks are thrown, not returned.
 */
#include "CreationCore.h"

#include "RangeDigest.h"

#include "CKeldorpdflibwApp.h"
#include "DocumentHandle.h"
#include "FailureDetail.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "LibraryDocument.h"
#include "LibraryTimeText.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PdfValueAccess.h"
#include "SignatureProcesser.h"
#include "StampRecords.h"
#include "TokenAcquisition.h"
#include "Win32Api.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace keldorpdf {
namespace {

template <typename T>
T* As(PDBaseObj* value, PDBObjectType type) {
    return value != nullptr && value->GetType() == type ? static_cast<T*>(value) : nullptr;
}

bool IsNamed(PDBaseObj* value, const char* name) {
    auto* n = As<PDBName>(value, PDBTypeName);
    return n != nullptr && n->Is(name);
}

// Full names of a field and its kids ("parent.kid"; a field without /T takes its parent's name).
// The depth bound and the visited set keep a looping /Kids chain finite. The kids read are
// looked at only: the caller gives them back once the field is done, so the set stays sound.
void CollectFullNames(PDDocEx* document, PDBDict* field, const std::string& parent, int depth,
                      std::set<const PDBDict*>& visited, std::set<std::string>& names,
                      std::vector<PDDocExLook>& looks) {
    if (field == nullptr || depth > 32 || !visited.insert(field).second) return;
    std::string name = parent;
    if (auto* title = As<PDBString>(field->GetValue("T"), PDBTypeString)) {
        const std::string own = TextStringOf(*title);
        // With parent "form" and /T "sig" the name is "form.sig"; a kid below without /T keeps
        // that name for its own kids. Groups are recorded as well as end fields, since either name
        // would clash with a new one.
        name = parent.empty() ? own : parent + "." + own;
        names.insert(name);
    }
    if (auto* kids = As<PDBArray>(field->GetValue("Kids"), PDBTypeArray))
        for (std::size_t i = 0; i < kids->GetCount(); ++i) {
            looks.emplace_back(document, kids->GetRawAt(i));
            CollectFullNames(document, kids->GetDictAt(i), name, depth + 1, visited, names, looks);
        }
}

} // namespace

// A null token is allowed and passes. Length is tested before data, so a short buffer with null
// data gets kErrBufferTooSmall. The reserved members are cleared only when all tests pass.
int CheckTokenBuffer(TimeStampTokenBuffer* token) {
    if (token == nullptr) return lv::kOk;
    if (token->length < kMinimumTokenCapacity) return lv::kErrBufferTooSmall;
    if (token->data == nullptr) return kErrNullArgument;
    token->reserved1 = 0;
    token->reserved2 = 0;
    return lv::kOk;
}

int CheckTokenAndRequest(TimeStampTokenBuffer* token, const void* request) {
    const int rc = CheckTokenBuffer(token);
    if (rc != lv::kOk) return rc;
    return request == nullptr ? kErrNullArgument : lv::kOk;
}

int CheckCreationMode(std::uint32_t mode, const std::uint32_t* verifyStatusOut) {
    if (mode > CreationModeCreateAndVerify) return lv::kErrBadArgument;
    if (mode == CreationModeCreateAndVerify && verifyStatusOut == nullptr) return kErrNullArgument;
    return lv::kOk;
}

int CheckCreationRequest(const TimeStampCreationRequest& request, bool http, const VerifyConnectionOptions* options,
                         const std::function<int()>& checkSource) {
    if (!http) {
        if (request.serviceContext == nullptr) return kErrServiceContext;
        std::uint32_t tag = 0;
        // The context is opaque, so its first four bytes are copied out instead of read through a
        // cast pointer. The caller has to pass at least that many readable bytes. For http
        // requests the context is not looked at.
        std::memcpy(&tag, request.serviceContext, sizeof tag);
        if (tag != kServiceContextTag) return kErrServiceContext;
    }
    if (!IsBoundedText(request.tsaUrl, 255)) return kErrUrlTooLong;
    int rc = checkSource();
    if (rc != lv::kOk) return rc;
    rc = CheckOutputRequest(&request.output);
    if (rc != lv::kOk) return rc;
    if (request.checkMode < 1 || request.checkMode > 4) return 3103;
    if (request.zoneKey < 1 || request.zoneKey > 23) return 3100;
    if (request.zoneKey == 1 && (request.zoneOffsetMinutes < -720 || request.zoneOffsetMinutes > 840)) return 3101;
    const SealOptions& seal = request.seal;
    if (seal.sealKind < 1 || seal.sealKind > 3) return 3104;
    if (seal.sealKind != 1) {
        if (seal.background < 1 || seal.background > 3) return 3105;
        if (seal.origin < 1 || seal.origin > 2) return 3106;
        if (seal.unit < 1 || seal.unit > 3) return 3107;
        if (seal.dateFormat < 1 || seal.dateFormat > 15) return 3108;
        if (seal.timeFormat < 1 || seal.timeFormat > 4) return 3109;
        if (seal.reserved > 1) return 3110;
    }
    rc = CheckProxySettings(request.proxy, ProxyCheck::Creation);
    if (rc != lv::kOk) return rc;
    if (options != nullptr) return CheckProxySettings(options->proxy, ProxyCheck::Creation);
    return lv::kOk;
}

// Only a name that starts with the prefix has a number. After the prefix, "7" and "7a" both give
// 7, "-3" and no digits give 0, and "99999999999" gives INT_MAX.
int FieldNumberOf(const std::string& name) {
    const std::size_t prefix = std::strlen(kFieldPrefix);
    if (name.compare(0, prefix, kFieldPrefix) != 0 || name.size() < prefix) return 0;
    const std::string digits = name.substr(prefix);
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 10);
    if (end == digits.c_str()) return 0;
    if (errno == ERANGE) return value < 0 ? 0 : INT_MAX;
    if (value < 0) return 0;
    // Needed where long is wider than int: 3000000000 then parses without ERANGE and still has to
    // be clamped.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// A document without a form answers the default scan, so its first stamp gets number 1. Each
// top-level field supplies its number, its signature value and its full names; kids supply names
// only.
FieldScan ScanFields(PDDocEx* document) {
    FieldScan scan;
    auto* catalog = As<PDBDict>(document->GetTrailerValue("Root"), PDBTypeDict);
    auto* form = catalog != nullptr ? As<PDBDict>(catalog->GetValue("AcroForm"), PDBTypeDict) : nullptr;
    auto* fields = form != nullptr ? As<PDBArray>(form->GetValue("Fields"), PDBTypeArray) : nullptr;
    if (fields == nullptr) return scan;
    // A form of thousands of fields would otherwise stay read whole while the stamp is made.
    std::vector<PDDocExLook> looks;
    auto giveBack = [&looks] {
        for (PDDocExLook& look : looks)
            look.GiveBack();
        looks.clear();
    };
    for (std::size_t i = 0; i < fields->GetCount(); ++i) {
        giveBack();
        looks.emplace_back(document, fields->GetRawAt(i));
        PDBDict* field = fields->GetDictAt(i);
        if (field == nullptr) continue;
        looks.emplace_back(document, field->GetValue("V", true));
        if (auto* value = As<PDBDict>(field->GetValue("V"), PDBTypeDict)) {
            // A signed field and its value stay: the check of the earlier stamps reads them next,
            // and a value's /Contents is the largest part of a field.
            for (PDDocExLook& look : looks)
                look.Keep();
            if (As<PDBArray>(value->GetValue("Reference"), PDBTypeArray) != nullptr)
                throw KELDORException("a signature with a reference exists", kErrCannotCreate);
            if (!scan.hasDocTimeStamp && IsNamed(value->GetValue("Type"), "DocTimeStamp") &&
                IsNamed(value->GetValue("SubFilter"), "ETSI.RFC3161"))
                scan.hasDocTimeStamp = true;
        }
        // Compared as decoded text: plug-in stamps of encrypted documents carry a hex /T.
        if (auto* title = As<PDBString>(field->GetValue("T"), PDBTypeString))
            scan.largestNumber = std::max(scan.largestNumber, FieldNumberOf(TextStringOf(*title)));
        // New for each top-level field: objects of the previous one may have been given back, and
        // a reused address would look like a field already seen.
        std::set<const PDBDict*> visited;
        CollectFullNames(document, field, std::string(), 0, visited, scan.names, looks);
    }
    giveBack();
    // INT_MAX leaves no higher number to hand out. Longer numbers in a field name end here too,
    // because FieldNumberOf clamps them.
    if (scan.largestNumber == INT_MAX) throw KELDORException("can create ts any furter", kErrCannotCreate);
    return scan;
}

void CheckEarlierStamps(PDDocEx* document) {
    StampRecords records;
    try {
        CollectStamps(document, TheApp().m_verifyTarget, records);
    } catch (const KELDORException& e) {
        // Only these two codes get the longer text; others go on unchanged. The new exception
        // keeps the code, so callers can still tell the cases apart.
        if (e.GetCode() != lv::kStatusTokenAltered && e.GetCode() != lv::kErrPdfSyntax) throw;
        const auto* pdf = dynamic_cast<const KELDORPDFException*>(&e);
        const std::string reason = pdf != nullptr && !pdf->m_detailText.empty() ? pdf->m_detailText : e.GetText();
        const std::string text = "an earlier time stamp of the document cannot be read (" + reason +
                                 "): no stamp added to it could be verified";
        lv::NoteFailureDetail(text); // the caller's message says why nothing was written
        throw KELDORException(text, e.GetCode());
    }
}

void CheckObjectStreams(PDDocEx* document) {
    for (int number : document->ObjectStreamsInUse()) {
        try {
            document->CheckObjectStreamFilters(number, 0);
        } catch (const KELDORException& e) {
            // Other faults of a stream no stamp needs stay as they were: the file is stamped.
            if (e.GetCode() != lv::kErrUnsupportedStmFilter) continue;
            std::string filters;
            auto* stream = As<PDBStream>(document->GetObject(number, 0, false, -1), PDBTypeStream);
            PDBaseObj* filter = stream != nullptr ? stream->GetDict()->GetValue("Filter") : nullptr;
            auto* list = As<PDBArray>(filter, PDBTypeArray);
            // A /Filter may be one name or an array, so the loop runs once for a single name. The
            // text lists each name of the array, for example "/ASCIIHexDecode /JBIG2Decode", and
            // not just the one that failed.
            for (std::size_t i = 0; i < (list != nullptr ? list->GetCount() : 1); ++i)
                if (auto* name = As<PDBName>(list != nullptr ? list->GetAt(i) : filter, PDBTypeName))
                    filters += (filters.empty() ? "/" : " /") + PDBName::Encode(name->GetName());
            const std::string text = "object stream " + std::to_string(number) +
                                     " is in a filter this library does not decode (" + filters +
                                     "): no change after a time stamp could be shown allowed";
            lv::NoteFailureDetail(text);
            throw KELDORException(text, lv::kErrUnsupportedStmFilter);
        }
    }
}

std::string NextFieldName(const FieldScan& scan, int* number) {
    // The largest number counts top-level titles only, so a kid under a field without /T can
    // already own the next name. With largest 4 and such a kid numbered 5, the loop answers 6.
    // Testing before the increment keeps next from overflowing.
    for (int next = scan.largestNumber; next < INT_MAX;) {
        ++next;
        std::string name = std::string(kFieldPrefix) + std::to_string(next);
        if (scan.names.count(name) == 0) {
            *number = next;
            return name;
        }
    }
    throw KELDORException("can create ts any furter", kErrCannotCreate);
}

int CreateTimeStamp(CreationCall& call) {
    TimeStampCreationRequest& request = call.request;
    CFile* source = SourceStream(request.source.document);
    LibraryDocument document;
    int rc = document.Open(source, request.source.passwords);
    if (rc != lv::kOk) return rc;
    const LibraryZone zone = MakeZone(static_cast<int>(request.zoneKey), request.zoneOffsetMinutes);
    // From here on the output counts as used, whatever the outcome.
    request.output.output->written = 1;

    const FieldScan scan = call.scan != nullptr ? *call.scan : ScanFields(document.Get());
    CheckEarlierStamps(document.Get());
    CheckObjectStreams(document.Get());
    int number = 0;
    const std::string fieldName = NextFieldName(scan, &number);
    // Each signed range takes two numbers, an offset and a length: two ranges for seal kind 1,
    // four for the others. The processer and the writer have to get the same count.
    const int byteRangeCount = request.seal.sealKind == 1 ? 4 : 8;
    KAVELMORTimeStampProcesser processer(document.Get(), byteRangeCount, request, zone, fieldName, number,
                                         scan.hasDocTimeStamp);
    processer.SetLtvMaterial(call.ltv);
    // Execute comes after the long-term material is set and before the writer, which reads the
    // signature dictionary and seal data it leaves.
    processer.Execute();

    rc = WriteOutput(&request.output, [&](CFile& output) {
        KAVELMORTimeStampWriter writer(document.Get(), *document.Stream(), output, processer.SignatureDictionary(),
                                       byteRangeCount, request, zone, call.token, call.http, call.options, call.mode);
        // A digest taken earlier is used only for a stamp that is not visible; a visible one
        // ignores it, and the source is hashed during the copy.
        if (processer.IsVisibleStamp())
            writer.SetSeal({processer.SealTextLayer(), processer.TextPositions(), processer.ImprintInfo()});
        else if (call.sourceDigest != nullptr)
            writer.UseSourceDigest(call.sourceDigest, call.sourceDigestLength);
        writer.Run();
        return writer.WrittenLength();
    });
    if (rc != lv::kOk) return rc;
    // Both branches need a successful write. In the verify mode the answer is that of the
    // verification, so a stamp written well can still end in an error code.
    if (call.mode == CreationModeDryRun) return DiscardWrittenOutput(request.output.output);
    if (call.mode == CreationModeCreateAndVerify) return VerifyCreatedStamp(call);
    return lv::kOk;
}

} // namespace keldorpdf
