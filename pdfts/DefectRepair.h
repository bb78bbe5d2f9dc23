// Defect detection and repair of stamped documents: the diagnosis of a broken extension of
// validity (a store not linked from the catalog, two stores, an extension stamp invalidated by
// later changes) and of seal appearances that readers reject, and the repair that rolls the
// document back or links its store and stamps it again.
//
// The diagnosis reads the document once; the update walk (ClassifyLaterUpdates) and the seal
// examination (ExamineSeals) are exposed for tests. Three services come from other parts of the
// library (DefectServices): the verification at a given time, the incremental update that links a
// store, and the creation of the extension stamp. Each answers 104 (not available) until the part
// that provides it is wired in; the diagnosis then leaves the list's statuses as listed.
#ifndef PDFTS_DEFECTREPAIR_H
#define PDFTS_DEFECTREPAIR_H

#include "keldorpdf.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class CFile;
class PDDocEx;

namespace keldorpdf {

inline constexpr int kErrNothingToRepair = 3408;
inline constexpr int kErrNotRepairable = 3409;

// One incremental update after the document's first stamp.
struct LaterUpdate {
    int revision = 0;            // revision index (0: the newest)
    bool store = false;          // writes an object of /Type DSS
    bool stamp = false;          // not a store; writes a /Sig or /DocTimeStamp of the system's filter
    std::set<int> storeObjects;  // object numbers of its /Type DSS objects
    bool redefinesStore = false; // writes the catalog's current /DSS or /DSS /VRI object
};

// The updates after the stamp with firstToken, oldest first. Empty when the stamp is in the newest
// revision or not found.
std::vector<LaterUpdate> ClassifyLaterUpdates(PDDocEx* document, const std::uint8_t* firstToken,
                                              std::uint32_t firstTokenLength);

struct SealDefects {
    bool sealPresent = false;
    bool visibleSeal = false;
    bool imageDefect = false;
    bool borderDefect = false;
};
SealDefects ExamineSeals(PDDocEx* document);

// The first offset (from the header) that belongs to revision: the smallest over its in-use entries
// and its cross-reference sections; 0 when it has none.
std::uint64_t RevisionStartOffset(PDDocEx* document, int revision);

// The services the diagnosis and the repair take from other parts of the library.
struct DefectServices {
    // The long-term verification at the request's time into head (statuses); answers its status.
    std::function<int(const PDFVerifyAtTimeRequest& request, TimeStampVRIEntry* head)> verifyAtTime;
    // Writes the source followed by one incremental update that sets the catalog's /DSS to the object
    // (number, generation); answers the bytes written.
    std::function<std::uint64_t(PDDocEx* document, CFile& source, int number, int generation, CFile& out)> linkStore;
    // The extension-of-validity stamp of a source into an output (the creation's request form).
    std::function<int(const LTVTimeStampRequest& request, TimeStampTokenBuffer* token)> createExtensionStamp;
};
// The library's services (the defaults answer 104); tests may replace them and must restore them.
DefectServices& TheDefectServices();

// The work file's name in the target's folder: that folder, "/", five decimal digits. 3056 when the
// target has no folder part (a bare name or memory output) or the folder part is 249 characters or
// more. Created with O_CREAT | O_EXCL (never an existing file), trying other names on a clash.
int CreateRepairWorkFile(const std::string& target, std::string& workPath);

} // namespace keldorpdf

#endif
