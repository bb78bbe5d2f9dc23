/*
 * Keeps a two-level registry, from document to its own list of signing records, and measures
 * annotation rectangles. Opening a document creates the entry that lookups return until closing
 * removes it, so a pointer obtained from a lookup must not be used after the close.
 */
#include "SignatureFields.h"

#include "HostSlots.h"
#include "SignDocArray.h"

#include <climits>
#include <cstdint>

namespace {

// The process-wide list, made at the first open; its values are per-document lists. It goes
// with the module (at unload), with the lists of documents still open.
struct Documents {
    SignDocArray* list = nullptr;
    ~Documents() {
        if (list == nullptr) return;
        // The values are stored as void pointers, so they are cast back for their destructors to
        // run, and this must happen before the outer list is deleted.
        list->DisposeValues([](void* value) { delete static_cast<SignDocArray*>(value); });
        delete list;
    }
} gDocumentLists;
// This is a reference to the holder's pointer, so a list assigned through it is the one the
// destructor releases.
SignDocArray*& gDocuments = gDocumentLists.list;

} // namespace

host::Atom SigHandlerFilterAtom() { return host::AtomFromString(kSigHandlerFilter); }

bool HasVisibleRect(host::CosObj annotation, host::Fixed* width, host::Fixed* height) {
    if (host::CosObjGetType(annotation) == host::kCosNull) return false;
    const host::PDAnnot annot = host::Call<host::pdmodel::kAnnotFromCos>(annotation);
    if (!host::Call<host::pdmodel::kAnnotIsValid>(annot)) return false;
    host::FixedRect r{};
    host::Call<host::pdmodel::kAnnotGetRect>(annot, &r);
    auto distance = [](host::Fixed a, host::Fixed b) {
        // The subtraction is done in 64 bits because two 32-bit coordinates of opposite sign can
        // differ by more than INT32_MAX; such a distance is capped.
        const std::int64_t d = static_cast<std::int64_t>(a) - b;
        const std::int64_t m = d < 0 ? -d : d;
        return static_cast<host::Fixed>(m > INT32_MAX ? INT32_MAX : m);
    };
    if (width != nullptr) *width = distance(r.right, r.left);
    if (height != nullptr) *height = distance(r.top, r.bottom);
    // The raw edges are compared, so swapped corners still count as visible. By now the sizes are
    // written even when the answer is false.
    return r.left != r.right && r.top != r.bottom;
}

SignDocArray* SignDocArrayOf(host::PDDoc doc) {
    return gDocuments == nullptr ? nullptr : static_cast<SignDocArray*>(gDocuments->FindByPointer(doc));
}

void OpenSignDocArray(host::PDDoc doc) {
    if (gDocuments == nullptr) gDocuments = new SignDocArray;
    if (gDocuments->FindByPointer(doc) == nullptr) gDocuments->AddByPointer(doc, new SignDocArray);
}

void CloseSignDocArray(host::PDDoc doc) {
    if (gDocuments == nullptr) return;
    // The entry leaves the registry before its list is deleted, so later lookups cannot return a
    // dangling pointer.
    delete static_cast<SignDocArray*>(gDocuments->RemoveByPointer(doc));
}
