// Time-stamp creation behind every creation export: request checks in their fixed order, the
// conversion of each request form into the one internal TimeStampCreationRequest, and the core
// that names the new field, builds the stamp's objects, writes the update into the output and keeps,
// discards or re-verifies it.
//
// The internal request is a copy the export owns for the call; the converted passwords it points
// to must live as long. Nothing is kept between calls. Results are codes (1 success); exceptions of
// the processer and the writer pass through to the export's frame, which answers their code.
#ifndef PDFTS_CREATIONCORE_H
#define PDFTS_CREATIONCORE_H

#include "keldorpdf.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class PDDocEx;

namespace keldorpdf {

struct LtvMaterial;
class RangeDigest;

inline constexpr int kErrServiceContext = 1300;
inline constexpr int kErrUrlTooLong = 1201;
inline constexpr int kErrCannotCreate = 3130;
inline constexpr int kErrReverifyFailed = 3161;
inline constexpr std::uint32_t kServiceContextTag = 116;
inline constexpr std::uint32_t kMinimumTokenCapacity = 4096;

// The prefix of the library's field names; the number after it counts the stamps.
inline constexpr const char* kFieldPrefix = "lumivane KAVELMOR3161_";

// Step 1 of every export: capacity below 4096 1002, data null 1006; clears the reserved members.
int CheckTokenBuffer(TimeStampTokenBuffer* token);
// Steps 1 and 2: the token buffer's check, then a null request refused with 1006.
int CheckTokenAndRequest(TimeStampTokenBuffer* token, const void* request);
// What an export that takes a mode checks before step 1: a mode past create-and-verify 1001,
// create-and-verify without a place for the status 1006.
int CheckCreationMode(std::uint32_t mode, const std::uint32_t* verifyStatusOut);
// Steps 3 to 12 over the internal form; checkSource runs the source request's check (the older
// form checks its own 32-byte passwords).
int CheckCreationRequest(const TimeStampCreationRequest& request, bool http, const VerifyConnectionOptions* options,
                         const std::function<int()>& checkSource);

// The decimal number after the prefix as strtol reads it, clamped to 0 ... 2147483647 (0 for no
// digits or another name).
int FieldNumberOf(const std::string& name);

// What the source's top-level fields say before a stamp is added.
struct FieldScan {
    int largestNumber = 0;        // of the library's field names
    bool hasDocTimeStamp = false; // an ETSI document time stamp is present
    std::set<std::string> names;  // every field's full name, as decoded text
};
// The library's name for the next stamp field: the prefix and the number after the largest, never
// a full name the document already has.
std::string NextFieldName(const FieldScan& scan, int* number);
// KELDORException 3130 for a signature with a /Reference, or when the largest number is 2147483647.
FieldScan ScanFields(PDDocEx* document);
// Builds the record of every stamp already in the document, as lists and verifications do. One
// that cannot be built ends every later list and verification of the document, a new stamp's too:
// thrown with the record's code (2508, or 3400 for an unreadable signature) and a text that says
// so, before anything is written.
void CheckEarlierStamps(PDDocEx* document);
// An object stream of the newest state in a filter the engine does not decode hides its objects
// from every later reading: no change after the new stamp could be shown allowed. Thrown as
// KELDORException 3403 with a text that names the stream and its filters, before anything is
// asked or written.
void CheckObjectStreams(PDDocEx* document);

struct CreationCall {
    TimeStampCreationRequest request{};
    PDFPasswordsEx3 passwords{}; // the older form's converted passwords
    bool http = false;
    const VerifyConnectionOptions* options = nullptr;
    std::uint32_t mode = CreationModeCreate;
    std::uint32_t* verifyStatusOut = nullptr;
    TimeStampTokenBuffer* token = nullptr;
    LtvMaterial* ltv = nullptr; // an extension-of-validity stamp: the store written with it
    // The source's fields as a reading of the same source found them (null: scanned here).
    const FieldScan* scan = nullptr;
    // The source's SHA-512 from its header to its end as a reading of the same source took it
    // (null: hashed while it is copied).
    const RangeDigest* sourceDigest = nullptr;
    std::uint64_t sourceDigestLength = 0;
};

// The creation core over a checked call.
int CreateTimeStamp(CreationCall& call);

// Mode 2: verifies the stamp just written into the output; 1, or 3161 with the status stored. An
// extension stamp is verified long-term: itself 2501 and every earlier stamp 2510 or 2511.
int VerifyCreatedStamp(CreationCall& call);

} // namespace keldorpdf

#endif
